// Clean-up of the vertical model's reading of a column: characters it read
// twice, or read into the blank after a comma or full stop; and the signs
// that it misread something the sideways reading can mend, in the reading
// and in the column's ink.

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

namespace {

// A kana without its voicing marks ("ざ" → "さ", "パ" → "ハ"): the vertical
// model reads one character twice as its plain and its voiced form.
uint plainKana(uint c)
{
    const QString decomposed = QString(QChar(c)).normalized(QString::NormalizationForm_D);
    const uint base = decomposed.toUcs4().value(0);
    return (base >= 0x3041 && base <= 0x30FF) ? base : c;
}

} // namespace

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
            // (Or its voiced form, read into the same cell: "さざ".)
            const bool alike = plainKana(largeKana(c)) == plainKana(largeKana(b));
            const int step = r.x0 - std::max(start, before.x0);
            // (A character repeated in earnest, both read with confidence,
            // can still get places closer than half a cell: "ここ".)
            const float lessSure = std::min(r.confidence, before.confidence);
            const bool sameCell = full && (alike ? step < (lessSure >= 97 ? pitch / 4 : pitch / 2) : step < pitch / 2 && lessSure < 95);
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

bool isKatakanaOrSmallKana(uint c)
{
    static const QString small = QStringLiteral("ぁぃぅぇぉっゃゅょゎ");
    return (c >= 0x30A0 && c <= 0x30FF) || small.contains(QChar(c));
}

int columnPitch(const std::vector<ColumnRead>& reads, int em)
{
    std::vector<int> steps, gridSteps;
    for (size_t k = 1; k < reads.size(); ++k) {
        const ColumnRead &a = reads[k - 1], &b = reads[k];
        steps.push_back(b.x0 - a.x0);
        if (a.confidence >= 95 && b.confidence >= 95 && isFullCell(a.text.toUcs4().value(0)) && isFullCell(b.text.toUcs4().value(0)))
            gridSteps.push_back(b.x0 - a.x0);
    }
    auto median = [](std::vector<int>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    int pitch = steps.empty() ? em : std::max(8, median(steps));
    if (gridSteps.size() >= 5)
        pitch = std::max(pitch, median(gridSteps));
    return pitch;
}

std::vector<std::pair<size_t, size_t>> misreadStretches(const std::vector<ColumnRead>& reads)
{
    auto doubtful = [&](size_t k) {
        const uint c = reads[k].text.toUcs4().value(0);
        if (QChar(c).isDigit() && reads[k].confidence >= 95)
            return false; // a column's numbers stand upright, one digit a cell
        return plainlyMisread(reads, k) || ((isKatakanaOrSmallKana(c) || isLatinLike(c)) && reads[k].confidence < 99);
    };
    std::vector<std::pair<size_t, size_t>> stretches;
    for (size_t k = 0; k < reads.size();) {
        if (!doubtful(k)) {
            ++k;
            continue;
        }
        size_t end = k;
        bool plain = false;
        for (; end < reads.size() && doubtful(end); ++end)
            plain = plain || plainlyMisread(reads, end);
        if (plain)
            stretches.emplace_back(k, end - 1);
        k = end;
    }
    return stretches;
}

namespace {

// A connected part of the dark ink in a strip, its extent in pixels.
struct InkPart {
    int left = 0, right = 0, top = 0, bottom = 0;
    int area = 0;
};

// The strip's ink, darker than the shade that best splits its shades in two
// (Otsu's threshold), in parts of pixels that touch, diagonals included.
std::vector<InkPart> inkParts(const QImage& strip)
{
    const int w = strip.width(), h = strip.height();
    std::vector<InkPart> parts;
    if (w <= 0 || h <= 0 || strip.format() != QImage::Format_Grayscale8)
        return parts;
    std::vector<double> histogram(256, 0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = strip.constScanLine(y);
        for (int x = 0; x < w; ++x)
            ++histogram[row[x]];
    }
    const double total = double(w) * h;
    double sumAll = 0;
    for (int v = 0; v < 256; ++v)
        sumAll += v * histogram[size_t(v)];
    double below = 0, sumBelow = 0, best = -1;
    int threshold = 127;
    for (int v = 0; v < 255; ++v) {
        below += histogram[size_t(v)];
        sumBelow += v * histogram[size_t(v)];
        if (below == 0 || below == total)
            continue;
        const double inkMean = sumBelow / below, paperMean = (sumAll - sumBelow) / (total - below);
        const double between = below * (total - below) * (inkMean - paperMean) * (inkMean - paperMean);
        if (between > best) {
            best = between;
            threshold = v;
        }
    }
    std::vector<int> label(size_t(w) * size_t(h), -1);
    std::vector<std::pair<int, int>> stack;
    auto ink = [&](int x, int y) { return strip.constScanLine(y)[x] <= threshold; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (label[size_t(y) * size_t(w) + size_t(x)] >= 0 || !ink(x, y))
                continue;
            const int id = int(parts.size());
            InkPart part{x, x, y, y, 0};
            label[size_t(y) * size_t(w) + size_t(x)] = id;
            stack.emplace_back(x, y);
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                ++part.area;
                part.left = std::min(part.left, px);
                part.right = std::max(part.right, px);
                part.top = std::min(part.top, py);
                part.bottom = std::max(part.bottom, py);
                for (int ny = std::max(0, py - 1); ny <= std::min(h - 1, py + 1); ++ny)
                    for (int nx = std::max(0, px - 1); nx <= std::min(w - 1, px + 1); ++nx) {
                        int& l = label[size_t(ny) * size_t(w) + size_t(nx)];
                        if (l < 0 && ink(nx, ny)) {
                            l = id;
                            stack.emplace_back(nx, ny);
                        }
                    }
            }
            parts.push_back(part);
        }
    }
    return parts;
}

