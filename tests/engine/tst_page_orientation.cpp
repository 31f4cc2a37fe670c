// Pages that do not reach the engine upright: a portrait scan shown with
// /Rotate 90, a page scanned upside down, and a photo of a sheet lying tilted
// on a textured table. Each goes through the real engine; its text must come
// back from every PDF reader, in the page's own coordinates, on the ink.

#include "common/test_env.h"
#include "conversion_test_support.h"

#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>

using namespace ConversionTest;

namespace {

const QStringList lines{
    QStringLiteral("本日は市民会館で説明会を開催いたします。"),
    QStringLiteral("受付は午前九時から正面玄関で行います。"),
    QStringLiteral("資料は会場でお一人様一部ずつお配りします。"),
    QStringLiteral("駐車場には限りがありますのでご注意ください。"),
    QStringLiteral("お問い合わせは総務課までお願いいたします。"),
    QStringLiteral("皆様のご参加を心よりお待ちしております。"),
};

// The sheet photographed on a table: the page turned by `degrees`, lying on
// a grained wooden surface that shows in the corners of a straight crop.
QImage photoOnTable(const QImage& sheet, double degrees, quint32 seed)
{
    QImage table(sheet.size(), QImage::Format_Grayscale8);
    QRandomGenerator random(seed);
    for (int y = 0; y < table.height(); ++y) {
        uchar* row = table.scanLine(y);
        const double grain = 20 * std::sin(y / 9.0) + 10 * std::sin(y / 31.0 + 1);
        for (int x = 0; x < table.width(); ++x)
            row[x] = uchar(std::clamp(int(120 + grain + 6 * std::sin(x / 57.0) + int(random.bounded(30)) - 15), 0, 255));
    }
    QImage turned = sheet.convertToFormat(QImage::Format_ARGB32).transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
    // A photo taken from a little further away: the sheet fills 92 %.
    turned = turned.scaled(turned.size() * 0.92, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage out = table.convertToFormat(QImage::Format_ARGB32);
    QPainter p(&out);
    p.drawImage((out.width() - turned.width()) / 2, (out.height() - turned.height()) / 2, turned);
    p.end();
    return out.convertToFormat(QImage::Format_Grayscale8);
}

// A scan of light type (a faint print, a thin face softened by the
// scanner): the page's ink brought `share` of the way from its grey to
// white, with the scanner's dark specks added after.
QImage lightType(QImage page, double share, quint32 seed)
{
    for (int y = 0; y < page.height(); ++y) {
        uchar* row = page.scanLine(y);
        for (int x = 0; x < page.width(); ++x)
            row[x] = uchar(std::lround(row[x] + (255 - row[x]) * share));
    }
    OriscaTest::addScannerNoise(page, seed, 300);
    return page;
}

// Sets /Rotate on page `index` (from 0) of the PDF at `path`.
void setRotate(const QString& path, int index, int degrees)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    pages.at(size_t(index)).getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(degrees));
    const QByteArray out = QFile::encodeName(path + QStringLiteral(".tmp"));
    QPDFWriter writer(pdf, out.constData());
    writer.write();
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".tmp"), path);
}

double inkShare(const QImage& image, const QRectF& pixels)
{
    const QRect r = pixels.toAlignedRect().intersected(image.rect());
    if (r.isEmpty())
        return 0;
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return double(dark) / double(r.width() * r.height());
}

} // namespace

class PageOrientationTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString input_;
    Run run_;

    QString output() const { return dir_.filePath(QStringLiteral("turned_OCR.pdf")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(enginePath()));
        QVERIFY(dir_.isValid());
        const QImage page = renderPage(PageSpec{lines, {}, {}}, false, 0.3, 37, 150);
        const QImage sheet = renderPage(PageSpec{lines, {}, {}}, true, 0, 38, 60);
        input_ = dir_.filePath(QStringLiteral("turned.pdf"));
        const QImage faint = lightType(renderPage(PageSpec{lines, {}, {}}, true, -0.6, 41, 0), 0.4, 42);
        QVERIFY(writeImagePdf(input_, {page, page.mirrored(true, true), photoOnTable(sheet, 8, 39), faint}));
        setRotate(input_, 0, 90);
        run_ = runEngine({input_, QStringLiteral("--outdir"), dir_.path(), QStringLiteral("--keep-work")});
        QVERIFY2(run_.exitCode == 0, run_.output.constData());
    }

    void everyPageReadsUpright_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("portrait scan shown with /Rotate 90") << 1;
        QTest::newRow("scanned upside down") << 2;
        QTest::newRow("photo tilted 8 degrees on a table") << 3;
        QTest::newRow("light type scanned 0.6 degrees crooked, among dark specks") << 4;
    }

    // Both readers give the text, and give the same text.
    void everyPageReadsUpright()
    {
        QFETCH(int, page);
        const QString truth = lines.join(QString());
        const QString poppler = pdftotext(output(), page), mupdf = mupdfText(output(), page);
        qInfo("page %d: CER poppler %.3f, mupdf %.3f", page, cer(truth, poppler), cer(truth, mupdf));
        QVERIFY2(cer(truth, poppler) <= 0.05, qPrintable(poppler));
        QVERIFY2(cer(truth, mupdf) <= 0.05, qPrintable(mupdf));
        QCOMPARE(normalized(mupdf), normalized(poppler));
    }

    // Each character mupdf finds lies on printed ink of the page as it is
    // shown, so a search hit highlights the word it names. On the slanted
    // page the layer runs level through the middle of each line (text
    // extraction breaks slanted glyphs apart), so a line's far ends lie
    // beside their ink.
    void charactersLieOnTheInk_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("percent");
        QTest::newRow("portrait scan shown with /Rotate 90") << 1 << 95;
        QTest::newRow("scanned upside down") << 2 << 95;
        QTest::newRow("photo tilted 8 degrees on a table") << 3 << 80;
    }
    void charactersLieOnTheInk()
    {
        QFETCH(int, page);
        QFETCH(int, percent);
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(output());
        QVERIFY(doc);
        std::unique_ptr<Poppler::Page> p(doc->page(page - 1));
        const QImage shown = p->renderToImage(150, 150);
        const double scale = 150.0 / 72.0;
        int counted = 0, onInk = 0;
        for (const PlacedChar& c : mupdfChars(output(), page)) {
            if (c.text.trimmed().isEmpty())
                continue;
            ++counted;
            const QRectF pixels(c.box.left() * scale, c.box.top() * scale, c.box.width() * scale, c.box.height() * scale);
            onInk += inkShare(shown, pixels) >= 0.03;
        }
        qInfo("page %d: %d of %d characters on the ink", page, onInk, counted);
        QVERIFY(counted > 0);
        QVERIFY(onInk * 100 >= counted * percent);
    }

    // Re-embedding rebuilds the layer from the record: on the turned and
    // slanted pages each character lands where the conversion put it.
    void reembeddingKeepsTurnedLinesInPlace()
    {
        const QString run = dir_.filePath(QStringLiteral("reembed"));
        QVERIFY(QDir().mkpath(run));
        const QString fixes = run + QStringLiteral("/直し.json");
        QFile f(fixes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"version":1,"fixes":[]})");
        f.close();
        const QString out = run + QStringLiteral("/直した.pdf");
        const Run r = runEngine({QStringLiteral("--reembed"), output(), QStringLiteral("--ocr-dir"), dir_.filePath(QStringLiteral("_work/turned/ocr")),
                                 QStringLiteral("--fixes"), fixes, QStringLiteral("--out"), out});
        QVERIFY2(r.exitCode == 0, r.output.constData());
        for (int page = 1; page <= 3; ++page) {
            const std::vector<PlacedChar> first = mupdfChars(output(), page), again = mupdfChars(out, page);
            QCOMPARE(again.size(), first.size());
            for (size_t i = 0; i < first.size(); ++i) {
                QCOMPARE(again[i].text, first[i].text);
                QVERIFY2(std::abs(again[i].box.center().x() - first[i].box.center().x()) < 1.5
                             && std::abs(again[i].box.center().y() - first[i].box.center().y()) < 1.5,
                         qPrintable(QStringLiteral("page %1: %2").arg(page).arg(first[i].text)));
            }
        }
    }

    // The record's boxes stay upright rectangles on the page image: a line
    // of the sideways page is tall and narrow there.
    void recordBoxesAreInPageImagePixels()
    {
        const QJsonObject record = readJson(dir_.filePath(QStringLiteral("_work/turned/ocr/page1.json")));
        const QJsonObject info = record.value(QStringLiteral("imginfo")).toObject();
        QVERIFY(info.value(QStringLiteral("img_width")).toInt() > info.value(QStringLiteral("img_height")).toInt());
        int tall = 0, all = 0;
        for (const QJsonValue& block : record.value(QStringLiteral("contents")).toArray()) {
            for (const QJsonValue& line : block.toArray()) {
                const QJsonArray box = line.toObject().value(QStringLiteral("boundingBox")).toArray();
                const int w = box[2].toArray()[0].toInt() - box[0].toArray()[0].toInt();
                const int h = box[1].toArray()[1].toInt() - box[0].toArray()[1].toInt();
                ++all;
                tall += h > w * 3;
            }
        }
        QVERIFY(all >= lines.size());
        QCOMPARE(tall, all);
    }
};

ORISCA_TEST_MAIN(PageOrientationTest)
#include "tst_page_orientation.moc"
