/*
 * Turns image pixels into positions in the region by one scale per picture. A starting rectangle
 * comes from fitted() or atWidth(), shown() enlarges it towards a line, panned() shifts it, and
 * frame() places a line on whichever rectangle results. No state is kept between calls.
 */
#include "review/overlay_geometry.h"

#include <algorithm>

namespace OverlayGeometry {

QRectF fitted(QSizeF region, QSizeF image)
{
    const double W = region.width(), H = region.height(), iw = image.width(), ih = image.height();
    // Written as a negated test so that NaN sizes also end here, before the divisions.
    if (!(iw > 0 && ih > 0 && W > 0 && H > 0))
        return QRectF(0, 0, 0, 0);
    // The smaller ratio keeps the whole picture visible: a 1000 x 1000 image in an 800 x 600
    // region gets 0.6 and lies at (100, 0), 600 x 600.
    const double s = std::min(W / iw, H / ih);
    return QRectF((W - iw * s) / 2, (H - ih * s) / 2, iw * s, ih * s);
}

QRectF atWidth(QSizeF region, QSizeF image, double zoom)
{
    const double W = region.width(), H = region.height(), iw = image.width(), ih = image.height();
    if (!(iw > 0 && ih > 0 && W > 0 && H > 0 && zoom > 0))
        return QRectF(0, 0, 0, 0);
    const double w = W * zoom, h = ih * w / iw;
    return QRectF(w <= W ? (W - w) / 2 : 0, h <= H ? (H - h) / 2 : 0, w, h);
}

QRectF shown(QSizeF region, QSizeF image, const std::optional<QRectF>& zoomTo)
{
    return shown(region, fitted(region, image), image, zoomTo);
}

QRectF panned(QSizeF region, const QRectF& rect, QPointF offset)
{
    const auto along = [](double span, double start, double size, double by) {
        if (size <= span)
            return start;
        // With span 500 and size 800 the start stays between -300 and 0. The size test above also
        // keeps the lower bound below the upper one, as std::clamp requires.
        return std::clamp(start + by, span - size, 0.0);
    };
    return QRectF(along(region.width(), rect.left(), rect.width(), offset.x()),
                  along(region.height(), rect.top(), rect.height(), offset.y()), rect.width(), rect.height());
}

QRectF shown(QSizeF region, const QRectF& fit, QSizeF image, const std::optional<QRectF>& zoomTo)
{
    const double W = region.width(), H = region.height(), iw = image.width();
    if (!zoomTo || !(iw > 0) || !(fit.width() > 0))
        return fit;
    const double f = fit.width() / iw;
    const double lw = zoomTo->width(), lh = zoomTo->height();
    const double mx = zoomTo->center().x(), my = zoomTo->center().y();
    // The margin is in image pixels. A 600 x 30 line gets 60 on each side, hence 720 x 150; at f =
    // 0.5 that is 360 x 75, and a 720 x 600 region zooms by min(8, 2) = 2.
    const double m = std::max(40.0, 2 * std::min(lw, lh));
    const double rw = f * (lw + 2 * m), rh = f * (lh + 2 * m);
    if (!(rw > 0) || !(rh > 0))
        return fit;
    const double z = std::clamp(std::min(H / rh, W / rw), 1.0, 4.0);
    const double w = z * fit.width(), h = z * fit.height();
    const auto place = [z, f](double span, double size, double centre) {
        if (size <= span)
            return (span - size) / 2;
        // Puts the line's centre at the middle of the span, then gives way where an edge of the
        // picture would come inside the region.
        return std::clamp(span / 2 - z * f * centre, span - size, 0.0);
    };
    return QRectF(place(W, w, mx), place(H, h, my), w, h);
}

QRectF frame(const QRectF& shownRect, QSizeF image, const QRectF& line)
{
    // One scale, taken from the width, serves both axes; an image width of 1 or less divides by 1
    // instead.
    const double k = shownRect.width() / (image.width() > 1 ? image.width() : 1.0);
    const QPointF centre(shownRect.left() + k * (line.x() + line.width() / 2),
                         shownRect.top() + k * (line.y() + line.height() / 2));
    return QRectF(centre.x() - k * line.width() / 2, centre.y() - k * line.height() / 2, k * line.width(),
                  k * line.height());
}

} // namespace OverlayGeometry
