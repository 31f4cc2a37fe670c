/*
 * Lays items out in rows through one routine, arrange(), which serves both measuring and placing,
 * so the height told by heightForWidth() and the rows made by setGeometry() come from the same
 * arithmetic. It first breaks the items into lines by preferred width, then shares out each line's
 * spare width, finds its height and, if asked, sets the geometries. Empty items, such as hidden
 * widgets, take neither room nor a gap. The layout owns its items until takeAt() hands one out.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int horizontalGap, int verticalGap)
    : QLayout(parent), horizontalGap_(horizontalGap), verticalGap_(verticalGap)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) gives null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size())
        return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

int FlowLayout::heightForWidth(int width) const
{
    // The zero height does no harm: arrange() reads only the position and width of the rectangle.
    return arrange(QRect(0, 0, width, 0), false);
}

int FlowLayout::lineCount(int width) const
{
    int lines = 0;
    arrange(QRect(0, 0, width, 0), false, &lines);
    return lines;
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest item's minimum: every item on a line of its own.
    QSize size;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one line.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // The gap counts from the second shown item on: widths 50, 30 and 20 with a gap of 12 give
        // 124.
        width += hint.width() + (shown++ > 0 ? horizontalGap_ : 0);
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place, int* lineCountOut) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const int width = std::max(1, area.width());

    // Break into lines by the items' preferred widths.
    struct Line {
        QList<QLayoutItem*> items;
        int width = 0;
        int height = 0;
    };
    QList<Line> lines;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        const int itemWidth = std::clamp(hint.width(), item->minimumSize().width(), width);
        // An item that fits exactly stays: in a width of 100 with a gap of 12, 50 and 38 share a
        // line (50 + 12 + 38 = 100), while 50 and 39 do not.
        if (lines.isEmpty() || (!lines.last().items.isEmpty()
                                && lines.last().width + horizontalGap_ + itemWidth > width))
            lines.append(Line{});
        Line& line = lines.last();
        line.width += (line.items.isEmpty() ? 0 : horizontalGap_) + itemWidth;
        line.items.append(item);
    }

    int y = area.top();
    for (Line& line : lines) {
        // Expanding items share what is left of the line.
        int expanding = 0;
        for (QLayoutItem* item : std::as_const(line.items))
            if (item->expandingDirections() & Qt::Horizontal)
                ++expanding;
        const int spare = std::max(0, width - line.width);
        QList<int> widths;
        int shareLeft = spare;
        int expandersLeft = expanding;
        for (QLayoutItem* item : std::as_const(line.items)) {
            int w = std::clamp(item->sizeHint().width(), item->minimumSize().width(), width);
            if (expandersLeft > 0 && (item->expandingDirections() & Qt::Horizontal)) {
                // Dividing what is left by the expanders still to come loses no pixel to rounding:
                // a spare of 10 among three gives 3, 3 and 4. A share that an item's maximum width
                // cuts down is not passed on to the others.
                const int share = shareLeft / expandersLeft--;
                w = std::min(w + share, item->maximumSize().width());
                shareLeft -= share;
            }
            widths << w;
            // Asked only now, because the height of a wrapping item depends on its final width.
            const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
            line.height = std::max(line.height, h);
        }
        if (place) {
            int x = area.left();
            for (qsizetype i = 0; i < line.items.size(); ++i) {
                QLayoutItem* item = line.items.at(i);
                const int h = item->hasHeightForWidth() ? item->heightForWidth(widths.at(i))
                                                        : std::min(item->sizeHint().height(), line.height);
                item->setGeometry(QRect(x, y + (line.height - h) / 2, widths.at(i), h));
                x += widths.at(i) + horizontalGap_;
            }
        }
        y += line.height + verticalGap_;
    }
    // The loop adds a gap after the last line too. Lines of 20 and 30 with a gap of 6 come to 56,
    // not 62.
    if (!lines.isEmpty())
        y -= verticalGap_;
    if (lineCountOut)
        *lineCountOut = int(lines.size());
    return y - area.top() + m.top() + m.bottom();
}
