#pragma once
// Where the line review draws the page picture and the line frames: the
// picture fitted into the region (stretched to the record's image size),
// zoomed towards the selected line without ever uncovering the region, and
// each line's frame on it. Plain functions of sizes, in points.

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace OverlayGeometry {

// The rectangle of the page picture fitted into `region` (the record's image
// size `image`, in pixels), centred; empty when either size is not positive.
QRectF fitted(QSizeF region, QSizeF image);

// The picture as wide as the region times `zoom` (1: the region's width),
// centred across when it is narrower; its top at the region's top when it is
// taller than the region, else centred down. Empty when a size is not positive.
QRectF atWidth(QSizeF region, QSizeF image, double zoom);

// The rectangle the picture is shown in: the fitted one, or, with a line to
// zoom to (its rectangle in image pixels), zoomed 1 to 4 times so that the
// line with a margin fills the region, the line centred as far as the
// picture still covers the region.
QRectF shown(QSizeF region, QSizeF image, const std::optional<QRectF>& zoomTo);
// The same from another starting rectangle than the fitted one.
QRectF shown(QSizeF region, const QRectF& start, QSizeF image, const std::optional<QRectF>& zoomTo);

// `rect` moved by `offset`, then kept so that a picture larger than the
// region covers it along that side and a smaller one stays where it was.
QRectF panned(QSizeF region, const QRectF& rect, QPointF offset);

// The frame of a line (image pixels) on the picture shown at `shownRect`.
QRectF frame(const QRectF& shownRect, QSizeF image, const QRectF& line);

} // namespace OverlayGeometry
