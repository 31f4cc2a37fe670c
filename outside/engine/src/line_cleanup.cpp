// Clean-up of what the recogniser read in a line: second readings of
// doubtful horizontal lines (the despeckled line image they are read from,
// and the merge of the two readings), kana read twice, and specks read as
// marks at the ends of a line.
//
// The horizontal model reads a block of lines at once and now and then,
// where scanner noise touches a glyph, emits a character twice (a small and a
// large kana, a lower- and an upper-case letter), drops one, or reads a speck
// as a mark. It rates such characters well below the rest of the line. Read
// again alone from a despeckled image, the line mostly comes out right there;
// where the two readings differ, the one the recogniser is surer of stands.

#include "recognizer_parts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace RecognizerParts {

bool isCjk(uint c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF) || (c >= 0x3000 && c <= 0x303F);
}

void dropEndSpecks(RawLine& line, bool vertical)
{
    const int em = std::max(4, vertical ? line.box.width() : line.box.height());
    auto isSpeck = [&](const Symbol& s, const Symbol& neighbour, bool atEnd) {
        const uint c = s.text.toUcs4().value(0);
        if (s.text.size() != 1 || QChar(c).isLetterOrNumber() || (isCjk(c) && !atEnd))
            return false;
        const bool tiny = s.box.width() * s.box.height() * 8 < em * em;
        const int gap = vertical ? std::max(neighbour.box.top() - s.box.bottom(), s.box.top() - neighbour.box.bottom())
                                 : std::max(neighbour.box.left() - s.box.right(), s.box.left() - neighbour.box.right());
        return tiny && gap > (isCjk(c) ? em * 2 : em / 2);
    };
    while (line.symbols.size() >= 2 && isSpeck(line.symbols.front(), line.symbols[1], false)) {
        line.symbols.erase(line.symbols.begin());
        line.symbols.front().wordStart = true;
    }
    while (line.symbols.size() >= 2 && isSpeck(line.symbols.back(), line.symbols[line.symbols.size() - 2], true))
        line.symbols.pop_back();
}

std::vector<RawLine> splitAtWideGaps(RawLine line)
{
    std::vector<RawLine> parts;
    if (line.symbols.size() < 2) {
        parts.push_back(std::move(line));
        return parts;
    }
    std::vector<int> heights;
    for (const Symbol& s : line.symbols)
        heights.push_back(s.box.height());
    std::nth_element(heights.begin(), heights.begin() + qsizetype(heights.size() / 2), heights.end());
    const int em = std::max({8, heights[heights.size() / 2], line.box.height() / 2});
    size_t from = 0;
    auto cut = [&](size_t to) {
        RawLine part;
        part.confidence = line.confidence;
        part.symbols.assign(line.symbols.begin() + qsizetype(from), line.symbols.begin() + qsizetype(to));
        part.symbols.front().wordStart = true;
        QRect ink;
        for (const Symbol& s : part.symbols)
            ink = ink.united(s.box);
        part.box = QRect(QPoint(ink.left(), line.box.top()), QPoint(ink.right(), line.box.bottom()));
        parts.push_back(std::move(part));
        from = to;
    };
    for (size_t k = 1; k < line.symbols.size(); ++k)
        if (line.symbols[k].box.left() - line.symbols[k - 1].box.right() > em * 4)
            cut(k);
    if (from == 0) {
        parts.push_back(std::move(line));
        return parts;
    }
    cut(line.symbols.size());
    return parts;
}

QImage despeckled(const QImage& grey)
{
    // The median of nine: sort each column of three; the median is then the
    // median of the largest low, the median middle and the smallest high.
    auto sort3 = [](uchar& a, uchar& b, uchar& c) {
        if (a > b)
            std::swap(a, b);
        if (b > c)
            std::swap(b, c);
        if (a > b)
            std::swap(a, b);
    };
    QImage out(grey.size(), QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height();
    if (w == 0 || h == 0)
        return out;
    std::vector<uchar> lo(size_t(w) + 2), mid(size_t(w) + 2), hi(size_t(w) + 2);
    for (int y = 0; y < h; ++y) {
        const uchar* r0 = grey.constScanLine(std::max(0, y - 1));
        const uchar* r1 = grey.constScanLine(y);
        const uchar* r2 = grey.constScanLine(std::min(h - 1, y + 1));
        for (int x = -1; x <= w; ++x) {
            const int c = std::clamp(x, 0, w - 1);
            uchar a = r0[c], b = r1[c], d = r2[c];
            sort3(a, b, d);
            lo[size_t(x + 1)] = a;
            mid[size_t(x + 1)] = b;
            hi[size_t(x + 1)] = d;
        }
        uchar* o = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t k = size_t(x);
            uchar a = std::max({lo[k], lo[k + 1], lo[k + 2]});
            uchar m0 = mid[k], b = mid[k + 1], m2 = mid[k + 2];
            sort3(m0, b, m2);
            uchar c = std::min({hi[k], hi[k + 1], hi[k + 2]});
            sort3(a, b, c);
            o[x] = b;
        }
    }
    return out;
}

