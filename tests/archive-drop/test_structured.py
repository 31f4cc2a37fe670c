"""What p1/structured.py reads off a paper's lines: dates in their many
spellings, amounts with common misreadings, the date entries with their
kinds, times and places, addressees and personal data, title and issuer."""

import datetime
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "outside", "archive-drop", "p1"))
import structured as s  # noqa: E402


def lines(*texts):
    return [s.Line(t) for t in texts]


def paper(*texts, boxes=None):
    page = s.Page(1000, 1400, [s.Line(t, b) for t, b in zip(texts, boxes or [None] * len(texts))])
    return [page]


class Dates(unittest.TestCase):
    def test_spellings(self):
        cases = [
            ("令和7年4月1日", datetime.date(2025, 4, 1), True),
            ("令和元年5月1日", datetime.date(2019, 5, 1), True),
            ("平成31年 4月 30日", datetime.date(2019, 4, 30), True),
            ("2025年12月3日", datetime.date(2025, 12, 3), True),
            ("２０２５／０４／０１", datetime.date(2025, 4, 1), True),
            ("R7.4.1", datetime.date(2025, 4, 1), True),
            ("2025-02-30", None, None),           # no such day
            ("4月30日", datetime.date(2000, 4, 30), False),
            ("2/29", datetime.date(2000, 2, 29), False),
            ("電話 03-1234-5678", None, None),
        ]
        for text, date, has_year in cases:
            with self.subTest(text=text):
                found = s.dates_in(text)
                if date is None:
                    self.assertEqual([d.date for d in found], [])
                else:
                    self.assertEqual((found[0].date, found[0].has_year), (date, has_year))

    def test_issue_date_prefers_its_label(self):
        self.assertEqual(s.issue_date(lines("お支払期限 2025年4月30日", "発行日：2025年4月1日")),
                         datetime.date(2025, 4, 1))
        self.assertEqual(s.issue_date(lines("お支払期限 2025年4月30日", "2025年4月2日")), datetime.date(2025, 4, 2))


class Amounts(unittest.TestCase):
    def test_amounts(self):
        cases = [
            ("ご請求金額 ¥12,345", 12345),
            ("ご請求金額 \\12.345", 12345),      # yen sign and comma misread
            ("合計 １，０４０円", 1040),
            ("小計 900円", None),
            ("金額 0円", None),
        ]
        for text, amount in cases:
            with self.subTest(text=text):
                self.assertEqual(s.total_amount(lines(text)), amount)

    def test_billed_amount_wins_over_a_sum(self):
        self.assertEqual(s.total_amount(lines("合計 500円", "ご請求金額 1,500円")), 1500)


