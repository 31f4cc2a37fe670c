// Columns of ink beyond the page's recognised lines (column_ink.h).

#include "column_ink.h"
#include "unread_ink.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Redaction {

namespace {

// How many pixels of `r` (inside `grey`, not empty) have each grey.
std::array<qint64, 256> greysIn(const QImage& grey, const QRect& r)
{
    std::array<qint64, 256> count{};
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            ++count[row[x]];
    }
    return count;
}

// The median of `count`, pixels of `all` in all.
int medianGrey(const std::array<qint64, 256>& count, qint64 all)
{
    int median = 0;
    for (qint64 seen = count[0]; median < 255 && seen * 2 < all; seen += count[size_t(++median)]) {
    }
    return median;
}

} // namespace

int paperGreyOf(const QImage& grey, const QRect& area)
{
    const QRect r = area.intersected(grey.rect());
    return r.isEmpty() ? 255 : medianGrey(greysIn(grey, r), qint64(r.width()) * r.height());
}

int inkGreyOf(const QImage& grey, const QRect& area)
{
    constexpr int sharp = 150;
    const QRect r = area.intersected(grey.rect());
    if (r.isEmpty())
        return sharp;
    const std::array<qint64, 256> count = greysIn(grey, r);
    // The paper: the median grey (a column's ink takes well under half its area).
    const int paper = medianGrey(count, qint64(r.width()) * r.height());
    qint64 core = 0, fringe = 0;
    for (int v = 0; v < paper - 40; ++v)
        (v < sharp ? core : fringe) += count[size_t(v)];
    if (core == 0 || fringe * 5 <= core * 2)
        return sharp;
    return std::max(sharp, (sharp + paper) / 2);
}

int softInkGreyOf(const QImage& grey, const QRect& area)
{
    constexpr int sharp = 150;
    return std::max(sharp, (sharp + paperGreyOf(grey, area)) / 2);
}

bool strokeAt(const QImage& grey, int x, int y, int inkGrey)
{
    auto dark = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < grey.width() && py < grey.height() && grey.constScanLine(py)[px] < inkGrey;
    };
    // Three dark pixels in a row through (x, y) along (dx, dy): it and the
    // two before, the one before and the one after, or the two after.
    auto run = [&](int dx, int dy) {
        const bool before = dark(x - dx, y - dy), after = dark(x + dx, y + dy);
        return (before && (after || dark(x - 2 * dx, y - 2 * dy))) || (after && dark(x + 2 * dx, y + 2 * dy));
    };
    return dark(x, y) && (run(1, 0) || run(0, 1));
}

int darkAcross(const QImage& grey, int y, int left, int right)
{
    const uchar* row = grey.constScanLine(y);
    int ink = 0;
    for (int x = left; x <= right; ++x)
        ink += row[x] < 150 ? 1 : 0;
    return ink;
}

