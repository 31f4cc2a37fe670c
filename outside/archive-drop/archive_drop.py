#!/usr/bin/env python3
"""Files one paper (a PDF, or photos of one paper) into an Obsidian vault.

    archive_drop.py --pdf <PDF or first photo> --vault <folder>
        --reader <Textrum> --structured <structured.py> --make-note <make_note.py>
        [--shrink <shrink_pdf.py>] [--summarizer <Brevlo>] [--engine <orisca-engine>]
        [--dict <dictionary.json>] [--photo <Plakett>] [--also <photo>]… [--name=<name>]

    archive_drop.py --pdf <PDF or first photo> --name-only --reader … --structured …
        [--engine …] [--photo …] [--also …]…

It reads the paper's text through Textrum (a PDF that already carries text)
or the conversion engine (scans, photos, broken text, and every PDF when
Textrum is missing), finds what the paper says (p1/structured.py), asks
Brevlo for a summary when it is there, tries to shrink the PDF, and writes
one note and a copy of the PDF into the vault (obsidian-note/make_note.py).

Output, one line each, flushed at once:
    @@段階@@ <key>                      写真をPDFに, 仕分け, 変換, 縮める, ノート
    @@PHASE@@ … / @@PROGRESS@@ …        the engine's progress, passed on unchanged
    {"note": …, "pdf": …, …}             the result, or {"error": "<text for the user>"}
In the name-only mode it prints only {"判定": …, "名前": …, "元の名前のまま": …}
or {"error": …}. Nothing a child prints is ever passed on besides the
engine's progress lines. The settings (addressee names, naming rule,
placement, property names) come from the application's obsidian.json.

Python 3 standard library only. Temporary files go into a folder made in the
working directory (the application's work folder), removed at the end.
"""

import datetime
import errno
import importlib.util
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import traceback

# The companions are loaded from the application's resources: write nothing there.
sys.dont_write_bytecode = True

PHOTO_EXTENSIONS = {"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff"}
ENGINE_TIME_LIMIT = 3600
TOOL_TIME_LIMIT = 300
SUMMARY_TIME_LIMIT = 120
GIT_SIZE_LIMIT = 100 * 1024 * 1024


# Texts for the disk failures a user can act on.
DISK_TEXTS = {
    errno.ENOSPC: "保管庫のディスクの空きが足りません。要らないファイルを消してから、もう一度お試しください。",
    errno.EDQUOT: "保管庫のディスクの空きが足りません。要らないファイルを消してから、もう一度お試しください。",
    errno.EACCES: "保管庫に書き込む許可がありませんでした。設定（Ctrl+,）の「Obsidian書庫」で選び直すと、直ることがあります。",
    errno.EPERM: "保管庫に書き込む許可がありませんでした。設定（Ctrl+,）の「Obsidian書庫」で選び直すと、直ることがあります。",
    errno.EROFS: "保管庫の場所には書き込めません。別のフォルダをお試しください。",
}


class Refusal(Exception):
    """The paper is not filed; the text is shown to the user as it is."""

    def __init__(self, text):
        super().__init__(text)
        self.text = text


class Terminated(BaseException):
    """SIGTERM: the application cancelled the run."""


# --- Output ---------------------------------------------------------------------------------


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def phase(key):
    say("@@段階@@ " + key)


def result_line(obj):
    say(json.dumps(obj, ensure_ascii=False))


def note_to_log(text):
    """A free-text line for diagnostics; it never looks like a result or a marker."""
    for line in str(text).splitlines():
        sys.stdout.write("# " + line + "\n")
    sys.stdout.flush()


# --- Arguments -------------------------------------------------------------------------------

VALUE_OPTIONS = {"--pdf", "--vault", "--reader", "--structured", "--make-note", "--shrink", "--summarizer",
                 "--engine", "--dict", "--photo", "--also", "--name"}


def parse_arguments(argv):
    options = {"--also": []}
    name_only = False
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg == "--name-only":
            name_only = True
        elif arg.startswith("--name="):
            options["--name"] = arg[len("--name="):]
        elif arg in VALUE_OPTIONS:
            if i + 1 >= len(argv):
                raise Refusal("Obsidian書庫に入れる道具の呼び方が違います（%s の値がありません）。" % arg)
            i += 1
            if arg == "--also":
                options["--also"].append(argv[i])
            else:
                options[arg] = argv[i]
        else:
            raise Refusal("Obsidian書庫に入れる道具の呼び方が違います（%s を知りません）。" % arg)
        i += 1
    if not options.get("--pdf"):
        raise Refusal("Obsidian書庫に入れる道具の呼び方が違います（--pdf がありません）。")
    if not name_only and not options.get("--vault"):
        raise Refusal("Obsidian書庫に入れる道具の呼び方が違います（--vault がありません）。")
    return options, name_only


