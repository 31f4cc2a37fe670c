// Plakett: photos to PDF. The tests run the built program on photos made
// here (a sheet on a table, noise, EXIF orientations, HEIC) and read the PDF
// back with qpdf.

#include "common/sanitizer.h"
#include "common/test_env.h"
#include "tools/tool_run.h"
#include "common/tiny_disk.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <libheif/heif.h>
#include <sys/resource.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace {

// Makes photos in a temporary folder, runs the built Plakett on them and checks three things
// against each other: the exit status, the JSON record on standard output and the PDF itself.
// initTestCase() writes the photos that most later tests share through the members, so it has to
// run first. imagesOf() takes the finished PDF apart into page sizes and embedded image streams.
// The failure tests look at what remains on the disk instead, where an old output must survive and
// no temporary file may stay.
QString plakett()
{
    return ToolRun::toolPath(QStringLiteral("archive-drop/Plakett"));
}

// arguments() compares this byte for byte with standard error, so a change to the program's usage
// text has to be made here too. Other tests rest on the defaults it names, such as 0.5 for the
// gate and 300 dpi for the page size.
const QByteArray usageLine = QStringLiteral(
    "usage: Plakett <入力画像...> <出力.pdf> [--切らない] [--確信度 0.5] [--長辺 2400] [--長辺切らず 3200] "
    "[--dpi 300] [--品質 0.88]\n").toUtf8();

ToolRun::Result run(const QStringList& args)
{
    return ToolRun::run(plakett(), args);
}

// A photo of a white sheet with lines of "text", lying slightly askew on a
// dark wooden table.
QImage sheetOnTable(QSize size, const QPolygonF& sheet)
{
    QImage photo(size, QImage::Format_RGB32);
    photo.fill(QColor(70, 52, 40));
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    // Stripes three pixels high in every nine give the table edges of its own, so the sheet does
    // not lie on a flat colour.
    for (int y = 0; y < size.height(); y += 9)
        p.fillRect(0, y, size.width(), 3, QColor(84, 62, 47));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(238, 236, 230));
    p.drawPolygon(sheet);
    // The bars are placed by the bounding box and kept 15 % away from its edges, which keeps them
    // inside the slanted sheet. For a box of 800 × 900 at (380, 180) they start at x = 500, are
    // 480 wide and 15 high, and follow each other every 45 pixels from y = 315.
    const QRectF box = sheet.boundingRect();
    p.setBrush(QColor(40, 40, 40));
    for (double y = box.top() + box.height() * 0.15; y < box.bottom() - box.height() * 0.15; y += box.height() / 20)
        p.drawRect(QRectF(box.left() + box.width() * 0.15, y, box.width() * 0.6, box.height() / 60));
    return photo;
}

