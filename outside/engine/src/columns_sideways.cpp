// Columns read sideways with the horizontal model (Recognizer::readColumnsSideways).

#include "model_pool.h"
#include "recognizer.h"
#include "recognizer_parts.h"

#include <tesseract/baseapi.h>

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// The page's `crop` with each of its rows shifted across by as much as a
// column of a page tilted by `tilt` degrees drifts there from the crop's
// middle row: the column stands straight in it. Its pixels come from the
// page beside the crop where the shift reaches beyond it (white beyond the
// page), shared out between the two nearest.
QImage columnSetStraight(const QImage& grey, const QRect& crop, double tilt)
{
    QImage out(crop.size(), QImage::Format_Grayscale8);
    const double slope = std::tan(tilt * M_PI / 180.0);
    const double middle = crop.top() + (crop.height() - 1) / 2.0;
    for (int y = crop.top(); y <= crop.bottom(); ++y) {
        // Rows that line up at `tilt` run down to the right: a column runs
        // down to the left by as much.
        const double shift = -(y - middle) * slope;
        const int whole = int(std::floor(shift));
        const double part = shift - whole;
        const uchar* from = grey.constScanLine(y);
        uchar* row = out.scanLine(y - crop.top());
        auto at = [&](int x) { return x >= 0 && x < grey.width() ? double(from[x]) : 255.0; };
        for (int x = 0; x < crop.width(); ++x) {
            const int source = crop.left() + x + whole;
            row[x] = uchar(std::lround(at(source) * (1 - part) + at(source + 1) * part));
        }
    }
    return out;
}

std::vector<RecognizedLine> readOneColumnSideways(tesseract::TessBaseAPI& api, const QImage& grey, const QRect& area, int dpi, double scale,
                                                  double tilt)
{
    std::vector<RecognizedLine> words;
    const QRect crop = area.intersected(grey.rect());
    if (crop.width() < 4 || crop.height() < 4)
        return words;
    // Turned a quarter to the left: the column's top is at the left, and
    // Latin set sideways (its letters' tops facing right) stands upright.
    // Set straight first where the page lies tilted: over a column's length
    // even a tilt under a degree drifts the turned line across by half its
    // letters' height and more, and the reading of Latin falls apart past
    // the first word (misaki JJOerattleuelb for misaki.watanabe@example.ne.jp
    // at 0.8 degrees, blurred by a pixel). Each row keeps its place along
    // the column, and so does every box read there.
    QImage upright = tilt != 0 ? columnSetStraight(grey, crop, tilt) : grey.copy(crop);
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
                                                                        int readingEm, int dpi, double tilt)
{
    std::vector<std::vector<RecognizedLine>> out;
    if (areas.empty())
        return out;
    const QImage page = grey.format() == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(QImage::Format_Grayscale8);
    ModelPool::Lease lease = pool_->take(TextModel::Horizontal);
    const ReadEachLineOnce once(lease.api());
    const double scale = std::clamp(double(readingEm) / std::max(8, em), 0.25, 2.0);
    for (const QRect& area : areas)
        out.push_back(readOneColumnSideways(lease.api(), page, area, dpi, scale, tilt));
    return out;
}
