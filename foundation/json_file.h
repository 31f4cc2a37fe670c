#pragma once
// JSON files written whole and atomically: pretty-printed with sorted keys.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

// Serialises pretty-printed (two-space indent) with object keys sorted.
QByteArray prettySortedJson(const QJsonDocument& doc);

// Writes `doc` to `path` through a temporary file and a rename.
// Raises FileSystemError on failure; the old file then stays as it was.
void writeJsonAtomically(const QString& path, const QJsonDocument& doc);
void writeJsonAtomically(const QString& path, const QJsonObject& object);

// The object in `path`, or nothing when the file is missing, unreadable or
// not a JSON object (a link or a FIFO is not read). Never raises.
std::optional<QJsonObject> readJsonObject(const QString& path);

// Appends one compact JSON line to `path` (O_APPEND|O_CREAT, never truncating),
// a private file (0600; a missing folder is made by Paths::makeFolder) never
// opened through a link nor waited on as a FIFO. Raises FileSystemError on
// failure, with the file as it was.
void appendJsonLine(const QString& path, const QJsonObject& object);