// Parts more than a speck of dirt.
bool isInk(const InkPart& p, int pitch)
{
    return p.area >= pitch * pitch / 100;
}

// Where the column's type begins across the strip: a low share of the rows
// of ink begin further left.
int inkLeftEdge(const std::vector<InkPart>& parts, int pitch)
{
    std::vector<long long> rows;
    long long total = 0;
    for (const InkPart& p : parts) {
        if (!isInk(p, pitch))
            continue;
        if (size_t(p.left) >= rows.size())
            rows.resize(size_t(p.left) + 1, 0);
        rows[size_t(p.left)] += p.bottom - p.top + 1;
        total += p.bottom - p.top + 1;
    }
    long long seen = 0;
    for (size_t x = 0; x < rows.size(); ++x) {
        seen += rows[x];
        if (seen * 20 > total)
            return int(x);
    }
    return 0;
}

// Whether ink parts whose middles lie between `from` and `to` along the
// column show letters set sideways. Latin text turned a quarter clockwise
// stands on a baseline along the column's left side: each letter (and each
// stem of a thin one) begins across the column at one and the same place,
// the letters follow one another at gaps smaller than half a cell, each is
// at most about a cell long, and a letter has its rows of the column to
// itself. Two such parts that are letters rather than strokes are the
// sign. Japanese characters are centred in their cells, reach the column's
// left side only here and there and mostly in parts that share their rows
// with more of the character; where two of their parts still line up so,
// the column is read sideways in vain, which costs time but changes no
// text.
bool lettersOnBaseline(const std::vector<InkPart>& parts, int from, int to, int pitch, int edge)
{
    std::vector<const InkPart*> feet;
    for (const InkPart& p : parts) {
        const int along = p.bottom - p.top + 1, across = p.right - p.left + 1, middle = (p.top + p.bottom) / 2;
        if (middle >= from && middle <= to && isInk(p, pitch) && along * 5 <= pitch * 4 && across * 4 >= pitch && p.left <= edge + pitch / 4)
            feet.push_back(&p);
    }
    std::sort(feet.begin(), feet.end(), [](const InkPart* a, const InkPart* b) { return a->top < b->top; });
    const int tolerance = std::max(2, pitch / 20);
    // A letter rather than a stroke: a fifth of a cell long at least, and
    // alone across the column in its rows (no other part shares half of
    // them, as the right-hand part of a character shares its left-hand
    // part's rows).
    auto letter = [&](const InkPart* f) {
        if ((f->bottom - f->top + 1) * 5 < pitch)
            return false;
        return std::none_of(parts.begin(), parts.end(), [&](const InkPart& p) {
            const int shared = std::min(p.bottom, f->bottom) - std::max(p.top, f->top) + 1;
            return &p != f && isInk(p, pitch) && shared * 2 >= std::min(f->bottom - f->top + 1, p.bottom - p.top + 1);
        });
    };
    for (size_t i = 0; i < feet.size(); ++i) {
        const InkPart* last = feet[i];
        int letters = letter(feet[i]);
        for (size_t j = i + 1; j < feet.size() && (feet[j]->top - last->bottom) * 2 < pitch; ++j) {
            if (std::abs(feet[j]->left - feet[i]->left) > tolerance)
                continue;
            last = feet[j];
            if ((letters += letter(feet[j])) >= 2)
                return true;
        }
    }
    return false;
}

} // namespace

bool sidewaysWordMayStand(const QImage& strip, const std::vector<ColumnRead>& reads, int pitch)
{
    // The vertical model's own signs: Latin letters or the signs it makes
    // of turned ones where it misread, or a doubtful bracket (the sideways
    // reading mends brackets as well). Corner brackets it reads are mostly
    // the column's own: the ink decides there.
    static const QString signs = QStringLiteral("<>=");
    for (size_t k = 0; k < reads.size(); ++k) {
        const uint c = reads[k].text.toUcs4().value(0);
        if (mayBeBracket(reads[k]) || (plainlyMisread(reads, k) && ((QChar(c).isLetter() && isLatinLike(c)) || signs.contains(QChar(c)))))
            return true;
    }
    // Where the sideways reading can replace what the vertical model read:
    // its misread stretches (with the room a sideways run may reach over)
    // and stretches of the column that no upright symbol covers.
    std::vector<std::pair<int, int>> windows;
    const int reach = pitch * 3 / 4;
    for (const auto& [first, last] : misreadStretches(reads))
        windows.emplace_back(reads[first].x0 - reach - pitch / 2,
                             std::max(reads[last].x0 + reach, std::min(reads[last].x1, reads[last].x0 + pitch)) + pitch / 2);
    if (!reads.empty() && reads.front().x0 >= pitch / 2)
        windows.emplace_back(0, reads.front().x0);
    for (size_t k = 0; k < reads.size(); ++k) {
        const int end = std::min(reads[k].x1, reads[k].x0 + pitch), next = k + 1 < reads.size() ? reads[k + 1].x0 : strip.height();
        if (next - end >= pitch / 2)
            windows.emplace_back(end, next);
    }
    if (windows.empty())
        return false;
    const std::vector<InkPart> parts = inkParts(strip);
    const int edge = inkLeftEdge(parts, pitch);
    return std::any_of(windows.begin(), windows.end(), [&](const auto& w) { return lettersOnBaseline(parts, w.first, w.second, pitch, edge); });
}

} // namespace RecognizerParts
