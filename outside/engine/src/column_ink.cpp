// Columns of ink beyond the page's recognised lines (column_ink.h).

#include "column_ink.h"

#include <algorithm>

namespace Redaction {

std::pair<int, int> columnInkAlong(const QRect& band, const QImage& grey)
{
    const QRect r = band.intersected(grey.rect());
    if (r.isEmpty())
        return {band.top(), band.bottom()};
    const int gapLimit = std::max(8, r.width());
    auto rowHasInk = [&](int y) {
        const uchar* row = grey.constScanLine(y);
        int ink = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            ink += row[x] < 150 ? 1 : 0;
        // (A speck of noise has fewer.)
        return ink >= 3;
    };
    auto reach = [&](int from, int step) {
        int last = from;
        for (int y = from + step, gap = 0; y >= 0 && y < grey.height() && gap <= gapLimit; y += step) {
            if (rowHasInk(y)) {
                last = y;
                gap = 0;
            } else {
                ++gap;
            }
        }
        return last;
    };
    return {reach(r.top(), -1), reach(r.bottom(), +1)};
}

std::vector<QRect> columnsNoLineCovers(const QImage& grey, const PageText& text, int em)
{
    std::vector<QRect> found;
    if (grey.isNull() || em <= 0)
        return found;
    // A coarse grid of the page: a cell holds ink when it has a few dark
    // pixels and no recognised line (with a margin) lies over it.
    const int g = 4;
    const int gw = (grey.width() + g - 1) / g, gh = (grey.height() + g - 1) / g;
    std::vector<uchar> ink(size_t(gw) * size_t(gh), 0);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (row[x] < 128)
                ++ink[size_t(y / g) * size_t(gw) + size_t(x / g)];
    }
    const int margin = em / 3;
    for (const RecognizedBlock& b : text.blocks) {
        for (const RecognizedLine& l : b.lines) {
            const QRect r = l.box.adjusted(-margin, -margin, margin, margin).intersected(grey.rect());
            for (int y = r.top() / g; y <= r.bottom() / g; ++y)
                for (int x = r.left() / g; x <= r.right() / g; ++x)
                    ink[size_t(y) * size_t(gw) + size_t(x)] = 0;
        }
    }
    for (uchar& v : ink)
        v = v >= 3 ? 1 : 0;
    // Ink joined down the column over blanks up to a character high, across
    // it only where cells touch, so neighbouring columns stay apart.
    std::vector<uchar> seen(ink.size(), 0);
    const int reachAlong = std::max(1, em / g);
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
            for (int dy = -reachAlong; dy <= reachAlong; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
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
        // A column of type: about three characters long at least, as thick
        // as its characters and no thicker than two of them; a rule or a
        // speck is not.
        if (box.height() >= em * 3 && box.width() >= em / 2 && box.width() <= em * 2 && cells * g * g >= em * em / 2)
            found.push_back(box.intersected(grey.rect()));
    }
    return found;
}

} // namespace Redaction
