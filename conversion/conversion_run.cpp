/*
 * Takes the jobs of a conversion run from the first probe to their final state. runConversion has
 * probeBeforeRun skip PDFs that already carry text, then sends the rest to convertOne,
 * runSequentially or runBatch; the folder watcher's jobs come in through runConversionWatchJobs.
 * These tasks share the model's job list, progress fields and completed count, and finishRun()
 * closes a run while the model exists. The progress methods of ConversionViewModel stand here too,
 * with the helpers for history, proposed titles and calendar dates.
 */
#include "conversion/conversion_run.h"

#include "calendar/drafts.h"
#include "conversion/app_settings.h"
#include "engine_bridge/convert_batch.h"
#include "engine_bridge/convert_single.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/history.h"
#include "engine_bridge/text_layer_probe.h"
#include "foundation/errors.h"
#include "foundation/file_work_pool.h"
#include "review/correction_materials.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

// A run's own probes go ahead of the probes made when files are added.
constexpr int runProbePriority = 1;

// The verdict from adding the file while the file is still the one it was
// read from (same device, inode, size and modification time); otherwise the
// file is probed again.
QCoro::Task<TextLayerProbe::Verdict> verdictForRun(QString input, std::optional<TextLayerProbe::Verdict> added)
{
    // A verdict without a stamp cannot be compared with the file, so it is not reused.
    if (added && added->stamp) {
        QFuture<bool> checking = QtConcurrent::run(
            fileWorkPool(), [input, stamp = *added->stamp] { return TextLayerProbe::stampOf(input) == stamp; });
        const bool fresh = co_await std::move(checking);
        if (fresh)
            co_return *added;
    }
    QFuture<TextLayerProbe::Verdict> probe = TextLayerProbe::probeInBackground(input, runProbePriority);
    // Waiting on the void view asks for no result, so a probe that was cancelled still reaches the
    // test below.
    QFuture<void> finished(probe);
    co_await finished;
    // A probe without a result counts as needing OCR: the paper is converted rather than skipped
    // unread.
    co_return (!probe.isCanceled() && probe.resultCount() > 0) ? probe.result() : TextLayerProbe::Verdict::needsOCR({});
}

// The current positions of the jobs `ids` that are still listed.
QList<int> positionsOf(const ConversionViewModel& model, const QList<QUuid>& ids)
{
    // The result follows the order of `ids` but can be shorter, so an index into one does not fit
    // the other.
    QList<int> positions;
    for (const QUuid& id : ids) {
        const int i = model.indexOfJob(id);
        if (i >= 0)
            positions << i;
    }
    return positions;
}


// The settings the run going on started with (the defaults only where no
// conversion run set them, which no run start leaves out).
ConversionViewModel::ConversionRunSettings settingsOfRun(const ConversionViewModel& model)
{
    Q_ASSERT(model.conversionSettings);
    return model.conversionSettings.value_or(ConversionViewModel::ConversionRunSettings{});
}

// A progress report of an engine run: handed over to the main thread.
EngineRunner::ProgressFunction progressTo(QPointer<ConversionViewModel> model)
{
    // Unlike the archive run's reports, these also update the remaining time.
    return [model](const EngineRunner::Progress& report) {
        ConversionViewModel::forwardProgress(model, report.label, report.fraction,
                                             &ConversionViewModel::showConversionProgress);
    };
}

// The proposing function is a copy held by this task, so that it outlives
// the model's own while the proposal runs.
QCoro::Task<> awaitPDFTitle(QPointer<ConversionViewModel> model, QUuid id, QString input,
                            std::function<QCoro::Task<std::optional<QString>>(QString)> propose)
{
    std::optional<QString> name;
    // A title is only a suggestion, so a failed proposal ends quietly and the job stays skipped
    // without a name.
    try {
        auto proposal = propose(input);
        name = co_await std::move(proposal);
    } catch (...) {
        co_return;
    }
    if (!model || !name || name->isEmpty())
        co_return;
    const Job* job = model->jobWithID(id);
    // The proposal may take a while. If the job has since been run again or has another input, the
    // name no longer belongs to it and is dropped.
    if (!job || !std::holds_alternative<JobStates::skipped>(job->state) || job->input != input)
        co_return;
    model->changeJobWithID(id, [&](Job& j) { j.proposedName = *name; });
}

} // namespace

