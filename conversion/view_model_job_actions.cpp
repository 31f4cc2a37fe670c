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

#include <QFileInfo>

namespace {

// The path with symbolic links resolved as far as it exists.
QString resolved(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QFileInfo(path).absoluteFilePath() : canonical;
}

} // namespace

std::optional<QString> ConversionViewModel::locateOutput(const Job& job)
{
    const auto* done = std::get_if<JobStates::done>(&job.state);
    if (!done || !done->記録.番号)
        return std::nullopt;
    QStringList elsewhere;
    if (!job.input.isEmpty())
        elsewhere << QFileInfo(job.input).absolutePath();
    return done->記録.番号->今の場所(done->pdf, elsewhere);
}

std::optional<QString> ConversionViewModel::sanitizedFileName(const QString& typed)
{
    return ::sanitizedFileName(typed);
}

void ConversionViewModel::renameOutput(const QUuid& id, const QString& typedName)
{
    int i = indexOfJob(id);
    if (i < 0)
        return;
    const Job job = jobs->at(i);
    if (!job.proposedName)
        return;
    const std::optional<QString> name = sanitizedFileName(typedName);
    if (!name)
        return;

    if (std::holds_alternative<JobStates::skipped>(job.state)) {
        EngineRunner::RenamedOutputs renamed;
        try {
            renamed = EngineRunner::renameOutputs(job.input, std::nullopt, *name);
        } catch (const std::exception& error) {
            renameMessage = userMessage(error, ViewModelTexts::renameFailed);
            return;
        }
        i = indexOfJob(id);
        if (i < 0)
            return;
        jobs.modify([&](QList<Job>& list) { list[i].input = renamed.pdf; });
    } else if (const auto* done = std::get_if<JobStates::done>(&job.state)) {
        const std::optional<QString> located = locateOutput(job);
        if (!located) {
            renameMessage = ViewModelTexts::renameOutputMissing;
            return;
        }
        // The text file moves along only while the PDF is where it was placed.
        const bool inPlace = resolved(*located) == resolved(done->pdf);
        const std::optional<QString> txt = inPlace ? done->txt : std::nullopt;
        EngineRunner::RenamedOutputs renamed;
        try {
            renamed = EngineRunner::renameOutputs(*located, txt, *name);
        } catch (const std::exception& error) {
            renameMessage = userMessage(error, ViewModelTexts::renameFailed);
            return;
        }
        JobStates::done updated = *done;
        updated.pdf = renamed.pdf;
        if (inPlace)
            updated.txt = renamed.txt;
        updated.記録.番号 = ファイルの番号::調べる(renamed.pdf);
        i = indexOfJob(id);
        if (i < 0)
            return;
        jobs.modify([&](QList<Job>& list) { list[i].state = updated; });
    } else {
        return;
    }

    i = indexOfJob(id);
    if (i >= 0)
        jobs.modify([&](QList<Job>& list) { list[i].proposedName.reset(); });
    if (focusedRenameJobID.get() == id)
        focusedRenameJobID = std::nullopt;
}

std::optional<QString> ConversionViewModel::previewPDF(const Job& job) const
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
    const auto* done = std::get_if<JobStates::done>(&job.state);
    if (!done)
        return;
    const std::optional<QString> located = locateOutput(job);
    PreviewItem item;
    item.pdf = previewPDF(job);
    item.名前 = QFileInfo(located.value_or(done->pdf)).fileName();
    item.ocr = done->ocr;
    item.直す = correctionHelper(job);
    item.Finderで見せる = [job, model = QPointer<ConversionViewModel>(this)] {
        return revealOutputForPreview(job, model);
    };
    previewItem = std::move(item);
}

void ConversionViewModel::revealOutput(const Job& job)
{
    if (const std::optional<QString> located = locateOutput(job)) {
        Finderで開く(*located);
        return;
    }
    見つからない知らせ = ViewModelTexts::outputMissingWhy;
}

bool ConversionViewModel::revealOutputForPreview(const Job& job, const QPointer<ConversionViewModel>& model)
{
    if (!model)
        return false;
    const std::optional<QString> located = locateOutput(job);
    if (!located)
        return false;
    model->Finderで開く(*located);
    return true;
}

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
    startRun();
}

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
    pruneCalendarQueue();
}

void ConversionViewModel::discardResources(const QList<Job>& list)
{
    for (const Job& job : list) {
        if (const auto* done = std::get_if<JobStates::done>(&job.state); done && done->記録.控え)
            EngineRunner::作業場所の係::共有().控えを捨てる(*done->記録.控え);
        直す係たち.remove(job.id);
    }
}

void ConversionViewModel::pruneCalendarQueue()
{
    QSet<QUuid> listed;
    for (const Job& job : jobs.get())
        listed.insert(job.id);
    QList<予定の確認> queue = 予定の待ち.get();
    queue.removeIf([&](const 予定の確認& c) { return c.jobID && !listed.contains(*c.jobID); });
    予定の待ち = std::move(queue);
}
