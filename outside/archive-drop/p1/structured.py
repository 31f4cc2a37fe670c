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


_KANJI_DIGITS = "〇一二三四五六七八九"
_KANJI_NUMBER = re.compile(r"(?:[一二三四五六七八九]?十[一二三四五六七八九]?|[〇一二三四五六七八九]{1,4})(?=\s*[年月日時分])")


def _kanji_value(numeral):
    if "十" not in numeral:
        return int("".join(str(_KANJI_DIGITS.index(c)) for c in numeral))
    tens, _, ones = numeral.partition("十")
    return (_KANJI_DIGITS.index(tens) if tens else 1) * 10 + (_KANJI_DIGITS.index(ones) if ones else 0)


def readable(text):
    """NFKC with the kanji numerals of dates and times (二〇二五年, 十一月,
    三十日, 二時) written in digits: the form dates_in and times_in read.
    Blanks stay as they are, so positions in a folded text still hold."""
    return _KANJI_NUMBER.sub(lambda m: str(_kanji_value(m.group(0))), unicodedata.normalize("NFKC", text))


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
    text = readable(text)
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
    for m in _TIME.finditer(readable(text)):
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


# Words of a meeting with the sender at a time and place, and of an event: a
# date they name is offered even when no other word tells its kind.
_MEETING_WORDS = re.compile(r"立会|立ち会|来店|来社|来庁|訪問|予約|打合せ|打ち合わせ|打合わせ|面談|面接|受診|健診|検診")
_EVENT_WORDS = re.compile(r"説明会|相談会|見学会|講座|来場|集合")
# Labels of the paper's own date: such a date is no appointment.
_OWN_DATE_WORDS = re.compile(r"発行|作成|請求日|発送|通知日|交付|領収日|受付日|印刷|出力|日付")


# The place of an appointment written after its time: "（弊社工場にて）".
_PLACE_AFTER = re.compile(r"^\s*[(（]\s*([^()（）]{2,30}?)\s*(?:にて|で)\s*[)）]")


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

# A line that is one of these on its own (or ends with one) names the paper.
_TITLE_KINDS = (
    "請求書", "領収書", "納品書", "見積書", "明細書", "契約書", "申込書", "注文書", "通知書", "証明書", "報告書", "計算書",
    "案内書", "保険証券", "処方箋", "お知らせ", "ご案内", "ご通知", "お願い", "レシート",
)

# Words of an organisation's name; those of a department or a trade stand at its end.
_ORGANISATION_WORDS = (
    "株式会社", "有限会社", "合同会社", "(株)", "(有)", "市役所", "区役所", "役場", "水道局", "病院", "クリニック", "医院",
    "歯科", "薬局", "銀行", "信用金庫", "組合", "協会", "学校", "大学", "事務所", "センター", "建設", "商店", "商会", "法人",
    "保険", "電力", "ガス",
)
_ORGANISATION_ENDS = ("局", "部", "課", "窓口", "工業", "製作所", "会")
_DEPARTMENT_ENDS = ("部", "課", "窓口")

_SEPARATORS = re.compile(r"[\s、，,：:（）()「」『』【】\[\]／/]+")

# E-mail addresses, telephone numbers and postcodes, with their labels.
_CONTACT = re.compile(
    r"(?:e-?mail|mail|メール(?:アドレス)?)?\s*[:：]?\s*[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+"
    r"|(?:TEL|FAX|電話(?:番号)?|携帯|ファクス|ファックス)?\s*[:：.]?\s*"
    r"(?:\(?0\d{1,4}\)?[\-‐ー−(（)）\s]?\d{1,4}[\-‐ー−\s]\d{3,4}|0[5789]0\d{8}|0120[\-‐ー−]?\d{3}[\-‐ー−]?\d{3})(?!\d)"
    r"|〒\s*\d{3}\s*[\-‐ー−]?\s*\d{4}(?!\d)|(?<!\d)\d{3}[\-‐ー−]\d{4}(?!\d)",
    re.IGNORECASE)
# A name followed by one of these is who the paper is addressed to.
_ADDRESSEE_MARK = re.compile(r"\s*(?:御中|様|殿|さま)(?![々式子相態])")
_AMOUNT_LINE = re.compile(r"[¥\\]\s*\d|\d[\d,.]*\s*円|\d{1,3}(?:,\d{3})+|[(（]税[込抜別][)）]"
                          r"|(?:金額|合計|総額|小計)(?:\s*[:：]?\s*[¥\\]?\s*\d|$)")
