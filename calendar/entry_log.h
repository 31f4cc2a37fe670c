#pragma once
// The logs of dates already entered: this application's 入れた予定.jsonl
// and the relay application's Mirute/予定を入れた.jsonl. One JSON object a
// line, {"鍵": draft key, "時刻": ISO 8601 UTC}; the files only grow.
//
// Nothing here raises or shows a message: a missing or unreadable log reads
// as empty, and a line that could not be written means the date may be
// offered again later.

#include "calendar/drafts.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Orisca/入れた予定.jsonl under the data folder.
QString 入れた予定のログ();
// Mirute/予定を入れた.jsonl beside the data folder (read only).
QString ミルテのログ();
// Both logs, this application's first.
QStringList calendarEntryLogURLs();

// Appends one line per key, all with the same time, to `file` (its folder is
// made when missing). The file is only ever appended to, never replaced; no
// key leaves the file and its folder untouched.
void 入れた鍵を記す(const QStringList& keys, const QString& file,
                    const QDateTime& now = QDateTime::currentDateTimeUtc());

// The "鍵" texts of every line of every file; missing files and lines that
// are not an object with a text "鍵" are skipped.
QSet<QString> 入れた鍵を読む(const QStringList& files);

// The drafts in order, those whose key is in `入れた鍵` marked as entered
// before and unchecked.
QList<予定の下書き> 前に入れた印を付ける(const QList<予定の下書き>& drafts, const QSet<QString>& 入れた鍵);
