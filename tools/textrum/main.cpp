// Textrum: reads the text layer of a PDF into one page record per page (the
// format of the OCR record that the engine leaves) and prints a summary of
// the document as one JSON line.
//
//   Textrum <PDF> <output folder>
//
// Lines and their words come from poppler; page boxes, rotation and the
// images of each page from qpdf.

#include "text_rules.h"
#include "tool_output.h"

#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <optional>
#include <sys/stat.h>

using namespace Textrum;

namespace {

constexpr double dpi = 300;
constexpr double scanDPIFloor = 120;
constexpr double scale = dpi / 72;

[[noreturn]] void fail(const QString& message)
{
    ToolOutput::printJsonLine(QJsonObject { { QStringLiteral("error"), message } });
    std::exit(1);
}

// A rectangle in PDF page space, normalised so that x0 ≤ x1 and y0 ≤ y1,
// with every coordinate finite and within ±1e9 points.
struct Box {
    double x0 = 0, y0 = 0, x1 = 612, y1 = 792;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

double sane(double v)
{
    return std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0;
}

Box boxOf(double a, double b, double c, double d)
{
    a = sane(a), b = sane(b), c = sane(c), d = sane(d);
    return Box { std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d) };
}

std::optional<Box> rectangleOf(QPDFObjectHandle value)
{
    if (!value.isRectangle())
        return std::nullopt;
    const auto r = value.getArrayAsRectangle();
    return boxOf(r.llx, r.lly, r.urx, r.ury);
}

// A page's /Rotate as poppler uses it: modulo 360, and 0 unless a multiple of 90.
int normalisedRotation(long long raw)
{
    int r = int(((raw % 360) + 360) % 360);
    return r % 90 == 0 ? r : 0;
}

// What qpdf tells of a page.
struct PageGeometry {
    Box media;
    Box crop;            // inside the media box: what poppler's text coordinates start from
    int rotation = 0;    // 0, 90, 180 or 270
    bool rotated = false; // /Rotate is not a multiple of 360
};

// Where a page-space point lies on the displayed box (rotated clockwise by
// `rotation`), measured from its top-left corner, y downward, in points.
QPointF displayed(const Box& box, int rotation, double x, double y)
{
    switch (rotation) {
    case 90: return { y - box.y0, x - box.x0 };
    case 180: return { box.x1 - x, y - box.y0 };
    case 270: return { box.y1 - y, box.x1 - x };
    default: return { x - box.x0, box.y1 - y };
    }
}

QSizeF displayedSize(const Box& box, int rotation)
{
    if (rotation == 90 || rotation == 270)
        return { box.height(), box.width() };
    return { box.width(), box.height() };
}

struct Document {
    std::vector<PageGeometry> pages;
    std::vector<double> imageDPIs;
    bool opened = false;
};

// The highest resolution of the page's own images, each taken to span the
// page width.
double bestImageDPI(QPDFPageObjectHelper& page, double pageWidthInch)
{
    double best = 0;
    try {
        QPDFObjectHandle resources = page.getAttribute("/Resources", false);
        if (!resources.isDictionary())
            return 0;
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary())
            return 0;
        for (const std::string& key : xobjects.getKeys()) {
            try {
                QPDFObjectHandle entry = xobjects.getKey(key);
                if (!entry.isStream())
                    continue;
                QPDFObjectHandle dict = entry.getDict();
                QPDFObjectHandle subtype = dict.getKey("/Subtype");
                QPDFObjectHandle width = dict.getKey("/Width");
                if (!subtype.isNameAndEquals("/Image") || !width.isInteger())
                    continue;
                const double dpiX = sane(double(width.getIntValue())) / pageWidthInch;
                best = std::max(best, std::isfinite(dpiX) ? std::min(dpiX, 1e12) : 0.0);
            } catch (...) {
                // An unreadable image dictionary counts as no image.
            }
        }
    } catch (...) {
    }
    return best;
}

