// Single-document and batch conversion: render every page, recognise it in
// parallel, and write the searchable PDF, the OCR record and the text file.

#include "modes.h"

#include "checked_file.h"
#include "document_text.h"
#include "engine_common.h"
#include "fields.h"
#include "invisible_text.h"
#include "line_output.h"
#include "model_pool.h"
#include "page_executor.h"
#include "pixel_credits.h"
#include "recognizer.h"
#include "run_failure.h"
#include "text_layer_writer.h"
#include "text_processing.h"

#include <poppler-qt6.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <malloc.h>
#include <optional>
#include <set>
#include <stdexcept>
#include <unistd.h>

namespace {

// Turns PDFs into searchable PDFs, with a JSON record of each page and, on request, a text file.
// The command line, the output folder and the models are checked before any input is opened; then
// a single run or a batch sends each input through convertDocument. There the pages are rendered
// and recognised in parallel, and the later steps take them in page order: text clean-up, text
// layer, writing, statistics. A RunFailure carries the reason upwards and ends a single run, but
// in a batch only the document it concerns. The dictionary and the models are shared by the
// documents of a run.
struct Options {
    bool batch = false;
    QString input;        // single
    QString inputsFile;   // batch
    QString outdir;
    bool keepWork = false;
    QString mode;         // "" = book
    bool txt = false;
    QString dictPath;
};

// Walks the arguments once and checks the combinations only after the loop, so the order of the
// options does not matter. Throws RunFailure with the command line status at the first argument it
// cannot accept.
Options parseArguments(const QStringList& args)
{
    Options o;
    bool haveOutdir = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the argument after the option and moves i past it, so the loop does not look at it
        // again. The value is taken whatever it looks like: a folder name that starts with a dash
        // is accepted here.
        auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw RunFailure(QStringLiteral("%1 の値がありません").arg(a), RunFailure::commandLineError);
            return args[++i];
        };
        if (a == QLatin1String("--outdir")) {
            o.outdir = value();
            haveOutdir = true;
        } else if (a == QLatin1String("--keep-work")) {
            o.keepWork = true;
        } else if (a == QLatin1String("--txt")) {
            o.txt = true;
        } else if (a == QLatin1String("--dict")) {
            o.dictPath = value();
        } else if (a == QLatin1String("--mode")) {
            o.mode = value();
            // Book mode is chosen by leaving --mode out: its name is not among the accepted
            // values, and the empty string stands for it until the statistics are written.
            if (o.mode != QLatin1String("receipt") && o.mode != QLatin1String("card") && o.mode != QLatin1String("doc"))
                throw RunFailure(QStringLiteral("--mode の値が不明です: %1").arg(o.mode), RunFailure::commandLineError);
        } else if (a == QLatin1String("--inputs-file")) {
            o.inputsFile = value();
            o.batch = true;
        } else if (a == QLatin1String("--redact") || a == QLatin1String("--redact-boxes")) {
            // Needs its own branch ahead of the test for a leading dash, which would report these
            // as unknown options.
            throw RunFailure(QStringLiteral("%1 は一括変換と一緒に使えません").arg(a), RunFailure::commandLineError);
        } else if (a.startsWith(QLatin1Char('-'))) {
            // An input whose own name starts with a dash ends up here too; given with a folder in
            // front, as ./-a.pdf, it is taken as an input.
            throw RunFailure(QStringLiteral("不明なオプションです: %1").arg(a), RunFailure::commandLineError);
        } else {
            if (!o.input.isEmpty())
                throw RunFailure(QStringLiteral("入力PDFは一つだけ指定できます: %1").arg(a), RunFailure::commandLineError);
            o.input = a;
        }
    }
    if (!haveOutdir || o.outdir.isEmpty())
        throw RunFailure(QStringLiteral("--outdir がありません"), RunFailure::commandLineError);
    if (o.batch && !o.input.isEmpty())
        throw RunFailure(QStringLiteral("一括変換では入力PDFを --inputs-file で渡します"), RunFailure::commandLineError);
    if (o.batch && !o.mode.isEmpty())
        throw RunFailure(QStringLiteral("--mode は一括変換と一緒に使えません"), RunFailure::commandLineError);
    if (!o.batch && o.input.isEmpty())
        throw RunFailure(QStringLiteral("入力PDFがありません"), RunFailure::commandLineError);
    return o;
}

