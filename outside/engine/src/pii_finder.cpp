#include "pii_finder.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// ---------------------------------------------------------------------------
// One line prepared for matching: its text in NFKC without blanks ("compact"),
// with, for every QChar of it, the code point of the original it came from.

struct Prepared {
    QVector<uint> cps;     // the original text's code points
    QString compact;       // NFKC, blanks removed
    QVector<int> srcOf;    // compact index -> index into cps
    QString digitish;      // compact with kanji numerals as digits, O/o/I/l/| read as 0 and 1 among digits
    QString dashed;        // digitish with a stroke between digits (| 一 丨) read as a dash
};

// Kanji numerals as a telephone number or postcode is written with them
// (〇七五―二三一―四四六八, 〒六〇四―八〇〇五): each numeral stands for one
// digit. 一 is also how recognition reads a long dash between Arabic digits,
// so it counts as 1 only next to another numeral.
QString kanjiDigits(const QString& t)
{
    static const QString numerals = QStringLiteral("〇一二三四五六七八九");
    auto value = [&](QChar c) -> int {
        if (c == u'○' || c == u'◯')
            return 0;
        if (c == u'ニ') // the vertical model's 二 now and then
            return 2;
        return int(numerals.indexOf(c));
    };
    QString out = t;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const int v = value(t[i]);
        if (v < 0)
            continue;
        if (v == 1 || v == 0 || t[i] == u'ニ') {
            // A 〇 beside an Arabic digit is its 0 (〇11O・七一四, as a
            // column's numerals read now and then); 一 there is a dash.
            auto arabic = [&](qsizetype k) { return v == 0 && t[i] != u'ニ' && k >= 0 && k < t.size() && t[k] >= u'0' && t[k] <= u'9'; };
            const bool numeralBefore = (i > 0 && value(t[i - 1]) >= 0 && t[i - 1] != u'一') || arabic(i - 1);
            const bool numeralAfter = (i + 1 < t.size() && value(t[i + 1]) >= 0 && t[i + 1] != u'一') || arabic(i + 1);
            // A lone 一, 〇 or ニ is a word (一つ, 〇印, ニュース); a run of
            // numerals is a number. Beside a 一 that is so when a numeral
            // lies beyond it, or a 一 on its other side too (the middle of
            // 一一一, a group of three ones: 〇五七〇ー八八八ー一一一).
            bool inRun = numeralBefore || numeralAfter;
            if (!inRun && i + 1 < t.size() && t[i + 1] == u'一')
                inRun = (i + 2 < t.size() && value(t[i + 2]) >= 0) || (i > 0 && t[i - 1] == u'一');
            if (!inRun && i > 0 && t[i - 1] == u'一')
                inRun = i > 1 && value(t[i - 2]) >= 0;
            if (!inRun)
                continue;
        }
        out[i] = QChar(u'0' + v);
    }
    // A group of ones and noughts alone between two separators, numerals
    // beyond both (〇四六七ー一一ー九二六八, 〇四六七ー一〇ー七八八〇), is that
    // group: no number is printed with a dash four times as long as its
    // others, and beside a 一 that may be a dash a 〇 is no numeral by
    // itself. A single 一 there stays a dash, a long one read in pieces
    // (ー一ー).
    auto separator = [](QChar c) { return QStringView(u"-‐‑‒–—―−ーｰ－・･").contains(c); };
    auto numeral = [&](qsizetype k) { return k >= 0 && k < out.size() && out[k] >= u'0' && out[k] <= u'9'; };
    auto oneOrNought = [](QChar c) { return QStringView(u"一〇○◯").contains(c); };
    for (qsizetype a = 0; a < t.size();) {
        if (!oneOrNought(t[a])) {
            ++a;
            continue;
        }
        qsizetype b = a;
        while (b < t.size() && oneOrNought(t[b]))
            ++b;
        if (b - a >= 2 && b - a <= 4 && a >= 2 && b + 1 < t.size() && (separator(t[a - 1]) || t[a - 1] == u'）' || t[a - 1] == u')')
            && separator(t[b]) && numeral(a - 2) && numeral(b + 1))
            for (qsizetype k = a; k < b; ++k)
                out[k] = t[k] == u'一' ? u'1' : u'0';
        a = b;
    }
    return out;
}

// The characters read for a dash between a number's groups, and the
// pattern's class of them (its hyphen escaped).
const QString kDashes = QStringLiteral("-‐‑‒–—―−ーｰ一~〜・･|丨!");
const QString kDash = QStringLiteral("[\\") + kDashes + QStringLiteral("]");

// Recognition reads a 0 as O and a 1 as l or I now and then. Among digits
// (after a digit or dash, or before two digits when no Latin word comes
// before) such letters are taken as the digits; one for one, so positions
// stay the same.
// Blurred in small type, a 4 loses its thin slanting stroke and what is
// left, its bar crossing its stem, is read as + (064-4973 read 06+-4973).
// A + beside a number's dash, a digit on its other side and the dash's,
// is that 4: a sum (3+5) has no dash beside its +, a country code (+81-3)
// no digit before it.
// A 7 in sans type can lose its bar to the reading and come back as a
// slash (0120ー057ー728 read 0120一05/一728). A / between a digit and the
// number's dash is that 7: in a date or a fraction it stands between digits.
QString readDigits(const QString& t)
{
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    auto isDash = [](QChar c) { return QStringView(u"-‐‑‒–—―−ーｰ一~〜").contains(c); };
    auto isLatin = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    QString out = t;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        // (A + ending a group needs a digit after the dash too: +81-3.)
        if (c == u'+' || c == u'/') {
            const QChar next = i + 1 < t.size() ? t[i + 1] : QChar();
            const QChar next2 = i + 2 < t.size() ? t[i + 2] : QChar();
            const bool endsGroup = i > 0 && isDigit(out[i - 1]) && isDash(next) && (c == u'/' || isDigit(next2));
            const bool beginsGroup = i > 1 && isDash(out[i - 1]) && isDigit(out[i - 2]) && isDigit(next);
            if (endsGroup || beginsGroup)
                out[i] = c == u'+' ? u'4' : u'7';
            continue;
        }
        QChar d;
        if (c == u'O' || c == u'o')
            d = u'0';
        else if (c == u'I' || c == u'l' || c == u'|')
            d = u'1';
        else
            continue;
        const QChar prev = i > 0 ? out[i - 1] : QChar();
        const QChar next = i + 1 < t.size() ? t[i + 1] : QChar();
        const QChar next2 = i + 2 < t.size() ? t[i + 2] : QChar();
        const bool afterNumber = isDigit(prev) || (isDash(prev) && i > 1 && isDigit(out[i - 2]));
        // (After a Latin letter the O is a word's, but for a telephone
        // label's: TELO120 is TEL 0120. A two-digit area code can end at
        // a middle dot, TELO6・6455・5899.)
        static const QRegularExpression label(QStringLiteral("(TEL|FAX)$"), QRegularExpression::CaseInsensitiveOption);
        const bool beforeNumber = isDigit(next) && (isDigit(next2) || isDash(next2) || next2 == u'・' || next2 == u'･')
                                  && (!isLatin(prev) || label.match(QStringView(t).left(i)).hasMatch());
        if (afterNumber || beforeNumber)
            out[i] = d;
    }
    return out;
}

bool isBlank(uint cp)
{
    return QChar::isSpace(cp) || cp == 0x3000;
}

Prepared prepare(const QString& text)
{
    Prepared p;
    p.cps = text.toUcs4();
    for (int i = 0; i < p.cps.size(); ++i) {
        const uint cp = p.cps[i];
        if (isBlank(cp))
            continue;
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
        // Recognition reads an "@" inside a word as a circled number (⑦, ⑳)
        // now and then, its left curve as a bracket before it: "(⑦", "(@".
        auto asciiWord = [&](int k, int step) {
            while (k >= 0 && k < p.cps.size() && isBlank(p.cps[k]))
                k += step;
            return k >= 0 && k < p.cps.size() && p.cps[k] < 0x7F && QChar::isLetterOrNumber(p.cps[k]);
        };
        auto circled = [&](int k) { return k >= 0 && k < p.cps.size() && p.cps[k] >= 0x2460 && p.cps[k] <= 0x2473; };
        auto atSign = [&](int k) { return circled(k) || (k >= 0 && k < p.cps.size() && (p.cps[k] == u'@' || p.cps[k] == 0xFF20)); };
        if (cp == u'(' && atSign(i + 1) && asciiWord(i - 1, -1) && asciiWord(i + 2, +1))
            continue;
        // Its ring can be read once more after it, as の (taro@のexample.co.jp).
        int before = i - 1;
        while (before >= 0 && isBlank(p.cps[before]))
            --before;
        if (cp == u'の' && atSign(before) && asciiWord(before - 1, -1) && asciiWord(i + 1, +1))
            continue;
        const bool at = circled(i) && asciiWord(i + 1, +1)
                        && (asciiWord(i - 1, -1) || (i > 0 && p.cps[i - 1] == u'(' && asciiWord(i - 2, -1)));
        const QString n = at ? QStringLiteral("@") : one.normalized(QString::NormalizationForm_KC);
        for (QChar c : n) {
            if (c.isSpace())
                continue;
            p.compact.append(c);
            p.srcOf.append(i);
        }
    }
    // A capital T on its own just before a postcode is its postal mark,
    // read as the Latin letter it looks like, and a 0 after it can be read
    // as O (〒０２４-２１４９ read as TO24-2149): there it is 〒, after which
    // the O is a 0.
    QString marked = kanjiDigits(p.compact);
    static const QRegularExpression markAsT(QStringLiteral("(?<![A-Za-z])T(?=[0-9Oo]{3}%1[0-9Oo]{4}(?![0-9]))").arg(kDash));
    for (auto it = markAsT.globalMatch(marked); it.hasNext();)
        marked[it.next().capturedStart()] = u'〒';
    p.digitish = readDigits(marked);
    // A stroke between digits may be the dash of the number (a vertical
    // column's ― reads as | or 丨, a horizontal one's ー as 一).
    p.dashed = p.digitish;
    auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    for (qsizetype i = 1; i + 1 < p.compact.size(); ++i) {
        if (QStringView(u"|一丨").contains(p.compact[i]) && isDigit(p.digitish[i - 1]) && isDigit(p.digitish[i + 1]))
            p.dashed[i] = u'-';
    }
    return p;
}

// ---------------------------------------------------------------------------
// Patterns. They run on the compact text, so blanks between characters (which
// recognition often puts between Japanese characters) never break a match.

