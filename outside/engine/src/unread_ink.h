#pragma once
// The page's ink that no recognised line covers, on a coarse grid: where
// the layout left type out of its lines. Shared by the recogniser's search
// for missed lines and redaction detection's search for missed columns.

#include "recognizer.h"

#include <QImage>
#include <QRect>

#include <cstddef>
#include <vector>

struct UnreadInk {
    static constexpr int cell = 4; // pixels a side
    int cols = 0, rows = 0;
    std::vector<unsigned char> ink; // 1 where a cell holds unread ink, row by row
};

// A cell holds ink when it has a few dark pixels, and counts as read when a
// recognised line of `page` (with a margin of a third of `em`) covers it.
inline UnreadInk unreadInk(const QImage& grey, const PageText& page, int em)
{
    const int g = UnreadInk::cell;
    UnreadInk grid;
    grid.cols = (grey.width() + g - 1) / g;
    grid.rows = (grey.height() + g - 1) / g;
    std::vector<unsigned char>& ink = grid.ink;
    ink.assign(size_t(grid.cols) * size_t(grid.rows), 0);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (row[x] < 128)
                ++ink[size_t(y / g) * size_t(grid.cols) + size_t(x / g)];
    }
    const int margin = em / 3;
    for (const RecognizedBlock& b : page.blocks) {
        for (const RecognizedLine& l : b.lines) {
            const QRect r = l.box.adjusted(-margin, -margin, margin, margin).intersected(grey.rect());
            for (int y = r.top() / g; y <= r.bottom() / g; ++y)
                for (int x = r.left() / g; x <= r.right() / g; ++x)
                    ink[size_t(y) * size_t(grid.cols) + size_t(x)] = 0;
        }
    }
    for (unsigned char& v : ink)
        v = v >= 3 ? 1 : 0;
    return grid;
}
