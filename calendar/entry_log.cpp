#include "calendar/entry_log.h"

#include "foundation/json_file.h"
#include "foundation/misc.h"
#include "foundation/paths.h"
#include "foundation/regular_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

QString 入れた予定のログ()
{
    return Paths::dataFolder() + QStringLiteral("/入れた予定.jsonl");
}

QString ミルテのログ()
{
    return Paths::genericDataFolder() + QStringLiteral("/Mirute/予定を入れた.jsonl");
}

QStringList calendarEntryLogURLs()
{
    return {入れた予定のログ(), ミルテのログ()};
}

void 入れた鍵を記す(const QStringList& keys, const QString& file, const QDateTime& now)
{
    if (keys.isEmpty())
        return;
    const QString time = isoUtc(now);
    for (const QString& key : keys) {
        try {
            // Appended (O_APPEND|O_CREAT): earlier keys are never at stake,
            // whatever happens to this write.
            appendJsonLine(file, QJsonObject{{QStringLiteral("鍵"), key}, {QStringLiteral("時刻"), time}});
        } catch (...) {
            return; // the rest would fail alike; the dates can be offered again
        }
    }
}

QSet<QString> 入れた鍵を読む(const QStringList& files)
{
    QSet<QString> keys;
    for (const QString& path : files) {
        const std::optional<QByteArray> read = readOwnFile(path);
        if (!read)
            continue;
        const QByteArray& bytes = *read;
        // A line ends at a line feed; the carriage return of a CRLF line is
        // white space to the JSON reader, so such logs read line by line too.
        for (const QByteArray& piece : bytes.split('\n')) {
            if (piece.isEmpty())
                continue;
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(piece, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                continue;
            const QJsonValue key = doc.object().value(QStringLiteral("鍵"));
            if (key.isString())
                keys.insert(key.toString());
        }
    }
    return keys;
}

QList<予定の下書き> 前に入れた印を付ける(const QList<予定の下書き>& drafts, const QSet<QString>& 入れた鍵)
{
    QList<予定の下書き> marked = drafts;
    for (予定の下書き& d : marked) {
        if (d.元の鍵 && 入れた鍵.contains(*d.元の鍵)) {
            d.前に入れた = true;
            d.入れる = false;
        }
    }
    return marked;
}