// For 3 of 12 pages this gives "OCR中… 3/12ページ".
QString ConversionRunTexts::ocrProgress(qint64 done, qint64 total)
{
    return QStringLiteral("OCR中… ") + QString::number(done) + u'/' + QString::number(total)
        + QStringLiteral("ページ");
}

// For 2 of 5 documents this gives "書き出し中…（2/5）".
QString ConversionRunTexts::writing(int completed, int total)
{
    return QStringLiteral("書き出し中…（") + QString::number(completed) + u'/' + QString::number(total)
        + QStringLiteral("）");
}

// --- Progress ----------------------------------------------------------------------------

void ConversionViewModel::forwardProgress(const QPointer<ConversionViewModel>& model, const QString& label,
                                          double fraction, ProgressSink sink)
{
    // One small main-thread call per report; it holds the model weakly.
    if (!QCoreApplication::instance())
        return;
    // The call is queued on the application object, so reports may come from any thread. The model
    // is tested only when the call runs on the main thread, and a report for a model that has gone
    // is dropped.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [model, label, fraction, sink] {
            if (model)
                (model.data()->*sink)(label, fraction);
        },
        Qt::QueuedConnection);
}

void ConversionViewModel::showConversionProgress(const QString& label, double f)
{
    // A refused report must not change the time either, or the estimate would no longer fit the
    // bar.
    if (takeProgress(label, f))
        etaText = remainingTimeText(f);
}

void ConversionViewModel::showArchiveProgress(const QString& label, double f)
{
    takeProgress(label, f);
}

// Returns whether the report was taken, and changes fraction and label together or not at all.
bool ConversionViewModel::takeProgress(const QString& label, double f)
{
    // Reports are queued, so one can still arrive after the run has ended.
    if (!isRunning.get())
        return false;
    // Progress never moves backwards; a report below the shown value, or
    // not a number, is dropped whole.
    const bool taken = fraction->has_value() ? f >= *fraction.get() : f >= 0;
    // With 0.4 shown, 0.3 is dropped, while another 0.4 is taken and can bring a new label. With
    // nothing shown yet, 0 is taken and -0.1 is not. NaN fails both comparisons.
    if (!taken)
        return false;
    fraction = f;
    phaseLabel = label;
    return true;
}

// --- The run -------------------------------------------------------------------------------

