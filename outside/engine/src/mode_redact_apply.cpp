// --redact apply: the blacked-out PDF.
//
// Every page is rendered again at the review's resolution, the confirmed
// boxes are painted opaque black into the pixels, and the output page is
// built from that picture alone, in a new PDF. Nothing of the input survives
// but the pixels outside the boxes: no content streams, fonts or text, no
// annotations or form fields, attachments, outline, thumbnails, metadata,
// JavaScript or structure tree, and no earlier revision.
//
// The copy is searchable all the same: each painted picture is read as a
// conversion reads a page (turned upright and straightened where needed; the
// boxes read as blank paper), and the invisible text layer is written from
// that reading alone, in the
// same reading order and form as a conversion's. What the detection read,
// or any reading of the unpainted page, never goes into the output: nothing
// under a box can come back.

#include "checked_file.h"
#include "document_text.h"
#include "engine_common.h"
#include "line_output.h"
#include "mode_redact_common.h"
#include "model_pool.h"
#include "page_executor.h"
#include "recognizer.h"
#include "text_layer_writer.h"

#include <poppler-qt6.h>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <vector>

namespace Redaction {
namespace {

struct Box {
    int page;
    QRect rect; // page-image pixels
};

struct BoxesFile {
    double dpi = 0;
    QString srcSha256;
    std::vector<Box> boxes;
};

QJsonObject readJsonObjectFile(const QString& path, const QString& what)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw RunFailure(QStringLiteral("%1を読めません: %2").arg(what, path));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw RunFailure(QStringLiteral("%1がJSONとして読めません: %2").arg(what, path));
    return doc.object();
}

bool wholeNumber(const QJsonValue& v, long long* out)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e15)
        return false;
    *out = (long long)d;
    return true;
}

BoxesFile readBoxes(const QString& path)
{
    const QString what = QStringLiteral("墨消しの箱のファイル");
    const QJsonObject o = readJsonObjectFile(path, what);
    BoxesFile b;
    const QJsonValue dpi = o.value(QStringLiteral("dpi"));
    const QJsonValue sha = o.value(QStringLiteral("src_sha256"));
    const QJsonValue boxes = o.value(QStringLiteral("boxes"));
    if (!dpi.isDouble() || !(dpi.toDouble() >= 10 && dpi.toDouble() <= 2400) || !sha.isString() || !boxes.isArray())
        throw RunFailure(QStringLiteral("%1の中身が足りません（dpi, src_sha256, boxes）: %2").arg(what, path));
    b.dpi = dpi.toDouble();
    b.srcSha256 = sha.toString();
    int n = 0;
    for (const QJsonValue& v : boxes.toArray()) {
        ++n;
        const QJsonObject bo = v.toObject();
        long long page = 0;
        const QJsonArray bbox = bo.value(QStringLiteral("bbox")).toArray();
        if (!v.isObject() || !wholeNumber(bo.value(QStringLiteral("page")), &page) || bbox.size() != 4)
            throw RunFailure(QStringLiteral("墨消しの箱 %1 番目が読めません（page, bbox）。").arg(n));
        double c[4];
        for (int k = 0; k < 4; ++k) {
            if (!bbox[k].isDouble() || !std::isfinite(bbox[k].toDouble()))
                throw RunFailure(QStringLiteral("墨消しの箱 %1 番目の座標が数ではありません。").arg(n));
            c[k] = bbox[k].toDouble();
        }
        if (!(c[0] < c[2] && c[1] < c[3]) || c[0] < 0 || c[1] < 0)
            throw RunFailure(QStringLiteral("墨消しの箱 %1 番目の座標が正しくありません: [%2, %3, %4, %5]")
                                 .arg(n)
                                 .arg(c[0])
                                 .arg(c[1])
                                 .arg(c[2])
                                 .arg(c[3]));
        // Outward to whole pixels: a box never loses a pixel it touches.
        const int x0 = int(std::floor(c[0])), y0 = int(std::floor(c[1]));
        const int x1 = int(std::ceil(c[2])), y1 = int(std::ceil(c[3]));
        b.boxes.push_back({int(std::clamp<long long>(page, -1, 1 << 30)), QRect(x0, y0, x1 - x0, y1 - y0)});
    }
    return b;
}

