/*
 * Converts between a page picture in pixels and the scrollable canvas it is shown on, and picks
 * zooms and sizes for both. A fitted size at zoom 1 is the base: the canvas grows from it, the
 * picture's frame is centred in that canvas, and the frame's width gives the scale that the two
 * rectangle mappings need. Frame and scale must therefore come from the same canvas, or boxes land
 * beside the picture.
 */
#include "redaction/redaction_geometry.h"

#include <algorithm>
#include <cmath>

namespace RedactionGeometry {

namespace {

bool positive(const QSizeF& s)
{
    return s.width() > 0 && s.height() > 0;
}

} // namespace

// In a 1000 × 800 viewport, a 1000 × 1600 picture fits at 500 × 800; with a scroller of 16 the
// zoom is 984 / 500 = 1.968.
double fitWidthZoom(const QSizeF& viewport, const QSizeF& imageSize, double scrollerWidth)
{
    if (!positive(viewport) || !positive(imageSize))
        return 1;
    const double scale = std::min(viewport.width() / imageSize.width(), viewport.height() / imageSize.height());
    const double wholeWidth = imageSize.width() * scale;
    if (!(wholeWidth > 0))
        return 1;
    const double z = (viewport.width() - scrollerWidth) / wholeWidth;
    return std::clamp(z, 1.0, 4.0);
}

// The tolerance keeps a zoom that is a hair off a step from stopping at that same step: up from
// 1.9995 gives 3, not 2. A direction of 0 counts as down.
double stepZoom(double zoom, int direction)
{
    if (direction >= 1) {
        for (const double step : zoomSteps)
            if (step > zoom + 0.001)
                return step;
        return 4;
    }
    for (auto it = zoomSteps.rbegin(); it != zoomSteps.rend(); ++it)
        if (*it < zoom - 0.001)
            return *it;
    return 1;
}

QSizeF fittedSize(const QSizeF& picture, const QSizeF& area)
{
    if (!positive(picture) || !positive(area))
        return {0, 0};
    const double scale = std::min(area.width() / picture.width(), area.height() / picture.height());
    return {picture.width() * scale, picture.height() * scale};
}

QSizeF canvasSize(const QSizeF& area, const QSizeF& imageSize, double zoom, double scrollerWidth)
{
    const QSizeF fitted = fittedSize(imageSize, area);
    // Rounding down keeps a fraction of a point from causing a scroller. For that picture at zoom
    // 1.968 the height is 1574, the room beside the scroller 984, and the width stays 984.
    const double contentHeight = std::floor(zoom * fitted.height());
    const double height = area.height() <= contentHeight ? contentHeight : area.height();
    const double available = area.height() < height ? area.width() - scrollerWidth : area.width();
    const double contentWidth = std::floor(zoom * fitted.width());
    const double width = available <= contentWidth ? contentWidth : available;
    return {width, height};
}

QRectF pictureFrame(const QSizeF& canvas, const QSizeF& imageSize)
{
    const QSizeF fitted = fittedSize(imageSize, canvas);
    if (fitted.isEmpty())
        return {};
    return {(canvas.width() - fitted.width()) / 2, (canvas.height() - fitted.height()) / 2, fitted.width(),
            fitted.height()};
}

double pointsPerPixel(const QRectF& frame, double imageWidth)
{
    return frame.width() / std::max(imageWidth, 1.0);
}

// A box 4 pixels wide at scale 0.5 would be 2 points and is shown as 6, so mapping the result back
// does not give the original box.
QRectF pixelToCanvas(const QRectF& pixels, const QRectF& frame, double scale)
{
    const QPointF centre(frame.left() + scale * pixels.center().x(), frame.top() + scale * pixels.center().y());
    const QSizeF size(std::max(scale * pixels.width(), 6.0), std::max(scale * pixels.height(), 6.0));
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

QRectF canvasToPixel(const QRectF& points, const QRectF& frame, double scale)
{
    return {(points.left() - frame.left()) / scale, (points.top() - frame.top()) / scale, points.width() / scale,
            points.height() / scale};
}

QRectF spanned(const QPointF& a, const QPointF& b)
{
    return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y())};
}

std::optional<QRectF> draggedBox(const QPointF& start, const QPointF& end, const QRectF& frame, double scale,
                                 const QSizeF& imageSize)
{
    // Written as a negation so that NaN is refused too; canvasToPixel divides by the scale.
    if (!(scale > 0))
        return std::nullopt;
    const QRectF pixels = canvasToPixel(spanned(start, end), frame, scale);
    // QRectF::intersected gives nothing for a rectangle without area, which
    // is less than 8 pixels either way.
    const QRectF clipped = pixels.intersected(QRectF(QPointF(0, 0), imageSize));
    if (clipped.width() >= 8 && clipped.height() >= 8)
        return clipped;
    return std::nullopt;
}

// The minimums win over the usable area: with 600 points of height the window is still 640 high.
QRectF defaultWindowFrame(const QRectF& available)
{
    const double width = std::max(760.0, std::min(1100.0, available.width() * 0.9));
    const double height = std::max(640.0, available.height() * 0.92);
    const QPointF centre = available.center();
    return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

} // namespace RedactionGeometry