# --- Companions and tools ------------------------------------------------------------------------


def load_module(name, path):
    if not path or not os.path.isfile(path):
        raise Refusal("Obsidian書庫に入れる道具が同梱されていません（アプリを作り直してください）")
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def usable(path):
    return bool(path) and os.path.isfile(path) and os.access(path, os.X_OK)


def run_tool(command, work, stdin_bytes=None, time_limit=TOOL_TIME_LIMIT):
    """Runs a tool; returns (exit status, its last JSON object line or None).
    Its output is read, never passed on."""
    try:
        done = subprocess.run(command, input=stdin_bytes, stdin=None if stdin_bytes is not None else subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=work, timeout=time_limit)
    except subprocess.TimeoutExpired:
        return None, None
    except OSError:
        return None, None
    found = None
    for raw in done.stdout.decode("utf-8", "replace").splitlines():
        raw = raw.strip()
        if raw.startswith("{"):
            try:
                value = json.loads(raw)
            except ValueError:
                continue
            if isinstance(value, dict):
                found = value
    return done.returncode, found


def settings_path():
    base = os.environ.get("XDG_DATA_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "Orisca", "obsidian.json")


def load_settings():
    try:
        with open(settings_path(), "rb") as f:
            value = json.loads(f.read().decode("utf-8"))
        return value if isinstance(value, dict) else {}
    except (OSError, ValueError):
        return {}


def check_regular(path):
    """Refuses what is missing or is not a plain file (a pipe would never end)."""
    try:
        st = os.stat(path)
    except OSError:
        raise Refusal("「%s」が見つかりませんでした。動かしたか、消された可能性があります。" % os.path.basename(path))
    if not stat.S_ISREG(st.st_mode):
        raise Refusal("「%s」はふつうのファイルではないので、読めません。" % os.path.basename(path))


def is_photo(path):
    return os.path.splitext(path)[1].lower().lstrip(".") in PHOTO_EXTENSIONS


def stem_of(path):
    name = os.path.basename(path)
    dot = name.rfind(".")
    return name[:dot] if dot > 0 else name


# --- Reading the paper -------------------------------------------------------------------------------


class Reading:
    """What was read off a PDF: pages of lines, and how."""

    def __init__(self, pages, summary=None, stats_line=None, fields=None, ocr_pdf=None):
        self.pages = pages
        self.summary = summary or {}
        self.stats_line = stats_line
        self.fields = fields
        self.ocr_pdf = ocr_pdf


def read_with_textrum(reader, pdf, work, structured):
    """The PDF's own text layer through Textrum; None when Textrum could not
    read it (the reason is logged)."""
    folder = tempfile.mkdtemp(prefix="textrum-", dir=work)
    status, summary = run_tool([reader, pdf, folder], work)
    if status != 0 or not isinstance(summary, dict) or "error" in summary:
        note_to_log("Textrum: %s %s" % (status, (summary or {}).get("error", "")))
        return None
    return Reading(structured.read_record_folder(folder), summary=summary)


def verdict_of(summary):
    """(判定, whether the text must be read anew, なぜ) from Textrum's summary."""
    def count(key):
        value = summary.get(key)
        return value if isinstance(value, int) and not isinstance(value, bool) else 0

    pages, chars = max(count("頁"), 1), count("字")
    kanji, kana, image_pages = count("漢字"), count("かな"), count("画像の頁")
    if chars < 20 * pages:
        if image_pages > 0:
            return "スキャン", True, "%d頁が画像・字は%d" % (image_pages, chars)
        return "文字なし", True, "%d頁で字が%d" % (pages, chars)
    if image_pages > 0:
        return "スキャン", True, "%d頁中%d頁が画像（%ddpi）" % (pages, image_pages, count("最大画像dpi"))
    japanese = kanji + kana
    if japanese >= 50 and 0.2 * chars <= japanese and 0.15 * japanese > kanji:
        return "壊れた文字層", True, "漢字が%d%%しかない文字" % round(kanji * 100 / japanese)
    return "電子", False, "%d頁・%s字の文字入りPDF" % (pages, format(chars, ","))


def read_with_engine(engine, pdf, work, dictionary, structured, forward):
    """Reads the PDF with the conversion engine (OCR). Passes its progress
    lines on when `forward`; returns a Reading with the searchable PDF."""
    out = tempfile.mkdtemp(prefix="engine-", dir=work)
    command = [engine, pdf, "--outdir", out, "--keep-work", "--mode", "doc", "--txt"]
    if dictionary and os.path.isfile(dictionary):
        command += ["--dict", dictionary]
    stats_line = None
    fields = None
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               cwd=work)
    try:
        started = time.monotonic()
        for raw in process.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            if line.startswith("@@PHASE@@ ") or line.startswith("@@PROGRESS@@ "):
                if forward:
                    say(line)
            elif line.startswith("@@STATS@@ "):
                stats_line = line
            elif line.startswith("@@FIELDS@@ "):
                try:
                    value = json.loads(line[len("@@FIELDS@@ "):])
                    if isinstance(value, dict) and isinstance(value.get("fields"), dict):
                        fields = value["fields"]
                except ValueError:
                    pass
            if time.monotonic() - started > ENGINE_TIME_LIMIT:
                process.kill()
                break
        status = process.wait()
    except BaseException:
        process.kill()
        process.wait()
        raise
    stem = stem_of(pdf)
    ocr_pdf = os.path.join(out, stem + "_OCR.pdf")
    if status != 0 or not os.path.isfile(ocr_pdf):
        note_to_log("engine: exit %s" % status)
        return None
    pages = structured.read_record_folder(os.path.join(out, "_work", stem, "ocr"))
    if not pages:
        try:
            with open(os.path.join(out, stem + ".txt"), "rb") as f:
                pages = structured.pages_from_text(f.read().decode("utf-8", "replace"))
        except OSError:
            pages = []
    return Reading(pages, stats_line=stats_line, fields=fields, ocr_pdf=ocr_pdf)


