/*
 * Runs redaction jobs one after another and turns each outcome into job state. For each job id,
 * redactJob awaits the engine's detection, then runs redactInFolder in the work folder the
 * detection made: name check, the user's review, export, page check, and placing beside the
 * original or handing to the archive. Failures come back as a Failure value and reach failJob once
 * the folder is gone. The review is a promise: presentRedactionReview leaves a continuation in the
 * model, and finishRedactionReview calls it with the answer. The model may vanish during an await,
 * so it is tested again before it is used.
 */
#include "conversion/redaction_run.h"

#include "conversion/conversion_run.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/engine_run.h"
#include "engine_bridge/file_identity.h"
#include "engine_bridge/output_placement.h"
#include "engine_bridge/redaction_runs.h"
#include "engine_bridge/work_place.h"
#include "foundation/errors.h"
#include "foundation/file_work_pool.h"
#include "foundation/regular_file.h"
#include "redaction/redaction_session.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTimer>
#include <QtConcurrent>

#include <poppler-qt6.h>

#include <unistd.h>

#include <cerrno>
#include <exception>

namespace {

using namespace RedactionRun;

// Shared by the name check before the review and the placing after the export, so both judge the
// same name.
QString redactedSuffix()
{
    return QStringLiteral("_墨消し.pdf");
}

bool setState(ConversionViewModel& model, const QUuid& id, const JobState& state)
{
    return model.changeJobWithID(id, [&](Job& job) { job.state = state; });
}

void countOne(ConversionViewModel& model)
{
    model.completed = model.completed.get() + 1;
}

EngineRunner::ProgressFunction progressTo(QPointer<ConversionViewModel> model)
{
    return [model](const EngineRunner::Progress& report) {
        ConversionViewModel::forwardProgress(model, report.label, report.fraction,
                                             &ConversionViewModel::showArchiveProgress);
    };
}

// Waits `pause`, or less when the run is cancelled meanwhile.
QCoro::Task<> pauseUnlessCancelled(std::chrono::milliseconds pause, Cancellation cancellation)
{
    // Shared by the timer and the cancel handler; whichever fires second still finds a live
    // promise and sees that it is finished.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> over = promise->future();
    auto finish = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    QTimer::singleShot(pause, QCoreApplication::instance(), finish);
    // The handler only queues the call to the application object's thread, where the timer fires
    // too. Both ways of finishing therefore run one after the other, and the isFinished test in
    // the lambda cannot race.
    const int handler = cancellation.onCancel(
        [finish] { QMetaObject::invokeMethod(QCoreApplication::instance(), finish, Qt::QueuedConnection); });
    co_await over;
    // Without this the cancellation would keep the handler, and with it the promise, after the
    // pause is over.
    cancellation.removeHandler(handler);
}

// Where a saved result went.
struct Placed {
    QString target;
    std::optional<QString> kept;
    std::optional<ファイルの番号> identity;
    // When set, the other fields hold no usable result; the caller tests it first.
    std::exception_ptr error;
};

// Places the export beside the original as "<stem>_墨消し.pdf" (or its free
// name), as the engine's outputs are placed.
Placed placeBesideOriginal(const QString& exported, const QString& input)
{
    Placed placed;
    try {
        const EngineRunner::PlacedOutputs outputs =
            EngineRunner::placeBeside(exported, input, redactedSuffix(), EngineRunner::作業場所の係::共有());
        placed.target = outputs.pdf;
        placed.kept = outputs.記録.控え;
        placed.identity = outputs.記録.番号;
    } catch (...) {
        placed.error = std::current_exception();
    }
    return placed;
}

// Moves the export into "to-vault" in the work folder under the original's
// file name.
QString moveIntoVaultFolder(const QString& exported, const QString& temp, const QString& input)
{
    const QString folder = temp + QStringLiteral("/to-vault");
    if (!QDir().mkpath(folder))
        throw FileSystemError(EACCES, folder);
    // A folder of its own lets the file bear the original's full name whatever else lies in the
    // work folder: /a/scan.pdf ends up as to-vault/scan.pdf.
    const QString file = folder + u'/' + QFileInfo(input).fileName();
    moveFile(exported, file);
    return file;
}

} // namespace

