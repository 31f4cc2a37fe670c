// Columns read a cell at a time with the horizontal model
// (Recognizer::readColumnCells).

#include "column_ink.h"
#include "model_pool.h"
#include "recognizer.h"
#include "recognizer_parts.h"

#include <QRegularExpression>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace {

// The area of a column's cells, with a margin across.
QRect cellsArea(const std::vector<QRect>& cells)
{
    QRect area;
    for (const QRect& c : cells)
        area = area.united(c);
    return area.adjusted(-2, 0, 2, 0);
}

// The grey below which a pixel of a column's cells is ink (see inkGreyOf).
int inkThreshold(const QImage& grey, const std::vector<QRect>& cells)
{
    return Redaction::inkGreyOf(grey, cellsArea(cells));
}

// The blots of `ink` (`w` by `h`, non-zero where inked): each one's
// touching pixels (diagonals too), as indices into `ink`.
std::vector<std::vector<size_t>> blotsOf(const std::vector<uchar>& ink, int w, int h)
{
    std::vector<std::vector<size_t>> blots;
    std::vector<bool> seen(ink.size(), false);
    std::vector<size_t> stack;
    for (size_t s = 0; s < ink.size(); ++s) {
        if (!ink[s] || seen[s])
            continue;
        std::vector<size_t> members;
        stack.assign(1, s);
        seen[s] = true;
        while (!stack.empty()) {
            const size_t at = stack.back();
            stack.pop_back();
            members.push_back(at);
            const int x = int(at) % w, y = int(at) / w;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    const size_t n = size_t(ny) * size_t(w) + size_t(nx);
                    if (ink[n] && !seen[n]) {
                        seen[n] = true;
                        stack.push_back(n);
                    }
                }
            }
        }
        blots.push_back(std::move(members));
    }
    return blots;
}

// One cell of the column on white paper, `size` pixels square, its ink
// (darker than `threshold`) black and centred: specks of noise (a few
// pixels on their own) are left out, and so is anything beyond the
// column's band (a margin aside).
QImage cellOnWhite(const QImage& grey, const QRect& cell, int size, int threshold)
{
    const QRect r = cell.adjusted(-2, 0, 2, 0).intersected(grey.rect());
    QImage out(size, size, QImage::Format_Grayscale8);
    out.fill(255);
    if (r.isEmpty())
        return out;
    const int w = r.width(), h = r.height();
    std::vector<uchar> ink(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(r.top() + y);
        for (int x = 0; x < w; ++x)
            ink[size_t(y) * size_t(w) + size_t(x)] = row[r.left() + x] < threshold ? 1 : 0;
    }
    // Blots of ink under eight pixels are specks.
    const int ox = (size - w) / 2, oy = (size - h) / 2;
    for (const std::vector<size_t>& members : blotsOf(ink, w, h)) {
        if (members.size() < 8)
            continue;
        for (const size_t m : members) {
            const int x = int(m) % w + ox, y = int(m) / w + oy;
            if (x >= 0 && y >= 0 && x < size && y < size)
                out.scanLine(y)[x] = 0;
        }
    }
    return out;
}

// The extent of the ink in a cleaned cell (black on white); empty when
// the cell is blank.
QRect inkOf(const QImage& cell)
{
    QRect r;
    for (int y = 0; y < cell.height(); ++y) {
        const uchar* row = cell.constScanLine(y);
        for (int x = 0; x < cell.width(); ++x)
            if (row[x] == 0)
                r = r.united(QRect(x, y, 1, 1));
    }
    return r;
}