def photos_to_pdf(plakett, photos, work):
    """One PDF of the photos through Plakett; (path, its answer)."""
    for photo in photos:
        check_regular(photo)
    out = os.path.join(work, "写真.pdf")
    status, answer = run_tool([plakett] + photos + [out], work)
    if status != 0 or not os.path.isfile(out):
        reason = (answer or {}).get("error") if isinstance(answer, dict) else None
        raise Refusal("写真をPDFにできませんでした%s。写真はそのまま残っています。"
                      % ("（%s）" % reason if isinstance(reason, str) and reason else ""))
    return out, answer or {}


def summarize(brevlo, text, work):
    """(summary text or None, tags, why there is none)."""
    if not usable(brevlo):
        return None, [], "このMac"
    if not text.strip():
        return None, [], "この紙"
    status, answer = run_tool([brevlo], work, stdin_bytes=text.encode("utf-8"), time_limit=SUMMARY_TIME_LIMIT)
    if status == 0 and isinstance(answer, dict) and isinstance(answer.get("要約"), str) and answer["要約"].strip():
        tags = [t for t in answer.get("タグ", []) if isinstance(t, str)] if isinstance(answer.get("タグ"), list) else []
        return answer["要約"].strip(), tags, None
    error = answer.get("error", "") if isinstance(answer, dict) else ""
    if isinstance(error, str) and error.startswith("モデルが使えない"):
        return None, [], "このMac"
    if isinstance(error, str) and error.startswith("本文が"):
        return None, [], "この紙"
    return None, [], "失敗"


# --- The vault --------------------------------------------------------------------------------------


def pushes_somewhere(vault):
    """Whether the vault lies in a Git working tree whose configuration names
    a remote (or cannot be read)."""
    folder = os.path.realpath(vault)
    while True:
        dotgit = os.path.join(folder, ".git")
        if os.path.lexists(dotgit):
            break
        parent = os.path.dirname(folder)
        if parent == folder:
            return False
        folder = parent
    git_dir = dotgit
    if os.path.isfile(dotgit):
        try:
            with open(dotgit, "rb") as f:
                first = f.read(4096).decode("utf-8", "replace").split("\n")[0].strip()
        except OSError:
            return True
        if not first.startswith("gitdir:"):
            return True
        git_dir = os.path.normpath(os.path.join(folder, first[7:].strip()))
    config_dir = git_dir
    try:
        with open(os.path.join(git_dir, "commondir"), "rb") as f:
            common = f.read(4096).decode("utf-8", "replace").strip()
        if common:
            config_dir = os.path.normpath(os.path.join(git_dir, common))
    except OSError:
        pass
    try:
        with open(os.path.join(config_dir, "config"), "rb") as f:
            config = f.read().decode("utf-8", "replace")
    except OSError:
        return True
    section = ""
    for line in config.split("\n"):
        line = line.strip()
        if line.startswith("["):
            section = re.split(r'[\s".\]]', line[1:], maxsplit=1)[0].lower()
            if section in ("include", "includeif"):
                return True
        elif section == "remote" and re.match(r"(?i)(push)?url\s*=\s*\S", line):
            return True
    return False


