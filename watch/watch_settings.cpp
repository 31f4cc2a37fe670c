#include "watch/watch_settings.h"

#include "archive/obsidian_settings.h"
#include "foundation/atomic_file.h"
#include "foundation/paths.h"
#include "foundation/regular_file.h"
#include "foundation/user_defaults.h"
#include "watch/watch_ledger.h"
#include "watch/watch_lock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <unistd.h>

WatchFolderSignal& 見張るフォルダの知らせ()
{
    static WatchFolderSignal* signal = new WatchFolderSignal; // lives as long as the process
    return *signal;
}

void 見張るフォルダが変わったと知らせる()
{
    emit 見張るフォルダの知らせ().changed();
}

QString 書庫の帳面の場所()
{
    return Paths::dataFolder() + QStringLiteral("/見張りの札.json");
}

QString 変換の帳面の場所()
{
    return Paths::dataFolder() + QStringLiteral("/変換の見張りの札.json");
}

std::optional<QString> 変換で見張るフォルダを読む()
{
    const QVariant value = openUserDefaults()->value(WatchSettingsKeys::変換で見張るフォルダ);
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
        return std::nullopt;
    return ObsidianArchive::expandingTilde(value.toString());
}

void 変換で見張るフォルダを書く(const std::optional<QString>& path)
{
    // A failed write is reported by the defaults themselves and the value
    // stays in force for this run.
    if (path)
        openUserDefaults()->setValue(WatchSettingsKeys::変換で見張るフォルダ, *path);
    else
        openUserDefaults()->remove(WatchSettingsKeys::変換で見張るフォルダ);
}

std::optional<QString> 見張るフォルダを読む(const std::optional<QJsonObject>& settings)
{
    if (!settings)
        return std::nullopt;
    const QJsonValue value = settings->value(ObsidianSettings::watchFolderKey);
    if (!value.isString() || value.toString().isEmpty())
        return std::nullopt;
    return ObsidianArchive::expandingTilde(value.toString());
}

std::optional<QString> 書庫の見張るフォルダ()
{
    return 見張るフォルダを読む(ObsidianArchive::loadSettings());
}

QJsonObject 見張るフォルダを入れる(const std::optional<QJsonObject>& settings, const std::optional<QString>& folder)
{
    QJsonObject object = settings.value_or(QJsonObject());
    if (folder)
        object.insert(ObsidianSettings::watchFolderKey, 標準のパス(*folder));
    else
        object.remove(ObsidianSettings::watchFolderKey);
    return object;
}

namespace {

// Starts the ledger at `ledgerPath` afresh for `folder`, or deletes it, under
// the watcher kind's lock. Returns the bytes of the ledger it replaced (none
// when there was no regular file), so that a later failure can put it back.
std::optional<QByteArray> renewLedger(見張りの種類 kind, const std::optional<QString>& folder,
                                      const QString& ledgerPath)
{
    std::optional<QByteArray> previous = readOwnFile(ledgerPath);
    錠の下で書く(錠の場所(kind, ledgerPath), [&] {
        if (folder)
            見張りの帳面::作る(*folder, QDateTime::currentDateTimeUtc()).書く(ledgerPath);
        else
            ::unlink(QFile::encodeName(ledgerPath).constData()); // a missing file is fine
    });
    return previous;
}

// Puts the earlier ledger back after the setting could not be stored, so
// the earlier folder keeps its ledger. Best effort.
void restoreLedger(見張りの種類 kind, const std::optional<QByteArray>& previous, const QString& ledgerPath)
{
    try {
        錠の下で書く(錠の場所(kind, ledgerPath), [&] {
            if (previous)
                writeFileAtomically(ledgerPath, *previous);
            else
                ::unlink(QFile::encodeName(ledgerPath).constData());
        });
    } catch (...) {
    }
}

} // namespace

void 書庫の見張るフォルダを保存する(const std::optional<QString>& folder, const QString& 帳面の場所,
                                  const QString& 設定の場所)
{
    // Refused before anything changes when the settings file cannot be read.
    const QJsonObject settings = ObsidianSettings::objectToChange(設定の場所);
    const std::optional<QByteArray> previous = renewLedger(見張りの種類::書庫, folder, 帳面の場所);
    try {
        ObsidianArchive::writeSettings(見張るフォルダを入れる(settings, folder), 設定の場所);
    } catch (...) {
        restoreLedger(見張りの種類::書庫, previous, 帳面の場所);
        throw;
    }
    見張るフォルダが変わったと知らせる();
}

void 書庫の見張るフォルダを保存する(const std::optional<QString>& folder)
{
    書庫の見張るフォルダを保存する(folder, 書庫の帳面の場所(), ObsidianSettings::filePath());
}

void 変換の見張るフォルダを保存する(const std::optional<QString>& folder, const QString& 帳面の場所)
{
    renewLedger(見張りの種類::変換, folder, 帳面の場所);
    変換で見張るフォルダを書く(folder ? std::optional<QString>(標準のパス(*folder)) : std::nullopt);
    見張るフォルダが変わったと知らせる();
}

void 変換の見張るフォルダを保存する(const std::optional<QString>& folder)
{
    変換の見張るフォルダを保存する(folder, 変換の帳面の場所());
}

bool フォルダが重なる(const QString& a, const QString& b)
{
    return ObsidianArchive::liesInside(a, b) || ObsidianArchive::liesInside(b, a);
}

std::optional<QString> 見張るフォルダを選べるか(const QString& chosen, const std::optional<QString>& vault,
                                               const std::optional<QString>& backup)
{
    if (vault && フォルダが重なる(chosen, *vault))
        return WatchSettingsTexts::書庫と重なる;
    if (backup && フォルダが重なる(chosen, *backup))
        return WatchSettingsTexts::原本の退避先と重なる;
    return std::nullopt;
}

QString abbreviatedPath(const QString& path)
{
    QString home = QDir::homePath();
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    if (home.isEmpty() || home == QStringLiteral("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}
