// The folder watchers seen from the job list: making them, turning a
// delivered file into a watched job, starting the watched runs without a
// click (or recording why the files wait), the watched conversion run, and
// the records that go back into the watchers' ledgers.

#include "conversion/conversion_view_model.h"

#include "archive/git_vault.h"
#include "archive/obsidian_settings.h"
#include "conversion/app_settings.h"
#include "conversion/archive_run.h"
#include "conversion/conversion_run.h"
#include "foundation/misc.h"
#include "watch/folder_watcher.h"
#include "watch/watch_settings.h"

namespace WatchRunTexts {
inline const QString noEngine = QStringLiteral(
    "このパソコンでは変換を動かせないので、届いたPDFを変換せずに待っています。アプリを入れ直すと直ることがあります。");
inline const QString redactionOn = QStringLiteral(
    "「墨消しモード」を入れている間は、届いたPDFを変換せずに待っています。墨消しモードを切ると、変換を始めます。");
inline const QString noArchive = QStringLiteral(
    "このパソコンでは Obsidian書庫の機能を動かせないので、届いたPDFを入れずに待っています。アプリを入れ直すと直ることがあります。");
inline const QString noVault = QStringLiteral(
    "Obsidian書庫の場所が見つからないので、届いたPDFを入れずに待っています。設定（Ctrl+,）の「Obsidian書庫」で保管庫を選び直してください。");
inline const QString gitUnconfirmed = QStringLiteral(
    "Obsidian書庫の Git の送り先を、まだ確かめていないので、届いたPDFを入れずに待っています。設定（Ctrl+,）の「Obsidian書庫」で「確かめる…」を押してください。");
inline const QString redactionOnArchive = QStringLiteral(
    "「墨消しモード」を入れている間は、黒く塗らずに入ってしまわないよう、届いたPDFを入れずに待っています。墨消しモードを切ると、入り始めます。");
} // namespace WatchRunTexts

namespace {

std::shared_ptr<フォルダの見張り> standardWatcher(見張りの種類 kind, 見張りのつなぎ口 ends)
{
    const QString ledger = kind == 見張りの種類::書庫 ? 書庫の帳面の場所() : 変換の帳面の場所();
    return std::make_shared<フォルダの見張り>(std::move(ends), kind, ledger, 20.0, 60.0, 600.0);
}

using StateField = Observed<std::optional<見張りの様子>> ConversionViewModel::*;

// The callbacks of the watcher of `kind`: its folder read afresh at every
// round, the vault for the overlap test, deliveries into the job list, a
// nudge that tries both watched starts, and its state published into
// `state` (only a change reaches the views). Nothing reaches a model that
// is gone.
見張りのつなぎ口 watcherEnds(QPointer<ConversionViewModel> self, 見張りの種類 kind,
                             std::function<std::optional<QString>()> folder, StateField state)
{
    見張りのつなぎ口 ends;
    ends.フォルダ = std::move(folder);
    ends.書庫 = [] { return ObsidianArchive::vaultURL(); };
    ends.受け取る = [self, kind](const QString& path, const 見えたファイル& file, const std::optional<QString>& print) {
        if (self)
            self->receiveWatchedFile(path, file, print, kind);
    };
    ends.番を回す = [self] {
        if (self) {
            self->startArchiveWatchRun();
            self->startConversionWatchRun();
        }
    };
    ends.様子 = [self, state](const std::optional<見張りの様子>& reported) {
        if (self && ((*self).*state).get() != reported)
            (*self).*state = reported;
    };
    return ends;
}

// The gate and the pause reason that both watched starts share. Nothing
// happens while the watcher of `kind` reports no state and no job of the
// list came from it. Otherwise the reason is recomputed into `pause` (also
// during another run; only a change reaches the views), and the positions
// of that watcher's pending jobs are given when a run may start now.
QList<int> watchedJobsToStart(ConversionViewModel& model, 見張りの種類 kind, StateField state,
                              Observed<std::optional<QString>> ConversionViewModel::*pause,
                              const std::function<std::optional<QString>()>& reason)
{
    const auto delivered = [kind](const Job& job) { return job.見張り && job.見張り->種類 == kind; };
    const QList<Job>& jobs = model.jobs.get();
    if (!(model.*state)->has_value() && std::none_of(jobs.cbegin(), jobs.cend(), delivered))
        return {};
    if (const std::optional<QString> now = reason(); now != (model.*pause).get())
        model.*pause = now;
    if (model.isRunning.get() || (model.*pause)->has_value())
        return {};
    QList<int> positions;
    for (int i = 0; i < jobs.size(); ++i)
        if (delivered(jobs.at(i)) && std::holds_alternative<JobStates::pending>(jobs.at(i).state))
            positions << i;
    return positions;
}

} // namespace

