#pragma once
// The engine's output lines: marker lines ("@@PHASE@@ ", "@@PROGRESS@@ ",
// "@@STATS@@ ", "@@NAME@@ ", "@@FIELDS@@ ", "@@DOC@@ ", "@@REDACT@@ ") and
// free text that goes to the run's log. Each kind of run has its own line
// handler; a marker line a handler does not take is dropped, never logged.

#include "engine_bridge/doc_stats.h"
#include "engine_bridge/line_accumulator.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Payload of "@@NAME@@ ".
struct NameManifest {
    QString name;
    static std::optional<NameManifest> decode(const QString& payload);
};

// Payload of "@@DOC@@ ": one finished document of a batch.
struct DocManifest {
    qint64 i = 0; // index in the batch's input list, from 0
    QString stem;
    qint64 pages = 0;
    qint64 lines = 0;
    QString pdf;
    std::optional<QString> txt;
    std::optional<QString> ocr;
    bool operator==(const DocManifest&) const = default;
    static std::optional<DocManifest> decode(const QString& payload);
};

// Payload of "@@REDACT@@ ".
struct RedactManifest {
    QString stem;
    QString candidates;
    qint64 pages = 0;
    bool operator==(const RedactManifest&) const = default;
    static std::optional<RedactManifest> decode(const QString& payload);
};

namespace EngineRunner {

// A phase label and the share of the run that is done (not clamped).
struct Progress {
    QString label;
    double fraction = 0;
    bool operator==(const Progress&) const = default;
};

using ProgressFunction = std::function<void(const Progress&)>;

// One row of the engine's phase table.
struct Phase {
    QString key;
    QString label;
    double weight;
    double start; // sum of the weights of the rows above
};

// The fixed, ordered phase table; the weights add up to 1.
const std::vector<Phase>& phaseTable();

// "@@PHASE@@ <key>" and "@@PROGRESS@@ <key> <done> <total>"; none otherwise.
std::optional<Progress> parseProgressLine(const QString& line);

// The non-empty name of a "@@NAME@@ {"name": …}" line; none otherwise.
std::optional<QString> parseProposedName(const QString& line);

// Handlers of single-document, redaction detection and redaction export runs.
// They run on the thread that reads the child's output, one line at a time.
void handleSingleRunLine(const QString& line, const ProgressFunction& progress, LineAccumulator& accumulator);
void handleRedactDetectLine(const QString& line, const ProgressFunction& progress, LineAccumulator& accumulator);
void handleRedactApplyLine(const QString& line, const ProgressFunction& progress, LineAccumulator& accumulator);

// What a batch run does with the lines its handler recognises.
struct BatchLineSink {
    qsizetype inputCount = 0;
    // The run's work folder: a manifest that names a path outside it is dropped.
    QString workFolder;
    std::function<void(const QString& phaseText)> phase;
    std::function<void(qint64 done, qint64 total)> ocrProgress;
    // A finished document; its statistics are still in the accumulator's
    // `stats` (LineAccumulator::takeStats).
    std::function<void(const DocManifest&)> finishDocument;
};

void handleBatchLine(const QString& line, LineAccumulator& accumulator, const BatchLineSink& sink);

// True when `path` (absolute) lies inside `workFolder` once resolved and is
// not itself a link. A path that does not exist yet is judged by its folder.
bool isInsideWorkFolder(const QString& path, const QString& workFolder);

} // namespace EngineRunner
