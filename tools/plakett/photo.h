#pragma once
// Reading a photo upright (its EXIF orientation, or a HEIF image's own
// rotation and mirroring, applied) and encoding a picture as JPEG.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <variant>

namespace Photo {

enum class Failure {
    unreadable,   // missing, not a regular file, or cannot be opened
    undecodable,  // opened, but not a picture this program can decode
};

// Photos are decoded with at most this many pixels (a larger one is scaled
// down while it is decoded).
inline constexpr qint64 maxDecodedPixels = 25'000'000;

// The photo upright in RGB (transparent parts on white), and in
// `uprightSize` its full upright size, before any scaling down.
std::variant<QImage, Failure> readUpright(const QString& path, QSize* uprightSize = nullptr);

// The picture scaled so that its long side is `longSide` pixels, with area
// averaging; never enlarged.
QImage shrunkTo(const QImage& picture, double longSide);

struct Jpeg {
    QByteArray bytes;
    QSize size;
    int components = 0; // 1 grey, 3 RGB
};

// JPEG bytes at a quality of 0..1; nothing usable (components 0) on failure.
// The bytes are read back to check that they hold a whole picture.
Jpeg encodeJpeg(const QImage& picture, double quality);

} // namespace Photo