// Whether a cleaned cell's ink is one stroke lying across the column with
// specks beside it: its largest blot (touching pixels, diagonals too) is
// four times as wide as it is high at least, and every other blot has
// under a fifth of its pixels.
bool lyingStrokeAmidSpecks(const QImage& cell)
{
    const int w = cell.width(), h = cell.height();
    std::vector<uchar> ink(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ink[size_t(y) * size_t(w) + size_t(x)] = cell.constScanLine(y)[x] == 0 ? 1 : 0;
    const std::vector<std::vector<size_t>> blots = blotsOf(ink, w, h);
    if (blots.empty())
        return false;
    const auto largest = std::max_element(blots.begin(), blots.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    for (auto b = blots.begin(); b != blots.end(); ++b)
        if (b != largest && 5 * b->size() >= largest->size())
            return false;
    QRect extent;
    for (const size_t at : *largest)
        extent = extent.united(QRect(int(at) % w, int(at) / w, 1, 1));
    return extent.width() >= 4 * extent.height();
}

// The left and right edges of each row of a cell's ink; false where a row
// of it is blank.
bool rowEdges(const QImage& cell, const QRect& ink, std::vector<int>& lefts, std::vector<int>& rights)
{
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        const uchar* row = cell.constScanLine(y);
        int left = -1, right = -1;
        for (int x = ink.left(); x <= ink.right(); ++x) {
            if (row[x] == 0) {
                left = left < 0 ? x : left;
                right = x;
            }
        }
        if (left < 0)
            return false;
        lefts.push_back(left);
        rights.push_back(right);
    }
    return true;
}

int middleOf(std::vector<int> v)
{
    std::nth_element(v.begin(), v.begin() + qsizetype(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Whether a cell's ink is one stroke of even thickness standing along the
// column, at least `length` times as long as it is thick. A soft scan
// leaves a stroke's edges ragged, a pixel or two out here and there, and
// its ink's extent wider than the stroke: the thickness is the middle of
// its rows' edges, and no row reaches beyond them by more than half of it
// (a 1's flag and foot reach well beyond). No row of the ink is blank.
bool evenStandingStroke(const QImage& cell, const QRect& ink, double length = 6)
{
    std::vector<int> lefts, rights;
    if (!rowEdges(cell, ink, lefts, rights))
        return false;
    const int left = middleOf(lefts), right = middleOf(rights), thickness = right - left + 1;
    if (ink.height() < length * thickness)
        return false;
    const int slack = std::max(2, thickness / 2);
    return *std::min_element(lefts.begin(), lefts.end()) >= left - slack && *std::max_element(rights.begin(), rights.end()) <= right + slack;
}

// Whether a standing stroke's ink is twice as wide as the stroke is thick
// at least, and three pixels wider: a 1's flag, however short, where a
// dash's soft edges reach a pixel or two beyond it (1 in 43-pixel type 11
// or 12 pixels wide, a stroke of 5; a turned dash 4 to 6, a stroke of 4;
// a hairline dash 2 wide, its rows one pixel each, now the left one and
// now the right).
bool flaggedStroke(const QImage& cell, const QRect& ink)
{
    std::vector<int> lefts, rights;
    if (ink.isEmpty() || !rowEdges(cell, ink, lefts, rights))
        return false;
    const int thickness = middleOf(rights) - middleOf(lefts) + 1;
    return ink.width() >= std::max(2 * thickness, thickness + 3);
}

// What a cell's ink (`ink`: its extent in the cleaned `cell`) says by its
// shape alone, set upright: a bare stroke lying across the column is 一,
// one standing along it a dash the vertical setting turned (ー). Empty
// otherwise. The horizontal model reads the standing dash as 1 or |, and 一
// in a cell of its own as ー. A hyphen turned is a short stroke, under half
// the cell and only four times as long as it is thick (three pixels by
// twelve in 46-pixel type), which the model reads as ・, a comma or an
// apostrophe: ink that fills most of its extent (a colon's two dots fill
// half of theirs), where a 1 set upright is taller than half its cell.
QString strokeByShape(const QImage& cell, const QRect& ink)
{
    if (ink.isEmpty())
        return {};
    if (ink.width() >= 6 * ink.height())
        return QStringLiteral("一");
    if (ink.height() >= 6 * ink.width() || evenStandingStroke(cell, ink))
        return QStringLiteral("ー");
    if (ink.height() >= 3 * ink.width() && 2 * ink.height() < cell.height()) {
        int dark = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            for (int x = ink.left(); x <= ink.right(); ++x)
                dark += cell.constScanLine(y)[x] == 0 ? 1 : 0;
        if (4 * dark >= 3 * ink.width() * ink.height())
            return QStringLiteral("ー");
    }
    return {};
}

// How many bars lying across the column, one above another with a blank
// between each two, a cell's ink is: each bar thin (no more than the ink's
// height over `thinness`) with a row inked over half the ink's width at
// least (the strokes of ミ slant, and no row of theirs reaches that far).
// 0 where the ink is anything else, or no more than half the cell wide.
int barsByShape(const QImage& cell, const QRect& ink, int thinness)
{
    if (ink.isEmpty() || 2 * ink.width() < cell.width())
        return 0;
    int bars = 0, thickness = 0, widest = 0;
    for (int y = ink.top(); y <= ink.bottom() + 1; ++y) {
        const uchar* row = y <= ink.bottom() ? cell.constScanLine(y) : nullptr;
        const int inked = row ? int(std::count(row + ink.left(), row + ink.right() + 1, uchar(0))) : 0;
        if (inked > 0) {
            ++thickness;
            widest = std::max(widest, inked);
        } else if (thickness > 0) {
            if (thinness * thickness > ink.height() || 2 * widest < ink.width())
                return 0;
            ++bars;
            thickness = widest = 0;
        }
    }
    return bars;
}

// Whether a cell's ink is three bars, a quarter of its height thick at
// most: 三 by its shape. Among other numerals a light serif's 三 on a soft
// scan, its two upper bars hairlines, is read as つ, and alone as ー.
bool threeBarsByShape(const QImage& cell, const QRect& ink)
{
    return barsByShape(cell, ink, 4) == 3;
}

// Whether a cell's ink is a postal mark by its shape: two bars lying
// across the column one above the other, and a stroke standing down from
// the middle of the lower one, under it only (a third of the ink's height
// or more, two thirds at most, a third of its width or less). A soft scan
// thickens the bars until the blank between them is a row or two inked in
// part, and the model no longer knows the mark: each layout of the cells
// reads it as a kanji of its own (〒 read as 常, 画, 事, 補, 堂 or 圭), the
// cell alone as nothing.
bool postMarkByShape(const QImage& cell, const QRect& ink)
{
    if (ink.isEmpty() || 2 * ink.width() < cell.width() || 2 * ink.height() < cell.height())
        return false;
    const double middle = ink.left() + (ink.width() - 1) / 2.0;
    auto inkedIn = [&](int y, int& left, int& right) {
        const uchar* row = cell.constScanLine(y);
        int n = 0;
        left = right = -1;
        for (int x = ink.left(); x <= ink.right(); ++x) {
            if (row[x] == 0) {
                left = left < 0 ? x : left;
                right = x;
                ++n;
            }
        }
        return n;
    };
    // The stroke: rows up from the foot whose ink is narrow and about the middle.
    int y = ink.bottom(), left = -1, right = -1;
    for (; y >= ink.top() && inkedIn(y, left, right) > 0; --y)
        if (3 * (right - left + 1) > ink.width() || std::abs((left + right) / 2.0 - middle) * 6 > ink.width())
            break;
    const int stroke = ink.bottom() - y;
    if (3 * stroke < ink.height() || 3 * stroke > 2 * ink.height())
        return false;
    // Above it the bars: runs of rows inked over two thirds of the width.
    // (Blurred, the blank between them can stay inked over more than half
    // the width, less than the bars.)
    int bars = 0;
    bool inBar = false;
    for (; y >= ink.top(); --y) {
        const int inked = inkedIn(y, left, right);
        const bool bar = 3 * inked >= 2 * ink.width();
        bars += bar && !inBar ? 1 : 0;
        inBar = bar;
    }
    return bars == 2;
}

// Whether the model may read `text` for a bare stroke (strokeByShape): a
// dash, 一, a 1 or a letter like it, a bracket, or a mark.
bool readForStroke(const QString& text)
{
    return text.size() == 1 && QStringView(u"ー―－‐-一|｜丨!！1lI「」'’‘`,.・･:：").contains(text[0]);
}

// Whether the model may read `text` for a turned bracket's arc
// (bracketByShape): a bracket or a dash, 一 (a light serif's shallow arc),
// へ for the arc bowed up, or a mark (a quote for the arc bowed down); no
// other letter, kana or numeral.
bool readForBracket(const QString& text)
{
    return text.size() == 1 && (!text[0].isLetterOrNumber() || QStringView(u"一へヘ").contains(text[0]));
}

// Whether a cell's ink is a dot: small both ways (a third of the cell at
// most) and about as wide as it is high, as a ・ between the groups of a
// number, a full stop or a comma (ten pixels square in 46-pixel type, a
// little more on a soft scan; the smallest kana are half the cell).
bool dotByShape(const QImage& cell, const QRect& ink)
{
    const int thin = std::min(ink.width(), ink.height()), thick = std::max(ink.width(), ink.height());
    return !ink.isEmpty() && 3 * thick <= cell.height() && 2 * thin >= thick;
}

// Whether the model may read `text` for a dot (dotByShape): a mark, no
// letter, kana or numeral.
bool readForDot(const QString& text)
{
    return text.size() == 1 && !text[0].isLetterOrNumber();
}

// Whether a cell's ink is a colon: two dots of about one size, a third
// of the cell at most each way and about as wide as high, apart by a gap,
// one over the other along the column (a colon set upright, after 番号 or
// 電話) or side by side across it. The model takes it for a numeral now
// and then after a label, before the numerals of a number (個人番号：七八七〇
// read as 個人番号七七八七〇).
bool colonByShape(const QImage& cell, const QRect& ink)
{
    if (ink.isEmpty())
        return false;
    // The ink's blots (touching pixels, diagonals too), each's extent and size.
    std::vector<QRect> extents;
    std::vector<int> sizes;
    std::vector<bool> seen(size_t(ink.width()) * size_t(ink.height()), false);
    auto at = [&](int x, int y) { return size_t(y - ink.top()) * size_t(ink.width()) + size_t(x - ink.left()); };
    for (int y0 = ink.top(); y0 <= ink.bottom(); ++y0) {
        for (int x0 = ink.left(); x0 <= ink.right(); ++x0) {
            if (cell.constScanLine(y0)[x0] != 0 || seen[at(x0, y0)])
                continue;
            if (extents.size() == 2)
                return false;
            QRect extent;
            int size = 0;
            std::vector<QPoint> stack{QPoint(x0, y0)};
            seen[at(x0, y0)] = true;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                extent = extent.united(QRect(p, QSize(1, 1)));
                ++size;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = p.x() + dx, y = p.y() + dy;
                        if (ink.contains(x, y) && cell.constScanLine(y)[x] == 0 && !seen[at(x, y)]) {
                            seen[at(x, y)] = true;
                            stack.emplace_back(x, y);
                        }
                    }
                }
            }
            extents.push_back(extent);
            sizes.push_back(size);
        }
    }
    if (extents.size() != 2)
        return false;
    for (const QRect& e : extents) {
        const int thin = std::min(e.width(), e.height()), thick = std::max(e.width(), e.height());
        if (3 * thick > cell.height() || 2 * thin < thick)
            return false;
    }
    if (2 * std::min(sizes[0], sizes[1]) < std::max(sizes[0], sizes[1]))
        return false;
    const QRect &a = extents[0], &b = extents[1];
    const bool stacked = a.right() >= b.left() && b.right() >= a.left() && (b.top() > a.bottom() + 1 || a.top() > b.bottom() + 1);
    const bool sideBySide = a.bottom() >= b.top() && b.bottom() >= a.top() && (b.left() > a.right() + 1 || a.left() > b.right() + 1);
    return stacked || sideBySide;
}

// A bracket the vertical setting turned, by its shape: one arc lying
// across the column, its two ends about level, bowed up (︵, an opening
// bracket) or down (︶, a closing one), its middle off its ends by more
// than a third of its height (a light serif's arc is shallow, a few
// pixels against a stroke as thick; a soft scan thickens the stroke).
// Empty otherwise. The ends may lie apart by a third of the ink's height:
// on a sheet fed crooked (0.9°, type of 49 px) an opening bracket's ends
// lie 2.5 pixels apart in an arc 11 high, a closing one's 3 in 12.
QString bracketByShape(const QImage& cell, const QRect& ink)
{
    if (ink.isEmpty() || ink.height() < 3 || ink.width() < 2 * ink.height() || ink.width() >= 6 * ink.height())
        return {};
    // The middle of the ink down each column of the cell at the arc's two
    // ends and its middle.
    auto middleDown = [&](int x0, int x1) {
        long long sum = 0, count = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            const uchar* row = cell.constScanLine(y);
            for (int x = x0; x <= x1; ++x) {
                if (row[x] == 0) {
                    sum += y;
                    ++count;
                }
            }
        }
        return count ? double(sum) / double(count) : -1.0;
    };
    const int end = std::max(1, ink.width() / 8), mid = ink.left() + ink.width() / 2;
    const double left = middleDown(ink.left(), ink.left() + end), right = middleDown(ink.right() - end, ink.right()),
                 middle = middleDown(mid - end / 2, mid + end / 2);
    if (left < 0 || right < 0 || middle < 0 || std::abs(left - right) * 3 > ink.height())
        return {};
    if (middle * 6 < 3 * (left + right) - 2 * ink.height())
        return QStringLiteral("（");
    if (middle * 6 > 3 * (left + right) + 2 * ink.height())
        return QStringLiteral("）");
    return {};
}

