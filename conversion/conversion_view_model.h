#pragma once
// ConversionViewModel: the one model behind the main window. It holds the
// job list, the choices for the next run, the progress of the running one,
// the requests that open sheets and alerts, the folder watchers and the
// calendar confirmation queue, and the operations on them.
//
// A main-thread object. Its observed fields announce every assignment to the
// views (an equal value included); every assignment of `jobs` refreshes the
// launcher count. Tasks it starts hold it through a QPointer and drop their
// result when it is gone; after every await they look their job up again by
// id.
//
// Sources by topic: conversion_view_model.cpp (state, keep-awake, launcher
// count, attention, remaining time, helpers), view_model_add_files.cpp
// (adding files, probes, photo jobs), view_model_job_actions.cpp (rename,
// preview, reveal, re-run, remove), view_model_start_run.cpp (the run start),
// view_model_corrections.cpp (corrections objects and the apply step),
// redaction_run.cpp (the redaction run and its review answer).

#include "archive/git_vault.h"
#include "conversion/calendar_queue.h"
#include "conversion/job.h"
#include "conversion/job_tally.h"
#include "conversion/preview_item.h"
#include "conversion/view_model_types.h"
#include "engine_bridge/text_layer_probe.h"
#include "foundation/cancellation.h"
#include "foundation/observed.h"
#include "platform/desktop_services.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class FileNameControlCharacters;

// The user texts of the job list.
namespace ViewModelTexts {
inline const QString photosNeedArchiveTools = QStringLiteral(
    "写真は、Obsidian書庫に入れるための入り口です。\n"
    "このパソコンでは Obsidian書庫の機能を動かせません（必要な部品が見つかりませんでした）。");
inline const QString photosNeedArchiveDestination = QStringLiteral(
    "写真は「Obsidian書庫に入れる」を選んでいるときだけ受け取れます。\n"
    "行き先を「Obsidian書庫に入れる」に変えてから、もう一度落としてください。");
inline const QString photosNeedVault = QStringLiteral(
    "写真は、Obsidian書庫に入れるための入り口です。\n"
    "設定（Ctrl+,）の「Obsidian書庫」で保管庫を選ぶと使えます。");
inline const QString renameFailed = QStringLiteral("名前を変更できませんでした。");
inline const QString outputMissingWhy = QStringLiteral(
    "別のディスクへ移したときや、ほかのアプリに取り込んで元のファイルを消したとき、消したときに、"
    "こうなります。ディスクを取り外したときも同じです。");
inline const QString renameOutputMissing =
    QStringLiteral("出来上がったPDFが見つからないため、名前を変更できませんでした。\n") + outputMissingWhy;
inline const QString almostDone = QStringLiteral("まもなく完了");
inline const QString keepAwakeReason = QStringLiteral("PDFの変換");
// The alert for PDFs (or photos) that were handed in but are FIFOs, sockets
// or devices: the names of the first few, then how many more.
QString notRegularFiles(const QStringList& paths);
// The alerts for an add that listed nothing because the named files do not
// exist, or are neither PDFs nor photos the destination takes.
QString missingFiles(const QStringList& paths);
QString notPDFFiles(const QStringList& paths);
} // namespace ViewModelTexts

class ConversionViewModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    // What the model asks of the outside world; tests replace single entries.
    struct Services {
        // The vault archive's tools are present (read once, at creation).
        std::function<bool()> archiveToolsPresent;
        // The tools are present and a vault folder is chosen and exists.
        std::function<bool()> canArchive;
        // The engine program is there (read once, at creation).
        std::function<bool()> engineAvailable;
        // Starts the text-layer probe of a newly added PDF off the main thread.
        std::function<QFuture<TextLayerProbe::Verdict>(const QString& pdf)> probeTextLayer;
        // How many of those probes run at once (0: one per core); the others
        // wait in line, so that a big add neither floods the thread pool nor
        // the event loop.
        int probesAtOnce = 0;
        // The title the archive tool proposes for photos; never fails (the
        // first photo's name without its extension when nothing better).
        std::function<QCoro::Task<QString>(QString photo, QStringList also)> proposePhotoName;
        // The archive script's name-only run can work; unset: it cannot.
        std::function<bool()> namingToolsPresent;
        // The title that run proposes for a PDF, none when the file keeps its
        // name; may raise. Unset: no proposals.
        std::function<QCoro::Task<std::optional<QString>>(QString pdf)> proposePDFName;
        // Makes one folder watcher of `kind` with the given callbacks (not
        // started). Unset: the standard watcher with its ledger in the data
        // folder, which is never made inside the test host.
        std::function<std::shared_ptr<フォルダの見張り>(見張りの種類 kind, 見張りのつなぎ口 ends)> makeWatcher;
        // The vault variant of a redaction run: files the blacked-out `pdf`
        // of job `id` into the vault (no photos, no name), marks the outcome
        // as blacked out and records it in the job as for any archived paper,
        // without statistics. Raises what the archive raises (the job then
        // fails). Unset: such a job fails.
        std::function<QCoro::Task<>(QPointer<ConversionViewModel> model, QUuid id, QString pdf,
                                    Cancellation cancellation)>
            archiveRedactedPDF;

        static Services standard();
    };

    explicit ConversionViewModel(QObject* parent = nullptr);
    explicit ConversionViewModel(Services services, QObject* parent = nullptr);
    ~ConversionViewModel() override;

    // The living instance (non-owning): null before it exists and after it is gone.
    static inline QPointer<ConversionViewModel> current;

    // --- Fields, in declaration order -------------------------------------------------
    Observed<QList<Job>> jobs;                            // 1  refreshes the launcher count
    int 入った回の数え = 0;                               // 2  add batch counter
    Observed<int> 人が足した合図{0};                       // 3  +1 after a user add listed new jobs
    Observed<bool> writeTxt{false};                       // 4
    Observed<bool> redactionMode{false};                  // 5
    Observed<std::shared_ptr<RedactionSession>> redactionSession; // 6  null: none
    Observed<PaperMode> paperMode{PaperMode::doc};        // 7
    Observed<Destination> destination{Destination::save}; // 8
    bool archiveSupported = false;                        // 9  set once at creation
    Observed<std::optional<QUuid>> focusedRenameJobID;    // 10
    Observed<bool> isRunning{false};                      // 11 keeps the computer awake while true
    Observed<int> completed{0};                           // 12
    Observed<int> total{0};                               // 13
    Observed<QString> phaseLabel;                         // 14
    Observed<std::optional<double>> fraction;             // 15
    Observed<std::optional<QString>> etaText;             // 16
    Observed<bool> showHistory{false};                    // 17
    Observed<bool> showUsage{false};                      // 18
    Observed<bool> showDictionary{false};                 // 19
    Observed<std::optional<PreviewItem>> previewItem;     // 20
    Observed<std::optional<QString>> alertMessage;        // 21
    Observed<std::optional<Git確かめの依頼>> git確かめ;    // 22
    Observed<std::optional<QString>> renameMessage;       // 23
    Observed<std::optional<QString>> 見つからない知らせ;   // 24
    std::shared_ptr<フォルダの見張り> 見張り役;            // 25 the vault watcher (null: none)
    Observed<std::optional<見張りの様子>> 見張りの見え方;   // 26
    Observed<std::optional<QString>> 見張りを止めている理由; // 27
    bool 今の回は見張りか = false;                        // 28
    std::shared_ptr<フォルダの見張り> 変換の見張り役;      // 29 the conversion watcher (null: none)
    Observed<std::optional<見張りの様子>> 変換の見張りの見え方;   // 30
    Observed<std::optional<QString>> 変換の見張りを止めている理由; // 31
    bool engineAvailable = false;                         // 32 set once at creation
    std::optional<Cancellation> runTask;                  // 33 cancels the running task
    // The settings a conversion run started with, which its steps read: a
    // change in the settings during the run reaches no job of it. Set where a
    // conversion run starts, cleared by finishRun().
    struct ConversionRunSettings {
        SaveOptions save;
        PaperMode paper = PaperMode::doc;
    };
    std::optional<ConversionRunSettings> conversionSettings;
    std::function<void(bool)> redactionContinuation;      // 34 one-shot; empty: none
    std::optional<Clock::time_point> startedAt;           // 35
    QHash<QUuid, std::shared_ptr<直す係>> 直す係たち;      // 36
    // 37 shows a file in the file manager; `done` is told whether anything took it
    std::function<void(const QString& file, DesktopServices::RevealDone done)> Finderで開く;
    int Dockに出した数 = 0;                               // 38 the count last put on the launcher
    Observed<std::optional<予定の確認>> 予定の確認中;       // 39
    Observed<QList<予定の確認>> 予定の待ち;                // 40
    std::optional<予定の確認> 出したままの確認;             // 41
    QSet<QString> 受け箱から積んだ;                        // 42
    QList<QMetaObject::Connection> 受け箱の合図;           // 43
    std::optional<DesktopServices::ActivityToken> noSleepToken; // 44
    Observed<std::optional<QString>> 開けない知らせ; // the file manager could not be opened

    // --- State mechanisms and helpers ----------------------------------------------------
    // Puts the number of failed watched jobs on the launcher (when it changed).
    void updateDockBadge();
    // Asks for the user's attention when the application is not in front;
    // nothing inside the test host.
    void requestAttentionIfInactive();
    // "まもなく完了" or "残り 約N分" for the fraction `f`; none before 15 % or
    // 15 seconds of the run, or without a start time.
    std::optional<QString> remainingTimeText(double f) const;
    std::optional<QString> remainingTimeText(double f, Clock::time_point now) const;
    // Sets every job at `positions` that is still running to `state`.
    void resetStillRunningJobs(const QList<int>& positions, const JobState& state);
    // Removes a file or folder tree without following links; ignores failures.
    static void removeItemQuietly(const QString& path);
    static const FileNameControlCharacters& fileNameControlCharacters();

    // Whether the next manual run would take `job`.
    bool isRunnable(const Job& job) const;
    // Some job is done and was not delivered by a watcher.
    bool hasFinishedManualJob() const;

    // The position of the first job with `id`, or -1.
    int indexOfJob(const QUuid& id) const;
    // The ids of the jobs at `positions` (positions out of range are left out).
    QList<QUuid> idsAt(const QList<int>& positions) const;

    // Changes the job at `index` in one assignment of `jobs`. While that
    // assignment is announced, `changingJob` says which job changed between
    // which two lists (by their storage): a view of a long list that has seen
    // `before` then looks at that one job instead of comparing every job.
    struct JobChange {
        int index = -1;
        const Job* before = nullptr;
        const Job* after = nullptr;
    };
    template <class F>
    void changeJobAt(int index, F&& change)
    {
        const std::optional<JobChange> outer = changingJob;
        JobChange hint{index, jobs->constData(), nullptr};
        jobs.modify([&](QList<Job>& list) {
            change(list[index]);
            hint.after = list.constData();
            changingJob = hint; // announced with the new value, which keeps this storage
        });
        changingJob = outer;
    }
    std::optional<JobChange> changingJob;
    // Changes the job `id` (one assignment of `jobs`) and refreshes the
    // launcher count; false when no job has that id.
    template <class F>
    bool changeJobWithID(const QUuid& id, F&& change)
    {
        const int i = indexOfJob(id);
        if (i < 0)
            return false;
        changeJobAt(i, change);
        updateDockBadge();
        return true;
    }
    // The job `id`, or null when it is gone (valid until `jobs` changes).
    const Job* jobWithID(const QUuid& id) const
    {
        const int i = indexOfJob(id);
        return i < 0 ? nullptr : &jobs->at(i);
    }

    // --- Adding files ---------------------------------------------------------------------
    // Adds the PDFs (and, on the vault route, photos) among `urls` and in the
    // folders among them; only local files are taken. Adds land in the order
    // they were asked for. A large add (from `addOnPoolFrom` files) makes its
    // jobs on the file work pool and lands a moment later, and so does any
    // add asked for while an earlier one has not landed; a small add alone
    // lands before this returns. `whenAdded` is called once the add has
    // landed, with the number of rows it added.
    void addFiles(const QList<QUrl>& urls, std::function<void(qsizetype added)> whenAdded = {});
    static constexpr qsizetype addOnPoolFrom = 1000;
    // Some add has not landed yet.
    bool isAdding() const { return !addsUnderWay_.empty(); }
    // The files to consider for one dropped path (a folder's direct entries):
    // regular files only (a link counts as the file it names). Entries with an
    // acceptable name that are FIFOs, sockets or devices go to `refused`.
    static QStringList acceptableFiles(const QString& path, bool photos, QStringList* refused = nullptr);
    // Starts the background probe or title proposal of each listed job.
    void probeAddedJobs(const QList<QUuid>& ids);
    // The verdict the probe gave when the job `id` was added, with the file
    // it read; none when it was not probed then (or is not stored yet).
    std::optional<TextLayerProbe::Verdict> verdictFromAdding(const QUuid& id) const;
    void proposePhotoTitle(const QUuid& id);
    // Replaces a pending multi-photo job by one job per photo.
    void splitPhotoJob(const QUuid& id);
    void setConfirmedTitle(const std::optional<QString>& title, const QUuid& id);
    // Newest add first; stable within an add.
    static QList<Job> jobsInDisplayOrder(const QList<Job>& jobs);

    // --- Job actions ----------------------------------------------------------------------
    // Renaming, the preview and revealing find a moved output first; that
    // search runs on the file work pool, so they finish after they return.
    void renameOutput(const QUuid& id, const QString& typedName);
    static std::optional<QString> sanitizedFileName(const QString& typed);
    void showPreview(const Job& job);
    // The kept copy when it exists, else the located output; none unless done.
    // Blocks on the disk: for the file work pool.
    static std::optional<QString> previewPDF(const Job& job);
    void revealOutput(const Job& job);
    // True when the output was found and handed to the file manager;
    // `cannotOpen` is told the file afterwards when nothing could show it.
    static QCoro::Task<bool> revealOutputForPreview(Job job, QPointer<ConversionViewModel> model,
                                                   std::function<void(const QString& file)> cannotOpen);
    void rerunWithOCR(const QUuid& id);
    void removeJob(const QUuid& id);
    void discardResources(const QList<Job>& list);
    // The corrections object of `job`: the stored one; else a new one, stored
    // only when the job's materials were found (view_model_corrections.cpp).
    std::shared_ptr<直す係> correctionHelper(const Job& job);
    // Puts the corrections of `helper` into its job's finished PDF as a run of
    // its own, or refuses; reports through the object's notice.
    void applyCorrections(直す係* helper);
    void pruneCalendarQueue();

    // Where the finished output of `job` is now, found through its recorded
    // identity only; none when it is not done, has no identity or is gone.
    // It may search the home folder for seconds: for the file work pool.
    static std::optional<QString> locateOutput(const Job& job);
    // The same search on the file work pool.
    static QFuture<std::optional<QString>> locateOutputLater(const Job& job);

    // --- Folder watchers (view_model_watch.cpp) -------------------------------------------
    // Makes and starts the watchers, once per model (the main window calls
    // it each time it is shown).
    void startWatchers();
    // A new, complete file from the watcher of `kind`: a pending watched job,
    // then the automatic starts are tried.
    void receiveWatchedFile(const QString& path, const 見えたファイル& file, const std::optional<QString>& 指紋,
                            見張りの種類 kind);
    // Starts the run of the watched conversion jobs that wait, or records
    // why they have to wait; safe to call at any time.
    void startConversionWatchRun();
    std::optional<QString> conversionWatchPauseReason() const;
    // The same for the papers the vault watcher delivered: filed into the
    // vault by the archive run.
    void startArchiveWatchRun();
    std::optional<QString> archiveWatchPauseReason() const;
    // The watcher of `kind`; null when there is none.
    フォルダの見張り* watcherOf(見張りの種類 kind) const;
    // Tells every watcher about an output this application placed.
    void tellWatchersPlaced(const QString& pdf);
    // Records the outcome of a watched job in its watcher's ledger; nothing
    // for a job no watcher delivered.
    void tellWatcherResult(const Job& job, bool taken);

    // --- Runs (view_model_start_run.cpp; the conversion run is conversion_run.h) ----------
    // Starts a manual run of the runnable jobs: the gates in their order
    // (silent refusals, alerts, the Git check request), then the run task.
    void startRun();
    // The run start shared by every route: the run state set for `count`
    // jobs and a new cancellation token kept in `runTask`.
    Cancellation beginRun(int count);
    // The end of every run: the run state cleared (the counts stay), the
    // attention request after a manual run, the next calendar confirmation.
    void finishRun();
    // Cancels the run in progress; in a watcher's run the watched jobs still
    // waiting fail with their retry text.
    void cancelRun();
    // Removes every job except watched ones waiting for their run; nothing
    // while a run is going on.
    void clearJobs();
    // The answer of the Git check sheet shown for `request`.
    void finishGitCheck(const Git確かめの依頼& request, bool accepted);
    QString runButtonTitle() const;
    bool hasRunnableJobs() const;
    bool hasUntitledPhotoJob() const;
    // Counts over the current list, kept up to date with each change.
    const JobTally& jobTally() const { return jobTally_; }
    bool isPresentingSheet() const;

    // Hands a progress report of a run to the main thread (callable on any
    // thread); `sink` applies it there while the model lives.
    using ProgressSink = void (ConversionViewModel::*)(const QString& label, double fraction);
    static void forwardProgress(const QPointer<ConversionViewModel>& model, const QString& label, double fraction,
                                ProgressSink sink);
    // The sink of a conversion's progress: dropped when no run is going on;
    // never moves the fraction backwards.
    void showConversionProgress(const QString& label, double fraction);
    // The sink of the archive script's and a redaction's progress: the same
    // rule without a remaining-time text.
    void showArchiveProgress(const QString& label, double fraction);

    // Answers the waiting redaction review (redaction_run.cpp): takes the
    // stored continuation (leaving none), clears `redactionSession` and
    // resumes the run with `answer`. Nothing when no review waits, so a
    // second answer does nothing.
    void finishRedactionReview(bool answer);

    const Services& services() const { return services_; }

    // The calendar confirmation queue (a child of this model).
    CalendarQueue* 予定の係 = nullptr;