void ConversionViewModel::startWatchers()
{
    if (見張り役 || 変換の見張り役)
        return;
    if (!services_.makeWatcher && isTestHost())
        return;
    const auto make = services_.makeWatcher ? services_.makeWatcher : standardWatcher;
    const QPointer<ConversionViewModel> self(this);
    // The vault watcher's folder is in obsidian.json, the conversion watcher's in the user defaults.
    見張り役 = make(見張りの種類::書庫, watcherEnds(self, 見張りの種類::書庫, [] { return 書庫の見張るフォルダ(); },
                                                 &ConversionViewModel::見張りの見え方));
    if (見張り役)
        見張り役->始める();
    if (!self)
        return;
    変換の見張り役 = make(見張りの種類::変換, watcherEnds(self, 見張りの種類::変換, [] { return 変換で見張るフォルダを読む(); },
                                                       &ConversionViewModel::変換の見張りの見え方));
    if (変換の見張り役)
        変換の見張り役->始める();
}

void ConversionViewModel::receiveWatchedFile(const QString& path, const 見えたファイル& file,
                                             const std::optional<QString>& 指紋, 見張りの種類 kind)
{
    Job job;
    job.input = path;
    job.見張り = 見張りの控え{file, 指紋, kind};
    job.入った回 = ++入った回の数え;
    jobs.modify([&](QList<Job>& list) { list.append(job); });
    startArchiveWatchRun();
    startConversionWatchRun();
}

std::optional<QString> ConversionViewModel::archiveWatchPauseReason() const
{
    if (!engineAvailable || !archiveSupported)
        return WatchRunTexts::noArchive;
    if (!services_.canArchive())
        return WatchRunTexts::noVault;
    if (const std::optional<QString> vault = ObsidianArchive::vaultURL();
        vault && Git保管庫::needsConfirmation(*vault, ObsidianArchive::loadSettings()))
        return WatchRunTexts::gitUnconfirmed;
    if (redactionMode.get())
        return WatchRunTexts::redactionOnArchive;
    return std::nullopt;
}

void ConversionViewModel::startArchiveWatchRun()
{
    const QList<int> positions =
        watchedJobsToStart(*this, 見張りの種類::書庫, &ConversionViewModel::見張りの見え方,
                           &ConversionViewModel::見張りを止めている理由, [this] { return archiveWatchPauseReason(); });
    if (positions.isEmpty())
        return;
    今の回は見張りか = true;
    const Cancellation cancellation = beginRun(int(positions.size()));
    // Nothing awaits the task: its body ends every path with finishRun().
    ArchiveRun::runArchive(QPointer<ConversionViewModel>(this), positions, cancellation);
}

std::optional<QString> ConversionViewModel::conversionWatchPauseReason() const
{
    if (!engineAvailable)
        return WatchRunTexts::noEngine;
    if (redactionMode.get())
        return WatchRunTexts::redactionOn;
    return std::nullopt;
}

void ConversionViewModel::startConversionWatchRun()
{
    const QList<int> positions =
        watchedJobsToStart(*this, 見張りの種類::変換, &ConversionViewModel::変換の見張りの見え方,
                           &ConversionViewModel::変換の見張りを止めている理由, [this] { return conversionWatchPauseReason(); });
    if (positions.isEmpty())
        return;
    // Always "<stem>_orisca.pdf" beside the delivered PDF, whatever the save mode.
    SaveOptions options = AppSettings::shared().saveOptions();
    options.mode = SaveMode::newFile;
    const QList<QUuid> ids = idsAt(positions);
    今の回は見張りか = true;
    const Cancellation cancellation = beginRun(int(ids.size()));
    conversionSettings = ConversionRunSettings{options, paperMode.get()};
    // Nothing awaits the task: its body ends every path with finishRun().
    ConversionRun::runConversionWatchJobs(QPointer<ConversionViewModel>(this), ids, cancellation);
}

フォルダの見張り* ConversionViewModel::watcherOf(見張りの種類 kind) const
{
    return (kind == 見張りの種類::書庫 ? 見張り役 : 変換の見張り役).get();
}

void ConversionViewModel::tellWatchersPlaced(const QString& pdf)
{
    for (フォルダの見張り* watcher : {watcherOf(見張りの種類::書庫), watcherOf(見張りの種類::変換)})
        if (watcher)
            watcher->置いたものを記す(pdf);
}

void ConversionViewModel::tellWatcherResult(const Job& job, bool taken)
{
    if (!job.見張り)
        return;
    if (フォルダの見張り* watcher = watcherOf(job.見張り->種類))
        watcher->結果を記す(job.input, job.見張り->見え方, job.見張り->指紋, taken);
}