namespace ConversionRun {

QCoro::Task<> recordHistory(QPointer<ConversionViewModel> model, QString fileName, DocStats stats)
{
    const HistoryEntry entry = HistoryEntry::make(fileName, stats);
    // The line is written on the file work pool: whatever the history file
    // turns out to be, the window never waits on it.
    QFuture<int> appending = QtConcurrent::run(fileWorkPool(), [entry] { return appendHistory(entry); });
    // appendHistory reports success as 0; any other code becomes the FileSystemError in the
    // message.
    const int code = co_await appending;
    if (code == 0 || !model)
        co_return;
    const QString reason = userMessage(FileSystemError(code, historyFileURL()),
                                       ConversionRunTexts::historyFileUnusable(historyFileURL()));
    // An alert that is already up is not replaced. The job itself is not affected by a history
    // line that could not be written.
    if (!model->alertMessage.get())
        model->alertMessage = ConversionRunTexts::historyNotWritten(fileName, reason);
}


// A job with forced OCR gets no statistics, and through that no history line, since convertOne and
// runBatch write one only when there are statistics.
std::optional<DocStats> keptStats(const std::optional<DocStats>& stats, const Job& job)
{
    if (job.forcedOCR)
        return std::nullopt;
    return stats;
}

// Picks the way to convert once the probing is done. A single paper goes straight to convertOne,
// and finishRun() is called here; runBatch and runSequentially call it themselves.
QCoro::Task<> runConversion(QPointer<ConversionViewModel> model, QList<int> positions, Cancellation cancellation)
{
    if (!model)
        co_return;
    const QList<QUuid> ids = model->idsAt(positions);

    auto probing = probeBeforeRun(model, ids, cancellation);
    const QList<QUuid> remaining = co_await std::move(probing);
    if (!model)
        co_return;
    // Nothing has been set to running yet, so a cancelled run can end here with the remaining jobs
    // as they were.
    if (cancellation.isCancelled() || remaining.isEmpty()) {
        model->finishRun();
        co_return;
    }
    // Set after probing, so that the time spent on probes is not part of the conversion's time.
    model->startedAt = ConversionViewModel::Clock::now();

    if (remaining.size() == 1) {
        auto one = convertOne(model, remaining.first(), cancellation);
        co_await std::move(one);
        if (model)
            model->finishRun();
        co_return;
    }
    bool anyWatched = false;
    for (const QUuid& id : remaining) {
        if (const Job* job = model->jobWithID(id); job && job->isWatched())
            anyWatched = true;
    }
    // A batch neither tells the watcher a job's result nor queues dates. Watched jobs and papers
    // in doc mode therefore go one after another through convertOne, which does both.
    if (settingsOfRun(*model).paper == PaperMode::book && !anyWatched) {
        auto batch = runBatch(model, remaining, cancellation);
        co_await std::move(batch);
    } else {
        auto sequence = runSequentially(model, remaining, cancellation);
        co_await std::move(sequence);
    }
}

// Returns the ids still to be converted, in their given order. The others were skipped for
// carrying text or have left the list. On cancellation it returns what it has so far, so callers
// must test the cancellation themselves.
QCoro::Task<QList<QUuid>> probeBeforeRun(QPointer<ConversionViewModel> model, QList<QUuid> ids,
                                         Cancellation cancellation)
{
    QList<QUuid> kept;
    for (const QUuid& id : ids) {
        if (!model || cancellation.isCancelled())
            co_return kept;
        const Job* job = model->jobWithID(id);
        if (!job)
            continue;
        // The user's choice of OCR outranks the probe, so the file is not probed at all.
        if (job->forcedOCR) {
            kept << id;
            continue;
        }
        model->phaseLabel = ConversionRunTexts::probing;
        auto judging = verdictForRun(job->input, model->verdictFromAdding(id));
        const TextLayerProbe::Verdict verdict = co_await std::move(judging);
        if (!model)
            co_return kept;
        if (!verdict.isDigital()) {
            kept << id;
            continue;
        }
        // False means that the job left the list during the probe; it is then neither counted nor
        // given a title.
        if (!model->changeJobWithID(id, [&](Job& j) { j.state = JobStates::skipped{verdict.reason}; }))
            continue;
        model->completed = model->completed.get() + 1;
        // Not awaited: probing goes on while a title is being proposed.
        proposePDFTitle(*model, id);
    }
    if (model)
        model->phaseLabel = QString();
    co_return kept;
}

// Converts one paper and leaves its job done, failed or, after a cancellation, pending. A job that
// was removed meanwhile gets no state and is not counted.
QCoro::Task<> convertOne(QPointer<ConversionViewModel> model, QUuid id, Cancellation cancellation)
{
    if (!model)
        co_return;
    const Job* job = model->jobWithID(id);
    if (!job)
        co_return;
    // A copy, so that the whole conversion and the steps after it use the same settings.
    const ConversionViewModel::ConversionRunSettings settings = settingsOfRun(*model);
    const QString input = job->input;
    model->changeJobWithID(id, [](Job& j) {
        j.state = JobStates::running{};
        j.proposedName.reset();
        j.カレンダー.reset();
        j.読んだ予定.reset();
    });
    const bool wantText = model->writeTxt.get();

    std::optional<EngineRunner::SingleResult> result;
    std::exception_ptr error;
    // Creating the task stands outside the try; what the conversion raises is caught where it is
    // awaited.
    auto conversion = EngineRunner::convertSingle(input, wantText, settings.save, settings.paper, progressTo(model),
                                                  cancellation, nullptr, EngineRunner::correctionReadyExtras());
    try {
        result = co_await std::move(conversion);
    } catch (...) {
        error = std::current_exception();
    }
    if (!model)
        co_return;
    // The pointer from before the await may be stale, so the job is looked up again.
    job = model->jobWithID(id);
    if (!job)
        co_return;

    // A finished result is kept even when the cancellation arrived at the same time; only without
    // one does the cancellation decide.
    if (!result) {
        if (cancellation.isCancelled()) {
            // Neither counted nor reported to the watcher. runConversionWatchJobs relies on this
            // pending state to recognise a watched paper that was cancelled.
            model->changeJobWithID(id, [](Job& j) { j.state = JobStates::pending{}; });
            co_return;
        }
        const QString message = userMessage(error, ConversionRunTexts::conversionFailed);
        model->changeJobWithID(id, [&](Job& j) { j.state = JobStates::failed{message}; });
        model->completed = model->completed.get() + 1;
        if (const Job* j = model->jobWithID(id))
            model->tellWatcherResult(*j, false);
        co_return;
    }

    const std::optional<DocStats> stats = keptStats(result->stats, *job);
    model->changeJobWithID(id, [&](Job& j) {
        j.state = JobStates::done{result->pdf, result->txt, result->ocr, stats, result->記録};
        // A name is offered only when the output was saved as a new file.
        j.proposedName = settings.save.mode == SaveMode::newFile ? result->name : std::nullopt;
    });
    model->tellWatchersPlaced(result->pdf);
    if (const Job* j = model->jobWithID(id))
        model->tellWatcherResult(*j, true);
    if (stats) {
        auto recording = ConversionRun::recordHistory(model, QFileInfo(input).fileName(), *stats);
        co_await std::move(recording);
        if (!model)
            co_return;
    }
    // Counted after the history line has been written, so a caller that sees the count move finds
    // that step finished.
    model->completed = model->completed.get() + 1;
    if (settings.paper == PaperMode::doc) {
        // Even when no dates were read, an empty record is stored: addSchedulesByHand needs one to
        // accept the paper.
        const 変換で読んだ予定 read = result->予定.value_or(変換で読んだ予定{});
        model->changeJobWithID(id, [&](Job& j) { j.読んだ予定 = read; });
        queueConversionDates(*model, id, result->pdf);
    }
}

namespace {

// One document of a run that converts them one after another: the fraction
// and the time estimate start again for each.
QCoro::Task<> convertInTurn(QPointer<ConversionViewModel> model, QUuid id, Cancellation cancellation)
{
    // Left at the last document's 1.0, the fraction would make takeProgress drop the reports of
    // this one.
    model->fraction = std::nullopt;
    model->etaText = std::nullopt;
    model->startedAt = ConversionViewModel::Clock::now();
    auto one = convertOne(model, id, cancellation);
    co_await std::move(one);
}

} // namespace

QCoro::Task<> runSequentially(QPointer<ConversionViewModel> model, QList<QUuid> ids, Cancellation cancellation)
{
    for (const QUuid& id : ids) {
        if (!model)
            co_return;
        // Documents not yet begun keep their state, and finishRun() below is still reached.
        if (cancellation.isCancelled())
            break;
        auto one = convertInTurn(model, id, cancellation);
        co_await std::move(one);
    }
    if (model)
        model->finishRun();
}

// Runs the folder watcher's papers and sees that each one begun ends in a state the watcher can
// use. It takes ids instead of positions and does its own probing, so it does not pass through
// runConversion.
QCoro::Task<> runConversionWatchJobs(QPointer<ConversionViewModel> model, QList<QUuid> ids, Cancellation cancellation)
{
    auto probing = probeBeforeRun(model, ids, cancellation);
    const QList<QUuid> remaining = co_await std::move(probing);
    if (!model)
        co_return;
    // A PDF that already carries text is skipped and counts as taken.
    for (const QUuid& id : ids) {
        if (remaining.contains(id))
            continue;
        const int i = model->indexOfJob(id);
        // An id missing from `remaining` may also be a removed job or one not reached before a
        // cancellation. Only those really skipped are reported.
        if (i >= 0 && std::holds_alternative<JobStates::skipped>(model->jobs->at(i).state))
            model->tellWatcherResult(model->jobs->at(i), true);
    }
    for (const QUuid& id : remaining) {
        if (cancellation.isCancelled())
            break;
        auto one = convertInTurn(model, id, cancellation);
        co_await std::move(one);
        if (!model)
            co_return;
        const int i = model->indexOfJob(id);
        // convertOne leaves a cancelled paper pending. For a watched one that becomes failed with
        // a text of its own, as in the archive run.
        if (i >= 0 && std::holds_alternative<JobStates::pending>(model->jobs->at(i).state))
            model->changeJobWithID(id,
                      [](Job& j) { j.state = JobStates::failed{ConversionRunTexts::cancelledWatchedConversion}; });
    }
    model->finishRun();
}

// Converts all documents in one engine call and follows its events. Every document starts as
// running; each finished one is set to done as its event arrives, and whatever is still running
// when the stream ends gets one common end state.
QCoro::Task<> runBatch(QPointer<ConversionViewModel> model, QList<QUuid> ids, Cancellation cancellation)
{
    if (!model)
        co_return;
    QStringList inputs;
    // Runs parallel to `inputs`: the engine names a document by its index there, and this list
    // turns the index back into a job. Jobs that are gone are left out of both, so the two stay in
    // step.
    QList<QUuid> listed;
    for (const QUuid& id : ids) {
        const Job* job = model->jobWithID(id);
        if (!job)
            continue;
        inputs << job->input;
        listed << id;
        model->changeJobWithID(id, [](Job& j) { j.state = JobStates::running{}; });
    }
    const bool wantText = model->writeTxt.get();

    const std::shared_ptr<EngineRunner::BatchEventStream> stream =
        EngineRunner::convertBatch(inputs, wantText, settingsOfRun(*model).save, cancellation, nullptr,
                                   EngineRunner::correctionReadyExtras());
    std::exception_ptr error;
    // Ends when the stream has no further event, when it raises, or on cancellation. If the model
    // disappears, the stream is told to stop and the task returns.
    for (;;) {
        std::optional<EngineRunner::BatchEvent> event;
        try {
            event = co_await stream->next();
        } catch (...) {
            error = std::current_exception();
            break;
        }
        if (!model) {
            stream->stopListening();
            co_return;
        }
        if (!event)
            break;
        if (const auto* phase = std::get_if<EngineRunner::BatchPhase>(&*event)) {
            model->phaseLabel = phase->text;
        } else if (const auto* pages = std::get_if<EngineRunner::BatchOcrProgress>(&*event)) {
            model->phaseLabel = ConversionRunTexts::ocrProgress(pages->done, pages->total);
        } else if (const auto* doc = std::get_if<EngineRunner::BatchDocDone>(&*event)) {
            // An index outside the list is ignored, as at() must not be called with it.
            if (doc->index >= 0 && doc->index < listed.size()) {
                const QUuid id = listed.at(int(doc->index));
                if (const Job* job = model->jobWithID(id)) {
                    const std::optional<DocStats> stats = keptStats(doc->stats, *job);
                    model->changeJobWithID(id, [&](Job& j) {
                        j.state = JobStates::done{doc->pdf, doc->txt, doc->ocr, stats, doc->記録};
                    });
                    model->tellWatchersPlaced(doc->pdf);
                    if (stats) {
                        auto recording = ConversionRun::recordHistory(model, QFileInfo(job->input).fileName(), *stats);
                        co_await std::move(recording);
                        if (!model) {
                            stream->stopListening();
                            co_return;
                        }
                    }
                    model->completed = model->completed.get() + 1;
                    model->phaseLabel = ConversionRunTexts::writing(model->completed.get(), model->total.get());
                }
            }
        }
        // Tested after the event has been handled, so a document that finished with it is still
        // recorded as done.
        if (cancellation.isCancelled()) {
            stream->stopListening();
            break;
        }
    }

    // After a cancellation the unfinished documents go back to pending; otherwise they become
    // failed, with a text that depends on how the stream ended.
    JobState endState = JobStates::pending{};
    if (!cancellation.isCancelled()) {
        bool plainEnd = !error;
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const CancellationError&) {
                // A CancellationError although this run was not cancelled is treated like a stream
                // that just ended: the documents get the plain unfinished text instead of an error
                // message.
                plainEnd = true;
            } catch (...) {
            }
        }
        endState = plainEnd ? JobState(JobStates::failed{ConversionRunTexts::unfinished})
                            : JobState(JobStates::failed{userMessage(error, ConversionRunTexts::conversionFailed)});
    }
    // Looked up only now, because jobs may have been removed while the events came in.
    const QList<int> positions = positionsOf(*model, listed);
    // Counted before the reset, which takes these jobs out of the running state. With 5 documents
    // of which 3 are done, a failure sets the other 2 to failed and the count goes from 3 to 5;
    // after a cancellation it stays at 3.
    int stillRunning = 0;
    for (const int i : positions)
        stillRunning += std::holds_alternative<JobStates::running>(model->jobs->at(i).state) ? 1 : 0;
    model->resetStillRunningJobs(positions, endState);
    // Failed documents count as finished, like every failed job; documents
    // that went back to pending do not.
    if (std::holds_alternative<JobStates::failed>(endState))
        model->completed = model->completed.get() + stillRunning;
    model->finishRun();
}