int lastInkAlong(const QRect& band, const QImage& grey, int from, int step, int gapLimit)
{
    int last = from - step, gap = 0;
    for (int y = from; y >= 0 && y < grey.height() && gap <= gapLimit; y += step) {
        bool ink = darkAcross(grey, y, band.left(), band.right()) >= 3;
        for (int x = band.left(); x <= band.right() && !ink; ++x)
            ink = strokeAt(grey, x, y);
        // (A speck of noise has fewer pixels, and is no stroke.)
        if (ink) {
            last = y;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return last;
}

std::pair<int, int> columnInkAlong(const QRect& band, const QImage& grey, int blanks)
{
    const QRect r = band.intersected(grey.rect());
    if (r.isEmpty())
        return {band.top(), band.bottom()};
    const int gapLimit = std::max(8, r.width()) * blanks;
    return {lastInkAlong(r, grey, r.top() - 1, -1, gapLimit), lastInkAlong(r, grey, r.bottom() + 1, +1, gapLimit)};
}

namespace {

// Stretches of ink no line of `text` covers, joined along `vertical` columns
// or rows over blanks up to `reach` pixels and across them only where cells
// touch, so that neighbouring lines stay apart; those at least three
// characters long, as thick as the type and no thicker than two lines of it.
std::vector<QRect> inkNoLineCovers(const QImage& grey, const PageText& text, int em, bool vertical, int reach)
{
    std::vector<QRect> found;
    if (grey.isNull() || em <= 0)
        return found;
    const UnreadInk grid = unreadInk(grey, text, em);
    const int g = UnreadInk::cell, gw = grid.cols, gh = grid.rows;
    const std::vector<uchar>& ink = grid.ink;
    std::vector<uchar> seen(ink.size(), 0);
    const int reachAlong = std::max(1, reach / g);
    const int rx = vertical ? 1 : reachAlong, ry = vertical ? reachAlong : 1;
    for (int start = 0; start < gw * gh; ++start) {
        if (!ink[size_t(start)] || seen[size_t(start)])
            continue;
        std::vector<int> stack{start};
        seen[size_t(start)] = 1;
        QRect box;
        int cells = 0;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            const int cx = c % gw, cy = c / gw;
            box = box.united(QRect(cx * g, cy * g, g, g));
            ++cells;
            for (int dy = -ry; dy <= ry; ++dy) {
                for (int dx = -rx; dx <= rx; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= gw || ny >= gh)
                        continue;
                    const size_t n = size_t(ny) * size_t(gw) + size_t(nx);
                    if (ink[n] && !seen[n]) {
                        seen[n] = 1;
                        stack.push_back(int(n));
                    }
                }
            }
        }
        // A line of type: about three characters long at least, as thick
        // as its characters and no thicker than two of them; a rule or a
        // speck is not.
        const int along = vertical ? box.height() : box.width(), across = vertical ? box.width() : box.height();
        if (along >= em * 3 && across >= em / 2 && across <= em * 2 && cells * g * g >= em * em / 2)
            found.push_back(box.intersected(grey.rect()));
    }
    return found;
}

// The page's lines without the short ones the layout took across longer
// lines of the other direction: without short rows across columns where
// `columns`, else without short columns across rows. Such a line (six
// characters long at most) covers none of the ink beside the line it
// crosses: the characters it takes are that line's, read as a line too.
PageText withoutShortLinesAcross(const PageText& text, int em, bool columns)
{
    // Rows and columns trade places: the test for columns holds for rows
    // on the page turned about its diagonal.
    auto upright = [&](const QRect& r) { return columns ? r : QRect(r.y(), r.x(), r.height(), r.width()); };
    auto across = [&](const RecognizedLine& line) {
        const QRect s = upright(line.box);
        if (line.vertical == columns || s.width() > 6 * em)
            return false;
        for (const RecognizedBlock& b : text.blocks)
            for (const RecognizedLine& l : b.lines) {
                const QRect crossed = upright(l.box);
                const QRect both = crossed.intersected(s);
                if (l.vertical == columns && crossed.height() > s.width() && both.height() * 2 >= s.height()
                    && both.width() * 2 >= crossed.width())
                    return true;
            }
        return false;
    };
    PageText out = text;
    for (RecognizedBlock& b : out.blocks)
        std::erase_if(b.lines, across);
    return out;
}

} // namespace

std::vector<QRect> columnsNoLineCovers(const QImage& grey, const PageText& text, int em)
{
    // The layout can take a short row across longer columns for a few
    // lines, each a character of one column and the character beside it in
    // the next (〒２２２－４３３８ beside its address on a crooked page read
    // as ]京2, 用、4, 半区8: a character of each address column and a digit
    // of the postcode): such a row covers none of the column beside them,
    // the postcode's, that no line reads.
    // Down the column over blanks up to a character's cell (a blank set
    // between family and given name, 山田　太郎　様: `em` is a little under
    // the characters' width, their cells a little over it).
    return inkNoLineCovers(grey, withoutShortLinesAcross(text, em, true), em, true, 3 * em);
}

