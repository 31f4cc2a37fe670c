// The engine's pixWriteMem() and pixReadMem(): line images Tesseract writes
// as PNG come back with the same pixels from bytes that cost no compression
// (grey ones as PGM), other formats as Leptonica writes them, and the engine
// program exports both functions so that Tesseract's calls reach them.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly; this test
// program stands for the library it serves.
#include "outside/engine/overrides/library_caller.cpp"
#include "outside/engine/overrides/line_image_bytes.cpp"

#include <QTest>

#include <cstdlib>

extern "C" void servedLibraryAnchor() {}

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

// Whether `back` holds exactly the pixels of `expected`; `back` is destroyed.
bool samePixels(PIX* expected, PIX* back)
{
    l_int32 same = 0;
    const bool equal = back && pixEqual(expected, back, &same) == 0 && same;
    pixDestroy(&back);
    return equal;
}

} // namespace

class LineImageBytesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What Tesseract asks for as PNG comes back with every pixel: a grey
    // image as binary PGM (which Leptonica's own reader reads alike), any
    // other as PNG without compression.
    void pngRequestsKeepEveryPixelCheaply()
    {
        using Read = PIX* (*)(const l_uint8*, size_t);
        const auto leptonicaRead = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "pixReadMem"));
        QVERIFY(leptonicaRead);
        // Widths with and without a partial last word of pixels.
        PIX* grey = lineImage(300, 48);
        PIX* oddGrey = lineImage(301, 47);
        PIX* colour = pixConvertTo32(grey);
        PIX* binary = pixThresholdToBinary(grey, 128);
        struct Case {
            PIX* pix;
            const char* magic;
            size_t atLeast; // stored, not compressed
        };
        const Case cases[] = { { grey, "P5\n300 48\n255\n", 300 * 48 }, { oddGrey, "P5\n301 47\n255\n", 301 * 47 },
                               { colour, "\x89PNG", 300 * 48 * 3 }, { binary, "\x89PNG", 300 * 48 / 8 } };
        for (const Case& c : cases) {
            l_uint8* data = nullptr;
            size_t size = 0;
            QCOMPARE(pixWriteMem(&data, &size, c.pix, IFF_PNG), 0);
            QVERIFY(data);
            QVERIFY(QByteArray(reinterpret_cast<const char*>(data), int(size)).startsWith(c.magic));
            QVERIFY2(size >= c.atLeast, qPrintable(QString::number(size)));
            for (PIX* back : { pixReadMem(data, size), leptonicaRead(data, size) }) {
                QVERIFY(back);
                QCOMPARE(pixGetDepth(back), pixGetDepth(c.pix));
                QVERIFY(samePixels(c.pix, back));
            }
            lept_free(data);
        }

        // Pixels that look like the header's white space are pixels.
        PIX* spaces = pixCreate(5, 2, 8);
        for (int x = 0; x < 5; ++x)
            pixSetPixel(spaces, x, 0, l_uint32(x % 2 ? ' ' : '\n'));
        {
            l_uint8* data = nullptr;
            size_t size = 0;
            QCOMPARE(pixWriteMem(&data, &size, spaces, IFF_PNG), 0);
            QVERIFY(samePixels(spaces, readGrey(data, size)));
            lept_free(data);
        }
        pixDestroy(&spaces);

        // A PGM written by Leptonica itself reads back the same, and a
        // damaged one goes on to Leptonica (which refuses it).
        using Write = l_ok (*)(l_uint8**, size_t*, PIX*, l_int32);
        const auto leptonicaWrite = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "pixWriteMem"));
        l_uint8* data = nullptr;
        size_t size = 0;
        QCOMPARE(leptonicaWrite(&data, &size, oddGrey, IFF_PNM), 0);
        QVERIFY(samePixels(oddGrey, pixReadMem(data, size)));
        lept_free(data);
        QCOMPARE(pixWriteMem(&data, &size, grey, IFF_PNG), 0);
        QVERIFY(!pixReadMem(data, size / 2));
        lept_free(data);

        // Other formats are Leptonica's own.
        QCOMPARE(pixWriteMem(&data, &size, grey, IFF_BMP), 0);
        QVERIFY(size > 2 && data[0] == 'B' && data[1] == 'M');
        lept_free(data);
        pixDestroy(&binary);
        pixDestroy(&colour);
        pixDestroy(&oddGrey);
        pixDestroy(&grey);
    }

    void engineExportsIt()
    {
        if (!ORISCA_ENGINE_OVERRIDES)
            QSKIP("the engine is built without its replacements of library functions");
        QCOMPARE(OriscaTest::functionsTheEngineLacks({QStringLiteral("pixWriteMem"), QStringLiteral("pixReadMem")}), QStringList());
    }
};

QTEST_GUILESS_MAIN(LineImageBytesTest)
#include "tst_line_image_bytes.moc"
