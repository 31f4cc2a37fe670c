#pragma once
// A folder watcher (フォルダの見張り): looks at one folder every 4 seconds
// (and soon after its entries change), waits until each new PDF has stayed
// unchanged for 20 seconds and is complete, and hands it over exactly once
// through its callbacks. The job list reports back how each handed-over file
// fared and what it placed in the folder; the ledger records both, so that
// nothing is handed over twice, also across restarts. Only one running
// instance watches with each kind of watcher (the lock file of that kind).
//
// A main-thread object. The folder scan and the completeness check run on
// the file pool with copies and hand values back; everything else, the
// ledger included, is read and changed on the main thread only.

#include "watch/completeness_check.h"
#include "watch/watch_ledger.h"
#include "watch/watch_lock.h"
#include "watch/watch_types.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace WatcherTexts {
inline const QString busy =
    QStringLiteral("ほかに開いているオリスカがフォルダを見張っているので、この窓では見張りません。");
// The settings tab where the folder of `kind` is chosen.
QString settingsTab(見張りの種類 kind);
QString missingFolder(見張りの種類 kind, const QString& folder);
QString overlapsVault(見張りの種類 kind);
inline const QString unreadable = QStringLiteral(
    "見張るフォルダを読めません。そのフォルダのアクセス権を確かめて、あなたのユーザーが読めるようにしてください。");
} // namespace WatcherTexts

class FolderWatcher : public QObject {
    Q_OBJECT
public:
    using つなぎ口 = 見張りのつなぎ口;

    // What the watcher takes from its surroundings; tests replace entries.
    struct 道具 {
        // Seconds on a steady clock: quiet times and waits are measured on it.
        std::function<double()> 今;
        // The wall clock: when a fresh ledger starts.
        std::function<QDateTime()> 日時;
        // The placeholder test of a listed file.
        置き場所の判定 置き場所 = 手元にある;
        // The completeness check of one file; by default on the file pool.
        std::function<QFuture<届き結果>(const QString& path)> 確かめる;
        // The polling period; 0 for no timer (ticks only by hand).
        int 間隔ms = 4000;
        // An extra tick soon after the folder's entries change (inotify).
        bool 変化を聞く = true;

        static 道具 standard();
    };

    FolderWatcher(つなぎ口 口, 見張りの種類 種類, QString 帳面の場所, double 静まる秒 = 20, double 知らせるまで = 60,
                  double 見切るまで = 600, 道具 tools = 道具::standard(), QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Starts polling (once): the folder announcement, the timer and one
    // tick at once.
    void 始める();
    // A tick now; dropped while a scan is running.
    void tick();

    // Records a file this application has just placed into the watched
    // folder as taken, so that it never counts as an arrival.
    void 置いたものを記す(const QString& path);
    // Whether a file other than `name` with this fingerprint was handed over
    // and its outcome is not recorded yet.
    bool 同じ指紋が結果待ち(const QString& name, const QString& 指紋) const;
    // Records the outcome of a handed-over file (true: taken, false: failed;
    // none: nothing is recorded) and its content fingerprint.
    void 結果を記す(const QString& path, const 見えたファイル& 見え方, const std::optional<QString>& 指紋,
                    std::optional<bool> 入った);

    QString 錠の場所() const { return 錠_.場所(); }
    bool 錠を取る() { return 錠_.取る(); }
    void 錠を放す() { 錠_.放す(); }

    // --- State, in the order of the record (read by tests) -------------------------
    const つなぎ口 口;
    const 見張りの種類 種類;
    const QString 帳面の場所;
    const double 静まる秒;
    const double 知らせるまで;
    const double 見切るまで;
    std::optional<見張りの帳面> 帳面;
    struct 観察の記録 {
        見えたファイル 見え方;
        double 変わった = 0; // on the steady clock
    };
    struct 静まり待ち {
        QHash<QString, 観察の記録> 観察;
    } 待ち;
    QHash<QString, std::uint64_t> 渡した;          // name → inode handed over
    QHash<QString, QString> 結果待ちの指紋;         // name → fingerprint handed over, outcome not recorded yet
    QHash<std::uint64_t, std::uint64_t> 差し替え先; // inode handed over → inode that replaced it
    QHash<QString, std::uint64_t> 前の一巡;        // name → inode at the previous scan
    QHash<QString, double> 届かない;               // name → first failed check (steady clock)
    bool 見ている最中 = false;

signals:
    // The end of every tick, also of one that stopped early or was dropped.
    void tickEnded();

private:
    struct ScanResult;
    QCoro::Task<> runTick();
    // The pass over a listing; it ends early when the ledger is dropped
    // while it waits for a check (or the watcher goes away).
    QCoro::Task<> pass(QList<見えたファイル> listing, QString folder, double now);
    void report(const std::optional<見張りの様子>& state);
    void stop(const QString& reason);
    // Drops the ledger in memory and every wait, as after a folder change.
    void 忘れる();
    void 帳面を書く();
    void followFolder(const std::optional<QString>& folder);

    道具 tools_;
    見張りの錠 錠_;
    std::optional<帳面の版> 版_; // the ledger file as this watcher last read or wrote it
    bool 書き残し_ = false;     // the last write failed: every pass tries again
    quint64 世代_ = 0;          // counts the drops of the ledger
    bool started_ = false;
    QTimer* timer_ = nullptr;
    QFileSystemWatcher* changes_ = nullptr;
    QTimer* soon_ = nullptr;
};
using フォルダの見張り = FolderWatcher;
