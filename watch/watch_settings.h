#pragma once
// The two watched folders and where they are stored: the conversion
// watcher's folder in the user defaults ("変換で見張るフォルダ"), the vault
// watcher's in obsidian.json ("見張るフォルダ"). Choosing a folder starts
// its ledger afresh, so that the PDFs already in it are never handed over;
// clearing it deletes the ledger. Every stored change is announced in this
// process through 見張るフォルダの知らせ, on which the running watchers drop
// their ledger in memory and look again.
//
// The settings pages call, for the conversion watcher:
//   変換で見張るフォルダを読む(), 見張るフォルダを選べるか(…), 変換の見張るフォルダを保存する(…);
// for the vault watcher:
//   書庫の見張るフォルダ(), 見張るフォルダを選べるか(…, no backup folder),
//   書庫の見張るフォルダを保存する(…);
// and abbreviatedPath() to show a folder.
//
// Main-thread functions (they touch small files synchronously).

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace WatchSettingsKeys {
inline const QString 変換で見張るフォルダ = QStringLiteral("変換で見張るフォルダ");
} // namespace WatchSettingsKeys

namespace WatchSettingsTexts {
// The fallback of userMessage() for a folder that could not be stored.
inline const QString 保存できない = QStringLiteral("見張るフォルダを保存できませんでした。");
inline const QString 書庫と重なる = QStringLiteral(
    "このフォルダはObsidian書庫と重なっています。書庫の外にある、スキャナーがPDFを保存するフォルダを選んでください。");
inline const QString 原本の退避先と重なる =
    QStringLiteral("このフォルダは、置き換える前の原本を移すフォルダと重なっています。別のフォルダを選んでください。");
} // namespace WatchSettingsTexts

// The in-process announcement "見張るフォルダが変わった".
class WatchFolderSignal : public QObject {
    Q_OBJECT
signals:
    void changed();
};
WatchFolderSignal& 見張るフォルダの知らせ();
void 見張るフォルダが変わったと知らせる();

// The ledgers in the data folder: 見張りの札.json (vault watcher) and
// 変換の見張りの札.json (conversion watcher).
QString 書庫の帳面の場所();
QString 変換の帳面の場所();

// The conversion watcher's folder: the stored text with a leading "~"
// expanded; none when absent, empty or not a text.
std::optional<QString> 変換で見張るフォルダを読む();
// Stores the path, or removes the key for none.
void 変換で見張るフォルダを書く(const std::optional<QString>& path);

// The vault watcher's folder in an obsidian.json object: a non-empty text
// with a leading "~" expanded; none otherwise.
std::optional<QString> 見張るフォルダを読む(const std::optional<QJsonObject>& settings);
// The same, read afresh from obsidian.json.
std::optional<QString> 書庫の見張るフォルダ();
// `settings` (an empty object for none) with "見張るフォルダ" set to the
// folder's path, or removed for none.
QJsonObject 見張るフォルダを入れる(const std::optional<QJsonObject>& settings, const std::optional<QString>& folder);

// Sets or clears the vault watcher's folder: a fresh ledger of the folder
// (or the ledger deleted), then "見張るフォルダ" in the settings file, then
// the announcement. An obsidian.json that cannot be read is never replaced:
// the save is refused before anything changes. A ledger that cannot be made
// or written, or a settings file that cannot be written, raises (the
// earlier folder and its ledger stay in force).
void 書庫の見張るフォルダを保存する(const std::optional<QString>& folder, const QString& 帳面の場所,
                                  const QString& 設定の場所);
void 書庫の見張るフォルダを保存する(const std::optional<QString>& folder);

// Sets or clears the conversion watcher's folder the same way: the ledger
// first (a failure raises before the setting changes), then the user
// defaults, then the announcement.
void 変換の見張るフォルダを保存する(const std::optional<QString>& folder, const QString& 帳面の場所);
void 変換の見張るフォルダを保存する(const std::optional<QString>& folder);

// Whether `chosen` may be watched: the refusal text when it overlaps the
// vault (tested first) or the originals folder; none when it may be used.
// Two folders overlap when one lies inside the other or they are the same
// (links resolved).
std::optional<QString> 見張るフォルダを選べるか(const QString& chosen, const std::optional<QString>& vault,
                                               const std::optional<QString>& backup);
bool フォルダが重なる(const QString& a, const QString& b);

// A path for display with the home folder shown as "~"; only whole path
// components count ("/home/al" never shortens "/home/alice").
QString abbreviatedPath(const QString& path);
