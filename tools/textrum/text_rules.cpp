/*
 * Splits text into grapheme clusters, so that a letter with its combining marks is folded and
 * counted as one character, while the script tally goes by single code points. The
 * double-to-integer helpers share one clamp that makes the cast well defined. Sorting reads only
 * the boxes and the vertical flag of each line, so both must be filled in before it runs.
 */
#include "text_rules.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace Textrum {

namespace {

QList<QString> graphemes(const QString& text)
{
    QList<QString> clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        clusters.append(text.mid(start, end - start));
        start = end;
    }
    return clusters;
}

char32_t firstScalar(const QString& cluster)
{
    const QList<uint> scalars = cluster.toUcs4();
    return scalars.isEmpty() ? 0 : char32_t(scalars.first());
}

bool isSpaceLike(const QString& cluster)
{
    return cluster == u" " || cluster == u"\u3000" || cluster == u"\t";
}

bool isWide(const QString& cluster)
{
    const char32_t c = firstScalar(cluster);
    // Everything from U+2E80 up counts as wide, emoji included, except the halfwidth forms U+FF61
    // to U+FF9F, which lie above the limit but are set narrow.
    return c >= 0x2E80 && !(c >= 0xFF61 && c <= 0xFF9F);
}

// Space separators and tab: what is trimmed from both ends at last.
bool isTrimmable(const QString& cluster)
{
    const char32_t c = firstScalar(cluster);
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

double clampedForInteger(double value)
{
    // std::clamp would hand NaN straight back, and casting NaN to an integer is undefined.
    if (std::isnan(value))
        return 0;
    return std::clamp(value, -1e12, 1e12);
}

} // namespace

QString foldSpaces(const QString& text)
{
    const QList<QString> clusters = graphemes(text);
    QList<QString> out;
    qsizetype i = 0;
    while (i < clusters.size()) {
        if (!isSpaceLike(clusters[i])) {
            out.append(clusters[i++]);
            continue;
        }
        qsizetype end = i;
        while (end < clusters.size() && isSpaceLike(clusters[end]))
            ++end;
        const bool atStart = out.isEmpty();
        const bool atEnd = end == clusters.size();
        // The two end tests must come first: they keep out.last() off an empty list and
        // clusters[end] inside its range. "A", two blanks, "B" gives "A B"; "漢 A" gives "漢A".
        const bool keep = !atStart && !atEnd && !isWide(out.last()) && !isWide(clusters[end]);
        if (keep)
            out.append(QStringLiteral(" "));
        i = end;
    }
    // This trims more than the loop folds: a no-break space survives inside the text but is
    // dropped at the ends.
    qsizetype first = 0, last = out.size();
    while (first < last && isTrimmable(out[first]))
        ++first;
    while (last > first && isTrimmable(out[last - 1]))
        --last;
    QString folded;
    for (qsizetype k = first; k < last; ++k)
        folded += out[k];
    return folded;
}

qint64 characterCount(const QString& text)
{
    return graphemes(text).size();
}

void countScripts(const QString& text, ScriptCounts& counts)
{
    for (const uint c : text.toUcs4()) {
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF))
            ++counts.kanji;
        else if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9D))
            ++counts.kana;
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            ++counts.latin;
    }
}

bool looksVertical(const QString& text, double width, double height)
{
    // A lone narrow character such as "l" has a tall box even in horizontal writing, so its shape
    // proves nothing.
    if (characterCount(text) < 2)
        return false;
    return height > width * 1.5;
}

bool readBefore(const Line& a, const Line& b)
{
    if (a.vertical != b.vertical)
        return !a.vertical;
    if (!a.vertical) {
        const qint64 h = std::max(a.y1 - a.y0, b.y1 - b.y0);
        // The sums are doubled centres, which avoids halving integers, so d <= h means the centres
        // lie within half the taller line's height. Rows 100–140 and 115–155 give d = 30, h = 40:
        // same row, and x0 decides. With 130–170, d = 60 and the upper one goes first.
        const qint64 d = std::abs((a.y0 + a.y1) - (b.y0 + b.y1));
        if (d <= h)
            return a.x0 < b.x0;
        return a.y0 + a.y1 < b.y0 + b.y1;
    }
    const qint64 w = std::max(a.x1 - a.x0, b.x1 - b.x0);
    const qint64 d = std::abs((a.x0 + a.x1) - (b.x0 + b.x1));
    if (d <= w)
        return a.y0 < b.y0;
    return a.x0 + a.x1 > b.x0 + b.x1;
}

void sortInReadingOrder(QList<Line>& lines)
{
    for (qsizetype i = 1; i < lines.size(); ++i) {
        Line moving = lines[i];
        qsizetype j = i;
        // A tie stops the shift, which keeps equal lines in their incoming order.
        while (j > 0 && readBefore(moving, lines[j - 1])) {
            lines[j] = lines[j - 1];
            --j;
        }
        lines[j] = moving;
    }
}

qint64 roundedPixels(double value)
{
    return qint64(std::round(clampedForInteger(value)));
}

qint64 truncatedPixels(double value)
{
    return qint64(std::trunc(clampedForInteger(value)));
}

} // namespace Textrum