_SENDER_ADDRESS = re.compile(r"(?:都|道|府|県|市|区|町|村)\S{0,12}(?:\d|[一二三四五六七八九十]+丁目|番地|番|号)|TEL|FAX|電話|〒|印$",
                             re.IGNORECASE)
# A bank named for the payment is the payee's account, not the sender.
_PAYEE_ACCOUNT = re.compile(r"^\s*(?:お?振込先|お?振込口座|お?振り込み先|口座|引落口座)")


def _strip_edges(text):
    return text.strip(" \t\u3000・●■◆◇○□-―ー:：")


def without_contact_data(text):
    """The text without e-mail addresses, telephone numbers and postcodes."""
    return " ".join(_CONTACT.sub(" ", text).split())


def _is_sender_detail(text):
    return bool(_CONTACT.search(text) or _SENDER_ADDRESS.search(text))


def _names_paper_kind(text):
    return len(text) <= 30 and text.endswith(_TITLE_KINDS)


def _ends_paragraph(lines, index):
    """A short line that carries on a longer line before it which did not end
    its sentence: the last line of a wrapped paragraph."""
    if index == 0:
        return False
    line, before = lines[index], lines[index - 1]
    text, previous = fold(line.text), fold(before.text)
    if len(previous) < 16 or len(text) * 3 > len(previous) * 2 or previous.endswith(("。", "！", "？", "!", "?", "」", "）", ")")):
        return False
    if _is_sender_detail(previous) or _ADDRESSEE_MARK.search(previous) or _AMOUNT_LINE.search(previous):
        return False
    if line.box and before.box:
        same_size = abs(line.thickness() - before.thickness()) * 5 <= max(before.thickness(), 1)
        same_start = abs((line.box[1] if line.vertical else line.box[0]) - (before.box[1] if before.vertical else before.box[0])) \
            <= max(before.thickness(), 1) * 2
        return same_size and same_start
    return True


