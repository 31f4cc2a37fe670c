#!/usr/bin/env python3
"""Writes one archived paper into an Obsidian vault: a Markdown note with
front-matter properties and the paper's PDF beside it.

- Properties: the 25 of the settings, each left out or renamed as
  obsidian.json's "プロパティの名前" says (unusable settings fall back to the
  default names); every text value is YAML-quoted, since it comes from the
  paper.
- Names: the title, issuer and issue date read off the paper, the name the
  user gave, or the original file name ("名前の付け方": "元のまま"); always a
  safe file name, never one that is taken (a blank and the next number).
- Places: year folders (note in <年>/, PDF in _添付/<年>/, issuer and
  addressee notes in 発行元/ and 宛名/), or the folders of "置き場所", which
  must be relative, without ".." and without hidden folders.
- Every file is written under a hidden temporary name in its folder and then
  linked to its final name, which never replaces an existing file; every
  path is checked to lie inside the vault.

Python 3 standard library only; used as a module by archive_drop.py.
"""

import datetime
import errno
import json
import os
import re
import shutil
import stat
import unicodedata


class NoteError(Exception):
    """A failure whose text is meant for the user."""


# --- Properties ----------------------------------------------------------------------

# (id, included by default), in the fixed order of the settings.
PROPERTIES = [
    ("タイトル", True), ("説明", False), ("種類", True), ("発行元", True), ("宛名", True), ("発行日", True),
    ("発行月", True), ("予定日", True), ("次の予定", True), ("予約日", True), ("納期限", True), ("開催日", True),
    ("締切日", True), ("工事日", True), ("有効期限", True), ("場所", True), ("合計金額", True), ("取込日", True),
    ("取込月", True), ("取込日時", False), ("個人情報", True), ("要確認", True), ("取り込み結果", True),
    ("元のファイル名", True), ("tags", True),
]

_FORBIDDEN_IN_NAME = set(":#[]{},&*!|>'\"%@`\\")
_YAML_WORD = re.compile(
    r"^(?:true|false|yes|no|on|off|y|n|null|<<"
    r"|[-+]?(?:[0-9][0-9_]*(?:\.[0-9]*)?|\.[0-9]+)(?:e[-+]?[0-9]+)?"
    r"|0x[0-9a-f]+|0o[0-7]+|[-+]?\.(?:inf|nan)|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}.*)$",
    re.IGNORECASE | re.DOTALL)


def validated_property_name(name):
    """The name in its stored form, or None when it breaks a rule."""
    if not isinstance(name, str):
        return None
    text = unicodedata.normalize("NFC", name).strip()
    if not text or len(text) > 40 or text[0] in "-?~":
        return None
    for c in text:
        if c in _FORBIDDEN_IN_NAME or unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp"):
            return None
    if _YAML_WORD.match(text):
        return None
    return text


def property_names(settings):
    """id -> name for the included properties, in the fixed order. Settings
    that cannot be used as they stand give the defaults."""
    defaults = {pid: pid for pid, included in PROPERTIES if included}
    stored = settings.get("プロパティの名前") if isinstance(settings, dict) else None
    if stored is None:
        return defaults
    if not isinstance(stored, dict):
        return defaults
    names = {}
    taken = set()
    for pid, included in PROPERTIES:
        value = stored.get(pid, included)
        if not isinstance(value, (bool, str)):
            return defaults
        if value is False:
            continue
        name = pid if value is True else validated_property_name(value)
        if name is None:
            return defaults
        folded = unicodedata.normalize("NFKC", name).casefold()
        if folded in taken:
            return defaults
        taken.add(folded)
        names[pid] = name
    return names


def yaml_text(value):
    """A YAML double-quoted scalar (JSON's string form is one)."""
    return json.dumps(value, ensure_ascii=False)


def front_matter(values, names):
    """The front-matter block: the included properties that have a value."""
    out = ["---"]
    for pid, _ in PROPERTIES:
        if pid not in names or pid not in values:
            continue
        value = values[pid]
        key = names[pid]
        if isinstance(value, bool):
            out.append("%s: %s" % (key, "true" if value else "false"))
        elif isinstance(value, int):
            out.append("%s: %d" % (key, value))
        elif isinstance(value, list):
            if not value:
                continue
            out.append("%s:" % key)
            out.extend("  - " + yaml_text(str(v)) for v in value)
        else:
            out.append("%s: %s" % (key, yaml_text(str(value))))
    out.append("---")
    return "\n".join(out) + "\n"


# --- Names -----------------------------------------------------------------------------

_NOT_IN_FILE_NAME = set('/\\:*?"<>|[]#^')
_NAME_BYTES = 180