# --- The two modes -------------------------------------------------------------------------------------


class Run:
    def __init__(self, options, work):
        self.options = options
        self.work = work
        self.started = time.monotonic()
        self.placer = None
        self.printed = False


def read_paper_of(run, pdf, photos, forward):
    """(Reading or None, 判定, なぜ, PDF to file) for the paper."""
    o = run.options
    structured = run.structured
    if photos:
        reading = None
        if usable(o.get("--engine")):
            if forward:
                phase("変換")
            reading = read_with_engine(o["--engine"], pdf, run.work, o.get("--dict"), structured, forward)
        return reading, "写真", None, (reading.ocr_pdf if reading else pdf)

    if forward:
        phase("仕分け")
    textrum = o.get("--reader")
    if usable(textrum):
        own = read_with_textrum(textrum, pdf, run.work, structured)
        if own is None:
            raise Refusal("このPDFを開けませんでした（壊れているか、鍵が掛かっています）。元のPDFはそのまま残っています。")
        verdict, read_anew, why = verdict_of(own.summary)
        if not read_anew:
            return own, verdict, why, pdf
    else:
        verdict, why = None, "Textrumなし"
    if not usable(o.get("--engine")):
        return None, verdict or "読めず", why + "・文字を読み取る部品なし", pdf
    if forward:
        phase("変換")
    reading = read_with_engine(o["--engine"], pdf, run.work, o.get("--dict"), structured, forward)
    if reading is None:
        raise Refusal("このPDFの文字を読み取れませんでした。元のPDFはそのまま残っています。")
    if verdict is None:
        image_only = bool(reading.stats_line and '"input_class":"image_only"' in reading.stats_line.replace(" ", ""))
        verdict = "スキャン" if image_only else "読み直し"
        why = "エンジンで読み取り（%d頁）" % len(reading.pages)
    return reading, verdict, why, reading.ocr_pdf


def archive(run):
    o = run.options
    settings = load_settings()
    vault = o["--vault"]
    if not os.path.isdir(vault):
        raise Refusal("Obsidian書庫の場所が見つかりません。設定（Ctrl+,）の「Obsidian書庫」で選び直してください。")
    run.structured = load_module("structured", o.get("--structured"))
    make_note = load_module("make_note", o.get("--make-note"))
    source = o["--pdf"]
    photos = [source] + o["--also"] if is_photo(source) else None
    if photos:
        if not usable(o.get("--photo")):
            raise Refusal("写真をPDFにする部品（Plakett）が入っていないため、写真はObsidian書庫に入れられません。")
        phase("写真をPDFに")
        pdf, plakett_answer = photos_to_pdf(o["--photo"], photos, run.work)
    else:
        check_regular(source)
        pdf = source

    reading, verdict, why, to_file = read_paper_of(run, pdf, photos, True)
    if photos:
        why = "写真%d枚%s%s" % (len(photos), "・紙を切り抜き" if plakett_answer.get("切った") is True else "",
                              "" if reading else "・文字を読み取る部品なし")
    addressees = settings.get("宛名") if isinstance(settings.get("宛名"), list) else []
    facts = run.structured.read_paper(reading.pages if reading else [], addressees,
                                      reading.fields if reading else None)
    if reading is None:
        facts["要確認"] = True
        facts["取り込み結果"] = "文字を読み取る部品が入っていないため、文字を読めませんでした"
    name = o.get("--name")
    if name is not None and name.strip():
        facts["タイトル"] = " ".join(name.split())
    summary, tags, no_summary = summarize(o.get("--summarizer"), facts["本文"], run.work)

    if os.path.getsize(to_file) > GIT_SIZE_LIMIT and pushes_somewhere(vault):
        raise Refusal("送り先がある保管庫には、100MBを超えるPDFは入れません。ページを分けてから入れてください。")
    shrink_result = None
    if o.get("--shrink"):
        phase("縮める")
        shrinker = load_module("shrink_pdf", o["--shrink"])
        same_text = None
        if usable(o.get("--reader")):
            def same_text(a, b):
                first = run_tool([o["--reader"], a, tempfile.mkdtemp(dir=run.work)], run.work)[1] or {}
                second = run_tool([o["--reader"], b, tempfile.mkdtemp(dir=run.work)], run.work)[1] or {}
                return all(first.get(k) == second.get(k) for k in ("頁", "字", "行", "縦書き行"))
        shrink_result, smaller = shrinker.shrink(to_file, os.path.join(run.work, "縮めた.pdf"), same_text)
        if smaller:
            to_file = smaller

    phase("ノート")
    original = os.path.basename(source)
    try:
        note, placed_pdf, run.placer = make_note.file_paper(vault, settings, facts, to_file, original,
                                                             name if name and name.strip() else None,
                                                             summary=summary, tags=tags)
    except make_note.NoteError as e:
        raise Refusal(str(e))
    result = {"note": note, "pdf": placed_pdf, "判定": verdict, "なぜ": why,
              "秒": round(time.monotonic() - run.started, 1), "要約": summary is not None,
              "予定": [dict(e) for e in facts["予定"]]}
    if summary is not None:
        result["要約文"] = summary
    else:
        result["要約なし"] = no_summary
    if shrink_result is not None:
        result["縮小"] = shrink_result
    if reading is not None and reading.stats_line:
        result["効果"] = reading.stats_line
    return result


