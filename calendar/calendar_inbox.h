#pragma once
// The calendar inbox: another process drops JSON files into the folder
// 予定の受け箱, one per paper of the vault with the dates found on it, and
// sends the session-bus signal Changed of com.corvenstead.orisca.CalendarInbox
// at /com/corvenstead/orisca. The signal is only a hint to rescan.
//
// An inbox file: {"紙の名前": text (required), "要約": text, "予定": [entries]}.
// Reading deletes nothing: a file stays until its request was answered.

#include "calendar/drafts.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

namespace CalendarInbox {
inline const QString dbusInterface = QStringLiteral("com.corvenstead.orisca.CalendarInbox");
inline const QString dbusPath = QStringLiteral("/com/corvenstead/orisca");
inline const QString dbusSignal = QStringLiteral("Changed");
} // namespace CalendarInbox

// Orisca/予定の受け箱 under the data folder.
QString 受け箱のフォルダ();

// Deletes the inbox file of `request` when it is still the file that was
// read (same device, inode and modification time); a file replaced since
// stays. True when it was deleted.
bool 受け箱のファイルを消す(const 予定の確認& request);

// One request per file of `folder` whose name ends in ".json" (exactly) and
// is not in `積んだ`, in file-name order. Unreadable files and files without
// a usable date are left out; a folder that cannot be listed gives [].
QList<予定の確認> 受け箱を読む(const QString& folder, const QSet<QString>& 積んだ,
                               const QTimeZone& 暦 = QTimeZone::systemTimeZone());

// The request of one inbox file; none when it cannot be read, is not an
// object with a text "紙の名前", or gives no draft.
std::optional<予定の確認> 受け箱のファイルを読む(const QString& file,
                                                 const QTimeZone& 暦 = QTimeZone::systemTimeZone());
