// The personal-data finder of the redaction detection, on recognised lines
// given as plain strings: which kinds it finds, what it leaves alone, and how
// tightly the boxes cover the matched characters. (The end-to-end redaction
// tests run the built engine on generated pages.)

#include "common/test_env.h"

#include <QImage>
#include <QPainter>

// The finder is part of the engine program, not of the application library;
// it depends on QtCore only, so it is compiled into this test directly.
#include "outside/engine/src/pii_finder.cpp"

namespace {

// A horizontal line whose characters are 40 px wide (full width) or 20 px
// (ASCII), one glyph box per character, starting at x = 100.
PiiLine lineWithGlyphs(const QString& text, int y = 200)
{
    PiiLine l;
    l.text = text;
    int x = 100;
    for (QChar c : text) {
        const int w = c.unicode() < 0x2E80 ? 20 : 40;
        if (!c.isSpace())
            l.glyphs.append({QString(c), QRect(x, y, w, 40)});
        x += w;
    }
    l.box = QRect(100, y, x - 100, 40);
    return l;
}

PiiLine lineWithoutGlyphs(const QString& text, int y = 200)
{
    PiiLine l = lineWithGlyphs(text, y);
    l.glyphs.clear();
    return l;
}

// Lines of `texts` on `boxes`; one taller than it is wide is a column.
QVector<PiiLine> linesOf(const QStringList& texts, const QList<QRect>& boxes)
{
    QVector<PiiLine> lines;
    for (qsizetype k = 0; k < texts.size(); ++k) {
        PiiLine l;
        l.text = texts[k];
        l.box = boxes[k];
        l.vertical = boxes[k].height() > boxes[k].width();
        lines.append(l);
    }
    return lines;
}

QStringList found(const QVector<PiiHit>& hits, const QString& kind)
{
    QStringList out;
    for (const PiiHit& h : hits)
        if (h.kind == kind)
            out << h.text;
    return out;
}

} // namespace

class PiiFinderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One line (or a label line and its value line) → the texts found per kind.
    void kinds_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("expected");

        auto row = [](const char* name, QStringList lines, const char* kind, QStringList expected) {
            QTest::newRow(name) << lines << QString::fromUtf8(kind) << expected;
        };
        row("tel hyphens", {"TEL 03-1234-5678"}, "tel", {"03-1234-5678"});
        row("tel mobile", {"携帯:090-1234-5678まで"}, "tel", {"090-1234-5678"});
        row("tel brackets", {"電話(03)1234-5678"}, "tel", {"(03)1234-5678"});
        row("tel full-width", {"ＴＥＬ ０３－１２３４－５６７８"}, "tel", {"０３－１２３４－５６７８"});
        row("tel free dial", {"フリーダイヤル 0120-123-456"}, "tel", {"0120-123-456"});
        row("tel its 7 read as a slash before a dash", {"TEL 0120一05/一728"}, "tel", {"0120一05/一728"});
        row("tel its area code's 0 misread, after the label", {"TEL（八八〇）八八八四ー五八〇七"}, "tel", {"（八八〇）八八八四ー五八〇七"});
        row("no tel: a bracketed number without 0 and no label", {"番号（八八〇）八八八四ー五八〇七"}, "tel", {});
        row("no tel: slashes of a date between digits", {"TEL 2024/05/01"}, "tel", {});
        row("tel kanji numerals, a 一 among them a numeral, not a dash", {"電話（〇八〇五二二〇七九一六"}, "tel",
            {"（〇八〇五二二〇七九一六"});
        row("tel long-vowel dash", {"電話 03ー1234ー5678"}, "tel", {"03ー1234ー5678"});
        row("tel blanks", {"FAX 06 6123 4567"}, "tel", {"06 6123 4567"});
        row("tel blanks, a speck read as a dot in one", {"電話0570 243.273"}, "tel", {"0570 243.273"});
        row("tel dashes, a speck read as a dot inside a group", {"電話0570-8.57-198"}, "tel", {"0570-8.57-198"});
        row("tel brackets, a speck read as a comma after the 0", {"TEL(0,3)1234-56.78まで"}, "tel", {"(0,3)1234-56.78"});
        row("not tel: a decimal without a dash, after a label", {"電話の割合 0.12345,678"}, "tel", {});
        row("not tel: a range of decimals without a label", {"0.1234-0.5678"}, "tel", {});
        row("tel +81", {"Tel +81-3-1234-5678"}, "tel", {"+81-3-1234-5678"});
        row("tel misread O and l", {"電話 O3-l234-5678"}, "tel", {"O3-l234-5678"});
        row("tel label letters stay letters", {"Tel03-1234-5678"}, "tel", {"03-1234-5678"});
        row("zip misread O", {"〒l60-OO23"}, "zip", {"〒l60-OO23"});
        row("tel not a date", {"2024-05-01 発行"}, "tel", {});
        row("email", {"E-mail: taro.yamada@example.co.jp"}, "email", {"taro.yamada@example.co.jp"});
        row("email at read as ⑳", {"メールnaoki.suzuki⑳example.ne.jp"}, "email", {"naoki.suzuki⑳example.ne.jp"});
        row("email at read as ⑦ after a bracket", {"E-mail : yumi(⑦ example.ne.jp"}, "email", {"yumi(⑦ example.ne.jp"});
        row("email at read with a bracket before it", {"E-mail : kenichi.nakamura(@example.ne.jD"}, "email",
            {"kenichi.nakamura(@example.ne.jD"});
        row("circled number between words is no at", {"第⑦example 条"}, "email", {});
        row("email dot of the domain read as a colon", {"メールはkeiko.ito@example:ne.jpまでお願いします。"}, "email",
            {"keiko.ito@example:ne.jp"});
        row("colon before an at is no address", {"時刻 10:30@会議室"}, "email", {});
        row("email full-width at", {"メール hanako＠mail.example.jp"}, "email", {"hanako＠mail.example.jp"});
        row("email at read twice, the second time as の", {"E-mail : tarotanaka@のexample.co.jD"}, "email",
            {"tarotanaka@のexample.co.jD"});
        row("no email: の after an at with no address", {"a@の話"}, "email", {});
        row("email at read as の, blanks around it", {"E-mail : naokisuzuki の example.ne.jD"}, "email", {"naokisuzuki の example.ne.jD"});
        row("no email: の between Latin words and no dot after it", {"Orisca の manual を読む"}, "email", {});
        row("email dots lost, blurred, in running text", {"メールはyuminakamura@mailexamplejpまでお願いします。"}, "email",
            {"yuminakamura@mailexamplejp"});
        row("email dots lost after a label", {"E-mail : misakiwatanabe@maillexamplejp"}, "email", {"misakiwatanabe@maillexamplejp"});
        row("no email: a circled number between words and no dot", {"step⑦done"}, "email", {});
        row("no email: an at and no dot before a short word", {"code ab@xyz"}, "email", {});
        row("zip mark", {"〒160-0023 東京都新宿区西新宿1-2-3"}, "zip", {"〒160-0023"});
        row("zip no hyphen", {"〒1600023"}, "zip", {"〒1600023"});
        row("zip label left visible", {"郵便番号 530-0001"}, "zip", {"530-0001"});
        row("num12 plain", {"個人番号 123456789012"}, "num12", {"123456789012"});
        row("num12 groups", {"マイナンバー 1234 5678 9012"}, "num12", {"1234 5678 9012"});
        row("num12 hyphens", {"番号:1234-5678-9012"}, "num12", {"1234-5678-9012"});
        row("num13 is not num12", {"口座 1234567890123"}, "num12", {});
        row("num12 its last digits garbled, no telephone number", {"個人番号 8640 8369 06++"}, "num12", {"8640 8369 06"});
        row("no telephone number without its 0", {"個人番号 8640 8369 06++"}, "tel", {});
        row("a telephone number that lost its bracket's 0 is no num12", {"電話 120)7591123"}, "num12", {});
        row("num12 after its label read a numeral over", {"個人番号:二ニニ七〇一二三五一二六六"}, "num12", {"二ニニ七〇一二三五一二六六"});
        row("num12 after its label read a numeral short", {"個人番号：二二七〇一二三一二六六"}, "num12", {"二二七〇一二三一二六六"});
        row("num12 grain read as dots between full-width digits", {"個人番号８７７２.３４０６３６６１"}, "num12", {"８７７２.３４０６３６６１"});
        row("num12 grain read as a dot inside a group", {"個人番号 8772 34.06 3661"}, "num12", {"8772 34.06 3661"});
        row("not num12: a decimal of thirteen digits", {"値 1234567.890123"}, "num12", {});
        row("num12 a hyphen between its groups read as a colon", {"個人番号: 7488-1788:4834"}, "num12", {"7488-1788:4834"});
        row("not num12: a colon inside a group", {"番号 748:8178 84834"}, "num12", {});
        row("name label", {"氏名 山田 太郎"}, "name", {"山田 太郎"});
        row("name label furigana", {"フリガナ ヤマダ タロウ"}, "name", {"ヤマダ タロウ"});
        row("name label next line", {"お名前", "佐藤 花子"}, "name", {"佐藤 花子"});
        row("name honorific", {"鈴木一郎様"}, "name", {"鈴木一郎"});
        row("name honorific, a speck between them read as a dot", {"山田太郎.様"}, "name", {"山田太郎"});
        row("name honorific, a speck between family and given name read as a dot", {"佐藤.恵子様"}, "name", {"佐藤.恵子"});
        row("name honorific after a sentence's full stop starts after it", {"ありがとうございました。田中様"}, "name", {"田中"});
        row("name 殿", {"高橋 次郎 殿"}, "name", {"高橋 次郎"});
        row("name 殿, a speck between family and given name read as a dot", {"渡辺.花子 殿"}, "name", {"渡辺.花子"});
        row("not a name: katakana word", {"カナダ大使館"}, "name", {});
        row("not a name: お客様", {"お客様各位"}, "name", {});
        row("not a name: ご担当者様", {"ご担当者様"}, "name", {});
        row("not a name: 様式", {"申請書様式第3号"}, "name", {});
        row("not a name: label in a sentence", {"お名前をご記入ください"}, "name", {});
        row("address prefecture", {"東京都新宿区西新宿2-8-1 TEL 03-1234-5678"}, "address", {"東京都新宿区西新宿2-8-1"});
        row("address label", {"住所:大阪市北区梅田1丁目2番3号"}, "address", {"大阪市北区梅田1丁目2番3号"});
        row("address label skips zip", {"住所 〒530-0001 大阪府大阪市北区梅田1-2-3"}, "address", {"大阪府大阪市北区梅田1-2-3"});
        row("address town only", {"横浜市中区山下町10-5"}, "address", {"横浜市中区山下町10-5"});
        row("address label next line", {"所在地", "名古屋市中区栄3-4-5"}, "address", {"名古屋市中区栄3-4-5"});
        row("address continuation", {"福岡県福岡市博多区博多駅前1-1-1", "博多ビル 5F"}, "address",
            {"福岡県福岡市博多区博多駅前1-1-1", "博多ビル 5F"});
        row("birthdate label era", {"生年月日 昭和50年4月1日"}, "birthdate", {"昭和50年4月1日"});
        row("birthdate label western", {"生年月日: 1975/04/01"}, "birthdate", {"1975/04/01"});
        row("birthdate 生", {"平成元年12月31日生"}, "birthdate", {"平成元年12月31日生"});
        row("birthdate next line", {"生年月日", "S50.4.1"}, "birthdate", {"S50.4.1"});
        row("birthdate garbled date kept", {"生年月日 昭和5O年4月l日"}, "birthdate", {"昭和5O年4月l日"});
        row("birthdate 日 read as 目", {"生年月目昭和51年5月5目"}, "birthdate", {"昭和51年5月5目"});
        row("issue date is no birthdate", {"発行日 令和6年5月1日"}, "birthdate", {});
        row("birthdate, its label's 生 read as 年", {"年年月日: 1992年10月11目"}, "birthdate", {"1992年10月11目"});
        row("birthdate, its era's first kanji misread", {"半成6年11月7日生まれ"}, "birthdate", {"半成6年11月7日生"});
        row("another date's label is no birthdate's", {"記入年月日: 2024年4月1日"}, "birthdate", {});
        // Numbers as letters print them: kanji numerals, other dashes, dots, brackets.
        row("zip kanji", {"〒六〇四―八〇〇五"}, "zip", {"〒六〇四―八〇〇五"});
        row("tel kanji", {"電話 〇七五―二三一―四四六八"}, "tel", {"〇七五―二三一―四四六八"});
        row("tel kanji, a last group of three ones", {"お電話へ〇五七〇ー八八八ー一一一ごにてご連絡ください。"}, "tel",
            {"〇五七〇ー八八八ー一一一"});
        row("tel kanji brackets", {"（〇七五）二三一・四四六八"}, "tel", {"（〇七五）二三一・四四六八"});
        row("tel kanji 一 among numerals", {"〇九〇ー一二一一ー三一一四"}, "tel", {"〇九〇ー一二一一ー三一一四"});
        row("tel 〇 read beside Arabic digits", {"電話〇11O・七一四・八四六"}, "tel", {"〇11O・七一四・八四六"});
        row("Arabic digits keep 一 as their dash", {"092一349一3637"}, "tel", {"092一349一3637"});
        row("tel kanji, a group of ones alone between dashes", {"TEL〇四六七ー一一ー九二六八"}, "tel", {"〇四六七ー一一ー九二六八"});
        row("tel kanji, a group of a one and a nought alone between dashes", {"電話〇四六七ー一〇ー七八八〇"}, "tel", {"〇四六七ー一〇ー七八八〇"});
        row("tel kanji, a group of a nought and a one alone between dots", {"電話〇四六七・〇一・二三四五"}, "tel", {"〇四六七・〇一・二三四五"});
        row("tel kanji, ones between dots after a 一", {"〇四六一・一一一・一二三四"}, "tel", {"〇四六一・一一一・一二三四"});
        row("tel dots", {"TEL 03・1234・5678"}, "tel", {"03・1234・5678"});
        row("tel dot read as a colon on a labelled line", {"電話0120:308・800"}, "tel", {"0120:308・800"});
        row("tel 0570", {"ナビダイヤル 0570‐012‐345"}, "tel", {"0570‐012‐345"});
        row("tel column stroke", {"電話075|231|4468"}, "tel", {"075|231|4468"});
        row("zip column stroke", {"〒604丨8005"}, "zip", {"〒604丨8005"});
        row("zip column dash read as 1", {"〒47718240"}, "zip", {"〒47718240"});
        row("zip column dash read as !", {"〒九八七!二九八三"}, "zip", {"〒九八七!二九八三"});
        row("zip katakana ni among numerals", {"〒ニ八ニーニ九六六"}, "zip", {"〒ニ八ニーニ九六六"});
        row("zip full-width dash read as two", {"〒396--7874大阪府"}, "zip", {"〒396--7874"});
        row("zip grain read as dots after 〒", {"〒1 5.9- 5 4 2 7 .大阪府"}, "zip", {"〒1 5.9- 5 4 2 7"});
        row("not a zip: a dot among digits without 〒", {"15.9-5427"}, "zip", {});
        row("zip a character read between 〒 and the number", {"〒和八三九1四四一六"}, "zip", {"〒和八三九1四四一六"});
        row("zip a character read between 〒 and seven digits", {"〒和1234567"}, "zip", {"〒和1234567"});
        row("zip its last digit read as a mark", {"〒365一881/"}, "zip", {"〒365一881/"});
        row("zip its last digit read as a letter before its address", {"〒365-881T 神奈川県"}, "zip", {"〒365-881T"});
        row("no postcode: six digits and a word after 〒", {"〒365-881 Tower"}, "zip", {});
        row("zip its last digit read as a kana at its line's end", {"〒632ー029ん"}, "zip", {"〒632ー029ん"});
        row("no postcode: six digits and a kana before more", {"〒632ー029ん愛知県"}, "zip", {});
        row("zip its first digit read as a mark just after 〒", {"〒/33-9556"}, "zip", {"〒/33-9556"});
        row("no postcode: a mark and two digits with no 〒 before", {"/33-9556"}, "zip", {});
        row("zip its mark read as T and its 0 as O", {"TO24-2149"}, "zip", {"TO24-2149"});
        row("a T in a word before a postcode's digits is no mark", {"NOTO24-2149"}, "zip", {});
        row("a lower-case t is no postal mark", {"tO24-2149"}, "zip", {});
        row("tel full-width dash read as two", {"電話070--4519--8397"}, "tel", {"070--4519--8397"});
        row("katakana ni in a word is no numeral", {"ニュース 〇七五ーニ三一"}, "zip", {});
        row("eight digits without 〒 are no postcode", {"47718240"}, "zip", {});
        row("zip its 4 read as + before the dash, its address after it", {"06+-4973京都府京都市中京区"}, "zip", {"06+-4973"});
        row("tel its 4 read as + after a dash", {"電話 03-+567-8901"}, "tel", {"03-+567-8901"});
        row("misread number in brackets is a telephone", {"電話(0O70)1490・4383"}, "num12", {});
        row("num12 kanji", {"個人番号 一二三四 五六七八 九〇一二"}, "num12", {"一二三四 五六七八 九〇一二"});
        row("tel, its 0 read as O after its label", {"TELO120・404・054"}, "tel", {"O120・404・054"});
        row("tel, its 0 read as O after its label, a two-digit area code", {"TELO6・6455・5899"}, "tel", {"O6・6455・5899"});
        row("tel misread letters", {"埋二(OU01200 2689 7202"}, "tel", {"(OU01200 2689 7202"});
        row("tel misread run takes in a nine-digit number its label let through", {"電話(090)055615537"}, "tel", {"(090)055615537"});
        row("tel misread run no longer than the number in it leaves it as found", {"電話(06-1803-1026)まで"}, "tel", {"(06-1803-1026"});
        row("tel misread run past a whole number leaves it as found", {"Tel : (06)1238一7941 (0"}, "tel", {"(06)1238一7941"});
        row("tel full-width dash read as a letter and a dash, after a label", {"TEL0467一01ユ一3182"}, "tel", {"0467一01ユ一3182"});
        row("tel a dash read as a dash and a letter, after a label", {"電話 0467一01一ユ3182"}, "tel", {"0467一01一ユ3182"});
        row("a letter beside a dash between digits is no dash without a label", {"0467一01ユ一3182"}, "tel", {});
        row("a letter between digits without a dash beside it is no dash", {"TEL0467一01ユ3182"}, "tel", {});
        row("kanji words are no number", {"一二三四五六七八九十と数える"}, "tel", {});
        row("birthdate kanji era", {"生年月日 昭和五十年四月一日"}, "birthdate", {"昭和五十年四月一日"});
        row("birthdate kanji western", {"一九七五年十二月二十五日生まれ"}, "birthdate", {"一九七五年十二月二十五日生"});
        row("birthdate kanji western, its year's 一 read as a long dash", {"ー九八〇年十二月十八日生まれ"}, "birthdate",
            {"ー九八〇年十二月十八日生"});
        row("birthdate the day's last numeral read as another character", {"生年月日:昭和二十年六月二十和日"}, "birthdate",
            {"昭和二十年六月二十和日"});
        row("birthdate down a column, a stroke read between two numerals of its day", {"生年月日:昭和五十三年十二月二|十和日"}, "birthdate",
            {"昭和五十三年十二月二|十和日"});
        row("birthdate ending before a stroke after its day's numerals", {"生年月日:昭和五十三年十二月二十|"}, "birthdate",
            {"昭和五十三年十二月二十"});
        row("birthdate, a kanji read for a numeral of its year", {"昭和二十入年十月一日生まれ"}, "birthdate",
            {"昭和二十入年十月一日生"});
        row("birthdate, a kanji read between two numerals of its year", {"生年月日:昭和二十和八年十月一日"}, "birthdate",
            {"昭和二十和八年十月一日"});
        row("birthdate in kanji numerals past reading after its label kept", {"生年月日:昭生||十和八年十月一日"}, "birthdate",
            {"昭生||十和八年十月一日"});
        row("a kanji among numerals makes no year without an era", {"二十和八年十月一日生まれ"}, "birthdate", {});
        row("birthdate, its year's 年 after Arabic numerals read as another kanji", {"昭和58和2月13日生まれ"}, "birthdate",
            {"昭和58和2月13日生"});
        row("a kanji for 年 after two digits makes no year without an era", {"83和2月13日生まれ"}, "birthdate", {});
        row("birthdate, its year's 年 read as a dash", {"1975 ー 6 月 2 5 日 生ま れ"}, "birthdate", {"1975 ー 6 月 2 5 日 生"});
        row("a label before kanji words is no birth date", {"生年月日を十分に確かめ、一度だけ記入"}, "birthdate", {});
        row("birthdate 西暦", {"生年月日：西暦1990年1月15日"}, "birthdate", {"西暦1990年1月15日"});
        row("birthdate, a speck between the day's full-width digits read as a dot", {"1945年2月1.9日生まれ"}, "birthdate",
            {"1945年2月1.9日生"});
        row("birthdate, specks read inside its year and month", {"19.45年1,2月3日生まれ"}, "birthdate", {"19.45年1,2月3日生"});
        row("birthdate in dots keeps its own dots", {"生年月日: 1945.2.19"}, "birthdate", {"1945.2.19"});
        row("birthdate, its month's number lost from the reading", {"昭和41年月18日生まれ"}, "birthdate", {"昭和41年月18日生"});
        row("birthdate, its day's number lost after its label", {"生年月日: 1990年4月日"}, "birthdate", {"1990年4月日"});
        row("birthdate in kanji numerals, its month's number lost", {"生年月日:昭和四十一年月十八日"}, "birthdate",
            {"昭和四十一年月十八日"});
        row("a 日 that a kanji goes on from is no day without its number", {"東京生まれ。1990年4月日本に来る"}, "birthdate", {});
        row("birthdate, a speck between its year and 年 read as a kanji", {"1989 人 年 7 月 2 3 日 生ま れ"}, "birthdate",
            {"1989 人 年 7 月 2 3 日 生"});
        row("no birthdate: a kanji between a year and 年 without 生 or a label", {"1989人年7月23日に開業"}, "birthdate", {});
        row("birthdate, its 年 read as another kanji", {"1963生7月13日生まれ"}, "birthdate", {"1963生7月13日生"});
        row("no birthdate: a kanji for a year's 年 without 生 or a label", {"1963生7月13日に開業"}, "birthdate", {});
        row("a date without both its numbers is no date", {"昭和41年月日生まれ"}, "birthdate", {});
        row("birthdate in kanji numerals, its 二 and 十 read as katakana", {"昭和ニナニ年六月十一日生まれ"}, "birthdate",
            {"昭和ニナニ年六月十一日生"});
        // Addresses over two lines, to the end of the number, building and room.
        row("address, specks read after it as a line of their own", {"福岡県福岡市博多区博多駅前", "Tr「0「(「"}, "address", {"福岡県福岡市博多区博多駅前"});
        row("address block on the next line", {"〒306-4350 大阪府大阪市北区梅田5", "丁目7番12号"}, "address",
            {"大阪府大阪市北区梅田5", "丁目7番12号"});
        row("address kanji block and building", {"京都府京都市中京区河原町通三条上る", "恵比須町四二七番地　河原町ビル五階"}, "address",
            {"京都府京都市中京区河原町通三条上る", "恵比須町四二七番地　河原町ビル五階"});
        row("address next line stops at prose", {"東京都新宿区西新宿", "2丁目8番1号にお越しください。"}, "address",
            {"東京都新宿区西新宿", "2丁目8番1号"});
        row("address over two columns with specks read as marks", {"神奈川県横浜市中区山下町。", "。五丁目九番十一号山下コーポ七〇二号室"}, "address",
            {"神奈川県横浜市中区山下町", "五丁目九番十一号山下コーポ七〇二号室"});
        row("address whose town holds a kanji numeral (三条), a speck after it read as a mark",
            {"京都府京都市中京区河原町通三条上る恵比須町。", "九丁目二十六番十三号栄マンション四〇四号室"}, "address",
            {"京都府京都市中京区河原町通三条上る恵比須町", "九丁目二十六番十三号栄マンション四〇四号室"});
        row("address ending in a kanji numeral before a speck read as a mark", {"大阪府大阪市北区梅田三。", "お元気ですか。"}, "address",
            {"大阪府大阪市北区梅田三"});
        row("address ten in the block number", {"大阪府大阪市北区梅田", "一丁目十一番十号"}, "address",
            {"大阪府大阪市北区梅田", "一丁目十一番十号"});
        row("a telephone number after an address, its label misread, is no block number",
            {"大阪府大阪市北区梅田1丁目21番5号", "TL (OO2)0677-5149"}, "address", {"大阪府大阪市北区梅田1丁目21番5号"});
        row("prose after an address is no address", {"東京都新宿区西新宿", "一番大切なことは何でしょうか。"}, "address",
            {"東京都新宿区西新宿"});
        row("address town alone, its prefecture misread, block on the next line", {"川県横浜市中区山下町。", "力丁目二十九番十九号"},
            "address", {"川県横浜市中区山下町", "力丁目二十九番十九号"});
        row("a town alone with prose after it is no address", {"京都市左京区", "のお寺を訪ねました。"}, "address", {});
        row("address town cut from its 丁目 after its first number, its prefecture's name lost", {"県名古屋市中区栄4", "丁目25番3号"},
            "address", {"県名古屋市中区栄4", "丁目25番3号"});
        row("a town and a number before an exit number is no address", {"横浜市中区3", "5番出口をご利用ください。"}, "address", {});
        // Addresses broken inside the town: the lines read as one.
        row("address broken inside its town", {"東京都新宿", "区西新宿2丁目23番12号　栄マンション309号室"}, "address",
            {"東京都新宿", "区西新宿2丁目23番12号　栄マンション309号室"});
        row("address broken inside its prefecture", {"愛知", "県名古屋市中区栄8丁目16番8号"}, "address", {"愛知", "県名古屋市中区栄8丁目16番8号"});
        row("address whose prefecture's 都 is misread at the next line's head", {"東京", "部新宿区西新宿7丁目2番2号"}, "address",
            {"東京", "部新宿区西新宿7丁目2番2号"});
        row("address whose prefecture's 県 is lost", {"〒646-4410 神奈川", "横浜市中区山下町6丁目1番"}, "address",
            {"神奈川", "横浜市中区山下町6丁目1番"});
        row("address whose prefecture's 都 is misread, the town's block number lost before 丁目 on the third line",
            {"東京", "部新宿区西新宿", "丁目25番15号"}, "address", {"東京", "部新宿区西新宿", "丁目25番15号"});
        row("not address: a prefecture's name alone before prose", {"東京", "部屋の鍵は三番の棚です。"}, "address", {});
        row("address broken in its town after a postcode, over three lines",
            {"〒687-6080 京都府京都", "市中京区河原町通三条上る恵比須町6", "丁目8番13号"}, "address",
            {"京都府京都", "市中京区河原町通三条上る恵比須町6", "丁目8番13号"});
        row("address broken after a speck read as a mark", {"愛知県。", "名古屋市中区栄九丁目十五番十六号"}, "address",
            {"愛知県", "名古屋市中区栄九丁目十五番十六号"});
        row("address broken in its town after a kanji numeral", {"京都府京都市中京区河原町通三", "条上る恵比須町一", "丁目五番十号"}, "address",
            {"京都府京都市中京区河原町通三", "条上る恵比須町一", "丁目五番十号"});
        row("address broken after a speck read as a stroke", {"京都府京都-", "市中京区河原町通三条上る恵比須町二丁目十三番"}, "address",
            {"京都府京都", "市中京区河原町通三条上る恵比須町二丁目十三番"});
        row("address town goes on, then its block", {"福岡県福岡市博多区博多", "駅前7", "丁目20番4号"}, "address",
            {"福岡県福岡市博多区博多", "駅前7", "丁目20番4号"});
        row("address town goes on, a speck after its number read as a dot", {"福岡県福岡市博多", "区博多駅前4 .", "丁目9番10号"}, "address",
            {"福岡県福岡市博多", "区博多駅前4", "丁目9番10号"});
        row("address after its label goes on with the town", {"住所:東京都", "新宿区西新宿1", "丁目29番8号"}, "address",
            {"東京都", "新宿区西新宿1", "丁目29番8号"});
        row("address town goes on in kanji numerals", {"東京都新宿区", "西新宿七", "丁目二十三番四号"}, "address",
            {"東京都新宿区", "西新宿七", "丁目二十三番四号"});
        row("address town goes on with its number lost, the block on the line after", {"東京都新宿区", "西新宿", "丁目二十三番四号"},
            "address", {"東京都新宿区", "西新宿", "丁目二十三番四号"});
        row("a place name after an address, no block after it, is no address", {"東京都新宿区", "西新宿", "田中由美様"}, "address",
            {"東京都新宿区"});
        row("address after 番 goes on to a room, its building read garbled",
            {"大阪府大阪市北区梅田二丁目二十四番", "証旦深マシンション如〇如史室"}, "address",
            {"大阪府大阪市北区梅田二丁目二十四番", "証旦深マシンション如〇如史室"});
        row("address number alone after 番, its 号 lost", {"福岡県福岡市博多区博多駅前八丁目二十番", "十二"}, "address",
            {"福岡県福岡市博多区博多駅前八丁目二十番", "十二"});
        row("prose after a prefecture at a line's end is no address", {"東京都", "の美術館を訪ねました。"}, "address", {});
        row("a name after an address short of its block is no address", {"福岡県福岡市博多区博多", "田中由美様"}, "address",
            {"福岡県福岡市博多区博多"});
        row("address number after 番 whose lone 一 stays a word elsewhere", {"大阪府大阪市北区梅田九丁目十四番", "一号"}, "address",
            {"大阪府大阪市北区梅田九丁目十四番", "一号"});
        row("address number after 番, 十一 and its 号", {"京都府京都市中京区河原町通三条上る恵比須町二丁目十三番", "十一号"}, "address",
            {"京都府京都市中京区河原町通三条上る恵比須町二丁目十三番", "十一号"});
        row("a number alone after a word ending in 番 is no address", {"今月の当番", "十二"}, "address", {});
        row("address number after 番, its 号 read as another kanji, the name after it none",
            {"神奈川県横浜市中区山下町2丁目7番", "3全", "中村美咲"}, "address", {"神奈川県横浜市中区山下町2丁目7番", "3全"});
        row("address broken inside its town, a speck at the second line's head read as a dot", {"東京都新", ".宿区西新宿2丁目1番6号"}, "address",
            {"東京都新", "宿区西新宿2丁目1番6号"});
        row("a number and a kanji after a word ending in 番 is no address", {"今月の当番", "3人"}, "address", {});
        row("address town, its 丁 read as a mark", {"県福岡市博多区博多駅前2」目1番12号"}, "address", {"県福岡市博多区博多駅前2」目1番12号"});
        row("address town, its 丁目 read as two other characters", {"横浜市中区山下町2本上7番"}, "address", {"横浜市中区山下町2本上7番"});
        row("minutes on foot and an exit number are no address", {"新宿区役所から徒歩3分、5番出口です"}, "address", {});
        row("一号 after a word ending in 番 is no address", {"今月の当番", "一号"}, "address", {});
        row("tel whose last 一 the dashes' reading takes for a dash", {"電話〇七〇ー一七六八ー一九一七"}, "tel",
            {"〇七〇ー一七六八ー一九一七"});
        row("no postcode in a tel whose last 一 the dashes' reading takes for a dash", {"電話〇七〇ー一七六八ー一九一七"}, "zip", {});
        row("tel read short of its last digits, to the line's end", {"TEL〇八〇ー三五四八ー四四ー"}, "tel", {"〇八〇ー三五四八ー四四ー"});
        row("no postcode in a tel read short of its last digits", {"TEL〇八〇ー三五四八ー四四ー"}, "zip", {});
        row("a postcode led by 0 before its address stays one", {"060-0001 北海道札幌市中央区北一条西"}, "zip", {"060-0001"});
        row("num12 kanji after a label", {"個人番号:七一〇九〇八五三四七二〇"}, "num12", {"七一〇九〇八五三四七二〇"});
        row("num12 kanji led by 〇, its 一 a numeral: as a dash it leaves a numeral after a telephone number",
            {"個人番号:〇九三五八六三五五七一六"}, "num12", {"〇九三五八六三五五七一六"});
        row("no tel in a num12 led by 〇 whose 一 the dashes' reading takes for a dash", {"個人番号:〇九三五八六三五五七一六"}, "tel", {});
        row("tel of twelve kanji led by 〇, its dashes read as 一", {"〇三一二三四五一六七八九"}, "tel", {"〇三一二三四五一六七八九"});
        row("no num12 in twelve kanji led by 〇 that are a telephone number with 一 for its dashes", {"〇三一二三四五一六七八九"}, "num12", {});
        row("name ご担当", {"ご担当：鈴木 一郎"}, "name", {"鈴木 一郎"});
        row("name ご担当, 担 read as 提", {"ご不明な点は、ご提当：鈴木一郎までお問い合わせください。"}, "name", {"鈴木一郎"});
        row("name ご担当, ご read as こ", {"こ担当:佐藤健一"}, "name", {"佐藤健一"});
        row("name ご担当, ご read as ど", {"ご不明な点は、ど担当:小林花子までお問い合わせください。"}, "name", {"小林花子"});
        row("name ご担当, a speck before its colon read as a dot", {"ご不明な点は、ご担当.:小林恵子までお問い合わせください。"}, "name",
            {"小林恵子"});
        row("name ご担当, ご read as こ, a speck after its colon read as a dot", {"こ担当:・佐藤健一"}, "name", {"佐藤健一"});
        row("name ご担当, a speck after its colon read as a hyphen", {"ご不明な点は、ご担当:-山田由美までお問い合わせください。"}, "name",
            {"山田由美"});
        row("not a name: ここ担当 in a sentence", {"受付はここ担当の窓口です"}, "name", {});
        row("name ご担当, 担 read as 持 before a colon", {"ご持当：中村 健一"}, "name", {"中村 健一"});
        row("not a name: ご and 当 around another kanji, no colon", {"ご相当の金額をお支払いください"}, "name", {});
        row("not a name: 担当者 in a sentence", {"担当者までご連絡ください"}, "name", {});
        row("name ご担当 alone before its name, a speck before its colon read as a dot", {"ご担当.:鈴木健一"}, "name", {"鈴木健一"});
        row("not a name: ご担当 and a dot, no colon", {"ご担当.までご連絡ください"}, "name", {});
    }
    void kinds()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, kind);
        QFETCH(QStringList, expected);
        QVector<PiiLine> in;
        for (int i = 0; i < lines.size(); ++i)
            in.append(lineWithGlyphs(lines[i], 200 + 60 * i));
        const QVector<PiiHit> hits = findPersonalData(in, QSize(3000, 3000));
        QCOMPARE(found(hits, kind), expected);
    }

    // With character boxes the candidate covers the matched glyphs up to
    // their neighbours, plus 3 px; without them it stays inside the line and still covers them.
    void boxesAreNarrowedToTheMatch()
    {
        const QString text = QStringLiteral("電話番号 03-1234-5678 まで");
        const int first = text.indexOf(u'0');
        // glyph geometry of lineWithGlyphs: x advances 40 per wide, 20 per narrow char
        auto xAt = [&](int index) {
            int x = 100;
            for (int k = 0; k < index; ++k)
                x += text[k].unicode() < 0x2E80 ? 20 : 40;
            return x;
        };
        const QRect exact(QPoint(xAt(first), 200), QPoint(xAt(first + 12) - 1, 239));

        const auto withGlyphs = findPersonalData({lineWithGlyphs(text)}, QSize(3000, 3000));
        QCOMPARE(withGlyphs.size(), 1);
        // Reaches out over the blank gaps (20 px) to the neighbours, no further.
        QCOMPARE(withGlyphs[0].box, exact.adjusted(-20, 0, 20, 0).adjusted(-3, -3, 3, 3));
        QCOMPARE(withGlyphs[0].lineBox, lineWithGlyphs(text).box);

        const auto estimated = findPersonalData({lineWithoutGlyphs(text)}, QSize(3000, 3000));
        QCOMPARE(estimated.size(), 1);
        QVERIFY(estimated[0].box.contains(exact));
        QVERIFY(estimated[0].box.width() < lineWithGlyphs(text).box.width());
        QVERIFY(lineWithGlyphs(text).box.adjusted(-3, -3, 3, 3).contains(estimated[0].box));

        // A "line" recognition made of two rows (its box three rows thick):
        // the box keeps to the row of the match, and so does its line box.
        PiiLine merged = lineWithGlyphs(text);
        merged.box.setBottom(merged.box.bottom() + 120);
        const auto rows = findPersonalData({merged}, QSize(3000, 3000));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].box, withGlyphs[0].box);
        QCOMPARE(rows[0].lineBox.top(), 200);
        QCOMPARE(rows[0].lineBox.bottom(), 239);
    }

    // Without character boxes, two small marks or more that end a column
    // after the match take no room in the estimate: a soft scan's reading
    // can end a column with marks no ink stands for (愛知県名古屋市中区栄。..,
    // the column's box ending with 栄's ink), which would pull the box up
    // short of 栄. One full stop there, and marks inside the column, still
    // take theirs.
    void estimatedBoxesIgnoreMarksEndingTheLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("characters"); // how many squares of 49 px the column's ink holds
        QTest::addColumn<bool>("reachesTheEnd");
        QTest::newRow("。.. after the address at the column's end") << QStringLiteral("愛知県名古屋市中区栄。..") << 10 << true;
        QTest::newRow("、. and a blank after it") << QStringLiteral("愛知県名古屋市中区栄、. ") << 10 << true;
        QTest::newRow("one full stop after it, ink of its own") << QStringLiteral("愛知県名古屋市中区栄。") << 11 << false;
        QTest::newRow("a mark and a word after it") << QStringLiteral("愛知県名古屋市中区栄。宛先") << 13 << false;
    }
    void estimatedBoxesIgnoreMarksEndingTheLine()
    {
        QFETCH(QString, text);
        QFETCH(int, characters);
        QFETCH(bool, reachesTheEnd);
        PiiLine column;
        column.text = text;
        column.vertical = true;
        column.box = QRect(1463, 226, 42, 49 * characters);
        const QVector<PiiHit> hits = findPersonalData({column}, QSize(3000, 3000));
        QCOMPARE(found(hits, QStringLiteral("address")), QStringList{QStringLiteral("愛知県名古屋市中区栄")});
        const QRect box = hits[0].box;
        // 栄, the tenth square, lies in the box either way.
        QVERIFY(box.bottom() >= 226 + 49 * 10 - 1);
        QCOMPARE(box.bottom() >= column.box.bottom(), reachesTheEnd);
    }

    // Around a mark it misread, recognition can pile the boxes of the
    // characters next to it on one place (携帯：090 read as 携帯・090, the
    // 0, 9 and 0 a pixel wide at the last 0's left edge): a number that
    // begins (ends) on such a pile is boxed back (on) to the character
    // before (after) the pile, but by no more than a character (40 px here)
    // for each of its piled boxes; plus the margin. A box a speck's size
    // both ways (a quarter of the line's thickness along it or more, but
    // under a third each way) is piled as well.
    void boxesReachOverPiledGlyphs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pileFrom");
        QTest::addColumn<int>("pileSize");
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<QRect>("glyphBefore"); // where the pile's neighbour before is moved (none: left where it is)
        QTest::addColumn<QSize>("lastPiled");   // the size of the pile's last box (1 by 40 as the others, unless set)
        QTest::addColumn<int>("edge");          // where the box begins (ends)
        QTest::newRow("first digits piled") << QStringLiteral("携帯・090・0585・7886") << 3 << 3 << false << QRect() << QSize() << 220 - 3;
        QTest::newRow("last digits piled") << QStringLiteral("090・0585・7886まで") << 10 << 3 << true << QRect() << QSize() << 399 + 3;
        QTest::newRow("one piled, the box before far off") << QStringLiteral("電話0570-216-975") << 2 << 1 << false
                                                            << QRect(120, 200, 20, 40) << QSize() << 200 - 40 - 3;
        QTest::newRow("first digits piled, the last a speck's size, the box before far off") << QStringLiteral("携帯・03・5661・5076") << 3 << 2 << false
                                                                      << QRect(120, 200, 20, 40) << QSize(12, 10) << 260 - 2 * 40 - 3;
    }
    void boxesReachOverPiledGlyphs()
    {
        QFETCH(QString, text);
        QFETCH(int, pileFrom);
        QFETCH(int, pileSize);
        QFETCH(bool, atEnd);
        QFETCH(QRect, glyphBefore);
        QFETCH(QSize, lastPiled);
        QFETCH(int, edge);
        PiiLine line = lineWithGlyphs(text);
        // On the place of the character after the pile, or of its first.
        const int pileAt = line.glyphs[pileFrom + (atEnd ? 0 : pileSize)].box.left();
        for (int k = pileFrom; k < pileFrom + pileSize; ++k)
            line.glyphs[k].box = QRect(pileAt, 200, 1, 40);
        if (lastPiled.isValid())
            line.glyphs[pileFrom + pileSize - 1].box = QRect(QPoint(pileAt, 215), lastPiled);
        if (!glyphBefore.isNull())
            line.glyphs[pileFrom - 1].box = glyphBefore;
        const auto hits = findPersonalData({line}, QSize(3000, 3000));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].kind, QStringLiteral("tel"));
        QCOMPARE(atEnd ? hits[0].box.right() : hits[0].box.left(), edge);
    }

    // After a pile at a number's beginning, the boxes can go on a character
    // behind until one begins well inside the box before it, where they
    // catch up: the number then reaches back by a character more than its
    // piled boxes (here ５ a pixel wide and １ both on the first ２'s place,
    // that ２'s box on the second's, and the second's over half of it).
    void boxesReachBackWhereBoxesCatchUp()
    {
        // 個 100, 人 140, 番 180, 号 220, ５ 260, １ 300, ２ 340, ２ 380 (40 wide).
        PiiLine line = lineWithGlyphs(QStringLiteral("個人番号５１２２－０７８６－５８８１"));
        line.glyphs[4].box = QRect(340, 200, 1, 40);
        line.glyphs[5].box = QRect(340, 200, 40, 40);
        line.glyphs[6].box = QRect(380, 200, 40, 40);
        line.glyphs[7].box = QRect(400, 200, 40, 40);
        const auto hits = findPersonalData({line}, QSize(3000, 3000));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].kind, QStringLiteral("num12"));
        // Back over ５ and １, to 号; by the pile alone it would begin at 300.
        QCOMPARE(hits[0].box.left(), 260 - 3);
    }

    // Recognition can put a stretch of boxes a character off: the box of a
    // mark small on the page (a colon, a 、) that lies on a digit of the
    // number beside it, as long as a character. The number's box reaches
    // over it, to the box beyond (the slack of three quarters of a
    // character, 30 px here, where that lies further off); a mark in its
    // place, its box as small as its ink, bounds the number's box as any
    // character does. So does a neighbour's box stretched over the whole of
    // the number's first (last) box: the box beyond it bounds the number.
    // Plus the margin.
    void boxesReachOverAMarkOffItsPlace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");          // the first glyph whose box is moved
        QTest::addColumn<QList<QRect>>("boxes"); // its box and those of the glyphs after it
        QTest::addColumn<bool>("atEnd");
        QTest::addColumn<int>("edge"); // where the number's box begins (ends)
        // 携 at 100, 帯 140, ： 180 (20 wide), the first 0 at 200, the 9 220…
        const QString mobile = QStringLiteral("携帯:090-0630-9182");
        QTest::newRow("boxes one behind up to the number's first 0: the colon's box on it")
            << mobile << 0
            << QList<QRect>{QRect(100, 200, 80, 40), QRect(183, 214, 6, 14), QRect(200, 200, 20, 40), QRect(220, 200, 20, 40),
                            QRect(240, 200, 20, 40), QRect(262, 219, 12, 2)}
            << false << 220 - 30 - 3;
        QTest::newRow("the colon in its place") << mobile << 2 << QList<QRect>{QRect(183, 214, 6, 14)} << false << 189 - 3;
        // …the 8 at 400, the 2 at 420, 、 at 440 (40 wide), ま at 480.
        QTest::newRow("boxes one ahead from the number's last 2: the 、's box on it")
            << QStringLiteral("電話090-0630-9182、まで") << 14
            << QList<QRect>{QRect(400, 200, 20, 40), QRect(420, 200, 20, 40), QRect(443, 226, 10, 10)} << true << 442 + 3;
        // 携 at 100, 帯 140, the first 0 at 180…
        QTest::newRow("帯's box stretched to the line's end, over the whole number")
            << QStringLiteral("携帯090-0630-9182") << 1 << QList<QRect>{QRect(140, 200, 320, 40)} << false << 180 - 30 - 3;
        // The first 0 at 100…, the last 2 at 340, ま 360, で 400.
        QTest::newRow("ま's box stretched back over the number's last digits")
            << QStringLiteral("090-0630-9182まで") << 13 << QList<QRect>{QRect(300, 200, 100, 40)} << true << 359 + 30 + 3;
    }
    void boxesReachOverAMarkOffItsPlace()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(QList<QRect>, boxes);
        QFETCH(bool, atEnd);
        QFETCH(int, edge);
        PiiLine line = lineWithGlyphs(text);
        for (int k = 0; k < boxes.size(); ++k)
            line.glyphs[from + k].box = boxes[k];
        const auto hits = findPersonalData({line}, QSize(3000, 3000));
        QCOMPARE(hits.size(), 1);
        QCOMPARE(hits[0].kind, QStringLiteral("tel"));
        QCOMPARE(atEnd ? hits[0].box.right() : hits[0].box.left(), edge);
    }

    // A box grows to the ink it cuts: a stroke just beyond its line (the top
    // bar of 〒), a character cut at its end; not into the next line, not
    // over specks of noise, and not along a line further than a character.
    void boxesGrowToTheInk_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::newRow("horizontal") << false;
        QTest::newRow("vertical") << true;
    }
    void boxesGrowToTheInk()
    {
        QFETCH(bool, vertical);
        // Drawn horizontally; a vertical page is the same page transposed.
        auto r = [&](int x, int y, int w, int h) { return vertical ? QRect(y, x, h, w) : QRect(x, y, w, h); };
        QImage page(600, 600, QImage::Format_Grayscale8);
        page.fill(236);
        {
            QPainter p(&page);
            p.fillRect(r(110, 92, 30, 4), QColor(30, 30, 30));   // the bar over the line
            p.fillRect(r(110, 104, 30, 30), QColor(30, 30, 30));  // the character under it
            p.fillRect(r(150, 104, 40, 30), QColor(30, 30, 30));  // inside the box
            p.fillRect(r(200, 104, 40, 30), QColor(30, 30, 30));  // cut by the box's end
            p.fillRect(r(250, 104, 60, 30), QColor(30, 30, 30));  // the next character
            p.fillRect(r(100, 170, 300, 30), QColor(30, 30, 30)); // the next line
            // Specks of scanner noise below the line, several in one row.
            for (int x : {150, 170, 190})
                p.fillRect(r(x, 150, 2, 2), QColor(60, 60, 60));
            // One three pixels wide, nearer the line, a gap apart from it;
            // two side by side, nearer still.
            p.fillRect(r(175, 147, 3, 2), QColor(60, 60, 60));
            p.fillRect(r(158, 144, 4, 2), QColor(60, 60, 60));
        }
        const QRect box = r(107, 97, 110, 46), line = r(100, 100, 220, 40);
        const QRect grown = fitToInk(box, line, vertical, page.constBits(), page.bytesPerLine(), page.size());
        const QRect ink = r(110, 92, 130, 42); // bar, characters and the cut one, whole
        QVERIFY2(grown.contains(ink), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(grown.x()).arg(grown.y()).arg(grown.width()).arg(grown.height())));
        QVERIFY(!grown.intersects(r(100, 170, 300, 30)));
        QVERIFY(!grown.intersects(r(150, 144, 42, 8)));
        QVERIFY(!grown.intersects(r(250, 104, 60, 30)));
        QVERIFY(grown.contains(box));
        // Blank paper around a box leaves it as it is.
        QImage blank(600, 600, QImage::Format_Grayscale8);
        blank.fill(236);
        QCOMPARE(fitToInk(box, line, vertical, blank.constBits(), blank.bytesPerLine(), blank.size()), box);

        // A long line on a page left tilted: its type drifts 18 px across
        // its box over its length, and a short line set flush with its end
        // lies past the box's edge there, nearer it than a descender would,
        // but 29 px from the type above it. The box keeps to its own line.
        QImage tilted(1200, 1200, QImage::Format_Grayscale8);
        tilted.fill(236);
        QRect longInk;
        {
            QPainter p(&tilted);
            for (int x = 100; x + 40 <= 1000; x += 50) {
                const QRect ch = r(x, 300 - (x - 100) / 50, 40, 40);
                p.fillRect(ch, QColor(30, 30, 30));
                longInk = longInk.united(ch);
            }
            p.fillRect(r(850, 350, 150, 40), QColor(30, 30, 30)); // the short line below its end
        }
        const QRect longBox = longInk.adjusted(-3, -3, 3, 3);
        const QRect longGrown = fitToInk(longBox, longInk, vertical, tilted.constBits(), tilted.bytesPerLine(), tilted.size());
        QVERIFY(longGrown.contains(longInk));
        QVERIFY(!longGrown.intersects(r(850, 350, 150, 40)));

        // A stroke that slants off beyond the type a pixel thick, each pixel
        // a row further out (the end of a turned bracket, ︵, past a column's
        // digits), counts as much as one running straight across.
        QImage slanting(600, 600, QImage::Format_Grayscale8);
        slanting.fill(236);
        QRect typeInk;
        {
            QPainter p(&slanting);
            for (int x = 100; x + 40 <= 300; x += 50) {
                p.fillRect(r(x, 104, 40, 30), QColor(30, 30, 30));
                typeInk = typeInk.united(r(x, 104, 40, 30));
            }
            for (int i = 0; i < 8; ++i)
                p.fillRect(r(140 + i, 134 + i, 1, 1), QColor(30, 30, 30));
        }
        const QRect slantGrown = fitToInk(typeInk.adjusted(-3, -3, 3, 3), typeInk, vertical, slanting.constBits(), slanting.bytesPerLine(),
                                          slanting.size());
        QVERIFY(slantGrown.contains(r(140, 134, 8, 8)));
    }

    // Specks of the paper's grain, alone or two side by side, are specks,
    // and so is one a straightened page spread over a few pixels more; a dot
    // or a hairline of type is not. (`clear`: pixels of `patch` left blank.)
    void specks_data()
    {
        QTest::addColumn<QRect>("patch");
        QTest::addColumn<QRect>("clear");
        QTest::addColumn<bool>("speck");
        QTest::newRow("one two pixels square") << QRect(10, 10, 2, 2) << QRect() << true;
        QTest::newRow("three by two") << QRect(10, 10, 3, 2) << QRect() << true;
        QTest::newRow("two side by side") << QRect(10, 10, 4, 2) << QRect() << true;
        QTest::newRow("two one above the other") << QRect(10, 10, 2, 4) << QRect() << true;
        QTest::newRow("two side by side, one a row lower") << QRect(10, 10, 4, 3) << QRect(12, 10, 2, 1) << true;
        QTest::newRow("nine pixels over three by four") << QRect(10, 10, 3, 4) << QRect(12, 10, 1, 3) << true;
        QTest::newRow("a dot three pixels square") << QRect(10, 10, 3, 3) << QRect() << false;
        QTest::newRow("a dot four by three") << QRect(10, 10, 4, 3) << QRect() << false;
        QTest::newRow("a dot four pixels square, a corner blank") << QRect(10, 10, 4, 4) << QRect(13, 10, 1, 1) << false;
        QTest::newRow("a hairline five pixels long") << QRect(10, 10, 5, 1) << QRect() << false;
    }
    void specks()
    {
        QFETCH(QRect, patch);
        QFETCH(QRect, clear);
        QFETCH(bool, speck);
        QImage page(40, 40, QImage::Format_Grayscale8);
        page.fill(236);
        {
            QPainter p(&page);
            p.fillRect(patch, QColor(60, 60, 60));
            p.fillRect(clear, QColor(236, 236, 236));
        }
        for (const QPoint& at : {patch.topLeft(), patch.bottomRight()})
            QCOMPARE(inSpeck(at.x(), at.y(), page.constBits(), page.bytesPerLine(), page.size()), speck);
        QVERIFY(!inSpeck(patch.right() + 2, patch.top(), page.constBits(), page.bytesPerLine(), page.size()));
    }

    // A column's words read from Latin set sideways: an e-mail address is
    // found where that reading garbles it, and boxed along its whole run of
    // Latin across the column's width; other words of the column are not.
    void sidewaysEmails_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("dotted"); // the domain must keep a dot
        QTest::addColumn<bool>("tight");  // the blanks take no room on the page
        auto row = [](const char* name, const char* word, const char* expected, bool dotted = false, bool tight = false) {
            QTest::newRow(name) << QString::fromUtf8(word) << QString::fromUtf8(expected) << dotted << tight;
        };
        row("as printed", "taro.yamada@example.co.jp", "taro.yamada@example.co.jp");
        row("letters glued on both ends", "Tnaoki.suzuki@example.ne.j]D", "Tnaoki.suzuki@example.ne.j]D");
        row("dots lost", "misaki.takahashi@mailexamplejp", "misaki.takahashi@mailexamplejp");
        row("@ with a bracket", "kenichi.yamada(@example.co.jpD", "kenichi.yamada(@example.co.jpD");
        row("@ read as a circled number", "yumisuzuki⑦example.ne.jD", "yumisuzuki⑦example.ne.jD");
        row("after a misread label", "ルーkeiko_ito@example.ne.jp", "keiko_ito@example.ne.jp");
        row("@ read as another circled number", "kenichi.watanabe④example.co.jp", "kenichi.watanabe④example.co.jp");
        row("@ read as a bracket and two signs", "tarowatanabe(@⑦example.co.jD", "tarowatanabe(@⑦example.co.jD");
        row("@ read as の, a word apart", "ペー ichiro_sato の example.co.jp", "ichiro_sato の example.co.jp");
        row("@ read twice, the second time as a word apart", "2 S Ichiro.tanaka@ の example.ne.jD", "Ichiro.tanaka@ の example.ne.jD");
        row("the domain's last part apart", "yumi.takahashi@example.co. jp", "yumi.takahashi@example.co. jp");
        row("a word of nonsense before it stays apart", "UMPDeeSINO taro@example.co.jp", "taro@example.co.jp");
        row("words apart without an @", "ichiro sato example.co.jp", "");
        row("kana between two words", "abc の def", "");
        row("kana between two words of nonsense without a dot", "SQ の ooH6PG", "");
        row("letters without an @", "(OMPMO)", "");
        row("numerals", "111O-11O1", "");
        row("an @ alone", "@", "");
        row("no domain", "abc@jp", "");
        row("@ read as a bracket and の a word apart", "1chiro_tanaKa( の exarmDle.ne.]D", "1chiro_tanaKa( の exarmDle.ne.]D");
        row("a bracket and の a word apart, no dot in the domain", "abc( の defgh", "");
        row("@ read as Q between lower-case letters", "ペー ミ 5 naokitakahashiQexample.cojp 8", "naokitakahashiQexample.cojp");
        row("@ read as Q, no dot in the domain", "naokitakahashiQexamplecojp", "");
        row("a Q after a capital is a letter", "ABCQexample.co.jp", "");
        row("dotted: a domain with its dot", "misakiwatanabe@example.nejD", "misakiwatanabe@example.nejD", true);
        row("dotted: the dot read as a comma", "naoki.sato⑦example,co.jp", "naoki.sato⑦example,co.jp", true);
        row("dotted: nonsense with an @ and no dot", "HAN や ShK@8Kne", "", true);
        row("dotted: dots lost, the @ read as one", "ペー 公 8 yuminakamura@examplenejp 6P", "yuminakamura@examplenejp", true);
        row("dotted: dots lost, a short name", "ShK@examplenejp", "", true);
        row("dotted: dots lost, a capital in the domain", "misaki@mailExamplejp", "", true);
        row("dotted: dots lost, the @ read as a circled number", "yuminakamura⑦examplenejp", "", true);
        row("a blank read inside the name, its letters no further apart", "メー keiko_wata nabe@mailLexamplejp",
            "keiko_wata nabe@mailLexamplejp", false, true);
        row("a blank read inside the domain, its letters no further apart", "taro@exam ple.co.jp", "taro@exam ple.co.jp", false, true);
    }
    void sidewaysEmails()
    {
        QFETCH(QString, word);
        QFETCH(QString, expected);
        QFETCH(bool, dotted);
        QFETCH(bool, tight);
        PiiLine w;
        w.text = word;
        w.vertical = true;
        // Each character's place along the column: a blank's room 20 pixels
        // too (two letters 22 apart), or none where `tight` (2 apart).
        QVector<int> at(word.size());
        int next = 0;
        for (int k = 0; k < word.size(); ++k) {
            at[k] = next;
            if (!tight || !word[k].isSpace())
                ++next;
            if (!word[k].isSpace())
                w.glyphs.append({QString(word[k]), QRect(800, 400 + 20 * at[k], 48, 18)});
        }
        w.box = QRect(800, 400, 48, 20 * next);
        const QVector<PiiHit> hits = findSidewaysEmails({PiiLine(), w}, QSize(2000, 3000), dotted);
        QCOMPARE(found(hits, QStringLiteral("email")), expected.isEmpty() ? QStringList() : QStringList{expected});
        if (expected.isEmpty())
            return;
        const int first = int(word.indexOf(expected));
        const int last = first + int(expected.size()) - 1;
        QCOMPARE(hits[0].box, QRect(QPoint(800, 400 + 20 * at[first]), QPoint(847, 400 + 20 * at[last] + 17)).adjusted(-3, -3, 3, 3));
        QVERIFY(hits[0].vertical);
        QCOMPARE(hits[0].line, 1);
    }

    // A label alone on its line takes the next line as its value only where
    // that line lies after it on the page: the layout can give a column's
    // labels as one block and their values as the next, so the line after
    // お名前 is the date in the column before it.
    void labelAloneTakesTheValueAfterIt_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QPoint>("value"); // where the value line starts; the label is at (790, 228)
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("taken");
        const QString name = QStringLiteral("田中一郎"), date = QStringLiteral("昭和四十年五月三日");
        QTest::newRow("column: below in its column") << true << QPoint(790, 404) << name << "name" << true;
        QTest::newRow("column: the next column") << true << QPoint(714, 228) << name << "name" << true;
        QTest::newRow("column: the column before") << true << QPoint(866, 459) << date << "name" << false;
        QTest::newRow("column: date in the column before") << true << QPoint(866, 459) << date << "birthdate" << false;
        QTest::newRow("row: the next row") << false << QPoint(790, 300) << name << "name" << true;
        QTest::newRow("row: on its right") << false << QPoint(900, 228) << name << "name" << true;
        QTest::newRow("row: the row above") << false << QPoint(790, 150) << name << "name" << false;
    }
    void labelAloneTakesTheValueAfterIt()
    {
        QFETCH(bool, vertical);
        QFETCH(QPoint, value);
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(bool, taken);
        const QString labelText = kind == u"name" ? QStringLiteral("お名前") : QStringLiteral("生年月日");
        auto line = [&](const QString& t, QPoint at) {
            PiiLine l;
            l.text = t;
            l.vertical = vertical;
            l.box = vertical ? QRect(at.x(), at.y(), 36, 40 * int(t.size())) : QRect(at.x(), at.y(), 40 * int(t.size()), 36);
            return l;
        };
        const QVector<PiiHit> hits = findPersonalData({line(labelText, QPoint(790, 228)), line(text, value)}, QSize(3000, 3000));
        QCOMPARE(found(hits, kind), taken ? QStringList{text} : QStringList{});
    }

    // Two columns of label and value, read as the labels first and then the
    // values: each value is its own label's, found below it.
    void labelsReadApartFromTheirValues()
    {
        auto column = [](const QString& t, int x, int y) {
            PiiLine l;
            l.text = t;
            l.vertical = true;
            l.box = QRect(x, y, 36, 40 * int(t.size()));
            return l;
        };
        const QVector<PiiHit> hits = findPersonalData({column(QStringLiteral("生年月日"), 866, 187), column(QStringLiteral("お名前"), 790, 228),
                                                       column(QStringLiteral("昭和四十年五月三日"), 866, 400),
                                                       column(QStringLiteral("田中一郎"), 790, 404)},
                                                      QSize(3000, 3000));
        QCOMPARE(found(hits, QStringLiteral("name")), QStringList{QStringLiteral("田中一郎")});
        QCOMPARE(found(hits, QStringLiteral("birthdate")), QStringList{QStringLiteral("昭和四十年五月三日")});
    }

    // An address's next line goes on from the line just before it on the
    // page (the column to its right, the row above, or further down the same
    // column after a blank the layout ended the line at), wherever the
    // layout put either in reading order: another column read between them,
    // the first line cut in two, the next line read first. A column further
    // off, or a piece further down the column, holds no part of it.
    void addressGoesOnFromTheLineBeforeOnThePage_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<QRect>>("boxes");
        QTest::addColumn<QString>("goingOn");
        QTest::addColumn<bool>("taken");
        const QString first = QStringLiteral("愛知県名古屋市中区栄"), next = QStringLiteral("八丁目十五番七号");
        const QRect firstColumn(1462, 227, 42, 820), nextColumn(1376, 328, 42, 392);
        QTest::newRow("a name column read between") << QStringList{first, QStringLiteral("田中美咲様"), next}
                                                    << QList<QRect>{firstColumn, QRect(1287, 530, 44, 240), nextColumn} << next << true;
        QTest::newRow("the first line cut in two")
            << QStringList{QStringLiteral("京都府京都市中京区"), QStringLiteral("河原町通三条上る恵比須町"), next}
            << QList<QRect>{QRect(1464, 224, 42, 440), QRect(1463, 677, 42, 592), nextColumn} << next << true;
        QTest::newRow("the next line read first") << QStringList{QStringLiteral("拝啓"), next, first}
                                                  << QList<QRect>{QRect(1100, 227, 42, 84), nextColumn, firstColumn} << next << true;
        QTest::newRow("a column further off") << QStringList{first, QStringLiteral("拝啓新緑の候、いかがお過ごしでしょうか。"), next}
                                              << QList<QRect>{firstColumn, QRect(1100, 227, 42, 900), QRect(1200, 328, 42, 392)} << next
                                              << false;
        // Small type is set farther apart for its size: a building's name
        // goes on with the address a blank of up to two lines on.
        const QString buildingOn = QStringLiteral("山下コーポ九〇三号室"), between = QStringLiteral("拝啓新緑の候、いかがお過ごしでしょうか。");
        const QRect prose(1100, 227, 42, 900), wider(1350, 328, 42, 392);
        QTest::newRow("a building in the column a line and two thirds off, a column read between")
            << QStringList{first, between, buildingOn} << QList<QRect>{firstColumn, prose, wider} << buildingOn << true;
        QTest::newRow("a building in a column two lines off and more, a column read between")
            << QStringList{first, between, buildingOn} << QList<QRect>{firstColumn, prose, QRect(1330, 328, 42, 392)} << buildingOn << false;
        QTest::newRow("a block number in the column a line and two thirds off, a column read between")
            << QStringList{first, between, next} << QList<QRect>{firstColumn, prose, wider} << next << false;
        const QString town = QStringLiteral("川県横浜市中区山下町");
        QTest::newRow("a town alone, its prefecture cut off, a name column read between")
            << QStringList{town, QStringLiteral("田中美咲様"), next} << QList<QRect>{firstColumn, QRect(1287, 530, 44, 240), nextColumn} << town
            << true;
        QTest::newRow("a town alone, its block number further off")
            << QStringList{town, QStringLiteral("拝啓新緑の候、いかがお過ごしでしょうか。"), next}
            << QList<QRect>{firstColumn, QRect(1100, 227, 42, 900), QRect(1200, 328, 42, 392)} << town << false;
        const QString building = QStringLiteral("山下コーポ九〇三号室");
        const QRect upper(610, 300, 42, 843);
        QTest::newRow("down the same column after a blank, a name column read between")
            << QStringList{QStringLiteral("京都府京都市中京区河原町通三条上る恵比須町三丁目七番十六号"), QStringLiteral("田中美咲様"), building}
            << QList<QRect>{upper, QRect(522, 400, 42, 240), QRect(610, 1201, 42, 490)} << building << true;
        QTest::newRow("down the same column after a blank two characters high")
            << QStringList{QStringLiteral("京都府京都市中京区河原町通三条上る恵比須町三丁目七番十六号"), QStringLiteral("田中美咲様"), building}
            << QList<QRect>{upper, QRect(522, 400, 42, 240), QRect(610, 1230, 42, 490)} << building << false;
        const QString block = QStringLiteral("4丁目23番19号");
        QTest::newRow("rows: a heading read between") << QStringList{QStringLiteral("東京都新宿区西新宿"), QStringLiteral("ご案内"), block}
                                                      << QList<QRect>{QRect(170, 800, 380, 42), QRect(700, 100, 130, 42), QRect(170, 884, 300, 42)}
                                                      << block << true;
        // Smaller type in a face that inks thinner than its cells: the gap
        // between the columns is over one and a half inks, a little over a
        // cell. (A column of prose read between: a name there would be
        // taken as the town going on before the block number after it.)
        const QString thinFirst = QStringLiteral("神奈川県横浜市中区山下町"), thinNext = QStringLiteral("9丁目29番20号");
        const QRect thinFirstColumn(1464, 222, 34, 519), thinNextColumn(1376, 324, 35, 386), thinProse(1287, 524, 36, 700);
        QTest::newRow("thin ink: a block number a cell and a quarter off, a prose column read between")
            << QStringList{thinFirst, QStringLiteral("拝啓新緑の候、いかがお過ごしでしょうか。"), thinNext}
            << QList<QRect>{thinFirstColumn, thinProse, thinNextColumn} << thinNext << true;
    }
    void addressGoesOnFromTheLineBeforeOnThePage()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<QRect>, boxes);
        QFETCH(QString, goingOn);
        QFETCH(bool, taken);
        const QVector<PiiLine> lines = linesOf(texts, boxes);
        const QStringList addresses = found(findPersonalData(lines, QSize(1748, 2480)), QStringLiteral("address"));
        QCOMPARE(addresses.contains(goingOn), taken);
    }

    // A bracketed area code the layout gave a line of its own (the blank
    // after its closing bracket ended the line) and the line that goes on
    // from it in its column or on its row, beginning with the rest of the
    // number, are one telephone number, boxed over both and the blank
    // between. A piece too short for the rest, or one not going on from
    // the area code, is none.
    void areaCodeOnALineOfItsOwn_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<QRect>>("boxes");
        QTest::addColumn<QString>("tel");
        const QString code = QStringLiteral("（〇三）"), rest = QStringLiteral("一八一六・一五九五");
        const QRect codeColumn(437, 1846, 38, 136), restColumn(436, 2033, 40, 421);
        QTest::newRow("down a column after a blank") << QStringList{code, rest} << QList<QRect>{codeColumn, restColumn}
                                                     << QStringLiteral("（〇三）一八一六・一五九五");
        QTest::newRow("a telephone label before the area code")
            << QStringList{QStringLiteral("電話（〇三）"), rest} << QList<QRect>{QRect(437, 1766, 38, 216), restColumn}
            << QStringLiteral("（〇三）一八一六・一五九五");
        QTest::newRow("on a row, the rest read first")
            << QStringList{QStringLiteral("1816-1595"), QStringLiteral("(03)")} << QList<QRect>{QRect(330, 900, 190, 40), QRect(200, 900, 80, 40)}
            << QStringLiteral("(03)1816-1595");
        QTest::newRow("too few digits for the rest") << QStringList{code, QStringLiteral("一八一六")}
                                                     << QList<QRect>{codeColumn, QRect(436, 2033, 40, 170)} << QString();
        QTest::newRow("the rest in the next column") << QStringList{code, rest} << QList<QRect>{codeColumn, QRect(350, 1846, 40, 421)}
                                                     << QString();
        QTest::newRow("the rest further down the column") << QStringList{code, rest}
                                                          << QList<QRect>{codeColumn, QRect(436, 2100, 40, 421)} << QString();
        QTest::newRow("a word before the area code") << QStringList{QStringLiteral("東京（〇三）"), rest}
                                                     << QList<QRect>{QRect(437, 1766, 38, 216), restColumn} << QString();
    }
    void areaCodeOnALineOfItsOwn()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<QRect>, boxes);
        QFETCH(QString, tel);
        const QVector<PiiLine> lines = linesOf(texts, boxes);
        const QVector<PiiHit> hits = findPersonalData(lines, QSize(2480, 3508));
        QCOMPARE(found(hits, QStringLiteral("tel")), tel.isEmpty() ? QStringList{} : QStringList{tel});
        if (tel.isEmpty())
            return;
        // From the area code's bracket to the rest's last digit.
        const QRect both = boxes[0].united(boxes[1]);
        const QRect& b = hits[0].box;
        QVERIFY2(lines[0].vertical ? b.top() <= both.top() + 40 && b.bottom() >= both.bottom()
                                   : b.left() <= both.left() && b.right() >= both.right(),
                 qPrintable(QStringLiteral("[%1,%2 %3x%4]").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height())));
    }

    // A postcode whose dash the reading lost, a blank or a dot in its
    // place, on a line of its own is taken where the line after it begins
    // with an address or its label; seven digits before a line of prose,
    // or with more on their line, are none.
    void postcodeWithItsDashLost_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("zip");
        QTest::newRow("before 住所：") << QStringList{QStringLiteral("392 5099"), QStringLiteral("住所:東京都新宿区西新宿9")}
                                      << QStringLiteral("392 5099");
        QTest::newRow("with its 〒, before a prefecture")
            << QStringList{QStringLiteral("〒１５９ ５４２７"), QStringLiteral("愛知県名古屋市中区栄4")} << QStringLiteral("〒１５９ ５４２７");
        QTest::newRow("before prose") << QStringList{QStringLiteral("392 5099"), QStringLiteral("拝啓時下ますますご清祥のことと")}
                                      << QString();
        QTest::newRow("a dot for its dash") << QStringList{QStringLiteral("542.5929"), QStringLiteral("京都府京都市中京区河原町通")}
                                            << QStringLiteral("542.5929");
        QTest::newRow("nothing for its dash") << QStringList{QStringLiteral("6647870"), QStringLiteral("福岡県福")}
                                              << QStringLiteral("6647870");
        QTest::newRow("seven digits before prose") << QStringList{QStringLiteral("6647870"), QStringLiteral("拝啓時下ますますご清祥のことと")}
                                                   << QString();
        QTest::newRow("more on its line") << QStringList{QStringLiteral("会員 392 5099"), QStringLiteral("住所:東京都新宿区西新宿9")}
                                          << QString();
    }
    void postcodeWithItsDashLost()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, zip);
        const QVector<PiiLine> lines = linesOf(texts, {QRect(172, 433, 220, 36), QRect(171, 513, 574, 44)});
        const QVector<PiiHit> hits = findPersonalData(lines, QSize(2480, 3508));
        QCOMPARE(found(hits, QStringLiteral("zip")), zip.isEmpty() ? QStringList{} : QStringList{zip});
    }

    // Vertical lines are narrowed along y; boxes never leave the image.
    void verticalAndClamped()
    {
        PiiLine v;
        v.text = QStringLiteral("氏名山田太郎");
        v.vertical = true;
        v.box = QRect(2950, 10, 48, 6 * 48);
        const auto hits = findPersonalData({v}, QSize(3000, 400));
        QCOMPARE(found(hits, QStringLiteral("name")), QStringList{QStringLiteral("山田太郎")});
        const QRect b = hits[0].box;
        QVERIFY(hits[0].vertical);
        QVERIFY(QRect(0, 0, 3000, 400).contains(b));
        QVERIFY(b.top() > v.box.top());            // 氏名 left out (mostly)
        QVERIFY(b.bottom() >= v.box.bottom() - 1); // 太郎 covered
    }
};

ORISCA_TEST_MAIN(PiiFinderTest)
#include "tst_redact_pii.moc"