// The sizes the review used, when the detection's files are still there.
std::map<int, QSize> reviewedSizes(const RunArgs& args, const QString& stem, int pageCount)
{
    std::map<int, QSize> sizes;
    const QString dir = workDir(args, stem);
    QFile f(dir + QStringLiteral("/candidates.json"));
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        for (const QJsonValue& v : o.value(QStringLiteral("pages")).toArray()) {
            const QJsonObject p = v.toObject();
            const int page = p.value(QStringLiteral("page")).toInt();
            const QSize s(int(std::ceil(p.value(QStringLiteral("img_width")).toDouble())),
                          int(std::ceil(p.value(QStringLiteral("img_height")).toDouble())));
            if (page >= 1 && !s.isEmpty())
                sizes[page] = s;
        }
        return sizes;
    }
    for (int page = 1; page <= pageCount; ++page) {
        QImageReader r(dir + QStringLiteral("/img/page%1.png").arg(page));
        const QSize s = r.size();
        if (s.isValid() && !s.isEmpty())
            sizes[page] = s;
    }
    return sizes;
}

// One page picture, encoded and parked on disk until the PDF is written.
struct EncodedPage {
    QString file;
    QSizeF sizePt;
    int width = 0, height = 0;
    bool gray = false;
    int bits = 8;
    bool jpeg = true;
};

void writeFile(const QString& path, const QByteArray& data)
{
    CheckedFile::writeWhole(path, data);
}

// JPEG (quality 85) for colour and grey pages; lossless 1-bit for pure
// black-and-white ones. The image has the boxes already burned in.
EncodedPage encodePage(const QImage& painted, const QString& file)
{
    EncodedPage e;
    e.file = file;
    e.width = painted.width();
    e.height = painted.height();
    bool gray = true, bilevel = true;
    for (int y = 0; y < painted.height() && gray; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
        for (int x = 0; x < painted.width(); ++x) {
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            if (r != g || g != b) {
                gray = bilevel = false;
                break;
            }
            if (r != 0 && r != 255)
                bilevel = false;
        }
    }
    e.gray = gray;
    if (bilevel) {
        // Packed rows, 1 = white (DeviceGray, BitsPerComponent 1), Flate.
        const int stride = (e.width + 7) / 8;
        QByteArray bits(qsizetype(stride) * e.height, '\0');
        for (int y = 0; y < e.height; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
            uchar* out = reinterpret_cast<uchar*>(bits.data()) + qsizetype(stride) * y;
            for (int x = 0; x < e.width; ++x)
                if (qRed(row[x]) != 0)
                    out[x >> 3] |= uchar(0x80 >> (x & 7));
        }
        e.jpeg = false;
        e.bits = 1;
        writeFile(file, qCompress(bits, 6).mid(4)); // zlib stream without Qt's length prefix
        return e;
    }
    QByteArray data;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, "jpeg");
    w.setQuality(85);
    const QImage src = gray ? painted.convertToFormat(QImage::Format_Grayscale8)
                            : painted.convertToFormat(QImage::Format_RGB888);
    if (!w.write(src))
        throw RunFailure(QStringLiteral("ページの絵をJPEGにできませんでした（%1）。").arg(w.errorString()));
    writeFile(file, data);
    return e;
}

QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 4);
}

