// The boxes file that the engine's export step reads: every adopted
// candidate and every box drawn by hand, in whole page-image pixels, in
// reading order. A box that has no place on its page stops the write, so
// that the export never makes a PDF that only looks blacked out.

#include "redaction/redaction_session.h"

#include "foundation/atomic_file.h"
#include "redaction/redaction_write_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

std::optional<std::array<double, 4>> RedactionSession::pixelBox(const QRectF& rect, const QSizeF& imageSize)
{
    const double w = imageSize.width();
    const double h = imageSize.height();
    // Limited to the image (the upper limit first), then rounded outward, so
    // that a box only ever grows to whole pixels.
    const double x0 = std::floor(std::max(0.0, std::min(w, rect.left())));
    const double y0 = std::floor(std::max(0.0, std::min(h, rect.top())));
    const double x1 = std::ceil(std::max(0.0, std::min(w, rect.right())));
    const double y1 = std::ceil(std::max(0.0, std::min(h, rect.bottom())));
    if (x1 - x0 >= 1 && y1 - y0 >= 1)
        return std::array<double, 4>{x0, y0, x1, y1};
    return std::nullopt;
}

QList<RedactionSession::Box> RedactionSession::boxesToWrite() const
{
    int requested = 0;
    QList<Box> kept;
    const QList<RedactionPage> pageList = pages.get();
    for (const RedactionPage& page : pageList) {
        for (const RedactionCandidate& c : page.candidates) {
            if (!c.adopted)
                continue;
            ++requested;
            if (const auto box = pixelBox(c.rect, page.imageSize))
                kept << Box{page.page, *box};
        }
    }
    for (const ManualRedactionBox& manual : manualBoxes.get()) {
        ++requested;
        const auto page = std::find_if(pageList.begin(), pageList.end(),
                                       [&](const RedactionPage& p) { return p.page == manual.page; });
        if (page == pageList.end())
            continue;
        if (const auto box = pixelBox(manual.rect, page->imageSize))
            kept << Box{page->page, *box};
    }
    const int dropped = requested - int(kept.size());
    if (dropped >= 1)
        throw RedactionWriteError(requested, dropped, 書庫へ);
    std::stable_sort(kept.begin(), kept.end(), [](const Box& a, const Box& b) {
        if (a.page != b.page)
            return a.page < b.page;
        if (a.bbox[1] != b.bbox[1])
            return a.bbox[1] < b.bbox[1];
        return a.bbox[0] < b.bbox[0];
    });
    return kept;
}

QByteArray RedactionSession::boxesFile() const
{
    QJsonArray boxes;
    for (const Box& box : boxesToWrite())
        boxes.append(QJsonObject{{QStringLiteral("page"), box.page},
                                 {QStringLiteral("bbox"), QJsonArray{box.bbox[0], box.bbox[1], box.bbox[2], box.bbox[3]}}});
    const QJsonObject file{{QStringLiteral("version"), 1},
                           {QStringLiteral("dpi"), dpi},
                           {QStringLiteral("boxes"), boxes},
                           {QStringLiteral("src_sha256"), srcSha256}};
    return QJsonDocument(file).toJson(QJsonDocument::Compact);
}

void RedactionSession::writeBoxes(const QString& path) const
{
    writeFileAtomically(path, boxesFile());
}
