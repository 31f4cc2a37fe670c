// Columns read again with their type scaled down (Recognizer::readColumnsSmaller).

#include "column_ink.h"
#include "model_pool.h"
#include "recognizer.h"
#include "recognizer_parts.h"

#include <tesseract/baseapi.h>

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace {

// The longest stroke across `column` in its rows [from, to]: a run of ink
// pixels side by side (scattered specks of noise make none).
int strokeAcross(const QImage& grey, const QRect& column, int from, int to)
{
    int longest = 0;
    for (int y = std::max(from, column.top()); y <= std::min(to, column.bottom()); ++y) {
        const uchar* row = grey.constScanLine(y);
        int run = 0;
        for (int x = column.left(); x <= column.right(); ++x) {
            run = row[x] < 150 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// The cells of a column's ink along it: stretches of rows strokes cross,
// those within one em of each other joined (二, 三 and 〒 are strokes
// apart). A speck of noise in the blank between two characters starts no
// cell.
std::vector<std::pair<int, int>> inkCells(const QImage& grey, const QRect& column, int em)
{
    std::vector<std::pair<int, int>> runs;
    const QRect r = column.intersected(grey.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        bool stroke = false;
        for (int x = r.left(); x <= r.right() && !stroke; ++x)
            stroke = Redaction::strokeAt(grey, x, y);
        if (!stroke)
            continue;
        if (!runs.empty() && runs.back().second >= y - 2)
            runs.back().second = y;
        else
            runs.emplace_back(y, y);
    }
    std::vector<std::pair<int, int>> cells;
    for (const auto& run : runs) {
        if (!cells.empty() && run.second - cells.back().first <= em * 21 / 20)
            cells.back().second = run.second;
        else
            cells.push_back(run);
    }
    // Specks are no cell; 一, a cell as thin along the column, is a stroke
    // across it.
    cells.erase(std::remove_if(cells.begin(), cells.end(),
                               [&](const auto& c) {
                                   return c.second - c.first < std::max(3, em / 8) && strokeAcross(grey, r, c.first, c.second) < em / 2;
                               }),
                cells.end());
    return cells;
}

RecognizedLine readOneColumn(tesseract::TessBaseAPI& api, const QImage& grey, const QRect& column, int em, int readingEm, int dpi,
                             bool inkOnWhite)
{
    RecognizedLine line;
    line.box = column;
    line.vertical = true;
    // A little room around the ink, across less than the gap to the next column.
    const QRect crop = column.adjusted(-em / 5, -em / 3, em / 5, em / 3).intersected(grey.rect());
    if (crop.width() < 4 || crop.height() < 4)
        return line;
    const double scale = std::clamp(double(readingEm) / std::max(8, em), 0.25, 1.0);
    const QSize size(std::max(4, int(std::lround(crop.width() * scale))), std::max(4, int(std::lround(crop.height() * scale))));
    // Ink on white before the type is scaled down: scaled, a light serif's
    // hairlines (一, the strokes of 六) fade to the grey of a noisy paper,
    // and the recogniser's own threshold, taken over a strip that is mostly
    // paper, loses them.
    QImage clean = grey.copy(crop).convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; inkOnWhite && y < clean.height(); ++y) {
        uchar* row = clean.scanLine(y);
        for (int x = 0; x < clean.width(); ++x)
            row[x] = row[x] < 150 ? 0 : 255;
    }
    // Turned a quarter to the left: the column's top is at the left.
    const QImage turned = clean.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .transformed(QTransform().rotate(-90))
                              .convertToFormat(QImage::Format_Grayscale8);
    api.SetImage(turned.constBits(), turned.width(), turned.height(), 1, int(turned.bytesPerLine()));
    api.SetSourceResolution(std::max(70, int(std::lround(dpi * scale))));
    // Read as a line; where that finds no line at all in the strip (a
    // short blurred column of four characters, 福岡県福), read as one all
    // the same.
    std::vector<RecognizerParts::Symbol> read;
    for (const tesseract::PageSegMode mode : {tesseract::PSM_SINGLE_LINE, tesseract::PSM_RAW_LINE}) {
        api.SetPageSegMode(mode);
        if (api.Recognize(nullptr) != 0) {
            api.Clear();
            return line;
        }
        read = RecognizerParts::symbolsRead(api);
        if (!read.empty())
            break;
    }
    float confidence = 0;
    int symbols = 0;
    std::vector<int> boxesOf; // QChars of each symbol
    for (const RecognizerParts::Symbol& s : read) {
        // Along the turned strip is down the column.
        const int y0 = crop.top() + int(std::floor(s.box.left() / scale));
        const int y1 = std::max(y0 + 1, crop.top() + int(std::ceil((s.box.right() + 1) / scale)));
        const QRect box(column.left(), y0, column.width(), y1 - y0);
        line.text += s.text;
        for (qsizetype k = 0; k < s.text.size(); ++k)
            line.charBoxes.push_back(box);
        boxesOf.push_back(int(s.text.size()));
        confidence += s.confidence;
        ++symbols;
    }
    api.Clear();
    line.confidence = symbols ? confidence / float(symbols) : 0;
    // The recogniser's places along a line lag and stretch over blanks;
    // where the column's ink falls into as many cells as it read symbols,
    // each symbol gets its cell.
    const std::vector<std::pair<int, int>> cells = inkCells(grey, column, em);
    if (symbols > 0 && int(cells.size()) == symbols) {
        size_t c = 0;
        for (size_t k = 0; k < cells.size(); ++k) {
            const QRect cell(column.left(), cells[k].first, column.width(), cells[k].second - cells[k].first + 1);
            for (int m = 0; m < boxesOf[k]; ++m)
                line.charBoxes[c++] = cell;
        }
    }
    return line;
}

} // namespace

std::vector<RecognizedLine> Recognizer::readColumnsSmaller(const QImage& grey, const std::vector<QRect>& columns, int em, int readingEm,
                                                           int dpi, bool inkOnWhite)
{
    std::vector<RecognizedLine> out;
    if (columns.empty())
        return out;
    const QImage page = grey.format() == QImage::Format_Grayscale8 ? grey : grey.convertToFormat(QImage::Format_Grayscale8);
    ModelPool::Lease lease = pool_->take(TextModel::Vertical);
    const ReadEachLineOnce once(lease.api());
    for (const QRect& column : columns)
        out.push_back(readOneColumn(lease.api(), page, column, em, readingEm, dpi, inkOnWhite));
    return out;
}
