// Starting, cancelling and finishing a run, clearing the list, the Git
// check answer and the values that enable and label the start button.

#include "conversion/conversion_view_model.h"

#include "archive/obsidian_settings.h"
#include "conversion/app_settings.h"
#include "conversion/archive_run.h"
#include "conversion/conversion_run.h"
#include "conversion/redaction_run.h"
#include "engine_bridge/engine_errors.h"

#include <QDir>

#include <algorithm>

namespace RunTexts {
inline const QString photoInRedaction = QStringLiteral(
    "写真は墨消しできません（黒く塗れるのはPDFだけです）。\n"
    "写真の行を消すか、「墨消しモード」を切ってください。");
inline const QString vaultMissing = QStringLiteral(
    "Obsidian書庫の場所が見つかりません。\n"
    "設定（Ctrl+,）の「Obsidian書庫」で保管庫を選び直してください。");
inline const QString photoInConversion = QStringLiteral(
    "写真は「Obsidian書庫に入れる」でだけ使えます。\n"
    "行き先を「Obsidian書庫に入れる」に変えるか、写真の行を消してください。");
inline const QString gitAnswerNotSaved =
    QStringLiteral("確かめたことを保存できませんでした。もう一度お試しください。");
inline const QString cancelledWatchedConversion = ConversionRunTexts::cancelledWatchedConversion;
inline const QString cancelledWatchedArchive =
    QStringLiteral("中止しました。次にオリスカを開いたときに、もう一度Obsidian書庫に入れます。");
inline const QString running = QStringLiteral("実行中…");
inline const QString convert = QStringLiteral("変換");
inline const QString archive = QStringLiteral("Obsidian書庫に入れる");
inline const QString converted = QStringLiteral("変換しました");
inline const QString archived = QStringLiteral("Obsidian書庫に入れました");
} // namespace RunTexts

// Passes a row of checks and then takes one of three routes: redaction, vault or conversion.
// Nothing is marked as running until all checks of the chosen route are through, so a refusal
// leaves no state to undo. The first refusal that applies is the only one reported.
void ConversionViewModel::startRun()
{
    if (isRunning.get())
        return;
    if (!engineAvailable)
        return;
    // Holds positions, not ids. They stay valid because removeJob and clearJobs refuse while
    // isRunning is set.
    QList<int> runList;
    for (int i = 0; i < jobs->size(); ++i) {
        if (isRunnable(jobs->at(i)))
            runList << i;
    }
    if (runList.isEmpty())
        return;
    // Stops without an alert, unlike the photo checks below.
    if (destination.get() == Destination::archive && hasUntitledPhotoJob())
        return;
    // Both conditions are needed: with the archive destination but archiveSupported false, the run
    // goes on as a conversion.
    const bool toVault = destination.get() == Destination::archive && archiveSupported;
    bool photoListed = false;
    for (const int i : runList)
        photoListed = photoListed || jobs->at(i).isPhoto();
    // Stands before the vault checks because redaction excludes photos for either destination.
    if (redactionMode.get() && photoListed) {
        alertMessage = RunTexts::photoInRedaction;
        return;
    }

    if (toVault) {
        if (!services_.canArchive()) {
            alertMessage = RunTexts::vaultMissing;
            return;
        }
        if (const std::optional<QString> vault = ObsidianArchive::vaultURL()) {
            // The run is not started here. The request carries 入れ始める, and once it is accepted
            // finishGitCheck calls startRun again, which repeats the checks from the top.
            if (const auto state = Git保管庫::needsConfirmation(*vault, ObsidianArchive::loadSettings())) {
                // Another sheet or a calendar confirmation is open, so the request is not put up
                // on top of it; the start has to be requested again.
                if (isPresentingSheet() || 予定の確認中->has_value())
                    return;
                git確かめ = Git確かめの依頼{*state, Git確かめの続き{Git確かめの依頼::入れ始める{}}};
                return;
            }
        }
    }

    if (redactionMode.get()) {
        // No save-option or photo check of the conversion route applies here.
        const Cancellation cancellation = beginRun(int(runList.size()));
        RedactionRun::runRedaction(QPointer<ConversionViewModel>(this), runList, toVault, cancellation);
        return;
    }

    if (toVault) {
        // beginRun comes before the run is launched, so that isRunning and runTask are set when
        // its first step executes.
        const Cancellation cancellation = beginRun(int(runList.size()));
        ArchiveRun::runArchive(QPointer<ConversionViewModel>(this), runList, cancellation);
        return;
    }

    // Photos are allowed on the vault route, which has already returned by now; what remains is
    // plain conversion.
    if (photoListed) {
        alertMessage = RunTexts::photoInConversion;
        return;
    }
    const SaveOptions options = AppSettings::shared().saveOptions();
    if (const std::optional<QString> message = options.validationMessage()) {
        alertMessage = *message;
        return;
    }

    const Cancellation cancellation = beginRun(int(runList.size()));
    // Options and paper mode are fixed here for the whole run. It follows beginRun, and finishRun
    // clears it again.
    conversionSettings = ConversionRunSettings{options, paperMode.get()};
    // Nothing awaits the task: every path of its body ends with finishRun().
    ConversionRun::runConversion(QPointer<ConversionViewModel>(this), runList, cancellation);
}