Document readWithQpdf(const QString& path)
{
    Document document;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        for (QPDFPageObjectHelper& page : pages) {
            PageGeometry geometry;
            try {
                if (auto media = rectangleOf(page.getMediaBox(false)))
                    geometry.media = *media;
                geometry.crop = geometry.media;
                if (auto crop = rectangleOf(page.getCropBox(false, false))) {
                    geometry.crop = boxOf(std::max(crop->x0, geometry.media.x0), std::max(crop->y0, geometry.media.y0),
                                          std::min(crop->x1, geometry.media.x1), std::min(crop->y1, geometry.media.y1));
                    if (crop->x1 <= geometry.media.x0 || crop->x0 >= geometry.media.x1 || crop->y1 <= geometry.media.y0
                        || crop->y0 >= geometry.media.y1)
                        geometry.crop = geometry.media;
                }
                QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
                if (rotate.isInteger()) {
                    const long long raw = rotate.getIntValue();
                    geometry.rotation = normalisedRotation(raw);
                    geometry.rotated = raw % 360 != 0;
                }
            } catch (...) {
            }
            const bool sideways = geometry.rotation == 90 || geometry.rotation == 270;
            const double widthPts = sideways ? geometry.media.height() : geometry.media.width();
            const double pageWidthInch = std::max(widthPts / 72, 0.01);
            document.imageDPIs.push_back(bestImageDPI(page, pageWidthInch));
            document.pages.push_back(geometry);
        }
        document.opened = true;
    } catch (...) {
        document = Document {};
    }
    return document;
}

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// The lines of one page in the order poppler reads them: words chained by
// nextWord() form one line, joined by a space where the word has one after it.
struct RawLine {
    QString text;
    QRectF rect; // poppler's page coordinates: the displayed crop box, points
};

QList<RawLine> linesOf(Poppler::Page& page)
{
    QList<RawLine> lines;
    const std::vector<std::unique_ptr<Poppler::TextBox>> words = page.textList();
    const Poppler::TextBox* previous = nullptr;
    for (const auto& word : words) {
        if (!previous || previous->nextWord() != word.get())
            lines.append(RawLine {});
        RawLine& line = lines.last();
        if (previous && previous->nextWord() == word.get() && previous->hasSpaceAfter())
            line.text += QLatin1Char(' ');
        line.text += word->text();
        const QRectF box = word->boundingBox();
        line.rect = line.rect.isNull() ? box : line.rect.united(box);
        previous = word.get();
    }
    return lines;
}

struct Totals {
    qint64 chars = 0, lines = 0, vertical = 0;
    ScriptCounts scripts;
};

QJsonArray boxArray(const Line& line)
{
    auto point = [](qint64 x, qint64 y) { return QJsonArray { x, y }; };
    return QJsonArray { point(line.x0, line.y0), point(line.x0, line.y1), point(line.x1, line.y0),
                        point(line.x1, line.y1) };
}

void writePage(Poppler::Page& page, const PageGeometry& geometry, int number, const QDir& folder, Totals& totals)
{
    // poppler measures from the displayed crop box; the record from the
    // displayed media box.
    const QPointF fromCrop = displayed(geometry.crop, geometry.rotation, geometry.crop.x0, geometry.crop.y0);
    const QPointF fromMedia = displayed(geometry.media, geometry.rotation, geometry.crop.x0, geometry.crop.y0);
    const QPointF shift = fromMedia - fromCrop;

    QList<Line> lines;
    for (const RawLine& raw : linesOf(page)) {
        const QString text = foldSpaces(raw.text);
        if (text.isEmpty())
            continue;
        const QRectF r = raw.rect;
        if (r.isNull() || !(r.width() > 0) || !(r.height() > 0))
            continue;
        const double left = sane(r.left() + shift.x()), top = sane(r.top() + shift.y());
        const double right = sane(r.right() + shift.x()), bottom = sane(r.bottom() + shift.y());
        Line line;
        line.text = text;
        line.x0 = roundedPixels(scale * left);
        line.y0 = roundedPixels(scale * top);
        line.x1 = roundedPixels(scale * right);
        line.y1 = roundedPixels(scale * bottom);
        line.vertical = looksVertical(text, r.width(), r.height());
        lines.append(line);
        countScripts(text, totals.scripts);
        totals.chars += characterCount(text);
    }
    sortInReadingOrder(lines);

    QJsonArray block;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const Line& line = lines[k];
        block.append(QJsonObject {
            { QStringLiteral("boundingBox"), boxArray(line) },
            { QStringLiteral("id"), k },
            { QStringLiteral("isVertical"), line.vertical ? QStringLiteral("true") : QStringLiteral("false") },
            { QStringLiteral("text"), line.text },
            { QStringLiteral("isTextline"), QStringLiteral("true") },
            { QStringLiteral("confidence"), 1.0 },
            { QStringLiteral("class_index"), 1 },
        });
        if (line.vertical)
            ++totals.vertical;
    }
    totals.lines += lines.size();

    const QSizeF size = displayedSize(geometry.media, geometry.rotation);
    const QJsonObject info {
        { QStringLiteral("img_width"), truncatedPixels(size.width() * scale) },
        { QStringLiteral("img_height"), truncatedPixels(size.height() * scale) },
        { QStringLiteral("img_path"), QString() },
        { QStringLiteral("img_name"), QStringLiteral("page%1.png").arg(number) },
    };
    const QJsonObject record { { QStringLiteral("contents"), QJsonArray { block } },
                               { QStringLiteral("imginfo"), info } };
    const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
    if (bytes.isEmpty())
        fail(QStringLiteral("JSONにできない"));

    PendingFile file;
    if (!file.open(folder.filePath(QStringLiteral("page%1.json").arg(number))) || !file.write(bytes) || !file.commit())
        fail(QStringLiteral("JSONを書けない"));
}