// The fixed seed gives the same pixels in every run, so the confidence measured on them does not
// vary with chance.
QImage noise(QSize size)
{
    QImage photo(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        // RGB32 expects the top byte of a pixel to be 0xFF, so it is forced on after the random
        // bits.
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return photo;
}

QByteArray jpegOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// The JPEG with an EXIF block that holds only the orientation tag.
QByteArray withOrientation(const QByteArray& jpeg, quint16 orientation)
{
    // Every literal with zero bytes carries its length, or it would end at the first zero. MM
    // announces big-endian numbers, and for that reason the high byte is written first below.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);                                 // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);         // Orientation, SHORT, 1
    // The two bytes of the value sit at the front of a four-byte field: orientation 6 becomes 00
    // 06, and the padding fills the rest.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xFF);
    tiff += QByteArray("\x00\x00\x00\x00\x00\x00", 6);                 // value padding, no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker: 26 bytes of TIFF and 6 of "Exif"
    // header make 32, so 34 is written.
    const int length = int(payload.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    // The segment is inserted directly behind the start marker, ahead of whatever the encoder
    // wrote there.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// What one page holds: its size in points, the image stream as stored without decoding, the filter
// name with its slash, and the pixel size that the image dictionary claims.
struct PdfImage {
    QSizeF page;
    QByteArray raw;
    QString filter;
    QSize pixels;
};

// One entry per page, in page order. A page without exactly one image empties the whole list, so
// the callers' checks of count or page size fail. qpdf throws if the file cannot be read as a PDF.
QList<PdfImage> imagesOf(const QString& path)
{
    QList<PdfImage> images;
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        const auto box = page.getMediaBox().getArrayAsRectangle();
        std::map<std::string, QPDFObjectHandle> found = page.getImages();
        if (found.size() != 1)
            return {};
        QPDFObjectHandle image = found.begin()->second;
        const auto raw = image.getRawStreamData();
        // The bytes are copied into the QByteArray, as the buffer does not outlive this loop pass.
        images.append({ QSizeF(box.urx - box.llx, box.ury - box.lly),
                        QByteArray(reinterpret_cast<const char*>(raw->getBuffer()), qsizetype(raw->getSize())),
                        QString::fromStdString(image.getDict().getKey("/Filter").unparse()),
                        QSize(int(image.getDict().getKey("/Width").getIntValue()),
                              int(image.getDict().getKey("/Height").getIntValue())) });
    }
    return images;
}

} // namespace

class PlakettTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Full paths, set once in initTestCase() and not changed afterwards.
    QString sheetPhoto_, noisePhoto_, rotatedPhoto_, badOrientationPhoto_;

    QString path(const QString& name) const { return dir_.filePath(name); }

    // An existing file is overwritten. The file is closed when the function returns, so the
    // program sees the complete content under the returned path.
    QString save(const QString& name, const QByteArray& bytes)
    {
        QFile file(path(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("cannot write a photo");
        return file.fileName();
    }

    // Lists names that start with a dot, directly in the test folder. QDir::Hidden is needed, as
    // entryList leaves such files out otherwise.
    QStringList leftovers() const
    {
        return QDir(dir_.path()).entryList(QStringList { u".*"_qs }, QDir::Files | QDir::Hidden);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(plakett()).isExecutable());
        QVERIFY(dir_.isValid());
        // The corners go round the sheet from the top left. Their bounding box, 380 to 1180 by 180
        // to 1080, is what the crop test calculates with, so the two must change together.
        const QPolygonF sheet { QPointF(420, 180), QPointF(1180, 220), QPointF(1150, 1080), QPointF(380, 1040) };
        sheetPhoto_ = save(u"sheet.jpg"_qs, jpegOf(sheetOnTable(QSize(1600, 1200), sheet)));
        // PNG keeps the noise exactly as generated, where JPEG would smooth it.
        noisePhoto_ = save(u"noise.png"_qs, [] {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            noise(QSize(800, 600)).save(&buffer, "PNG");
            return bytes;
        }());
        // Stored 400 × 300, to be shown turned by 90°.
        rotatedPhoto_ = save(u"rotated.jpg"_qs, withOrientation(jpegOf(noise(QSize(400, 300))), 6));
        // 9 lies outside the EXIF range of 1 to 8.
        badOrientationPhoto_ = save(u"orientation9.jpg"_qs, withOrientation(jpegOf(noise(QSize(400, 300))), 9));
    }

    // The sheet is found and cropped with its margin; the page shows the
    // JPEG bytes themselves, at 300 dpi.
    void sheetOnDarkTableIsCropped()
    {
        const QString out = path(u"sheet.pdf"_qs);
        const ToolRun::Result r = run({ sheetPhoto_, out });
        QCOMPARE(r.status, 0);
        QVERIFY(r.err.isEmpty());
        const QJsonObject o = r.json();
        QCOMPARE(o.value(u"切った"_qs).toBool(), true);
        QVERIFY2(o.value(u"確信度"_qs).toDouble() >= 0.8, r.out.constData());
        QCOMPARE(o.value(u"元"_qs).toString(), u"1600x1200"_qs);
        QCOMPARE(o.value(u"枚数"_qs).toInt(), 1);
        // No option was given, so this is the default gate.
        QCOMPARE(o.value(u"門"_qs).toDouble(), 0.5);
        QCOMPARE(o.value(u"読むだけ"_qs).toBool(), false);
        QVERIFY(!o.contains(u"ページ"_qs));
        QCOMPARE(o.value(u"バイト"_qs).toInteger(), QFileInfo(out).size());
        // The sheet spans 380–1180 × 180–1080, plus 2 % of the photo each side.
        const QStringList made = o.value(u"出来"_qs).toString().split(u'x');
        // Two per cent of 1600 is 32 pixels on each side, so 800 grows to 864; two per cent of
        // 1200 is 24, so 900 grows to 948. The tolerance of 12 pixels allows for an edge found
        // slightly off.
        QVERIFY2(qAbs(made[0].toInt() - (800 + 64)) <= 12, r.out.constData());
        QVERIFY2(qAbs(made[1].toInt() - (900 + 48)) <= 12, r.out.constData());

        const QList<PdfImage> images = imagesOf(out);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images[0].filter, u"/DCTDecode"_qs);
        // The stream must be a complete JPEG from start marker to end marker, with nothing around
        // it.
        QVERIFY(images[0].raw.startsWith("\xFF\xD8") && images[0].raw.endsWith("\xFF\xD9"));
        // QBuffer takes a non-const array, but the reader only reads from it. The size in the JPEG
        // header must then agree with the PDF's image dictionary and with the record.
        QBuffer buffer(const_cast<QByteArray*>(&images[0].raw));
        QCOMPARE(QImageReader(&buffer, "jpeg").size(), images[0].pixels);
        QCOMPARE(QStringLiteral("%1x%2").arg(images[0].pixels.width()).arg(images[0].pixels.height()),
                 o.value(u"出来"_qs).toString());
        // 72 points per inch over 300 dpi makes 0.24 points per pixel, rounded to whole points:
        // 864 pixels give 207.36, so 207.
        QCOMPARE(images[0].page, QSizeF(std::round(made[0].toInt() * 0.24), std::round(made[1].toInt() * 0.24)));
        QVERIFY(leftovers().isEmpty());
    }

    void noiseIsNotCropped()
    {
        const ToolRun::Result r = run({ noisePhoto_, path(u"noise.pdf"_qs) });
        QCOMPARE(r.status, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(u"切った"_qs).toBool(), false);
        // Below the gate of 0.5 the whole photo is used, and at 800 pixels its long side is under
        // the default limit of 3200.
        QVERIFY2(o.value(u"確信度"_qs).toDouble() < 0.5, r.out.constData());
        QCOMPARE(o.value(u"出来"_qs).toString(), u"800x600"_qs);
    }

    // Orientation, no-crop mode, scaling limits and dpi, page sizes.
    void sizes_data()
    {
        // The column names and types have to match the QFETCH calls in sizes(). Page sizes follow
        // from 0.24 points per pixel at 300 dpi, so 300 × 400 pixels make 72 × 96 points.
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("made");
        QTest::addColumn<QSizeF>("page");
        QTest::newRow("orientation 6 turns the photo") << u"rotated"_qs << QStringList { u"--切らない"_qs }
                                                       << u"300x400"_qs << u"300x400"_qs << QSizeF(72, 96);
        QTest::newRow("orientation 9 counts as 1") << u"orientation9"_qs << QStringList { u"--切らない"_qs }
                                                   << u"400x300"_qs << u"400x300"_qs << QSizeF(96, 72);
        QTest::newRow("at 72 dpi a pixel is a point") << u"rotated"_qs << QStringList { u"--dpi"_qs, u"72"_qs }
                                                      << u"300x400"_qs << u"300x400"_qs << QSizeF(300, 400);
        // The long side goes from 800 to 400 and the short side follows in proportion, 600 to 300.
        // The rows after this one pin the edges: a side equal to the limit is left alone, and a
        // larger limit enlarges nothing.
        QTest::newRow("scaled to the uncropped limit")
            << u"noise"_qs << QStringList { u"--長辺切らず"_qs, u"400"_qs } << u"800x600"_qs << u"400x300"_qs
            << QSizeF(96, 72);
        QTest::newRow("a long side at the limit stays")
            << u"noise"_qs << QStringList { u"--長辺切らず"_qs, u"800"_qs } << u"800x600"_qs << u"800x600"_qs
            << QSizeF(192, 144);
        QTest::newRow("never enlarged") << u"noise"_qs << QStringList { u"--長辺切らず"_qs, u"5000"_qs }
                                        << u"800x600"_qs << u"800x600"_qs << QSizeF(192, 144);
        // The same limit of 400 as above has no effect once cropping is turned off.
        QTest::newRow("no-crop mode does not scale")
            << u"noise"_qs << QStringList { u"--長辺切らず"_qs, u"400"_qs, u"--切らない"_qs } << u"800x600"_qs
            << u"800x600"_qs << QSizeF(192, 144);
    }
    void sizes()
    {
        QFETCH(QString, photo);
        QFETCH(QStringList, options);
        QFETCH(QString, original);
        QFETCH(QString, made);
        QFETCH(QSizeF, page);
        const QString input = photo == u"rotated" ? rotatedPhoto_
            : photo == u"orientation9"              ? badOrientationPhoto_
                                                    : noisePhoto_;
        // The rows share one output name, so from the second row on the program replaces an
        // existing PDF.
        const QString out = path(u"sizes.pdf"_qs);
        const ToolRun::Result r = run(QStringList { input } + options + QStringList { out });
        QCOMPARE(r.status, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(u"元"_qs).toString(), original);
        QCOMPARE(o.value(u"出来"_qs).toString(), made);
        // value(0) yields a default entry with an invalid page size when no image was found, so
        // the comparison fails instead of reading past the list.
        QCOMPARE(imagesOf(out).value(0).page, page);
        // Without the search for a sheet there is nothing to be confident about, so the record
        // gives 0.
        if (options.contains(u"--切らない"_qs)) {
            QCOMPARE(o.value(u"読むだけ"_qs).toBool(), true);
            QCOMPARE(o.value(u"確信度"_qs).toDouble(), 0.0);
            QCOMPARE(o.value(u"切った"_qs).toBool(), false);
        }
    }

    // A huge photo is scaled down while it is decoded: the program's peak
    // memory stays far below what the whole picture would take (63
    // megapixels: 250 MB as decoded, 190 MB more for its RGB copy), and the
    // record still names the photo's own size.
    void hugePhotoIsDecodedWithinABudget()
    {
        QString input;
        {
            // The block frees the 189 MB of this picture before the program is started.
            QImage photo(9000, 7000, QImage::Format_RGB888);
            photo.fill(QColor(238, 236, 230));
            input = save(u"huge.jpg"_qs, jpegOf(photo));
        }
        const QString out = path(u"huge.pdf"_qs);
        const ToolRun::Result r = run({ input, out, u"--切らない"_qs });
        QCOMPARE(r.status, 0);
        // The original size must come from the file, not from the reduced picture that was
        // decoded.
        QCOMPARE(r.json().value(u"元"_qs).toString(), u"9000x7000"_qs);
        // Not scaled by the options: the picture as decoded within the budget.
        QCOMPARE(r.json().value(u"出来"_qs).toString(), u"5669x4409"_qs);
        // For children, ru_maxrss is the largest peak among those that have ended so far, in
        // kilobytes on Linux. Runs of earlier tests count too, so none of them may need more than
        // this limit either.
        struct rusage usage {};
        QCOMPARE(::getrusage(RUSAGE_CHILDREN, &usage), 0);
        // AddressSanitizer adds memory of its own, which would make the figure meaningless.
        if (!OriscaTest::underAddressSanitizer())
            QVERIFY2(usage.ru_maxrss < 330 * 1024, qPrintable(QString::number(usage.ru_maxrss / 1024) + u" MB"_qs));
    }

    // Several photos: one page each in order, the records under "ページ".
    void severalPhotosMakeSeveralPages()
    {
        const QString out = path(u"several.pdf"_qs);
        // The option stands between the photos on purpose: it must not disturb their order or be
        // taken for one of them.
        const ToolRun::Result r = run({ noisePhoto_, u"--確信度"_qs, u"0.6"_qs, sheetPhoto_, rotatedPhoto_, out });
        QCOMPARE(r.status, 0);
        const QJsonObject o = r.json();
        QCOMPARE(o.value(u"枚数"_qs).toInt(), 3);
        // The value passes through a float, and 0.6f differs from 0.6 by more than QCOMPARE
        // tolerates for doubles.
        QCOMPARE(o.value(u"門"_qs).toDouble(), double(0.6f));
        // For several photos, one cropped page is enough to make this true. Fields such as the
        // original size belong to a single photo and move into the page records.
        QCOMPARE(o.value(u"切った"_qs).toBool(), true);
        QVERIFY(!o.contains(u"元"_qs));
        const QJsonArray pages = o.value(u"ページ"_qs).toArray();
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages[0].toObject().value(u"元"_qs).toString(), u"800x600"_qs);
        QCOMPARE(pages[1].toObject().value(u"切った"_qs).toBool(), true);
        QCOMPARE(pages[2].toObject().value(u"元"_qs).toString(), u"300x400"_qs);
        const QList<PdfImage> images = imagesOf(out);
        QCOMPARE(images.size(), 3);
        // Stored 400 × 300 with orientation 6, the photo is embedded already turned.
        QCOMPARE(images[2].pixels, QSize(300, 400));
    }

    void heicPhotoIsRead()
    {
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        // QSKIP returns from the test, so the context has to be freed before it.
        if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
            heif_context_free(context);
            QSKIP("this libheif has no HEVC encoder to make a HEIC photo with");
        }
        heif_image* image = nullptr;
        heif_image_create(320, 240, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, 320, 240, 8);
        // The library may pad its rows, so each row starts at a multiple of the stride, not of 320
        // × 3 bytes.
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // Each row is filled with its own number as a grey value; 239 still fits in a byte.
        for (int y = 0; y < 240; ++y)
            memset(plane + y * stride, y, size_t(320 * 3));
        QVERIFY(heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok);
        const QString heic = path(u"photo.heic"_qs);
        QVERIFY(heif_context_write_to_file(context, QFile::encodeName(heic).constData()).code == heif_error_Ok);
        heif_encoder_release(encoder);
        heif_image_release(image);
        heif_context_free(context);

        const ToolRun::Result r = run({ heic, u"--切らない"_qs, path(u"heic.pdf"_qs) });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(u"元"_qs).toString(), u"320x240"_qs);
    }

    // Paths and option values as the command line gives them.
    void arguments()
    {
        // Usage: fewer than two paths, or a value that makes no sense.
        const QList<QStringList> refused {
            {},
            { sheetPhoto_ },
            { sheetPhoto_, u"--切らない"_qs, u"--dpi"_qs, u"300"_qs },
            { sheetPhoto_, path(u"x.pdf"_qs), u"--dpi"_qs, u"0"_qs },
            { sheetPhoto_, path(u"x.pdf"_qs), u"--dpi"_qs, u"-72"_qs },
            { sheetPhoto_, path(u"x.pdf"_qs), u"--dpi"_qs, u"inf"_qs },
            { sheetPhoto_, path(u"x.pdf"_qs), u"--長辺"_qs, u"nan"_qs },
            { sheetPhoto_, path(u"x.pdf"_qs), u"--長辺切らず"_qs, u"-1"_qs },
            { sheetPhoto_, path(u"x.pdf"_qs), u"--品質"_qs, u"1.5"_qs },
            { sheetPhoto_, path(u"x.pdf"_qs), u"--確信度"_qs, u"-0.1"_qs },
        };
        // The first three calls leave fewer than two paths, since 300 counts as the value of
        // --dpi. The others hold values that parse as numbers, "inf" and "nan" included, but lie
        // outside what the option accepts.
        for (const QStringList& args : refused) {
            const ToolRun::Result r = run(args);
            QCOMPARE(r.status, 2);
            QVERIFY(r.out.isEmpty());
            QCOMPARE(r.err, usageLine);
        }
        // The refusal comes before any output is opened.
        QVERIFY(!QFileInfo::exists(path(u"x.pdf"_qs)));

        // A value that is no number is consumed and ignored; an option last
        // without a value changes nothing; --foo is a path.
        ToolRun::Result r = run({ rotatedPhoto_, u"--dpi"_qs, u"word"_qs, path(u"word.pdf"_qs), u"--確信度"_qs });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(u"門"_qs).toDouble(), 0.5);
        // Still 0.24 points per pixel, so the default of 300 dpi stayed. Had "word" not been
        // consumed, it would have been read as a photo and failed the run.
        QCOMPARE(imagesOf(path(u"word.pdf"_qs)).value(0).page, QSizeF(72, 96));
        const QString cwd = QDir::currentPath();
        // "--foo" is a relative path, so the program has to start in the test folder. The old
        // directory is restored before the checks, because a failing one leaves the function.
        QDir::setCurrent(dir_.path());
        r = run({ rotatedPhoto_, u"--foo"_qs });
        QDir::setCurrent(cwd);
        QCOMPARE(r.status, 0);
        QVERIFY(QFileInfo(path(u"--foo"_qs)).size() > 0);
    }

    // A JPEG cut short still decodes (the rest grey); the JPEG library's
    // warning about it is not the program's line and stays off standard error.
    void libraryWarningsStayOffStandardError()
    {
        // Losing the last third takes away the end marker and part of the picture data.
        const QByteArray whole = jpegOf(noise(QSize(400, 300)));
        const QString cut = save(u"cut.jpg"_qs, whole.left(whole.size() * 2 / 3));
        const ToolRun::Result r = run({ cut, path(u"cut.pdf"_qs), u"--切らない"_qs });
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
    }

    // A failing photo ends the run: no output appears, an existing output is
    // left as it was, and no temporary file stays.
    void failuresLeaveTheOutputAlone()
    {
        const QString junk = save(u"junk.jpg"_qs, "this is no picture");
        const QString out = save(u"kept.pdf"_qs, "the old output");
        // A photo that fails and the exact error text expected for it.
        struct Case {
            QString photo;
            QString error;
        };
        // A file that exists but holds no picture gets another message than a path that cannot be
        // read at all, be it missing or a folder. The messages name the file without its folder.
        const QList<Case> cases {
            { junk, u"写真を開けませんでした: junk.jpg"_qs },
            { path(u"missing.jpg"_qs), u"写真を読めませんでした: missing.jpg"_qs },
            { dir_.path(), u"写真を読めませんでした: "_qs + QFileInfo(dir_.path()).fileName() },
        };
        for (const Case& c : cases) {
            // The good photo comes first, so the failure happens when one photo has already been
            // accepted.
            const ToolRun::Result r = run({ sheetPhoto_, c.photo, out });
            QCOMPARE(r.status, 1);
            // The whole object is compared: besides the error, the record may hold nothing.
            QCOMPARE(r.json(), QJsonObject({ { u"error"_qs, c.error } }));
            QFile kept(out);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("the old output"));
            QVERIFY(leftovers().isEmpty());
        }
        const QString fresh = path(u"fresh.pdf"_qs);
        // The same failure without an older output: no file may appear under the new name.
        QCOMPARE(run({ sheetPhoto_, junk, fresh }).status, 1);
        QVERIFY(!QFileInfo::exists(fresh));

        // The output's folder does not exist.
        const QString nowhere = path(u"no/such/folder/out.pdf"_qs);
        // Here the photo is fine and the output fails, and the message gives the full path as
        // passed in.
        const ToolRun::Result r = run({ sheetPhoto_, nowhere });
        QCOMPARE(r.status, 1);
        QCOMPARE(r.json(), QJsonObject({ { u"error"_qs, u"PDFを作れませんでした: "_qs + nowhere } }));
    }

    // A disk that fills up while the PDF is written: the error, and nothing
    // left on the disk.
    void fullDisk()
    {
        TinyDisk disk;
        MOUNT_TINY_DISK_OR_SKIP(disk, 64);
        const QString out = disk.path() + u"/full.pdf"_qs;
        const ToolRun::Result r = run({ sheetPhoto_, out });
        QCOMPARE(r.status, 1);
        // The same message as for a missing folder; the record does not tell the two causes apart.
        QCOMPARE(r.json(), QJsonObject({ { u"error"_qs, u"PDFを作れませんでした: "_qs + out } }));
        // Hidden entries are listed as well, so neither a partial PDF nor a temporary file with a
        // leading dot would go unnoticed.
        QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {});
    }
};

ORISCA_TEST_MAIN(PlakettTest)
#include "tst_plakett.moc"
