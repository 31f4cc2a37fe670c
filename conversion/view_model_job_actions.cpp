// The actions of a job row: renaming the output, the preview, showing the
// output in the file manager, the re-run with OCR and removing jobs with
// what they hold.
//
// A finished output is found again only through the identity recorded when
// it was placed; the recorded path alone is never trusted.

#include "conversion/conversion_view_model.h"

#include "conversion/file_names.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/output_placement.h"
#include "engine_bridge/work_place.h"
#include "foundation/file_work_pool.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent>

namespace {

// The path with symbolic links resolved as far as it exists.
QString resolved(const QString& path)
{
    // Qt returns an empty string here for a path that does not exist; the absolute path then
    // stands in, so two missing paths are not taken for equal just because both came back empty.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

} // namespace

// Gives nothing for a job without a recorded number, even if a file lies at the recorded path. It
// reads only the job passed in, which is why pool threads can call it with a copy.
std::optional<QString> ConversionViewModel::locateOutput(const Job& job)
{
    const auto* done = std::get_if<JobStates::done>(&job.state);
    if (!done || !done->記録.番号)
        return std::nullopt;
    // The folder of the input is handed over as a further place besides the recorded path: an
    // input /a/b.pdf adds /a.
    QStringList elsewhere;
    if (!job.input.isEmpty())
        elsewhere << QFileInfo(job.input).absolutePath();
    return done->記録.番号->今の場所(done->pdf, elsewhere);
}

QFuture<std::optional<QString>> ConversionViewModel::locateOutputLater(const Job& job)
{
    // The lambda holds its own copy of the job, since the row may change or vanish while the pool
    // is searching.
    return QtConcurrent::run(fileWorkPool(), [job] { return locateOutput(job); });
}

std::optional<QString> ConversionViewModel::sanitizedFileName(const QString& typed)
{
    // The leading :: picks the free function. Without it the member would call itself without end.
    return ::sanitizedFileName(typed);
}

void ConversionViewModel::renameOutput(const QUuid& id, const QString& typedName)
{
    // One rename per job at a time: a second press while the output is being
    // looked for is the same request.
    if (renaming_.contains(id))
        return;
    // A QCoro task runs at once up to its first real wait, so the id is already in renaming_ when
    // this returns and a second press is caught.
    renameLater(this, id, typedName);
}

// A skipped job renames its input directly; a finished one first has its output searched on the
// pool. An unusable name or a row without a proposed name ends quietly, while a failed rename or a
// missing output sets renameMessage.
QCoro::Task<> ConversionViewModel::renameLater(QPointer<ConversionViewModel> model, QUuid id, QString typedName)
{
    int i = model->indexOfJob(id);
    if (i < 0)
        co_return;
    const Job job = model->jobs->at(i);
    // The proposed name is reset after a successful rename, so its absence means there is nothing
    // left to rename in this row.
    if (!job.proposedName)
        co_return;
    const std::optional<QString> name = sanitizedFileName(typedName);
    if (!name)
        co_return;

    // A skipped job has no output of its own, so the input file is what gets the new name, and no
    // text file goes with it.
    if (std::holds_alternative<JobStates::skipped>(job.state)) {
        EngineRunner::RenamedOutputs renamed;
        try {
            renamed = EngineRunner::renameOutputs(job.input, std::nullopt, *name);
        } catch (const std::exception& error) {
            model->renameMessage = userMessage(error, ViewModelTexts::renameFailed);
            co_return;
        }
        i = model->indexOfJob(id);
        if (i < 0)
            co_return;
        model->jobs.modify([&](QList<Job>& list) { list[i].input = renamed.pdf; });
    } else if (std::holds_alternative<JobStates::done>(job.state)) {
        // Entered before the wait and removed right after it, ahead of the early returns below; an
        // id left behind would block further renames of this job.
        model->renaming_.insert(id);
        QFuture<std::optional<QString>> search = locateOutputLater(job);
        const std::optional<QString> located = co_await search;
        if (!model)
            co_return;
        model->renaming_.remove(id);
        // The job as it is now: it may have changed while the output was looked for.
        i = model->indexOfJob(id);
        if (i < 0)
            co_return;
        const auto* done = std::get_if<JobStates::done>(&model->jobs->at(i).state);
        if (!done)
            co_return;
        if (!located) {
            model->renameMessage = ViewModelTexts::renameOutputMissing;
            co_return;
        }
        // The text file moves along only while the PDF is where it was placed.
        const bool inPlace = resolved(*located) == resolved(done->pdf);
        // If the PDF was recorded as /a/x.pdf but is found as /b/x.pdf, only the PDF is renamed
        // and the recorded text path stays as it was.
        const std::optional<QString> txt = inPlace ? done->txt : std::nullopt;
        JobStates::done updated = *done;
        EngineRunner::RenamedOutputs renamed;
        try {
            renamed = EngineRunner::renameOutputs(*located, txt, *name);
        } catch (const std::exception& error) {
            model->renameMessage = userMessage(error, ViewModelTexts::renameFailed);
            co_return;
        }
        updated.pdf = renamed.pdf;
        if (inPlace)
            updated.txt = renamed.txt;
        // Read from the renamed file, so that the number and the path stored together belong to
        // the same file.
        updated.記録.番号 = ファイルの番号::調べる(renamed.pdf);
        model->jobs.modify([&](QList<Job>& list) { list[i].state = updated; });
    } else {
        co_return;
    }

    // Only a successful rename gets here. After a failure the row keeps its proposed name and the
    // user can try again.
    i = model->indexOfJob(id);
    if (i >= 0)
        model->jobs.modify([&](QList<Job>& list) { list[i].proposedName.reset(); });
    // The focus may have moved to another row during the search and must not be taken away there.
    if (model->focusedRenameJobID.get() == id)
        model->focusedRenameJobID = std::nullopt;
}

// Prefers the kept copy and searches for the output only without one. It does this disk work on
// the calling thread; previewLater makes the same choice on the pool.
std::optional<QString> ConversionViewModel::previewPDF(const Job& job)
{
    const auto* done = std::get_if<JobStates::done>(&job.state);
    if (!done)
        return std::nullopt;
    if (done->記録.控え && QFileInfo::exists(*done->記録.控え))
        return done->記録.控え;
    return locateOutput(job);
}

void ConversionViewModel::showPreview(const Job& job)
{
    // previewLater reads the done state with std::get, which throws for any other state, so this
    // test is its precondition.
    if (std::holds_alternative<JobStates::done>(job.state))
        previewLater(this, job);
}

QCoro::Task<> ConversionViewModel::previewLater(QPointer<ConversionViewModel> model, Job job)
{
    struct Found {
        std::optional<QString> located;
        std::optional<QString> shown;
    };
    QFuture<Found> search = QtConcurrent::run(fileWorkPool(), [job] {
        Found found;
        // Searched even when the kept copy will be shown, because the displayed name is taken from
        // the output.
        found.located = locateOutput(job);
        const auto& done = std::get<JobStates::done>(job.state);
        found.shown = done.記録.控え && QFileInfo::exists(*done.記録.控え) ? done.記録.控え : found.located;
        return found;
    });
    const Found found = co_await search;
    // The row may have been removed during the search, and its kept copy discarded with it.
    if (!model || model->indexOfJob(job.id) < 0)
        co_return;
    const auto& done = std::get<JobStates::done>(job.state);
    PreviewItem item;
    item.pdf = found.shown;
    // Follows the output's present name if it was renamed elsewhere, and falls back to the
    // recorded path when it was not found. The file name of the kept copy is not shown.
    item.名前 = QFileInfo(found.located.value_or(done.pdf)).fileName();
    item.ocr = done.ocr;
    item.直す = model->correctionHelper(job);
    // Called later from the preview, so it carries its own copy of the job and a QPointer that
    // revealOutputForPreview tests.
    item.Finderで見せる = [job, model](std::function<void(const QString&)> cannotOpen) {
        return revealOutputForPreview(job, model, std::move(cannotOpen));
    };
    model->previewItem = std::move(item);
}

void ConversionViewModel::revealOutput(const Job& job)
{
    revealLater(this, job);
}

// Has two separate notices: one when the output cannot be found, the other when it was found but
// the file manager did not open.
QCoro::Task<> ConversionViewModel::revealLater(QPointer<ConversionViewModel> model, Job job)
{
    QFuture<std::optional<QString>> search = locateOutputLater(job);
    const std::optional<QString> located = co_await search;
    if (!model)
        co_return;
    if (located) {
        model->Finderで開く(*located, [model, file = *located](bool opened) {
            if (model && !opened)
                model->開けない知らせ = FileManagerTexts::cannotOpen(file);
        });
    } else
        model->見つからない知らせ = ViewModelTexts::outputMissingWhy;
}

// The result true means that the output was found and handed to the file manager, not that it
// opened. A failure to open arrives later through cannotOpen.
QCoro::Task<bool> ConversionViewModel::revealOutputForPreview(Job job, QPointer<ConversionViewModel> model,
                                                              std::function<void(const QString& file)> cannotOpen)
{
    if (!model)
        co_return false;
    QFuture<std::optional<QString>> search = locateOutputLater(job);
    const std::optional<QString> located = co_await search;
    if (!model || !located)
        co_return false;
    model->Finderで開く(*located, [cannotOpen = std::move(cannotOpen), file = *located](bool opened) {
        // An empty std::function throws when called, so the callback is tested as well.
        if (!opened && cannotOpen)
            cannotOpen(file);
    });
    co_return true;
}

// Turns a skipped row back into a pending one with OCR forced. startRun then takes every runnable
// row, not just this one.
void ConversionViewModel::rerunWithOCR(const QUuid& id)
{
    if (isRunning.get())
        return;
    int i = indexOfJob(id);
    if (i < 0 || !std::holds_alternative<JobStates::skipped>(jobs->at(i).state))
        return;
    jobs.modify([&](QList<Job>& list) { list[i].forcedOCR = true; });
    i = indexOfJob(id);
    if (i < 0)
        return;
    jobs.modify([&](QList<Job>& list) { list[i].state = JobStates::pending{}; });
    // startRun can still refuse, for example when a Git confirmation is due; the row then simply
    // stays pending with forcedOCR set.
    startRun();
}

// Refused during a run because the run works with positions in the list, which a removal would
// shift.
void ConversionViewModel::removeJob(const QUuid& id)
{
    if (isRunning.get())
        return;
    QList<Job> removed;
    QList<Job> kept;
    for (const Job& job : jobs.get())
        (job.id == id ? removed : kept) << job;
    discardResources(removed);
    jobs = std::move(kept);
    // Reads the job list, so it has to come after the shortened list is in place.
    pruneCalendarQueue();
}

// Lets go of what a job holds beside its row. Only the kept copy is discarded on the disk; the
// finished PDF and text are not touched. A preview still showing the job keeps its own share of
// the corrections object.
void ConversionViewModel::discardResources(const QList<Job>& list)
{
    for (const Job& job : list) {
        if (const auto* done = std::get_if<JobStates::done>(&job.state); done && done->記録.控え)
            EngineRunner::作業場所の係::共有().控えを捨てる(*done->記録.控え);
        直す係たち.remove(job.id);
        addedVerdicts_.remove(job.id);
    }
}

void ConversionViewModel::pruneCalendarQueue()
{
    QSet<QUuid> listed;
    for (const Job& job : jobs.get())
        listed.insert(job.id);
    QList<予定の確認> queue = 予定の待ち.get();
    // Confirmations without a job id belong to no row and stay in the queue.
    queue.removeIf([&](const 予定の確認& c) { return c.jobID && !listed.contains(*c.jobID); });
    予定の待ち = std::move(queue);
}
