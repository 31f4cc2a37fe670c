/*
 * Files the papers of an archive run one at a time and writes each result back into its job.
 * runArchive turns positions into ids and awaits archiveOne for each; archiveOne awaits the
 * archive and passes a successful outcome to applyArchiveOutcome, which sets the done state,
 * writes history and ends in queueArchiveDates. archiveRedactedPDF joins the same path at
 * applyArchiveOutcome. The model can disappear at any await, so it is tested again before each
 * further use.
 */
#include "conversion/archive_run.h"

#include "archive/archive_runner.h"
#include "archive/obsidian_settings.h"
#include "calendar/drafts.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_run.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/file_identity.h"
#include "engine_bridge/history.h"
#include "engine_bridge/work_place.h"
#include "foundation/file_work_pool.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace {

// Reports go to showArchiveProgress, which moves the bar and the label but leaves the remaining
// time alone.
EngineRunner::ProgressFunction progressTo(QPointer<ConversionViewModel> model)
{
    return [model](const EngineRunner::Progress& report) {
        ConversionViewModel::forwardProgress(model, report.label, report.fraction,
                                             &ConversionViewModel::showArchiveProgress);
    };
}

// What the run keeps of a PDF in the vault, made off the main thread.
struct Placed {
    // Empty when the outcome named no PDF in the vault.
    std::optional<QString> copy;
    std::optional<ファイルの番号> identity;
};

// Runs on the file work pool with its own copies of both strings, so it touches neither the model
// nor the job list.
Placed keepAndIdentify(const std::optional<QString>& pdfInVault, const QString& location)
{
    Placed placed;
    if (pdfInVault)
        placed.copy = EngineRunner::作業場所の係::共有().控えを作る(*pdfInVault, QFileInfo(*pdfInVault).fileName(),
                                                                  *pdfInVault);
    placed.identity = ファイルの番号::調べる(location);
    return placed;
}

} // namespace