// The models the workers share, kept for the whole run (across the
// documents of a batch): see model_pool.h.
class WorkerModels {
public:
    // The pool is made for as many workers as recognizePages later starts, so both numbers come
    // from this one object.
    explicit WorkerModels(int workers) : workers_(workers), pool_(std::make_shared<ModelPool>(workers)) {}
    int workers() const { return workers_; }
    const std::shared_ptr<ModelPool>& pool() const { return pool_; }

private:
    int workers_;
    std::shared_ptr<ModelPool> pool_;
};

// One slot per page, filled by the worker that takes the page. ok turns true only once recognition
// has returned; until then error is what counts, and convertDocument throws it.
struct PageResult {
    bool ok = false;
    QString error;
    PageText text;
    QString oldText; // the input's own text on this page
};

// Recognises every page in parallel. Progress lines count finished pages. A
// page that cannot be read keeps its reason, and the other pages are read
// all the same.
std::vector<PageResult> recognizePages(const QString& path, int pageCount, WorkerModels& models)
{
    // Sized before the workers start: each page writes to its own element by index, so the
    // elements never move and need no lock.
    std::vector<PageResult> results{size_t(pageCount)};
    PixelCredits credits(EngineCommon::pixelsInFlight);
    // Workers with no pages left help the others read theirs (a document
    // with fewer pages than workers has workers helping from the start).
    ModelPool::Team team(*models.pool(), models.workers());
    PageExecutor::Workers workers;
    workers.count = models.workers();
    // Each call opens a Poppler document and makes a Recognizer of its own, which the returned
    // function then uses for page after page. A document that does not open is not thrown from
    // here: its reason becomes the error of the pages this function is given.
    workers.start = [&]() -> PageExecutor::PageWork {
        auto reason = std::make_shared<QString>();
        std::shared_ptr<Poppler::Document> doc = EngineCommon::openInputPdf(path, reason.get());
        auto recognizer = std::make_shared<Recognizer>(models.pool());
        // reason, doc and recognizer are captured by value because the function outlives the call
        // that made them. The rest is captured by reference and belongs to recognizePages, which
        // must therefore not return before the work is over.
        return [&, reason, doc, recognizer](int i) {
            PageResult& r = results[size_t(i)];
            if (!doc) {
                r.error = *reason;
            } else {
                std::unique_ptr<Poppler::Page> page(doc->page(i));
                if (!page) {
                    r.error = QStringLiteral("%1ページ目を読めません").arg(i + 1);
                } else {
                    // An empty rectangle asks Poppler for the text of the whole page.
                    // convertDocument uses it to tell a scan from a PDF with text and to measure
                    // how much the new reading differs.
                    r.oldText = page->text(QRectF());
                    const int dpi = EngineCommon::budgetDpi(*page);
                    const QSize size = EngineCommon::pageImageSize(*page, dpi);
                    // Widened before the multiplication: 50000 by 50000 pixels make 2,500,000,000,
                    // more than a 32-bit int holds.
                    const long long pixels = (long long)size.width() * size.height();
                    // Asked for before the page is drawn, at the higher cost of drawing. The
                    // object lives until the end of this branch, so the page stays counted while
                    // it is being recognised.
                    PixelCredits::Held held(credits, pixels * EngineCommon::drawingCost);
                    // Grey from the start: the colour picture would be
                    // four times the memory for nothing recognition uses.
                    // While the page is drawn the worker needs no model,
                    // and the pool keeps one fewer.
                    QImage image;
                    {
                        // The inner braces end the pause as soon as the page is drawn, before the
                        // recogniser below needs models again.
                        ModelPool::Pause pause(*models.pool());
                        image = EngineCommon::renderPage(*page, dpi).convertToFormat(QImage::Format_Grayscale8);
                    }
                    // From here on only the grey picture is left, so the page counts with its bare
                    // pixels and no longer with the cost of drawing.
                    held.keep(pixels);
                    if (image.isNull()) {
                        r.error = QStringLiteral("%1ページ目を画像にできません").arg(i + 1);
                    } else {
                        try {
                            r.text = recognizer->recognizeUpright(std::move(image), dpi);
                            r.ok = true;
                        } catch (const std::exception& e) {
                            r.error = QStringLiteral("%1ページ目を読み取れません: %2").arg(i + 1).arg(QString::fromUtf8(e.what()));
                        }
                    }
                }
            }
            // Give the page's working memory back before the next one.
            ::malloc_trim(0);
        };
    };
    workers.pageFinished = [&](int finished) { EngineOutput::progress("ocr", finished, pageCount); };
    workers.stopped = [&] { team.finishedPages(); };
    PageExecutor::run(pageCount, workers);
    return results;
}

