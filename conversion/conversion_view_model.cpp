/*
 * Fills in missing services, wires the job list and the running flag to their side effects, and
 * answers small questions about jobs by position or id. An assignment of `jobs` first moves the
 * stored tally, while the old list can still be read, and then refreshes the launcher count from
 * that tally. An assignment of `isRunning` takes or releases the keep-awake token in the same
 * early step. The constructor depends on its order: services are completed before they are called,
 * and `current` is set last.
 */
#include "conversion/conversion_view_model.h"

#include "archive/archive_runner.h"
#include "archive/name_proposals.h"
#include "archive/obsidian_settings.h"
#include "conversion/app_settings.h"
#include "conversion/archive_run.h"
#include "conversion/file_names.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/work_place.h"
#include "foundation/misc.h"
#include "foundation/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <cmath>

ConversionViewModel::Services ConversionViewModel::Services::standard()
{
    Services s;
    s.archiveToolsPresent = [] { return ObsidianArchive::toolsPresent(); };
    s.canArchive = [] { return ObsidianArchive::canArchive(); };
    s.engineAvailable = [] { return EngineRunner::engineExecutableURL().has_value(); };
    // Probes made when files are added wait behind a run's own probes.
    s.probeTextLayer = [](const QString& pdf) { return TextLayerProbe::probeInBackground(pdf, 0); };
    s.proposePhotoName = [](QString photo, QStringList also) {
        return ObsidianArchive::proposeName(std::move(photo), std::move(also));
    };
    s.namingToolsPresent = [] { return ObsidianArchive::namingToolsPresent(); };
    s.proposePDFName = [](QString pdf) { return ObsidianArchive::proposeName(std::move(pdf)); };
    s.archiveRedactedPDF = ArchiveRun::archiveRedactedPDF;
    return s;
}

ConversionViewModel::ConversionViewModel(QObject* parent)
    : ConversionViewModel(Services::standard(), parent)
{
}

