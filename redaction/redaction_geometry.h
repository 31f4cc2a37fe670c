#pragma once
// The geometry of the redaction review: zoom steps and the fit-width zoom,
// the size of the page canvas, the mapping between page-image pixels and
// canvas points, and the review window's default frame. Pure functions.

#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>

namespace RedactionGeometry {

// The zoom factors the steps go through; 1 shows the whole page.
inline constexpr std::array<double, 5> zoomSteps{1, 1.5, 2, 3, 4};

// The zoom at which the page fills the viewport's width less a vertical
// scroller of `scrollerWidth`, kept within 1…4; 1 for an empty viewport or
// picture.
double fitWidthZoom(const QSizeF& viewport, const QSizeF& imageSize, double scrollerWidth);

// The next zoom step from `zoom`: up (direction ≥ 1) the first step above
// zoom + 0.001, else 4; down the last step below zoom − 0.001, else 1.
double stepZoom(double zoom, int direction);

// `picture` fitted into `area` keeping its aspect ratio (0 × 0 when either
// is empty).
QSizeF fittedSize(const QSizeF& picture, const QSizeF& area);

// The canvas for a page area of `area` at `zoom`: at least the visible area,
// else the zoomed fitted page in whole points; the width leaves room for a
// vertical scroller when the canvas is taller than the area.
QSizeF canvasSize(const QSizeF& area, const QSizeF& imageSize, double zoom, double scrollerWidth);

// The picture's frame in a canvas of `canvas`: fitted and centred; empty at
// the origin when either size is empty.
QRectF pictureFrame(const QSizeF& canvas, const QSizeF& imageSize);

// Points per pixel of `frame` for a picture `imageWidth` pixels wide (a
// width of 1 or less counts as 1).
double pointsPerPixel(const QRectF& frame, double imageWidth);

// A pixel rectangle on the canvas: mapped around its centre, never smaller
// than 6 × 6 points.
QRectF pixelToCanvas(const QRectF& pixels, const QRectF& frame, double scale);

// A canvas rectangle in pixels.
QRectF canvasToPixel(const QRectF& points, const QRectF& frame, double scale);

// The rectangle spanned by two points.
QRectF spanned(const QPointF& a, const QPointF& b);

// The box a drag from `start` to `end` adds: mapped to pixels and clipped to
// the picture; nothing when the scale is not positive or the clip is less
// than 8 pixels wide or high.
std::optional<QRectF> draggedBox(const QPointF& start, const QPointF& end, const QRectF& frame, double scale,
                                 const QSizeF& imageSize);

// The review window's default frame on a screen whose usable area is
// `available`: 760…1100 (90 %) wide, at least 640 (92 %) high, centred.
QRectF defaultWindowFrame(const QRectF& available);

} // namespace RedactionGeometry
