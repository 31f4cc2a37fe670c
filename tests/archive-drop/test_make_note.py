"""How obsidian-note/make_note.py names, places and writes a paper: property
names from the settings (unusable ones fall back), front matter a YAML reader
accepts whatever the paper says, safe file names, folders that stay inside
the vault, and files that never replace another or stay half-written."""

import datetime
import errno
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

import yaml

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "outside", "archive-drop", "obsidian-note"))
import make_note as m  # noqa: E402


def front(text):
    assert text.startswith("---\n")
    return yaml.safe_load(text[4:text.index("\n---\n", 4)])


class PropertyNames(unittest.TestCase):
    def test_choices_of_the_settings(self):
        names = m.property_names({"プロパティの名前": {"取込日": "created", "説明": True, "tags": False, "謎": 1}})
        self.assertEqual(names["取込日"], "created")
        self.assertEqual(names["説明"], "説明")
        self.assertNotIn("tags", names)
        self.assertNotIn("取込日時", names)

    def test_unusable_settings_give_the_default_names(self):
        defaults = m.property_names({})
        for stored in ([1], {"取込日": 1}, {"取込日": "null"}, {"取込日": "date", "発行日": "Date"},
                       {"タイトル": "a: b"}, {"タイトル": "-x"}):
            with self.subTest(stored=stored):
                self.assertEqual(m.property_names({"プロパティの名前": stored}), defaults)


class FrontMatter(unittest.TestCase):
    def test_values_from_the_paper_cannot_break_it(self):
        hostile = ["a: b\n- c", "---", "'\"\\", "[[x]] #tag", "null", "\u2028", "    ", "@x", "{a: 1}"]
        for title in hostile:
            with self.subTest(title=title):
                facts = {"タイトル": title, "発行元": title, "宛名": [title], "予定": [], "要確認": True,
                         "取り込み結果": title}
                context = {"settings": {}, "now": datetime.datetime(2025, 1, 2, 3, 4, 5), "name": "",
                           "original": title + ".pdf", "links": False, "summary": title, "tags": [title]}
                text = m.note_text(facts, context, "_添付/2025/x.pdf")
                values = front(text)
                self.assertEqual(values["タイトル"], title)
                self.assertEqual(values["発行元"], title)
                self.assertEqual(values["元のファイル名"], title + ".pdf")
                self.assertIs(values["要確認"], True)
                self.assertEqual(values["取込日"], "2025-01-02")

    def test_dates_and_the_next_date(self):
        facts = {"タイトル": "t", "発行日": "2025-04-01",
                 "予定": [{"種類": "予約", "開始": "2025-05-02T09:30", "場所": "歯科"}, {"種類": "期限", "開始": "2025-04-30"}]}
        context = {"settings": {}, "now": datetime.datetime(2025, 4, 2), "name": "", "original": "a.pdf",
                   "links": True, "summary": None, "tags": []}
        values = front(m.note_text(facts, context, "x.pdf"))
        self.assertEqual(values["予定日"], ["2025-05-02T09:30:00", "2025-04-30"])
        self.assertEqual(values["次の予定"], "2025-04-30")
        self.assertEqual(values["予約日"], "2025-05-02T09:30:00")
        self.assertEqual(values["場所"], "歯科")
        self.assertEqual(values["発行月"], "2025-04")


class Names(unittest.TestCase):
    def test_safe_names(self):
        cases = [("../../x", "x"), ("a: b\n- c", "a b - c"), ("[012] 読書#メモ^|", "012 読書 メモ"),
                 (".hidden", "hidden"), ("", "無題"), ("..", "無題"), ("名" * 200, "名" * 60)]
        for given, expected in cases:
            with self.subTest(given=given):
                self.assertEqual(m.safe_name(given), expected)

    def test_paper_names(self):
        facts = {"タイトル": "請求書", "発行元": "さくら", "発行日": "2025-04-01"}
        self.assertEqual(m.paper_name(facts, "scan_01", None, False), "請求書_さくら_2025-04-01")
        self.assertEqual(m.paper_name(facts, "[1] 控え", None, True), "1 控え")
        self.assertEqual(m.paper_name(facts, "scan_01", "ネコ/ソギ", False), "ネコ ソギ")
        self.assertEqual(m.paper_name({}, "scan_01", None, False), "scan_01")


