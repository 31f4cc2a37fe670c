#!/usr/bin/env python3
"""What a paper says, read from its recognised lines.

Given the pages of a paper (lines with their text, box and direction, as the
engine's OCR record or Textrum's page files give them), this finds the title,
the kind of paper, the issuer, the addressees the user listed, the issue
date, the dates to put in a calendar, the total amount, whether personal data
is on it and whether it was read too poorly to trust.

Python 3 standard library only. Used as a module by archive_drop.py; run on
its own it prints the result for a record folder as one JSON line:

    structured.py <record folder> [<addressee> ...]
"""

import datetime
import json
import os
import re
import sys
import unicodedata

# --- Pages -----------------------------------------------------------------------


class Line:
    __slots__ = ("text", "box", "vertical", "page")

    def __init__(self, text, box=None, vertical=False, page=0):
        self.text = text
        self.box = box  # (x0, y0, x1, y1) or None
        self.vertical = vertical
        self.page = page

    def thickness(self):
        if not self.box:
            return 0
        x0, y0, x1, y1 = self.box
        return (x1 - x0) if self.vertical else (y1 - y0)


class Page:
    __slots__ = ("width", "height", "lines")

    def __init__(self, width=0, height=0, lines=None):
        self.width = width
        self.height = height
        self.lines = lines or []


def _page_number(name):
    m = re.search(r"\d+", os.path.splitext(name)[0])
    return int(m.group(0)) if m else 0


def read_record_folder(folder):
    """The pages of an OCR record folder (page<N>.json); [] when unreadable."""
    try:
        names = [n for n in os.listdir(folder) if n.lower().endswith(".json") and not n.startswith(".")]
    except OSError:
        return []
    names.sort(key=_page_number)
    pages = []
    for index, name in enumerate(names):
        try:
            with open(os.path.join(folder, name), "rb") as f:
                record = json.loads(f.read().decode("utf-8", "replace"))
        except (OSError, ValueError):
            return []
        if not isinstance(record, dict):
            return []
        info = record.get("imginfo") if isinstance(record.get("imginfo"), dict) else {}
        page = Page(_number(info.get("img_width")), _number(info.get("img_height")))
        blocks = record.get("contents") if isinstance(record.get("contents"), list) else []
        for block in blocks:
            if not isinstance(block, list):
                continue
            for obj in block:
                line = _line_of(obj, index)
                if line:
                    page.lines.append(line)
        pages.append(page)
    return pages


def _number(value):
    return int(value) if isinstance(value, (int, float)) and not isinstance(value, bool) else 0


def _line_of(obj, page_index):
    if not isinstance(obj, dict) or obj.get("isTextline") != "true":
        return None
    text = obj.get("text")
    if not isinstance(text, str) or not text.strip():
        return None
    box = None
    points = obj.get("boundingBox")
    if isinstance(points, list):
        xs = [p[0] for p in points if isinstance(p, list) and len(p) == 2 and all(isinstance(v, (int, float)) for v in p)]
        ys = [p[1] for p in points if isinstance(p, list) and len(p) == 2 and all(isinstance(v, (int, float)) for v in p)]
        if xs and ys and max(xs) > min(xs) and max(ys) > min(ys):
            box = (min(xs), min(ys), max(xs), max(ys))
    return Line(text, box, obj.get("isVertical") == "true", page_index)


def pages_from_text(text):
    """Pages of a plain text (form feed between pages), lines without boxes."""
    pages = []
    for index, chunk in enumerate(text.split("\f")):
        lines = [Line(t, None, False, index) for t in chunk.splitlines() if t.strip()]
        pages.append(Page(0, 0, lines))
    return pages


def full_text(pages):
    return "\n\n".join("\n".join(line.text for line in page.lines) for page in pages)


# --- Text helpers -------------------------------------------------------------------

_SPACES = re.compile(r"[\s\u3000]+")


def fold(text):
    """NFKC with every run of white space made one blank, trimmed."""
    return _SPACES.sub(" ", unicodedata.normalize("NFKC", text)).strip()


def letter_count(text):
    return sum(1 for c in text if c.isalnum())


