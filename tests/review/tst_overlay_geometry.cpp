// Where the line review draws the page picture and the frames: fitted,
// zoomed towards a line, kept covering the region.

#include "common/test_env.h"

#include "review/overlay_geometry.h"

// Lets the optional rectangle be a test data column. The macro specialises a global template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<QRectF>)

namespace {

bool near(const QRectF& a, const QRectF& b)
{
    // The scale is a fraction such as 600/3508, so the edges are compared within a hundredth of a
    // pixel instead of exactly.
    return std::abs(a.x() - b.x()) < 0.01 && std::abs(a.y() - b.y()) < 0.01 && std::abs(a.width() - b.width()) < 0.01
        && std::abs(a.height() - b.height()) < 0.01;
}

} // namespace

class OverlayGeometryTest : public QObject {
    Q_OBJECT

private slots:
    void shown_data()
    {
        QTest::addColumn<QSizeF>("region");
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<std::optional<QRectF>>("line");
        QTest::addColumn<QRectF>("expected");

        const QSizeF page(2480, 3508);
        // Height is the tighter side: 600/3508 is about 0.171 and 800/2480 about 0.323. The page
        // is then some 424 wide and starts near x = 188.
        const double s = 600.0 / 3508;             // fitted scale
        const QRectF fit((800 - 2480 * s) / 2, 0, 2480 * s, 600);
        QTest::newRow("fitted, centred") << QSizeF(800, 600) << page << std::optional<QRectF>() << fit;
        // A 100 × 30 line in the middle: z clamps to 4, the line is centred.
        const QRectF middle(1190, 1739, 100, 30);
        const double w = 4 * fit.width(), h = 4 * fit.height();
        // The line's centre is (1240, 1754) in image pixels. At 4 × s, y becomes 300 - 1200 =
        // -900, which puts that centre in the middle of the region.
        QTest::newRow("zoom 4, line centred")
            << QSizeF(800, 600) << page << std::optional<QRectF>(middle)
            << QRectF(400 - 4 * s * 1240, 300 - 4 * s * 1754, w, h);
        // Centring this line would put the picture's left edge near x = 359 and leave a gap, so
        // the offset is held at 0.
        QTest::newRow("near the top-left corner: the picture's corner stays at the region's")
            << QSizeF(800, 600) << page << std::optional<QRectF>(QRectF(10, 10, 100, 30)) << QRectF(0, 0, w, h);
        // The opposite limit: the offset goes no lower than region minus picture, here about -897
        // and -1800.
        QTest::newRow("near the bottom-right corner")
            << QSizeF(800, 600) << page << std::optional<QRectF>(QRectF(2370, 3470, 100, 30))
            << QRectF(800 - w, 600 - h, w, h);
        // The line already fills the 600 pixels of height when fitted, and the zoom does not drop
        // below 1.
        QTest::newRow("a line taller than the region at fit: no zoom")
            << QSizeF(800, 600) << page << std::optional<QRectF>(QRectF(100, 0, 2000, 3508)) << fit;
        // A zero width gives an empty rectangle instead of a division by zero, even with a line to
        // zoom to.
        QTest::newRow("no size") << QSizeF(800, 600) << QSizeF(0, 3508) << std::optional<QRectF>(middle)
                                 << QRectF(0, 0, 0, 0);
    }
    void shown()
    {
        QFETCH(QSizeF, region);
        QFETCH(QSizeF, image);
        QFETCH(std::optional<QRectF>, line);
        QFETCH(QRectF, expected);
        const QRectF got = OverlayGeometry::shown(region, image, line);
        QVERIFY2(near(got, expected), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    void framesFollowThePicture()
    {
        // The picture shown at twice the image's pixel size, offset.
        const QRectF frame = OverlayGeometry::frame(QRectF(10, 20, 2000, 1000), QSizeF(1000, 500), QRectF(100, 50, 30, 10));
        // The scale is 2000/1000 = 2, so x is 10 + 2 × 100 = 210 and y is 20 + 2 × 50 = 120. The
        // picture's offset is added after scaling and is not scaled itself.
        QVERIFY(near(frame, QRectF(210, 120, 60, 20)));
    }
};

ORISCA_TEST_MAIN(OverlayGeometryTest)
#include "tst_overlay_geometry.moc"