struct Outputs {
    QString pdf;
    QString txt;   // empty when not written
    QString ocr;
    int pages = 0;
    int lines = 0;
    QJsonObject stats;
    std::vector<FinalPage> finalPages;
    QList<int> implausiblePages; // from 1
    bool madeNothingSearchable = false;
};

// Converts one document. `key` names its outputs (the stem, made unique in a
// batch). Throws RunFailure.
Outputs convertDocument(const QString& input, const QString& key, const Options& options,
                        std::optional<Dictionary>& dictionary, WorkerModels& models)
{
    // Opened with Poppler first for the page count and for a reason that can be shown when the
    // input cannot be read. This copy is closed again before qpdf and the workers open the file
    // for themselves.
    QString reason;
    std::unique_ptr<Poppler::Document> doc = EngineCommon::openInputPdf(input, &reason);
    if (!doc)
        throw RunFailure(reason);
    const int pageCount = doc->numPages();
    doc.reset();

    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
        pdf.processFile(QFile::encodeName(input).constData());
    } catch (const std::exception& e) {
        throw RunFailure(QStringLiteral("PDFを開けません（壊れている可能性があります）: %1").arg(input));
    }
    QPDFPageDocumentHelper pageHelper(pdf);
    std::vector<QPDFPageObjectHelper> pdfPages = pageHelper.getAllPages();
    // Results come from Poppler and pages from qpdf, and both are addressed by the same index
    // below. With different counts a text layer could land on the wrong page or past the end of
    // the list.
    if (int(pdfPages.size()) != pageCount)
        throw RunFailure(QStringLiteral("PDFのページ数を確かめられません: %1").arg(input));

    const QString work = EngineCommon::joinPath(options.outdir, QStringLiteral("_work/") + key);
    try {
        CheckedFile::makeFolder(work);
    } catch (const CheckedFile::WriteFailed& e) {
        throw RunFailure(QStringLiteral("作業フォルダを作れません: ") + e.reason());
    }

    // Both phases are announced together because each worker draws a page and reads it in one go;
    // there is no separate stretch of rendering.
    EngineOutput::phase("render");
    EngineOutput::phase("ocr");
    std::vector<PageResult> results = recognizePages(input, pageCount, models);
    // One unread page fails the whole document, with the reason of the first such page in page
    // order. At this point no PDF, text file or record has been written.
    for (const PageResult& r : results)
        if (!r.ok)
            throw RunFailure(r.error);

    // Text steps: recognised text → NFKC → dictionary, per line.
    Outputs out;
    out.pages = pageCount;
    long long nfkcChanged = 0, beforeChars = 0, afterChars = 0, layerEdit = 0, corrected = 0;
    // Characters of pages whose reading is nonsense even upright (see
    // page_turn.h): they stay in the layer, where the line review shows them,
    // but are not counted as made searchable.
    long long implausibleChars = 0;
    QList<int> implausiblePages;
    for (const PageResult& r : results)
        beforeChars += countCharacters(r.oldText);
    // Decided for the document as a whole: in a scan of ten pages, a single page with a few
    // characters of its own makes this false for all ten.
    const bool imageOnly = beforeChars == 0;
    for (int i = 0; i < pageCount; ++i) {
        FinalPage page = finishPage(results[size_t(i)].text, dictionary ? &*dictionary : nullptr, &nfkcChanged);
        const QString newText = pageLinesText(page);
        afterChars += countCharacters(newText);
        // A page that came out empty is not listed, even when marked implausible, as it has no
        // characters to leave out of the count.
        if (results[size_t(i)].text.implausible && countCharacters(newText) > 0) {
            implausibleChars += countCharacters(newText);
            implausiblePages << i + 1;
        }
        for (const auto& b : page.blocks)
            out.lines += int(b.size());
        if (!imageOnly) {
            const QString& oldText = results[size_t(i)].oldText;
            const long long newChars = countCharacters(newText);
            // Two measures of change against the old text. The first takes order into account, the
            // second only which characters occur. With ABCD before and CDAB now, the longest
            // common subsequence is 2, so 4 - 2 = 2 are edited; all four characters are found
            // again, so 4 - 4 = 0 are corrected.
            layerEdit += newChars - lcsLength(oldText, newText);
            corrected += newChars - multisetIntersection(oldText, newText);
        }
        out.finalPages.push_back(std::move(page));
    }
    results.clear();

    // The searchable PDF.
    EngineOutput::phase("imageonly");
    // One set for the whole document, as pages can share a form and an object's number and
    // generation identify it on each of them.
    std::set<QPDFObjGen> filteredForms;
    for (QPDFPageObjectHelper& page : pdfPages) {
        // Old text has to be gone from the pages before the next loop adds the new layer; cleaning
        // afterwards could take the new text out as well. A document in which Poppler found no
        // text skips the search for invisible text.
        TextLayerWriter::removeLayer(page);
        TextLayerWriter::normalizePageGeometry(page);
        if (!imageOnly)
            removeInvisibleText(page, filteredForms);
    }
    EngineOutput::phase("embed");
    TextLayerWriter writer(pdf);
    for (int i = 0; i < pageCount; ++i) {
        const FinalPage& page = out.finalPages[size_t(i)];
        writer.addLayer(pdfPages[size_t(i)], page.imageSize, layerLines(page), page.frameToImage, page.frameSize);
    }
    writer.finish();
    EngineOutput::progress("embed", pageCount, pageCount);

    EngineOutput::phase("write");
    out.pdf = EngineCommon::joinPath(options.outdir, key + QStringLiteral("_OCR.pdf"));
    out.ocr = EngineCommon::joinPath(work, QStringLiteral("ocr"));
    // Stays empty without --txt. The clean-up after a failed write and the DOC marker of a batch
    // both go by that.
    if (options.txt)
        out.txt = EngineCommon::joinPath(options.outdir, key + QStringLiteral(".txt"));
    const QString ocrPartial = EngineCommon::joinPath(work, QStringLiteral("ocr.part"));
    long long wrapJoined = 0;
    try {
        CheckedFile::writePdf(pdf, out.pdf, [](QPDFWriter& w) {
            w.setStaticID(false);
            w.setCompressStreams(true);
            w.setObjectStreamMode(qpdf_o_generate);
        });
        // The OCR record, complete before its folder gets its name.
        CheckedFile::removeQuietly(ocrPartial);
        // A record left by an earlier run under the same key has to make way for the finished
        // folder. Removing the partial folder too keeps old pages out: after a run of ten pages,
        // one of three would otherwise risk keeping page4.json to page10.json.
        CheckedFile::removeQuietly(out.ocr);
        CheckedFile::makeFolder(ocrPartial);
        for (int i = 0; i < pageCount; ++i) {
            const QJsonObject record = pageRecord(out.finalPages[size_t(i)], i + 1);
            CheckedFile::writeWhole(EngineCommon::joinPath(ocrPartial, QStringLiteral("page%1.json").arg(i + 1)),
                                    QJsonDocument(record).toJson(QJsonDocument::Compact));
        }
        CheckedFile::moveIntoPlace(ocrPartial, out.ocr);
        // Called even when no text file is wanted, because it also counts the joined line wraps
        // for the statistics.
        const QString text = documentText(out.finalPages, &wrapJoined);
        if (options.txt)
            CheckedFile::writeWhole(out.txt, text.toUtf8());
    } catch (const CheckedFile::WriteFailed& e) {
        // Nothing of a document that was not written whole stays behind.
        for (const QString& path : {out.pdf, out.txt, out.ocr, ocrPartial})
            if (!path.isEmpty())
                CheckedFile::removeQuietly(path);
        throw RunFailure(e.reason());
    }

    EngineOutput::phase("stats");
    QJsonObject stats;
    stats.insert(QStringLiteral("stem"), EngineCommon::stemOf(input));
    stats.insert(QStringLiteral("mode"), options.mode.isEmpty() ? QStringLiteral("book") : options.mode);
    stats.insert(QStringLiteral("input_class"), imageOnly ? QStringLiteral("image_only") : QStringLiteral("text_layer"));
    stats.insert(QStringLiteral("before_chars"), beforeChars);
    stats.insert(QStringLiteral("after_chars"), afterChars);
    // For a scan, the characters read less those of implausible pages: 900 read with 100
    // implausible give 800. A document with text of its own reports 0 here and has its changes in
    // the next two values, which are 0 for a scan.
    stats.insert(QStringLiteral("made_searchable_chars"), imageOnly ? afterChars - implausibleChars : 0);
    // The sums may fall below zero; the limit applies to the total of the document, not to each
    // page.
    stats.insert(QStringLiteral("layer_edit_chars"), imageOnly ? 0 : std::max(0LL, layerEdit));
    stats.insert(QStringLiteral("est_corrected_chars"), imageOnly ? 0 : std::max(0LL, corrected));
    stats.insert(QStringLiteral("nfkc_normalized_chars"), nfkcChanged);
    stats.insert(QStringLiteral("wrap_joined"), wrapJoined);
    if (dictionary) {
        stats.insert(QStringLiteral("dict_fixed_chars"), dictionary->fixedChars());
        stats.insert(QStringLiteral("dict_fixed_terms"), dictionary->fixedTerms());
    }
    out.stats = stats;
    out.implausiblePages = implausiblePages;
    // A scan of which nothing read as text has not been made searchable:
    // it gets no statistics, so that nothing reports it so.
    out.madeNothingSearchable = imageOnly && afterChars > 0 && afterChars == implausibleChars;
    return out;
}

