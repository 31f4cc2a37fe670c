/*
 * Loads a folder of page files into one read-only record, all or nothing. The files are ordered by
 * the number in their names, then each is read and decoded in turn, keeping only text lines that
 * have text and a box with area. A decoding error is thrown from deep inside a page and caught in
 * load, which then returns a null pointer instead of a partial record. The finished page list is
 * const, so readers can share it without a lock.
 */
#include "engine_bridge/ocr_result.h"

#include "foundation/regular_file.h"
#include "foundation/strict_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

using namespace StrictJson;

// The box of a line: the bounding rectangle of its points, when it has area.
std::optional<QRectF> boxOf(const QJsonArray& points)
{
    // Optionals tell "no coordinate yet" from a real 0. The order of the points does not matter:
    // (110,50), (10,20), (110,20), (10,50) give a box at (10,20), 100 wide and 30 high.
    std::optional<double> minX, maxX, minY, maxY;
    for (const QJsonValue& pointValue : points) {
        const QJsonArray point = array(pointValue);
        // Coordinates past the second are checked for type but not used. A point with a single
        // number counts for x alone.
        for (const QJsonValue& coordinate : point)
            number(coordinate); // every element must be a number
        if (point.size() >= 1) {
            const double x = point.at(0).toDouble();
            minX = minX ? std::min(*minX, x) : x;
            maxX = maxX ? std::max(*maxX, x) : x;
        }
        if (point.size() >= 2) {
            const double y = point.at(1).toDouble();
            minY = minY ? std::min(*minY, y) : y;
            maxY = maxY ? std::max(*maxY, y) : y;
        }
    }
    if (!minX || !minY)
        return std::nullopt;
    // Points on one straight horizontal or vertical line span no area and give no box.
    if (!(*minX < *maxX && *minY < *maxY))
        return std::nullopt;
    return QRectF(*minX, *minY, *maxX - *minX, *maxY - *minY);
}

OCRPage buildPage(const QByteArray& bytes)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Undecodable {};
    const QJsonObject top = document.object();
    const QJsonArray contents = array(requiredValue(top, "contents"));
    const QJsonObject info = object(requiredValue(top, "imginfo"));

    OCRPage page;
    page.imageSize = QSizeF(number(requiredValue(info, "img_width")), number(requiredValue(info, "img_height")));

    // Runs on across all blocks of the page and does not restart for each.
    qint64 position = 0;
    for (const QJsonValue& blockValue : contents) {
        const QJsonArray block = array(blockValue);
        for (const QJsonValue& lineValue : block) {
            const QJsonObject line = object(lineValue);
            // Decode every field first: a wrongly typed field voids the page
            // even on an object that would be skipped.
            const QJsonArray points = array(requiredValue(line, "boundingBox"));
            const auto readingOrder = optionalInteger(line, "id");
            const auto vertical = optionalString(line, "isVertical");
            const auto text = optionalString(line, "text");
            const auto textLine = optionalString(line, "isTextline");
            const std::optional<QRectF> box = boxOf(points);

            // Counted before the filters below, so skipped objects use up a position too. If the
            // second of three objects is skipped, the kept ones have positions 0 and 2, while
            // their default reading orders are 0 and 1.
            const qint64 here = position++;
            // The flag is the string "true", not a JSON boolean. An absent flag compares unequal,
            // so the line is skipped.
            if (textLine != QStringLiteral("true"))
                continue;
            if (!text || text->isEmpty())
                continue;
            if (!box)
                continue;
            OCRLine kept;
            kept.id = QUuid::createUuid();
            kept.readingOrder = readingOrder ? *readingOrder : qint64(page.lines.size());
            kept.rect = *box;
            // An absent flag means horizontal.
            kept.isVertical = vertical == QStringLiteral("true");
            kept.text = *text;
            kept.記録の位置 = here;
            page.lines.append(kept);
        }
    }
    return page;
}

} // namespace

namespace OCRRecordFormat {

qint64 pageNumberOf(const QString& fileName)
{
    // Only the last suffix is removed: "page_012.v3.json" leaves "page_012.v3", whose first run of
    // digits gives 12.
    const QString stem = QFileInfo(fileName).completeBaseName();
    // Working on whole code points keeps a numeric character outside the basic plane from being
    // seen as two surrogates.
    const QList<uint> codePoints = stem.toUcs4();
    qsizetype start = 0;
    while (start < codePoints.size() && !QChar::isNumber(char32_t(codePoints[start])))
        ++start;
    if (start == codePoints.size())
        return 0;
    qsizetype end = start;
    while (end < codePoints.size() && QChar::isNumber(char32_t(codePoints[end])))
        ++end;
    qint64 value = 0;
    for (qsizetype i = start; i < end; ++i) {
        const uint c = codePoints[i];
        // QChar::isNumber also accepts numerals of other scripts. One of them inside the run makes
        // the whole result 0, not a shorter number.
        if (c < '0' || c > '9')
            return 0;
        const int digit = int(c - '0');
        // Tested before multiplying, as signed overflow is undefined. For 9223372036854775808 the
        // value so far is 922337203685477580 and the bound with digit 8 is 922337203685477579, so
        // the result is 0.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace OCRRecordFormat

OCRResultRef OCRResult::load(const QString& folder)
{
    try {
        const QDir dir(folder);
        // An empty path has to be refused by itself, because QDir would take it as the current
        // directory.
        if (folder.isEmpty() || !dir.exists())
            return nullptr;
        // Not hidden, not sorted: the listing's own order breaks ties.
        const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                                QDir::Unsorted);
        struct Entry {
            QString path;
            qint64 number;
        };
        QList<Entry> entries;
        for (const QString& name : names) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            // The suffix is compared in lower case, so "1.JSON" counts as well.
            if (QFileInfo(name).suffix().toLower() != QLatin1String("json"))
                continue;
            entries.append({ dir.filePath(name), OCRRecordFormat::pageNumberOf(name) });
        }
        if (entries.isEmpty())
            return nullptr;
        // Comparing numbers puts page 2 before page 10, which a sort by name would not. Names
        // without a usable number count as 0 and come before the positive ones; the stable sort
        // keeps equal numbers in listing order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.number < b.number; });

        QList<OCRPage> pages;
        for (const Entry& entry : std::as_const(entries)) {
            // A page record that is a FIFO or a device would block for good.
            const std::optional<QByteArray> bytes = readRegularFile(entry.path);
            // One unreadable page voids the whole record: leaving it out would shift every later
            // page to a wrong index.
            if (!bytes)
                return nullptr;
            pages.append(buildPage(*bytes));
        }
        return std::make_shared<const OCRResult>(std::move(pages));
    } catch (...) {
        return nullptr;
    }
}

bool OCRResult::hasLines() const
{
    // A record without pages gives false.
    return std::any_of(pages.begin(), pages.end(), [](const OCRPage& page) { return !page.lines.isEmpty(); });
}
