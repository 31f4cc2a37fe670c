/*
 * Builds the JSON line of an image by hand and orders names by the numbers inside them. Strings
 * pass through esc(), while confidence and coordinates get a fixed number of decimals. The
 * functions share no state.
 */
#include "line_format.h"

#include <QList>

#include <cstdio>

namespace Glyphon {

QByteArray esc(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out;
}

namespace {

QByteArray fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

// The four numbers of b are left, top, right and bottom. No line feed is added at the end.
QByteArray imageLine(const QString& name, int width, int height, const std::vector<Observation>& observations)
{
    QByteArray line = "{\"img_name\":\"" + esc(name) + "\",\"width\":" + QByteArray::number(width)
        + ",\"height\":" + QByteArray::number(height) + ",\"observations\":[";
    for (size_t i = 0; i < observations.size(); ++i) {
        const Observation& o = observations[i];
        if (i > 0)
            line += ',';
        line += "{\"t\":\"" + esc(o.text) + "\",\"c\":" + fixed(o.confidence, 3) + ",\"b\":["
            + fixed(o.box.left(), 5) + ',' + fixed(o.box.top(), 5) + ',' + fixed(o.box.right(), 5) + ','
            + fixed(o.box.bottom(), 5) + "]}";
    }
    return line + "]}";
}

// Digit runs compare by value, other characters by code point: page2 comes before page10. Runs are
// never converted to a number, so a long one cannot overflow.
bool namesInOrder(const QString& a, const QString& b)
{
    const QList<uint> x = a.toUcs4(), y = b.toUcs4();
    auto isDigit = [](uint c) { return c >= '0' && c <= '9'; };
    qsizetype i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            qsizetype iEnd = i, jEnd = j;
            while (iEnd < x.size() && isDigit(x[iEnd]))
                ++iEnd;
            while (jEnd < y.size() && isDigit(y[jEnd]))
                ++jEnd;
            // Compare values without leading zeros: first by length, then digit by digit.
            qsizetype iStart = i, jStart = j;
            // Stops before the last digit, so 000 still keeps one 0 to compare.
            while (iStart + 1 < iEnd && x[iStart] == '0')
                ++iStart;
            while (jStart + 1 < jEnd && y[jStart] == '0')
                ++jStart;
            if (iEnd - iStart != jEnd - jStart)
                return iEnd - iStart < jEnd - jStart;
            for (qsizetype k = 0; k < iEnd - iStart; ++k)
                if (x[iStart + k] != y[jStart + k])
                    return x[iStart + k] < y[jStart + k];
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (x[i] != y[j])
            return x[i] < y[j];
        ++i;
        ++j;
    }
    // At least one name is used up here, and the one with less left comes first. For img01 and
    // img1 nothing is left of either, so neither precedes the other.
    return x.size() - i < y.size() - j;
}

} // namespace Glyphon