void reportImplausible(const Outputs& out)
{
    if (out.implausiblePages.isEmpty())
        return;
    QStringList pages;
    for (int p : out.implausiblePages)
        pages << QString::number(p);
    EngineOutput::line(QStringLiteral("文字として読めなかったページがあります（%1ページ目）。検索できるようになった字数には数えません").arg(pages.join(QStringLiteral("・"))));
}

// The shared _work folder goes only if it is empty, as rmdir refuses a folder with anything in it.
// Work kept for other documents therefore survives, and the refusal is ignored on purpose.
void removeWork(const QString& outdir, const QString& key)
{
    const QString work = EngineCommon::joinPath(outdir, QStringLiteral("_work"));
    CheckedFile::removeQuietly(EngineCommon::joinPath(work, key));
    ::rmdir(QFile::encodeName(work).constData());
}

// A dictionary that cannot be loaded is no failure: the user gets a warning and the conversion
// goes on as if none had been named.
std::optional<Dictionary> loadDictionary(const Options& options)
{
    if (options.dictPath.isEmpty())
        return std::nullopt;
    QString reason;
    std::optional<Dictionary> d = Dictionary::load(options.dictPath, &reason);
    if (!d)
        EngineOutput::line(QStringLiteral("警告: 辞書を使わずに変換します（%1）").arg(reason));
    return d;
}