class Places(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.vault = os.path.join(self.dir.name, "vault")
        os.mkdir(self.vault)
        self.pdf = os.path.join(self.dir.name, "in.pdf")
        with open(self.pdf, "wb") as f:
            f.write(b"%PDF-1.4 original")

    def tearDown(self):
        self.dir.cleanup()

    def test_refused_folders(self):
        for folder in ("../x", "/abs", "a/../../b", ".obsidian", "a/.git/b", "a\\b"):
            with self.subTest(folder=folder):
                with self.assertRaises(m.NoteError):
                    m.folders(self.vault, {"置き場所": {"ノート": folder}}, "2025")
        with self.assertRaises(m.NoteError):
            m.folders(self.vault, {"置き場所": "紙"}, "2025")

    def test_pairs_take_free_names_and_never_replace(self):
        placer = m.Placer(self.vault)
        first = placer.place_pair(self.vault, self.vault, "紙", self.pdf, lambda pdf: "one")
        with open(os.path.join(self.vault, "紙 2.md"), "w") as f:
            f.write("the user's own note")
        second = placer.place_pair(self.vault, self.vault, "紙", self.pdf, lambda pdf: "two")
        self.assertEqual([os.path.basename(p) for p in first], ["紙.pdf", "紙.md"])
        self.assertEqual([os.path.basename(p) for p in second], ["紙 3.pdf", "紙 3.md"])
        with open(os.path.join(self.vault, "紙 2.md")) as f:
            self.assertEqual(f.read(), "the user's own note")
        self.assertEqual(sorted(n for n in os.listdir(self.vault) if n.startswith(".")), [])

    def test_a_disk_without_hard_links(self):
        def no_links(source, target):
            raise OSError(errno.EPERM, "no hard links here")

        real = m.os.link
        m.os.link = no_links
        try:
            placer = m.Placer(self.vault)
            first = placer.place_pair(self.vault, self.vault, "紙", self.pdf, lambda pdf: "one")
            second = placer.place_pair(self.vault, self.vault, "紙", self.pdf, lambda pdf: "two")
        finally:
            m.os.link = real
        self.assertEqual([os.path.basename(p) for p in first + second], ["紙.pdf", "紙.md", "紙 2.pdf", "紙 2.md"])
        self.assertEqual(sorted(os.listdir(self.vault)), ["紙 2.md", "紙 2.pdf", "紙.md", "紙.pdf"])
        with open(second[1]) as f:
            self.assertEqual(f.read(), "two")

    def test_a_failure_leaves_nothing_behind(self):
        placer = m.Placer(self.vault)

        def broken(pdf):
            raise RuntimeError("stopped while making the note")

        with self.assertRaises(RuntimeError):
            placer.place_pair(self.vault, self.vault, "紙", self.pdf, broken)
        self.assertEqual(os.listdir(self.vault), [])

    def test_a_filing_that_fails_late_is_taken_back(self):
        settings = {"宛名": []}
        facts = {"タイトル": "請求書", "発行元": "さくら/電機", "発行日": "2025-04-01", "宛名": ["山田花子"], "予定": []}
        note, pdf, placer = m.file_paper(self.vault, settings, facts, self.pdf, "in.pdf", None,
                                         now=datetime.datetime(2025, 5, 1))
        self.assertEqual(os.path.relpath(note, self.vault), os.path.join("2025", "請求書_さくら 電機_2025-04-01.md"))
        self.assertTrue(os.path.isfile(os.path.join(self.vault, "発行元", "さくら 電機.md")))
        placer.take_back()
        self.assertEqual(os.listdir(self.vault), [])  # the folders made for it went too

    def test_pipes_and_links_where_files_or_folders_should_be(self):
        outside = os.path.join(self.dir.name, "outside")
        os.mkdir(outside)
        facts = {"タイトル": "紙", "宛名": [], "予定": []}
        settings = {"置き場所": {"ノート": "紙", "PDF": "紙"}}
        folder = os.path.join(self.vault, "紙")
        os.mkdir(folder)
        os.mkfifo(os.path.join(folder, "紙.md"))  # a pipe under the note's name
        os.symlink(os.path.join(outside, "x.pdf"), os.path.join(folder, "紙 2.pdf"))  # a link under the PDF's
        note, pdf, _ = m.file_paper(self.vault, settings, facts, self.pdf, "in.pdf", None)
        self.assertEqual((os.path.basename(note), os.path.basename(pdf)), ("紙 3.md", "紙 3.pdf"))
        self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(folder, "紙.md")).st_mode))
        self.assertEqual(os.listdir(outside), [])

        # A link out of the vault where a folder should be; a pipe where one should be.
        facts["発行日"] = "2025-04-01"
        os.symlink(outside, os.path.join(self.vault, "2025"))
        with self.assertRaises(m.NoteError):
            m.file_paper(self.vault, {}, facts, self.pdf, "in.pdf", None)
        os.unlink(os.path.join(self.vault, "2025"))
        os.mkfifo(os.path.join(self.vault, "2025"))
        with self.assertRaises(OSError):
            m.file_paper(self.vault, {}, facts, self.pdf, "in.pdf", None)
        self.assertEqual(os.listdir(outside), [])
        self.assertEqual(sorted(os.listdir(self.vault)), ["2025", "紙"])
        self.assertEqual(sorted(os.listdir(folder)), ["紙 2.pdf", "紙 3.md", "紙 3.pdf", "紙.md"])

    def test_what_a_filing_killed_in_the_middle_left_is_swept(self):
        # A filing that copies from a pipe stops half-way through its PDF and is killed.
        pipe = os.path.join(self.dir.name, "slow.pdf")
        os.mkfifo(pipe)
        code = "import sys; sys.path.insert(0, %r); import make_note as m; m.Placer(%r).place_pair(%r, %r, 'a', %r, str)" % (
            os.path.dirname(m.__file__), self.vault, self.vault, self.vault, pipe)
        child = subprocess.Popen([sys.executable, "-B", "-c", code])
        try:
            with open(pipe, "wb") as writer:
                writer.write(b"%PDF-1.4 half")
                writer.flush()
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline and not os.listdir(self.vault):
                    time.sleep(0.02)
                child.kill()
                child.wait()
        finally:
            if child.poll() is None:
                child.kill()
        left = os.listdir(self.vault)
        self.assertEqual(len(left), 1)
        self.assertRegex(left[0], r"^\.orisca-%d-0\.tmp$" % child.pid)
        # A temporary of a process that still lives is not touched.
        live = ".orisca-%d-0.tmp" % os.getppid()
        with open(os.path.join(self.vault, live), "wb") as f:
            f.write(b"being written")

        note, pdf, _ = m.file_paper(self.vault, {"置き場所": {"ノート": ""}},
                                    {"タイトル": "紙", "宛名": [], "予定": []}, self.pdf, "in.pdf", None)
        self.assertEqual(sorted(os.listdir(self.vault)), sorted([live, "紙.md", "紙.pdf"]))
        with open(pdf, "rb") as f:
            self.assertEqual(f.read(), b"%PDF-1.4 original")

    def test_a_full_disk_leaves_the_vault_as_it_was(self):
        disk = os.path.join(self.dir.name, "disk")
        os.mkdir(disk)
        if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk],
                                               capture_output=True).returncode != 0:
            self.skipTest("no tiny tmpfs to fill (run as root to try a real full disk)")
        try:
            vault = os.path.join(disk, "vault")
            os.mkdir(vault)
            with open(self.pdf, "wb") as f:
                f.write(os.urandom(64 * 1024))
            with open(os.path.join(disk, "filler"), "wb") as f:  # leaves less room than the PDF needs
                f.write(b"\0" * (256 - 32) * 1024)
            facts = {"タイトル": "請求書", "発行元": "さくら", "発行日": "2025-04-01", "宛名": ["山田"], "予定": []}
            with self.assertRaises(OSError) as raised:
                m.file_paper(vault, {}, facts, self.pdf, "in.pdf", None)
            self.assertEqual(raised.exception.errno, errno.ENOSPC)
            self.assertEqual(os.listdir(vault), [])
        finally:
            subprocess.run(["umount", disk], check=False)


if __name__ == "__main__":
    unittest.main()
