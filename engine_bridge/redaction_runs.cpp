#include "engine_bridge/redaction_runs.h"

#include "engine_bridge/convert_single.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/process.h"
#include "foundation/regular_file.h"

#include <QFileInfo>

#include <memory>

namespace EngineRunner {

namespace {

const QString detectFailed = QStringLiteral("黒く塗る場所を探せませんでした。元のPDFはそのまま残っています。");
const QString applyFailed = QStringLiteral("黒く塗ったPDFを作れませんでした。元のPDFはそのまま残っています。");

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

QCoro::Task<RedactDetection> detectRedaction(QString input, ProgressFunction progress, Cancellation cancellation,
                                             作業場所の係* keeper)
{
    if (!keeper)
        keeper = &作業場所の係::共有();
    cancellation.throwIfCancelled();
    const auto engine = engineExecutableURL();
    if (!engine)
        throw EngineError(EngineTexts::engineMissing);
    if (!QFileInfo::exists(input))
        throw EngineError(EngineTexts::inputMissingLead + QFileInfo(input).fileName());
    if (!isRegularFile(input))
        throw EngineError(EngineTexts::inputNotRegularLead + QFileInfo(input).fileName());

    const QString work = keeper->作業場所を作る(QStringLiteral("redact-"));

    auto accumulator = std::make_shared<LineAccumulator>();
    LineFunction onLine = [accumulator, progress](const QString& line) {
        handleRedactDetectLine(line, progress, *accumulator);
    };
    auto running = runEngineOwningWorkFolder(*engine, redactDetectCommand(input, work), onLine, cancellation, work);
    const int status = co_await std::move(running);

    QString detail;
    if (status != 0) {
        detail = exitDetail(u"墨消し(detect)", status);
    } else {
        std::optional<QString> payload;
        {
            std::lock_guard guard(accumulator->lock);
            payload = std::exchange(accumulator->redactJSON, std::nullopt);
        }
        const auto manifest = payload ? RedactManifest::decode(*payload) : std::nullopt;
        // The candidates file must be a file of this run: inside its work
        // folder and not a link.
        if (manifest && isInsideWorkFolder(manifest->candidates, work) && QFileInfo(manifest->candidates).isFile())
            co_return RedactDetection{work, manifest->candidates, manifest->pages};
        detail = QStringLiteral("墨消し(detect): 候補のJSONを受け取れない");
    }
    const QString message = engineFailureMessage(detectFailed, detail, accumulator->logText());
    {
        auto removal = removeWorkFolderInBackground(work);
        co_await std::move(removal);
    }
    throw EngineError(message);
}

QCoro::Task<QString> applyRedaction(QString input, QString outputFolder, QString boxesFile,
                                    ProgressFunction progress, Cancellation cancellation)
{
    cancellation.throwIfCancelled();
    const auto engine = engineExecutableURL();
    if (!engine)
        throw EngineError(EngineTexts::engineMissing);

    auto accumulator = std::make_shared<LineAccumulator>();
    LineFunction onLine = [accumulator, progress](const QString& line) {
        handleRedactApplyLine(line, progress, *accumulator);
    };
    const QStringList args = redactApplyCommand(input, outputFolder, boxesFile);
    auto task = runProcess(*engine, args, onLine, cancellation, {}, outputFolder);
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
