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

} // namespace

void ConversionViewModel::startWatchers()
{
    if (見張り役 || 変換の見張り役)
        return;
    if (!services_.makeWatcher && isTestHost())
        return;
    const auto make = services_.makeWatcher ? services_.makeWatcher : standardWatcher;
    const QPointer<ConversionViewModel> self(this);
    // Either watcher's round may start the waiting work of both.
    const auto nudge = [self] {
        if (self) {
            self->startArchiveWatchRun();
            self->startConversionWatchRun();
        }
    };

    // The vault watcher reads its folder from obsidian.json at every round.
    見張りのつなぎ口 archive;
    archive.フォルダ = [] { return 書庫の見張るフォルダ(); };
    archive.書庫 = [] { return ObsidianArchive::vaultURL(); };
    archive.受け取る = [self](const QString& path, const 見えたファイル& file, const std::optional<QString>& print) {
        if (self)
            self->receiveWatchedFile(path, file, print, 見張りの種類::書庫);
    };
    archive.番を回す = nudge;
    archive.様子 = [self](const std::optional<見張りの様子>& state) {
        // Only a change reaches the views.
        if (self && self->見張りの見え方.get() != state)
            self->見張りの見え方 = state;
    };
    見張り役 = make(見張りの種類::書庫, std::move(archive));
    if (見張り役)
        見張り役->始める();
    if (!self)
        return;

    見張りのつなぎ口 conversion;
    conversion.フォルダ = [] { return 変換で見張るフォルダを読む(); };
    conversion.書庫 = [] { return ObsidianArchive::vaultURL(); };
    conversion.受け取る = [self](const QString& path, const 見えたファイル& file, const std::optional<QString>& print) {
        if (self)
            self->receiveWatchedFile(path, file, print, 見張りの種類::変換);
    };
    conversion.番を回す = nudge;
    conversion.様子 = [self](const std::optional<見張りの様子>& state) {
        // Only a change reaches the views.
        if (self && self->変換の見張りの見え方.get() != state)
            self->変換の見張りの見え方 = state;
    };
    変換の見張り役 = make(見張りの種類::変換, std::move(conversion));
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
    const auto delivered = [](const Job& job) { return job.見張り && job.見張り->種類 == 見張りの種類::書庫; };
    if (!見張りの見え方->has_value() && std::none_of(jobs->cbegin(), jobs->cend(), delivered))
        return;
    // Recomputed even while another run goes on; only a change reaches the views.
    if (const std::optional<QString> reason = archiveWatchPauseReason(); reason != 見張りを止めている理由.get())
        見張りを止めている理由 = reason;
    if (isRunning.get() || 見張りを止めている理由->has_value())
        return;
    QList<int> positions;
    for (int i = 0; i < jobs->size(); ++i)
        if (delivered(jobs->at(i)) && std::holds_alternative<JobStates::pending>(jobs->at(i).state))
            positions << i;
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
    const auto delivered = [](const Job& job) { return job.見張り && job.見張り->種類 == 見張りの種類::変換; };
    if (!変換の見張りの見え方->has_value() && std::none_of(jobs->cbegin(), jobs->cend(), delivered))
        return;
    // Recomputed even while another run goes on; only a change reaches the views.
    if (const std::optional<QString> reason = conversionWatchPauseReason(); reason != 変換の見張りを止めている理由.get())
        変換の見張りを止めている理由 = reason;
    if (isRunning.get() || 変換の見張りを止めている理由->has_value())
        return;
    QList<QUuid> ids;
    for (const Job& job : jobs.get())
        if (delivered(job) && std::holds_alternative<JobStates::pending>(job.state))
            ids << job.id;
    if (ids.isEmpty())
        return;

    // Always "<stem>_orisca.pdf" beside the delivered PDF, whatever the save mode.
    SaveOptions options{AppSettings::shared().saveMode.get(), AppSettings::shared().backupFolder.get()};
    options.mode = SaveMode::newFile;
    今の回は見張りか = true;
    isRunning = true;
    completed = 0;
    total = int(ids.size());
    phaseLabel = QString();
    fraction = std::nullopt;
    etaText = std::nullopt;
    startedAt = Clock::now();
    const PaperMode paper = paperMode.get();
    const Cancellation cancellation;
    runTask = cancellation;
    ConversionRun::runConversionWatchJobs(QPointer<ConversionViewModel>(this), ids, options, paper, cancellation);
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