def title_of(pages):
    """The paper's heading near the top of the first page: a line that is a
    kind of paper on its own (請求書, …のお知らせ) first, else the line in the
    largest type when it stands out from the body (without boxes, the first
    short line). Never a sentence, the short last line of a wrapped
    paragraph, an amount, a date, an addressee or contact data."""
    if not pages or not pages[0].lines:
        return ""
    page = pages[0]
    sized = sorted(line.thickness() for line in page.lines if line.box)
    body = sized[(len(sized) - 1) // 2] if len(sized) >= 3 else 0
    best = kind = None
    for index, line in enumerate(page.lines):
        text = _strip_edges(fold(line.text))
        raw = line.text.strip()
        if letter_count(text) < 2 or len(text) > 40:
            continue
        if dates_in(text) or _AMOUNT_LINE.search(text) or _ADDRESSEE_MARK.search(text) or _is_sender_detail(text):
            continue
        if raw.endswith(("。", "、", ",")) or (len(text) > 20 and ("、" in text or "。" in text)):
            continue
        if line.box and page.height and line.box[1] > page.height / 2:
            continue
        if _ends_paragraph(page.lines, index) and not (line.box is None and text in _TITLE_KINDS):
            continue
        if _names_paper_kind(text):
            if line.box is None:
                return text
            if kind is None or line.thickness() > kind[0].thickness():
                kind = (line, text)
        if line.box is None:
            if best is None and len(text) <= 30:
                best = (line, text)
            continue
        if body and line.thickness() * 10 < body * 12:
            continue
        if best is None or line.thickness() > best[0].thickness() * 1.1:
            best = (line, text)
    chosen = kind or best
    return chosen[1] if chosen else ""


def _is_organisation(segment):
    if letter_count(segment) < 2 or len(segment) > 30:
        return False
    return any(w in segment for w in _ORGANISATION_WORDS) or \
        any(segment.endswith(w) and len(segment) > len(w) for w in _ORGANISATION_ENDS)


def _organisation_in(text):
    cleaned = readable(without_contact_data(text))
    for d in reversed(dates_in(cleaned)):
        cleaned = cleaned[:d.start] + " " + cleaned[d.end:]
    for segment in _SEPARATORS.split(cleaned):
        if _is_organisation(segment):
            return segment
    return ""


def issuer_of(pages, title):
    """An organisation's name in the sender's block (the name with an address,
    telephone number or seal beside or under it), else the first organisation
    named. A name followed by 御中, 様 or 殿 is the addressee, never the
    issuer: only what follows such a mark on its line can name the sender."""
    if not pages:
        return ""
    page = pages[0]
    lines = page.lines
    best = None
    for index, line in enumerate(lines):
        text = fold(line.text)
        if _strip_edges(text) == title:
            continue
        marks = list(_ADDRESSEE_MARK.finditer(text))
        if marks:
            text = text[marks[-1].end():]
        if _PAYEE_ACCOUNT.match(text):
            continue
        org = _organisation_in(text)
        if not org:
            continue
        at = text.find(org)
        details = _is_sender_detail(text[at + len(org):]) if at >= 0 else False
        for following in lines[index + 1:index + 5]:
            if details:
                break
            same_column = line.box is None or following.box is None or \
                abs(following.box[0] - line.box[0]) < max(line.box[3] - line.box[1], 8) * 4
            details = same_column and _is_sender_detail(fold(following.text))
        score = (4 if details else 0) + (0 if org.endswith(_DEPARTMENT_ENDS) else 2)
        if line.box and page.width and line.box[0] > page.width / 2:
            score += 1
        if line.box and page.height and line.box[1] > page.height / 2:
            score += 1
        if best is None or score > best[0]:
            best = (score, org)
    return best[1] if best else ""


def paper_kind(title, text):
    for source in (title, text[:400], text):
        for kind in _PAPER_KINDS:
            if kind in source:
                return {"案内": "ご案内", "通知": "通知書", "請求": "請求書", "領収": "領収書"}.get(kind, kind)
    return ""


# --- Issue date, amount, schedule -----------------------------------------------------------


def issue_date(lines):
    for line in lines:
        text = readable(fold(line.text))
        label = _ISSUE_LABEL.search(text)
        if label:
            for d in dates_in(text[label.end():]):
                if d.has_year:
                    return d.date
    for line in lines:
        text = readable(fold(line.text))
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
        text = readable(fold(line.text))
        for d in dates_in(text):
            kind = kind_for(text[:d.start]) or kind_for(text[d.end:])
            others = text[:d.start] + text[d.end:]
            for _, a, b in reversed(times_in(others)):
                others = others[:a] + others[b:]
            others = re.sub("から|まで|より", "", others)
            alone = letter_count(others) < 2
            if _OWN_DATE_WORDS.search(text[:d.start]):
                continue
            if alone and d.has_year and issued and d.date == issued and not kind_for(text):
                continue
            if not kind and i > 0 and alone and len(fold(lines[i - 1].text)) <= 10:
                kind = kind_for(fold(lines[i - 1].text))
            # "ご来店日時": a meeting, though 日時 alone would say an event.
            if kind == "開催" and _MEETING_WORDS.search(text) and not _EVENT_WORDS.search(text) and "開催" not in text:
                kind = "予約"
            if not kind and _EVENT_WORDS.search(text):
                kind = "開催"
            following = times_in(text[d.end:d.end + 24])
            if not kind and ((following and following[0][1] <= 6) or _MEETING_WORDS.search(text)):
                kind = "予約"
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
            after = d.end
            if times and times[0][1] <= 6:
                entry["開始"] = _iso(date) + "T" + _hhmm(times[0][0])
                after = d.end + times[0][2]
                if len(times) > 1 and re.search(r"[~〜\-ー―]|から", rest[times[0][2]:times[1][1]]) and times[1][0] > times[0][0]:
                    entry["終了"] = _iso(date) + "T" + _hhmm(times[1][0])
                    after = d.end + times[1][2]
            else:
                entry["開始"] = _iso(date)
            where = _PLACE_AFTER.match(text[after:])
            if where:
                entry["場所"] = where.group(1).strip()
            elif place and kind in ("予約", "開催"):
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
    title = without_contact_data(_field(engine_fields, "タイトル") or title_of(pages))
    issuer = without_contact_data(_field(engine_fields, "発行元") or issuer_of(pages, title))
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