def name_only(run):
    o = run.options
    run.structured = load_module("structured", o.get("--structured"))
    settings = load_settings()
    source = o["--pdf"]
    if is_photo(source):
        photos = [source] + o["--also"]
        if not usable(o.get("--photo")):
            raise Refusal("写真をPDFにする部品（Plakett）が入っていません。")
        pdf, _ = photos_to_pdf(o["--photo"], photos, run.work)
        reading, _, _, _ = read_paper_of(run, pdf, photos, False)
        facts = run.structured.read_paper(reading.pages if reading else [], [], reading.fields if reading else None)
        return {"判定": "写真", "名前": facts["タイトル"]}
    if not usable(o.get("--reader")):
        raise Refusal("PDFの文字を読む部品（Textrum）が入っていません。")
    check_regular(source)
    own = read_with_textrum(o["--reader"], source, run.work, run.structured)
    if own is None:
        raise Refusal("このPDFを開けませんでした。")
    verdict, _, _ = verdict_of(own.summary)
    facts = run.structured.read_paper(own.pages, [])
    present = stem_of(source)
    title = facts["タイトル"]
    keep = settings.get("名前の付け方") == "元のまま" or not title or title in present
    parts = [p for p in (title, facts["発行元"], facts["発行日"]) if p]
    name = re.sub(r"[\s\u3000]+", "_", "_".join(parts)) if parts else ""
    return {"判定": verdict, "名前": name, "元の名前のまま": keep}


def die_with_parent():
    """Asks for SIGTERM when the program that started the script dies, so that
    an application killed in the middle leaves no filing going on behind it."""
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(1, signal.SIGTERM, 0, 0, 0)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        return
    if os.getppid() == 1:  # the parent was gone already
        os.kill(os.getpid(), signal.SIGTERM)


def main(argv):
    def terminate(signum, frame):
        raise Terminated()

    signal.signal(signal.SIGTERM, terminate)
    die_with_parent()
    run = None
    work = None
    result, status = None, 1
    try:
        options, names_only = parse_arguments(argv)
        base = os.getcwd() if os.access(os.getcwd(), os.W_OK) else None
        work = tempfile.mkdtemp(prefix="archive-", dir=base)
        run = Run(options, work)
        result = name_only(run) if names_only else archive(run)
        status = 0
    except Refusal as refusal:
        result = {"error": refusal.text}
    except Terminated:
        # Also when the filing had just ended: what was taken back is no result.
        result = None
        if run is not None and run.placer is not None:
            run.placer.take_back()
    except OSError as e:
        note_to_log(traceback.format_exc())
        if run is not None and run.placer is not None:
            run.placer.take_back()
        result = {"error": DISK_TEXTS.get(e.errno, "この紙はObsidian書庫に入っていません。もう一度お試しください。")}
    except Exception:
        note_to_log(traceback.format_exc())
        if run is not None and run.placer is not None:
            run.placer.take_back()
        result = {"error": "この紙はObsidian書庫に入っていません。もう一度お試しください。"}
    finally:
        # From here on nothing is taken back: a late SIGTERM waits until the
        # result line is out (and is dropped when the script ends first).
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        if work:
            shutil.rmtree(work, ignore_errors=True)
    if result is None:
        return 143
    result_line(result)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
