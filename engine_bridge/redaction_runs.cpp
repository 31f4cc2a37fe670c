/*
 * Builds the argument lists for the two engine runs of a redaction, runs the engine and turns its
 * exit status and output into a result or an EngineError. Both runs feed each output line to a
 * handler that fills a shared LineAccumulator, whose log text ends up in the error. Detection
 * works in a new folder and returns it only after the candidates file has been checked; the export
 * writes into a folder its caller already has and finds the PDF by its expected name. Status 0
 * alone is not success for either: the file must exist too.
 */
#include "engine_bridge/redaction_runs.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/engine_run.h"
#include "engine_bridge/process.h"

#include <QFileInfo>

#include <memory>

namespace EngineRunner {

namespace {

const QString detectFailed = QStringLiteral("黒く塗る場所を探せませんでした。元のPDFはそのまま残っています。");
const QString applyFailed = QStringLiteral("黒く塗ったPDFを作れませんでした。元のPDFはそのまま残っています。");

// For a child ended by a signal, runProcess returns the signal number, so a 9 in this text can
// also mean SIGKILL.
QString exitDetail(const char16_t* run, int status)
{
    return QString::fromUtf16(run) + QStringLiteral(": エンジンが終了コード ") + QString::number(status)
        + QStringLiteral(" で落ちた");
}

} // namespace

QStringList redactDetectCommand(const QString& input, const QString& workFolder)
{
    return {input,
            QStringLiteral("--outdir"),
            workFolder,
            QStringLiteral("--keep-work"),
            QStringLiteral("--redact"),
            QStringLiteral("detect")};
}

QStringList redactApplyCommand(const QString& input, const QString& outputFolder, const QString& boxesFile)
{
    return {input,
            QStringLiteral("--outdir"),
            outputFolder,
            QStringLiteral("--keep-work"),
            QStringLiteral("--redact"),
            QStringLiteral("apply"),
            QStringLiteral("--redact-boxes"),
            boxesFile};
}

namespace {

// The detection inside its work folder, which it hands over on success.
QCoro::Task<RedactDetection> detectIn(WorkFolder& folder, QString engine, QString input, ProgressFunction progress,
                                      Cancellation cancellation)
{
    const QString work = folder.path();
    // Shared with `onLine`, so the accumulator lives as long as the last copy of the callback.
    auto accumulator = std::make_shared<LineAccumulator>();
    LineFunction onLine = [accumulator, progress](const QString& line) {
        handleRedactDetectLine(line, progress, *accumulator);
    };
    auto running = folder.run(engine, redactDetectCommand(input, work), onLine, cancellation);
    const int status = co_await std::move(running);

    QString detail;
    if (status != 0) {
        detail = exitDetail(u"墨消し(detect)", status);
    } else {
        std::optional<QString> payload;
        {
            // The payload is moved out under the lock, which leaves none behind; decoding runs
            // after the lock is released.
            std::lock_guard guard(accumulator->lock);
            payload = std::exchange(accumulator->redactJSON, std::nullopt);
        }
        const auto manifest = payload ? RedactManifest::decode(*payload) : std::nullopt;
        // The candidates file must be a file of this run: inside its work
        // folder and not a link.
        if (manifest && isInsideWorkFolder(manifest->candidates, work) && QFileInfo(manifest->candidates).isFile()) {
            // Comes after the checks: until this call a failure leaves the folder to be removed.
            folder.handOver();
            co_return RedactDetection{work, manifest->candidates, manifest->pages};
        }
        detail = QStringLiteral("墨消し(detect): 候補のJSONを受け取れない");
    }
    throw EngineError(engineFailureMessage(detectFailed, detail, accumulator->logText()));
}

} // namespace

QCoro::Task<RedactDetection> detectRedaction(QString input, ProgressFunction progress, Cancellation cancellation,
                                             作業場所の係* keeper)
{
    if (!keeper)
        keeper = &作業場所の係::共有();
    // These three run before the work folder is made, so whatever they raise leaves no folder
    // behind.
    cancellation.throwIfCancelled();
    const QString engine = findEngine();
    checkInput(input);

    // Captures copies, since the body runs while this coroutine is suspended; `body` itself is a
    // local that outlives the awaited task.
    InFolder<RedactDetection> body = [=](WorkFolder& folder) {
        return detectIn(folder, engine, input, progress, cancellation);
    };
    auto scoped = inNewWorkFolder<RedactDetection>(*keeper, QStringLiteral("redact-"), body);
    co_return co_await std::move(scoped);
}

QCoro::Task<QString> applyRedaction(QString input, QString outputFolder, QString boxesFile,
                                    ProgressFunction progress, Cancellation cancellation)
{
    cancellation.throwIfCancelled();
    const QString engine = findEngine();

    auto accumulator = std::make_shared<LineAccumulator>();
    LineFunction onLine = [accumulator, progress](const QString& line) {
        handleRedactApplyLine(line, progress, *accumulator);
    };
    const QStringList args = redactApplyCommand(input, outputFolder, boxesFile);
    // The empty argument keeps the application's working directory; the last one has the child
    // hold the lock of `outputFolder` while it lives.
    auto task = runProcess(engine, args, onLine, cancellation, {}, outputFolder);
    const int status = co_await std::move(task);
    QString detail;
    if (status != 0) {
        detail = exitDetail(u"墨消し(apply)", status);
    } else {
        const QString output = outputFolder + u'/' + engineOutputKey(stemOf(input), outputFolder) + QStringLiteral("_墨消し.pdf");
        if (QFileInfo(output).isFile())
            co_return output;
        detail = QStringLiteral("墨消し(apply): 終了コードは0だが出力PDFが無い");
    }
    throw EngineError(engineFailureMessage(applyFailed, detail, accumulator->logText()));
}

} // namespace EngineRunner