QImage onWhitePaper(const QImage& grey)
{
    std::array<long, 256> histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[row[x]];
    }
    const long total = long(grey.width()) * grey.height();
    auto shadeAt = [&](double share) {
        const long wanted = std::max(1L, long(share * double(total)));
        long seen = 0;
        for (int v = 0; v < 256; ++v)
            if ((seen += histogram[size_t(v)]) >= wanted)
                return v;
        return 255;
    };
    // Most of a line's area is paper: the median is its shade, and its
    // grain reaches about as far below it as above. Lighter than that is
    // paper; the darkest ink is black.
    const int paper = shadeAt(0.5);
    const int white = std::max(2, paper - (shadeAt(0.95) - paper) - 1);
    const int black = std::min(shadeAt(0.005), white / 2);
    std::array<uchar, 256> shade{};
    for (int v = 0; v < 256; ++v) {
        const double t = v >= white ? 1.0 : std::max(0.0, double(v - black) / double(white - black));
        // Squared: the thin strokes of small type keep their weight.
        shade[size_t(v)] = uchar(std::lround(255.0 * t * t));
    }
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* in = grey.constScanLine(y);
        uchar* o = out.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            o[x] = shade[in[x]];
    }
    return out;
}

QImage withPaperMargin(const QImage& grey, int margin)
{
    // Most of a line's area is paper: its shade is the image's median.
    std::array<long, 256> histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++histogram[row[x]];
    }
    const long half = (long(grey.width()) * grey.height() + 1) / 2;
    int paper = 255;
    for (long seen = histogram[255]; paper > 0 && seen < half; seen += histogram[size_t(paper)])
        --paper;
    QImage out(grey.width() + 2 * margin, grey.height() + 2 * margin, QImage::Format_Grayscale8);
    out.fill(uint(paper));
    for (int y = 0; y < grey.height(); ++y)
        std::copy_n(grey.constScanLine(y), grey.width(), out.scanLine(y + margin) + margin);
    return out;
}

std::vector<Symbol> mergeSecondReading(const std::vector<Symbol>& first, const std::vector<Symbol>& second)
{
    const size_t n = first.size(), m = second.size();
    if (n == 0 || m == 0)
        return first;
    // Edit distance, symbol by symbol.
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = 0; i <= n; ++i)
        d[i][0] = int(i);
    for (size_t j = 0; j <= m; ++j)
        d[0][j] = int(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({d[i - 1][j - 1] + (first[i - 1].text == second[j - 1].text ? 0 : 1), d[i - 1][j] + 1, d[i][j - 1] + 1});

    // The symbols both readings agree on, with the ends of the line as
    // agreeing edges; between two of them the readings differ.
    std::vector<std::pair<long, long>> agreed{{long(n), long(m)}};
    for (size_t i = n, j = m; i > 0 && j > 0;) {
        const bool same = first[i - 1].text == second[j - 1].text;
        if (d[i][j] == d[i - 1][j - 1] + (same ? 0 : 1)) {
            if (same)
                agreed.emplace_back(long(i - 1), long(j - 1));
            --i;
            --j;
        } else if (d[i][j] == d[i - 1][j] + 1) {
            --i;
        } else {
            --j;
        }
    }
    agreed.emplace_back(-1, -1);
    std::reverse(agreed.begin(), agreed.end());

    // How sure a reading is of a stretch: its weakest symbol; of an empty
    // stretch (nothing read there), as sure as of the symbols around it.
    auto sureness = [](const std::vector<Symbol>& s, long from, long to) {
        float c = 100;
        if (from == to) {
            if (from > 0)
                c = s[size_t(from - 1)].confidence;
            if (to < long(s.size()))
                c = std::min(c, s[size_t(to)].confidence);
            return c;
        }
        for (long k = from; k < to; ++k)
            c = std::min(c, s[size_t(k)].confidence);
        return c;
    };
    // Both readings come from one model, whose ratings of what it reads
    // right lie close together: the second has to be clearly surer.
    const float margin = 3;
    std::vector<Symbol> merged;
    long taken = 0; // symbols of `first` already in `merged`
    for (size_t k = 0; k + 1 < agreed.size(); ++k) {
        const auto [i0, j0] = agreed[k];
        const auto [i1, j1] = agreed[k + 1];
        const long firstLength = i1 - i0 - 1, secondLength = j1 - j0 - 1;
        if (firstLength == 0 && secondLength == 0)
            continue;
        // Stretches far apart in length mean the readings went different
        // ways there, not that one doubted a glyph.
        if (std::max(firstLength, secondLength) > 3 || std::abs(firstLength - secondLength) > 1)
            continue;
        if (sureness(second, j0 + 1, j1) < sureness(first, i0 + 1, i1) + margin)
            continue;
        merged.insert(merged.end(), first.begin() + taken, first.begin() + (i0 + 1));
        merged.insert(merged.end(), second.begin() + (j0 + 1), second.begin() + j1);
        taken = i1;
    }
    merged.insert(merged.end(), first.begin() + taken, first.end());
    return merged;
}