def safe_name(text, fallback="無題"):
    """A file name stem that is safe on every disk and in Obsidian links."""
    text = unicodedata.normalize("NFC", text or "")
    kept = []
    for c in text:
        if c in _NOT_IN_FILE_NAME or unicodedata.category(c) in ("Cc", "Cf", "Zl", "Zp"):
            kept.append(" ")
        else:
            kept.append(c)
    name = re.sub(r"[\s\u3000]+", " ", "".join(kept)).strip()
    name = name.lstrip(". ").rstrip(". ")
    while len(name.encode("utf-8")) > _NAME_BYTES:
        name = name[:-1].rstrip(". ")
    return name or fallback


def link_safe(text):
    """A name kept as it is, only without the characters that break a link."""
    return safe_name(text, "")


def paper_name(facts, original_stem, given_name, keep_original):
    if given_name:
        return safe_name(given_name)
    if keep_original:
        return safe_name("".join(c for c in original_stem if c not in "[]#^|"))
    parts = [p for p in (facts.get("タイトル") or facts.get("種類"), facts.get("発行元"), facts.get("発行日")) if p]
    return safe_name("_".join(parts) if parts else original_stem)


# --- Places ---------------------------------------------------------------------------------


def _real(path):
    return os.path.realpath(path)


def inside(path, vault):
    real, root = _real(path), _real(vault)
    return real == root or real.startswith(root.rstrip(os.sep) + os.sep)


def checked_relative(folder):
    """The "/"-pieces of a relative folder of the settings; NoteError when it
    is absolute, climbs out with "..", or names a hidden folder."""
    if not isinstance(folder, str) or folder.startswith("/") or "\\" in folder or "\x00" in folder:
        raise NoteError(PLACEMENT_REFUSED)
    pieces = [p for p in folder.split("/") if p]
    for p in pieces:
        if p in (".", "..") or p.startswith("."):
            raise NoteError(PLACEMENT_REFUSED)
    return pieces


PLACEMENT_REFUSED = ("Obsidian書庫の置き場所の設定が使えません（保管庫の外や隠しフォルダは選べません）。"
                     "設定（Ctrl+,）の「Obsidian書庫」で置き場所を選び直してください。")
OUTSIDE_VAULT = "保管庫の外に書こうとしたので、やめました。保管庫の中にリンクで外を指すフォルダがないかお確かめください。"


def folders(vault, settings, year):
    """(note folder, PDF folder, whether issuer and addressee notes are made)."""
    placement = settings.get("置き場所") if isinstance(settings, dict) else None
    if isinstance(placement, dict):
        note = placement.get("ノート") if isinstance(placement.get("ノート"), str) else ""
        pdf = placement.get("PDF") if isinstance(placement.get("PDF"), str) else note
        return (os.path.join(vault, *checked_relative(note)), os.path.join(vault, *checked_relative(pdf)), False)
    if placement is not None:
        raise NoteError(PLACEMENT_REFUSED)
    return (os.path.join(vault, year), os.path.join(vault, "_添付", year), True)


def make_folder(folder, vault):
    """Makes the folder (and its parents) inside the vault; refuses links out.
    Returns the folders it made, outermost first."""
    made = []
    probe = folder
    while not os.path.lexists(probe) and probe != os.path.dirname(probe):
        made.insert(0, probe)
        probe = os.path.dirname(probe)
    os.makedirs(folder, exist_ok=True)
    if not os.path.isdir(folder) or not inside(folder, vault):
        raise NoteError(OUTSIDE_VAULT)
    return made


# --- Writing without replacing -------------------------------------------------------------


