#pragma once
// One page of a redaction review: the page picture with a box over every
// candidate the engine found and every box the user drew, and the rectangle
// being dragged. A click on a candidate takes it out or puts it back, a
// click on a hand-drawn box removes it, a drag over the picture adds one.
// Every edit goes to the session, which records it for undo; the canvas
// keeps nothing of its own but the gesture in progress. Its size is set by
// the sheet.

#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class RedactionSession;
struct RedactionPage;

class RedactionPageCanvas : public QWidget {
    Q_OBJECT
public:
    RedactionPageCanvas(RedactionSession& session, QWidget* parent = nullptr);

    // Shows the page at `pageIndex` of the session with its picture.
    void setPage(int pageIndex, const QImage& picture);
    int pageIndex() const { return pageIndex_; }

    // The sheet's drag rectangle, in canvas points: read when painting,
    // written while the user drags.
    std::function<std::optional<QRectF>()> dragRect;
    std::function<void(const std::optional<QRectF>&)> setDragRect;

    // What lies under a point, topmost first: hand-drawn boxes above
    // candidates, later ones above earlier ones.
    struct Hit {
        enum Kind { candidate, manual } kind;
        int index; // in the page's candidates or in the session's manual boxes
    };
    std::optional<Hit> hitAt(const QPointF& point) const;
    // The help text at a point (empty over the bare picture).
    QString helpAt(const QPointF& point) const;

    // The picture's frame in the canvas and the points per pixel.
    QRectF pictureFrame() const;
    double pointsPerPixel() const;
    // Where a box is drawn.
    QRectF candidateBox(int index) const;
    QRectF manualBox(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    const RedactionPage* page() const;
    void click(const Hit& hit);

    RedactionSession& session_;
    int pageIndex_ = -1;
    QImage picture_;
    QPixmap scaled_; // the picture at its frame's size, made when that changes
    // The gesture in progress: where the button went down, what it hit, and
    // whether it has become a drag.
    std::optional<QPointF> pressedAt_;
    std::optional<Hit> pressedOn_;
    bool dragging_ = false;
};
