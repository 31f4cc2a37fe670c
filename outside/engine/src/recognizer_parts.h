#pragma once
// Pieces of the recogniser shared between its source files (not used
// elsewhere): the raw result of one line, and the reading of one vertical
// column.

#include <QImage>
#include <QRect>
#include <QString>

#include "recognizer.h"

#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace RecognizerParts {

struct Symbol {
    QString text;
    QRect box;             // page-image pixels
    float confidence = 0;  // 0 … 100
    bool wordStart = false;
};

struct RawLine {
    QRect box;
    float confidence = 0;
    std::vector<Symbol> symbols;
};

bool isCjk(uint c);

// Reads one vertical column (its box in `grey`): turned a quarter so that it
// runs left to right, once with the vertical model (upright Japanese) and
// once with the horizontal one (Latin words and numbers set sideways); what
// the horizontal reading is sure of replaces the vertical reading at its
// place. Numbers set across the column and marks between digits are mended
// as well. Symbols get their own places along the column.
RawLine readColumn(const QImage& grey, const QRect& column, tesseract::TessBaseAPI& vertical,
                   tesseract::TessBaseAPI& horizontal, int dpi);

// Lines of ink on the page that no recognised line covers (the layout
// analysis can leave a whole line out of every block): long, thin stretches
// of ink as thick as the page's type (`em` pixels), vertical ones first.
struct MissedLine {
    QRect box;
    bool vertical = false;
};
std::vector<MissedLine> findMissedLines(const QImage& grey, const PageText& page, int em);

} // namespace RecognizerParts
