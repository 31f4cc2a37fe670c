#pragma once
// The picture area of the line review: the page picture as wide as the area
// (or as the user zoomed it, or the whole page; zoomed towards the selected
// line, animated over 0.2 seconds) and one frame per recognised line, with
// its reading-order badge when asked. Later frames are drawn over earlier
// ones and take the clicks where frames overlap. A page taller than the area
// scrolls with the wheel; Ctrl+wheel zooms. With the keyboard focus, the
// arrow keys ask for the next or previous line (Tab goes on to the controls) and Return for editing
// the selected one. A page still being drawn says "読み込み中…".

#include "engine_bridge/ocr_result.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

class LineCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 10;

    explicit LineCanvas(QWidget* parent = nullptr);

    // What to draw. `zoomTo` is the selected line's rectangle when the
    // picture should zoom to it.
    void show(const OCRPage* page, const QImage& picture, bool showBoxes, bool showOrder,
              const std::optional<QUuid>& selected, const std::optional<QRectF>& zoomTo);
    std::function<QColor(const OCRLine&)> colourOf;
    std::function<QString(const OCRLine&)> tooltipOf;

    // The picture's rectangle now (inside the padding) and where it goes.
    QRectF shownRect() const { return shown_; }
    QRectF targetRect() const { return target_; }
    // A line's frame in widget coordinates.
    QRectF frameOf(const OCRLine& line) const;
    // The line whose frame is at `position` (the last drawn wins), or none.
    std::optional<QUuid> lineAt(QPointF position) const;
    // Ends a running animation at its target (tests).
    void finishAnimation();

    // The page is still being drawn.
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    static inline const QString loadingText = QStringLiteral("読み込み中…");

    // Zoom: 1 is the area's width; the whole page fits the area after
    // showWholePage(). A step multiplies or divides by 1.25, from 0.25 to 4.
    double zoom() const;
    void stepZoom(int direction);
    void showWholePage();
    void showWidth();

Q_SIGNALS:
    void lineClicked(const QUuid& line);
    void pictureClicked();
    // The keyboard asks for the line `step` places further in reading order.
    void stepRequested(int step);
    // Return: edit the selected line.
    void editRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QSizeF region() const;
    void retarget(bool animate);
    void setZoom(double zoom);

    const OCRPage* page_ = nullptr;
    QImage picture_;
    bool showBoxes_ = true;
    bool showOrder_ = false;
    std::optional<QUuid> selected_;
    std::optional<QRectF> zoomTo_;
    bool loading_ = false;
    double zoom_ = 1;       // times the area's width
    bool wholePage_ = false; // or the whole page in the area
    QPointF pan_;            // the user's scrolling, from where the picture would be
    bool revealSelected_ = false;
    QRectF shown_;
    QRectF target_;
    QVariantAnimation* animation_;
};