ConversionViewModel::ConversionViewModel(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
{
    // Fills just the five entries that have no meaning when unset. The naming, redaction and
    // watcher entries stay empty if the caller left them so, because their absence switches the
    // feature off, fails the job or selects a default elsewhere.
    const Services fallback = Services::standard();
    if (!services_.archiveToolsPresent)
        services_.archiveToolsPresent = fallback.archiveToolsPresent;
    if (!services_.canArchive)
        services_.canArchive = fallback.canArchive;
    if (!services_.engineAvailable)
        services_.engineAvailable = fallback.engineAvailable;
    if (!services_.probeTextLayer)
        services_.probeTextLayer = fallback.probeTextLayer;
    if (!services_.proposePhotoName)
        services_.proposePhotoName = fallback.proposePhotoName;

    // Calling an empty std::function throws, so these reads must come after the fallbacks above.
    archiveSupported = services_.archiveToolsPresent();
    engineAvailable = services_.engineAvailable();
    Finderで開く = [](const QString& file, DesktopServices::RevealDone done) {
        DesktopServices::current().revealInFileManager(QUrl::fromLocalFile(file), std::move(done));
    };

    // The counts views ask after every change: one job's change moves them by
    // that job's difference, any other assignment counts the list anew.
    jobs.subscribeWillSet(this, [this](const QList<Job>& next) {
        // The hint is trusted only if both storage pointers match this very assignment and the row
        // keeps its id. A nested or unrelated assignment fails the test and gets a full count, so
        // a stale hint cannot skew the tally.
        const auto& hint = changingJob;
        if (hint && hint->before == jobs->constData() && hint->after == next.constData()
            && next.size() == jobs->size() && hint->index >= 0 && hint->index < next.size()
            && next.at(hint->index).id == jobs->at(hint->index).id) {
            // When a job goes from running to failed, for example, its old contribution is taken
            // off and its new one added, without visiting the other rows.
            jobTally_ -= JobTally::of(jobs->at(hint->index));
            jobTally_ += JobTally::of(next.at(hint->index));
        } else {
            jobTally_ = JobTally::of(next);
        }
    });
    // Runs after the new value is set, so `jobTally_` already describes the list being announced.
    jobs.subscribe(this, [this](const QList<Job>&) { updateDockBadge(); });
    isRunning.subscribeWillSet(this, [this](const bool& newValue) { isRunningWillChange(newValue); });

    予定の係 = new CalendarQueue(CalendarQueue::partsOf(*this), this);
    current = this;
}

ConversionViewModel::~ConversionViewModel()
{
    // Covers a model destroyed in the middle of a run, when no assignment of false would release
    // the token.
    if (noSleepToken) {
        DesktopServices::current().endKeepAwake(*noSleepToken);
        noSleepToken.reset();
    }
}

// --- Keep-awake ----------------------------------------------------------------------------

void ConversionViewModel::isRunningWillChange(bool newValue)
{
    // Called before the value is stored, so `isRunning` still holds the old one; assigning an
    // equal value changes nothing.
    if (newValue == isRunning.get())
        return;
    if (newValue) {
        // A second token would overwrite the first, which could then no longer be ended.
        if (!noSleepToken)
            noSleepToken = DesktopServices::current().beginKeepAwake(ViewModelTexts::keepAwakeReason);
    } else if (noSleepToken) {
        const auto token = *noSleepToken;
        noSleepToken.reset();
        DesktopServices::current().endKeepAwake(token);
    }
}

// --- Launcher count and attention ------------------------------------------------------------

void ConversionViewModel::updateDockBadge()
{
    const int count = jobTally_.failedWatched;
    // Reached on every assignment of `jobs` and again from the job helpers, so an unchanged count
    // must not reach the desktop.
    if (count == Dockに出した数)
        return;
    Dockに出した数 = count;
    if (!QCoreApplication::instance())
        return;
    DesktopServices::current().setLauncherCount(count);
}

void ConversionViewModel::requestAttentionIfInactive()
{
    if (isTestHost() || !QCoreApplication::instance())
        return;
    DesktopServices::current().requestAttention();
}

// --- Remaining time -----------------------------------------------------------------------------

std::optional<QString> ConversionViewModel::remainingTimeText(double f) const
{
    return remainingTimeText(f, Clock::now());
}

std::optional<QString> ConversionViewModel::remainingTimeText(double f, Clock::time_point now) const
{
    // Written as a negated comparison so that NaN is turned away too; passing it also keeps the
    // division below away from zero.
    if (!startedAt || !(f >= 0.15))
        return std::nullopt;
    const double elapsed = std::chrono::duration<double>(now - *startedAt).count();
    if (elapsed < 15)
        return std::nullopt;
    // Assumes the rest goes at the average pace so far: a quarter done after 60 seconds gives 0.75
    // * 60 / 0.25 = 180 seconds, shown as 3 minutes.
    const double remaining = (1 - f) * elapsed / f;
    if (remaining < 60)
        return ViewModelTexts::almostDone;
    // At least 60 seconds remain here, so the rounded figure is never below 1; 90 seconds rounds
    // up to 2.
    const long long minutes = std::llround(remaining / 60);
    return QStringLiteral("残り 約") + QLocale().toString(minutes) + QStringLiteral("分");
}

// --- Helpers ---------------------------------------------------------------------------------------

void ConversionViewModel::resetStillRunningJobs(const QList<int>& positions, const JobState& state)
{
    for (const int position : positions) {
        if (position < 0 || position >= jobs->size())
            continue;
        // Jobs that already reached another state keep it, so results recorded before the run
        // broke off survive.
        if (!std::holds_alternative<JobStates::running>(jobs->at(position).state))
            continue;
        jobs.modify([&](QList<Job>& list) { list[position].state = state; });
        updateDockBadge();
    }
}

void ConversionViewModel::removeItemQuietly(const QString& path)
{
    if (path.isEmpty())
        return;
    EngineRunner::removeItemNoFollow(path);
}

const FileNameControlCharacters& ConversionViewModel::fileNameControlCharacters()
{
    return ::fileNameControlCharacters();
}

bool ConversionViewModel::isRunnable(const Job& job) const
{
    // The leading `::` selects the free function; the member of the same name would otherwise hide
    // it. The save mode is read afresh at each call.
    return ::isRunnable(job, destination.get(), redactionMode.get(), archiveSupported,
                        AppSettings::shared().saveMode.get());
}

bool ConversionViewModel::hasFinishedManualJob() const
{
    return ::hasFinishedManualJob(jobs.get());
}

int ConversionViewModel::indexOfJob(const QUuid& id) const
{
    const QList<Job>& list = jobs.get();
    // A linear search; the position holds only until `jobs` changes, so callers that wait keep the
    // id instead.
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id)
            return i;
    }
    return -1;
}

QList<QUuid> ConversionViewModel::idsAt(const QList<int>& positions) const
{
    // Keeps the order of `positions`, repeats included, so the result can be shorter than the
    // input but is never rearranged.
    QList<QUuid> ids;
    for (const int i : positions) {
        if (i >= 0 && i < jobs->size())
            ids << jobs->at(i).id;
    }
    return ids;
}
