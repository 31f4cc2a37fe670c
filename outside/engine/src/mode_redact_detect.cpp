// --redact detect: page images for the review, and the candidates file with
// the personal data found on them.

#include "checked_file.h"
#include "engine_common.h"
#include "line_output.h"
#include "mode_redact_common.h"
#include "pii_finder.h"
#include "model_pool.h"
#include "recognizer.h"

#include <poppler-qt6.h>

#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Redaction {
namespace {

constexpr int kDpi = 300;

QJsonArray boxJson(const QRect& r)
{
    return QJsonArray{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Where a vertical line's ink lies along its column. Recognition gives a
// column the height of its whole block and shares its characters out evenly
// over it, so a short column's characters seem spread far below their ink.
// The ink's rows (specks of noise aside: a stretch needs some ink of its
// own) give the line's true extent; the finder then places the characters
// along that.
QRect verticalInkExtent(const QRect& line, const QImage& grey)
{
    const QRect r = line.intersected(grey.rect());
    if (r.isEmpty())
        return line;
    const int gapLimit = std::max(8, r.width() * 3 / 2);
    int top = -1, bottom = -1;
    int runTop = -1, runBottom = -1, runInk = 0, gap = 0;
    auto closeRun = [&] {
        if (runTop >= 0 && runInk >= 30) {
            top = top < 0 ? runTop : std::min(top, runTop);
            bottom = std::max(bottom, runBottom);
        }
        runTop = -1;
        runInk = 0;
    };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        int ink = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            ink += row[x] < 150 ? 1 : 0;
        if (ink > 0) {
            if (runTop < 0)
                runTop = y;
            runBottom = y;
            runInk += ink;
            gap = 0;
        } else if (runTop >= 0 && ++gap > gapLimit) {
            closeRun();
        }
    }
    closeRun();
    if (top < 0)
        return line;
    return QRect(QPoint(line.left(), top), QPoint(line.right(), bottom));
}

// Recognised lines as the finder takes them: the text as read, and one box
// per character where recognition gives them (horizontal lines; a vertical
// line's characters are placed along its ink).
QVector<PiiLine> piiLines(const PageText& text, const QImage& grey)
{
    QVector<PiiLine> out;
    for (const RecognizedBlock& block : text.blocks) {
        for (const RecognizedLine& l : block.lines) {
            PiiLine p;
            p.text = l.text;
            p.box = l.box;
            p.vertical = l.vertical;
            if (l.vertical)
                p.box = verticalInkExtent(l.box, grey);
            else if (int(l.charBoxes.size()) == l.text.size()) {
                for (qsizetype k = 0; k < l.text.size(); ++k) {
                    QString ch(l.text[k]);
                    if (l.text[k].isHighSurrogate() && k + 1 < l.text.size())
                        ch += l.text[++k];
                    if (!ch.trimmed().isEmpty())
                        p.glyphs.append({ch, l.charBoxes[size_t(k)]});
                }
            }
            out.append(p);
        }
    }
    return out;
}

// The lines of the page's own text layer, if it has one, in page-image
// pixels. A digital page's text is exact where recognition may misread, so
// both are searched.
QVector<PiiLine> textLayerLines(Poppler::Page& page, double dpi)
{
    QVector<PiiLine> out;
    const double s = dpi / 72.0;
    auto px = [s](const QRectF& r) {
        return QRect(QPoint(int(std::floor(r.left() * s)), int(std::floor(r.top() * s))),
                     QPoint(int(std::ceil(r.right() * s)) - 1, int(std::ceil(r.bottom() * s)) - 1));
    };
    const std::vector<std::unique_ptr<Poppler::TextBox>> words = page.textList();
    PiiLine line;
    const Poppler::TextBox* previous = nullptr;
    auto flush = [&] {
        if (!line.text.trimmed().isEmpty()) {
            line.vertical = line.box.height() > 2 * line.box.width() && line.glyphs.size() > 1;
            out.append(line);
        }
        line = PiiLine();
    };
    for (const auto& w : words) {
        if (previous && previous->nextWord() != w.get())
            flush();
        const QString t = w->text();
        for (qsizetype k = 0; k < t.size(); ++k)
            if (!t[k].isSpace())
                line.glyphs.append({QString(t[k]), px(w->charBoundingBox(int(k)))});
        line.text += t;
        if (w->hasSpaceAfter())
            line.text += QLatin1Char(' ');
        line.box = line.box.united(px(w->boundingBox()));
        previous = w.get();
    }
    flush();
    return out;
}

// Candidates of one kind found twice (in the picture and in the text layer)
// whose boxes meet become one, covering both.
QVector<PiiHit> mergeHits(QVector<PiiHit> hits)
{
    QVector<PiiHit> out;
    for (const PiiHit& h : hits) {
        bool merged = false;
        for (PiiHit& o : out) {
            if (o.kind == h.kind && o.box.intersects(h.box)) {
                o.box = o.box.united(h.box);
                o.lineBox = o.lineBox.united(h.lineBox);
                merged = true;
                break;
            }
        }
        if (!merged)
            out.append(h);
    }
    std::stable_sort(out.begin(), out.end(), [](const PiiHit& a, const PiiHit& b) {
        return a.box.top() != b.box.top() ? a.box.top() < b.box.top() : a.box.left() < b.box.left();
    });
    return out;
}

struct PageResult {
    QSize size;
    QVector<PiiLine> layerLines;
    QVector<PiiHit> hits;
};

} // namespace

int runDetect(const RunArgs& args)
{
    const QByteArray bytes = readInput(args.input);
    const QString sha = sha256Hex(bytes);
    const std::unique_ptr<Poppler::Document> doc = openPdf(bytes);
    const int pageCount = doc->numPages();
    const QString stem = stemOf(args.input);
    const QString work = workDir(args, EngineCommon::outputKey(stem, args.outdir));
    const QString imgDir = work + QStringLiteral("/img");
    CheckedFile::makeFolder(imgDir);

    QString reason;
    if (!Recognizer::modelsAvailable(&reason))
        throw Failure(reason);

    // The page images the review shows; every box refers to their pixels.
    EngineOutput::phase("render");
    std::vector<PageResult> results(static_cast<size_t>(pageCount));
    for (int i = 1; i <= pageCount; ++i) {
        const std::unique_ptr<Poppler::Page> page(doc->page(i - 1));
        if (!page)
            throw Failure(QStringLiteral("%1ページ目を読めません。").arg(i));
        const QImage image = renderPage(*page, kDpi);
        results[size_t(i - 1)].size = image.size();
        results[size_t(i - 1)].layerLines = textLayerLines(*page, kDpi);
        savePngAtomically(image, imgDir + QStringLiteral("/page%1.png").arg(i));
        EngineOutput::progress("render", i, pageCount);
    }

    // Recognition in parallel, one recogniser per worker, sharing the models.
    EngineOutput::phase("ocr");
    const int workers = std::max(1, std::min(pageCount, EngineCommon::usableCpus()));
    const auto models = std::make_shared<ModelPool>(workers);
    std::atomic<int> next{0};
    std::mutex progressMutex;
    int finished = 0;
    std::exception_ptr failure;
    std::mutex failureMutex;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            try {
                Recognizer recognizer(models);
                for (int i = next++; i < pageCount; i = next++) {
                    {
                        std::lock_guard<std::mutex> lock(failureMutex);
                        if (failure)
                            return;
                    }
                    QImageReader reader(imgDir + QStringLiteral("/page%1.png").arg(i + 1));
                    const QImage image = reader.read();
                    if (image.isNull())
                        throw Failure(QStringLiteral("%1ページ目の画像を読み直せません。").arg(i + 1));
                    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
                    const PageText text = recognizer.recognize(image, kDpi);
                    PageResult& r = results[size_t(i)];
                    QVector<PiiHit> hits = findPersonalData(piiLines(text, grey), image.size())
                                           + findPersonalData(r.layerLines, image.size());
                    // Boxes cover the whole ink of what they hide.
                    for (PiiHit& h : hits)
                        h.box = fitToInk(h.box, h.lineBox, h.vertical, grey.constBits(), grey.bytesPerLine(), grey.size());
                    r.hits = mergeHits(hits);
                    std::lock_guard<std::mutex> lock(progressMutex);
                    EngineOutput::progress("ocr", ++finished, pageCount);
                }
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const Failure&) {
            throw;
        } catch (const std::exception& e) {
            throw Failure(QStringLiteral("文字を読み取れませんでした: %1").arg(QString::fromLocal8Bit(e.what())));
        }
    }