// The extent of a cell's ink without a ragged fringe along a standing
// stroke, as strokeByShape measures it: an edge column of the extent
// (across the column) inked in under a third of the ink's rows is a pixel
// or two the grey threshold took beside the stroke, no part of it. A
// turned hyphen in 40-pixel type is a stroke two pixels by ten, and a
// fringe pixel in two of its rows makes it three wide and a quarter blank.
// One column at most goes from each side.
QRect strokeExtent(const QImage& cell, const QRect& ink)
{
    if (ink.width() < 3)
        return ink;
    auto rowsInked = [&](int x) {
        int n = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            n += cell.constScanLine(y)[x] == 0 ? 1 : 0;
        return n;
    };
    QRect core = ink;
    if (3 * rowsInked(ink.left()) < ink.height())
        core.setLeft(ink.left() + 1);
    if (3 * rowsInked(ink.right()) < ink.height())
        core.setRight(ink.right() - 1);
    return core;
}

struct Layout {
    double gap;     // between cells, a part of the cell
    double scale;   // of the type
    bool thickened; // strokes a pixel thicker (a light serif's hairlines)
};

// What one reading gave in each cell (nothing where it read nothing).
struct CellRead {
    QString text;
    float confidence = 0;
};

std::vector<CellRead> readCells(tesseract::TessBaseAPI& api, const std::vector<QImage>& cells, const std::vector<QRect>& ink, int dpi,
                                const Layout& layout)
{
    std::vector<CellRead> out(cells.size());
    const int size = cells.front().width();
    const int pad = size / 2, stride = size + int(std::lround(size * layout.gap));
    // The cells side by side, each upright, as one line of horizontal text.
    QImage strip(2 * pad + int(cells.size()) * stride, 2 * pad + size, QImage::Format_Grayscale8);
    strip.fill(255);
    for (size_t k = 0; k < cells.size(); ++k) {
        const QImage& cell = cells[k];
        for (int y = 0; y < size; ++y) {
            const uchar* from = cell.constScanLine(y);
            const uchar* above = y > 0 ? cell.constScanLine(y - 1) : from;
            uchar* to = strip.scanLine(pad + y) + pad + int(k) * stride;
            for (int x = 0; x < size; ++x) {
                const bool black = from[x] == 0 || (layout.thickened && ((x > 0 && from[x - 1] == 0) || above[x] == 0));
                to[x] = black ? 0 : 255;
            }
        }
    }
    const QImage scaled = layout.scale == 1.0 ? strip
                                              : strip.scaled(int(std::lround(strip.width() * layout.scale)), int(std::lround(strip.height() * layout.scale)),
                                                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                                    .convertToFormat(QImage::Format_Grayscale8);
    api.SetImage(scaled.constBits(), scaled.width(), scaled.height(), 1, int(scaled.bytesPerLine()));
    api.SetSourceResolution(std::max(70, int(std::lround(dpi * layout.scale))));
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return out;
    }
    struct Symbol {
        QString text;
        double from, to; // along the strip, in its pixels before scaling
        float confidence;
    };
    std::vector<Symbol> symbols;
    for (const RecognizerParts::Symbol& s : RecognizerParts::symbolsRead(api))
        symbols.push_back(Symbol{s.text, s.box.left() / layout.scale, (s.box.right() + 1) / layout.scale, s.confidence});
    api.Clear();
    // The model's places along a line are rough: a character's box starts
    // about where the model has seen enough of it, anywhere from the
    // middle of its cell to the middle of the next, and a character in a
    // cell of its own can come back as two (〇 as ひ〇) or none. The
    // characters go to the cells in order, one a cell, as many as can, each
    // as near its cell as the boxes allow.
    std::vector<size_t> inked;
    for (size_t k = 0; k < cells.size(); ++k)
        if (!ink[k].isEmpty())
            inked.push_back(k);
    // A cell whose ink is a bare stroke takes what the model reads for one,
    // one whose ink is a dot what it reads for a dot, and one whose ink is
    // a turned bracket's arc what it reads for that: a character read for a
    // letter or numeral there belongs to a cell beside it (the model read a
    // 〇 twice before it, and every character after would go a cell late;
    // or it read nothing for the bracket before 〇五七〇 and a 〇 twice, as
    // Oつ, and every numeral would go a cell early, the 〇 into the
    // bracket's cell).
    std::vector<bool> stroke(inked.size(), false), dot(inked.size(), false), bracket(inked.size(), false);
    for (size_t j = 0; j < inked.size(); ++j) {
        stroke[j] = !strokeByShape(cells[inked[j]], strokeExtent(cells[inked[j]], ink[inked[j]])).isEmpty();
        dot[j] = !stroke[j] && dotByShape(cells[inked[j]], ink[inked[j]]);
        bracket[j] = !stroke[j] && !dot[j] && !bracketByShape(cells[inked[j]], ink[inked[j]]).isEmpty();
    }
    auto gain = [&](size_t i, size_t j) {
        const double middle = pad + double(inked[j]) * stride + size / 2.0;
        const double g = 1 + 0.5 * std::max(0.0, 1 - std::abs(symbols[i].from - middle) / (1.5 * stride)) + 0.1 * symbols[i].confidence / 100;
        if (stroke[j])
            return readForStroke(symbols[i].text) ? g + 0.5 : 0.05;
        if (dot[j])
            return readForDot(symbols[i].text) ? g + 0.5 : 0.05;
        if (bracket[j])
            return readForBracket(symbols[i].text) ? g : 0.05;
        return g;
    };
    const size_t m = symbols.size(), n = inked.size();
    std::vector<std::vector<double>> best(m + 1, std::vector<double>(n + 1, 0));
    for (size_t i = 1; i <= m; ++i)
        for (size_t j = 1; j <= n; ++j)
            best[i][j] = std::max({best[i - 1][j], best[i][j - 1], best[i - 1][j - 1] + gain(i - 1, j - 1)});
    for (size_t i = m, j = n; i > 0 && j > 0;) {
        if (best[i][j] == best[i - 1][j - 1] + gain(i - 1, j - 1)) {
            out[inked[j - 1]] = CellRead{symbols[i - 1].text, symbols[i - 1].confidence};
            --i;
            --j;
        } else if (best[i][j] == best[i - 1][j]) {
            --i;
        } else {
            --j;
        }
    }
    return out;
}