std::vector<QRect> rowsNoLineCovers(const QImage& grey, const PageText& text, int em)
{
    // The layout can take a short column over a longer row for a few
    // lines, each a character of the one and the character below it in the
    // other (〒８２１－１６５４ over its address read 8条, 2上, 1る, …): such a
    // column covers none of the row above.
    return inkNoLineCovers(grey, withoutShortLinesAcross(text, em, false), em, false, 2 * em);
}

std::vector<QRect> columnCells(const QImage& grey, const QRect& band, int em)
{
    std::vector<QRect> cells;
    const QRect r = band.intersected(grey.rect());
    if (r.isEmpty() || em < 8)
        return cells;
    // Ink across the band, row by row.
    std::vector<int> ink(size_t(r.height()), 0);
    for (int y = r.top(); y <= r.bottom(); ++y)
        ink[size_t(y - r.top())] = darkAcross(grey, y, r.left(), r.right());
    auto inkAt = [&](int y) { return y < r.top() || y > r.bottom() ? 0 : ink[size_t(y - r.top())]; };
    // Sums of the ink (and of its rows) from the band's top, for the middle
    // of the ink between two rows.
    std::vector<double> inkSum(ink.size() + 1, 0), rowSum(ink.size() + 1, 0);
    for (size_t k = 0; k < ink.size(); ++k) {
        inkSum[k + 1] = inkSum[k] + ink[k];
        rowSum[k + 1] = rowSum[k] + double(ink[k]) * double(k);
    }
    // A grid line costs the ink it runs through, and, far less and less
    // the farther they are, the ink of the rows beside it (so that the
    // lines keep to the middle of the blanks between characters); a cell
    // costs as much as its ink's middle lies off its own (each character
    // stands in the middle of its cell: a pitch too long can still run its
    // lines through blanks where 一 and ・ leave the cells all but empty).
    // The best grid costs the least a cell. Pitches from a little under
    // the type's width to half as much again over it (none is a multiple
    // of another), over ink at least three cells long.
    struct Grid {
        double pitch = 0, start = 0, cost = -1;
    };
    Grid best;
    for (double pitch = em * 0.9; pitch <= em * 1.6; pitch += 0.25) {
        if (r.height() < 3 * pitch)
            continue;
        const int reach = std::max(2, int(pitch / 8));
        for (int shift = 0; shift < int(pitch); ++shift) {
            const double start = r.top() - shift; // the first cell's top
            const int lines = int(std::floor((r.bottom() - start) / pitch));
            double cost = 0;
            for (int j = 1; j <= lines; ++j) {
                const int at = int(std::lround(start + j * pitch));
                for (int d = -reach; d <= reach; ++d)
                    cost += double(inkAt(at + d)) * (std::abs(d) <= 1 ? 1000 : reach + 1 - std::abs(d));
            }
            for (int j = 0; j <= lines; ++j) {
                const int from = std::clamp(int(std::lround(start + j * pitch)) - r.top(), 0, r.height());
                const int to = std::clamp(int(std::lround(start + (j + 1) * pitch)) - r.top(), 0, r.height());
                const double weight = inkSum[size_t(to)] - inkSum[size_t(from)];
                if (weight > 0)
                    cost += 40 * std::abs((rowSum[size_t(to)] - rowSum[size_t(from)]) / weight - (start + (j + 0.5) * pitch - r.top()));
            }
            cost /= lines + 1;
            if (best.cost < 0 || cost < best.cost)
                best = Grid{pitch, start, cost};
        }
    }
    if (best.cost < 0)
        return cells;
    for (int j = 0;; ++j) {
        const int top = int(std::lround(best.start + j * best.pitch));
        if (top > r.bottom())
            break;
        const int bottom = int(std::lround(best.start + (j + 1) * best.pitch)) - 1;
        cells.push_back(QRect(QPoint(r.left(), std::max(0, top)), QPoint(r.right(), std::min(grey.height() - 1, bottom))));
    }
    return cells;
}

} // namespace Redaction
