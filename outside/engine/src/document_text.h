#pragma once
// A converted document's text after every text step, and what is made of it:
// the OCR record files, the plain-text file and the text layer's lines.

#include <QJsonObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

struct FinalLine {
    QRect box;            // page-image pixels
    bool vertical = false;
    QString text;         // after NFKC and the dictionary: the layer's text
    QString rawText;      // as recognised
    float confidence = 0; // 0 … 100
};

struct FinalPage {
    QSize imageSize;
    std::vector<std::vector<FinalLine>> blocks; // reading order
};

// One page file of the OCR record ("contents", "imginfo"); lines numbered
// from 0 in reading order across blocks.
QJsonObject pageRecord(const FinalPage& page, int pageNumber);

// The text file: one paragraph per line (line-end breaks inside a block joined
// where the text runs on), an empty line between blocks, a form feed before
// every page after the first. *wrapJoined receives the number of joins.
QString documentText(const std::vector<FinalPage>& pages, long long* wrapJoined);

// All line texts of a page in reading order, one per line (for statistics).
QString pageLinesText(const FinalPage& page);
