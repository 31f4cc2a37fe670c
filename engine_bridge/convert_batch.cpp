#include "engine_bridge/convert_batch.h"

#include "engine_bridge/convert_single.h"
#include "engine_bridge/dictionary_copy.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/engine_run.h"
#include "engine_bridge/engine_protocol.h"
#include "engine_bridge/process.h"
#include "foundation/atomic_file.h"
#include "foundation/errors.h"

#include <QCoroTask>
#include <QFileInfo>

#include <cerrno>

namespace EngineRunner {

namespace {

const QString preparationFallback = QStringLiteral("変換の準備ができませんでした。元のPDFはそのまま残っています。");
const QString placingFallback =
    QStringLiteral("変換できましたが、書き出せませんでした。保存先の空きをご確認ください。");

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000D:
    case 0x000B:
    case 0x000C:
    case 0x001C:
    case 0x001D:
    case 0x001E:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// A finished document whose outputs still have to be placed; its statistics
// were taken when its line was handled.
struct PendingDoc {
    DocManifest manifest;
    std::optional<DocStats> stats;
};

// The engine has exited (status), or could not be started or was cancelled
// before it started (error).
struct Exited {
    int status = 0;
    std::exception_ptr error;
};

// What the line handler hands to the run, in output order.
using WorkItem = std::variant<BatchEvent, PendingDoc, Exited>;
using WorkStream = EventStream<WorkItem>;

void endWith(BatchEventStream& stream, const QString& message)
{
    stream.finish(std::make_exception_ptr(EngineError(message)));
}

// Runs the engine and reports its end after its last line.
QCoro::Task<> followEngine(std::shared_ptr<WorkStream> work, const WorkFolder* folder, QString exe, QStringList args,
                           LineFunction onLine, Cancellation token)
{
    Exited exited;
    {
        auto task = folder->run(exe, args, onLine, token);
        try {
            exited.status = co_await std::move(task);
        } catch (...) {
            exited.error = std::current_exception();
        }
    }
    work->send(std::move(exited));
}

// How the engine's part of a batch ended, told once its work folder is gone.
struct BatchEnd {
    Exited exited;
    bool hard = false; // placing failed; the stream has said so
    QString log;
};

// The batch inside its work folder. Raises only the error of preparing the
// inputs file; every later failure is in the end it returns.
QCoro::Task<BatchEnd> batchIn(WorkFolder& folder, std::shared_ptr<BatchEventStream> stream, QString engine,
                              QStringList inputs, bool wantText, SaveOptions options, Cancellation cancellation,
                              作業場所の係* keeper, ConversionExtras extras)
{
    const QString workFolder = folder.path();
    const QString inputsFile = writeInputsFile(workFolder, inputs);
    const QStringList args = batchCommand(inputsFile, workFolder, wantText, 辞書を作業場所へ写す(workFolder, extras.dictionary));

    // Ending the stream for any reason stops the engine; the folder is
    // removed when this scope ends, once the engine has exited and its last
    // line was handled.
    Cancellation runToken;
    stream->setTerminationHook([runToken] { runToken.cancel(); });
    const int cancelHandler = cancellation.onCancel([weak = std::weak_ptr(stream)] {
        if (const auto s = weak.lock())
            s->finish(std::make_exception_ptr(CancellationError()));
    });

    auto accumulator = std::make_shared<LineAccumulator>();
    auto work = WorkStream::make();
    BatchLineSink sink;
    sink.inputCount = inputs.size();
    sink.workFolder = workFolder;
    sink.phase = [work](const QString& text) { work->send(BatchEvent{BatchPhase{text}}); };
    sink.ocrProgress = [work](qint64 done, qint64 total) { work->send(BatchEvent{BatchOcrProgress{done, total}}); };
    sink.finishDocument = [work, accumulator, weak = std::weak_ptr(stream)](const DocManifest& manifest) {
        // Statistics are taken now, whether or not the document is placed.
        auto stats = accumulator->takeStats(manifest.i);
        const auto s = weak.lock();
        if (!s || s->hasEnded())
            return;
        work->send(PendingDoc{manifest, std::move(stats)});
    };
    LineFunction onLine = [accumulator, sink](const QString& line) { handleBatchLine(line, *accumulator, sink); };

    followEngine(work, &folder, engine, args, onLine, runToken);

    BatchEnd end;
    for (;;) {
        std::optional<WorkItem> item = co_await work->next();
        if (!item)
            break;
        if (auto* event = std::get_if<BatchEvent>(&*item)) {
            stream->send(std::move(*event));
            continue;
        }
        if (auto* doc = std::get_if<PendingDoc>(&*item)) {
            // After the end (an error, a cancellation, a consumer that left)
            // nothing more is placed.
            if (stream->hasEnded())
                continue;
            const DocManifest& m = doc->manifest;
            std::optional<QString> engineTXT;
            if (m.txt && QFileInfo(*m.txt).isFile())
                engineTXT = m.txt;
            const QString input = inputs.at(m.i);
            const QString pdfFolder = QFileInfo(m.pdf).absolutePath();
            auto placing = placeDocumentInBackground(m.pdf, engineTXT, input, options, keeper, m.ocr, pdfFolder,
                                                     extras.afterPlacing);
            PlacedDocument placed = co_await std::move(placing);
            if (placed.error) {
                end.hard = true;
                endWith(*stream, userMessage(placed.error, placingFallback));
                continue;
            }
            stream->send(BatchDocDone{m.i, placed.placed.pdf, placed.placed.txt, placed.ocr, std::move(doc->stats),
                                      placed.placed.記録});
            continue;
        }
        end.exited = std::get<Exited>(std::move(*item));
        break;
    }
    work->finish();
    cancellation.removeHandler(cancelHandler);
    end.log = accumulator->logText();
    co_return end;
}

QCoro::Task<> runBatch(std::shared_ptr<BatchEventStream> stream, QStringList inputs, bool wantText,
                       SaveOptions options, Cancellation cancellation, 作業場所の係* keeper,
                       ConversionExtras extras)
{
    if (cancellation.isCancelled()) {
        stream->finish(std::make_exception_ptr(CancellationError()));
        co_return;
    }
    QString engine;
    try {
        engine = findEngine();
    } catch (const EngineError& error) {
        endWith(*stream, error.message);
        co_return;
    }
    QStringList offending;
    for (const QString& input : inputs)
        if (containsLineBreak(input))
            offending << input;
    if (!offending.isEmpty()) {
        endWith(*stream, lineBreakRefusalMessage(offending));
        co_return;
    }
    for (const QString& input : inputs) {
        try {
            checkInput(input);
        } catch (const EngineError& error) {
            endWith(*stream, error.message);
            co_return;
        }
    }

    std::optional<BatchEnd> end;
    InFolder<BatchEnd> body = [=](WorkFolder& folder) {
        return batchIn(folder, stream, engine, inputs, wantText, options, cancellation, keeper, extras);
    };
    {
        auto scoped = inNewWorkFolder<BatchEnd>(*keeper, QStringLiteral("batch-"), body);
        try {
            end = co_await std::move(scoped);
        } catch (...) {
            endWith(*stream, userMessage(std::current_exception(), preparationFallback));
            co_return;
        }
    }

    const Exited& exited = end->exited;
    if (exited.error) {
        stream->finish(exited.error);
    } else if (exited.status == 0) {
        stream->finish();
    } else if (!end->hard && !stream->hasEnded()) {
        // A run that already ended (placing failed, cancelled, the consumer
        // left) has said what there is to say.
        const QString detail =
            QStringLiteral("一括変換: エンジンが終了コード ") + QString::number(exited.status) + QStringLiteral(" で落ちた");
        endWith(*stream, engineFailureMessage(EngineTexts::conversionFailed, detail, end->log));
    }
}

} // namespace

bool containsLineBreak(const QString& path)
{
    for (const QChar c : path)
        if (isLineBreak(c))
            return true;
    return false;
}

QString lineBreakRefusalMessage(const QStringList& offendingInputs)
{
    QStringList names;
    for (const QString& input : offendingInputs) {
        // The last path component: a line break is no path separator.
        QString name = input.mid(input.lastIndexOf(u'/') + 1);
        for (QChar& c : name)
            if (isLineBreak(c))
                c = u' ';
        names << name;
    }
    return QStringLiteral("ファイル名に改行が入っているPDFがあるため、まとめての変換を取りやめました。\n・")
        + names.join(QStringLiteral("\n・"))
        + QStringLiteral("\n\nこのまま進めると、選んでいない別のPDFまで変換してしまうおそれがあります。\n"
                         "ファイルマネージャでファイル名の改行を取り除くか、この1件だけを選んで変換してください（1件ずつなら変換できます）。");
}

QStringList batchCommand(const QString& inputsFile, const QString& workFolder, bool wantText,
                         const std::optional<QString>& dictionary)
{
    QStringList args{QStringLiteral("--inputs-file"), inputsFile, QStringLiteral("--outdir"), workFolder,
                     QStringLiteral("--keep-work")};
    if (wantText)
        args << QStringLiteral("--txt");
    if (dictionary)
        args << QStringLiteral("--dict") << *dictionary;
    return args;
}

QString writeInputsFile(const QString& workFolder, const QStringList& inputs)
{
    const QString path = workFolder + QStringLiteral("/inputs.txt");
    writeFileAtomically(path, inputs.join(u'\n').toUtf8());
    return path;
}

std::shared_ptr<BatchEventStream> convertBatch(QStringList inputs, bool wantText, SaveOptions options,
                                               Cancellation cancellation, 作業場所の係* keeper,
                                               ConversionExtras extras)
{
    auto stream = BatchEventStream::make();
    runBatch(stream, std::move(inputs), wantText, std::move(options), std::move(cancellation),
             keeper ? keeper : &作業場所の係::共有(), std::move(extras));
    return stream;
}

} // namespace EngineRunner
