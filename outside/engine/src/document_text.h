#pragma once
// A converted document's text after every text step, and what is made of it:
// the OCR record files, the plain-text file and the text layer's lines.

#include <QJsonObject>
#include <QJsonValue>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>

#include <vector>

#include "text_layer_writer.h"

class Dictionary;
struct PageText;

struct FinalLine {
    QRect box;            // page-image pixels
    bool vertical = false;
    QString text;         // after NFKC and the dictionary: the layer's text
    QString rawText;      // as recognised
    float confidence = 0; // 0 … 100
    // Where each character (code point) of `text` lies, page-image pixels;
    // empty when unknown.
    std::vector<QRect> cells = {};
};

struct FinalPage {
    QSize imageSize;
    std::vector<std::vector<FinalLine>> blocks; // reading order
    // A page read turned or straightened: the boxes above are in its upright
    // frame (frameSize pixels), which frameToImage maps onto the page image.
    // The record gives every box in page-image pixels.
    QSize frameSize = {};
    QTransform frameToImage = {};
};

// One page file of the OCR record ("contents", "imginfo"); lines numbered
// from 0 in reading order across blocks. A line whose character boxes are
// known also gets "char_edges": where each character starts along the line
// and where the last one ends (x, or y for vertical lines; n + 1 numbers).
QJsonObject pageRecord(const FinalPage& page, int pageNumber);

// Character boxes from a record line's "char_edges" (see pageRecord) across
// the line's box; empty when the edges do not fit the text.
std::vector<QRect> cellsFromEdges(const QJsonValue& edges, const QString& text, const QRect& lineBox, bool vertical);

// The text file: one paragraph per line (line-end breaks inside a block joined
// where the text runs on), an empty line between blocks, a form feed before
// every page after the first. *wrapJoined receives the number of joins.
QString documentText(const std::vector<FinalPage>& pages, long long* wrapJoined);

// All line texts of a page in reading order, one per line (for statistics).
QString pageLinesText(const FinalPage& page);

// A recognised page after the text steps, line by line: recognised text →
// NFKC (with the yen sign) → `dictionary` (when given). Lines that come out
// empty are left out, and so are blocks without lines. *nfkcChanged is
// increased by the characters NFKC changed.
FinalPage finishPage(const PageText& text, Dictionary* dictionary, long long* nfkcChanged);

// The text layer's lines of a page, in reading order.
std::vector<LayerLine> layerLines(const FinalPage& page);
