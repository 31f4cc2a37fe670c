// The review's geometry: fit-width and step zoom, the canvas size, the
// mapping between page pixels and canvas points, the box a drag adds, and
// the window's default frame.

#include "common/test_env.h"

#include "redaction/redaction_geometry.h"

namespace G = RedactionGeometry;

// Qt Test pairs each test with the function of the same name ending in _data and runs it once per
// row, so column names and the QFETCH names must agree.
class RedactionGeometryTest : public QObject {
    Q_OBJECT

private slots:
    void fitWidthZoom_data()
    {
        QTest::addColumn<QSizeF>("viewport");
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<double>("scroller");
        QTest::addColumn<double>("zoom");
        // A4 portrait in a wide area: whole page 700 × 990 → 1000 / 700.
        QTest::newRow("portrait, overlay scrollers") << QSizeF(1000, 990) << QSizeF(2480, 3508) << 0.0 << 1000.0 / (2480 * 990.0 / 3508);
        // The scroller's 15 points come off the width first: 985 / 699.9 is about 1.407, against
        // 1.429 without it.
        QTest::newRow("portrait, legacy scrollers") << QSizeF(1000, 990) << QSizeF(2480, 3508) << 15.0 << 985.0 / (2480 * 990.0 / 3508);
        // Fitted whole, the page is 800 × 200 and already fills the width, so the factor is 1.
        QTest::newRow("wide page fits at 1") << QSizeF(800, 600) << QSizeF(4000, 1000) << 0.0 << 1.0;
        // 785 / 800 would be 0.98; it is raised to 1.
        QTest::newRow("never below 1") << QSizeF(800, 600) << QSizeF(4000, 1000) << 15.0 << 1.0;
        // The whole page is 100 × 100 here, and 2000 / 100 would be 20; the limit cuts it to 4.
        QTest::newRow("never above 4") << QSizeF(2000, 100) << QSizeF(1000, 1000) << 0.0 << 4.0;
        // Zero sizes, here and in the next row, would lead to a division by zero; the answer is a
        // plain 1.
        QTest::newRow("before the first layout") << QSizeF(0, 0) << QSizeF(2480, 3508) << 0.0 << 1.0;
        QTest::newRow("empty picture") << QSizeF(800, 600) << QSizeF(0, 100) << 0.0 << 1.0;
    }
    void fitWidthZoom()
    {
        QFETCH(QSizeF, viewport);
        QFETCH(QSizeF, image);
        QFETCH(double, scroller);
        QFETCH(double, zoom);
        QCOMPARE(G::fitWidthZoom(viewport, image, scroller), zoom);
    }

