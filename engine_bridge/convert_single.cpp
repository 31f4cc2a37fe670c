/*
 * Carries one input from the engine run to its placed outputs. convertSingle checks the token, the
 * engine and the input, then opens a work folder in which convertIn builds the command line,
 * awaits the engine and judges its result. Output lines gather in a shared LineAccumulator, read
 * after the run has returned: its log text for a failure, its statistics, name and dates for a
 * success. Placing runs on the file work pool and brings a failure back as a value. A
 * mutex-guarded count of placements lets another thread wait until none is left.
 */
#include "engine_bridge/convert_single.h"

#include "engine_bridge/dictionary_copy.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/engine_run.h"
#include "engine_bridge/process.h"
#include "foundation/file_work_pool.h"

#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutex>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace EngineRunner {

QStringList convertCommand(const QString& input, const QString& workFolder, PaperMode paper, bool wantText,
                           const std::optional<QString>& dictionary)
{
    // Each option and its value are separate entries, so a path with blanks needs no quoting. A
    // book without text or dictionary gives four entries; another mode with text and dictionary
    // gives nine.
    QStringList args{input, QStringLiteral("--outdir"), workFolder, QStringLiteral("--keep-work")};
    if (paper != PaperMode::book)
        args << QStringLiteral("--mode") << rawValue(paper);
    if (wantText)
        args << QStringLiteral("--txt");
    if (dictionary)
        args << QStringLiteral("--dict") << *dictionary;
    return args;
}

PlacedDocument placeDocument(const QString& enginePDF, const std::optional<QString>& engineTXT,
                             const QString& input, const SaveOptions& options, 作業場所の係& keeper,
                             const std::optional<QString>& ocrFolder, const QString& dictionaryFolder,
                             const AfterPlacingFunction& afterPlacing)
{
    PlacedDocument out;
    try {
        out.placed = placeOutputs(enginePDF, engineTXT, input, options, keeper);
    } catch (...) {
        // Kept as a value so that the waiting coroutine can rethrow it on its own side. `ocr`
        // stays null and `afterPlacing` is not run.
        out.error = std::current_exception();
        return out;
    }
    // Loaded now because the folder belongs to the run and goes away with it.
    if (ocrFolder)
        out.ocr = OCRResult::load(*ocrFolder);
    // The step receives paths into the work folder, so it must take what it needs from them before
    // it returns.
    if (afterPlacing)
        afterPlacing(keeper, MadeByEngine{out.placed, out.ocr, ocrFolder, 写した辞書(dictionaryFolder)});
    return out;
}

namespace PlacementsInProgress {

namespace {
// Guards `running`; `done` is signalled when the count falls to 0.
QMutex mutex;
QWaitCondition done;
int running = 0;

// Holds one count for its lifetime. A copy would subtract without having added, so share it
// through a pointer instead of copying it.
struct Counted {
    Counted()
    {
        QMutexLocker lock(&mutex);
        ++running;
    }
    ~Counted()
    {
        QMutexLocker lock(&mutex);
        if (--running == 0)
            done.wakeAll();
    }
};
} // namespace

int count()
{
    QMutexLocker lock(&mutex);
    return running;
}

bool waitUntilNone(int ms)
{
    // A fixed deadline keeps repeated wake-ups from lengthening the total wait; -1 never expires.
    QDeadlineTimer deadline(ms);
    QMutexLocker lock(&mutex);
    while (running > 0) {
        // Waiting releases the mutex, which lets the placements count down. After a timeout the
        // count is looked at again, since the last one may have ended just then.
        if (!done.wait(&mutex, deadline))
            return running == 0;
    }
    return true;
}

} // namespace PlacementsInProgress

// The pool task works on its own copies of the arguments, except `keeper`, which must outlive the
// task.
QCoro::Task<PlacedDocument> placeDocumentInBackground(QString enginePDF, std::optional<QString> engineTXT,
                                                      QString input, SaveOptions options, 作業場所の係* keeper,
                                                      std::optional<QString> ocrFolder, QString dictionaryFolder,
                                                      AfterPlacingFunction afterPlacing)
{
    // Counted from now: a placement waiting for a pool thread counts too.
    QFuture<PlacedDocument> future = QtConcurrent::run(
        fileWorkPool(), [=, counted = std::make_shared<PlacementsInProgress::Counted>()]() mutable {
        PlacedDocument placed =
            placeDocument(enginePDF, engineTXT, input, options, *keeper, ocrFolder, dictionaryFolder, afterPlacing);
        // Gives the count back before the future finishes. Otherwise it would last until the pool
        // destroys the task, and a caller already resumed could still see it.
        counted.reset();
        return placed;
    });
    auto waiting = qCoro(future).waitForFinished();
    co_await std::move(waiting);
    co_return future.result();
}

