"""archive_drop.py when the program that started it dies in the middle of a
filing: the script ends on its own, takes back what it had begun in the
vault and leaves no work folder, while the paper stays whole."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "..", "outside", "archive-drop")

# A note maker that files through the real one but stops while the note is
# being written (the PDF's copy is already in the vault's folder), saying
# its process id first.
SLOW_NOTE_MAKER = '''
import importlib.util, os, time
_spec = importlib.util.spec_from_file_location("real_make_note", %(real)r)
real = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(real)
_note_text = real.note_text
def _slow(*args, **kwargs):
    with open(%(marker)r + ".tmp", "w") as f:
        f.write(str(os.getpid()))
    os.rename(%(marker)r + ".tmp", %(marker)r)
    time.sleep(60)
    return _note_text(*args, **kwargs)
real.note_text = _slow
file_paper = real.file_paper
NoteError = real.NoteError
'''


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def tree(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, n), folder) for n in dirs + files]
    return sorted(found)


class StartingProgramDies(unittest.TestCase):
    def test_the_filing_is_taken_back_and_the_script_ends(self):
        with tempfile.TemporaryDirectory() as d:
            vault, work, data = (os.path.join(d, n) for n in ("vault", "work", "data"))
            for folder in (vault, work, data):
                os.mkdir(folder)
            os.mkdir(os.path.join(vault, "メモ"))
            pdf = os.path.join(d, "紙.pdf")
            with open(pdf, "wb") as f:
                f.write(b"%PDF-1.4 the paper\n")
            marker = os.path.join(d, "writing")
            maker = os.path.join(d, "slow_make_note.py")
            with open(maker, "w") as f:
                f.write(SLOW_NOTE_MAKER % {"real": os.path.join(SCRIPTS, "obsidian-note", "make_note.py"),
                                           "marker": marker})
            command = [sys.executable, "-B", "-E", "-s", os.path.join(SCRIPTS, "archive_drop.py"), "--pdf", pdf,
                       "--vault", vault, "--reader", os.path.join(d, "none"),
                       "--structured", os.path.join(SCRIPTS, "p1", "structured.py"), "--make-note", maker]
            # The starting program: a shell that waits for the script.
            parent = subprocess.Popen(["/bin/sh", "-c", '"$@" & wait', "sh"] + command, cwd=work,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      env=dict(os.environ, XDG_DATA_HOME=data))
            try:
                deadline = time.monotonic() + 30
                while not os.path.exists(marker) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(os.path.exists(marker), "the filing never began")
                with open(marker) as f:
                    script = int(f.read())
                self.assertTrue(any(os.path.basename(n).startswith(".orisca-") for n in tree(vault)))
                parent.send_signal(signal.SIGKILL)
                parent.wait()
                deadline = time.monotonic() + 20
                while not gone(script) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertTrue(gone(script), "the script went on after its starter died")
            finally:
                if parent.poll() is None:
                    parent.kill()
                    parent.wait()
            self.assertEqual(tree(vault), ["メモ"])
            self.assertEqual(os.listdir(work), [])
            with open(pdf, "rb") as f:
                self.assertEqual(f.read(), b"%PDF-1.4 the paper\n")


if __name__ == "__main__":
    unittest.main()