// Numerals and the marks set with them (〒, dashes, brackets, ・).
bool numeralLike(const QString& text)
{
    static const QString marks = QStringLiteral("〇一二三四五六七八九〒ー―－‐-・()（）");
    return text.size() == 1 && (text[0].isDigit() || marks.contains(text[0]));
}

// The numeral a character read in a cell of numerals stands for: the
// horizontal model takes a light serif's kanji numerals (a 六 whose dot and
// legs stand apart from its bar, a 七 or 三 of hairlines), a soft scan's
// (七 blurred, read as ヒ, or as 上 where its thin bar fades) and a plain
// 二 (its two bars read as こ), for characters of like shape that never
// stand inside a number. `text` itself otherwise.
QString asNumeral(const QString& text)
{
    static const std::vector<std::pair<QString, QString>> alike = {
        {QStringLiteral("〇"), QStringLiteral("Oo○◯のひ")}, {QStringLiteral("二"), QStringLiteral("ニこ")},
        {QStringLiteral("三"), QStringLiteral("ミ")},       {QStringLiteral("五"), QStringLiteral("王")},
        {QStringLiteral("六"), QStringLiteral("太大夫天ホ穴ベペバズ")},
        {QStringLiteral("七"), QStringLiteral("モセ匕ヒ上")},  {QStringLiteral("八"), QStringLiteral("入人ハ")},
        {QStringLiteral("九"), QStringLiteral("カ刀丸れル")}, {QStringLiteral("〒"), QStringLiteral("ェテ干")},
        {QStringLiteral("ー"), QStringLiteral("|｜!！丨「」")},
    };
    if (text.size() != 1)
        return text;
    for (const auto& [numeral, shapes] : alike)
        if (shapes.contains(text[0]))
            return numeral;
    return text;
}

// The side of the square each of a column's cells is read in (`cells`
// not empty).
int cellImageSize(const std::vector<QRect>& cells)
{
    std::vector<int> heights;
    for (const QRect& c : cells)
        heights.push_back(c.height());
    std::nth_element(heights.begin(), heights.begin() + qsizetype(heights.size() / 2), heights.end());
    return std::max({heights[heights.size() / 2], cells.front().width() + 4, 8});
}