private:
    void isRunningWillChange(bool newValue);
    // Shows a progress report while a run is going on, unless it would move
    // the fraction backwards; true when it was taken.
    bool takeProgress(const QString& label, double fraction);
    // Probe verdicts that arrive close together are stored together, in one
    // assignment of `jobs`: ten thousand added files must not mean ten
    // thousand copies of the whole list back to back.
    void takeProbeVerdict(const QUuid& id, const TextLayerProbe::Verdict& verdict);
    void storeProbeVerdicts();
    void startWaitingProbes();
    static QCoro::Task<> renameLater(QPointer<ConversionViewModel> model, QUuid id, QString typedName);
    static QCoro::Task<> previewLater(QPointer<ConversionViewModel> model, Job job);
    static QCoro::Task<> revealLater(QPointer<ConversionViewModel> model, Job job);
    static QCoro::Task<> awaitProbe(QPointer<ConversionViewModel> model, QUuid id,
                                    QFuture<TextLayerProbe::Verdict> probe);
    static QCoro::Task<> applyCorrectionsTask(QPointer<ConversionViewModel> model, QPointer<直す係> helper, Job job);
    static QCoro::Task<> awaitPhotoTitle(QPointer<ConversionViewModel> model, QUuid id,
                                         QCoro::Task<QString> proposal, QString fallback);

    Services services_;
    QSet<QUuid> renaming_;                         // jobs whose output is being renamed
    JobTally jobTally_; // the counts of the current list
    QHash<QUuid, TextLayerProbe::Verdict> probeVerdicts_;   // arrived, not yet stored
    QHash<QUuid, TextLayerProbe::Verdict> addedVerdicts_;   // stored, by job
    bool probeVerdictsScheduled_ = false;
    struct WaitingProbe {
        QUuid id;
        QString input;
    };
    std::deque<WaitingProbe> waitingProbes_;
    int probesRunning_ = 0;
    bool startingProbes_ = false;
    struct AddUnderWay;
    std::deque<std::shared_ptr<AddUnderWay>> addsUnderWay_; // in the order asked for
    void landReadyAdds();
    void landAdd(AddUnderWay& add);
};
