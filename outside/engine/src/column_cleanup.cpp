// Clean-up of the vertical model's reading of a column: characters it read
// twice, or read into the blank after a comma or full stop; and the signs
// that it misread something the sideways reading can mend.

#include "recognizer_parts.h"

#include <algorithm>
#include <climits>
#include <utility>

namespace RecognizerParts {

bool isFullCell(uint c)
{
    static const QString small = QStringLiteral("ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶー");
    return ((c >= 0x3041 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF)) && !small.contains(QChar(c)) && c != 0x30FB;
}

uint largeKana(uint c)
{
    static const QString small = QStringLiteral("ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ");
    static const QString large = QStringLiteral("あいうえおつやゆよわアイウエオツヤユヨワ");
    const qsizetype i = small.indexOf(QChar(c));
    return i < 0 ? c : large.at(i).unicode();
}

bool isLatinLike(uint c)
{
    return (c < 0x3000 && c > 0x20) || (c >= 0xFF01 && c <= 0xFF5E);
}

bool plainlyMisread(const std::vector<ColumnRead>& reads, size_t k)
{
    const ColumnRead& r = reads[k];
    const uint c = r.text.toUcs4().value(0);
    if (r.confidence < 93)
        return true;
    if (isLatinLike(c) && !QChar(c).isDigit() && !(c >= 0xFF10 && c <= 0xFF19))
        return true;
    static const QString odd = QStringLiteral("「」<>=");
    if (odd.contains(QChar(c)))
        return true;
    static const QString small = QStringLiteral("ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮ");
    if (small.contains(QChar(c))) {
        const uint before = k > 0 ? reads[k - 1].text.toUcs4().value(0) : 0;
        const bool kana = (before >= 0x3041 && before <= 0x309F) || (before >= 0x30A0 && before <= 0x30FF);
        return !kana;
    }
    return false;
}

bool mayBeBracket(const ColumnRead& r)
{
    return r.text == QStringLiteral("ご") && r.confidence < 97;
}

bool needsSidewaysReading(const std::vector<ColumnRead>& reads)
{
    for (size_t k = 0; k < reads.size(); ++k)
        if (plainlyMisread(reads, k) || mayBeBracket(reads[k]))
            return true;
    return false;
}

void dropDoubledReadings(const std::vector<ColumnRead>& reads, int pitch, std::vector<bool>& removed)
{
    size_t last = reads.size();
    int previous = INT_MIN; // where the symbol just before began, kept or not
    for (size_t k = 0; k < reads.size(); ++k) {
        if (removed[k])
            continue;
        const ColumnRead& r = reads[k];
        const uint c = r.text.toUcs4().value(0);
        const int start = std::exchange(previous, r.x0);
        if (last < reads.size()) {
            const ColumnRead& before = reads[last];
            const uint b = before.text.toUcs4().value(0);
            if (r.text == QStringLiteral("る") && (b == 0x3001 || b == 0x3002)) {
                removed[k] = true;
                continue;
            }
            const bool full = isFullCell(c) && isFullCell(largeKana(b)), same = largeKana(c) == largeKana(b);
            const int step = r.x0 - std::max(start, before.x0);
            // (A character repeated in earnest, both read with confidence,
            // can still get places closer than half a cell: "ここ".)
            const float lessSure = std::min(r.confidence, before.confidence);
            const bool sameCell = full && (same ? step < (lessSure >= 97 ? pitch / 4 : pitch / 2) : step < pitch / 2 && lessSure < 95);
            // The same character twice within a cell's room, both doubtful.
            const bool doubled = full && same && step < pitch * 4 / 5 && std::max(r.confidence, before.confidence) < 90;
            if (sameCell || doubled) {
                if (r.confidence > before.confidence) {
                    removed[last] = true;
                    last = k;
                } else {
                    removed[k] = true;
                }
                continue;
            }
        }
        last = k;
    }
}

} // namespace RecognizerParts