// Starts a title proposal for a skipped PDF and returns without waiting for it. Nothing happens
// unless both services are set and the naming tools are present.
void proposePDFTitle(ConversionViewModel& model, const QUuid& id)
{
    const auto& services = model.services();
    if (!services.namingToolsPresent || !services.proposePDFName || !services.namingToolsPresent())
        return;
    const Job* job = model.jobWithID(id);
    if (!job)
        return;
    // Handed along so that awaitPDFTitle can tell whether the job still stands for the same file.
    const QString input = job->input;
    awaitPDFTitle(QPointer<ConversionViewModel>(&model), id, input, services.proposePDFName);
}

// Finds the model's queue among its direct children and creates it on first use. The model owns it
// as parent, so callers must not delete it, and later calls get the same one.
CalendarQueue& calendarQueueOf(ConversionViewModel& model)
{
    if (auto* queue = model.findChild<CalendarQueue*>(QString(), Qt::FindDirectChildrenOnly))
        return *queue;
    return *new CalendarQueue(CalendarQueue::partsOf(model), &model);
}

void queueConversionDates(ConversionViewModel& model, const QUuid& id, const QString& pdf)
{
    if (!AppSettings::shared().予定を聞く.get())
        return;
    const Job* job = model.jobWithID(id);
    // Dates are stored only by a conversion in doc mode; convertOne sets them just before calling
    // this.
    if (!job || !job->読んだ予定)
        return;
    // No value means that there is nothing to ask about this paper.
    std::optional<予定の確認> confirmation = 予定の確認を作る(*job->読んだ予定, job->id, pdf);
    if (!confirmation)
        return;
    // Without a set of entered keys: the queue reads the entry logs itself.
    calendarQueueOf(model).enqueueCalendarConfirmations(std::move(*confirmation));
}

} // namespace ConversionRun
