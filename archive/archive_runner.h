#pragma once
// Running the outside archive script: finding it and its tools in the
// resources folder, deciding whether archiving and name proposals can be
// offered, choosing the program that interprets the script, running it as a
// child process and following its lines (phase lines, the engine's progress
// lines it passes on, the result line), and turning the end of the run into
// an Outcome or an EngineError with a fixed Japanese text.
//
// The script runs in a process group of its own, with standard input the
// null device and a fresh work folder as its working directory (removed
// after the run). Cancelling terminates the whole group, so nothing the
// script started goes on writing into the vault.

#include "archive/archive_outcome.h"
#include "engine_bridge/engine_protocol.h"
#include "foundation/cancellation.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace ObsidianArchive {

// The resource paths, relative to the resources folder.
namespace Resources {
inline const QString archiveScript = QStringLiteral("archive-drop/archive_drop.py");
inline const QString textReader = QStringLiteral("archive-drop/Textrum");
inline const QString structureScript = QStringLiteral("p1/structured.py");
inline const QString noteMaker = QStringLiteral("obsidian-note/make_note.py");
inline const QString shrinker = QStringLiteral("obsidian-note/shrink_pdf.py");
inline const QString summariser = QStringLiteral("summarize/Brevlo");
inline const QString photoTool = QStringLiteral("archive-drop/Plakett");
inline const QString engine = QStringLiteral("engine/orisca-engine");
} // namespace Resources

namespace ArchiveTexts {
inline const QString toolsMissing = QStringLiteral("Obsidian書庫に入れる道具が同梱されていません（アプリを作り直してください）");
inline const QString noRunner =
    QStringLiteral("このパソコンでは Obsidian書庫の機能を動かせません（必要な部品が見つかりませんでした）。");
inline const QString vaultMissing = QStringLiteral(
    "Obsidian書庫の場所が見つかりません。設定（Ctrl+,）の「Obsidian書庫」で選び直してください。");
inline const QString startFailed =
    QStringLiteral("この紙はObsidian書庫に入っていません。アプリを入れ直すと直ることがあります。");
inline const QString notFiled = QStringLiteral("この紙はObsidian書庫に入っていません。もう一度お試しください。");
inline const QString runnerMissingPart = QStringLiteral("engine/orisca-engine（走らせる部品）");
} // namespace ArchiveTexts

// The program that interprets the scripts and the arguments before the script path.
struct ScriptRunner {
    QString exe;
    QStringList leading;
    bool operator==(const ScriptRunner&) const = default;
};

// The resources folder + `relative`, when something exists there.
std::optional<QString> resource(const QString& relative);
// The engine with "__py__" when its file exists, else a system python3, else none.
std::optional<ScriptRunner> scriptRunner();
// The first executable of /usr/bin/python3 and /usr/local/bin/python3.
std::optional<QString> systemPython();
// The places systemPython() looks at, in order; tests may choose others.
const QStringList& pythonCandidates();
void setPythonCandidates(const QStringList& places);

// The archive script, Textrum, the structure script and the note maker
// exist and a runner is found.
bool toolsPresent();
// toolsPresent() and a vault folder exists.
bool canArchive();
// The archive script, Textrum and the structure script exist and a runner is found.
bool namingToolsPresent();
// What the settings page lists as missing, in order.
QStringList missingParts();

// The label and fraction of an archive phase key; none for an unknown key.
std::optional<std::pair<QString, double>> archivePhase(const QString& key);

// One output line of an archive run: a phase line, an engine progress line
// (its fraction rescaled to 0.05 + 0.85 f), else a result-line candidate.
void handleArchiveLine(const QString& line, const EngineRunner::ProgressFunction& progress, ArchiveOutput& output);

// A name for the script, made safe at the boundary: no "/", "\", NUL or
// other control characters, no leading ".", at most 100 characters.
QString cleanedScriptName(const QString& name);
inline constexpr int scriptNameLimit = 100;

// The archive script's arguments (after the runner's own), each optional
// row tested now. The name goes out as one argument "--name=<value>".
QStringList archiveScriptCommand(const QString& pdf, const QString& vault, const QStringList& photos,
                                 const std::optional<QString>& name);

// Files one paper into the vault. `pdf` is the PDF, or the first photo of a
// photo paper with the further photos in `photos`. Raises EngineError with
// a text for the user, or CancellationError when cancelled before the
// script filed the paper.
QCoro::Task<Outcome> archive(QString pdf, QStringList photos, std::optional<QString> name,
                             EngineRunner::ProgressFunction progress, Cancellation cancellation = Cancellation::none());

// Runs a script command in a fresh work folder (its working directory,
// removed afterwards) and returns the exit status. Raises what runProcess raises.
QCoro::Task<int> runScript(QString exe, QStringList args, std::function<void(const QString&)> onLine,
                           Cancellation cancellation);

} // namespace ObsidianArchive