QRegularExpression re(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& telPattern()
{
    // A full-width dash, wider than a hyphen, is read as two now and then;
    // a speck of the paper's grain in a blank between groups, as a dot.
    static const QRegularExpression r = re(QStringLiteral(
        "(?<![0-9])(?:\\+81%1{0,2}\\(?0?|\\(?0)[0-9]{1,4}\\)?%1{0,2}\\(?[0-9]{1,4}\\)?%1{0,2}[0-9]{3,4}(?![0-9])")
                                               .arg(QStringLiteral("(?:%1|[.,])").arg(kDash)));
    return r;
}
// Full-width digits stand wide apart: a speck of the paper's grain in a gap
// between two digits of a group is read as a dot or comma (電話０５７０-８５７-１９８
// read 電話0570-8.57-198). Its groups are set apart by dashes or brackets
// alone. A match counts only on a line with a telephone label and with a
// dash or bracket in it (takeTelephone): digits with dots and no label or
// no dash are decimals or an amount (0.1234-0.5678).
const QRegularExpression& telSpeckPattern()
{
    const QString group = QStringLiteral("[0-9](?:[.,]?[0-9]){%1,%2}");
    static const QRegularExpression r = re(
        QStringLiteral("(?<![0-9])(?:\\+81%1{0,2}\\(?(?:0[.,]?)?|\\(?0[.,]?)%2\\)?%1{0,2}\\(?%2\\)?%1{0,2}%3(?![0-9])")
            .arg(kDash, group.arg(0).arg(3), group.arg(2).arg(3)));
    return r;
}
const QRegularExpression& telLabel()
{
    static const QRegularExpression r = re(QStringLiteral("(TEL|Tel|tel|FAX|Fax|fax|電話|携帯|℡|☎|連絡先)"));
    return r;
}
// A dot of the domain may be read as a comma or, in small type set among
// kana, as a colon or semicolon (example:ne.jp); none of them is ever part
// of an address after its @.
const QRegularExpression& emailPattern()
{
    static const QRegularExpression r =
        re(QStringLiteral("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:[.,:;][A-Za-z0-9\\-]+)+"));
    return r;
}
// A blurred scan loses the dots of an address whole, the @ kept
// (yumi.nakamura@mail.example.jp read yuminakamura@mailexamplejp). Without
// them a domain of four characters at least that ends in a letter still
// makes an address, but only where the @ itself was read as one: a circled
// number between two words is no @ without a dot after it.
const QRegularExpression& dotlessEmailPattern()
{
    static const QRegularExpression r =
        re(QStringLiteral("(?<![A-Za-z0-9._%+\\-])[A-Za-z0-9][A-Za-z0-9._%+\\-]+(@)[A-Za-z0-9\\-]{3,}[A-Za-z](?![A-Za-z0-9\\-])"));
    return r;
}
// After 〒 also seven digits without a dash, and eight whose fourth is a 1:
// the vertical model reads the dash of 〒４７７－８２４０ set in a column as one.
// A full-width dash may be read as two; after 〒, a speck of the paper's
// grain between full-width digits set wide apart as a dot (〒15.9-5427).
// Between 〒 and the number a character may be read where there is none
// (〒和八三九ー四四一六 in a column of small type). After 〒 and the first
// group, the second's last digit may be read as a Latin letter or mark
// (〒365ー8817 read 〒365一881/ on a soft page fed crooked), or, where it
// ends its line, as any character (〒６３２ー０２９７ read 〒632ー029ん).
// Just after 〒 the first group's first digit may be read as a mark
// (〒７３３-９５５６ in large IPAex Gothic read 〒/33-9556).
const QRegularExpression& zipPattern()
{
    static const QRegularExpression r = re(
        QStringLiteral("(?:〒[^0-9]?)?(?:(?<![0-9])[0-9]{3}%1{1,2}[0-9]{4}(?![0-9])|(?<=〒|〒[^0-9])[0-9]{7}(?![0-9])"
                       "|(?<=〒|〒[^0-9])[0-9]{3}%1{1,2}[0-9]{3}(?:[!-/:-~](?![0-9!-/:-~])|[^0-9\\s]$)"
                       "|(?<=〒)[!-/:-~][0-9]{2}%1{1,2}[0-9]{4}(?![0-9])|(?<=〒|〒[^0-9])[0-9]{3}1[0-9]{4}(?![0-9])|(?<=〒|〒[^0-9])(?:[0-9][.,]?){3}%1{0,2}(?:[0-9][.,]?){3}[0-9](?![0-9]))")
            .arg(kDash));
    return r;
}
// Full-width digits stand wide apart: a speck of the paper's grain in a gap
// between two of them is read as a dot (８７７２.３４０６３６６１).
// In blurred type the hyphen between two groups among wide digits can be
// read as a colon or semicolon (７４８８-１７８８-４８３４ read
// 7488-1788:4834); taken only between groups of four, never inside one.
const QRegularExpression& num12Pattern()
{
    static const QRegularExpression r = re(
        QStringLiteral("(?<![0-9])(?:[0-9][.,]?){3}[0-9](?:%1|[.,:;])?(?:[0-9][.,]?){3}[0-9](?:%1|[.,:;])?(?:[0-9][.,]?){3}[0-9](?![0-9])").arg(kDash));
    return r;
}

// The eras' names, as a pattern's alternatives.
const QString kEras = QStringLiteral("明治|大正|昭和|平成|令和");

// Dates in Arabic or kanji numerals (昭和五十年四月一日, 一九七五年, 二〇〇一年十二月二十五日).
// (A date's 日 may be read as 目. The day's last kanji numeral may be read
// as another character before its 日: 二十和日 for 二十八日 in a column.
// Down a column, a stroke can be read between two kanji numerals, the
// blank between them taken for a dash: 二|十和日.)
// So may the year's: a kanji read for one of its numerals or between two
// (昭和二十入年十月一日, 昭和二十和八年十月一日 for 昭和二十八年十月一日),
// taken only after an era's name and before a month and day in numerals.
// Full-width digits stand wide apart: a speck of the paper's grain in the
// gap between two digits of one number is read as a dot or comma
// (１９４５年２月１９日 read 1945年2月1.9日). Only where 年, 月 and 日 set the
// numbers apart: in 1945.2.19 a dot is the date's own.
// In blurred type on darker paper the year's 年 after Arabic numerals can be
// read as another kanji (昭和58和2月13日 for 昭和58年2月13日): taken
// only after an era's name and before a month and day in numerals.
// A thin numeral between two wide kanji can be lost from the reading
// altogether (昭和41年月18日 for 昭和41年2月18日, in Mincho on darker
// paper): after an era's year or a year of four digits, a month or a day
// without its number is taken, the other one keeping its own; a 日 with
// no number before it is no day where a kanji goes on from it (1990年4月日本).
// A speck between a year's digits and its 年 can be read as a kanji of its
// own (1989人年7月23日生まれ): one is passed over there, before a month and
// day in numerals. So can the 年 itself, after four digits (1963生7月13日
// for １９６３年７月１３日 in a light gothic on darker paper): taken there
// too.
// An era's first kanji can be read as another (半成６年 for 平成６年, in
// Mincho with full-width digits): any kanji but a numeral before the era's
// second is taken for it.
const QString kDate = QStringLiteral(
    "(?:%3)%1{1,2}(?![年月日目〇一二三四五六七八九十])\\p{Han}%1?年%1(?:%2?%1){0,2}月%1(?:%2?%1){0,3}[日目]|"
    "(?:(?:%3)(?:元年|[0-9](?:[.,]?[0-9])?(?:年|(?![月日目〇一二三四五六七八九十])\\p{Han}))"
    "|(?:西暦)?(?:1[.,]?[89]|2[.,]?0)(?:[.,]?[0-9]){2}(?:(?:(?![0-9年月日目〇一二三四五六七八九十])\\p{Han})?年"
    "|(?![0-9年月日目〇一二三四五六七八九十])\\p{Han}))"
    "[0-9](?:[.,]?[0-9])?月[0-9](?:[.,]?[0-9])?[日目]|"
    "(?:(?:%3|[MTSHR]\\.?)(?:元|[0-9]{1,2}|%1(?:%2?%1){0,2})"
    "|(?:西暦)?(?:(?:18|19|20)[0-9]{2}|[一二][〇八九][〇一二三四五六七八九]{2}))"
    "(?:年|[./\\-])(?:[0-9]{1,2}|%1(?:%2?%1){0,2})(?:月|[./\\-])"
    "(?:[0-9]{1,2}|%1(?:%2?%1)?(?![年月日目〇一二三四五六七八九十|丨])[\\p{Han}\\p{Katakana}\\p{Hiragana}]日"
    "|%1(?:%2?%1){0,3})[日目]?|"
    "(?:(?:%3)(?:元|[0-9]{1,2}|%1(?:%2?%1){0,2})|(?:西暦)?(?:18|19|20)[0-9]{2})年"
    "(?:月(?:[0-9]{1,2}|%1(?:%2?%1){0,3})[日目]|(?:[0-9]{1,2}|%1(?:%2?%1){0,2})月[日目](?!(?!生)\\p{Han}))")
                          .arg(QStringLiteral("[〇一二三四五六七八九十]"), QStringLiteral("[|丨]"),
                               kEras + QStringLiteral("|(?![〇一二三四五六七八九十])\\p{Han}[治正和成]"));
const QRegularExpression& datePattern()
{
    static const QRegularExpression r = re(kDate);
    return r;
}
const QRegularExpression& birthLabel()
{
    // Recognition reads 日 as 目 now and then, in the label and after a date,
    // and 生 as 年 or 牛 (年年月日 on a page fed crooked): a 年 that no kanji
    // comes before, so no other date's label (記入年月日).
    static const QRegularExpression r = re(QStringLiteral("((?:[生牛]|(?<!\\p{Han})年)年月[日目]|誕生日|生まれ|出生日)"));
    return r;
}

const QRegularExpression& nameLabel()
{
    // A parenthesised note after the label (氏名（フリガナ）) and a colon are
    // skipped. Recognition reads ご担当's 担 as 提 now and then, and its ご
    // as こ (then only before a colon: ここ担当 is a word). In small or
    // light type 担 reads as other kanji of the hand radical too (持, 指,
    // 揚): before a colon, any one kanji between ご and 当 is the label.
    // Before a colon 担当 is the label whatever reads before it (its ご read
    // as ど). A speck of the paper's grain beside the colon reads as a mark
    // of its own (ご担当.:小林恵子), or after it as a hyphen (ご担当:-山田由美):
    // the colon takes it along.
    static const QRegularExpression r = re(QStringLiteral(
        "(氏名|お名前|御名前|名前|フリガナ|ふりがな|カナ氏名|ご[担提]当者?|こ[担提]当者?(?=%1)|ご\\p{Han}当者?(?=%1)|担当者|[担提]当(?=%1))"
        "(?:[(（][^)）]{0,6}[)）])?(?:%1[.,・･\\-‐－ー]?)?").arg(QStringLiteral("[.,・･]?[:：]")));
    return r;
}
// Where a name's value ends: another label, an honorific, a bracket, a digit.
const QRegularExpression& nameStop()
{
    static const QRegularExpression r = re(QStringLiteral(
        "(様|殿|住所|所在地|生年月日|電話|TEL|Tel|tel|性別|年齢|[(（\\[【0-9@]|〒|フリガナ|ふりがな|氏名|印$)"));
    return r;
}
// Running text after a label word (名前付きパイプ, 名前空間に属して): kana
// between kanji or katakana, or a sentence mark. A name has neither.
const QRegularExpression& runningText()
{
    static const QRegularExpression r =
        re(QStringLiteral("([\\p{Han}々ァ-ヴ][ぁ-ゖ]+[\\p{Han}々ァ-ヴ]|[、。,]|^[ぁ-ゖ]+[\\p{Han}ァ-ヴ])"));
    return r;
}
// A name and its honorific. A speck of the paper's grain in the blank
// between them reads as a mark (山田太郎.様), and so does one in the blank
// between family and given name (佐藤.恵子様).
const QRegularExpression& honorificPattern()
{
    static const QRegularExpression r = re(QStringLiteral(
        "((?:[\\p{Han}々]{1,4}[.,'`’·](?=[\\p{Han}々]))?[\\p{Han}々〆ヵヶァ-ヴー・]{1,12}[ぁ-ゖ]{0,4})[.,'`’·]?(様|殿|さま)(?![式子相態々])"));
    return r;
}
// Words before 様/殿 that are no one's name.
const QStringList& notNames()
{
    static const QStringList words = {
        QStringLiteral("客"),   QStringLiteral("皆"),     QStringLiteral("各位"),   QStringLiteral("者"),
        QStringLiteral("担当"), QStringLiteral("会員"),   QStringLiteral("神"),     QStringLiteral("方"),
        QStringLiteral("御中"), QStringLiteral("お父"),   QStringLiteral("お母"),   QStringLiteral("仏"),
        QStringLiteral("王"),   QStringLiteral("奥"),     QStringLiteral("殿"),     QStringLiteral("様"),
    };
    return words;
}

// The words a building's name ends with.
const QString kBuildings = QStringLiteral("ビル|マンション|ハイツ|コーポ|アパート|荘|レジデンス|タワー");

// The prefectures whose names end with 県, without it.
const QString kKenNames = QStringLiteral(
    "青森|岩手|宮城|秋田|山形|福島|茨城|栃木|群馬|埼玉|千葉|神奈川|新潟|富山|"
    "石川|福井|山梨|長野|岐阜|静岡|愛知|三重|滋賀|兵庫|奈良|和歌山|鳥取|島根|岡山|広島|山口|徳島|香川|愛媛|"
    "高知|福岡|佐賀|長崎|熊本|大分|宮崎|鹿児島|沖縄");
const QRegularExpression& prefecturePattern()
{
    static const QRegularExpression r = re(QStringLiteral("(?:北海道|東京都|京都府|大阪府|(?:%1)県)").arg(kKenNames));
    return r;
}
// A prefecture's name and nothing else, without its 都, 府 or 県.
const QRegularExpression& prefectureNameAlone()
{
    static const QRegularExpression r = re(QStringLiteral("^(?:東京|京都|大阪|%1)$").arg(kKenNames));
    return r;
}
// A town address without a prefecture: 横浜市中区山下町1-2, 新宿区西新宿二丁目8番1号.
// The 丁目 after a number in Arabic digits can read as one or two other
// marks (2」目, 2」日, 2本上): with a number and 番 after them, they are it
// (no sentence mark or kana among them: 徒歩3分、5番出口).
const QRegularExpression& townPattern()
{
    static const QRegularExpression r = re(QStringLiteral(
        "[\\p{Han}ヶ々]{1,6}[市区郡][\\p{Han}ヶ々ぁ-ゖァ-ヴー]{0,12}?(?:[0-9一二三四五六七八九十〇]+(?:丁目|番地?|号|%1)"
        "|[0-9]+[^0-9\\s、。,.ぁ-ゖ]{1,2}[0-9]+番)")
                                               .arg(kDash));
    return r;
}
const QRegularExpression& addressLabel()
{
    static const QRegularExpression r = re(QStringLiteral(
        "(現住所|ご住所|住所|所在地|お届け先|送付先|本籍地?|居所)[:：]?(?:〒?[0-9]{3}%1[0-9]{4})?").arg(kDash));
    return r;
}
// Where an address ends on its line: a telephone or mail label.
const QRegularExpression& addressStop()
{
    static const QRegularExpression r =
        re(QStringLiteral("(TEL|Tel|tel|FAX|Fax|電話|℡|☎|E-?mail|e-?mail|メール|携帯)"));
    return r;
}
// A line that goes on with an address: a block number (丁目, 番地, 号, 1-2-3),
// a building, a room. Runs on the line with kanji numerals read as digits;
// a block number in kanji with 十 or a lone 一 (一丁目, 十一番十号) stays
// kanji there, and counts where it cannot be a word (一番 alone can).
const QRegularExpression& addressContinuation()
{
    static const QRegularExpression r = re(QStringLiteral(
        "(ビル|マンション|ハイツ|コーポ|アパート|荘|号室|レジデンス|タワー|[0-9]+[FＦ階]|[0-9]+(?:丁目|番地?|号)|"
        "[0-9]+%1[0-9]+|^(?:丁目|番地?|号)|%2(?:丁目|番地|番%2))")
                                               .arg(kDash, QStringLiteral("[0-9〇一二三四五六七八九十]+")));
    return r;
}
// Where the address on a continuation line ends: a label, a sentence mark, or
// running text (three kana in a row, which no address has).
const QRegularExpression& continuationStop()
{
    static const QRegularExpression r = re(QStringLiteral(
        "(TEL|Tel|tel|FAX|Fax|電話|℡|☎|E-?mail|e-?mail|メール|携帯|[、。]|[ぁ-ゖ]{3}(?![ぁ-ゖ]*[市区町村郡]))"));
    return r;
}
// The last piece an address can end with, before running text goes on.
const QRegularExpression& addressTail()
{
    static const QRegularExpression r = re(QStringLiteral(
        "(丁目|番地|番|号室|号|階|[FＦ]|室|%1|[0-9]+)").arg(kBuildings));
    return r;
}
// A block's last number alone on its line after the line its address goes
// on from, its 号 lost or read as another character (3号 read 3全).
const QRegularExpression& lastNumberAlone()
{
    static const QRegularExpression r = re(QStringLiteral("^[0-9十]{1,4}[\\p{Han}\\p{Hiragana}\\p{Katakana}]?$"));
    return r;
}
const QRegularExpression& anyLabel()
{
    static const QRegularExpression r = re(QStringLiteral(
        "(氏名|お名前|名前|フリガナ|住所|所在地|生年月日|電話|TEL|FAX|性別|年齢|職業|勤務先|メール|E-?mail)"));
    return r;
}

// ---------------------------------------------------------------------------

struct Match {
    int line;
    int begin; // compact index
    int end;   // compact index, exclusive
    QString kind;
    // Matches of one value that lies on two lines share a number here and
    // come out as one hit, the match that goes on after the other marked;
    // -1 for a value on one line.
    int value = -1;
    bool goesOn = false;
};

int digitCount(QStringView s)
{
    return int(std::count_if(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }));
}

