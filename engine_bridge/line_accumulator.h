#pragma once
// Cuts a child process's byte stream into text lines and holds what one run
// collects from them: the newest log lines and the results the line handlers
// extracted. Shared (std::shared_ptr) by the reader and the run that made it.

#include "engine_bridge/doc_stats.h"
#include "engine_bridge/found_dates.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>

// Decodes UTF-8, turning each invalid or truncated sequence (its maximal
// valid prefix) into one U+FFFD. A byte-order mark is kept as it is.
QString decodeUtf8Repairing(QByteArrayView bytes);

class LineAccumulator {
public:
    static constexpr qsizetype maxLogLines = 200;
    // A log line keeps at most this many characters (the rest is dropped and
    // the line ends with "…"): 200 lines stay small even when a failing child
    // writes megabytes per line.
    static constexpr qsizetype maxLogLineCharacters = 2000;
    // A line longer than this (in bytes, without its line feed) keeps its
    // first 1 MiB, cut at a character boundary; the rest up to the line
    // feed is dropped, so a child that never ends a line costs bounded memory.
    static constexpr qsizetype maxLineBytes = 1024 * 1024;

    // Guards every field below. Lock order: the pipe reader first, then this.
    mutable std::mutex lock;

    QByteArray buffer;        // bytes received, not yet cut into lines
    QStringList log;          // newest log lines, oldest first, at most 200, each cut
    std::map<qint64, DocStats> stats;     // statistics per document index of a batch
    std::set<qint64> reportedDocuments;   // batch indexes already reported by "@@DOC@@ "
    std::optional<QString> redactJSON;    // payload of the redaction manifest line
    std::optional<QString> proposedName;  // the file name the engine proposes
    std::optional<DocStats> soloStats;    // statistics of a single-document run
    std::optional<変換で読んだ予定> 読んだ予定; // the dates read off the paper ("@@FIELDS@@ ")

    // Appends the chunk and returns the complete lines now available, in
    // order, each without its line feed (a carriage return stays).
    QStringList feed(QByteArrayView chunk);
    // What remains in `buffer` as the one last line (none when empty).
    QStringList flush();
    // Appends a line (cut to maxLogLineCharacters) to the log, keeping the newest 200.
    void appendLog(const QString& line);
    // The log joined with line feeds, as the failure dump wants it.
    QString logText() const;
    // Takes the statistics stored for a batch document out of `stats`.
    std::optional<DocStats> takeStats(qint64 index);

private:
    bool overlong_ = false; // dropping the rest of an over-long line
};
