// The engine's pixWriteMem(): PNGs Tesseract writes of its line images come
// out uncompressed with the same pixels, other formats as Leptonica writes
// them, and the engine program exports the function so that Tesseract's
// calls reach it.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly.
#include "outside/engine/src/line_image_bytes.cpp"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <cstdlib>

namespace {

// A grey line image of type-like ink on paper with scanner noise.
PIX* lineImage(int width, int height)
{
    PIX* pix = pixCreate(width, height, 8);
    std::srand(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool ink = (x / 6) % 5 == 0 && y > height / 4 && y < height * 3 / 4;
            pixSetPixel(pix, x, y, l_uint32(ink ? 30 + std::rand() % 20 : 225 + std::rand() % 25));
        }
    return pix;
}

} // namespace

class LineImageBytesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pngKeepsEveryPixelUncompressed()
    {
        PIX* pix = lineImage(300, 48);
        l_uint8* data = nullptr;
        size_t size = 0;
        QCOMPARE(pixWriteMem(&data, &size, pix, IFF_PNG), 0);
        QVERIFY(data);
        // Stored, not compressed: at least one byte a pixel.
        QVERIFY2(size >= size_t(300 * 48), qPrintable(QString::number(size)));
        PIX* back = pixReadMem(data, size);
        QVERIFY(back);
        l_int32 same = 0;
        QCOMPARE(pixEqual(pix, back, &same), 0);
        QVERIFY(same);
        pixDestroy(&back);
        lept_free(data);

        // Other formats are Leptonica's own.
        QCOMPARE(pixWriteMem(&data, &size, pix, IFF_PNM), 0);
        QVERIFY(size > 2 && data[0] == 'P' && data[1] == '5');
        lept_free(data);
        pixDestroy(&pix);
    }

    void engineExportsIt()
    {
        const QString engine = OriscaTest::buildDir() + QStringLiteral("/resources/engine/orisca-engine");
        QVERIFY2(QFile::exists(engine), qPrintable(engine));
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), engine});
        QVERIFY(nm.waitForFinished(30000));
        QVERIFY(nm.readAllStandardOutput().contains(" T pixWriteMem\n"));
    }
};

QTEST_GUILESS_MAIN(LineImageBytesTest)
#include "tst_line_image_bytes.moc"
