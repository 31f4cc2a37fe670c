/*
 * Turns a photo file into an upright RGB picture, shrinks it and encodes it as JPEG. readUpright
 * looks at the first bytes, tries libheif on files with an "ftyp" box and Qt on the others or when
 * libheif fails; both ways end in onWhite, so callers get opaque RGB. shrunkTo and encodeJpeg keep
 * no state between calls, while readUpright sets Qt's image allocation limit for the whole
 * process.
 */
#include "photo.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <libheif/heif.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sys/stat.h>

namespace Photo {

namespace {

// An ISO base media file ("ftyp" box first): HEIC, HEIF and relatives.
bool looksLikeHeif(const QByteArray& head)
{
    // The type follows a four-byte box size. Other formats such as MP4 begin this way too, so a
    // match is only a hint.
    return head.size() >= 12 && head.mid(4, 4) == "ftyp";
}

// Each libheif object is held with its own release function, so an early return frees what was
// acquired. A failure here is not final, as readUpright goes on to Qt.
std::variant<QImage, Failure> readHeif(const QString& path)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code
            != heif_error_Ok)
        return Failure::undecodable;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return Failure::undecodable;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif_image_handle_release);
    // The default options apply the image's rotation and mirroring.
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
        != heif_error_Ok)
        return Failure::undecodable;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!data || width <= 0 || height <= 0)
        return Failure::undecodable;
    // The inner QImage only points into libheif's buffer, which is freed on return, hence the
    // copy. Rows may be padded, so the stride is passed on.
    QImage picture = QImage(data, width, height, stride, QImage::Format_RGB888).copy();
    if (picture.isNull())
        return Failure::undecodable;
    return picture;
}

// Without alpha a plain conversion is enough. With it, the picture is painted over white: a
// half-transparent black pixel becomes mid-grey.
QImage onWhite(const QImage& picture)
{
    if (!picture.hasAlphaChannel())
        return picture.convertToFormat(QImage::Format_RGB888);
    QImage flat(picture.size(), QImage::Format_RGB888);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, picture);
    painter.end();
    return flat;
}

} // namespace

std::variant<QImage, Failure> readUpright(const QString& path, QSize* uprightSize)
{
    // A FIFO or device would block or never end: regular files only.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return Failure::unreadable;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure::unreadable;
    const QByteArray head = file.read(12);
    file.close();

    if (looksLikeHeif(head)) {
        auto heif = readHeif(path);
        if (std::holds_alternative<QImage>(heif)) {
            if (uprightSize)
                *uprightSize = std::get<QImage>(heif).size();
            return onWhite(std::get<QImage>(heif));
        }
        // Not every "ftyp" file is HEIF: let Qt try it too.
    }
    // Photos of 50 megapixels and more decode too (Qt stops at 256 MiB).
    QImageReader::setAllocationLimit(2048);
    QImageReader reader(path);
    // EXIF orientation 1 to 8; any other value leaves the picture as stored.
    reader.setAutoTransform(true);
    // A photo of more than maxDecodedPixels is scaled down while it is
    // decoded (a JPEG decodes straight at the smaller size), so that a huge
    // photo does not take gigabytes.
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * stored.height() > maxDecodedPixels) {
        // The root spreads the reduction over both sides: 10000x10000 pixels give a factor of 0.5
        // and so 5000x5000, exactly the maximum.
        const double factor = std::sqrt(double(maxDecodedPixels) / (double(stored.width()) * stored.height()));
        reader.setScaledSize(QSize(std::max(1, int(stored.width() * factor)), std::max(1, int(stored.height() * factor))));
    }
    const QImage picture = reader.read();
    if (picture.isNull())
        return Failure::undecodable;
    if (uprightSize) {
        // The stored size is the one before turning. The quarter-turn flag is set for 90° and
        // 270°, mirrored or not, so a 4000x3000 photo on its side counts as 3000x4000.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        *uprightSize = stored.isValid() ? (turned ? stored.transposed() : stored) : picture.size();
    }
    return onWhite(picture);
}

QImage shrunkTo(const QImage& picture, double longSide)
{
    const int longest = std::max(picture.width(), picture.height());
    // Zero, negative and NaN limits return the picture as it is, and so does a limit its long side
    // already meets.
    if (!(longSide > 0) || !(longSide < longest))
        return picture;
    const double factor = longSide / longest;
    const int width = std::max(1, int(std::lround(picture.width() * factor)));
    const int height = std::max(1, int(std::lround(picture.height() * factor)));
    const QImage source = picture.convertToFormat(QImage::Format_RGB888);
    const cv::Mat from(source.height(), source.width(), CV_8UC3, const_cast<uchar*>(source.constBits()),
                       size_t(source.bytesPerLine()));
    QImage scaled(width, height, QImage::Format_RGB888);
    cv::Mat to(height, width, CV_8UC3, scaled.bits(), size_t(scaled.bytesPerLine()));
    // Both Mats are views of the QImages' own memory. As the target already has the right size and
    // type, resize writes straight into scaled.
    cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
    return scaled;
}

namespace {

// The number of colour components in the JPEG's frame header; 0 when there
// is none.
int frameComponents(const QByteArray& jpeg)
{
    const auto* b = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return 0;
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF)
            return 0;
        const unsigned char marker = b[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        const qsizetype length = (b[i + 2] << 8) | b[i + 3];
        // C4, C8 and CC lie in the range but are no frame headers: Huffman tables, a reserved code
        // and arithmetic coding settings.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // Two bytes of marker, two of length, one of precision, two of height and two of width put
        // the component count at offset 9.
        if (frame)
            return i + 9 < n ? b[i + 9] : 0;
        // The frame header must come before the scan, so the search ends there. A length includes
        // its own two bytes and cannot be smaller.
        if (marker == 0xDA || length < 2)
            return 0;
        i += 2 + length;
    }
    return 0;
}

} // namespace

Jpeg encodeJpeg(const QImage& picture, double quality)
{
    Jpeg jpeg;
    QBuffer buffer(&jpeg.bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Rounded, not cut off: 0.29 * 100 is slightly below 29 in floating point and would become 28.
    writer.setQuality(std::clamp(int(std::lround(quality * 100)), 0, 100));
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB888)))
        return {};
    buffer.close();

    QBuffer check(&jpeg.bytes);
    check.open(QIODevice::ReadOnly);
    QImageReader reader(&check, "jpeg");
    jpeg.size = reader.size();
    jpeg.components = frameComponents(jpeg.bytes);
    const bool whole = jpeg.bytes.endsWith("\xFF\xD9");
    // Only 1 or 3 components pass, because addPage labels the image as either grey or RGB.
    if (!jpeg.size.isValid() || jpeg.size.isEmpty() || !whole || (jpeg.components != 1 && jpeg.components != 3))
        return {};
    return jpeg;
}

} // namespace Photo