// How many of a date's 年, 月 and 日 (or 目, as 日 is read now and then)
// come straight after a kanji numeral in `s` (二十八年十月一日: three).
int kanjiDateMarks(QStringView s)
{
    static const QString numerals = QStringLiteral("〇一二三四五六七八九十");
    int n = 0;
    for (qsizetype k = 1; k < s.size(); ++k)
        if (QStringView(u"年月日目").contains(s[k]) && numerals.contains(s[k - 1]))
            ++n;
    return n;
}

// How many marks `s` begins with that recognition reads from a speck or a
// stroke's end at either end of a line (。 、 . , ・ : ').
int strayMarks(QStringView s)
{
    static const QString marks = QStringLiteral("。、.,・･:：'`’");
    int n = 0;
    while (n < s.size() && marks.contains(s[n]))
        ++n;
    return n;
}

// How many such marks `s` ends with.
int strayMarksAtEnd(QStringView s)
{
    int n = 0;
    while (n < s.size() && strayMarks(s.mid(s.size() - 1 - n, 1)) == 1)
        ++n;
    return n;
}

// Whether the whole of `s` is a telephone number of ten or eleven digits.
bool telephoneWhole(const QString& s)
{
    static const QRegularExpression whole = re(QRegularExpression::anchoredPattern(telPattern().pattern()));
    if (!whole.match(s).hasMatch())
        return false;
    const int count = digitCount(s);
    return count == 10 || count == 11;
}

bool overlaps(const Match& a, int line, int begin, int end)
{
    return a.line == line && a.begin < end && begin < a.end;
}

class Finder {
public:
    Finder(const QVector<PiiLine>& lines, const QSize& imageSize)
        : lines_(lines)
        , imageSize_(imageSize)
    {
        for (const PiiLine& l : lines)
            prepared_.append(prepare(l.text));
    }

    QVector<PiiHit> run()
    {
        for (int i = 0; i < lines_.size(); ++i) {
            findNumbers(i);
            findBirthdates(i);
            findAddresses(i);
            findNames(i);
        }
        findAreaCodesApart();
        // The line an address goes on from may come later in reading order
        // than the line it goes on in (the layout put another column between
        // them, or read the columns out of order): lines without an address
        // are looked at again until none takes one.
        for (bool more = true; more;) {
            more = false;
            for (int i = 0; i < lines_.size(); ++i) {
                if (hasAddress(i))
                    continue;
                findAddresses(i);
                more = more || hasAddress(i);
            }
        }
        return hits();
    }

private:
    const QVector<PiiLine>& lines_;
    QSize imageSize_;
    QVector<Prepared> prepared_;
    QVector<Match> matches_;
    int joinedValues_ = 0; // values on two lines so far (see Match::value)

    const QString& text(int i) const { return prepared_[i].compact; }

    // Without `numberInside`, a telephone number or a postcode that lies within
    // [b, e) does not count.
    bool claimedByNumber(int line, int b, int e, bool numberInside = true) const
    {
        for (const Match& m : matches_)
            if (overlaps(m, line, b, e) && (m.kind == u"tel" || m.kind == u"email" || m.kind == u"zip" || m.kind == u"num12")
                && (numberInside || (m.kind != u"tel" && m.kind != u"zip") || m.begin < b || m.end > e))
                return true;
        return false;
    }

    void add(int line, int b, int e, const QString& kind)
    {
        const QString& t = text(line);
        while (b < e && QStringView(u":：・,、。.").contains(t[b]))
            ++b;
        while (e > b && QStringView(u":：・,、。.").contains(t[e - 1]))
            --e;
        if (e <= b)
            return;
        // Same kind overlapping on the same line: one candidate covering both.
        for (Match& m : matches_) {
            if (m.kind == kind && overlaps(m, line, b, e)) {
                m.begin = std::min(m.begin, b);
                m.end = std::max(m.end, e);
                return;
            }
        }
        matches_.append({line, b, e, kind});
    }

    void findNumbers(int i)
    {
        const QString& t = text(i);
        for (auto it = emailPattern().globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            add(i, int(m.capturedStart()), int(m.capturedEnd()), QStringLiteral("email"));
        }
        for (auto it = dotlessEmailPattern().globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            const uint at = prepared_[i].cps[prepared_[i].srcOf[m.capturedStart(1)]];
            if (at == u'@' || at == 0xFF20)
                add(i, int(m.capturedStart()), int(m.capturedEnd()), QStringLiteral("email"));
        }
        // Recognition reads an @ as の now and then (naokisuzuki の
        // example.ne.jD, where another reading of the line loses the last
        // part of the domain): between a name and a domain in Latin that
        // keeps a dot, の is taken for it.
        static const QRegularExpression atReadAsNo = re(
            QStringLiteral("(?<![A-Za-z0-9._%+\\-])[A-Za-z0-9][A-Za-z0-9._%+\\-]+の[A-Za-z0-9\\-]+(?:[.,:;][A-Za-z0-9\\-]+)+"));
        for (auto it = atReadAsNo.globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            if (!claimedByNumber(i, int(m.capturedStart()), int(m.capturedEnd())))
                add(i, int(m.capturedStart()), int(m.capturedEnd()), QStringLiteral("email"));
        }
        // Twelve digits that do not begin with 0 are no telephone number:
        // there a 一 among kanji numerals is one (七一〇九〇八…), not a dash.
        // Nor are twelve beginning with 0 whose reading with strokes as
        // dashes is no telephone number from end to end: taken as dashes,
        // the 一s of 〇九三五八六三五五七一六 leave a telephone number with
        // a numeral hanging after it (0935863557-6). Where they are dashes
        // the number is one whole (〇三一二三四五一六七八九, 03-2345-6789).
        for (auto it = num12Pattern().globalMatch(prepared_[i].digitish); it.hasNext();) {
            const auto m = it.next();
            const int b = int(m.capturedStart()), e = int(m.capturedEnd());
            if (prepared_[i].digitish[b] != u'0' || !telephoneWhole(prepared_[i].dashed.mid(b, e - b)))
                add(i, b, e, QStringLiteral("num12"));
        }
        // After its label, a twelve-digit number read with a numeral too
        // many or too few is that number all the same: down a column a
        // light serif's 二二 can be read as three bars' worth (二ニニ七〇…)
        // or one 七 twice, and a numeral lost.
        static const QRegularExpression labelled = re(
            QStringLiteral("(?:個人番号|マイナンバー)[:：]?((?:[0-9](?:%1|[.,])?){10,12}[0-9])(?![0-9])").arg(kDash));
        if (const auto m = labelled.match(prepared_[i].digitish); m.hasMatch()) {
            const int b = int(m.capturedStart(1)), e = int(m.capturedEnd(1));
            if (!claimedByNumber(i, b, e))
                add(i, b, e, QStringLiteral("num12"));
        }
        // The reading with strokes between digits taken as dashes first: its
        // groups are the number's own.
        for (const QString* digits : {&prepared_[i].dashed, &prepared_[i].digitish})
            findNumbersIn(i, *digits);
        findPostcodeDashLost(i);
        // On a line labelled as a telephone number, a full-width dash between
        // two of its groups may be read as two characters, one of them a
        // letter (０１－３１８２ read 01ユ一3182): a letter beside a dash,
        // digits on either side of the two, is taken as part of the dash. A
        // middle dot between two digits there, a speck of the paper's grain
        // under it, may be read as a colon (０１２０・３０８・８００ read
        // 0120:308・800): such a colon is taken as the dot.
        if (telLabel().match(text(i)).hasMatch()) {
            const QString& d = prepared_[i].dashed;
            QString joined = d;
            auto digit = [&](qsizetype k) { return k >= 0 && k < d.size() && d[k] >= u'0' && d[k] <= u'9'; };
            auto dash = [&](qsizetype k) { return k >= 0 && k < d.size() && kDashes.contains(d[k]); };
            for (qsizetype k = 0; k < d.size(); ++k) {
                if (d[k].isLetter() && !dash(k)
                    && ((digit(k - 1) && dash(k + 1) && digit(k + 2)) || (digit(k - 2) && dash(k - 1) && digit(k + 1))))
                    joined[k] = u'-';
                if (d[k] == u':' && digit(k - 1) && digit(k + 1))
                    joined[k] = u'-';
            }
            if (joined != d)
                findTelephonesIn(i, joined);
            // An area code in brackets after the label begins with 0; one
            // that does not lost its 0 to the reading (（〇八〇）八八八四ー五八〇七
            // in a soft serif read cell by cell as （八八〇）…), and the number
            // is a telephone number all the same.
            static const QRegularExpression areaMisread =
                re(QStringLiteral("[(（][1-9][0-9]{1,4}[)）][0-9]{1,4}%1[0-9]{4}(?![0-9])").arg(kDash));
            for (auto it = areaMisread.globalMatch(d); it.hasNext();) {
                const auto m = it.next();
                const int b = int(m.capturedStart()), e = int(m.capturedEnd());
                if (!claimedByNumber(i, b, e))
                    add(i, b, e, QStringLiteral("tel"));
            }
        }
        findMisreadNumbers(i);
    }