// The pages' pictures, each with the invisible layer of its own reading.
void writePdf(const std::vector<EncodedPage>& pages, const std::vector<FinalPage>& texts, const QString& out)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper doc(pdf);
    TextLayerWriter writer(pdf);
    for (size_t i = 0; i < pages.size(); ++i) {
        const EncodedPage& e = pages[i];
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
        QPDFObjectHandle dict = image.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(e.width));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(e.height));
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(e.gray ? "/DeviceGray" : "/DeviceRGB"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(e.bits));
        const QString file = e.file;
        image.replaceStreamData(
            [file](Pipeline* p) {
                QFile f(file);
                if (!f.open(QIODevice::ReadOnly))
                    throw std::runtime_error("cannot read " + file.toStdString());
                const QByteArray data = f.readAll();
                p->write(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
                p->finish();
            },
            QPDFObjectHandle::newName(e.jpeg ? "/DCTDecode" : "/FlateDecode"), QPDFObjectHandle::newNull());

        const QByteArray content = "q\n" + num(e.sizePt.width()) + " 0 0 " + num(e.sizePt.height())
                                   + " 0 0 cm\n/Im0 Do\nQ\n";
        QPDFObjectHandle contents = QPDFObjectHandle::newStream(&pdf, content.toStdString());

        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);

        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                         0, 0, e.sizePt.width(), e.sizePt.height())));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", contents);
        const QPDFPageObjectHelper added(pdf.makeIndirectObject(page));
        doc.addPage(added, false);
        const FinalPage& text = texts[i];
        writer.addLayer(added, QSize(e.width, e.height), layerLines(text), text.frameToImage, text.frameSize);
    }
    writer.finish();
    CheckedFile::writePdf(pdf, out, [](QPDFWriter& w) { w.setStaticID(false); });
}

} // namespace

