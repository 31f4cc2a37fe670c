// Columns read sideways with the horizontal model (Recognizer::readColumnsSideways).

#include "model_pool.h"
#include "recognizer.h"
#include "recognizer_parts.h"

#include <tesseract/baseapi.h>

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

std::vector<RecognizedLine> readOneColumnSideways(tesseract::TessBaseAPI& api, const QImage& grey, const QRect& area, int dpi, double scale)
{
    std::vector<RecognizedLine> words;
    const QRect crop = area.intersected(grey.rect());
    if (crop.width() < 4 || crop.height() < 4)
        return words;
    // Turned a quarter to the left: the column's top is at the left, and
    // Latin set sideways (its letters' tops facing right) stands upright.
    QImage upright = grey.copy(crop);
    if (scale != 1.0) {
        const QSize size(std::max(4, int(std::lround(crop.width() * scale))), std::max(4, int(std::lround(crop.height() * scale))));
        upright = upright.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    const QImage turned = upright.transformed(QTransform().rotate(-90)).convertToFormat(QImage::Format_Grayscale8);
    api.SetImage(turned.constBits(), turned.width(), turned.height(), 1, int(turned.bytesPerLine()));
    api.SetSourceResolution(std::max(70, int(std::lround(dpi * scale))));
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return words;
    }
    for (const RecognizerParts::Symbol& s : RecognizerParts::symbolsRead(api)) {
        if (words.empty() || s.wordStart) {
            RecognizedLine word;
            word.vertical = true;
            word.confidence = s.wordConfidence;
            words.push_back(word);
        }
        // Along the turned strip is down the column.
        const int y0 = crop.top() + int(std::floor(s.box.left() / scale));
        const QRect box(crop.left(), y0, crop.width(), std::max(1, crop.top() + int(std::ceil((s.box.right() + 1) / scale)) - y0));
        RecognizedLine& word = words.back();
        word.text += s.text;
        for (qsizetype k = 0; k < s.text.size(); ++k)
            word.charBoxes.push_back(box);
        word.box = word.box.united(box);
    }
    api.Clear();
    words.erase(std::remove_if(words.begin(), words.end(), [](const RecognizedLine& w) { return w.text.isEmpty(); }), words.end());
    return words;
}

} // namespace

std::vector<std::vector<RecognizedLine>> Recognizer::readColumnsSideways(const QImage& grey, const std::vector<QRect>& areas, int em,
                                                                        int readingEm, int dpi)
{
    std::vector<std::vector<RecognizedLine>> out;
    if (areas.empty())
        return out;
    const QImage page = grey.format() == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(QImage::Format_Grayscale8);
    ModelPool::Lease lease = pool_->take(TextModel::Horizontal);
    const ReadEachLineOnce once(lease.api());
    const double scale = std::clamp(double(readingEm) / std::max(8, em), 0.25, 2.0);
    for (const QRect& area : areas)
        out.push_back(readOneColumnSideways(lease.api(), page, area, dpi, scale));
    return out;
}