def meaningful_count(text):
    return sum(1 for c in text if c.isalnum() and unicodedata.category(c)[0] in "LN")


# --- Dates ----------------------------------------------------------------------------

_ERAS = {"令和": 2018, "平成": 1988, "昭和": 1925}
_FULL_DATE = re.compile(
    r"(?:(令和|平成|昭和)\s*(\d{1,2}|元)|(\d{4}))\s*年\s*(\d{1,2})\s*月\s*(\d{1,2})\s*日"
    r"|(?<!\d)(\d{4})\s*[/.\-]\s*(\d{1,2})\s*[/.\-]\s*(\d{1,2})(?!\d)"
    r"|(?<![A-Za-z])([RH])\s*(\d{1,2})\s*[.\-/]\s*(\d{1,2})\s*[.\-/]\s*(\d{1,2})(?!\d)")
_SHORT_DATE = re.compile(r"(?<![\d/.年])(\d{1,2})\s*月\s*(\d{1,2})\s*日|(?<![\d/.])(\d{1,2})/(\d{1,2})(?![\d/])")
_TIME = re.compile(r"(午前|午後)?\s*(\d{1,2})\s*(?::\s*(\d{2})|時\s*(?:(半)|(\d{1,2})\s*分)?)")


class FoundDate:
    __slots__ = ("date", "has_year", "start", "end")

    def __init__(self, date, has_year, start, end):
        self.date = date
        self.has_year = has_year
        self.start = start
        self.end = end


def _make_date(year, month, day):
    try:
        return datetime.date(year, month, day)
    except ValueError:
        return None


def dates_in(text):
    """The dates written in a line, in the order they stand."""
    text = unicodedata.normalize("NFKC", text)
    found = []
    taken = []
    for m in _FULL_DATE.finditer(text):
        if m.group(1):
            n = 1 if m.group(2) == "元" else int(m.group(2))
            year, month, day = _ERAS[m.group(1)] + n, int(m.group(4)), int(m.group(5))
        elif m.group(3):
            year, month, day = int(m.group(3)), int(m.group(4)), int(m.group(5))
        elif m.group(6):
            year, month, day = int(m.group(6)), int(m.group(7)), int(m.group(8))
        else:
            base = 2018 if m.group(9) == "R" else 1988
            year, month, day = base + int(m.group(10)), int(m.group(11)), int(m.group(12))
        taken.append((m.start(), m.end()))
        d = _make_date(year, month, day)
        if d:
            found.append(FoundDate(d, True, m.start(), m.end()))
    for m in _SHORT_DATE.finditer(text):
        if any(a <= m.start() < b for a, b in taken):
            continue
        month = int(m.group(1) or m.group(3))
        day = int(m.group(2) or m.group(4))
        d = _make_date(2000, month, day) if 1 <= month <= 12 else None
        if d:
            found.append(FoundDate(d, False, m.start(), m.end()))
    found.sort(key=lambda f: f.start)
    return found


def times_in(text):
    """(minutes after midnight, start, end) of the times in a text."""
    out = []
    for m in _TIME.finditer(unicodedata.normalize("NFKC", text)):
        hour = int(m.group(2))
        minute = int(m.group(3)) if m.group(3) else 30 if m.group(4) else int(m.group(5) or 0)
        if m.group(1) == "午後" and hour < 12:
            hour += 12
        if m.group(1) == "午前" and hour == 12:
            hour = 0
        if hour > 23 or minute > 59:
            continue
        out.append((hour * 60 + minute, m.start(), m.end()))
    return out


_KIND_WORDS = [
    ("有効期限", "有効期限"), ("有効期間", "有効期限"),
    ("期限", "期限"), ("支払", "期限"), ("納期", "期限"), ("振替日", "期限"), ("引落", "期限"),
    ("締切", "締切"), ("締め切り", "締切"), ("必着", "締切"), ("提出", "締切"),
    ("予約", "予約"), ("診察", "予約"), ("来院", "予約"),
    ("工事", "工事"),
    ("開催", "開催"), ("日時", "開催"), ("行います", "開催"), ("実施", "開催"), ("総会", "開催"), ("説明会", "開催"),
]