class Schedule(unittest.TestCase):
    def entries(self, *texts, issued=None):
        return s.schedule(lines(*texts), issued, datetime.date(2025, 3, 1))

    def test_kinds_times_and_places(self):
        self.assertEqual(self.entries("お支払期限 2025年4月30日"), [{"種類": "期限", "開始": "2025-04-30"}])
        self.assertEqual(self.entries("会場：市民会館", "説明会 5月12日 14:00〜15:30"),
                         [{"種類": "開催", "開始": "2025-05-12T14:00", "終了": "2025-05-12T15:30", "場所": "市民会館"}])
        self.assertEqual(self.entries("ご予約 4月3日 午後2時半"), [{"種類": "予約", "開始": "2025-04-03T14:30"}])

    def test_year_of_a_short_date_follows_the_issue_date(self):
        self.assertEqual(self.entries("締切 1月10日", issued=datetime.date(2025, 11, 1)),
                         [{"種類": "締切", "開始": "2026-01-10"}])

    def test_the_papers_own_date_and_dates_without_a_kind_are_no_entries(self):
        self.assertEqual(self.entries("2025年4月1日", "生まれ 1990年1月2日", issued=datetime.date(2025, 4, 1)), [])

    def test_label_line_before_a_lone_date(self):
        self.assertEqual(self.entries("日時", "2025年6月2日"), [{"種類": "開催", "開始": "2025-06-02"}])

    def test_dates_in_every_form_with_times_and_appointment_words(self):
        cases = [
            ("お支払期限 二〇二五年一月三十一日", [{"種類": "期限", "開始": "2025-01-31"}]),
            ("令和七年二月十四日 午後二時 ご来店ください", [{"種類": "予約", "開始": "2025-02-14T14:00"}]),
            ("2025.2.14 14時30分〜16時 打合せ", [{"種類": "予約", "開始": "2025-02-14T14:30", "終了": "2025-02-14T16:00"}]),
            ("納品立会い 2025/02/14 14:00（弊社工場にて）",
             [{"種類": "予約", "開始": "2025-02-14T14:00", "場所": "弊社工場"}]),
            ("2025-03-01 10:00", [{"種類": "予約", "開始": "2025-03-01T10:00"}]),          # a time alone is an appointment
            ("見学会 ２０２５年３月８日", [{"種類": "開催", "開始": "2025-03-08"}]),
            ("発行日 2025/01/10 09:00", []),                                             # the paper's own date
            ("生まれ 1990年1月2日", []),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(self.entries(text), expected)

    def test_subjects(self):
        self.assertEqual(s.subject("予約", "診察券", "さくら歯科"), "さくら歯科 予約")
        self.assertEqual(s.subject("期限", "水道料金のお支払い", ""), "水道料金のお支払い 納期限")
        self.assertEqual(s.subject("開催", "夏祭りのお知らせ", ""), "夏祭りのお知らせ")
        self.assertEqual(s.subject("締切", "", ""), "締切")


class People(unittest.TestCase):
    def test_addressees_match_without_blanks_and_in_their_stored_form(self):
        self.assertEqual(s.addressees_in("山田　花子 様\nＳＡＴＯ Ｔａｒｏ", ["山田 花子", "SATO Taro", "x", "鈴木"]),
                         ["山田花子", "SATOTaro"])

    def test_personal_data(self):
        for text in ("TEL 03-1234-5678", "090-1234-5678", "a.b@example.jp", "〒123-4567", "1234 5678 9012",
                     "生年月日 昭和50年1月1日"):
            with self.subTest(text=text):
                self.assertTrue(s.has_personal_data(text, []))
        self.assertFalse(s.has_personal_data("ご請求金額 12,345円 2025年4月1日", []))
        self.assertTrue(s.has_personal_data("", ["山田花子"]))


class WholePaper(unittest.TestCase):
    def test_title_is_the_largest_line_in_the_upper_half(self):
        pages = paper("株式会社さくら電機", "お知らせ", "本文の行です", "大きいけれど下の行",
                      boxes=[(100, 100, 500, 140), (100, 200, 400, 290), (100, 400, 900, 440), (100, 900, 900, 1100)])
        result = s.read_paper(pages, today=datetime.date(2025, 1, 1))
        self.assertEqual(result["タイトル"], "お知らせ")
        self.assertEqual(result["発行元"], "株式会社さくら電機")

    def test_a_company_name_as_the_largest_line_is_the_issuer(self):
        for fields in ({"タイトル": "株式会社さくら電機"}, {"タイトル": "株式会社さくら電機", "発行元": "株式会社さくら電機"}):
            result = s.read_paper(paper("株式会社さくら電機", "請求書のとおりご請求します。金額はご確認ください。"),
                                  engine_fields=fields)
            self.assertEqual((result["タイトル"], result["発行元"], result["種類"]),
                             ("請求書", "株式会社さくら電機", "請求書"))

    def test_a_bill_read_from_its_text_layer(self):
        # As pdftotext gives it: no boxes, the addressee and the bill's date on one line.
        bill = paper("株式会社ひばり商会 御中    請求日 2025年1月10日", "請求書", "ご請求金額\\132,000-(税込)",
                     "お支払期限 令和7年1月31日", "納品立会い 2025/02/14 14:00（弊社工場にて）",
                     "株式会社みどり工業", "〒100-0001 東京都千代田区千代田1-1", "TEL 03-1234-5678")
        result = s.read_paper(bill, today=datetime.date(2025, 1, 1))
        self.assertEqual((result["タイトル"], result["発行元"], result["発行日"]), ("請求書", "株式会社みどり工業", "2025-01-10"))
        self.assertEqual([(e["種類"], e["開始"]) for e in result["予定"]],
                         [("期限", "2025-01-31"), ("予約", "2025-02-14T14:00")])

    def test_what_is_never_a_title(self):
        prose = ("古い形式の文書を開くと、保存した内容の一部を読み込んで表示しますが", "部分的に",
                 "しか表示されないことがあります。")
        cases = [
            (paper(*prose), ""),                                            # the end of a wrapped paragraph
            (paper(*prose, boxes=[(100, 100, 900, 130), (100, 140, 220, 170), (100, 180, 700, 210)]), ""),
            (paper("メール taro.yamada@example.jp", "会員証の更新"), "会員証の更新"),
            (paper("〒100-0001", "TEL 03-1234-5678", "山田太郎 様", "ご請求金額 ¥132,000-", "年会費のご案内"), "年会費のご案内"),
            (paper("ご請求金額 ¥132,000-", "明細", boxes=[(100, 100, 900, 200), (100, 300, 300, 360)]), "明細"),
            (paper("株式会社さくら電機", "請求書", "本文の行です", boxes=[(100, 100, 900, 200), (100, 300, 300, 360),
                                                                    (100, 400, 900, 430)]), "請求書"),
        ]
        for pages, title in cases:
            with self.subTest(lines=[line.text for line in pages[0].lines], boxes=bool(pages[0].lines[0].box)):
                self.assertEqual(s.title_of(pages), title)

    def test_the_issuer_is_never_the_addressee(self):
        cases = [
            (paper("株式会社ひばり商会 御中", "株式会社みどり工業", "大阪府大阪市北区梅田5丁目7番12号"), "株式会社みどり工業"),
            (paper("株式会社ひばり商会 御中 株式会社みどり工業"), "株式会社みどり工業"),
            (paper("お振込先 さくら銀行 本店", "山田建設"), "山田建設"),
            (paper("部分的に表示されます", "○○市水道局"), "○○市水道局"),
        ]
        for pages, issuer in cases:
            with self.subTest(lines=[line.text for line in pages[0].lines]):
                self.assertEqual(s.issuer_of(pages, ""), issuer)

    def test_engine_fields_are_taken_when_usable(self):
        fields = {"タイトル": "タイトル不明", "発行元": "○○市水道局",
                  "予定": [{"種類": "期限", "開始": "2025-04-30"}, {"種類": "謎", "開始": "2025-01-01"},
                         {"種類": "予約", "開始": "2025-4-1"}]}
        result = s.read_paper(paper("水道料金のお支払い", "○○市水道局"), engine_fields=fields)
        self.assertEqual(result["発行元"], "○○市水道局")
        self.assertEqual(result["予定"], [{"種類": "期限", "開始": "2025-04-30", "件名": "水道料金のお支払い 納期限"}])

    def test_a_paper_gives_at_most_as_many_dates_as_the_calendar_takes(self):
        fields = {"タイトル": "行事予定", "予定": [{"種類": "開催", "開始": "2025-%02d-%02d" % (1 + i // 28 % 12, 1 + i % 28)}
                                              for i in range(5000)]}
        result = s.read_paper(paper("行事予定", "○○小学校"), engine_fields=fields)
        self.assertEqual(len(result["予定"]), s.DATES_PER_PAPER)
        self.assertEqual(s.DATES_PER_PAPER, 200)
        self.assertEqual(result["予定"][0]["開始"], "2025-01-01")

    def test_poorly_read_papers_need_a_check(self):
        self.assertEqual(s.read_paper([])["取り込み結果"], "文字を読み取れませんでした")
        self.assertTrue(s.read_paper(paper("短い"))["要確認"])
        well = s.read_paper(paper("請求書", "株式会社さくら電機より、今月分のご利用料金をご請求いたします。"))
        self.assertFalse(well["要確認"])


if __name__ == "__main__":
    unittest.main()