int workerCount()
{
    return EngineCommon::usableCpus();
}

int runSingle(const Options& options)
{
    std::optional<Dictionary> dictionary = loadDictionary(options);
    WorkerModels models(workerCount());
    const QString key = EngineCommon::outputKey(EngineCommon::stemOf(options.input), options.outdir);
    try {
        Outputs out = convertDocument(options.input, key, options, dictionary, models);
        reportImplausible(out);
        if (!out.madeNothingSearchable)
            EngineOutput::marker("STATS", out.stats);
        // The facts are read from the pages still held in memory, not from the files written. A
        // proposed name is sent in any named mode when there is one, the fields only in doc mode.
        if (!options.mode.isEmpty()) {
            const DocumentFacts facts = readFacts(out.finalPages, options.mode);
            if (!facts.proposedName.isEmpty())
                EngineOutput::marker("NAME", QJsonObject{{QStringLiteral("name"), facts.proposedName}});
            if (options.mode == QLatin1String("doc"))
                EngineOutput::marker("FIELDS", facts.fields);
        }
        // Reached only after a successful conversion. A batch has no such step, since its DOC
        // marker hands out the path of the record inside the work folder.
        if (!options.keepWork)
            removeWork(options.outdir, key);
        return 0;
    } catch (const RunFailure& e) {
        // Caught ahead of the general case because it brings its own exit status; any other
        // exception ends with 1.
        EngineOutput::line(QStringLiteral("変換できませんでした: ") + e.reason());
        return e.exitStatus();
    } catch (const std::exception& e) {
        EngineOutput::line(QStringLiteral("変換できませんでした: ") + QString::fromUtf8(e.what()));
        return 1;
    }
}