    // The layout can end a line at the blank after a bracketed area code
    // (（〇三）　一八一六・一五九五 down a column, where the turned bracket
    // leaves most of its cell blank): a line that ends in an area code in
    // brackets, with nothing but a telephone label before it, and the line
    // that goes on from it in its column (on its row), which begins with
    // the rest of a telephone number, hold that number between them.
    void findAreaCodesApart()
    {
        static const QRegularExpression code =
            re(QStringLiteral("^(?:%1[:：]?)?(?<area>[(（]0[0-9]{1,4}[)）])$").arg(telLabel().pattern()));
        for (int i = 0; i < lines_.size(); ++i) {
            const auto c = code.match(prepared_[i].digitish);
            if (!c.hasMatch())
                continue;
            const QString area = c.captured(u"area");
            for (int j = 0; j < lines_.size(); ++j) {
                if (j == i || !goesOnFrom(i, j))
                    continue;
                for (const QString* digits : {&prepared_[j].dashed, &prepared_[j].digitish}) {
                    const auto m = telPattern().match(area + *digits);
                    const int e = int(m.capturedEnd()) - int(area.size());
                    if (!m.hasMatch() || m.capturedStart() != 0 || e <= 0 || !telephoneWhole(m.captured())
                        || claimedByNumber(j, 0, e, false))
                        continue;
                    matches_.removeIf([&](const Match& z) { return (z.kind == u"zip" || z.kind == u"tel") && z.line == j && z.end <= e; });
                    const int value = joinedValues_++;
                    matches_.append({i, int(c.capturedStart(u"area")), int(c.capturedEnd(u"area")), QStringLiteral("tel"), value});
                    matches_.append({j, 0, e, QStringLiteral("tel"), value, true});
                    break;
                }
            }
        }
    }

    // A long number recognition read badly (letters for some digits, a
    // bracket or dash lost or doubled) fits none of the patterns; a run of
    // nine digits and more, mostly digits, is kept as a telephone number (a
    // twelve-digit one as such) rather than lost.
    void findMisreadNumbers(int i)
    {
        static const QRegularExpression run = re(
            QStringLiteral("[0-9(（][0-9()（）OoIlUuSsBDQZz%1]{8,}[0-9)）]").arg(kDash.mid(1, kDash.size() - 2)));
        // Recognition's misreadings are Latin: kanji numerals take no part.
        const QString digits = readDigits(text(i));
        for (auto it = run.globalMatch(digits); it.hasNext();) {
            const auto m = it.next();
            const int count = digitCount(m.capturedView());
            if (count < 9 || count * 10 < int(m.capturedLength()) * 6)
                continue;
            const int b = int(m.capturedStart()), e = int(m.capturedEnd());
            // A telephone number or postcode the patterns found inside the
            // run, with fewer digits than it, is part of it: the run is the
            // longer reading ((090)0556―5537 read (090)055615537, of which
            // 055615537 fits as a number of nine digits after its label).
            // Not so a whole telephone number, ten or eleven digits in its
            // groups: what the run has beyond it is no part of it (specks of
            // the paper's grain past its end read as "(0").
            const bool claimed = std::any_of(matches_.begin(), matches_.end(), [&](const Match& z) {
                if (!overlaps(z, i, b, e) || !(z.kind == u"tel" || z.kind == u"email" || z.kind == u"zip" || z.kind == u"num12"))
                    return false;
                const bool shorterInside = (z.kind == u"tel" || z.kind == u"zip") && z.begin >= b && z.end <= e
                                           && digitCount(QStringView(digits).mid(z.begin, z.end - z.begin)) < count
                                           && !(z.kind == u"tel" && telephoneWhole(prepared_[i].dashed.mid(z.begin, z.end - z.begin)));
                return !shorterInside;
            });
            // (A telephone number begins with 0 or its bracket: a run of
            // twelve digits at most that does not, with no bracket in it,
            // is a twelve-digit number, garbled or cut short where it has
            // fewer: 8640 8369 0644 read as 8640836906++. One that has a
            // bracket is a telephone number that lost its first characters:
            // 120)75911 of (0120)759-11….)
            const QStringView runText = m.capturedView();
            const bool bracketed = runText.contains(u'(') || runText.contains(u')') || runText.contains(u'（') || runText.contains(u'）');
            const bool num12 = count <= 12 && !bracketed && digits[b] != u'0';
            if (!claimed)
                add(i, b, e, num12 ? QStringLiteral("num12") : QStringLiteral("tel"));
        }
    }

    void findTelephonesIn(int i, const QString& digits)
    {
        const bool labelled = telLabel().match(text(i)).hasMatch();
        for (auto it = telPattern().globalMatch(digits); it.hasNext();)
            takeTelephone(i, it.next(), labelled, false);
        if (labelled)
            for (auto it = telSpeckPattern().globalMatch(digits); it.hasNext();)
                takeTelephone(i, it.next(), labelled, true);
    }

    void takeTelephone(int i, const QRegularExpressionMatch& m, bool labelled, bool speck)
    {
        const QStringView s = m.capturedView();
        if (speck && !std::any_of(s.begin(), s.end(), [](QChar c) { return kDashes.contains(c) || c == u'(' || c == u')'; }))
            return;
        int count = digitCount(s);
        if (s.startsWith(u"+81"))
            count -= 1; // the country code's 81 stands in for the leading 0
        const bool plausible = count == 10 || count == 11 || (labelled && count == 9);
        // The reading with strokes taken as dashes can end a number of
        // kanji numerals at a 一 that is its numeral (（〇八〇）五二二〇七九一六
        // read as ending in 七九-六), or cut it short to a postcode
        // (〇七〇ー一七六八ー一九一七 as 070-1768-19-7, whose 070-1768
        // is one): a longer number read with the 一 as a numeral takes in
        // the shorter one.
        const int b = int(m.capturedStart()), e = int(m.capturedEnd());
        if (plausible && !claimedByNumber(i, b, e, false)) {
            matches_.removeIf([&](const Match& z) { return z.kind == u"zip" && z.line == i && z.begin >= b && z.end <= e; });
            add(i, b, e, QStringLiteral("tel"));
        }
    }

    void findNumbersIn(int i, const QString& digits)
    {
        for (auto it = num12Pattern().globalMatch(digits); it.hasNext();) {
            const auto m = it.next();
            if (!claimedByNumber(i, int(m.capturedStart()), int(m.capturedEnd())))
                add(i, int(m.capturedStart()), int(m.capturedEnd()), QStringLiteral("num12"));
        }
        findTelephonesIn(i, digits);
        // Three digits and four after a 0 that a dash and more digits follow
        // are no postcode but a telephone number whose last group the
        // reading lost in part or garbled (〇八〇ー三五四八ー四四ー): it is
        // taken with the digits and dashes that go on after it, to the end
        // of its line if they reach it (where the number's ink goes on
        // along its column).
        static const QRegularExpression goesOn = re(QStringLiteral("^(?:%1{1,2}[0-9]+)+(?:%1{1,2}$)?").arg(kDash));
        for (auto it = zipPattern().globalMatch(digits); it.hasNext();) {
            const auto m = it.next();
            const int b = int(m.capturedStart());
            int e = int(m.capturedEnd());
            const auto more = goesOn.match(QStringView(digits).mid(e));
            const bool telephone = digits[b] == u'0' && more.hasMatch();
            if (telephone)
                e += int(more.capturedLength());
            if (!claimedByNumber(i, b, e))
                add(i, b, e, telephone ? QStringLiteral("tel") : QStringLiteral("zip"));
        }
    }

    // A postcode whose dash the reading lost, a blank or a dot in its place
    // (392－5099 read as 392 5099, ６４２-５８２８ as 542.5929) or nothing
    // (a soft serif's 4 and dash run together, 664-7870 read as 6647870),
    // on a line of its own: taken where the line after it (in reading
    // order, or just after it on the page) begins with an address or its
    // label. Seven digits elsewhere are no postcode without their 〒.
    void findPostcodeDashLost(int i)
    {
        static const QRegularExpression alone = re(QStringLiteral("^〒?\\s*[0-9]{3}(?:\\s+|\\s*[.,]\\s*|)[0-9]{4}$"));
        if (!alone.match(lines_[i].text.normalized(QString::NormalizationForm_KC).trimmed()).hasMatch())
            return;
        const int e = int(text(i).size());
        for (int j = 0; j < lines_.size(); ++j) {
            if (j == i || !(j == i + 1 || justBefore(i, j)) || lines_[j].vertical != lines_[i].vertical)
                continue;
            const auto label = addressLabel().match(text(j));
            const auto head = prefecturePattern().match(text(j));
            if ((label.hasMatch() && label.capturedStart() == 0) || (head.hasMatch() && head.capturedStart() == 0)) {
                if (!claimedByNumber(i, 0, e))
                    add(i, 0, e, QStringLiteral("zip"));
                return;
            }
        }
    }

    // A label alone on its line (氏名 / 住所 / 生年月日): its value is on the next line.
    bool labelOnly(int i, const QRegularExpression& label) const
    {
        const auto m = label.match(text(i));
        return m.hasMatch() && m.capturedEnd() >= text(i).size();
    }

    // Whether line i is the value of a label alone on its line: the line
    // after the label in reading order, where it also lies after it on the
    // page, or whatever line goes on from the label's end on the page. The
    // layout can give a column's labels as one block and the values as the
    // next: then the line after お名前 is the birth date of the column
    // before it, and the name below お名前 comes two lines later.
    bool valueOfLabelBefore(int i, const QRegularExpression& label) const
    {
        if (i > 0 && labelOnly(i - 1, label) && liesAfter(i - 1, i))
            return true;
        for (int j = 0; j < lines_.size(); ++j)
            if (j != i && j != i - 1 && goesOnFrom(j, i) && labelOnly(j, label))
                return true;
        return false;
    }

    // Whether line v lies after line l on the page (below it or in a column
    // to its left; below it or to its right on its row).
    bool liesAfter(int l, int v) const
    {
        const QRect a = lines_[l].box, b = lines_[v].box;
        if (a.isEmpty() || b.isEmpty() || lines_[l].vertical != lines_[v].vertical)
            return true;
        if (lines_[v].vertical)
            return b.center().x() <= a.right();
        const bool sameRow = b.center().y() >= a.top() && b.center().y() <= a.bottom();
        return sameRow ? b.center().x() >= a.left() : b.center().y() > a.bottom();
    }

    // Whether line v goes on from where line l ends: in its column (on its
    // row) after a blank of two characters at most.
    bool goesOnFrom(int l, int v) const
    {
        const PiiLine &a = lines_[l], &b = lines_[v];
        if (a.box.isEmpty() || b.box.isEmpty() || a.vertical != b.vertical)
            return false;
        const int thick = a.vertical ? a.box.width() : a.box.height();
        const int overlap = a.vertical ? std::min(a.box.right(), b.box.right()) - std::max(a.box.left(), b.box.left()) + 1
                                       : std::min(a.box.bottom(), b.box.bottom()) - std::max(a.box.top(), b.box.top()) + 1;
        const int gap = a.vertical ? b.box.top() - a.box.bottom() - 1 : b.box.left() - a.box.right() - 1;
        return overlap * 2 >= std::min(thick, a.vertical ? b.box.width() : b.box.height()) && gap >= -thick / 4 && gap <= 2 * thick;
    }

