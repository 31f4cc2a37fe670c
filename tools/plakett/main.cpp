// Plakett: photos of paper documents into one PDF, one page per photo.
//
//   Plakett <photos...> <output.pdf> [--切らない] [--確信度 0.5] [--長辺 2400]
//           [--長辺切らず 3200] [--dpi 300] [--品質 0.88]
//
// Each photo is turned upright, cropped to the sheet of paper when the sheet
// is found confidently, scaled down to a long-side limit, encoded as JPEG and
// embedded unchanged as the page's image. One JSON line tells the result.

#include "photo.h"
#include "sheet_detector.h"
#include "tool_output.h"

#include <opencv2/core/utils/logger.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>

namespace {

const QString usage = QStringLiteral(
    "usage: Plakett <入力画像...> <出力.pdf> [--切らない] [--確信度 0.5] [--長辺 2400] [--長辺切らず 3200] "
    "[--dpi 300] [--品質 0.88]");

// Values that hold when an option is absent or does not parse. 長辺 limits a cropped page and 長辺切らず
// an uncropped one, both in pixels; 門 is the least confidence at which a sheet is cropped.
struct Settings {
    float 門 = 0.5f;
    double 長辺 = 2400;
    double 長辺切らず = 3200;
    double dpi = 300;
    double 品質 = 0.88;
    bool 切らない = false;
};

// Callers rely on this not returning: 一枚 unwraps the picture straight after its failure check.
[[noreturn]] void 死ぬ(const QString& message)
{
    ToolOutput::printJsonLine(QJsonObject { { QStringLiteral("error"), message } });
    std::exit(1);
}

[[noreturn]] void usageExit()
{
    ToolOutput::printErrorLine(usage);
    std::exit(2);
}

// The whole text as a number; nothing when any of it does not parse.
template <typename T>
std::optional<T> parsed(const QByteArray& text)
{
    // strtod skips leading white space, so " 5" would pass as a number. Empty text would pass too,
    // as 0, because end would then equal the text's end.
    if (text.isEmpty() || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const T value = std::is_same_v<T, float> ? T(std::strtof(text.constData(), &end))
                                             : T(std::strtod(text.constData(), &end));
    // Parsing stops at the first character that does not fit: for "300x" end points at the x, so
    // the whole value is turned down.
    if (end != text.constData() + text.size())
        return std::nullopt;
    return value;
}

// Reads the options; every other argument is a path. A value that does not
// parse leaves its setting; a value that parses but makes no sense is refused.
QStringList readArguments(int argc, char** argv, Settings& settings)
{
    QStringList positions;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromUtf8(argv[i]);
        if (argument == u"--切らない") {
            settings.切らない = true;
            continue;
        }
        const bool takesValue = argument == u"--確信度" || argument == u"--長辺" || argument == u"--長辺切らず"
            || argument == u"--dpi" || argument == u"--品質";
        if (!takesValue) {
            positions << ToolOutput::argument(argv[i]);
            continue;
        }
        // The next argument is consumed as the value even when it looks like an option. At the end
        // of the command line the value is empty, which parsed turns down, so the setting stays.
        const QByteArray value = i + 1 < argc ? QByteArray(argv[++i]) : QByteArray();
        if (argument == u"--確信度") {
            if (auto v = parsed<float>(value)) {
                // Written as a negation so that NaN, for which both comparisons are false, is
                // refused as well.
                if (!(*v >= 0 && *v <= 1))
                    usageExit();
                settings.門 = *v;
            }
            continue;
        }
        const auto v = parsed<double>(value);
        if (!v)
            continue;
        // strtod accepts "inf" and "nan" and turns 1e999 into infinity. They must go here, because
        // NaN would pass the range checks below.
        if (!std::isfinite(*v))
            usageExit();
        if (argument == u"--dpi") {
            if (*v <= 0)
                usageExit();
            settings.dpi = *v;
        } else if (argument == u"--品質") {
            if (*v < 0 || *v > 1)
                usageExit();
            settings.品質 = *v;
        } else {
            // Zero is allowed and switches the limit off, as shrunkTo leaves a picture alone
            // unless the limit is above 0.
            if (*v < 0)
                usageExit();
            (argument == u"--長辺" ? settings.長辺 : settings.長辺切らず) = *v;
        }
    }
    return positions;
}

QString sizeText(int width, int height)
{
    return QStringLiteral("%1x%2").arg(width).arg(height);
}

struct Page {
    Photo::Jpeg jpeg;
    QJsonObject 控え;
};

// The failures found here end the program through 死ぬ, so a returned Page holds a JPEG that passed
// encodeJpeg's checks.
Page 一枚(const QString& photo, const Settings& settings)
{
    const QString name = QFileInfo(photo).fileName();
    QSize photoSize;
    auto read = Photo::readUpright(photo, &photoSize);
    if (auto* failure = std::get_if<Photo::Failure>(&read)) {
        if (*failure == Photo::Failure::unreadable)
            死ぬ(QStringLiteral("写真を読めませんでした: ") + name);
        死ぬ(QStringLiteral("写真を開けませんでした: ") + name);
    }
    const QImage upright = std::get<QImage>(read);
    const int W = upright.width(), H = upright.height();

    // Stays 0 when detection is off or finds nothing. A sheet below 門 still has its confidence
    // reported, though the photo is not cropped.
    float c = 0;
    bool cropped = false;
    QImage picture = upright;
    double limit = 0;
    if (!settings.切らない) {
        if (const auto sheet = SheetDetector::detect(upright)) {
            c = sheet->confidence;
            if (c >= settings.門) {
                double minX = 1, maxX = 0, minY = 1, maxY = 0;
                for (const QPointF& corner : sheet->corners) {
                    minX = std::min(minX, corner.x()), maxX = std::max(maxX, corner.x());
                    minY = std::min(minY, corner.y()), maxY = std::max(maxY, corner.y());
                }
                // A margin of 2% of the picture goes round the sheet, cut off at the picture's
                // border. With W = 4000 and corners from 0.10 to 0.90, the box runs from x = 320
                // to 3680.
                const double left = std::max(0.0, minX - 0.02), right = std::min(1.0, maxX + 0.02);
                const double bottom = std::max(0.0, minY - 0.02), top = std::min(1.0, maxY + 0.02);
                // The crop box, origin at the lower left as the corners are.
                const double x = W * left, y = H * bottom, width = W * (right - left), height = H * (top - bottom);
                // A box of 200 pixels or less either way, or of no more than 5% of the picture, is
                // not cropped; in a 4000x3000 photo it needs more than 600,000 pixels.
                if (width > 200 && height > 200 && double(W) * H * 0.05 < width * height) {
                    const int px0 = std::clamp(int(std::floor(x)), 0, W);
                    const int px1 = std::clamp(int(std::ceil(x + width)), 0, W);
                    // Rows count from the top but y from the bottom: with H = 3000, y = 600 and
                    // height = 2100, rows 300 up to 2400 are kept.
                    const int py0 = std::clamp(int(std::floor(H - (y + height))), 0, H);
                    const int py1 = std::clamp(int(std::ceil(H - y)), 0, H);
                    picture = upright.copy(px0, py0, px1 - px0, py1 - py0);
                    cropped = true;
                }
            }
        }
        limit = cropped ? settings.長辺 : settings.長辺切らず;
    }
    picture = Photo::shrunkTo(picture, limit);

    Page page;
    page.jpeg = Photo::encodeJpeg(picture, settings.品質);
    if (page.jpeg.components == 0)
        死ぬ(QStringLiteral("画像を作れませんでした"));
    // Rounded for the report only. A confidence of 0.4996 is shown as 0.5 although it failed a
    // threshold of 0.5.
    const float rounded = std::round(c * 1000.0f) / 1000.0f;
    page.控え = QJsonObject {
        { QStringLiteral("確信度"), double(rounded) },
        { QStringLiteral("切った"), cropped },
        { QStringLiteral("元"), sizeText(photoSize.width(), photoSize.height()) },
        { QStringLiteral("出来"), sizeText(page.jpeg.size.width(), page.jpeg.size.height()) },
    };
    return page;
}

// Fixed notation with four decimals, because PDF numbers allow no exponent.
std::string number(double value)
{
    return QByteArray::number(value, 'f', 4).toStdString();
}

// One page showing the JPEG over its whole media box.
void addPage(QPDF& pdf, const Photo::Jpeg& jpeg, double px2pt)
{
    // Whole points, halves away from zero; a page is never narrower than one.
    const double width = std::max(1.0, std::round(px2pt * jpeg.size.width()));
    // At 300 dpi px2pt is 0.24, so 2400 pixels become 576 points, or 8 inches.
    const double height = std::max(1.0, std::round(px2pt * jpeg.size.height()));

    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    // Naming the DCTDecode filter declares the bytes to be JPEG data already, so they go in
    // without being encoded again.
    image.replaceStreamData(jpeg.bytes.toStdString(), QPDFObjectHandle::newName("/DCTDecode"),
                            QPDFObjectHandle::newNull());
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(jpeg.size.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(jpeg.size.height()));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(jpeg.components == 1 ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(true));

    // A PDF image fills a square of side 1, so the matrix stretches it to the page size. The name
    // Im0 must match the key in the resources below.
    const std::string content = "q " + number(width) + " 0 0 " + number(height) + " 0 0 cm /Im0 Do Q\n";
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, width, height)));
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
}