    void stepZoom_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        // The stops seen in these rows are 1, 1.5, 2, 3 and 4. A zoom between two stops goes to
        // the nearest one above or below.
        QTest::newRow("fit at 1.37") << 1.37 << 1.5 << 1.0;
        QTest::newRow("at 2") << 2.0 << 3.0 << 1.5;
        // A zoom within a small tolerance of a stop counts as being on it: from 1.4995, in leads
        // to 2 and not to 1.5, a step nobody could see.
        QTest::newRow("just below 1.5") << 1.4995 << 2.0 << 1.0;
        QTest::newRow("just above 1.5") << 1.5005 << 2.0 << 1.0;
        QTest::newRow("at 1") << 1.0 << 1.5 << 1.0;
        // At either end the zoom stays where it is: 4 going in, 1 going out.
        QTest::newRow("at 4") << 4.0 << 4.0 << 3.0;
    }
    void stepZoom()
    {
        QFETCH(double, zoom);
        QFETCH(double, in);
        QFETCH(double, out);
        QCOMPARE(G::stepZoom(zoom, 1), in);
        QCOMPARE(G::stepZoom(zoom, -1), out);
    }

    void canvasSize_data()
    {
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("scroller");
        QTest::addColumn<QSizeF>("canvas");
        // A 1000 × 2000 picture in an 800 × 600 area: fitted 300 × 600.
        QTest::newRow("whole page fills the area") << QSizeF(800, 600) << 1.0 << 15.0 << QSizeF(800, 600);
        // At zoom 2 the picture is 600 × 1200, higher than the area, so the vertical scroller
        // takes 15 of the 800 points.
        QTest::newRow("taller: room for the scroller") << QSizeF(800, 600) << 2.0 << 15.0 << QSizeF(785, 1200);
        // 300 × 3.5 is 1050, more than the 785 left, so the canvas grows to the picture's width.
        QTest::newRow("wider and taller") << QSizeF(800, 600) << 3.5 << 15.0 << QSizeF(1050, 2100);
        // 600 × 1.337 is 802.2, which becomes 802; the 401 points of width stay below the area's
        // 800.
        QTest::newRow("whole points") << QSizeF(800, 600) << 1.337 << 0.0 << QSizeF(800, 802);
        QTest::newRow("no area") << QSizeF(0, 0) << 2.0 << 15.0 << QSizeF(0, 0);
    }
    void canvasSize()
    {
        QFETCH(QSizeF, area);
        QFETCH(double, zoom);
        QFETCH(double, scroller);
        QFETCH(QSizeF, canvas);
        QCOMPARE(G::canvasSize(area, QSizeF(1000, 2000), zoom, scroller), canvas);
    }

    void pixelsAndPointsMapBothWays()
    {
        // A 200 × 100 picture in a 400 × 400 canvas: frame (0, 100, 400, 200), 2 points per pixel.
        const QRectF frame = G::pictureFrame(QSizeF(400, 400), QSizeF(200, 100));
        // The width limits the fit: 400 × 200, centred with 100 points above and below.
        QCOMPARE(frame, QRectF(0, 100, 400, 200));
        const double s = G::pointsPerPixel(frame, 200);
        QCOMPARE(s, 2.0);
        // x is 0 + 10 × 2 and y is 100 + 20 × 2; the size doubles to 60 × 80.
        QCOMPARE(G::pixelToCanvas(QRectF(10, 20, 30, 40), frame, s), QRectF(20, 140, 60, 80));
        QCOMPARE(G::canvasToPixel(QRectF(20, 140, 60, 80), frame, s), QRectF(10, 20, 30, 40));
        // A 2 × 3 pixel candidate at half a point per pixel: 6 × 6 points around its centre.
        QCOMPARE(G::pixelToCanvas(QRectF(100, 100, 2, 3), QRectF(0, 0, 500, 500), 0.5), QRectF(47.5, 47.75, 6, 6));
        QCOMPARE(G::pictureFrame(QSizeF(400, 400), QSizeF(0, 0)), QRectF());
        // An image width below 1 counts as 1, so the result is 5 and not 10.
        QCOMPARE(G::pointsPerPixel(QRectF(0, 0, 5, 5), 0.5), 5.0);
    }

    void draggedBoxes_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<QRectF>("box"); // null: nothing added
        // Frame (0, 100, 400, 200) at 2 points per pixel over a 200 × 100 picture.
        QTest::newRow("inside") << QPointF(40, 140) << QPointF(20, 120) << QRectF(10, 10, 10, 10);
        // The start maps to pixel (190, 90) and the end to (250, 125), which is cut to the
        // picture's corner (200, 100).
        QTest::newRow("beyond the edge is clipped") << QPointF(380, 280) << QPointF(500, 350) << QRectF(190, 90, 10, 10);
        // 14 points are 7 pixels; one side below 8 is enough to refuse the box, however tall it
        // is.
        QTest::newRow("7 pixels wide adds nothing") << QPointF(0, 100) << QPointF(14, 300) << QRectF();
        QTest::newRow("8 pixels wide") << QPointF(0, 100) << QPointF(16, 116) << QRectF(0, 0, 8, 8);
        // The frame begins at y 100, so a drag from 0 to 90 stays above the picture.
        QTest::newRow("off the picture") << QPointF(0, 0) << QPointF(100, 90) << QRectF();
    }
    void draggedBoxes()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(QRectF, box);
        const auto got = G::draggedBox(start, end, QRectF(0, 100, 400, 200), 2, QSizeF(200, 100));
        QCOMPARE(got.value_or(QRectF()), box);
        // A null frame with scale 0, as for an empty picture, must add nothing instead of dividing
        // by zero.
        QVERIFY(!G::draggedBox(start, end, QRectF(), 0, QSizeF(200, 100)));
    }

    void defaultWindowFrame_data()
    {
        QTest::addColumn<QRectF>("screen");
        QTest::addColumn<QRectF>("frame");
        // Height is 0.92 of the screen's, 805 of 875, and the frame is centred: 25 + 35 gives y
        // 60. In the next row 0.92 would give 552, but 640 is kept, so the top goes to -20.
        QTest::newRow("1440 × 875") << QRectF(0, 25, 1440, 875) << QRectF(170, 60, 1100, 805);
        QTest::newRow("1000 × 600") << QRectF(0, 0, 1000, 600) << QRectF(50, -20, 900, 640);
        QTest::newRow("very wide") << QRectF(0, 0, 3000, 1000) << QRectF(950, 40, 1100, 920);
    }
    void defaultWindowFrame()
    {
        QFETCH(QRectF, screen);
        QFETCH(QRectF, frame);
        QCOMPARE(G::defaultWindowFrame(screen), frame);
    }
};

ORISCA_TEST_MAIN(RedactionGeometryTest)
#include "tst_redaction_geometry.moc"
