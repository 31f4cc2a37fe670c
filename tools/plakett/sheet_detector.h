#pragma once
// Finds the sheet of paper in a photo: the largest convex quadrilateral whose
// outline stands out from its surroundings, with a confidence in 0..1.

#include <QImage>
#include <QPointF>

#include <array>
#include <optional>

namespace SheetDetector {

struct Sheet {
    // Confidence that the quadrilateral is the outline of a sheet, 0..1: the
    // share of its outline (sampled every few pixels) where the inside differs
    // from the outside by a clear, consistent step in brightness, times a
    // factor for its shape (corner angles far from square lower it) and one
    // for its colour (paper is nearly neutral), raised to the power 1.36.
    float confidence = 0;
    // Corners normalised to 0..1 of the picture, origin at the lower left:
    // top left, top right, bottom right, bottom left.
    std::array<QPointF, 4> corners;
};

// The sheet in an upright picture; nothing when no quadrilateral was found.
std::optional<Sheet> detect(const QImage& picture);

} // namespace SheetDetector
