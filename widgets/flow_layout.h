#pragma once
// A wrapping flow: items placed left to right with a gap between
// neighbours, a new line (a gap lower) started when the next item does not
// fit. Items of a line share its height and are centred in it; an item whose
// horizontal policy expands takes what is left of its line. A line holds at
// least one item, so an item wider than the layout gets a line of its own
// and is narrowed to the layout's width (down to its minimum).

#include <QLayout>
#include <QList>

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalGap = 12, int verticalGap = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    // The number of lines at `width` (for tests).
    int lineCount(int width) const;

private:
    // Places the items in `rect` (or only measures); gives the used height.
    int arrange(const QRect& rect, bool place, int* lines = nullptr) const;

    QList<QLayoutItem*> items_;
    int horizontalGap_;
    int verticalGap_;
};

// The name the main window's options use for it.
using 折り返す並び = FlowLayout;