std::vector<DoubtfulStretch> doubtfulStretches(const std::vector<Symbol>& symbols, float sure, size_t context, int reach)
{
    std::vector<DoubtfulStretch> stretches;
    const size_t n = symbols.size();
    for (size_t k = 0; k < n; ++k) {
        if (symbols[k].confidence > sure)
            continue;
        const size_t from = k > context ? k - context : 0, to = std::min(n, k + context + 1);
        if (!stretches.empty() && stretches.back().to >= from)
            stretches.back().to = to;
        else
            stretches.push_back(DoubtfulStretch{from, to, 0, 0});
    }
    for (DoubtfulStretch& s : stretches) {
        const QRect& first = symbols[s.from].box;
        const QRect& last = symbols[s.to - 1].box;
        s.left = s.from == 0 ? first.left() - reach : (symbols[s.from - 1].box.right() + first.left() + 1) / 2;
        s.right = s.to == n ? last.right() + reach : (last.right() + symbols[s.to].box.left()) / 2;
        s.left = std::min(s.left, first.left());
        s.right = std::max(s.right, last.right());
    }
    return stretches;
}

void dropKanaReadTwice(RawLine& line)
{
    static const QString small = QStringLiteral("ァィゥェォャュョヮぁぃぅぇぉゃゅょゎ");
    static const QString full = QStringLiteral("アイウエオヤユヨワあいうえおやゆよわ");
    // Kana a small ャ, ュ or ョ follows (the i row, and te, de, fu, vu in
    // loanwords); a small vowel follows any other kana but ン, ッ and a
    // small one.
    static const QString takesSmallY = QStringLiteral("キシチニヒミリギジヂビピテデフヴきしちにひみりぎじぢびぴてでふ");
    auto smallFollows = [&](int smallIndex, const QString& before) {
        if (before.size() != 1)
            return false;
        const QChar c = before.at(0);
        const bool katakana = c.unicode() >= 0x30A1 && c.unicode() <= 0x30FA, hiragana = c.unicode() >= 0x3041 && c.unicode() <= 0x3096;
        if (!katakana && !hiragana)
            return false;
        const QChar y = small.at(smallIndex % 9);
        if (y == QChar(0x30E3) || y == QChar(0x30E5) || y == QChar(0x30E7)) // ャ ュ ョ
            return takesSmallY.contains(c);
        return !small.contains(c) && !QStringLiteral("ンッんっ").contains(c);
    };
    for (size_t k = 0; k + 1 < line.symbols.size(); ++k) {
        const QString& a = line.symbols[k].text;
        const QString& b = line.symbols[k + 1].text;
        if (a.size() != 1 || b.size() != 1)
            continue;
        int smallIndex = -1;
        size_t smallAt = 0;
        if (const int i = int(small.indexOf(a)); i >= 0 && full.at(i) == b.at(0)) {
            smallIndex = i;
            smallAt = k;
        } else if (const int j = int(small.indexOf(b)); j >= 0 && full.at(j) == a.at(0)) {
            smallIndex = j;
            smallAt = k + 1;
        }
        if (smallIndex < 0)
            continue;
        const bool keepSmall = k > 0 && smallFollows(smallIndex, line.symbols[k - 1].text);
        const size_t drop = keepSmall ? (smallAt == k ? k + 1 : k) : smallAt;
        const size_t keep = drop == k ? k + 1 : k;
        line.symbols[keep].box = line.symbols[keep].box.united(line.symbols[drop].box);
        line.symbols[keep].wordStart = line.symbols[k].wordStart;
        line.symbols.erase(line.symbols.begin() + qsizetype(drop));
    }
}

void dropStrayIterationMarks(RawLine& line)
{
    auto katakana = [](QChar c) { return c.unicode() >= 0x30A1 && c.unicode() <= 0x30FA; };
    auto hiragana = [](QChar c) { return c.unicode() >= 0x3041 && c.unicode() <= 0x3096; };
    for (size_t k = 0; k < line.symbols.size();) {
        const QString& t = line.symbols[k].text;
        const bool forKatakana = t == QStringLiteral("ヽ") || t == QStringLiteral("ヾ");
        const bool forHiragana = t == QStringLiteral("ゝ") || t == QStringLiteral("ゞ");
        const QString before = k > 0 ? line.symbols[k - 1].text : QString();
        const bool follows = before.size() == 1 && ((forKatakana && katakana(before.at(0))) || (forHiragana && hiragana(before.at(0))));
        if ((forKatakana || forHiragana) && !follows) {
            line.symbols.erase(line.symbols.begin() + qsizetype(k));
            continue;
        }
        ++k;
    }
}

} // namespace RecognizerParts