    QJsonArray pages;
    for (int i = 1; i <= pageCount; ++i) {
        const PageResult& r = results[size_t(i - 1)];
        QJsonArray candidates;
        int k = 0;
        for (const PiiHit& h : r.hits) {
            candidates.append(QJsonObject{
                {QStringLiteral("id"), QStringLiteral("p%1-%2").arg(i).arg(++k)},
                {QStringLiteral("kind"), h.kind},
                {QStringLiteral("text"), h.text},
                {QStringLiteral("bbox"), boxJson(h.box)},
                {QStringLiteral("vertical"), h.vertical},
                {QStringLiteral("line_bbox"), boxJson(h.lineBox)},
            });
        }
        pages.append(QJsonObject{
            {QStringLiteral("page"), i},
            {QStringLiteral("candidates"), candidates},
            {QStringLiteral("img_width"), r.size.width()},
            {QStringLiteral("img_height"), r.size.height()},
        });
    }
    const QJsonObject file{
        {QStringLiteral("version"), 1},
        {QStringLiteral("dpi"), kDpi},
        {QStringLiteral("pages"), pages},
        {QStringLiteral("src_sha256"), sha},
    };
    const QString candidatesPath = work + QStringLiteral("/candidates.json");
    CheckedFile::writeWhole(candidatesPath, QJsonDocument(file).toJson(QJsonDocument::Compact));

    EngineOutput::marker("REDACT", QJsonObject{
                                       {QStringLiteral("stem"), stem},
                                       {QStringLiteral("candidates"), candidatesPath},
                                       {QStringLiteral("pages"), pageCount},
                                   });
    return 0;
}

} // namespace Redaction
