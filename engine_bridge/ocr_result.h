#pragma once
// The OCR record: one JSON file per page that the engine (and Textrum) leave
// in a record folder, with the recognised lines and their boxes on the page
// image. Loaded once, then shared read-only between the job, the preview and
// the correction view.

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <memory>

struct OCRLine {
    QUuid id;                    // new at every load: identifies the line on screen
    qint64 readingOrder = 0;     // the line's "id", else the number of lines kept before it
    QRectF rect;                 // in page-image pixels, origin top-left, y downward
    bool isVertical = false;
    QString text;
    qint64 記録の位置 = 0;       // position among ALL line objects of the page file

    bool operator==(const OCRLine&) const = default;
};

struct OCRPage {
    QSizeF imageSize;
    QList<OCRLine> lines;        // kept lines in record order

    bool operator==(const OCRPage&) const = default;
};

class OCRResult;
// Records are shared by reference: two records are equal only when they are
// the same object (compare the pointers).
using OCRResultRef = std::shared_ptr<const OCRResult>;

class OCRResult {
public:
    explicit OCRResult(QList<OCRPage> pages) : pages(std::move(pages)) {}

    // Loads every page file (*.json, any case, not hidden) of `folder` in page
    // order. Nothing when the folder cannot be listed, holds no page file, or
    // any page file cannot be read or decoded. Never raises.
    static OCRResultRef load(const QString& folder);

    // Whether at least one page has at least one line.
    bool hasLines() const;

    const QList<OCRPage> pages;
};

namespace OCRRecordFormat {
// The page number a page file's name carries: the first run of numeric
// characters of its name without extension, when it is plain ASCII digits
// that fit a signed 64-bit integer; otherwise 0.
qint64 pageNumberOf(const QString& fileName);
} // namespace OCRRecordFormat
