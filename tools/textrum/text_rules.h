#pragma once
// Textrum's rules for the text of a line: blanks folded, characters counted
// by script, vertical lines told apart, and lines put in reading order.

#include <QList>
#include <QString>

namespace Textrum {

// One text line of a page, in pixels of the page drawn at 300 dpi (origin at
// the top-left corner of the displayed page, y downward).
struct Line {
    QString text;
    qint64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool vertical = false;
};

// Blanks (space, ideographic space, tab) between two narrow characters become
// one space; next to a wide character, and at either end, they vanish.
QString foldSpaces(const QString& text);

// Characters as a reader counts them (extended grapheme clusters).
qint64 characterCount(const QString& text);

struct ScriptCounts {
    qint64 kanji = 0, kana = 0, latin = 0;
};
void countScripts(const QString& text, ScriptCounts& counts);

// A line of two characters or more that is more than 1.5 times as tall as
// wide (in display points) is vertical writing.
bool looksVertical(const QString& text, double width, double height);

// Whether line a is read before line b: horizontal lines before vertical
// ones; rows top to bottom, left to right within a row; columns right to
// left, top to bottom within a column.
bool readBefore(const Line& a, const Line& b);

// A stable sort by readBefore. The comparison is not a strict weak order for
// every layout, so this is an insertion sort that relies on nothing more.
void sortInReadingOrder(QList<Line>& lines);

// A double as a 64-bit integer that cannot overflow: NaN gives 0 and the
// value is clamped to ±1e12 first. round() halves away from zero, trunc()
// toward zero.
qint64 roundedPixels(double value);
qint64 truncatedPixels(double value);

} // namespace Textrum
