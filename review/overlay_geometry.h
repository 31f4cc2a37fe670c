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

// The rectangle the picture is shown in: the fitted one, or, with a line to
// zoom to (its rectangle in image pixels), zoomed 1 to 4 times so that the
// line with a margin fills the region, the line centred as far as the
// picture still covers the region.
QRectF shown(QSizeF region, QSizeF image, const std::optional<QRectF>& zoomTo);

// The frame of a line (image pixels) on the picture shown at `shownRect`.
QRectF frame(const QRectF& shownRect, QSizeF image, const QRectF& line);

} // namespace OverlayGeometry