    void findBirthdates(int i)
    {
        // Down a column, the 一 a year in kanji numerals begins with, one
        // level stroke in a cell of its own, is read as a long dash
        // (ー九八〇年十二月十八日生まれ for 一九八〇年…): before the three
        // numerals of a year from 1800 on and its 年, a dash is that 一.
        static const QRegularExpression yearsOne = re(QStringLiteral("[ー―−‐\\-](?=[八九][〇一二三四五六七八九]{2}年)"));
        // Read small, a year's 年 after its four digits comes back as a
        // dash now and then (1975ー6月25日生まれ): a dash between a year and
        // a month's number and 月 is that 年. (A date set with dashes has no
        // 月 after its month.)
        static const QRegularExpression yearsNen = re(QStringLiteral("(?<=(?:18|19|20)[0-9]{2})[ー―−‐\\-](?=[0-9]{1,2}月)"));
        QString t = text(i);
        for (auto it = yearsOne.globalMatch(t); it.hasNext();)
            t[it.next().capturedStart()] = u'一';
        for (auto it = yearsNen.globalMatch(t); it.hasNext();)
            t[it.next().capturedStart()] = u'年';
        // Down a column the vertical model reads a kanji numeral now and
        // then as the katakana of like shape (昭和ニナニ年 for 昭和二十二年:
        // ニ for 二, ナ for 十). In a run of numerals after an era's name, a
        // 年 or a 月, before the 年, 月 or 日 that ends it, they are those
        // numerals.
        static const QRegularExpression lookalikes =
            re(QStringLiteral("(?<=%1|年|月)[〇一二三四五六七八九十ニナ]{1,4}(?=[年月日目])").arg(kEras));
        for (auto it = lookalikes.globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            for (qsizetype k = m.capturedStart(); k < m.capturedEnd(); ++k)
                t[k] = t[k] == u'ニ' ? u'二' : t[k] == u'ナ' ? u'十' : t[k];
        }
        const auto label = birthLabel().match(t);
        const bool previousIsLabel = valueOfLabelBefore(i, birthLabel());
        bool found = false;
        for (auto it = datePattern().globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            const int e = int(m.capturedEnd());
            const bool bornAfter = e < t.size() && t[e] == u'生';
            const bool labelBefore = label.hasMatch() && label.capturedStart() < m.capturedStart();
            if (bornAfter || labelBefore || previousIsLabel) {
                add(i, int(m.capturedStart()), e + (bornAfter ? 1 : 0), QStringLiteral("birthdate"));
                found = true;
            }
        }
        // A label with a date the patterns cannot read (a misread digit, a
        // missing 年): keep the rest of the line rather than lose it. In
        // kanji numerals down a column the era and the year's numerals can
        // be read as other kanji and strokes (昭生||十和八年十月一日 for
        // 昭和二十八年十月一日): the rest is a date where two of 年, 月 and
        // 日 come after a numeral.
        if (!found && label.hasMatch() && label.capturedStart(0) >= 0 && label.captured(1) != u"生まれ") {
            int b = int(label.capturedEnd());
            const int e = t.size();
            if (digitCount(QStringView(t).mid(b)) >= 2 || kanjiDateMarks(QStringView(t).mid(b)) >= 2)
                add(i, b, e, QStringLiteral("birthdate"));
        }
    }

    // Where the address that begins at `from` ends: before a telephone or
    // mail label; where running text follows it (です。, にお越しください),
    // after its last number, building or room.
    int addressEnd(int i, int from) const { return addressEndIn(prepared_[i], from); }

    static int addressEndIn(const Prepared& p, int from)
    {
        const QString& t = p.compact;
        const auto stop = addressStop().match(t, from);
        const int e = stop.hasMatch() ? int(stop.capturedStart()) : int(t.size());
        const auto prose = continuationStop().match(t, from);
        if (!prose.hasMatch() || prose.capturedStart() >= e)
            return e;
        const QString head = p.digitish.left(prose.capturedStart());
        // A kanji numeral inside a place's name (河原町通三条上る恵比須町。,
        // 六本木, 四谷) is no block number: where the name goes on after it
        // in kanji, the address does not end at it.
        auto inName = [&](const QRegularExpressionMatch& m) {
            const int end = int(m.capturedEnd());
            for (int k = int(m.capturedStart()); k < end; ++k)
                if (!(head[k] >= u'0' && head[k] <= u'9') || (t[k] >= u'0' && t[k] <= u'9'))
                    return false;
            static const QRegularExpression nameGoesOn = re(QStringLiteral("^(?![丁番号階室十百])\\p{Han}"));
            return end < head.size() && nameGoesOn.match(QStringView(t).mid(end)).hasMatch();
        };
        int last = -1;
        for (auto it = addressTail().globalMatch(head, from); it.hasNext();) {
            const auto m = it.next();
            if (!inName(m))
                last = int(m.capturedEnd());
        }
        return last > from ? last : int(prose.capturedStart());
    }

    void findAddresses(int i)
    {
        const QString& t = text(i);
        const int before = int(matches_.size());
        for (auto it = prefecturePattern().globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            const int e = addressEnd(i, int(m.capturedEnd()));
            const QStringView rest = QStringView(t).mid(m.capturedEnd(), e - m.capturedEnd());
            static const QRegularExpression townish = re(QStringLiteral("[市区町村郡0-9]"));
            if (rest.size() >= 2 && townish.match(rest.toString()).hasMatch())
                add(i, int(m.capturedStart()), e, QStringLiteral("address"));
        }
        for (auto it = townPattern().globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            add(i, int(m.capturedStart()), addressEnd(i, int(m.capturedEnd())), QStringLiteral("address"));
        }
        const auto label = addressLabel().match(t);
        if (label.hasMatch()) {
            const int b = int(label.capturedEnd());
            const int e = addressEnd(i, b);
            if (e - b >= 2)
                add(i, b, e, QStringLiteral("address"));
        }
        // The value of a label alone on its line, and a line that goes on
        // with the address (building, room), belong to it. The line the
        // address goes on from is the one before in reading order or the one
        // just before on the page: the layout can read another column
        // between the two lines of an address, or cut the first in two.
        const bool previousIsLabel = valueOfLabelBefore(i, addressLabel());
        bool previousEndsAddress = i > 0 && endsWithAddress(i - 1);
        for (int j = 0; j < lines_.size() && !previousEndsAddress; ++j)
            previousEndsAddress = j != i && justBefore(j, i) && endsWithAddress(j);
        if (int(matches_.size()) != before || t.isEmpty())
            return;
        if (previousIsLabel) {
            add(i, 0, addressEnd(i, 0), QStringLiteral("address"));
            return;
        }
        if (previousEndsAddress && continuesAddress(i)) {
            const int b = strayMarks(t);
            add(i, b, addressEnd(i, b), QStringLiteral("address"));
            return;
        }
        if (goesOnWithTown(i))
            return;
        // After an address that ends with 番 or 丁目, a number alone is its
        // last number, its 号 lost to recognition (二十番 / 十二) or read as
        // another character (7番 / 3号 read 3全, 3純), and a line
        // that ends with a room or 号 is the rest of it, however garbled the
        // reading of the building before (二十四番 / 十七号 栄マンション
        // 九〇九号室 read 証旦深マシンション如〇如史室).
        static const QRegularExpression roomOrNumber = re(QStringLiteral("(号|号室|室|階|[FＦ])$"));
        static const QRegularExpression numbered = re(QStringLiteral("(番|番地|丁目)$"));
        const int nb = strayMarks(t), ne = int(t.size()) - strayMarksAtEnd(t);
        const QString rest = prepared_[i].digitish.mid(nb, ne - nb);
        if (previousEndsAddress && ne > nb
            && (lastNumberAlone().match(rest).hasMatch()
                || (rest.size() <= 24 && roomOrNumber.match(rest).hasMatch() && !anyLabel().match(t).hasMatch()))) {
            for (int l = 0; l < lines_.size(); ++l) {
                if (l == i || lines_[l].vertical != lines_[i].vertical || !(l == i - 1 || justBefore(l, i)) || !endsWithAddress(l))
                    continue;
                const QString& p = text(l);
                if (numbered.match(p.left(p.size() - strayMarksAtEnd(p))).hasMatch()) {
                    add(i, nb, ne, QStringLiteral("address"));
                    return;
                }
            }
        }
        // A town alone on its line, its prefecture misread or left off
        // (横浜市中区山下町), whose block number is the next line (in reading
        // order or on the page): the two lines are the address. The line
        // can end with the block's first number, cut from its 丁目 (県名古屋市
        // 中区栄4 / 丁目25番3号: the prefecture's name a row of its own the
        // layout left out).
        static const QRegularExpression townLine =
            re(QStringLiteral("^[\\p{Han}ヶ々]{1,6}[市区郡][\\p{Han}ヶ々ぁ-ゖァ-ヴー]{1,12}([0-9]{1,3})?$"));
        const int b = strayMarks(t);
        const int e = std::max(b, int(t.size()) - strayMarksAtEnd(t));
        const QString town = t.mid(b, e - b);
        const auto townMatch = townLine.match(town);
        if (!townMatch.hasMatch()) {
            findAddressBrokenAfter(i);
            return;
        }
        if (blockNumberAfter(i, townMatch.capturedLength(1) > 0)) {
            add(i, b, b + int(town.size()), QStringLiteral("address"));
            return;
        }
        findAddressBrokenAfter(i);
    }

    // Whether the line after line i (in reading order or on the page) goes
    // on with an address: a block number, building or room; where line i
    // ends with a number (`cut`), one that begins with that number's 丁目,
    // 番 or 号 (栄4 / 丁目25番3号).
    bool blockNumberAfter(int i, bool cut = false) const
    {
        static const QRegularExpression unit = re(QStringLiteral("^(?:丁目|番地?|号|%1[0-9])").arg(kDash));
        auto goesOn = [&](int j) {
            return continuesAddress(j) && (!cut || unit.match(prepared_[j].digitish.mid(strayMarks(text(j)))).hasMatch());
        };
        bool after = i + 1 < lines_.size() && goesOn(i + 1);
        for (int j = 0; j < lines_.size() && !after; ++j)
            after = j != i && justBefore(i, j) && goesOn(j);
        return after;
    }

    // Whether line i goes on with the town of an address the line before
    // ends short of its block number (福岡県福岡市博多区博多 / 駅前7,
    // 住所：東京都 / 新宿区西新宿1): the two lines read as one take the
    // address on into this one, over a town's name or a number, or over a
    // place name the block number on the line after it ends (東京都新宿区 /
    // 西新宿 / 丁目二十三番四号: a lost 七). Such a line is taken as the
    // address's. A kanji numeral the line before ends with can be the
    // town's (京都府京都市中京区河原町通三 / 条上る恵比須町一): only a digit
    // ends it short of nothing. (A block number in kanji cut there goes on
    // with 丁目, 番 or 号, which continuesAddress takes first.)
    bool goesOnWithTown(int i)
    {
        const QString& t = text(i);
        if (t.isEmpty() || anyLabel().match(t).hasMatch())
            return false;
        static const QRegularExpression tail = re(QStringLiteral(
            "(丁目|番地|番|号室|号|階|[FＦ]|室|%1|[0-9])$").arg(kBuildings));
        static const QRegularExpression townish = re(QStringLiteral("[市区町村郡0-9]"));
        for (int l = 0; l < lines_.size(); ++l) {
            if (l == i || lines_[l].vertical != lines_[i].vertical || !(l == i - 1 || justBefore(l, i)) || !endsWithAddress(l))
                continue;
            const QString& before = text(l);
            const auto m = std::find_if(matches_.begin(), matches_.end(), [&](const Match& a) {
                return a.line == l && a.kind == u"address" && strayMarks(QStringView(before).mid(a.end)) == before.size() - a.end;
            });
            // (A block's last number alone on its line ends the address,
            // whatever its 号 was read as: 3全 / 中村美咲 is no town.)
            if (m == matches_.end() || tail.match(prepared_[l].compact.left(m->end)).hasMatch()
                || lastNumberAlone().match(prepared_[l].digitish.mid(m->begin, m->end - m->begin)).hasMatch())
                continue;
            const Prepared joined = prepare(before.left(m->end) + lines_[i].text);
            if (joined.compact.size() != m->end + t.size())
                continue;
            // (Stray marks at the line's end are no part of it: a speck
            // after its last number reads as a dot, 駅前4 .)
            const int whole = int(t.size()) - strayMarksAtEnd(t);
            const int end = std::min(addressEndIn(joined, m->end) - m->end, whole);
            // (A town and numbers: no Latin letters or brackets, which a
            // reading of specks gives, Tr「0「(「.)
            static const QRegularExpression plain = re(QStringLiteral("^[\\p{Han}ヶ々ぁ-ゖァ-ヴー0-9０-９\\-‐－―−]+$"));
            if (end < 2 || !plain.match(prepared_[i].digitish.left(end)).hasMatch()
                || !(townish.match(prepared_[i].digitish.left(end)).hasMatch() || (end == whole && blockNumberAfter(i))))
                continue;
            add(i, 0, end, QStringLiteral("address"));
            return true;
        }
        return false;
    }