RecognizedLine readColumn(tesseract::TessBaseAPI& api, const QImage& grey, const std::vector<QRect>& cells, int dpi)
{
    RecognizedLine line;
    line.vertical = true;
    if (cells.empty())
        return line;
    for (const QRect& c : cells)
        line.box = line.box.united(c);
    const int size = cellImageSize(cells);
    std::vector<QImage> images;
    std::vector<QRect> ink;
    std::vector<std::vector<CellRead>> reads;
    // Each size and spacing misreads a light serif's numerals in its own
    // places: the column is read in several, and each cell takes what most
    // of them read there. Where the first three agree cell for cell (a
    // plain face), the rest are left out.
    int readThreshold = 0; // the grey the cells were last cleaned at
    auto readAt = [&](int threshold) {
        readThreshold = threshold;
        images.clear();
        ink.clear();
        reads.clear();
        for (const QRect& c : cells) {
            images.push_back(cellOnWhite(grey, c, size, threshold));
            ink.push_back(inkOf(images.back()));
        }
        for (const Layout& layout : {Layout{0, 1, false}, Layout{0.2, 1, true}, Layout{0, 0.6, true}, Layout{0.2, 0.6, false},
                                     Layout{0, 0.75, false}, Layout{0.15, 0.5, false}}) {
            reads.push_back(readCells(api, images, ink, dpi, layout));
            const bool agree = reads.size() == 3 && std::all_of(reads[0].begin(), reads[0].end(), [&](const CellRead& r) {
                const size_t k = size_t(&r - reads[0].data());
                return reads[1][k].text == r.text && reads[2][k].text == r.text;
            });
            if (agree)
                break;
        }
    };
    const int threshold = inkThreshold(grey, cells);
    readAt(threshold);
    // On a soft scan a dense kanji's strokes run together into a blot at
    // the column's ink grey, and where every cell is such a blot no reading
    // finds a character in any (高橋　直樹　殿 in 43-pixel gothic blurred by
    // 2 px read as nothing at all, three layouts alike). Darker greys part
    // the strokes again: the column is read at those until some reading
    // finds something.
    auto readNothing = [&] {
        return std::all_of(reads.begin(), reads.end(), [](const auto& r) {
            return std::all_of(r.begin(), r.end(), [](const CellRead& c) { return c.text.isEmpty(); });
        });
    };
    for (const int darker : {threshold - 15, threshold - 30})
        if (readNothing() && std::any_of(ink.begin(), ink.end(), [](const QRect& r) { return !r.isEmpty(); }))
            readAt(darker);
    // What the model reads in a cell shown alone.
    auto alone = [&](size_t k) { return readCells(api, {images[k]}, {ink[k]}, dpi, Layout{0, 1, false}).front().text; };
    // What it reads in a cell among a few of its neighbours, where the cell
    // alone reads as nothing: shown alone the model reads a plain 四 as
    // nothing, and in a long column it can read two like characters between
    // dots as a blank (お電話（〇四六七・四四・三四九五）にて read as
    // 〇四六七・ ・三四九五 in every layout), where the few cells around them
    // read right.
    auto aloneOrAmongFew = [&](size_t k) {
        const QString single = alone(k);
        if (!single.isEmpty())
            return single;
        const size_t from = k >= 3 ? k - 3 : 0, to = std::min(cells.size(), k + 4);
        const std::vector<QImage> few(images.begin() + qsizetype(from), images.begin() + qsizetype(to));
        const std::vector<QRect> fewInk(ink.begin() + qsizetype(from), ink.begin() + qsizetype(to));
        return readCells(api, few, fewInk, dpi, Layout{0, 1, false})[k - from].text;
    };
    // What most readings read in a cell (the surer where as many read each).
    // A dash read where the cell's ink is a character's, about as long as
    // it is wide (no dot), is none: some layouts read a light serif's 六 as
    // ー, and in larger type they can outnumber the readings that give 六.
    // Nor is a kanji numeral (or 〒) read where the ink is one narrow
    // stroke standing along the column (a third as wide as it is tall, half
    // the cell long at least): every one of them but 一 is about as wide as
    // it is tall, and 一 lies across. A soft scan's turned dash between
    // numerals reads as ミ now and then, which would make it 三.
    auto vote = [&](size_t k, bool numerals) {
        std::vector<std::pair<QString, double>> votes;
        const int thin = std::min(ink[k].width(), ink[k].height()), thick = std::max(ink[k].width(), ink[k].height());
        // (Every reading giving 一 where the ink is a stroke lying across
        // with specks beside it: a soft scan's speck, too big to be left
        // out, makes a 一's ink as high as a character's, 35 by 25 in
        // 42-pixel type with a blot twenty pixels above the stroke.)
        const bool allOne = std::all_of(reads.begin(), reads.end(), [&](const auto& r) { return r[k].text == u"一"; });
        const bool squat = !ink[k].isEmpty() && 2 * thin > thick && 3 * thin >= size && !(allOne && lyingStrokeAmidSpecks(images[k]));
        const bool standing = !ink[k].isEmpty() && 3 * ink[k].width() <= ink[k].height() && 2 * ink[k].height() >= size;
        auto kanjiNumeralRead = [](const QString& text) {
            const QString n = asNumeral(text);
            return n.size() == 1 && QStringView(u"〇一二三四五六七八九〒").contains(n[0]);
        };
        for (const auto& r : reads) {
            const QString text = numerals ? asNumeral(r[k].text) : r[k].text;
            if (text.isEmpty() || (numerals && !numeralLike(text)))
                continue;
            if (squat && text.size() == 1 && QStringView(u"ー―－‐-一|｜丨").contains(text[0]))
                continue;
            if (standing && kanjiNumeralRead(r[k].text))
                continue;
            auto v = std::find_if(votes.begin(), votes.end(), [&](const auto& p) { return p.first == text; });
            if (v == votes.end())
                votes.emplace_back(text, 1 + r[k].confidence / 1000.0);
            else
                v->second += 1 + r[k].confidence / 1000.0;
        }
        if (votes.empty())
            return QString();
        std::sort(votes.begin(), votes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        // As many readings for another character (readings that put each
        // character a cell early or late, 五 in the cell of the 七 they
        // lost; a reading counts for the numeral its shape stands for too,
        // セ for 七): the cell read alone, where no other cell's character
        // can take its place, settles which of them it is.
        auto readingsFor = [&](const QString& text) {
            int n = 0;
            for (const auto& v : votes)
                n += asNumeral(v.first) == asNumeral(text) ? int(v.second) : 0;
            return n;
        };
        const int most = readingsFor(votes.front().first);
        const bool tie = std::any_of(votes.begin(), votes.end(), [&](const auto& v) {
            return asNumeral(v.first) != asNumeral(votes.front().first) && readingsFor(v.first) >= most;
        });
        if (tie) {
            const QString single = asNumeral(alone(k));
            int best = 0;
            for (const auto& v : votes)
                best = std::max(best, readingsFor(v.first));
            for (const auto& v : votes)
                if (readingsFor(v.first) == best && !single.isEmpty() && asNumeral(v.first) == single)
                    return v.first;
        }
        return votes.front().first;
    };
    std::vector<QString> chosen(cells.size());
    // A dash read where the ink lies across the column is 一: a dash the
    // vertical setting turned stands along it. A soft scan thickens 一
    // short of the shape that tells it alone (a stroke of 7 pixels for one
    // of 5 in 46-pixel type), where a turned bracket's arc, about three
    // times as wide as it is high, stays a bracket.
    auto lyingDash = [&](size_t k, const QString& read) {
        return read.size() == 1 && QStringView(u"ー―－‐-").contains(read[0]) && ink[k].width() >= 3 * ink[k].height()
               && bracketByShape(images[k], ink[k]).isEmpty();
    };
    // A full-width 1 set upright whose flag is short stands as evenly as a
    // turned dash: where every reading gives 1, its ink is no taller than
    // the column's other Arabic digits (a dash runs nearly the cell's
    // length, 39 pixels where ０１２０ ink 33) and it has a flag, it is that
    // 1. A dash as short as the digits (40 pixels beside digits of 37 in
    // larger type, a hyphen 31 beside 32) has none.
    std::vector<int> digitHeights;
    for (size_t k = 0; k < cells.size(); ++k)
        if (std::all_of(reads.begin(), reads.end(), [&](const auto& r) { return r[k].text.size() == 1 && r[k].text[0] >= u'2' && r[k].text[0] <= u'9'; }))
            digitHeights.push_back(ink[k].height());
    std::sort(digitHeights.begin(), digitHeights.end());
    const int digitHeight = digitHeights.empty() ? 0 : digitHeights[digitHeights.size() / 2];
    auto aOne = [&](size_t k) {
        return digitHeight > 0 && 10 * ink[k].height() <= 11 * digitHeight && flaggedStroke(images[k], ink[k])
               && std::all_of(reads.begin(), reads.end(), [&](const auto& r) { return r[k].text == u"1"; });
    };
    // Whether every reading of a cell gives a bare stroke's character (see
    // readForStroke) or nothing, and one at least gives something.
    auto strokesReadOnly = [&](size_t k) {
        return std::any_of(reads.begin(), reads.end(), [&](const auto& r) { return !r[k].text.isEmpty(); })
               && std::all_of(reads.begin(), reads.end(), [&](const auto& r) { return r[k].text.isEmpty() || readForStroke(r[k].text); });
    };
    const int paper = Redaction::paperGreyOf(grey, cellsArea(cells));
    // Which cells are a colon by their shape: no numeral among numerals.
    std::vector<bool> colon(cells.size(), false);
    for (size_t k = 0; k < cells.size(); ++k) {
        colon[k] = colonByShape(images[k], ink[k]);
        QString shape = colon[k] ? QStringLiteral("：") : strokeByShape(images[k], strokeExtent(images[k], ink[k]));
        if (shape == u"ー" && aOne(k))
            shape.clear();
        if (shape.isEmpty() && threeBarsByShape(images[k], ink[k]))
            shape = QStringLiteral("三");
        // A light serif's 二 on a soft scan keeps little more than its bars'
        // thick ends at the column's ink grey, and every reading takes what
        // is left for a dash, or for nothing (〒五八二ー九四九一 in 45-pixel
        // IPAex Mincho blurred by a pixel). Where every reading gives a
        // stroke or nothing, the cell is cleaned again at the grey halfway
        // to the paper's, where a hairline is ink: two bars there are 二.
        if (shape.isEmpty() && strokesReadOnly(k)) {
            const QImage lighter = cellOnWhite(grey, cells[k], size, (readThreshold + paper) / 2);
            if (barsByShape(lighter, inkOf(lighter), 3) == 2)
                shape = QStringLiteral("二");
        }
        chosen[k] = !shape.isEmpty() ? shape : vote(k, false);
        if (lyingDash(k, chosen[k]))
            chosen[k] = QStringLiteral("一");
        // A numeral or dash read where the ink is a turned bracket's arc is
        // that bracket: every reading takes a light serif's shallow arc for
        // 一, and on a page turned straight most take the arc for 二
        // (（〇六）九一三〇 read as 二〇六）九一三〇). No numeral's ink is one arc
        // lying level across the column.
        if (numeralLike(asNumeral(chosen[k])) && !bracketByShape(images[k], ink[k]).isEmpty())
            chosen[k] = bracketByShape(images[k], ink[k]);
        // In larger type most readings of a column can take a 〇 among its
        // neighbours for 二's two bars (こ, ニ; り now and then), and a
        // telephone number's area code comes out as （二一二〇） for
        // （〇一二〇）. A 二's bars leave the cell's ends blank, so its ink is
        // wider than it is tall (46 by 35 in 52-pixel type); a 〇's is as
        // tall as it is wide (46 by 48). Where the ink stands so, a reading
        // gives 〇 and the cell read alone does too, it is 〇.
        if (asNumeral(chosen[k]) == u"二" && 20 * ink[k].height() >= 19 * ink[k].width()
            && std::any_of(reads.begin(), reads.end(), [&](const auto& r) { return asNumeral(r[k].text) == u"〇"; })
            && asNumeral(alone(k)) == u"〇")
            chosen[k] = QStringLiteral("〇");
    }
    // A stretch of cells between blanks that reads mostly as numerals (four
    // at least, as read or as the shapes read stand for) is a number: there
    // a cell next to a numeral takes the numeral its readings give (as read
    // or as the shape read stands for), or the bracket its shape is. So is
    // a group of a number set in groups (八四四二 in 二四〇八　八四四二　六二七四)
    // that reads mostly as numerals, three at least, a blank cell from a
    // stretch that is a number by itself: most readings give 狼 for the 八
    // after the blank, and leave it three. A number's first group can
    // follow its label's colon with no blank between (個人番号：一二八三　五九八七):
    // there the group is the cells after the colon (the label's kanji
    // would outnumber its numerals), and the label keeps its reading.
    auto numeral = [](const QString& text) { return numeralLike(asNumeral(text)); };
    // The numerals in the stretch of inked cells from `from` (as chosen
    // before any cell is taken for a numeral below), and its end.
    std::vector<int> numeralsFrom(cells.size(), 0);
    std::vector<size_t> stretchEnd(cells.size(), 0);
    for (size_t from = 0; from < cells.size();) {
        size_t to = from;
        int numerals = 0;
        for (; to < cells.size() && !ink[to].isEmpty(); ++to)
            numerals += numeral(chosen[to]) ? 1 : 0;
        numeralsFrom[from] = numerals;
        stretchEnd[from] = to;
        from = std::max(to, from + 1);
    }
    auto numberByItself = [&](size_t from) {
        const int numerals = numeralsFrom[from];
        return numerals >= 4 && 2 * numerals >= int(stretchEnd[from] - from);
    };
    auto groupOfNumber = [&](size_t from) {
        const size_t to = stretchEnd[from];
        size_t start = from;
        for (size_t k = from; k < to; ++k)
            if (colon[k])
                start = k + 1;
        int numerals = 0;
        for (size_t k = start; k < to; ++k)
            numerals += numeral(chosen[k]) ? 1 : 0;
        if (numerals < 3 || 2 * numerals < int(to - start))
            return false;
        // The stretch ending a single blank cell before (where the group
        // is the whole stretch), and the one beginning a single blank cell
        // after.
        size_t before = start == from && from >= 2 && !ink[from - 2].isEmpty() ? from - 2 : cells.size();
        while (before < cells.size() && before > 0 && !ink[before - 1].isEmpty())
            --before;
        const bool after = to + 1 < cells.size() && ink[to].isEmpty() && !ink[to + 1].isEmpty();
        return (before < cells.size() && numberByItself(before)) || (after && numberByItself(to + 1));
    };
    static const QString kanjiNumerals = QStringLiteral("〇一二三四五六七八九");
    // Whether a cell reads as a numeral as it is, not by the shape read.
    auto numeralAsRead = [](const QString& read) { return read.size() == 1 && (read[0].isDigit() || kanjiNumerals.contains(read[0])); };
    // A cell of a number in running text: the numeral its reading stands
    // for, or the bracket its shape is where it was read as no numeral.
    auto inNumber = [&](size_t k) {
        const QString& read = chosen[k];
        const QString bracket = numeralAsRead(read) ? QString() : bracketByShape(images[k], ink[k]);
        return bracket.isEmpty() ? asNumeral(read) : bracket;
    };
    for (size_t from = 0; from < cells.size();) {
        size_t to = from;
        while (to < cells.size() && !ink[to].isEmpty())
            ++to;
        const bool number = to > from && (numberByItself(from) || groupOfNumber(from));
        // Numerals next to numerals first, then those next to them, and so on.
        for (bool changed = number; changed;) {
            changed = false;
            const std::vector<QString> before = chosen;
            for (size_t k = from; k < to; ++k) {
                const bool besideNumeral = (k > from && numeralLike(before[k - 1])) || (k + 1 < to && numeralLike(before[k + 1]));
                if (numeralLike(before[k]) || !besideNumeral || colon[k])
                    continue;
                const QString bracket = bracketByShape(images[k], ink[k]);
                QString read = bracket.isEmpty() ? vote(k, true) : bracket;
                // No reading gives a numeral where one stands among numerals
                // (八八 read as 狼八: the model took two like characters side
                // by side for one): the cell is read alone.
                if (read.isEmpty()) {
                    const QString single = asNumeral(aloneOrAmongFew(k));
                    read = numeralLike(single) ? single : QString();
                }
                // (A soft scan's 一 that no reading among the others gives
                // comes back as a dash read alone.)
                if (lyingDash(k, read))
                    read = QStringLiteral("一");
                if (!read.isEmpty()) {
                    chosen[k] = read;
                    changed = true;
                }
            }
        }
        // A number in running text (お電話（〇三・七七〇一・〇六三七）にて) has no
        // blank around it: there a run of cells that read as numerals (as
        // read or as the shapes read stand for), four of them numerals as
        // read, is a number, and each of its cells is the numeral its shape
        // stands for (七七〇 read as モモO), or the bracket its shape is (the
        // turned bracket before it read as 人, which stands for 八). Only the
        // cell's own reading counts there: the other readings of a dash
        // between Arabic digits give a digit now and then.
        for (size_t k = from; k < to && !number;) {
            size_t end = k;
            int asRead = 0;
            // Read among its neighbours, a numeral of the run can come back
            // as a kana or kanji of like shape (〇五七〇ー三九二 read as
            // 〇五上ひー三刀二: 七 as 上, 〇 as ひ, 九 as 刀); a cell after a
            // numeral that reads alone as a numeral goes on with the run as
            // that numeral.
            std::map<size_t, QString> readAlone;
            for (; end < to; ++end) {
                if (!numeral(chosen[end])) {
                    const QString single = end > k ? asNumeral(aloneOrAmongFew(end)) : QString();
                    if (!numeralAsRead(single))
                        break;
                    readAlone[end] = single;
                    continue;
                }
                asRead += numeralAsRead(chosen[end]) ? 1 : 0;
            }
            // A dash (or a middle dot, 〇一二〇・四五六・五〇六) in such a run stands
            // between groups of the number, and the group after the last one
            // has up to four numerals: where the run ends short of four after
            // it (at the dash itself, or a numeral or more on), the group may
            // go on in the next cells however the line read them. Read among
            // its neighbours, a numeral after a turned dash can come back as
            // one character with that stroke (|八 read as 仏, 私 or 奴, and the 七
            // after it as 上), and a soft scan's 八 as 代; each cell there is
            // read alone, and the number goes on over those that read alone as
            // numerals, up to a bracket by its shape, which closes it. A soft
            // scan's 二 in a light face reads alone as nothing, and among its
            // neighbours as つ or ひ as often as 二 (七〇二） read as 七〇つ）): where
            // half the readings or more give a numeral (as read or as the
            // shape read stands for), the number goes on over the one most of
            // them give.
            auto numeralReadings = [&](size_t j) {
                return std::count_if(reads.begin(), reads.end(), [&](const auto& r) { return numeralAsRead(asNumeral(r[j].text)); });
            };
            auto isDash = [&](size_t j) { return chosen[j].size() == 1 && QStringView(u"ー―－‐-・").contains(chosen[j][0]); };
            size_t lastDash = end;
            for (size_t j = k; j < end; ++j)
                if (isDash(j))
                    lastDash = j;
            const auto groupAfter = [&] { return int(end - lastDash - 1); };
            while (asRead >= 4 && lastDash < end && groupAfter() < 4 && end < to && bracketByShape(images[end], ink[end]).isEmpty()) {
                if (!numeral(chosen[end])) {
                    QString single = asNumeral(aloneOrAmongFew(end));
                    if (!numeralAsRead(single) && 2 * size_t(numeralReadings(end)) >= reads.size())
                        single = asNumeral(vote(end, true));
                    if (!numeralAsRead(single))
                        break;
                    chosen[end] = single;
                }
                ++end;
            }
            // The run can begin a cell late as well: the readings can put
            // each character a cell late there, the first numeral's cell
            // taking a kana (（〇七〇ー read as へス〇七1, the 〇 as ス). A cell
            // just before the run that reads alone as a numeral, as it is
            // (not by the shape read), and is no bracket by its shape, begins
            // the run.
            size_t begin = k;
            while (asRead >= 4 && begin > from && !numeral(chosen[begin - 1]) && bracketByShape(images[begin - 1], ink[begin - 1]).isEmpty()) {
                const QString single = alone(begin - 1);
                if (!numeralAsRead(single))
                    break;
                readAlone[--begin] = single;
            }
            for (size_t j = begin; j < end && asRead >= 4; ++j)
                chosen[j] = readAlone.count(j) ? readAlone[j] : inNumber(j);
            k = std::max(end, k + 1);
        }
        from = std::max(to, from + 1);
    }
    // A number set in groups with a blank cell between them (七八七〇　一七〇二
    // 　六八八一) is one run of numerals over those blanks: there too a
    // run whose cells read as numerals, four of them numerals as read, is a
    // number (七八七の), each cell the numeral its shape stands for.
    for (size_t k = 0; k < cells.size();) {
        size_t end = k;
        int asRead = 0;
        for (; end < cells.size(); ++end) {
            if (ink[end].isEmpty()) {
                if (end == k || end + 1 >= cells.size() || ink[end + 1].isEmpty() || !numeral(chosen[end + 1]))
                    break;
                continue;
            }
            if (!numeral(chosen[end]))
                break;
            asRead += numeralAsRead(chosen[end]) ? 1 : 0;
        }
        for (size_t j = k; j < end && asRead >= 4; ++j)
            if (!ink[j].isEmpty())
                chosen[j] = inNumber(j);
        k = std::max(end, k + 1);
    }
    // A postcode's mark before its numerals, which the readings give as
    // kanji that stand in no number (〒三六七ー七一八〇 read as 常三六七ー七一八〇
    // on a soft scan), is taken by its shape: the cell right before three
    // numerals, or a blank cell before them, where the readings do not
    // agree on another character (half of them or more give one: 子, of
    // like shape, is read as 子 by nearly all). Blurred, the mark can
    // pass for a numeral in every reading (〒二二八―八五八七 read as
    // 二二二八ー八五八七, its stroke faded; 〒七七二 read as 七七七二): no numeral
    // has a lone stroke standing under two bars, so where one is read over
    // the mark's shape, the shape holds however the readings agree.
    auto readAlike = [&](size_t k) {
        for (const auto& r : reads) {
            if (r[k].text.isEmpty())
                continue;
            const auto same = std::count_if(reads.begin(), reads.end(), [&](const auto& o) { return o[k].text == r[k].text; });
            if (2 * size_t(same) >= reads.size())
                return true;
        }
        return false;
    };
    for (size_t k = 0; k < cells.size(); ++k) {
        const bool numeralRead = numeralAsRead(chosen[k]);
        if (ink[k].isEmpty() || (numeralLike(chosen[k]) && !numeralRead))
            continue;
        size_t first = k + 1;
        if (first < cells.size() && ink[first].isEmpty())
            ++first;
        bool threeNumerals = first + 3 <= cells.size();
        for (size_t j = first; j < first + 3 && threeNumerals; ++j)
            threeNumerals = numeralAsRead(chosen[j]);
        if (threeNumerals && (numeralRead || !readAlike(k)) && postMarkByShape(images[k], ink[k]))
            chosen[k] = QStringLiteral("〒");
    }
    // Each character gets its cell; a blank cell (or a run of them) is a
    // blank in the text.
    for (size_t k = 0; k < cells.size(); ++k) {
        if (ink[k].isEmpty()) {
            if (!line.text.isEmpty() && !line.text.endsWith(QChar(0x3000))) {
                line.text += QChar(0x3000);
                line.charBoxes.push_back(cells[k]);
            }
            continue;
        }
        const QString& text = chosen[k];
        if (text.isEmpty())
            continue;
        line.text += text;
        for (qsizetype m = 0; m < text.size(); ++m)
            line.charBoxes.push_back(cells[k]);
    }
    return line;
}

} // namespace

