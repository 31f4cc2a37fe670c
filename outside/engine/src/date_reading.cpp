/*
 * Finds dates and times by rewriting a line into a normalised copy and running regular expressions
 * over that copy. The copy carries a map from its characters back to the text as given, and
 * matches are translated through that map before they leave. Dates are read in two passes, first
 * those with a year and then those without, where the second pass skips what the first has
 * claimed. The time after a date is found from the translated positions, so the date's end must
 * come from the same text. A date found without a year still needs a base day to become a real
 * one.
 */
#include "date_reading.h"

#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace DateReading {

namespace {

// A line made readable for the patterns (NFKC, kanji numerals and spaced
// digits as plain digits), with the index in the original text of every
// character.
struct Readable {
    // Kept one entry shorter than `origin`; each step that edits the text has to rebuild both
    // together.
    QString text;
    std::vector<qsizetype> origin; // origin[i]: where text[i] came from; one more entry for the end

    qsizetype startOf(qsizetype i) const { return origin[size_t(i)]; }
    // The end is exclusive and taken from the last matched character, not from the one after it.
    // When one original character folds into several, it is covered whole: "2月㏢" becomes "2月3日"
    // with origins 0, 1, 2, 2, and the end is 2 + 1 = 3.
    qsizetype endOf(qsizetype i) const { return i <= 0 ? origin.front() : origin[size_t(i - 1)] + 1; }
};

// Replaces every match of `re` by what `with` makes of it; the new
// characters take the place of the match's first character.
void replaceAll(Readable& r, const QRegularExpression& re, const std::function<QString(const QRegularExpressionMatch&)>& with)
{
    Readable out;
    qsizetype at = 0;
    auto it = re.globalMatch(r.text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The text between two matches is copied with its origins unchanged.
        for (; at < m.capturedStart(); ++at) {
            out.text += r.text[at];
            out.origin.push_back(r.origin[size_t(at)]);
        }
        const QString replacement = with(m);
        for (qsizetype k = 0; k < replacement.size(); ++k) {
            out.text += replacement[k];
            // Keep the last character's origin at the match's last one, so
            // that the end of a date lies after all of it.
            out.origin.push_back(r.origin[size_t(k + 1 == replacement.size() ? m.capturedEnd() - 1 : m.capturedStart())]);
        }
        at = m.capturedEnd();
    }
    for (; at < r.text.size(); ++at) {
        out.text += r.text[at];
        out.origin.push_back(r.origin[size_t(at)]);
    }
    // The end entry is carried over as well, or positions at the end of the text would have no
    // origin.
    out.origin.push_back(r.origin.back());
    r = std::move(out);
}

// Handles two notations and expects characters that the kanji pattern in readable() lets through,
// since any other would count as -1. A digit's position in `digits` is its value.
int kanjiValue(const QString& numeral)
{
    static const QString digits = QStringLiteral("〇一二三四五六七八九");
    if (!numeral.contains(QStringLiteral("十"))) {
        // 二〇二四: digit by digit.
        int n = 0;
        for (QChar c : numeral)
            n = n * 10 + int(digits.indexOf(c));
        return n;
    }
    const qsizetype ten = numeral.indexOf(QStringLiteral("十"));
    // A missing digit before 十 means one ten and a missing digit after it means no ones: 十一 gives
    // 1 * 10 + 1 = 11, 二十 gives 2 * 10 + 0 = 20.
    const int tens = ten == 0 ? 1 : int(digits.indexOf(numeral.at(ten - 1)));
    const int ones = ten + 1 < numeral.size() ? int(digits.indexOf(numeral.at(ten + 1))) : 0;
    return tens * 10 + ones;
}

Readable readable(const QString& text)
{
    Readable r;
    qsizetype i = 0;
    while (i < text.size()) {
        // Both halves of a surrogate pair must be folded together, since a half has no normal form
        // of its own.
        const qsizetype width = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // Folding one character at a time is what makes the origin of each result known;
        // normalising the whole line at once would lose it.
        const QString folded = text.mid(i, width).normalized(QString::NormalizationForm_KC);
        for (QChar c : folded) {
            r.text += c;
            r.origin.push_back(i);
        }
        i += width;
    }
    r.origin.push_back(text.size());

    // Kanji numerals of dates and times: 七年, 十一月, 三十一日, 二時, 三十分.
    static const QRegularExpression kanji(QStringLiteral("(?:[一二三四五六七八九]?十[一二三四五六七八九]?|[〇一二三四五六七八九]{1,4})(?=\\s*[年月日時分])"));
    // This step has to come first, because the later ones look for plain digits or for the 1 of a
    // first year. 信和元年 passes through 信和1年 to 令和1年. The unit required after the numeral leaves
    // words such as 一般 alone.
    replaceAll(r, kanji, [](const QRegularExpressionMatch& m) { return QString::number(kanjiValue(m.captured())); });
    // 元年: the first year of an era.
    static const QRegularExpression firstYear(QStringLiteral("(?<=和|成)元(?=\\s*年)"));
    // Only the era's second character is checked, so a misread first character does not matter
    // here.
    replaceAll(r, firstYear, [](const QRegularExpressionMatch&) { return QStringLiteral("1"); });
    // Full-width digits come back from the recogniser one word each.
    static const QRegularExpression spaced(QStringLiteral("(?<!\\d)\\d(?: \\d)+(?=\\s*[年月日時分])"));
    // "2 0 2 4年1 2月" becomes "2024年12月". Digits without a unit after them keep their blanks.
    replaceAll(r, spaced, [](const QRegularExpressionMatch& m) { return QString(m.captured()).remove(QLatin1Char(' ')); });
    // 令 is a young character that the recogniser often misreads as one of
    // these; a year number after it tells the era.
    static const QRegularExpression reiwa(QStringLiteral("[信今合冷]和(?=\\s*\\d{1,2}\\s*年)"));
    replaceAll(r, reiwa, [](const QRegularExpressionMatch&) { return QStringLiteral("令和"); });
    return r;
}

// datesIn() reads the groups by number, so a new group shifts them: 1 to 5 belong to the 年月日 form
// (era and its year in 1 and 2, or a four-digit year in 3), 6 to 9 to the numeric form, 10 to 14
// to the R/H form. The back references \7 and \12 demand the same separator twice, so 2025/02-14
// is no date.
const QRegularExpression& fullDate()
{
    static const QRegularExpression re(QStringLiteral(
        "(?:(令和|平成|昭和)\\s*(\\d{1,2})|(?<!\\d)(\\d{4}))\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日"
        "|(?<![\\d.])(\\d{4})\\s*([/.\\-])\\s*(\\d{1,2})\\s*\\7\\s*(\\d{1,2})(?!\\d|\\.\\d)"
        "|(?<![A-Za-z])([RH])\\s*(\\d{1,2})\\s*([./\\-])\\s*(\\d{1,2})\\s*\\12\\s*(\\d{1,2})(?!\\d)"));
    return re;
}

// Groups 1 and 2 hold month and day of the 月日 form, 3 and 4 those of the slash form. The checks on
// the neighbours keep pieces of longer numbers out, such as 1/2 in 1/2/3.
const QRegularExpression& shortDate()
{
    static const QRegularExpression re(QStringLiteral(
        "(?<![\\d/.年])(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日|(?<![\\d/.\\-])(\\d{1,2})/(\\d{1,2})(?![\\d/])"));
    return re;
}

// Gives the year before the era's first, so that adding the era year works directly: 令和7年 is 2018
// + 7 = 2025. The last return serves 昭和, the one era left that fullDate() lets through.
int eraBase(const QString& era)
{
    if (era == QStringLiteral("令和") || era == QStringLiteral("R"))
        return 2018;
    if (era == QStringLiteral("平成") || era == QStringLiteral("H"))
        return 1988;
    return 1925;
}

std::vector<FoundTime> timesOf(const Readable& r)
{
    // 時 followed by 間 is a duration and not a time of day, so 2時間 is passed over. A colon needs
    // exactly two minute digits after it.
    static const QRegularExpression re(QStringLiteral(
        "(午前|午後)?\\s*(?<!\\d)(\\d{1,2})\\s*(?::\\s*(\\d{2})(?!\\d)|時(?!間)\\s*(?:(半)|(\\d{1,2})\\s*分)?)"));
    std::vector<FoundTime> out;
    auto it = re.globalMatch(r.text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        int hour = m.captured(2).toInt();
        // A bare 14時 leaves the groups empty, and toInt() then gives minute 0.
        const int minute = !m.captured(3).isEmpty() ? m.captured(3).toInt() : !m.captured(4).isEmpty() ? 30 : m.captured(5).toInt();
        // 午後2時半 becomes 14 * 60 + 30 = 870 minutes. 午後12時 stays noon and 午後14時 stays 14, while
        // 午前12時 becomes midnight.
        if (m.captured(1) == QStringLiteral("午後") && hour < 12)
            hour += 12;
        if (m.captured(1) == QStringLiteral("午前") && hour == 12)
            hour = 0;
        if (hour > 23 || minute > 59)
            continue;
        out.push_back(FoundTime{hour * 60 + minute, r.startOf(m.capturedStart()), r.endOf(m.capturedEnd())});
    }
    return out;
}

} // namespace

