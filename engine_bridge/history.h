#pragma once
// The effect history: one JSON line per finished document with statistics,
// in history.jsonl in the data folder. None of these operations fails to the
// caller (an append tells whether it failed); one process-wide lock makes append, load and clear atomic with
// respect to each other.

#include "engine_bridge/doc_stats.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

struct HistoryEntry {
    QUuid id;
    QDateTime date;   // when the document was finished (whole seconds, UTC)
    QString fileName; // the input file's name with its extension
    DocStats stats;

    bool operator==(const HistoryEntry&) const = default;

    // A new entry with a new id and the current time.
    static HistoryEntry make(const QString& fileName, const DocStats& stats);

    // Keys "id" (upper-case UUID), "date" (ISO 8601, UTC, no fractional
    // seconds), "file_name", "stats".
    QJsonObject toJson() const;
    static std::optional<HistoryEntry> fromJson(const QJsonObject& object);
};

struct HistoryTotals {
    qint64 count = 0;
    qint64 madeSearchableChars = 0;
    qint64 layerEditChars = 0;
    qint64 estCorrectedChars = 0;
    qint64 dictFixedChars = 0;
    bool operator==(const HistoryTotals&) const = default;
};

// <data folder>/history.jsonl; nothing is created.
QString historyFileURL();

// Appends one line. The file is only ever appended to, never rewritten.
// Returns 0, or the errno of the failure (the history then lacks the line).
int appendHistory(const HistoryEntry& entry);
// Every readable line, newest (last appended) first; damaged lines are skipped.
QList<HistoryEntry> loadHistory();
// Deletes the history file; the folder stays.
void clearHistory();
// Count and sums over `entries` (an absent dictionary count counts 0).
HistoryTotals historyTotals(const QList<HistoryEntry>& entries);
