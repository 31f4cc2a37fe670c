// Columns of ink beyond the page's recognised lines (column_ink.h).

#include "column_ink.h"
#include "unread_ink.h"

#include <algorithm>

namespace Redaction {

int lastInkAlong(const QRect& band, const QImage& grey, int from, int step, int gapLimit)
{
    int last = from - step, gap = 0;
    for (int y = from; y >= 0 && y < grey.height() && gap <= gapLimit; y += step) {
        const uchar* row = grey.constScanLine(y);
        int ink = 0;
        for (int x = band.left(); x <= band.right(); ++x)
            ink += row[x] < 150 ? 1 : 0;
        // (A speck of noise has fewer.)
        if (ink >= 3) {
            last = y;
            gap = 0;
        } else {
            ++gap;
        }
    }
    return last;
}

std::pair<int, int> columnInkAlong(const QRect& band, const QImage& grey)
{
    const QRect r = band.intersected(grey.rect());
    if (r.isEmpty())
        return {band.top(), band.bottom()};
    const int gapLimit = std::max(8, r.width());
    return {lastInkAlong(r, grey, r.top() - 1, -1, gapLimit), lastInkAlong(r, grey, r.bottom() + 1, +1, gapLimit)};
}

std::vector<QRect> columnsNoLineCovers(const QImage& grey, const PageText& text, int em)
{
    std::vector<QRect> found;
    if (grey.isNull() || em <= 0)
        return found;
    const UnreadInk grid = unreadInk(grey, text, em);
    const int g = UnreadInk::cell, gw = grid.cols, gh = grid.rows;
    const std::vector<uchar>& ink = grid.ink;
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
