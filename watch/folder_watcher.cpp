#include "watch/folder_watcher.h"

#include "engine_bridge/engine_errors.h"
#include "foundation/file_work_pool.h"
#include "watch/watch_settings.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <exception>

namespace {

// How soon after a change of the folder's entries the extra tick comes;
// changes within that time share one tick.
constexpr int changeTickDelayMs = 1000;

QString describe(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const OriscaError*>(&error))
        return own->description();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

namespace WatcherTexts {

QString settingsTab(見張りの種類 kind)
{
    return kind == 見張りの種類::書庫 ? QStringLiteral("Obsidian書庫") : QStringLiteral("保存");
}

QString missingFolder(見張りの種類 kind, const QString& folder)
{
    return QStringLiteral("見張るフォルダが見つかりません。設定（Ctrl+,）の「") + settingsTab(kind)
        + QStringLiteral("」で選び直してください（") + abbreviatedPath(folder) + QStringLiteral("）。");
}

QString overlapsVault(見張りの種類 kind)
{
    return QStringLiteral("見張るフォルダがObsidian書庫と重なっているので、見張りを止めています。設定（Ctrl+,）の「")
        + settingsTab(kind) + QStringLiteral("」で選び直してください。");
}

} // namespace WatcherTexts

FolderWatcher::道具 FolderWatcher::道具::standard()
{
    道具 tools;
    tools.今 = [] {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
    tools.日時 = [] { return QDateTime::currentDateTimeUtc(); };
    tools.確かめる = [](const QString& path) {
        return QtConcurrent::run(fileWorkPool(), [path] { return 届き具合を確かめる(path); });
    };
    return tools;
}

// What a scan hands back to the main thread.
struct FolderWatcher::ScanResult {
    std::optional<QString> error;
    QList<見えたファイル> listing;
    std::optional<見張りの帳面> ledger;
    std::optional<帳面の版> version; // of the file read or written; none when the held ledger was taken
};

FolderWatcher::FolderWatcher(つなぎ口 口_, 見張りの種類 kind, QString ledgerPath, double quiet, double notifyAfter,
                             double giveUpAfter, 道具 tools, QObject* parent)
    : QObject(parent), 口(std::move(口_)), 種類(kind), 帳面の場所(std::move(ledgerPath)), 静まる秒(quiet),
      知らせるまで(notifyAfter), 見切るまで(giveUpAfter), tools_(std::move(tools)),
      錠_(::錠の場所(kind, 帳面の場所))
{
    const 道具 standard = 道具::standard();
    if (!tools_.今)
        tools_.今 = standard.今;
    if (!tools_.日時)
        tools_.日時 = standard.日時;
    if (!tools_.確かめる)
        tools_.確かめる = standard.確かめる;
}

FolderWatcher::~FolderWatcher() = default;

void FolderWatcher::始める()
{
    if (started_)
        return;
    started_ = true;
    connect(&見張るフォルダの知らせ(), &WatchFolderSignal::changed, this, [this] {
        忘れる();
        tick();
    });
    if (tools_.間隔ms > 0) {
        timer_ = new QTimer(this);
        timer_->setInterval(tools_.間隔ms);
        connect(timer_, &QTimer::timeout, this, &FolderWatcher::tick);
        timer_->start();
    }
    if (tools_.変化を聞く) {
        changes_ = new QFileSystemWatcher(this);
        soon_ = new QTimer(this);
        soon_->setSingleShot(true);
        soon_->setInterval(changeTickDelayMs);
        connect(soon_, &QTimer::timeout, this, &FolderWatcher::tick);
        connect(changes_, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (!soon_->isActive())
                soon_->start();
        });
    }
    tick();
}

void FolderWatcher::tick()
{
    runTick(); // it ends every path itself; nothing awaits it
}

void FolderWatcher::report(const std::optional<見張りの様子>& state)
{
    if (口.様子)
        口.様子(state);
}

void FolderWatcher::stop(const QString& reason)
{
    前の一巡.clear();
    report(見張りの様子{見張りの様子の場合::止めている{reason}});
}

void FolderWatcher::忘れる()
{
    帳面.reset();
    版_.reset();
    書き残し_ = false;
    前の一巡.clear();
    待ち.観察.clear();
    届かない.clear();
    結果待ちの指紋.clear();
    ++世代_;
}

void FolderWatcher::followFolder(const std::optional<QString>& folder)
{
    if (!changes_)
        return;
    const QStringList watched = changes_->directories();
    if (folder && watched == QStringList{*folder})
        return;
    if (!watched.isEmpty())
        changes_->removePaths(watched);
    if (folder)
        changes_->addPath(*folder); // fails quietly for a missing folder; tried again next tick
}

QCoro::Task<> FolderWatcher::runTick()
{
    const QPointer<FolderWatcher> guard(this);
    const double now = tools_.今();
    if (見ている最中) {
        emit tickEnded();
        co_return;
    }
    const std::optional<QString> folder = 口.フォルダ ? 口.フォルダ() : std::nullopt;
    if (!folder) {
        帳面.reset();
        版_.reset();
        前の一巡.clear();
        錠を放す();
        followFolder(std::nullopt);
        report(std::nullopt);
        emit tickEnded();
        co_return;
    }
    if (口.番を回す)
        口.番を回す();
    if (!guard)
        co_return;
    if (!錠を取る()) {
        stop(WatcherTexts::busy);
        emit tickEnded();
        co_return;
    }
    followFolder(folder);
    if (!QFileInfo(*folder).isDir()) {
        stop(WatcherTexts::missingFolder(種類, *folder));
        emit tickEnded();
        co_return;
    }
    if (const std::optional<QString> vault = 口.書庫 ? 口.書庫() : std::nullopt;
        vault && フォルダが重なる(*folder, *vault)) {
        stop(WatcherTexts::overlapsVault(種類));
        emit tickEnded();
        co_return;
    }
    // A ledger file replaced by another writer (another instance's settings)
    // wins over the one in memory: start again from the file.
    if (帳面 && 版_ && 帳面の版を調べる(帳面の場所) != 版_)
        忘れる();

    見ている最中 = true;
    const quint64 generation = 世代_;
    auto scanWork = [folder = *folder, held = 帳面, ledgerPath = 帳面の場所, placeholder = tools_.置き場所,
                     started = tools_.日時()]() {
        ScanResult result;
        try {
            result.listing = PDFの一覧(folder, placeholder);
            std::optional<帳面の版> version;
            result.ledger = 見張りの帳面::選ぶ(folder, held, ledgerPath, result.listing, started, &version);
            result.version = version;
        } catch (const std::exception& error) {
            result.error = describe(error);
        }
        return result;
    };
    QFuture<ScanResult> scanning = QtConcurrent::run(fileWorkPool(), std::move(scanWork));
    const ScanResult scan = co_await scanning;
    if (!guard)
        co_return;
    if (generation != 世代_) {
        // The ledger was dropped while the scan ran: its result is stale.
        見ている最中 = false;
        emit tickEnded();
        co_return;
    }
    if (scan.error) {
        前の一巡.clear();
        writeDiagnostic(QStringLiteral("見張り: フォルダを読めない（") + *scan.error + QStringLiteral("）"));
        report(見張りの様子{見張りの様子の場合::止めている{WatcherTexts::unreadable}});
        見ている最中 = false;
        emit tickEnded();
        co_return;
    }
    // Records made while the scan ran went into the ledger in memory, which
    // the scan then handed back unchanged: keep them.
    if (scan.version || !帳面) {
        帳面 = scan.ledger;
        版_ = scan.version;
    }
    auto passing = pass(scan.listing, *folder, now);
    co_await std::move(passing);
    if (!guard)
        co_return;
    見ている最中 = false;
    emit tickEnded();
}

QCoro::Task<> FolderWatcher::pass(QList<見えたファイル> listing, QString folder, double now)
{
    const QPointer<FolderWatcher> guard(this);
    const quint64 generation = 世代_;
    auto dropped = [&] { return !guard || generation != 世代_ || !帳面; };
    if (!帳面)
        co_return;

    QSet<QString> names;
    for (const 見えたファイル& file : listing)
        names.insert(file.名前);
    for (auto it = 待ち.観察.begin(); it != 待ち.観察.end();)
        it = names.contains(it.key()) ? std::next(it) : 待ち.観察.erase(it);
    for (auto it = 届かない.begin(); it != 届かない.end();)
        it = names.contains(it.key()) ? std::next(it) : 届かない.erase(it);
    const QHash<QString, std::uint64_t> previous = std::exchange(前の一巡, {});
    for (const 見えたファイル& file : listing)
        if (!前の一巡.contains(file.名前))
            前の一巡.insert(file.名前, file.番号);

    bool changed = false;
    std::optional<QString> waitingName;
    for (const 見えたファイル& file : listing) {
        const QString& name = file.名前;
        const std::optional<std::uint64_t> before =
            previous.contains(name) ? std::optional<std::uint64_t>(previous.value(name)) : std::nullopt;
        const 見分け kind = 帳面->見分ける(file, names, before);
        switch (kind.種類) {
        case 見分けの種類::同じ:
            continue;
        case 見分けの種類::差し替わった: {
            見張りの帳面::札& record = 帳面->紙[name];
            record.番号 = file.番号;
            record.大きさ = file.大きさ;
            record.更新 = file.更新;
            changed = true;
            continue;
        }
        case 見分けの種類::名前が変わった:
            帳面->紙.insert(name, 帳面->紙.take(kind.前の名前));
            changed = true;
            continue;
        case 見分けの種類::新しい:
            break;
        }

        // Handed over already, and its outcome not recorded yet.
        if (const auto handed = 渡した.constFind(name); handed != 渡した.constEnd()) {
            const std::uint64_t old = *handed;
            if (old == file.番号)
                continue;
            if (before && *before == old) {
                // Saved over under the same name after the hand-over: the
                // outcome, when it comes, is recorded for the new inode.
                渡した[name] = file.番号;
                std::uint64_t key = old;
                for (auto it = 差し替え先.cbegin(); it != 差し替え先.cend(); ++it)
                    if (it.value() == old) {
                        key = it.key();
                        break;
                    }
                差し替え先[key] = file.番号;
                continue;
            }
        }

        // Quiet time: the file must stay unchanged for 静まる秒.
        const auto waiting = 待ち.観察.constFind(name);
        if (waiting == 待ち.観察.constEnd() || !waiting->見え方.変わっていない(file)) {
            待ち.観察.insert(name, 観察の記録{file, now});
            continue;
        }
        if (now - waiting->変わった < 静まる秒)
            continue;

        const QString path = folder + u'/' + name;
        QFuture<届き結果> checking = tools_.確かめる(path);
        const 届き結果 result = co_await checking;
        if (dropped())
            co_return;

        const std::optional<見えたファイル> again = 見えたファイルを調べる(path, tools_.置き場所);
        if (!again || !again->変わっていない(file)) {
            待ち.観察.remove(name);
            continue;
        }
        if (std::holds_alternative<届き具合の場合::届いた>(result.具合)) {
            届かない.remove(name);
            if (result.指紋 && 帳面->指紋.contains(*result.指紋)) {
                帳面->記す(file, 帳面の状態::同じ中身);
                changed = true;
            } else if (result.指紋 && 同じ指紋が結果待ち(name, *result.指紋)) {
                // A copy of a file handed over already: decided when that
                // outcome is recorded, the same way as a copy that comes later.
                continue;
            } else {
                if (result.指紋)
                    結果待ちの指紋[name] = *result.指紋;
                渡した[name] = file.番号;
                if (口.受け取る)
                    口.受け取る(path, file, result.指紋);
                if (dropped())
                    co_return;
            }
            continue;
        }
        待ち.観察.remove(name);
        const double firstFailure = 届かない.value(name, now);
        届かない.insert(name, firstFailure);
        const double failingFor = now - firstFailure;
        if (!again->中身が手元に無い && failingFor >= 見切るまで) {
            // Given up waiting: handed over without a fingerprint; the job
            // finds out whether it can be read.
            届かない.remove(name);
            渡した[name] = file.番号;
            if (口.受け取る)
                口.受け取る(path, file, std::nullopt);
            if (dropped())
                co_return;
        } else if (failingFor >= 知らせるまで) {
            waitingName = name;
        }
    }

    // Records a failed write left behind (a full disk) are written as soon
    // as it works again, not only at the next change.
    if (changed || 書き残し_)
        帳面を書く();
    if (!waitingName) {
        QStringList late;
        for (auto it = 届かない.cbegin(); it != 届かない.cend(); ++it)
            if (now - it.value() >= 知らせるまで)
                late << it.key();
        if (!late.isEmpty()) {
            late.sort();
            waitingName = late.first();
        }
    }
    if (waitingName)
        report(見張りの様子{見張りの様子の場合::待っている{folder, *waitingName}});
    else
        report(見張りの様子{見張りの様子の場合::見張り中{folder, 種類}});
    if (guard && 口.番を回す)
        口.番を回す();
    co_return;
}

void FolderWatcher::帳面を書く()
{
    if (!帳面)
        return;
    // Another writer replaced the file since this watcher last read or wrote
    // it: that ledger wins, and the next scan reads it.
    if (版_ && 帳面の版を調べる(帳面の場所) != 版_) {
        writeDiagnostic(QStringLiteral("見張り: 帳面がほかで書き換えられたので読み直す"));
        忘れる();
        return;
    }
    try {
        版_ = 帳面->書く(帳面の場所);
        書き残し_ = false;
    } catch (const std::exception& error) {
        書き残し_ = true;
        writeDiagnostic(QStringLiteral("見張り: 帳面を書けない（") + describe(error) + QStringLiteral("）"));
    }
}

void FolderWatcher::置いたものを記す(const QString& path)
{
    if (!帳面 || 標準のパス(QFileInfo(path).absolutePath()) != 帳面->フォルダ)
        return;
    const std::optional<見えたファイル> file = 見えたファイルを調べる(path, tools_.置き場所);
    if (!file)
        return;
    帳面->記す(*file, 帳面の状態::入れた);
    帳面を書く();
}

bool FolderWatcher::同じ指紋が結果待ち(const QString& name, const QString& 指紋) const
{
    for (auto it = 結果待ちの指紋.cbegin(); it != 結果待ちの指紋.cend(); ++it)
        if (it.key() != name && it.value() == 指紋)
            return true;
    return false;
}

void FolderWatcher::結果を記す(const QString& path, const 見えたファイル& 見え方, const std::optional<QString>& 指紋,
                               std::optional<bool> 入った)
{
    // Its copies wait no longer (without an outcome they are handed over).
    結果待ちの指紋.remove(見え方.名前);
    if (!入った || !帳面 || 標準のパス(QFileInfo(path).absolutePath()) != 帳面->フォルダ)
        return;
    const std::uint64_t inode = 差し替え先.contains(見え方.番号) ? 差し替え先.take(見え方.番号) : 見え方.番号;
    帳面->紙.insert(見え方.名前, 見張りの帳面::札{inode, 見え方.大きさ, 見え方.更新,
                                                *入った ? 帳面の状態::入れた : 帳面の状態::入らなかった});
    if (指紋)
        帳面->指紋.insert(*指紋);
    帳面を書く();
}
