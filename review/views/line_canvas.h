#pragma once
// The picture area of the line review: the page picture fitted into the
// area (or zoomed towards the selected line, animated over 0.2 seconds) and
// one frame per recognised line, with its reading-order badge when asked.
// Later frames are drawn over earlier ones and take the clicks where frames
// overlap.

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

Q_SIGNALS:
    void lineClicked(const QUuid& line);
    void pictureClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QSizeF region() const;
    void retarget(bool animate);

    const OCRPage* page_ = nullptr;
    QImage picture_;
    bool showBoxes_ = true;
    bool showOrder_ = false;
    std::optional<QUuid> selected_;
    std::optional<QRectF> zoomTo_;
    QRectF shown_;
    QRectF target_;
    QVariantAnimation* animation_;
};
