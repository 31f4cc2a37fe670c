#pragma once
// What a scanner does to a clean page, for the tests that make scan-like
// papers: a small turn about the page's centre, grey noise and specks. The
// same seed gives the same pixels.

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTransform>

#include <algorithm>

namespace OriscaTest {

// `page` (8-bit grey) turned by `degrees` about its centre, on a page of the
// same size filled with the grey `background`.
inline QImage tiltedAboutCentre(const QImage& page, double degrees, int background)
{
    const QImage tilted = page.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
    QImage out(page.size(), QImage::Format_Grayscale8);
    out.fill(background);
    QPainter painter(&out);
    painter.drawImage((page.width() - tilted.width()) / 2, (page.height() - tilted.height()) / 2, tilted);
    painter.end();
    return out;
}

// Scanner noise on an 8-bit grey page, from `seed`: every pixel moves by up to
// 12 grey levels either way (a black pixel, a corner left by a turn, becomes
// paper grey first), then `specks` dark specks of 2×2 pixels.
inline void addScannerNoise(QImage& page, quint32 seed, int specks)
{
    QRandomGenerator random(seed);
    for (int y = 0; y < page.height(); ++y) {
        uchar* row = page.scanLine(y);
        for (int x = 0; x < page.width(); ++x) {
            int v = row[x] == 0 ? 236 : row[x];
            v += int(random.bounded(25)) - 12;
            row[x] = uchar(std::clamp(v, 0, 255));
        }
    }
    for (int k = 0; k < specks; ++k) {
        const int x = int(random.bounded(page.width() - 3)), y = int(random.bounded(page.height() - 3));
        for (int d = 0; d < 4; ++d)
            page.setPixel(x + d % 2, y + d / 2, qRgb(60, 60, 60));
    }
}

} // namespace OriscaTest