    // An address broken inside its town (東京都新宿 / 区西新宿二丁目…,
    // 京都府京都 / 市中京区…): a line that is nothing but the address's head
    // (after a postcode, if any) and the line after it (in reading order or
    // on the page) read as one give an address reaching into the second.
    void findAddressBrokenAfter(int i)
    {
        const QString& t = text(i);
        int b = strayMarks(t);
        const auto zip = zipPattern().match(prepared_[i].digitish, b);
        if (zip.hasMatch() && zip.capturedStart() == b)
            b = int(zip.capturedEnd());
        int e = int(t.size()) - strayMarksAtEnd(t);
        // (A speck or the edge of the column's ink can also read as a stroke.)
        while (e > b && QStringView(u"-‐|丨!").contains(t[e - 1]))
            --e;
        static const QRegularExpression head = re(QStringLiteral("^[\\p{Han}ヶ々ぁ-ゖァ-ヴー]{2,}$"));
        if (e - b < 2 || !head.match(t.mid(b, e - b)).hasMatch())
            return;
        for (int j = 0; j < lines_.size(); ++j) {
            if (j == i || lines_[j].vertical != lines_[i].vertical || !(j == i + 1 || justBefore(i, j)) || text(j).isEmpty()
                || anyLabel().match(text(j)).hasMatch())
                continue;
            // (Stray marks at the first line's end would end the address.)
            const Prepared joined = prepare(t.left(e) + lines_[j].text);
            if (joined.compact.size() != e + text(j).size())
                continue;
            const auto m = prefecturePattern().match(joined.compact, b);
            if (!m.hasMatch() || m.capturedStart() != b) {
                // A prefecture's name alone, its 都, 府 or 県 misread as the
                // next line's first character or lost (東京 / 部新宿区西新宿
                // 7丁目…): the line after it begins with a town and its
                // block number, which it finds itself, or with an address
                // found on it by another rule (its block number lost from
                // its end, the 丁目 after it on the next line: 東京 /
                // 部新宿区西新宿 / 丁目25番15号).
                if (prefectureNameAlone().match(t.mid(b, e - b)).hasMatch() && (townAtHead(j) || addressAtHead(j))) {
                    add(i, b, e, QStringLiteral("address"));
                    return;
                }
                continue;
            }
            const int end = addressEndIn(joined, int(m.capturedEnd()));
            static const QRegularExpression townish = re(QStringLiteral("[市区町村郡0-9]"));
            const QString rest = joined.compact.mid(m.capturedEnd(), end - m.capturedEnd());
            if (end < e + 2 || !townish.match(rest).hasMatch())
                continue;
            add(i, b, e, QStringLiteral("address"));
            add(j, 0, end - e, QStringLiteral("address"));
            return;
        }
    }

    // Whether an address found on line `j` begins at its head, or after one
    // character (a prefecture's 都, 府 or 県 read as another).
    bool addressAtHead(int j) const
    {
        const int b = strayMarks(text(j));
        return std::any_of(matches_.begin(), matches_.end(),
                           [&](const Match& m) { return m.line == j && m.kind == u"address" && m.begin <= b + 1; });
    }

    // Whether line `j` begins with a town and its block number (see
    // townPattern), or does after one character (a prefecture's 都, 府 or 県
    // read as another).
    bool townAtHead(int j) const
    {
        const QString& t = text(j);
        const int b = strayMarks(t);
        const auto m = townPattern().match(t, b);
        return m.hasMatch() && m.capturedStart() <= b + 1;
    }

    // Whether line `i` goes on with an address from the line before: no
    // label on it, and a block number, building or room is what it begins
    // with.
    bool continuesAddress(int i) const
    {
        const QString& t = text(i);
        if (anyLabel().match(t).hasMatch() || !addressContinuation().match(prepared_[i].digitish).hasMatch())
            return false;
        const int b = strayMarks(t);
        const int e = addressEnd(i, b);
        if (e <= b)
            return false;
        // A telephone number found on the line is none of it: its groups
        // are no block number (0677-5149 after a label misread as TL).
        QString rest = prepared_[i].digitish.mid(b, e - b);
        for (const Match& m : matches_)
            if (m.line == i && m.kind == u"tel" && m.begin < e && m.end > b)
                for (int k = std::max(m.begin, b); k < std::min(m.end, e); ++k)
                    rest[k - b] = u' ';
        return addressContinuation().match(rest).hasMatch();
    }

    bool hasAddress(int i) const
    {
        return std::any_of(matches_.begin(), matches_.end(), [&](const Match& m) { return m.line == i && m.kind == u"address"; });
    }

    // Whether line i ends with an address (stray marks after it aside).
    bool endsWithAddress(int i) const
    {
        const QString& t = text(i);
        return !t.isEmpty() && std::any_of(matches_.begin(), matches_.end(), [&](const Match& m) {
            return m.line == i && m.kind == u"address" && strayMarks(QStringView(t).mid(m.end)) == t.size() - m.end;
        });
    }

    // Whether line l comes just before line v on the page: in the column
    // next to its right (on the row next above it), a blank of a line and a
    // half at most between them, over much of the same stretch; where line
    // v begins with a building's name, a blank narrower than two lines (no
    // other line fits there: the lines' boxes are their ink, a little
    // narrower than the type, and small type is set farther apart for its
    // size; prose lines as far apart go on with no address). Or further
    // down the same column (on along the same row) after a blank of a
    // character and a half at most: the layout ends a line at the blank
    // before a building's name (…十六号　山下コーポ九〇三号室) and takes
    // what follows for a line of its own.
    bool justBefore(int l, int v) const
    {
        const PiiLine &a = lines_[l], &b = lines_[v];
        if (a.box.isEmpty() || b.box.isEmpty() || a.vertical != b.vertical)
            return false;
        const int thick = a.vertical ? std::max(a.box.width(), b.box.width()) : std::max(a.box.height(), b.box.height());
        // The ink of a line is thinner than the cells it is set in: a column
        // of full-width digits and kanji (９丁目２９番２０号) inks 35 pixels
        // where its characters follow one another every 43, and the next
        // column of the same address stands a gap of one and a half inks
        // away. Where a line's characters follow one another at a cell a
        // little longer than its ink is thick, the gap may be a third more
        // than a cell. A cell far longer than the ink is a line read short of
        // characters, and measures nothing.
        auto withinCells = [&](int i, int gap) {
            const PiiLine& p = lines_[i];
            const qint64 ink = p.vertical ? p.box.width() : p.box.height();
            const qint64 along = p.vertical ? p.box.height() : p.box.width();
            const qint64 n = text(i).size();
            return n > 0 && along >= ink * n && along * 4 <= ink * n * 5 && gap * 3 * n <= along * 4;
        };
        const int gap = a.vertical ? a.box.left() - b.box.right() - 1 : b.box.top() - a.box.bottom() - 1;
        const int overlap = a.vertical ? std::min(a.box.bottom(), b.box.bottom()) - std::max(a.box.top(), b.box.top()) + 1
                                       : std::min(a.box.right(), b.box.right()) - std::max(a.box.left(), b.box.left()) + 1;
        const int shorter = a.vertical ? std::min(a.box.height(), b.box.height()) : std::min(a.box.width(), b.box.width());
        static const QRegularExpression building =
            re(QStringLiteral("^[\\p{Han}ァ-ヴー]{1,10}(%1)").arg(kBuildings));
        auto farther = [&] { return gap < thick * 2 && building.match(QStringView(text(v)).mid(strayMarks(text(v)))).hasMatch(); };
        if (gap >= 0 && overlap * 2 >= shorter && (gap * 2 <= thick * 3 || withinCells(l, gap) || withinCells(v, gap) || farther()))
            return true;
        const int thin = a.vertical ? std::min(a.box.width(), b.box.width()) : std::min(a.box.height(), b.box.height());
        const int across = a.vertical ? std::min(a.box.right(), b.box.right()) - std::max(a.box.left(), b.box.left()) + 1
                                      : std::min(a.box.bottom(), b.box.bottom()) - std::max(a.box.top(), b.box.top()) + 1;
        const int along = a.vertical ? b.box.top() - a.box.bottom() - 1 : b.box.left() - a.box.right() - 1;
        return across * 2 >= thin && along >= 0 && along * 2 <= thin * 3;
    }

    int nameEnd(const QString& t, int from) const
    {
        const auto stop = nameStop().match(t, from);
        int e = stop.hasMatch() ? int(stop.capturedStart()) : int(t.size());
        return std::min(e, from + 20);
    }

    void findNames(int i)
    {
        const QString& t = text(i);
        static const QRegularExpression particle = re(QStringLiteral("^[をがはのにともでへや]"));
        for (auto it = nameLabel().globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            const int b = int(m.capturedEnd());
            int e = nameEnd(t, b);
            if (runningText().match(t.mid(b, e - b)).hasMatch()) {
                // Running text after the name (ご担当：山田までご連絡ください)
                // ends it; after a bare 名前 it is prose (名前空間に属して).
                static const QRegularExpression kana = re(QStringLiteral("[ぁ-ゖ、。,]"));
                const int p = int(kana.match(t, b).capturedStart());
                if (m.captured(1) == u"名前" || p <= b + 1)
                    continue;
                e = p;
            }
            // 担当者 is also a word of running text (担当者までご連絡ください):
            // there the name must begin with a kanji or katakana.
            static const QRegularExpression nameStart = re(QStringLiteral("^[\\p{Han}々ァ-ヴ]"));
            if (m.captured(1).contains(u'当') && !nameStart.match(t.mid(b)).hasMatch())
                continue;
            if (e > b && !particle.match(t.mid(b)).hasMatch())
                add(i, b, e, QStringLiteral("name"));
        }
        if (valueOfLabelBefore(i, nameLabel())) {
            const int e = nameEnd(t, 0);
            if (e > 0 && t.size() <= 24 && !anyLabel().match(t).hasMatch() && !runningText().match(t.left(e)).hasMatch())
                add(i, 0, e, QStringLiteral("name"));
        }
        for (auto it = honorificPattern().globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            const QString who = m.captured(1);
            if (who.size() < 2)
                continue;
            const bool excluded = std::any_of(notNames().begin(), notNames().end(),
                                              [&](const QString& w) { return who.endsWith(w); });
            if (!excluded)
                add(i, int(m.capturedStart(1)), int(m.capturedEnd(1)), QStringLiteral("name"));
        }
    }

    // ---- boxes ----------------------------------------------------------

    static double weight(uint cp)
    {
        if (isBlank(cp))
            return 0.5;
        if (cp < 0x2E80 || (cp >= 0xFF61 && cp <= 0xFFDC))
            return 0.55; // Latin, digits, half-width forms
        return 1.0;
    }

    // The line code points [a, b] (inclusive) of line i lie on: its box, or,
    // where recognition took two rows or more for one line (its box more
    // than half again as thick as the matched characters' boxes), the stretch
    // across it of those characters.
    QRect lineBoxOf(int i, int a, int b) const
    {
        const PiiLine& line = lines_[i];
        const QVector<uint>& cps = prepared_[i].cps;
        int nonBlank = 0, first = -1, last = -1;
        for (int k = 0; k < cps.size(); ++k) {
            if (isBlank(cps[k]))
                continue;
            if (k >= a && k <= b) {
                if (first < 0)
                    first = nonBlank;
                last = nonBlank;
            }
            ++nonBlank;
        }
        QVector<QRect> boxes;
        for (const PiiGlyph& g : line.glyphs)
            if (!g.text.trimmed().isEmpty())
                boxes.append(g.box);
        if (boxes.size() != nonBlank || first < 0)
            return line.box;
        QRect r;
        int thickest = 0;
        for (int k = first; k <= last; ++k) {
            r = r.united(boxes[k]);
            thickest = std::max(thickest, line.vertical ? boxes[k].width() : boxes[k].height());
        }
        const QRect lb = line.box;
        if (line.vertical ? lb.width() * 2 <= thickest * 3 : lb.height() * 2 <= thickest * 3)
            return lb;
        return line.vertical ? QRect(r.left(), lb.top(), r.width(), lb.height()) : QRect(lb.left(), r.top(), lb.width(), r.height());
    }