bool Recognizer::mayHoldNumber(const QString& reading)
{
    auto isNumeral = [](const QString& n) { return n.size() == 1 && (n[0].isDigit() || QStringView(u"〇一二三四五六七八九〒").contains(n[0])); };
    // The vertical model, reading a column of a light serif's numerals of
    // bars alone (二三二―三一二八), takes 二 for ュ or = and 三 for ヨ as well:
    // likenesses the horizontal model, shown the cells upright, does not
    // give (see asNumeral).
    static constexpr QStringView bars = u"ュ=＝ヨ";
    // A postal mark read as such, a numeral right after it (as read or as
    // the shape read stands for, blanks aside), heads a postcode however
    // the rest of the column reads: in IPAex the smaller readings take a
    // run of 八 set upright for two kanji a cell, and the numerals after
    // it never make a run of four (〒八八八―一六三一 read as
    // 〒八和信和信|一六三ー, 〒八 the only numerals side by side).
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QString compact = QString(reading).remove(blanks);
    for (qsizetype i = compact.indexOf(u'〒'); i >= 0 && i + 1 < compact.size(); i = compact.indexOf(u'〒', i + 1)) {
        const QString next = asNumeral(QString(compact[i + 1]));
        if (next != u"〒" && isNumeral(next))
            return true;
    }
    int run = 0, asRead = 0, since = 0;
    for (const QChar c : reading) {
        if (c.isSpace() || QStringView(u"ー―－‐-").contains(c))
            continue;
        const QString read(c);
        if (isNumeral(asNumeral(read)) || bars.contains(c)) {
            if (run == 0 || since > 1)
                run = asRead = 0;
            ++run;
            asRead += isNumeral(read) ? 1 : 0;
            if ((run >= 4 && asRead >= 3) || (run >= 6 && asRead >= 2))
                return true;
            since = 0;
        } else {
            ++since;
        }
    }
    return false;
}