namespace {

// The run inside its work folder; leaving it in any way removes the folder.
QCoro::Task<SingleResult> convertIn(WorkFolder& folder, QString engine, QString input, bool wantText,
                                    SaveOptions options, PaperMode paper, ProgressFunction progress,
                                    Cancellation cancellation, 作業場所の係* keeper, ConversionExtras extras)
{
    const QString work = folder.path();
    // This key names all the outputs looked for below: with "scan" they are scan_OCR.pdf, scan.txt
    // and _work/scan/ocr.
    const QString stem = engineOutputKey(stemOf(input), work);

    // Must come before the command line is built, because "--dict" takes the path returned here.
    const auto dictionary = 辞書を作業場所へ写す(work, extras.dictionary);
    const QStringList args = convertCommand(input, work, paper, wantText, dictionary);

    // Shared with the line handler, whose copy keeps it alive independently of this coroutine.
    auto accumulator = std::make_shared<LineAccumulator>();
    LineFunction onLine = [accumulator, progress](const QString& line) {
        handleSingleRunLine(line, progress, *accumulator);
    };

    auto running = folder.run(engine, args, onLine, cancellation);
    const int status = co_await std::move(running);

    const QString enginePDF = work + u'/' + stem + QStringLiteral("_OCR.pdf");
    // The user's own stop: the caller knows it by its token, and there is no
    // failure to diagnose.
    if (cancellation.isCancelled())
        throw EngineError(EngineTexts::conversionFailed);
    // Exit code 0 alone is not success: the PDF must exist too. Status 3 gives the detail "変換:
    // エンジンが終了コード 3 で落ちた", and the engine's log goes into the message with it.
    std::optional<QString> failureDetail;
    if (status != 0)
        failureDetail = QStringLiteral("変換: エンジンが終了コード ") + QString::number(status) + QStringLiteral(" で落ちた");
    else if (!QFileInfo(enginePDF).isFile())
        failureDetail = QStringLiteral("変換: 終了コードは0だが出力PDFが無い");
    if (failureDetail)
        throw EngineError(engineFailureMessage(EngineTexts::conversionFailed, *failureDetail, accumulator->logText()));

    // A text file that was wanted but is absent is no failure; the PDF is then placed without it.
    std::optional<QString> engineTXT;
    const QString textFile = work + u'/' + stem + QStringLiteral(".txt");
    if (wantText && QFileInfo(textFile).isFile())
        engineTXT = textFile;

    const QString ocrFolder = work + QStringLiteral("/_work/") + stem + QStringLiteral("/ocr");
    // `work` is passed as the dictionary folder, where the copy made before the run is looked up
    // again.
    auto placing =
        placeDocumentInBackground(enginePDF, engineTXT, input, options, keeper, ocrFolder, work, extras.afterPlacing);
    PlacedDocument document = co_await std::move(placing);
    if (document.error)
        std::rethrow_exception(document.error);

    SingleResult result;
    result.pdf = document.placed.pdf;
    result.txt = document.placed.txt;
    result.ocr = document.ocr;
    result.記録 = document.placed.記録;
    {
        // The values are moved out under the accumulator's lock, leaving none behind.
        std::lock_guard guard(accumulator->lock);
        result.stats = std::exchange(accumulator->soloStats, std::nullopt);
        result.name = std::exchange(accumulator->proposedName, std::nullopt);
        result.予定 = std::exchange(accumulator->読んだ予定, std::nullopt);
    }
    co_return result;
}

} // namespace

QCoro::Task<SingleResult> convertSingle(QString input, bool wantText, SaveOptions options, PaperMode paper,
                                        ProgressFunction progress, Cancellation cancellation,
                                        作業場所の係* keeper, ConversionExtras extras)
{
    // The token, the engine and the input are checked before the work folder is made, so a refusal
    // here creates no folder.
    if (!keeper)
        keeper = &作業場所の係::共有();
    cancellation.throwIfCancelled();
    const QString engine = findEngine();
    checkInput(input);

    // Captures by value, and convertIn takes its arguments by value, so its frame owns them across
    // suspensions. Only `folder` is a reference and must outlive that coroutine.
    InFolder<SingleResult> body = [=](WorkFolder& folder) {
        return convertIn(folder, engine, input, wantText, options, paper, progress, cancellation, keeper, extras);
    };
    auto scoped = inNewWorkFolder<SingleResult>(*keeper, QString(), body);
    co_return co_await std::move(scoped);
}

} // namespace EngineRunner