    // Box of code points [a, b] (inclusive) of line i.
    QRect boxOf(int i, int a, int b) const
    {
        const PiiLine& line = lines_[i];
        const QVector<uint>& cps = prepared_[i].cps;
        constexpr int margin = 3;
        // Marks that are small on the page: a colon, a dot, a comma.
        static const QString smallMarks = QStringLiteral(":：;；・･·.,、。．，");

        // Character boxes, when they are one per non-blank code point.
        QVector<int> glyphOf(cps.size(), -1);
        int nonBlank = 0;
        for (int k = 0; k < cps.size(); ++k)
            if (!isBlank(cps[k]))
                glyphOf[k] = nonBlank++;
        int glyphCount = 0;
        for (const PiiGlyph& g : line.glyphs)
            if (!g.text.trimmed().isEmpty())
                ++glyphCount;
        QRect r;
        if (glyphCount == nonBlank && nonBlank > 0) {
            // Character boxes of recognition are approximate (a few pixels
            // off, more for wide kanji), so the box reaches out along the
            // line by up to three quarters of the line's thickness, but never
            // into the neighbouring characters; across the line it covers the
            // whole line.
            QVector<QRect> boxes;
            QVector<QString> glyphTexts;
            for (const PiiGlyph& g : line.glyphs) {
                if (!g.text.trimmed().isEmpty()) {
                    boxes.append(g.box);
                    glyphTexts.append(g.text.trimmed());
                }
            }
            int first = -1, last = -1;
            for (int k = a; k <= b; ++k) {
                if (glyphOf[k] < 0)
                    continue;
                r = r.united(boxes[glyphOf[k]]);
                if (first < 0)
                    first = glyphOf[k];
                last = glyphOf[k];
            }
            const QRect lb = lineBoxOf(i, a, b);
            // Around a mark it misread, recognition can pile the boxes of
            // the characters next to it on one place (携帯：090 read as
            // 携帯・090: the 0, the 9 and the 0 a pixel or a few wide, all at
            // the second 0's left edge). A box far narrower along the line
            // than a character that begins where its neighbour's begins is
            // no character's place, and nor is one a speck's size both
            // along and across the line (03・5661 read right, the 0 a pixel
            // wide and the 3 nine by eight, both on the ・), nor, beside such
            // a one, one as narrow as a 1 (７２１４ read right, the 7 a pixel
            // wide and the 2 twelve of a line 47 high, both on the 1): a match that
            // begins (ends) on such a pile reaches back (on) by a character
            // for each box of its own in the pile, up to the box before
            // (after) the pile.
            const int thickness = line.vertical ? lb.width() : lb.height();
            auto along = [&](const QRect& q) { return line.vertical ? q.top() : q.left(); };
            auto piled = [&](int k) {
                const int length = line.vertical ? boxes[k].height() : boxes[k].width();
                const int across = line.vertical ? boxes[k].width() : boxes[k].height();
                auto besideSpeck = [&](int n) {
                    return n >= 0 && n < boxes.size() && std::abs(along(boxes[k]) - along(boxes[n])) <= 1
                           && (line.vertical ? boxes[n].height() : boxes[n].width()) * 4 < thickness;
                };
                return (length * 4 < thickness || (length * 3 < thickness && (across * 3 < thickness || besideSpeck(k - 1) || besideSpeck(k + 1))))
                       && ((k > 0 && std::abs(along(boxes[k]) - along(boxes[k - 1])) <= 1)
                           || (k + 1 < boxes.size() && std::abs(along(boxes[k]) - along(boxes[k + 1])) <= 1));
            };
            int pileAtFirst = 0, pileAtLast = 0;
            while (first + pileAtFirst <= last && piled(first + pileAtFirst))
                ++pileAtFirst;
            while (last - pileAtLast >= first && piled(last - pileAtLast))
                ++pileAtLast;
            // A box that begins well inside the one before it, a few boxes
            // after a pile at the match's beginning, is where recognition
            // caught up with the characters it had put a place behind
            // (個人番号５１２２ read right, the 5 a pixel wide and the 1 of
            // full size both on the first 2, that 2's box on the second 2
            // and the second 2's over half of it): the first box after the
            // pile stood on the next character's ink too, and the match
            // reaches back by one character more.
            if (pileAtFirst > 0) {
                auto end = [&](const QRect& q) { return line.vertical ? q.bottom() : q.right(); };
                for (int k = first + pileAtFirst + 1; k <= std::min(last, first + pileAtFirst + 3); ++k)
                    if (along(boxes[k]) < end(boxes[k - 1]) - 2) {
                        ++pileAtFirst;
                        break;
                    }
            }
            int before = first - 1, after = last + 1;
            while (pileAtFirst > 0 && before >= 0 && piled(before))
                --before;
            while (pileAtLast > 0 && after < boxes.size() && piled(after))
                ++after;
            const int slack = int(std::ceil(thickness * 0.75));
            const int slackBefore = pileAtFirst > 0 ? pileAtFirst * thickness : slack;
            const int slackAfter = pileAtLast > 0 ? pileAtLast * thickness : slack;
            // A mark that is small on the page (a colon, a dot, a comma)
            // whose box is half a character long along the line or more
            // holds no mark but the ink of the character beside it:
            // recognition can put a stretch of boxes one character off
            // (携帯：０９０ read right, with 携's box over 携帯, 帯's on the
            // colon, the colon's on the first ０ and that 0's on the 9). A
            // match beside such a box reaches over it, up to the box beyond.
            auto markOffItsPlace = [&](int k) {
                return k >= 0 && k < boxes.size() && smallMarks.contains(glyphTexts[k])
                       && (line.vertical ? boxes[k].height() : boxes[k].width()) * 2 >= thickness;
            };
            const bool overMarkBefore = pileAtFirst == 0 && markOffItsPlace(before);
            const bool overMarkAfter = pileAtLast == 0 && markOffItsPlace(after);
            const QRect markBefore = overMarkBefore ? boxes[before] : QRect(), markAfter = overMarkAfter ? boxes[after] : QRect();
            if (overMarkBefore)
                --before;
            if (overMarkAfter)
                ++after;
            // A neighbour's box that reaches over the whole of the match's
            // first (last) box is no character's place either: recognition
            // can stretch one character's box over those after it (携帯：
            // 03-5563-0391 read right, 帯's box reaching to the line's end
            // and the digits' boxes squeezed into its last two thirds, the
            // 0's a character after the 0's ink). The box beyond it bounds
            // the match.
            auto endOf = [&](const QRect& q) { return line.vertical ? q.bottom() : q.right(); };
            while (before >= 0 && endOf(boxes[before]) >= endOf(boxes[first]))
                --before;
            while (after < boxes.size() && along(boxes[after]) <= along(boxes[last]))
                ++after;
            if (line.vertical) {
                int y0 = r.top() - slackBefore, y1 = r.bottom() + slackAfter;
                if (overMarkBefore)
                    y0 = std::min(y0, markBefore.top());
                if (overMarkAfter)
                    y1 = std::max(y1, markAfter.bottom());
                if (before >= 0)
                    y0 = std::max(y0, std::min(r.top(), boxes[before].bottom() + 1));
                if (after < boxes.size())
                    y1 = std::min(y1, std::max(r.bottom(), boxes[after].top() - 1));
                r = QRect(QPoint(std::min(r.left(), lb.left()), y0), QPoint(std::max(r.right(), lb.right()), y1));
            } else {
                int x0 = r.left() - slackBefore, x1 = r.right() + slackAfter;
                if (overMarkBefore)
                    x0 = std::min(x0, markBefore.left());
                if (overMarkAfter)
                    x1 = std::max(x1, markAfter.right());
                if (before >= 0)
                    x0 = std::max(x0, std::min(r.left(), boxes[before].right() + 1));
                if (after < boxes.size())
                    x1 = std::min(x1, std::max(r.right(), boxes[after].left() - 1));
                r = QRect(QPoint(x0, std::min(r.top(), lb.top())), QPoint(x1, std::max(r.bottom(), lb.bottom())));
            }
            r = r.adjusted(-margin, -margin, margin, margin);
        } else {
            // Estimated from the characters' place along the line, with room
            // for the estimate's error: three quarters of a full-width
            // character on each side, never beyond the line (plus margin).
            // Two small marks or more that end the line after the match
            // take no room: a soft scan's reading can end a line with marks
            // no ink stands for (愛知県名古屋市中区栄。.., its box ending with
            // 栄's ink), and weighed as characters they would pull the
            // match's end up short of its last character. (A line's one
            // full stop is ink of its own, and keeps its room.)
            auto smallMark = [](uint cp) { return cp <= 0xFFFF && smallMarks.contains(QChar(char16_t(cp))); };
            int marksFrom = int(cps.size()), marks = 0;
            for (; marksFrom > b + 1 && (isBlank(cps[marksFrom - 1]) || smallMark(cps[marksFrom - 1])); --marksFrom)
                marks += smallMark(cps[marksFrom - 1]) ? 1 : 0;
            if (marks < 2)
                marksFrom = int(cps.size());
            double total = 0, start = 0, stop = 0;
            for (int k = 0; k < cps.size(); ++k) {
                const double w = k >= marksFrom ? 0.0 : weight(cps[k]);
                if (k < a)
                    start += w;
                if (k <= b)
                    stop += w;
                total += w;
            }
            if (total <= 0)
                total = 1;
            const QRect lb = line.box;
            if (line.vertical) {
                const double len = lb.height();
                const int slack = int(std::ceil(lb.width() * 0.75));
                const int y0 = std::max(lb.top(), int(std::floor(lb.top() + len * start / total)) - slack);
                const int y1 = std::min(lb.bottom() + 1, int(std::ceil(lb.top() + len * stop / total)) + slack);
                r = QRect(QPoint(lb.left(), y0), QPoint(lb.right(), y1 - 1));
            } else {
                const double len = lb.width();
                const int slack = int(std::ceil(lb.height() * 0.75));
                const int x0 = std::max(lb.left(), int(std::floor(lb.left() + len * start / total)) - slack);
                const int x1 = std::min(lb.right() + 1, int(std::ceil(lb.left() + len * stop / total)) + slack);
                r = QRect(QPoint(x0, lb.top()), QPoint(x1 - 1, lb.bottom()));
            }
            r = r.adjusted(-margin, -margin, margin, margin);
        }
        return r.intersected(QRect(QPoint(0, 0), imageSize_));
    }

    QVector<PiiHit> hits() const
    {
        QVector<Match> ordered = matches_;
        std::stable_sort(ordered.begin(), ordered.end(), [](const Match& x, const Match& y) {
            return x.line != y.line ? x.line < y.line : x.begin < y.begin;
        });
        QVector<PiiHit> out;
        QVector<int> values; // each hit's Match::value
        for (const Match& m : ordered) {
            const Prepared& p = prepared_[m.line];
            const int a = p.srcOf[m.begin];
            const int b = p.srcOf[m.end - 1];
            PiiHit h;
            h.kind = m.kind;
            QVector<uint> part(p.cps.begin() + a, p.cps.begin() + b + 1);
            h.text = QString::fromUcs4(reinterpret_cast<const char32_t*>(part.constData()), part.size()).trimmed();
            h.box = boxOf(m.line, a, b);
            h.lineBox = lineBoxOf(m.line, a, b).intersected(QRect(QPoint(0, 0), imageSize_));
            h.vertical = lines_[m.line].vertical;
            h.line = m.line;
            if (h.box.width() <= 0 || h.box.height() <= 0)
                continue;
            // (A value's parts on two lines are one hit, on the line of
            // its first part.)
            const qsizetype other = m.value >= 0 ? values.indexOf(m.value) : -1;
            if (other >= 0) {
                PiiHit& o = out[other];
                o.text = m.goesOn ? o.text + h.text : h.text + o.text;
                o.line = m.goesOn ? o.line : h.line;
                o.box = o.box.united(h.box);
                o.lineBox = o.lineBox.united(h.lineBox);
                continue;
            }
            out.append(h);
            values.append(m.value);
        }
        return out;
    }
};

} // namespace