int runApply(const RunArgs& args)
{
    const BoxesFile boxes = readBoxes(args.boxesPath);
    const QByteArray bytes = readInput(args.input);
    if (sha256Hex(bytes) != boxes.srcSha256.toLower())
        throw RunFailure(QStringLiteral("入力のPDFが、黒く塗る場所を探したときのPDFと違います（src_sha256 が合いません）。"
                                     "何も書き出していません。"));
    const std::unique_ptr<Poppler::Document> doc = openPdf(bytes);
    const int pageCount = doc->numPages();
    const QString key = EngineCommon::outputKey(stemOf(args.input), args.outdir);

    // Every box is checked before anything is painted: one that cannot be
    // placed refuses the whole export, never a silent skip.
    std::vector<QSize> sizes(static_cast<size_t>(pageCount) + 1);
    const std::map<int, QSize> reviewed = reviewedSizes(args, key, pageCount);
    for (int i = 1; i <= pageCount; ++i) {
        const std::unique_ptr<Poppler::Page> page(doc->page(i - 1));
        if (!page)
            throw RunFailure(QStringLiteral("%1ページ目を読めません。").arg(i));
        sizes[size_t(i)] = pageImageSize(*page, boxes.dpi);
        const auto r = reviewed.find(i);
        if (r != reviewed.end() && r->second != sizes[size_t(i)])
            throw RunFailure(QStringLiteral("%1ページ目の画像の大きさが確認のときと違います（%2×%3 と %4×%5）。")
                                 .arg(i)
                                 .arg(r->second.width())
                                 .arg(r->second.height())
                                 .arg(sizes[size_t(i)].width())
                                 .arg(sizes[size_t(i)].height()));
    }
    // Indexed by page (from 1), filled before the workers start: they only
    // read it.
    std::vector<std::vector<QRect>> byPage(static_cast<size_t>(pageCount) + 1);
    for (const Box& b : boxes.boxes) {
        if (b.page < 1 || b.page > pageCount)
            throw RunFailure(QStringLiteral("墨消しの箱が無いページを指しています（%1ページ目、全%2ページ）。")
                                 .arg(b.page)
                                 .arg(pageCount));
        const QRect image(QPoint(0, 0), sizes[size_t(b.page)]);
        if (!image.contains(b.rect))
            throw RunFailure(QStringLiteral("墨消しの箱がページの画像からはみ出しています（%1ページ目 [%2, %3, %4, %5]、画像 %6×%7）。")
                                 .arg(b.page)
                                 .arg(b.rect.left())
                                 .arg(b.rect.top())
                                 .arg(b.rect.right() + 1)
                                 .arg(b.rect.bottom() + 1)
                                 .arg(image.width())
                                 .arg(image.height()));
        byPage[size_t(b.page)].push_back(b.rect);
    }

    const QString work = workDir(args, key) + QStringLiteral("/redacted");
    CheckedFile::makeFolder(work);

    QString reason;
    if (!Recognizer::modelsAvailable(&reason))
        throw RunFailure(reason);

    // Each worker draws a page, paints its boxes, parks the picture and
    // reads the painted picture; the pages are read in parallel, one
    // recogniser per worker, sharing the models.
    EngineOutput::phase("render");
    EngineOutput::phase("ocr");
    std::vector<EncodedPage> pages(static_cast<size_t>(pageCount));
    std::vector<FinalPage> texts(static_cast<size_t>(pageCount));
    const int workers = std::max(1, std::min(pageCount, EngineCommon::usableCpus()));
    const auto models = std::make_shared<ModelPool>(workers);
    std::exception_ptr failure;
    try {
        ModelPool::Team team(*models, workers);
        PageExecutor::Workers run;
        run.count = workers;
        run.start = [&]() -> PageExecutor::PageWork {
            const std::shared_ptr<Poppler::Document> own = openPdf(bytes);
            const auto recognizer = std::make_shared<Recognizer>(models);
            return [&, own, recognizer](int i) {
                const std::unique_ptr<Poppler::Page> page(own->page(i));
                if (!page)
                    throw RunFailure(QStringLiteral("%1ページ目を読めません。").arg(i + 1));
                QImage image = renderPage(*page, boxes.dpi);
                {
                    QPainter p(&image);
                    p.setRenderHint(QPainter::Antialiasing, false);
                    p.setCompositionMode(QPainter::CompositionMode_Source);
                    for (const QRect& r : byPage[size_t(i + 1)])
                        p.fillRect(r, Qt::black);
                }
                EncodedPage& e = pages[size_t(i)];
                e = encodePage(image, work + QStringLiteral("/page%1.bin").arg(i + 1));
                e.sizePt = page->pageSizeF();
                // The painted picture is read with its boxes as blank
                // paper: a black box would read as a row of made-up
                // characters.
                QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
                image = QImage();
                for (const QRect& r : byPage[size_t(i + 1)])
                    for (int y = r.top(); y <= r.bottom(); ++y)
                        std::fill_n(grey.scanLine(y) + r.left(), r.width(), uchar(255));
                const PageText read = recognizer->recognizeUpright(std::move(grey), int(std::lround(boxes.dpi)));
                long long nfkcChanged = 0;
                texts[size_t(i)] = finishPage(read, nullptr, &nfkcChanged);
            };
        };
        run.pageFinished = [&](int finished) { EngineOutput::progress("ocr", finished, pageCount); };
        run.stopped = [&] { team.finishedPages(); };
        PageExecutor::run(pageCount, run);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto removeParked = [&] {
        for (const EncodedPage& e : pages)
            if (!e.file.isEmpty())
                QFile::remove(e.file);
        QDir(work).rmdir(work);
    };
    if (failure) {
        removeParked();
        try {
            std::rethrow_exception(failure);
        } catch (const RunFailure&) {
            throw;
        } catch (const CheckedFile::WriteFailed& e) {
            throw RunFailure(QStringLiteral("ページの絵を書き出せませんでした: %1").arg(e.reason()));
        } catch (const std::exception& e) {
            throw RunFailure(QStringLiteral("黒く塗ったページを読み取れませんでした: %1").arg(QString::fromUtf8(e.what())));
        }
    }

    EngineOutput::phase("imagesave");
    EngineOutput::phase("embed");
    const QString out = args.outdir + QLatin1Char('/') + key + QStringLiteral("_墨消し.pdf");
    try {
        writePdf(pages, texts, out);
    } catch (const CheckedFile::WriteFailed& e) {
        removeParked();
        throw RunFailure(QStringLiteral("黒く塗ったPDFを書き出せませんでした: %1").arg(e.reason()));
    }
    EngineOutput::phase("write");
    removeParked();
    return 0;
}

} // namespace Redaction