class Placer:
    """Puts files into the vault under names that are free, never replacing
    a file; remembers what it placed so that an interrupted filing can be
    taken back."""

    def __init__(self, vault):
        self.vault = vault
        self.placed = []
        self.folders = []  # folders made for the filing, to be removed again when empty
        self.swept = set()

    def _enter(self, folder):
        """Makes the folder and sweeps it once of temporaries that a filing
        killed in the middle left behind."""
        self.folders += make_folder(folder, self.vault)
        if folder not in self.swept:
            self.swept.add(folder)
            sweep_stale_temporaries(folder)

    def _temporary(self, folder, data=None, source=None):
        fd = None
        for n in range(100):
            path = os.path.join(folder, ".orisca-%d-%d.tmp" % (os.getpid(), n))
            try:
                fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0), 0o644)
                break
            except FileExistsError:
                continue
        if fd is None:
            raise NoteError("保管庫に書き込めませんでした。")
        try:
            with os.fdopen(fd, "wb") as f:
                if source is not None:
                    with open(source, "rb") as s:
                        shutil.copyfileobj(s, f, 1024 * 1024)
                else:
                    f.write(data)
                f.flush()
                os.fsync(f.fileno())
        except BaseException:
            _remove(path)
            raise
        return path

    def _link(self, temporary, final):
        """Gives the temporary file its final name unless that name is taken."""
        try:
            os.link(temporary, final)
            return True
        except FileExistsError:
            return False
        except OSError as e:
            if e.errno not in (errno.EPERM, errno.ENOTSUP, errno.EOPNOTSUPP, errno.EMLINK, errno.EACCES):
                raise
        # A disk without hard links: claim the name first, then move over our own claim.
        try:
            os.close(os.open(final, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_NOFOLLOW", 0), 0o644))
        except FileExistsError:
            return False
        os.replace(temporary, final)
        return True

    def place_pair(self, pdf_folder, note_folder, stem, pdf_source, note_text_for):
        """Places the PDF and the note under one free stem ("stem", "stem 2",
        …); `note_text_for(pdf_path)` gives the note's text. Returns both paths.
        Both are written out before either takes its name, so that a kill
        leaves at most a moment with the PDF and no note."""
        for folder in (pdf_folder, note_folder):
            self._enter(folder)
        pdf_tmp = self._temporary(pdf_folder, source=pdf_source)
        try:
            for n in range(1, 10000):
                if not os.path.lexists(pdf_tmp):  # taken by a move on a disk without links
                    pdf_tmp = self._temporary(pdf_folder, source=pdf_source)
                name = stem if n == 1 else "%s %d" % (stem, n)
                pdf_path = os.path.join(pdf_folder, name + ".pdf")
                note_path = os.path.join(note_folder, name + ".md")
                if os.path.lexists(note_path) or os.path.lexists(pdf_path):
                    continue
                note_tmp = self._temporary(note_folder, data=note_text_for(pdf_path).encode("utf-8"))
                try:
                    if not self._link(pdf_tmp, pdf_path):
                        continue
                    self.placed.append(pdf_path)
                    linked = False
                    try:
                        linked = self._link(note_tmp, note_path)
                    finally:
                        if not linked:
                            # No note (a failure, or its name was taken meanwhile): the PDF goes too.
                            _remove(pdf_path)
                            self.placed.remove(pdf_path)
                finally:
                    _remove(note_tmp)
                if linked:
                    self.placed.append(note_path)
                    _sync_folder(pdf_folder)
                    _sync_folder(note_folder)
                    return pdf_path, note_path
            raise NoteError("空いている名前が見つかりませんでした。")
        finally:
            _remove(pdf_tmp)

    def place_if_missing(self, folder, stem, text):
        """A small note that is made only when no note of that name exists."""
        self._enter(folder)
        path = os.path.join(folder, stem + ".md")
        if os.path.lexists(path):
            return None
        tmp = self._temporary(folder, data=text.encode("utf-8"))
        try:
            if self._link(tmp, path):
                self.placed.append(path)
                return path
        finally:
            _remove(tmp)
        return None

    def take_back(self):
        for path in reversed(self.placed):
            _remove(path)
        self.placed = []
        for folder in reversed(self.folders):
            try:
                os.rmdir(folder)
            except OSError:
                pass
        self.folders = []


_TEMPORARY = re.compile(r"^\.orisca-([0-9]+)-[0-9]+\.tmp$")


def sweep_stale_temporaries(folder):
    """Removes the temporaries (".orisca-<pid>-<n>.tmp", plain files only)
    whose writing process is gone: what a filing killed in the middle left."""
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        match = _TEMPORARY.match(name)
        if not match or int(match.group(1)) == os.getpid() or _alive(int(match.group(1))):
            continue
        path = os.path.join(folder, name)
        try:
            if stat.S_ISREG(os.lstat(path).st_mode):
                os.unlink(path)
        except OSError:
            pass


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except OSError:
        return True  # another user's process
    return True


def _remove(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def _sync_folder(folder):
    try:
        fd = os.open(folder, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)
    except OSError:
        pass


# --- The note ---------------------------------------------------------------------------------

_DATE_PROPERTY = {"予約": "予約日", "期限": "納期限", "開催": "開催日", "締切": "締切日", "工事": "工事日", "有効期限": "有効期限"}


def _date_value(start):
    return start + ":00" if "T" in start else start


def _tag(text):
    tag = re.sub(r"[^\w/\-]", "", re.sub(r"[\s\u3000]+", "_", unicodedata.normalize("NFKC", text)))
    return tag if tag and not tag.isdigit() else ""


def property_values(facts, context):
    """Every property's value (those without one are left out)."""
    now = context["now"]
    values = {}
    title = facts.get("タイトル") or context["name"]
    values["タイトル"] = title
    issuer = facts.get("発行元") or ""
    issued = facts.get("発行日") or ""
    if title:
        extra = "・".join(p for p in (issuer, issued) if p)
        values["説明"] = title + ("（%s）" % extra if extra else "")
    if facts.get("種類"):
        values["種類"] = facts["種類"]
    if issuer:
        values["発行元"] = "[[%s]]" % link_safe(issuer) if context["links"] and link_safe(issuer) else issuer
    if facts.get("宛名"):
        values["宛名"] = ["[[%s]]" % n for n in facts["宛名"]] if context["links"] else list(facts["宛名"])
    if issued:
        values["発行日"] = issued
        values["発行月"] = issued[:7]
    entries = facts.get("予定") or []
    starts = [_date_value(e["開始"]) for e in entries]
    if starts:
        values["予定日"] = starts
        values["次の予定"] = min(starts)
    for e in entries:
        pid = _DATE_PROPERTY.get(e.get("種類"))
        if pid and pid not in values:
            values[pid] = _date_value(e["開始"])
        if e.get("場所") and "場所" not in values:
            values["場所"] = e["場所"]
    if isinstance(facts.get("合計金額"), int):
        values["合計金額"] = facts["合計金額"]
    values["取込日"] = now.strftime("%Y-%m-%d")
    values["取込月"] = now.strftime("%Y-%m")
    values["取込日時"] = now.strftime("%Y-%m-%dT%H:%M:%S")
    values["個人情報"] = bool(facts.get("個人情報"))
    values["要確認"] = bool(facts.get("要確認"))
    if facts.get("要確認") and facts.get("取り込み結果"):
        values["取り込み結果"] = facts["取り込み結果"]
    values["元のファイル名"] = context["original"]
    tags = ["オリスカ"]
    for t in [facts.get("種類") or ""] + list(context.get("tags") or []):
        t = _tag(t)
        if t and t not in tags:
            tags.append(t)
    values["tags"] = tags
    return values


def _fence(text):
    longest = max((len(m) for m in re.findall(r"`+", text)), default=0)
    return "`" * max(3, longest + 1)


def note_text(facts, context, pdf_link):
    names = property_names(context["settings"])
    out = [front_matter(property_values(facts, context), names)]
    if facts.get("要確認"):
        reason = facts.get("取り込み結果") or "うまく読み取れませんでした"
        out.append("> [!warning] うまく読めなかった紙です\n> %s。PDFでお確かめください。\n" % reason.replace("\n", " "))
    out.append("![[%s]]\n" % pdf_link)
    summary = context.get("summary")
    if summary:
        out.append("## 要約（AIの下書き）\n\n%s\n" % summary.strip())
    entries = facts.get("予定") or []
    if entries:
        lines = []
        for e in entries:
            when = e["開始"].replace("T", " ")
            if e.get("終了"):
                when += "〜" + e["終了"].split("T")[-1]
            lines.append("- %s　%s%s" % (when, e.get("件名", ""), ("（%s）" % e["場所"]) if e.get("場所") else ""))
        out.append("## 予定\n\n" + "\n".join(lines) + "\n")
    body = (facts.get("本文") or "").strip()
    if body:
        body = body[:50000]
        fence = _fence(body)
        out.append("## 全文\n\n%s\n%s\n%s\n" % (fence, body, fence))
    return "\n".join(out)


def file_paper(vault, settings, facts, pdf_source, original_name, given_name, summary=None, tags=None, now=None):
    """Files the paper; returns (note path, PDF path, placer). On a failure
    nothing it placed stays behind."""
    now = now or datetime.datetime.now()
    vault = _real(vault)
    keep = isinstance(settings, dict) and settings.get("名前の付け方") == "元のまま"
    year = (facts.get("発行日") or now.strftime("%Y-%m-%d"))[:4]
    note_folder, pdf_folder, extra_notes = folders(vault, settings, year)
    stem = paper_name(facts, os.path.splitext(original_name)[0], given_name, keep)
    context = {"settings": settings, "now": now, "name": given_name or stem, "original": original_name,
               "links": extra_notes, "summary": summary, "tags": tags}
    placer = Placer(vault)
    try:
        pdf_path, note_path = placer.place_pair(
            pdf_folder, note_folder, stem, pdf_source,
            lambda pdf: note_text(facts, context, os.path.relpath(pdf, vault)))
        if extra_notes:
            issuer = link_safe(facts.get("発行元") or "")
            if issuer:
                placer.place_if_missing(os.path.join(vault, "発行元"), issuer,
                                        "---\ntags:\n  - \"発行元\"\n---\n紙を出したところのノートです。この名前が付いた紙は、下のバックリンクに並びます。\n")
            for name in facts.get("宛名") or []:
                placer.place_if_missing(os.path.join(vault, "宛名"), link_safe(name),
                                        "---\ntags:\n  - \"宛名\"\n---\nこの名前が載っていた紙は、下のバックリンクに並びます。\n")
    except BaseException:
        placer.take_back()
        raise
    return note_path, pdf_path, placer