// Must be paired with finishRun, otherwise isRunning stays set and blocks further starts. The same
// cancellation goes to the run and into runTask, where cancelRun finds it.
Cancellation ConversionViewModel::beginRun(int count)
{
    isRunning = true;
    completed = 0;
    total = count;
    phaseLabel = QString();
    fraction = std::nullopt;
    etaText = std::nullopt;
    startedAt = Clock::now();
    const Cancellation cancellation;
    runTask = cancellation;
    return cancellation;
}

// Resets all run state before anything that may start the next run. In the reverse order the reset
// would wipe the flag, the cancellation and the progress of a watcher run that had just begun.
void ConversionViewModel::finishRun()
{
    isRunning = false;
    runTask.reset();
    conversionSettings.reset();
    phaseLabel = QString();
    fraction = std::nullopt;
    etaText = std::nullopt;
    startedAt.reset();
    if (!今の回は見張りか)
        requestAttentionIfInactive();
    // Cleared only after the test above has used it, and before the watcher starts below, which
    // may need it set for their own run.
    今の回は見張りか = false;
    // A calendar confirmation queued during the run is shown now.
    ConversionRun::calendarQueueOf(*this).showNextCalendarConfirmation();
    // Files the folder watchers delivered during the run start their own run.
    startArchiveWatchRun();
    startConversionWatchRun();
}

// Rows of a watcher run that are still pending are marked failed right away; the row being worked
// on is left to the run, which ends through its cancellation.
void ConversionViewModel::cancelRun()
{
    if (今の回は見張りか) {
        for (int i = 0; i < jobs->size(); ++i) {
            const Job& job = jobs->at(i);
            if (!job.見張り || !std::holds_alternative<JobStates::pending>(job.state))
                continue;
            // The text is chosen before modify is called, because job refers to an element of the
            // list being changed.
            const QString text = job.見張り->種類 == 見張りの種類::変換 ? RunTexts::cancelledWatchedConversion
                                                                      : RunTexts::cancelledWatchedArchive;
            jobs.modify([&](QList<Job>& list) { list[i].state = JobStates::failed{text}; });
            updateDockBadge();
        }
    }
    // Empty when nothing is running, in which case there is nothing to cancel.
    if (runTask)
        runTask->cancel();
    // A pending redaction review is answered as declined.
    finishRedactionReview(false);
}

void ConversionViewModel::clearJobs()
{
    if (isRunning.get())
        return;
    QList<Job> removed;
    QList<Job> kept;
    for (const Job& job : jobs.get()) {
        // A pending row from a folder watcher survives the clearing. A pending row added by hand
        // and a finished watcher row are both removed.
        const bool waiting = job.見張り && std::holds_alternative<JobStates::pending>(job.state);
        (waiting ? kept : removed) << job;
    }
    discardResources(removed);
    jobs = std::move(kept);
    updateDockBadge();
    pruneCalendarQueue();
    focusedRenameJobID = std::nullopt;
}

// Clears the request first, so the sheet is gone whatever follows. A declined answer saves nothing
// and starts nothing; an accepted one is saved and then the stored continuation is carried out.
void ConversionViewModel::finishGitCheck(const Git確かめの依頼& shown, bool accepted)
{
    // A copy: `shown` may be the very request held in git確かめ, cleared here.
    const Git確かめの依頼 request = shown;
    git確かめ = std::nullopt;
    if (!accepted)
        return;
    try {
        // Saved before continuing, since startRun asks needsConfirmation again. If saving fails,
        // neither the vault nor the run is touched.
        Git保管庫::saveAcknowledgement(request.様子.根, request.様子.送り先);
    } catch (const std::exception& error) {
        alertMessage = userMessage(error, RunTexts::gitAnswerNotSaved);
        return;
    }
    if (const auto* vault = std::get_if<Git確かめの依頼::保管庫にする>(&request.続き)) {
        const QString folder = vault->url.isLocalFile() ? vault->url.toLocalFile() : vault->url.toString();
        try {
            ObsidianArchive::setVault(folder);
        } catch (const std::exception& error) {
            alertMessage = userMessage(error, RunTexts::gitAnswerNotSaved);
            return;
        }
        // Changed only after setVault has succeeded, so the setting and the vault do not drift
        // apart on a failure.
        AppSettings::shared().obsidianVault = folder;
        if (vault->行き先も)
            destination = Destination::archive;
    } else if (std::holds_alternative<Git確かめの依頼::入れ始める>(request.続き)) {
        startRun();
    }
    // A folder watcher that waited for the confirmation may start now.
    startArchiveWatchRun();
    startConversionWatchRun();
}

QString ConversionViewModel::runButtonTitle() const
{
    if (isRunning.get())
        return RunTexts::running;
    const bool toVault = destination.get() == Destination::archive;
    // An empty list shows the action, such as RunTexts::convert. The finished wording appears only
    // when nothing is left to run and at least one manual job is finished.
    if (hasRunnableJobs() || !hasFinishedManualJob())
        return toVault ? RunTexts::archive : RunTexts::convert;
    return toVault ? RunTexts::archived : RunTexts::converted;
}

bool ConversionViewModel::hasRunnableJobs() const
{
    for (const Job& job : jobs.get()) {
        if (isRunnable(job))
            return true;
    }
    return false;
}

bool ConversionViewModel::hasUntitledPhotoJob() const
{
    return jobTally_.untitledPhotos > 0;
}

// Does not cover the calendar confirmation; startRun tests 予定の確認中 separately beside it.
bool ConversionViewModel::isPresentingSheet() const
{
    return previewItem->has_value() || showHistory.get() || showDictionary.get() || showUsage.get()
        || redactionSession.get() != nullptr || git確かめ->has_value();
}
