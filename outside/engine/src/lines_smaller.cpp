// Horizontal lines read again on their own, despeckled, with their type
// scaled down (Recognizer::readLinesSmaller).

#include "model_pool.h"
#include "recognizer.h"
#include "recognizer_parts.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>

namespace {

using RecognizerParts::Symbol;

// Reads one band as a single line and returns its text with boxes in page pixels. The band's
// height stands for the type size, and readingEm is the size wanted for reading; zero or less
// keeps the full size. A crop under 4 pixels or a failed recognition gives a line with its box but
// no text.
RecognizedLine readOneLine(tesseract::TessBaseAPI& api, const QImage& grey, const QRect& band, int readingEm, int dpi)
{
    RecognizedLine line;
    line.box = band;
    const int em = std::max(8, band.height());
    if (readingEm <= 0)
        readingEm = em;
    const QRect crop = band.adjusted(-em / 2, -em / 5, em / 2, em / 5).intersected(grey.rect());
    if (crop.width() < 4 || crop.height() < 4)
        return line;
    // Type is only ever shrunk, to a fifth at most. A 600×60 band with readingEm 30 is cropped to
    // 660×84 inside the page, scaled by 0.5 to 330×42, and gets a margin of 15.
    const double scale = std::clamp(double(readingEm) / em, 0.2, 1.0);
    const QSize size(std::max(4, int(std::lround(crop.width() * scale))), std::max(4, int(std::lround(crop.height() * scale))));
    const int margin = std::max(4, readingEm / 2);
    const QImage image = RecognizerParts::withPaperMargin(
        RecognizerParts::onWhitePaper(
            RecognizerParts::despeckled(grey.copy(crop)).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)),
        margin);
    api.SetImage(image.constBits(), image.width(), image.height(), 1, int(image.bytesPerLine()));
    // The resolution shrinks with the pixels, so the type keeps its physical size: 300 dpi at
    // scale 0.5 is declared as 150.
    api.SetSourceResolution(std::max(70, int(std::lround(dpi * scale))));
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return line;
    }
    // Back into page pixels: out of the margin, up to full size.
    auto onPage = [&](const QRect& r) {
        // Left and top round down, right and bottom up, so a box never loses a pixel it touches.
        // With margin 15 and scale 0.5, columns 115 to 124 become 200 to 219 from the crop's left;
        // the +1 and -1 are there because QRect's right edge is inclusive.
        const int x0 = crop.left() + int(std::floor((r.left() - margin) / scale));
        const int x1 = crop.left() + int(std::ceil((r.right() + 1 - margin) / scale));
        const int y0 = crop.top() + int(std::floor((r.top() - margin) / scale));
        const int y1 = crop.top() + int(std::ceil((r.bottom() + 1 - margin) / scale));
        return QRect(QPoint(x0, y0), QPoint(std::max(x0, x1 - 1), std::max(y0, y1 - 1))).intersected(crop);
    };
    float confidence = 0;
    int symbols = 0;
    for (const RecognizerParts::RawLine& raw : RecognizerParts::collectLines(api)) {
        for (const Symbol& s : raw.symbols) {
            const QRect box = onPage(s.box);
            if (s.wordStart && !line.text.isEmpty()) {
                const QRect& previous = line.charBoxes.back();
                line.text += QLatin1Char(' ');
                // The blank gets the gap between the two words as its box, at least one pixel wide
                // even where they touch or overlap.
                line.charBoxes.push_back(QRect(previous.right() + 1, previous.top(), std::max(1, box.left() - previous.right() - 1),
                                               previous.height()));
            }
            line.text += s.text;
            // One box for each UTF-16 unit keeps charBoxes in step with the text's indices; a
            // surrogate pair gets its box twice.
            for (qsizetype k = 0; k < s.text.size(); ++k)
                line.charBoxes.push_back(box);
            confidence += s.confidence;
            line.weakestWord = std::min(line.weakestWord, s.wordConfidence);
            ++symbols;
        }
    }
    api.Clear();
    line.confidence = symbols ? confidence / float(symbols) : 0;
    return line;
}

} // namespace

std::vector<RecognizedLine> Recognizer::readLinesSmaller(const QImage& grey, const std::vector<QRect>& lines, int readingEm, int dpi)
{
    std::vector<RecognizedLine> out;
    if (lines.empty())
        return out;
    // SetImage() is told one byte per pixel, so other formats must be converted first. The results
    // keep the order of the bands, one for each.
    const QImage page = grey.format() == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(QImage::Format_Grayscale8);
    ModelPool::Lease lease = pool_->take(TextModel::Horizontal);
    const ReadEachLineOnce once(lease.api());
    for (const QRect& band : lines)
        out.push_back(readOneLine(lease.api(), page, band, readingEm, dpi));
    return out;
}