// One path per line, with or without a newline at the end: "a.pdf\nb.pdf\n" splits into three
// parts, and the empty last one is dropped. Empty lines further up are kept, so positions in the
// list match lines in the file. An empty file gives an empty list, and the batch then ends with 0.
QStringList readInputsFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RunFailure(QStringLiteral("入力の一覧を読み込めません: %1").arg(path));
    QStringList list = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    return list;
}

int runBatch(const Options& options)
{
    QStringList inputs;
    try {
        inputs = readInputsFile(options.inputsFile);
    } catch (const RunFailure& e) {
        EngineOutput::line(e.reason());
        return e.exitStatus();
    }
    std::optional<Dictionary> dictionary = loadDictionary(options);
    WorkerModels models(workerCount());
    std::set<QString> taken;
    bool anyFailed = false;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QString& input = inputs[i];
        const QString stem = EngineCommon::stemOf(input);
        QString key = EngineCommon::outputKey(stem, options.outdir);
        // Two inputs from different folders can share a stem and would overwrite each other's
        // outputs. For a third input with the same stem, (2) is already taken, so the loop goes on
        // to (3). An empty key is tried again with a number in the same way.
        for (int n = 2; taken.count(key) || key.isEmpty(); ++n)
            key = EngineCommon::outputKey(stem, options.outdir, QStringLiteral(" (%1)").arg(n));
        taken.insert(key);
        try {
            Outputs out = convertDocument(input, key, options, dictionary, models);
            reportImplausible(out);
            QJsonObject stats = out.stats;
            // Markers count the inputs from 0, while the messages for the user count them from 1.
            stats.insert(QStringLiteral("i"), int(i));
            if (!out.madeNothingSearchable)
                EngineOutput::marker("STATS", stats);
            QJsonObject doc{{QStringLiteral("i"), int(i)}, {QStringLiteral("stem"), stem},
                            {QStringLiteral("pages"), out.pages}, {QStringLiteral("lines"), out.lines},
                            {QStringLiteral("pdf"), out.pdf}, {QStringLiteral("ocr"), out.ocr}};
            if (!out.txt.isEmpty())
                doc.insert(QStringLiteral("txt"), out.txt);
            EngineOutput::marker("DOC", doc);
        } catch (const RunFailure& e) {
            // The batch goes on with the next input; the failure shows in its message and in the
            // exit status of 1 at the end.
            anyFailed = true;
            EngineOutput::line(QStringLiteral("変換できませんでした（%1件目 %2）: %3").arg(i + 1).arg(input, e.reason()));
        } catch (const std::exception& e) {
            anyFailed = true;
            EngineOutput::line(QStringLiteral("変換できませんでした（%1件目 %2）: %3").arg(i + 1).arg(input, QString::fromUtf8(e.what())));
        }
    }
    return anyFailed ? 1 : 0;
}

} // namespace

int runConversionMode(const QStringList& args)
{
    Options options;
    try {
        options = parseArguments(args);
    } catch (const RunFailure& e) {
        EngineOutput::line(QStringLiteral("orisca-engine: ") + e.reason());
        return e.exitStatus();
    }
    const QFileInfo outdir(options.outdir);
    // The folder must already exist, as it is not created here. Checking it now saves recognising
    // a whole document whose result could not be written.
    if (!outdir.isDir() || !outdir.isWritable()) {
        EngineOutput::line(QStringLiteral("出力フォルダがありません（または書き込めません）: ") + options.outdir);
        return 1;
    }
    QString reason;
    // Asked once before any work, so that missing models give one clear message instead of a
    // failure for every document of a batch.
    if (!Recognizer::modelsAvailable(&reason)) {
        EngineOutput::line(reason);
        return 1;
    }
    return options.batch ? runBatch(options) : runSingle(options);
}