// Builds the document in memory, so that main has it complete before it writes to the pending
// file.
QByteArray pdfBytes(QPDF& pdf)
{
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const auto buffer = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
}

} // namespace

// Opens the pending output before reading a photo and commits it only after the last page. Exit
// codes: 0 for success, 1 for a failure, 2 for a wrong command line.
int main(int argc, char** argv)
{
    // The image libraries' warnings (a damaged JPEG, say) and OpenCV's log
    // are not this program's lines.
    ToolOutput::silenceLibraryMessages();
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    Settings settings;
    const QStringList positions = readArguments(argc, argv, settings);
    if (positions.size() < 2)
        usageExit();
    const QStringList photos = positions.mid(0, positions.size() - 1);
    const QString output = QFileInfo(positions.last()).absoluteFilePath();
    const QString cannotWrite = QStringLiteral("PDFを作れませんでした: ") + output;
    const double px2pt = 72 / settings.dpi;

    // The PDF is written under a temporary name beside the output and takes
    // the output's name only when complete: a failure leaves the output as it was.
    PendingFile file;
    if (!file.open(output))
        死ぬ(cannotWrite);

    QPDF pdf;
    pdf.emptyPDF();
    QJsonArray 控えたち;
    bool anyCropped = false;
    for (const QString& photo : photos) {
        const Page page = 一枚(photo, settings);
        try {
            addPage(pdf, page.jpeg, px2pt);
        } catch (...) {
            死ぬ(cannotWrite);
        }
        anyCropped = anyCropped || page.控え.value(QStringLiteral("切った")).toBool();
        控えたち.append(page.控え);
    }
    QByteArray bytes;
    try {
        bytes = pdfBytes(pdf);
    } catch (...) {
        死ぬ(cannotWrite);
    }
    // The order matters: commit puts the new file in the output's place, so it runs only after
    // write has reported success.
    if (bytes.isEmpty() || !file.write(bytes) || !file.commit())
        死ぬ(cannotWrite);

    struct stat info {};
    const qint64 size = ::stat(QFile::encodeName(output).constData(), &info) == 0 ? qint64(info.st_size) : 0;
    QJsonObject result {
        { QStringLiteral("バイト"), size },
        { QStringLiteral("門"), double(settings.門) },
        { QStringLiteral("読むだけ"), settings.切らない },
        { QStringLiteral("枚数"), qint64(photos.size()) },
    };
    // One photo's record is merged into the result itself. Several go into the ページ array in photo
    // order, and 切った at the top then tells whether at least one was cropped.
    if (控えたち.size() == 1) {
        const QJsonObject only = 控えたち.first().toObject();
        for (auto it = only.begin(); it != only.end(); ++it)
            result.insert(it.key(), it.value());
    } else {
        result.insert(QStringLiteral("ページ"), 控えたち);
        result.insert(QStringLiteral("切った"), anyCropped);
    }
    return ToolOutput::printJsonLine(result) ? 0 : 1;
}