// --- The review's answer -------------------------------------------------------------------

void ConversionViewModel::finishRedactionReview(bool answer)
{
    // The continuation is taken out before it is used, so a second answer, such as a window
    // closing after a button was pressed, finds nothing and returns. The promise behind it may be
    // finished only once.
    auto resume = std::exchange(redactionContinuation, {});
    if (!resume)
        return;
    // Cleared before the answer is given, so whatever resumes on it finds no review still open.
    redactionSession = nullptr;
    resume(answer);
}

namespace RedactionRun {

void checkExport(const QString& exported, const QString& input)
{
    // Poppler reads the very regular files that were checked (a FIFO would
    // block it for good).
    const int outFD = openRegularFile(exported, false);
    const int inFD = openRegularFile(input);
    bool sound = false;
    if (outFD >= 0 && inFD >= 0) {
        const std::unique_ptr<Poppler::Document> out = Poppler::Document::load(descriptorPath(outFD));
        const std::unique_ptr<Poppler::Document> in = Poppler::Document::load(descriptorPath(inFD));
        // The null tests come before the calls on each document. A 12-page original with an
        // 11-page export fails, and so does an export with no pages, even if the original has none
        // either.
        sound = out && !out->isLocked() && in && out->numPages() > 0 && out->numPages() == in->numPages();
    }
    // Both documents were destroyed with the block above, so nothing reads through the descriptors
    // any more. They are closed before the throw below, which would otherwise leak them.
    for (const int fd : {outFD, inFD})
        if (fd >= 0)
            ::close(fd);
    if (!sound) {
        writeDiagnostic(QStringLiteral("墨消し(apply): 出力PDFを開けないか、ページ数が元のPDFと合わない"));
        throw EngineError(RedactionRunTexts::exportBroken);
    }
}

QCoro::Task<> runRedaction(QPointer<ConversionViewModel> model, QList<int> positions, bool toVault,
                           Cancellation cancellation)
{
    if (!model)
        co_return;
    // Ids are taken before the first await, because positions can shift while a job runs.
    const QList<QUuid> ids = model->idsAt(positions);
    for (const QUuid& id : ids) {
        if (!model)
            co_return;
        // Leaves the loop rather than the function, so the reset and finishRun below still happen.
        if (cancellation.isCancelled())
            break;
        auto one = redactJob(model, id, toVault, cancellation);
        co_await std::move(one);
    }
    if (!model)
        co_return;
    model->resetStillRunningJobs(positions, JobStates::pending{});
    model->finishRun();
}

namespace {

// A failure becomes the job's text unless the run was cancelled.
void failJob(ConversionViewModel& model, const QUuid& id, const Cancellation& cancellation, std::exception_ptr error)
{
    // A cancelled run often surfaces as an exception from the step it interrupted. The job then
    // goes back to pending, uncounted, instead of showing an error.
    if (cancellation.isCancelled()) {
        setState(model, id, JobStates::pending{});
        return;
    }
    const QString message = userMessage(error, ConversionRunTexts::conversionFailed);
    setState(model, id, JobStates::failed{message});
    countOne(model);
}

// A failure to report once the work folder is gone (none: nothing to report).
struct Failure {
    std::exception_ptr error;
};

// Everything after the detection, in the folder the detection handed over;
// leaving in any way removes the folder. Returns the failure to report once
// the folder is gone.
QCoro::Task<Failure> redactInFolder(QPointer<ConversionViewModel> model, QUuid id, QString input, bool toVault,
                             Cancellation cancellation, EngineRunner::RedactDetection detection)
{
    if (!model)
        co_return Failure{};
    const QString temp = detection.temp;
    if (cancellation.isCancelled()) {
        setState(*model, id, JobStates::pending{});
        co_return Failure{};
    }

    const std::shared_ptr<RedactionSession> session =
        RedactionSession::load(input, detection.temp, detection.candidatesFile);
    if (!session) {
        co_return Failure{std::make_exception_ptr(EngineError(RedactionRunTexts::candidatesUnreadable))};
    }
    session->書庫へ = toVault;
    {
        // The names the result will have are checked before the user spends
        // time on the review: the engine's own output in the work folder, and
        // the place beside the original.
        QFuture<std::exception_ptr> checking = QtConcurrent::run(fileWorkPool(), [input, temp, toVault] {
            try {
                // pathconf gives -1 both when there is no fixed limit and when it fails; 255 bytes
                // is used then.
                const long limit = ::pathconf(QFile::encodeName(temp).constData(), _PC_NAME_MAX);
                const QString exportName = EngineRunner::stemOf(input) + redactedSuffix();
                // Measured in UTF-8 bytes, not characters. The suffix takes 14 bytes (1 for "_", 9
                // for the three Japanese characters, 4 for ".pdf"), so with a limit of 255 a stem
                // of 80 kanji fits (240 + 14 = 254) and one of 81 does not (257).
                if (exportName.toUtf8().size() > (limit > 0 ? limit : 255))
                    throw EngineError(RedactionRunTexts::nameTooLong);
                // The returned name is dropped; the call matters for the exception it may raise. A
                // vault result takes the original's own name, so it needs no such check.
                if (!toVault)
                    EngineRunner::nameBeside(input, redactedSuffix());
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        });
        // Awaiting a QFuture<void> view waits without taking the result, which is read from the
        // typed future afterwards.
        QFuture<void> checked(checking);
        co_await checked;
        const std::exception_ptr placeError = checking.result();
        if (!model)
            co_return Failure{};
        if (placeError) {
            co_return Failure{placeError};
        }
    }
    setState(*model, id, JobStates::confirming{});
    model->phaseLabel = RedactionRunTexts::waitingForReview;
    model->fraction = std::nullopt;

    auto review = presentRedactionReview(model, session, cancellation);
    const bool confirmed = co_await std::move(review);
    if (!model)
        co_return Failure{};
    // Declining is not a failure: nothing is exported, and the job returns to pending but still
    // counts as dealt with.
    if (!confirmed) {
        setState(*model, id, JobStates::pending{});
        countOne(*model);
        co_return Failure{};
    }

    setState(*model, id, JobStates::running{});
    model->phaseLabel = RedactionRunTexts::writing;
    model->fraction = std::nullopt;
    // Holds the first failure of the steps below. Each later step runs only while it is empty, so
    // an export is never tried without its boxes file.
    std::exception_ptr error;
    const QString boxes = temp + QStringLiteral("/boxes.json");
    try {
        session->writeBoxes(boxes);
    } catch (...) {
        error = std::current_exception();
    }

    QString exported;
    if (!error) {
        auto exporting = EngineRunner::applyRedaction(input, temp, boxes, progressTo(model), cancellation);
        try {
            exported = co_await std::move(exporting);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (!error && model) {
        // The export is checked before anything is placed: a half-written
        // PDF must never look like a finished redaction.
        QFuture<std::exception_ptr> checking = QtConcurrent::run(fileWorkPool(), [exported, input] {
            try {
                checkExport(exported, input);
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        });
        QFuture<void> checked(checking);
        co_await checked;
        error = checking.result();
    }
    // Tested before the error, since without the model there is no job left to report to.
    if (!model)
        co_return Failure{};
    if (error) {
        co_return Failure{error};
    }

    if (!toVault) {
        QFuture<Placed> placing =
            QtConcurrent::run(fileWorkPool(), [exported, input] { return placeBesideOriginal(exported, input); });
        QFuture<void> moved(placing);
        co_await moved;
        const Placed placed = placing.result();
        // The file is already in place by now; if the model is gone, only the job's record of it
        // is lost.
        if (!model)
            co_return Failure{};
        if (placed.error) {
            co_return Failure{placed.error};
        }
        setState(*model, id, JobStates::done{placed.target, std::nullopt, {}, std::nullopt,
                                             置いた記録{placed.kept, placed.identity}});
        countOne(*model);
        co_return Failure{};
    }

    // The vault: the blacked-out PDF goes to the archive under the original's name.
    try {
        const QString file = moveIntoVaultFolder(exported, temp, input);
        model->phaseLabel = RedactionRunTexts::filingIntoVault;
        model->fraction = std::nullopt;
        // A copy of the function, so that what it captured outlives the await even if the model
        // goes meanwhile.
        const auto archive = model->services().archiveRedactedPDF;
        if (!archive)
            throw EngineError(ConversionRunTexts::conversionFailed);
        auto filing = archive(model, id, file, cancellation);
        co_await std::move(filing);
    } catch (...) {
        error = std::current_exception();
    }
    // On success only the count changes here. The job's state is left to the archive function,
    // which was given the model and the id.
    if (model && !error)
        countOne(*model);
    co_return Failure{error};
}

} // namespace

QCoro::Task<> redactJob(QPointer<ConversionViewModel> model, QUuid id, bool toVault, Cancellation cancellation)
{
    // A vanished model and a job removed before its turn both give -1, and the job is skipped.
    const int index = model ? model->indexOfJob(id) : -1;
    if (index < 0)
        co_return;
    // Copied, because the job list may change during the awaits below.
    const QString input = model->jobs->at(index).input;
    setState(*model, id, JobStates::running{});
    model->fraction = std::nullopt;
    model->phaseLabel = RedactionRunTexts::detecting;

    EngineRunner::RedactDetection detection;
    {
        std::exception_ptr error;
        auto detecting = EngineRunner::detectRedaction(input, progressTo(model), cancellation);
        try {
            detection = co_await std::move(detecting);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // The detection has removed its own work folder.
            if (model)
                failJob(*model, id, cancellation, error);
            co_return;
        }
    }
    // The captures are copies, and redactInFolder takes its parameters by value, so its coroutine
    // owns what it needs once the lambda has returned.
    EngineRunner::InFolder<Failure> rest = [=](EngineRunner::WorkFolder&) {
        return redactInFolder(model, id, input, toVault, cancellation, detection);
    };
    auto scoped = EngineRunner::inHandedOverFolder<Failure>(detection.temp, rest);
    const Failure failure = co_await std::move(scoped);
    // By now the folder is gone. For a cancelled run failJob turns the failure into pending.
    if (failure.error && model)
        failJob(*model, id, cancellation, failure.error);
}

QCoro::Task<bool> presentRedactionReview(QPointer<ConversionViewModel> model,
                                         std::shared_ptr<RedactionSession> session, Cancellation cancellation)
{
    if (!model || cancellation.isCancelled())
        co_return false;
    // Whatever could cover the review window closes.
    model->showHistory = false;
    model->showDictionary = false;
    model->showUsage = false;
    model->previewItem = std::nullopt;
    // A calendar question on screen goes back to the front of its queue.
    if (const std::optional<予定の確認> shown = model->予定の確認中.get()) {
        // Put first, so the interrupted question is the next one asked, ahead of those already
        // waiting.
        model->予定の待ち.modify([&](QList<予定の確認>& queue) { queue.prepend(*shown); });
        model->出したままの確認.reset();
        model->予定の確認中 = std::nullopt;
    }

    auto pause = pauseUnlessCancelled(reviewPause, cancellation);
    co_await std::move(pause);
    // A cancellation ends the pause early, so it is tested again before the window opens.
    if (!model || cancellation.isCancelled())
        co_return false;

    // QPromise can only be moved, while the stored continuation must be copyable, hence the shared
    // pointer.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answer = promise->future();
    // Set before the session is published: an answer that arrived with no continuation in place
    // would be dropped, and this wait would not end.
    model->redactionContinuation = [promise](bool value) {
        promise->addResult(value);
        promise->finish();
    };
    model->redactionSession = session;
    model->requestAttentionIfInactive();

    QFuture<void> answered(answer);
    co_await answered;
    // If the continuation is destroyed unanswered, its promise cancels the future, which then
    // finishes without a result. That counts as false, so nothing is blacked out without a yes.
    co_return answer.resultCount() > 0 && answer.result();
}

} // namespace RedactionRun
