#pragma once
// Dates and times as papers write them, found in one line of recognised
// text: 2025/02/14, 2025-02-14, 2025.2.14, 2025年2月14日, 令和7年1月31日 (and
// 平成, 昭和, R7.1.31), 2月14日 and 2/14 without a year; digits full-width,
// in kanji (令和七年一月三十一日) or set apart by blanks the way full-width
// digits come back from the recogniser ("2 0 2 4年1 2月"). Times: 14:00,
// 14時, 14時30分, 午後2時半, and ranges (14:00〜16:00, 午後2時から4時).
//
// Positions always refer to the text as given, so that callers can look at
// the words before and after a date.

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace DateReading {

struct FoundDate {
    QDate date;        // with year 2000 when the text gave none
    bool hasYear = false;
    qsizetype start = 0; // index in the text
    qsizetype end = 0;   // index after the date
};

struct FoundTime {
    int minutes = 0;   // after midnight
    qsizetype start = 0;
    qsizetype end = 0;
};

// A time of day written right after a date (a weekday in brackets, blanks
// or "より" may stand between), and the end of its range when one is given.
struct TimeOfDate {
    FoundTime start;
    std::optional<FoundTime> end;
};

// The dates of a line, in the order they stand; days that do not exist
// (2月30日) are left out.
std::vector<FoundDate> datesIn(const QString& text);

// The times of day of a line, in the order they stand.
std::vector<FoundTime> timesIn(const QString& text);

// The time that follows the date ending at `dateEnd`, if any.
std::optional<TimeOfDate> timeAfter(const QString& text, qsizetype dateEnd);

// A date without a year gets the year that puts it on or after `base`.
std::optional<QDate> withYear(const FoundDate& found, const QDate& base);

// "2025-02-14", "2025-02-14T14:00".
QString isoDay(const QDate& day);
QString isoDayTime(const QDate& day, int minutes);

} // namespace DateReading