// The geometry of a page that qpdf could not give: poppler's displayed size
// and rotation, with the crop box taken as the media box.
PageGeometry geometryFromPoppler(Poppler::Page& page)
{
    PageGeometry geometry;
    const QSizeF size = page.pageSizeF();
    switch (page.orientation()) {
    case Poppler::Page::Landscape: geometry.rotation = 90; break;
    case Poppler::Page::UpsideDown: geometry.rotation = 180; break;
    case Poppler::Page::Seascape: geometry.rotation = 270; break;
    default: geometry.rotation = 0;
    }
    geometry.rotated = geometry.rotation != 0;
    const bool sideways = geometry.rotation == 90 || geometry.rotation == 270;
    geometry.media = boxOf(0, 0, sideways ? size.height() : size.width(), sideways ? size.width() : size.height());
    geometry.crop = geometry.media;
    return geometry;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        ToolOutput::writeAll(2, QByteArrayLiteral("使い方: Textrum <PDF> <出力ディレクトリ>\n"));
        return 2;
    }
    const QString pdfPath = ToolOutput::argument(argv[1]);
    const QString outputPath = ToolOutput::argument(argv[2]);
    // Poppler's complaints about damaged files and Qt's messages are not
    // this program's lines.
    ToolOutput::silenceLibraryMessages();
    Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());

    // poppler would wait for ever on a FIFO: only regular files are opened.
    std::unique_ptr<Poppler::Document> pdf;
    if (isRegularFile(pdfPath))
        pdf = Poppler::Document::load(pdfPath);
    if (!pdf || pdf->isLocked())
        fail(QStringLiteral("PDFを開けない"));
    const int pageCount = pdf->numPages();
    if (pageCount < 1)
        fail(QStringLiteral("ページが無い"));
    if (!QDir().mkpath(outputPath))
        fail(QStringLiteral("出力先を作れない"));
    const QDir folder(outputPath);

    const Document document = readWithQpdf(pdfPath);
    std::vector<double> imageDPIs = document.imageDPIs;
    if (!document.opened)
        imageDPIs.assign(size_t(pageCount), 0.0);
    const qint64 scanPages = std::count_if(imageDPIs.begin(), imageDPIs.end(),
                                           [](double d) { return d >= scanDPIFloor; });

    Totals totals;
    bool anyRotated = false;
    for (int i = 0; i < pageCount; ++i) {
        std::unique_ptr<Poppler::Page> page = pdf->page(i);
        if (!page)
            continue;
        const PageGeometry geometry = size_t(i) < document.pages.size() ? document.pages[size_t(i)]
                                                                          : geometryFromPoppler(*page);
        anyRotated = anyRotated || geometry.rotated;
        writePage(*page, geometry, i + 1, folder, totals);
    }

    const double highest = imageDPIs.empty() ? 0 : *std::max_element(imageDPIs.begin(), imageDPIs.end());
    const QJsonObject summary {
        { QStringLiteral("頁"), pageCount },
        { QStringLiteral("字"), totals.chars },
        { QStringLiteral("行"), totals.lines },
        { QStringLiteral("縦書き行"), totals.vertical },
        { QStringLiteral("漢字"), totals.scripts.kanji },
        { QStringLiteral("かな"), totals.scripts.kana },
        { QStringLiteral("英字"), totals.scripts.latin },
        { QStringLiteral("画像の頁"), scanPages },
        { QStringLiteral("最大画像dpi"), truncatedPixels(highest) },
        { QStringLiteral("回転あり"), anyRotated },
    };
    return ToolOutput::printJsonLine(summary) ? 0 : 1;
}