QStringList prefectureNames()
{
    QStringList out = {QStringLiteral("北海道"), QStringLiteral("東京都"), QStringLiteral("京都府"), QStringLiteral("大阪府")};
    for (const QString& name : kKenNames.split(QLatin1Char('|')))
        out.append(name + QStringLiteral("県"));
    return out;
}

QVector<PiiHit> findPersonalData(const QVector<PiiLine>& lines, const QSize& imageSize)
{
    return Finder(lines, imageSize).run();
}

QVector<PiiHit> findSidewaysEmails(const QVector<PiiLine>& columns, const QSize& imageSize, bool dotted)
{
    // A name of two characters at least, the @ as the reading gives it, a
    // domain of four at least that ends in a letter (its dots may be lost).
    // The @ is a letter in a circle: the reading gives it as an enclosed
    // number or letter (④, ⑦, ⑳), ©, ® or の, once or twice (@⑦, "@ の"),
    // bracketed or not (the bracket a word apart too), and may set it
    // apart as a word of its own; a domain's last part may stand apart
    // after its dot. Where the @ is so loosely read (の, a kana of the
    // text, or set apart by a blank) the domain keeps a dot: two words of
    // nonsense about a の are no address.
    // On a tilted page the ring and its tail can come back as a capital Q
    // between lower-case letters (naokitakahashiQexample.cojp, at 0.8
    // degrees): loosely read too.
    static const QRegularExpression address = re(QStringLiteral(
        "[A-Za-z0-9][A-Za-z0-9._%+\\-]+( ?(?:[(\\[] ?)?[@＠©®\\x{2460}-\\x{24FF}の](?: ?[@＠©®\\x{2460}-\\x{24FF}の])?[)\\]]? ?|(?<=[a-z0-9])Q(?=[a-z]))"
        "([A-Za-z0-9][A-Za-z0-9.,\\-]{2,}[A-Za-z](?:[.,] [A-Za-z]{2,}(?![A-Za-z0-9]))?)"));
    auto latin = [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; };
    QVector<PiiHit> out;
    for (int i = 0; i < columns.size(); ++i) {
        const PiiLine& w = columns[i];
        // Which glyph each character of the text is (blanks are none).
        QVector<int> glyphOf(w.text.size(), -1);
        int glyphs = 0;
        for (qsizetype k = 0; k < w.text.size(); ++k) {
            if (w.text[k].isSpace())
                continue;
            glyphOf[k] = glyphs;
            if (w.text[k].isHighSurrogate() && k + 1 < w.text.size())
                glyphOf[++k] = glyphs;
            ++glyphs;
        }
        for (auto it = address.globalMatch(w.text); it.hasNext();) {
            const auto m = it.next();
            const QString at = m.captured(1);
            const bool loose = dotted || at.contains(u'の') || at.contains(u' ') || at == u"Q";
            // Set straight on a tilted page, the reading can keep the @
            // itself and lose every dot of the domain
            // (yuminakamura@examplenejp for yuminakamura@example.ne.jp at
            // 0.9 degrees). An @ read as one between a name of four letters
            // and more and a domain of eight lower-case letters and more
            // makes an address without a dot: the nonsense of Japanese
            // columns set straight (ShK@8Kne) is no such run.
            static const QRegularExpression longDomain(QStringLiteral("^[a-z]{8,}$"));
            const bool plainAt = at == u"@" || at == u"＠";
            const bool longEnough = plainAt && m.capturedStart(1) - m.capturedStart(0) >= 4
                && longDomain.match(m.captured(2)).hasMatch();
            if (loose && !m.captured(2).contains(u'.') && !m.captured(2).contains(u',') && !(dotted && longEnough))
                continue;
            // The whole run of Latin around the match: a letter the reading
            // put on either side of the address is still of its ink. The
            // reading can set a blank inside the address's name where its
            // letters stand no further apart than elsewhere (keiko_wata
            // nabe@mail.example.jp, in smaller type: 9 pixels between a and n
            // in a column 43 wide, as between its other letters): the run
            // goes on over a blank between two letters less than a quarter
            // of the column's width apart on the page. (A word's blank sets
            // its letters apart by a third of the width and more: the
            // misread label before an address stays apart.)
            auto near = [&](int before, int after) {
                if (glyphs != w.glyphs.size() || glyphOf[before] < 0 || glyphOf[after] < 0)
                    return false;
                const QRect x = w.glyphs[glyphOf[before]].box, y = w.glyphs[glyphOf[after]].box;
                return (y.top() - x.bottom()) * 4 < w.box.width();
            };
            int b = int(m.capturedStart()), e = int(m.capturedEnd());
            for (;;) {
                while (b > 0 && latin(w.text[b - 1]))
                    --b;
                if (b < 2 || w.text[b - 1] != u' ' || !latin(w.text[b - 2]) || !near(b - 2, b))
                    break;
                --b;
            }
            for (;;) {
                while (e < w.text.size() && latin(w.text[e]))
                    ++e;
                if (e + 1 >= w.text.size() || w.text[e] != u' ' || !latin(w.text[e + 1]) || !near(e - 1, e + 1))
                    break;
                ++e;
            }
            QRect box;
            if (glyphs == w.glyphs.size()) {
                for (int k = b; k < e; ++k)
                    if (glyphOf[k] >= 0)
                        box = box.united(w.glyphs[glyphOf[k]].box);
            } else {
                box = w.box;
            }
            constexpr int margin = 3;
            box = QRect(QPoint(w.box.left(), box.top()), QPoint(w.box.right(), box.bottom()));
            PiiHit h;
            h.kind = QStringLiteral("email");
            h.text = w.text.mid(b, e - b);
            h.box = box.adjusted(-margin, -margin, margin, margin).intersected(QRect(QPoint(0, 0), imageSize));
            h.lineBox = w.box.intersected(QRect(QPoint(0, 0), imageSize));
            h.vertical = true;
            h.line = i;
            if (!h.box.isEmpty())
                out.append(h);
        }
    }
    return out;
}

bool inSpeck(int x, int y, const uchar* grey, qsizetype bytesPerLine, const QSize& size)
{
    constexpr int inkLevel = 150;
    const QRect image(QPoint(0, 0), size);
    auto dark = [&](const QPoint& q) { return image.contains(q) && grey[qsizetype(q.y()) * bytesPerLine + q.x()] < inkLevel; };
    if (!dark(QPoint(x, y)))
        return false;
    // (Gathered until it is plainly larger than a speck or two side by side.)
    std::array<QPoint, 10> patch;
    int n = 0, left = x, right = x, top = y, bottom = y;
    patch[size_t(n++)] = QPoint(x, y);
    for (int k = 0; k < n; ++k) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const QPoint q(patch[size_t(k)].x() + dx, patch[size_t(k)].y() + dy);
                if (!dark(q) || std::find(patch.begin(), patch.begin() + n, q) != patch.begin() + n)
                    continue;
                left = std::min(left, q.x());
                right = std::max(right, q.x());
                top = std::min(top, q.y());
                bottom = std::max(bottom, q.y());
                if (n == int(patch.size()) || right - left >= 4 || bottom - top >= 4)
                    return false;
                patch[size_t(n++)] = q;
            }
        }
    }
    // Four by four at most, and ten pixels at most (the patch holds no
    // more); a dot of type fills its square, three by three and more.
    const int wide = right - left + 1, high = bottom - top + 1;
    return std::min(wide, high) < 3 || n < wide * high;
}

QRect fitToInk(const QRect& box, const QRect& lineBox, bool vertical, const uchar* grey, qsizetype bytesPerLine,
               const QSize& size)
{
    constexpr int margin = 3;
    constexpr int inkLevel = 150;
    const QRect image(QPoint(0, 0), size);
    QRect r = box.intersected(image);
    if (r.isEmpty() || !grey)
        return r;
    // Work in (along, across) coordinates; for a vertical line along is y.
    auto isInk = [&](int along, int across) {
        const int x = vertical ? across : along, y = vertical ? along : across;
        return image.contains(x, y) && grey[qsizetype(y) * bytesPerLine + x] < inkLevel;
    };
    int a0 = vertical ? r.top() : r.left(), a1 = vertical ? r.bottom() : r.right();
    int c0 = vertical ? r.left() : r.top(), c1 = vertical ? r.right() : r.bottom();
    const int thickness = std::max(8, vertical ? lineBox.width() : lineBox.height());
    // Ink in a row across the line's run [a0, a1], growing by `step` across:
    // three pixels side by side at least, as a stroke has them, or the tip
    // of a stroke that runs across the line from the rows before (as 号's
    // lowest stroke sticks out beyond a column's narrow digits), straight
    // or slanting: the ends of a turned bracket in a column (︵ for （)
    // curve off to the side a pixel or two thick, each pixel a row further
    // out than the one before, and reach past the digits below on both
    // sides; the box stopped a pixel short of them. Specks of
    // noise (a pixel or two, or a blob of a few apart from the rows before)
    // do not count, however many share the row, nor a speck (see inSpeck)
    // three pixels wide or high (one above a line, within a fifth of the
    // line from its type, took the box across to it).
    auto speck = [&](int along, int across) {
        return inSpeck(vertical ? across : along, vertical ? along : across, grey, bytesPerLine, size);
    };
    // Whether ink at (along, across) goes on inward by two rows, each a
    // pixel along at most from the one before.
    auto tipOf = [&](int along, int across, int step) {
        for (int d = -1; d <= 1; ++d)
            if (isInk(along + d, across - step))
                for (int e = -1; e <= 1; ++e)
                    if (isInk(along + d + e, across - 2 * step))
                        return true;
        return false;
    };
    auto rowInk = [&](int across, int step, int from, int to) {
        int run = 0;
        for (int a = from; a <= to; ++a) {
            run = isInk(a, across) ? run + 1 : 0;
            if (run > 0 && tipOf(a, across, step) && !speck(a, across))
                return true;
            if (run >= 3 && !speck(a, across))
                return true;
        }
        return false;
    };
    auto columnInk = [&](int along) {
        int n = 0;
        for (int c = c0; c <= c1 && n < 2; ++c)
            n += isInk(along, c) ? 1 : 0;
        return n >= 2;
    };
    // Across: strokes beyond the edge, over gaps of up to a fifth of the
    // line from the type's own ink. That is looked for stretch by stretch
    // along the line, each about two characters long, from where the
    // type inside the box ends there: on a page left tilted a long line
    // drifts across its box by some pixels over its length (27 over 1750
    // at 0.9 degrees), and at the end where its type keeps off the box's
    // edge the strokes of the line beside it (a short line set flush right
    // above or below) lie as near that edge as a descender would.
    const int reachAcross = int(std::ceil(thickness * 0.35)), gapAcross = std::max(3, thickness / 5);
    const int stretch = 2 * thickness;
    auto growAcross = [&](int edge, int step) {
        const int inner = step > 0 ? c0 : c1;
        int last = edge;
        for (int from = a0; from <= a1; from += stretch) {
            const int to = std::min(a1, from + stretch - 1);
            int own = edge;
            while (own != inner - step && !rowInk(own, step, from, to))
                own -= step;
            if (own == inner - step)
                continue;
            int gap = std::max(0, std::abs(edge - own) - margin);
            for (int c = edge + step; std::abs(c - edge) <= reachAcross && gap <= gapAcross; c += step) {
                if (rowInk(c, step, from, to)) {
                    last = step > 0 ? std::max(last, c) : std::min(last, c);
                    gap = 0;
                } else {
                    ++gap;
                }
            }
        }
        return last == edge ? edge : last + step * margin;
    };
    c0 = growAcross(c0, -1);
    c1 = growAcross(c1, +1);
    // Along: a character the edge cuts into, to its end.
    const int reachAlong = int(std::ceil(thickness * 0.65));
    auto growAlong = [&](int edge, int step) {
        if (!columnInk(edge))
            return edge;
        int a = edge;
        while (std::abs(a + step - edge) <= reachAlong && columnInk(a + step))
            a += step;
        return a + step * margin;
    };
    a0 = growAlong(a0, -1);
    a1 = growAlong(a1, +1);
    const QRect grown = vertical ? QRect(QPoint(c0, a0), QPoint(c1, a1)) : QRect(QPoint(a0, c0), QPoint(a1, c1));
    return grown.intersected(image);
}