# At most this many dates of one paper reach its note (the first ones), as
# the application takes at most this many into the calendar.
DATES_PER_PAPER = 200

KIND_LABELS = {"予約": "予約", "期限": "納期限", "開催": "開催", "締切": "締切", "工事": "工事", "有効期限": "有効期限"}

_ISSUE_LABEL = re.compile(r"(発行日|発行年月日|作成日|請求日|発送日|通知日|交付日|領収日|日付)")


def kind_for(context):
    for word, kind in _KIND_WORDS:
        if word in context:
            return kind
    return None


def _iso(d):
    return d.strftime("%Y-%m-%d")


def _hhmm(minutes):
    return "%02d:%02d" % (minutes // 60, minutes % 60)


# --- Title, issuer, kind --------------------------------------------------------------

_PAPER_KINDS = [
    "診療明細書", "領収書", "請求書", "納品書", "見積書", "明細書", "契約書", "申込書", "保険証券",
    "通知書", "証明書", "処方箋", "レシート", "お知らせ", "ご案内", "案内", "通知", "請求", "領収",
]

_ISSUER_WORDS = [
    "株式会社", "有限会社", "合同会社", "(株)", "(有)", "市役所", "区役所", "町役場", "村役場", "役場", "水道局",
    "病院", "クリニック", "医院", "歯科", "薬局", "銀行", "信用金庫", "組合", "協会", "学校", "大学", "事務所",
    "センター", "建設", "商店", "保険", "電力", "ガス", "局", "部", "課", "窓口",
]

_SEPARATORS = re.compile(r"[\s、，,：:（）()「」『』【】\[\]／/]+")


def _strip_edges(text):
    return text.strip(" \t\u3000・●■◆◇○□-―ー:：")


def title_of(pages):
    """The largest short line in the top half of the first page; without boxes
    the first line that names a kind of paper, else the first short line."""
    if not pages or not pages[0].lines:
        return ""
    page = pages[0]
    best = None
    for line in page.lines:
        text = _strip_edges(fold(line.text))
        if letter_count(text) < 2 or len(text) > 60:
            continue
        if dates_in(text) and letter_count(text) < 8:
            continue
        if line.box and page.height and line.box[1] > page.height / 2:
            continue
        if line.box is None:
            if any(k in text for k in _PAPER_KINDS) and len(text) <= 40:
                return text
            if best is None and len(text) <= 30:
                best = (line, text)
            continue
        if best is None or line.thickness() > best[0].thickness() * 1.1:
            best = (line, text)
    return best[1] if best else ""


def _organisation_in(text):
    cleaned = text
    for d in reversed(dates_in(text)):
        cleaned = cleaned[:d.start] + " " + cleaned[d.end:]
    for segment in _SEPARATORS.split(cleaned):
        if 2 <= letter_count(segment) and len(segment) <= 30:
            for word in _ISSUER_WORDS:
                if word in segment:
                    return segment
    return ""


def issuer_of(pages, title):
    found = ""
    for page in pages[:1]:
        for line in page.lines:
            text = fold(line.text)
            if text == title:
                continue
            org = _organisation_in(text)
            if org:
                found = org
                if not org.endswith(("部", "課", "窓口")):
                    return found
    return found


def paper_kind(title, text):
    for source in (title, text[:400], text):
        for kind in _PAPER_KINDS:
            if kind in source:
                return {"案内": "ご案内", "通知": "通知書", "請求": "請求書", "領収": "領収書"}.get(kind, kind)
    return ""


# --- Issue date, amount, schedule -----------------------------------------------------------


def issue_date(lines):
    for line in lines:
        text = fold(line.text)
        label = _ISSUE_LABEL.search(text)
        if label:
            for d in dates_in(text[label.end():]):
                if d.has_year:
                    return d.date
    for line in lines:
        text = fold(line.text)
        if kind_for(text):
            continue
        for d in dates_in(text):
            if d.has_year:
                return d.date
    return None


# A yen sign read as a backslash, and a full stop read for the comma, are common misreadings.
_AMOUNT = re.compile(
    r"(ご請求金額|ご請求額|請求金額|お支払い?金額|合計金額|税込合計|総合計|合計|総額|領収金額|金額)"
    r"[^\d¥\\]{0,12}[¥\\]?\s*(\d{1,3}(?:[,.]\d{3})+(?!\d)|\d+)\s*(円|-)?")


def total_amount(lines):
    best = None
    for line in lines:
        for m in _AMOUNT.finditer(fold(line.text)):
            value = int(re.sub(r"[,.]", "", m.group(2)))
            if value <= 0:
                continue
            rank = 0 if "請求" in m.group(1) or "支払" in m.group(1) else 1 if "合計" in m.group(1) or "総額" in m.group(1) else 2
            if best is None or rank < best[0]:
                best = (rank, value)
    return best[1] if best else None


def schedule(lines, issued, today):
    """Date entries ({"種類", "開始", "終了"?, "場所"?}) in paper order."""
    base = issued or today
    place = ""
    place_pattern = re.compile(r"^[・●■◆◇○\s]*(?:場所|会場)\s*[:：]\s*(.+)$")
    for line in lines:
        m = place_pattern.match(fold(line.text))
        if m:
            place = m.group(1).strip()
            break
    entries = []
    for i, line in enumerate(lines):
        text = fold(line.text)
        for d in dates_in(text):
            kind = kind_for(text[:d.start]) or kind_for(text[d.end:])
            others = text[:d.start] + text[d.end:]
            for _, a, b in reversed(times_in(others)):
                others = others[:a] + others[b:]
            others = re.sub("から|まで|より", "", others)
            alone = letter_count(others) < 2
            if alone and d.has_year and issued and d.date == issued and not kind_for(text):
                continue
            if not kind and i > 0 and alone and len(fold(lines[i - 1].text)) <= 10:
                kind = kind_for(fold(lines[i - 1].text))
            if not kind:
                continue
            date = d.date
            if not d.has_year:
                date = _make_date(base.year, date.month, date.day)
                if date is None or date < base:
                    date = _make_date(base.year + 1, d.date.month, d.date.day)
                if date is None:
                    continue
            entry = {"種類": kind}
            rest = text[d.end:d.end + 24]
            times = times_in(rest)
            if times and times[0][1] <= 6:
                entry["開始"] = _iso(date) + "T" + _hhmm(times[0][0])
                if len(times) > 1 and re.search(r"[~〜\-ー―]|から", rest[times[0][2]:times[1][1]]) and times[1][0] > times[0][0]:
                    entry["終了"] = _iso(date) + "T" + _hhmm(times[1][0])
            else:
                entry["開始"] = _iso(date)
            if place and kind in ("予約", "開催"):
                entry["場所"] = place
            if entry not in entries:
                entries.append(entry)
    return entries


def subject(kind, title, issuer):
    """The subject of a date entry: the title (the issuer first for 予約), then
    the kind's label unless the name already says it."""
    label = KIND_LABELS.get(kind, kind)
    name = (issuer or title) if kind == "予約" else (title or issuer)
    if not name:
        return label
    if kind in ("開催", "工事") and name.endswith(("お知らせ", "ご案内")):
        return name
    if label in name:
        return name
    return name + " " + label


# --- Addressees and personal data ------------------------------------------------------------

_PERSONAL = [
    re.compile(r"(?<!\d)0\d{1,4}[-(]\d{1,4}[-)]\d{3,4}(?!\d)"),   # telephone
    re.compile(r"(?<!\d)0[5789]0-?\d{4}-?\d{4}(?!\d)"),          # mobile
    re.compile(r"[\w.+-]+@[\w-]+\.[\w.-]+"),                     # e-mail
    re.compile(r"〒\s*\d{3}-?\d{4}"),                            # postcode
    re.compile(r"(?<!\d)\d{4}\s?\d{4}\s?\d{4}(?!\d)"),           # twelve-digit number
    re.compile(r"生年月日"),
]


def normalized_addressee(name):
    """The stored form of an addressee name (as the settings keep it), or None."""
    text = unicodedata.normalize("NFKC", name)
    text = "".join(c for c in text if not (c.isspace() or unicodedata.category(c) in ("Cc", "Cf")))
    if not 2 <= len(text) <= 20 or any(c in '[]|#^/\\:*?<>"' for c in text):
        return None
    return text


def addressees_in(text, names):
    compact = "".join(c for c in unicodedata.normalize("NFKC", text) if not c.isspace())
    found = []
    for name in names:
        n = normalized_addressee(name) if isinstance(name, str) else None
        if n and n in compact and n not in found:
            found.append(n)
    return found


def has_personal_data(text, addressees):
    folded = unicodedata.normalize("NFKC", text)
    return bool(addressees) or any(p.search(folded) for p in _PERSONAL)


# --- The whole paper --------------------------------------------------------------------------

_PLACEHOLDERS = {"タイトル不明", "発行元不明", "日付不明", "店名不明", "金額不明", "会社名不明", "氏名不明", "医療機関不明"}


def _field(fields, key):
    value = fields.get(key) if isinstance(fields, dict) else None
    if not isinstance(value, str):
        return ""
    value = fold(value)
    return "" if value in _PLACEHOLDERS else value


def _engine_entries(fields):
    entries = []
    raw = fields.get("予定") if isinstance(fields, dict) else None
    for e in raw if isinstance(raw, list) else []:
        if not isinstance(e, dict) or e.get("種類") not in KIND_LABELS or not isinstance(e.get("開始"), str):
            continue
        if not re.fullmatch(r"\d{4}-\d{2}-\d{2}(T\d{2}:\d{2})?", e["開始"]):
            continue
        entry = {"種類": e["種類"], "開始": e["開始"]}
        if isinstance(e.get("終了"), str) and re.fullmatch(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}", e["終了"]):
            entry["終了"] = e["終了"]
        if isinstance(e.get("場所"), str) and fold(e["場所"]):
            entry["場所"] = fold(e["場所"])
        entries.append(entry)
    return entries


def read_paper(pages, addressee_names=(), engine_fields=None, today=None):
    """Everything the note needs to know about the paper, as a dict."""
    today = today or datetime.date.today()
    lines = [line for page in pages for line in page.lines]
    text = full_text(pages)
    title = _field(engine_fields, "タイトル") or title_of(pages)
    issuer = _field(engine_fields, "発行元") or issuer_of(pages, title)
    kind = paper_kind(title, text)
    if title and (title == issuer or (not issuer and _organisation_in(title) == title)):
        # The largest line was the sender's name: it is the issuer, and the
        # kind of paper stands in for the title.
        issuer, title = title, kind
    issued = issue_date(lines)
    entries = (_engine_entries(engine_fields) or schedule(lines, issued, today))[:DATES_PER_PAPER]
    for entry in entries:
        entry["件名"] = subject(entry["種類"], title, issuer)
    found_addressees = addressees_in(text, addressee_names)
    meaningful = meaningful_count(text)
    reason = ""
    if meaningful == 0:
        reason = "文字を読み取れませんでした"
    elif meaningful < 30:
        reason = "読み取れた文字がとても少ない紙です"
    elif text.count("\ufffd") * 20 > len(text):
        reason = "読めない字がたくさん混ざっていました"
    elif not title:
        reason = "題を読み取れませんでした"
    return {
        "タイトル": title,
        "種類": kind,
        "発行元": issuer,
        "宛名": found_addressees,
        "発行日": _iso(issued) if issued else "",
        "予定": entries,
        "合計金額": total_amount(lines),
        "個人情報": has_personal_data(text, found_addressees),
        "要確認": bool(reason),
        "取り込み結果": reason,
        "本文": text,
        "字数": meaningful,
    }


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("使い方: structured.py <記録のフォルダ> [<宛名> …]\n")
        return 2
    result = read_paper(read_record_folder(argv[1]), argv[2:])
    result.pop("本文", None)
    sys.stdout.write(json.dumps(result, ensure_ascii=False) + "\n")
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