namespace ArchiveRun {

QCoro::Task<> runArchive(QPointer<ConversionViewModel> model, QList<int> positions, Cancellation cancellation)
{
    if (!model)
        co_return;
    // Positions shift when jobs are removed during an await; ids do not.
    const QList<QUuid> ids = model->idsAt(positions);
    for (const QUuid& id : ids) {
        if (!model)
            co_return;
        // Leaves the loop instead of returning, so that finishRun() below still ends the run.
        if (cancellation.isCancelled())
            break;
        // Each paper starts its own progress.
        model->fraction = std::nullopt;
        // The fraction must be empty here as well: takeProgress drops a report below the shown
        // value, so after a paper that ended at 1.0 the next one's 0.1 would be ignored.
        model->etaText = std::nullopt;
        model->startedAt = ConversionViewModel::Clock::now();
        auto one = archiveOne(model, id, cancellation);
        co_await std::move(one);
    }
    if (model)
        model->finishRun();
}

// A run ends in one of three ways: an outcome (done, counted, watcher told true), a cancellation
// (not counted, watcher not told) or a failure (failed, counted, watcher told false).
QCoro::Task<> archiveOne(QPointer<ConversionViewModel> model, QUuid id, Cancellation cancellation)
{
    if (!model)
        co_return;
    const Job* job = model->jobWithID(id);
    if (!job)
        co_return;
    // Copied now, because the job pointer is not used again once the list is changed below.
    const QString input = job->input;
    std::optional<QString> name;
    QStringList photos;
    // Only a photo job brings a name and further pages; a PDF is filed with no name and an empty
    // list.
    if (job->isPhoto()) {
        name = job->confirmedTitle;
        photos = job->extraPhotos;
    }
    model->changeJobWithID(id, [](Job& j) {
        // Results of an earlier run are cleared together with the state, so a repeated job does
        // not show old dates or an old note while it runs.
        j.state = JobStates::running{};
        j.proposedName = std::nullopt;
        j.archive = std::nullopt;
        j.カレンダー = std::nullopt;
        j.読んだ予定 = std::nullopt;
    });

    std::optional<ObsidianArchive::Outcome> outcome;
    std::exception_ptr error;
    try {
        auto filing = ObsidianArchive::archive(input, photos, name, progressTo(model), cancellation);
        outcome = co_await std::move(filing);
    } catch (...) {
        error = std::current_exception();
    }
    if (!model)
        co_return;

    // Tested before the cancellation: a paper that was filed is recorded as done even if the run
    // was cancelled meanwhile.
    if (outcome) {
        auto recording = applyArchiveOutcome(model, id, *outcome, true);
        co_await std::move(recording);
        if (!model)
            co_return;
        model->completed = model->completed.get() + 1;
        if (const Job* filed = model->jobWithID(id))
            model->tellWatcherResult(*filed, true); // a watched paper: into its ledger
        co_return;
    }

    const Job* failedJob = model->jobWithID(id);
    if (!failedJob)
        co_return;
    // A paper from the user's list goes back to pending and can be run again; a watched one
    // becomes failed with its own text.
    if (cancellation.isCancelled()) {
        const bool watched = failedJob->isWatched();
        model->changeJobWithID(id, [watched](Job& j) {
            j.state = watched ? JobState{JobStates::failed{ArchiveRunTexts::cancelledWatched}}
                              : JobState{JobStates::pending{}};
        });
        co_return;
    }
    const QString text = userMessage(error, ArchiveRunTexts::failed);
    model->changeJobWithID(id, [&](Job& j) { j.state = JobStates::failed{text}; });
    model->completed = model->completed.get() + 1;
    if (const Job* j = model->jobWithID(id))
        model->tellWatcherResult(*j, false);
}

QCoro::Task<> applyArchiveOutcome(QPointer<ConversionViewModel> model, QUuid id, ObsidianArchive::Outcome outcome,
                                  bool recordStats)
{
    if (!model)
        co_return;
    const Job* job = model->jobWithID(id);
    if (!job)
        co_return;
    const QString input = job->input;
    model->changeJobWithID(id, [&](Job& j) { j.archive = outcome; });

    // The PDF in the vault comes first. A blacked-out paper without one points to the vault
    // folder, or to its input when no vault is known; other papers point to their input.
    QString location = input;
    if (outcome.pdfInVault)
        location = *outcome.pdfInVault;
    else if (outcome.黒塗りして入れた)
        location = ObsidianArchive::vaultURL().value_or(input);

    // Copying the kept copy and reading the identity touch the disk.
    const std::optional<QString> pdfInVault = outcome.pdfInVault;
    QFuture<Placed> placing =
        QtConcurrent::run(fileWorkPool(), [pdfInVault, location] { return keepAndIdentify(pdfInVault, location); });
    const Placed placed = co_await placing;
    if (!model)
        co_return;

    // Without recordStats both the done state and the history go without statistics.
    const std::optional<DocStats> stats = recordStats ? outcome.stats : std::nullopt;
    const bool listed = model->changeJobWithID(id, [&](Job& j) {
        j.state = JobStates::done{location, std::nullopt, {}, stats, 置いた記録{placed.copy, placed.identity}};
    });
    // The job was removed during the disk work, so no job holds the kept copy and it is discarded
    // here.
    if (!listed) {
        if (placed.copy)
            EngineRunner::作業場所の係::共有().控えを捨てる(*placed.copy);
        co_return;
    }
    if (stats) {
        auto recording = ConversionRun::recordHistory(model, QFileInfo(input).fileName(), *stats);
        co_await std::move(recording);
        if (!model)
            co_return;
    }
    queueArchiveDates(*model, id, outcome);
}

void queueArchiveDates(ConversionViewModel& model, const QUuid& id, const ObsidianArchive::Outcome& outcome)
{
    if (!AppSettings::shared().予定を聞く.get())
        return;
    // completeBaseName drops only the last extension: "a.b.md" gives "a.b".
    const QString paperName = QFileInfo(outcome.noteName).completeBaseName();
    const QString memo = 予定のメモを作る(outcome.要約文, paperName);
    QList<予定の下書き> drafts;
    // An entry that yields no draft is left out; the others are still offered.
    for (const 見つけた予定& entry : outcome.予定) {
        if (std::optional<予定の下書き> draft = 予定の下書きを作る(entry, memo, QTimeZone::systemTimeZone()))
            drafts << std::move(*draft);
    }
    if (drafts.isEmpty() || !model.jobWithID(id))
        return;
    予定の確認 request;
    request.jobID = id;
    request.紙の名前 = paperName;
    request.下書き = drafts;
    request.要約 = outcome.要約文;
    // Makes showNextCalendarConfirmation keep the note's name instead of replacing it with the
    // output's file name.
    request.書庫の紙 = true;
    // Without a set of entered keys: the queue reads the entry logs itself.
    ConversionRun::calendarQueueOf(model).enqueueCalendarConfirmations(std::move(request));
}

QCoro::Task<> archiveRedactedPDF(QPointer<ConversionViewModel> model, QUuid id, QString pdf,
                                 Cancellation cancellation)
{
    auto filing = ObsidianArchive::archive(pdf, {}, std::nullopt, progressTo(model), cancellation);
    ObsidianArchive::Outcome outcome = co_await std::move(filing);
    // Must be set before the outcome is recorded, since applyArchiveOutcome chooses the location
    // by it.
    outcome.黒塗りして入れた = true;
    auto recording = applyArchiveOutcome(model, id, std::move(outcome), false);
    co_await std::move(recording);
}

} // namespace ArchiveRun