std::vector<FoundDate> datesIn(const QString& text)
{
    const Readable r = readable(text);
    std::vector<FoundDate> out;
    // Spans of the full dates, as positions in the readable copy and not in the original text.
    std::vector<std::pair<qsizetype, qsizetype>> taken;
    auto it = fullDate().globalMatch(r.text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        int year = 0, month = 0, day = 0;
        // Groups of the alternatives that did not match are empty, so the first filled one tells
        // which form was found.
        if (!m.captured(1).isEmpty()) {
            year = eraBase(m.captured(1)) + m.captured(2).toInt();
            month = m.captured(4).toInt();
            day = m.captured(5).toInt();
        } else if (!m.captured(3).isEmpty()) {
            year = m.captured(3).toInt();
            month = m.captured(4).toInt();
            day = m.captured(5).toInt();
        } else if (!m.captured(6).isEmpty()) {
            year = m.captured(6).toInt();
            month = m.captured(8).toInt();
            day = m.captured(9).toInt();
        } else {
            year = eraBase(m.captured(10)) + m.captured(11).toInt();
            month = m.captured(13).toInt();
            day = m.captured(14).toInt();
        }
        // Claimed before the validity check: 2025年 2月29日 does not exist, and its tail must not
        // come back as a 2月29日 without a year, which would be valid in 2000.
        taken.emplace_back(m.capturedStart(), m.capturedEnd());
        const QDate d(year, month, day);
        if (d.isValid())
            out.push_back(FoundDate{d, true, r.startOf(m.capturedStart()), r.endOf(m.capturedEnd())});
    }
    auto it2 = shortDate().globalMatch(r.text);
    while (it2.hasNext()) {
        const QRegularExpressionMatch m = it2.next();
        if (std::any_of(taken.begin(), taken.end(), [&](const auto& t) { return m.capturedStart() >= t.first && m.capturedStart() < t.second; }))
            continue;
        const int month = (m.captured(1).isEmpty() ? m.captured(3) : m.captured(1)).toInt();
        const int day = (m.captured(2).isEmpty() ? m.captured(4) : m.captured(2)).toInt();
        const QDate d(2000, month, day); // a leap year: 2月29日 stays
        if (d.isValid())
            out.push_back(FoundDate{d, false, r.startOf(m.capturedStart()), r.endOf(m.capturedEnd())});
    }
    // The two passes append one after the other, so the order in the line has to be restored.
    std::sort(out.begin(), out.end(), [](const FoundDate& a, const FoundDate& b) { return a.start < b.start; });
    return out;
}