std::vector<Recognizer::BareStroke> Recognizer::bareStrokeCells(const QImage& grey, const std::vector<QRect>& cells)
{
    std::vector<BareStroke> out(cells.size(), BareStroke::None);
    if (cells.empty())
        return out;
    const QImage page = grey.format() == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(QImage::Format_Grayscale8);
    const int size = cellImageSize(cells), threshold = inkThreshold(page, cells);
    for (size_t k = 0; k < cells.size(); ++k) {
        const QImage cell = cellOnWhite(page, cells[k], size, threshold);
        const QRect ink = inkOf(cell);
        if (ink.isEmpty())
            continue;
        const QRect stroke = strokeExtent(cell, ink);
        if (evenStandingStroke(cell, stroke, 4.5))
            out[k] = BareStroke::Long;
        else if (evenStandingStroke(cell, stroke, 3.5) && !flaggedStroke(cell, stroke))
            out[k] = BareStroke::Unflagged;
    }
    return out;
}

std::vector<RecognizedLine> Recognizer::readColumnCells(const QImage& grey, const std::vector<std::vector<QRect>>& columns, int dpi)
{
    std::vector<RecognizedLine> out;
    if (columns.empty())
        return out;
    const QImage page = grey.format() == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(QImage::Format_Grayscale8);
    ModelPool::Lease lease = pool_->take(TextModel::Horizontal);
    const ReadEachLineOnce once(lease.api());
    for (const std::vector<QRect>& cells : columns)
        out.push_back(readColumn(lease.api(), page, cells, dpi));
    return out;
}