std::vector<FoundTime> timesIn(const QString& text)
{
    return timesOf(readable(text));
}

// Judges just the first time that starts at or after `dateEnd`. If other words stand between, the
// answer is none and later times are not tried: 2月14日 受付 14:00 gives nothing.
std::optional<TimeOfDate> timeAfter(const QString& text, qsizetype dateEnd)
{
    static const QRegularExpression between(QStringLiteral("^\\s*(?:[(（][^()（）]{1,4}[)）])?\\s*(?:の|より)?\\s*$"));
    static const QRegularExpression rangeMark(QStringLiteral("^\\s*(?:[~〜～\\-ー―−－一]|から)\\s*$"));
    const std::vector<FoundTime> times = timesIn(text);
    for (size_t k = 0; k < times.size(); ++k) {
        if (times[k].start < dateEnd)
            continue;
        if (!between.match(text.mid(dateEnd, times[k].start - dateEnd).normalized(QString::NormalizationForm_KC)).hasMatch())
            return std::nullopt;
        TimeOfDate found{times[k], std::nullopt};
        if (k + 1 < times.size() && rangeMark.match(text.mid(times[k].end, times[k + 1].start - times[k].end)).hasMatch()) {
            // In 午後2時〜4時 the start is 840 and the end reads as 240. That is not after the start,
            // but 240 + 720 = 960 is, so the end becomes 16:00.
            FoundTime end = times[k + 1];
            // 午後2時〜4時: the end keeps the afternoon.
            if (end.minutes <= found.start.minutes && end.minutes + 12 * 60 > found.start.minutes && end.minutes < 12 * 60)
                end.minutes += 12 * 60;
            // An end that still does not follow the start is dropped and the start is kept, as in
            // 22:00〜1:00, where 60 + 720 is less than 1320.
            if (end.minutes > found.start.minutes)
                found.end = end;
        }
        return found;
    }
    return std::nullopt;
}

std::optional<QDate> withYear(const FoundDate& found, const QDate& base)
{
    if (found.hasYear)
        return found.date;
    // Four further years let 2月29日 reach the next leap year: from a base in 2025 it becomes
    // 2028-02-29. Around 2100, which is no leap year, the search can end without a result. With
    // base 2025-03-01, 2月14日 falls in 2026.
    for (int year = base.year(); year <= base.year() + 4; ++year) {
        const QDate d(year, found.date.month(), found.date.day());
        if (d.isValid() && d >= base)
            return d;
    }
    return std::nullopt;
}

QString isoDay(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// Expects minutes from 0 to 1439, which is what timesOf() and timeAfter() produce; 870 gives
// T14:30.
QString isoDayTime(const QDate& day, int minutes)
{
    return isoDay(day) + QStringLiteral("T%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace DateReading
