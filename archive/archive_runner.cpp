/*
 * Runs the archive script as a child process and turns what it prints into an Outcome or an
 * exception. archive() checks the tools, the runner and the vault, builds the argument list and
 * hands it to runScript(), which supplies a temporary working folder. Output lines go through
 * handleArchiveLine(), which reports progress or passes the line to an ArchiveOutput shared with
 * archive(). When the run returns, that captured line decides the result, not the exit status.
 * Resource paths are looked up afresh on every call; the python search list is the only changeable
 * state kept between calls.
 */
#include "archive/archive_runner.h"

#include "archive/obsidian_settings.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/process.h"
#include "engine_bridge/engine_run.h"
#include "foundation/paths.h"
#include "review/dictionary_store.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace ObsidianArchive {

namespace {

// The list is built on first use and shared by the getter and the setter further down. There is no
// lock, so it must not be replaced while another thread is searching it.
QStringList& pythonPlaces()
{
    static QStringList places{QStringLiteral("/usr/bin/python3"), QStringLiteral("/usr/local/bin/python3")};
    return places;
}

bool allPresent(std::initializer_list<QString> relatives)
{
    for (const QString& r : relatives)
        if (!resource(r))
            return false;
    return true;
}

// The trailing space belongs to the marker: cut from "@@段階@@ 変換" it leaves the key "変換", ready for
// the table lookup.
const QString phaseMarker = QStringLiteral("@@段階@@ ");

// Slashes could lead a name into another folder, and control characters or the Unicode line and
// paragraph separators could break it across lines.
bool isDroppedScalar(char32_t c)
{
    if (c == U'/' || c == U'\\')
        return true;
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

} // namespace

const QStringList& pythonCandidates()
{
    return pythonPlaces();
}

void setPythonCandidates(const QStringList& places)
{
    pythonPlaces() = places;
}

std::optional<QString> resource(const QString& relative)
{
    const QString base = Paths::resourcesFolder();
    // With an empty base, QDir would mean the current directory, and a file lying there could pass
    // for a resource.
    if (base.isEmpty())
        return std::nullopt;
    const QString path = QDir(base).filePath(relative);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

std::optional<QString> systemPython()
{
    for (const QString& candidate : pythonCandidates()) {
        const QFileInfo info(candidate);
        // A folder can carry the execute bit too, so both tests are needed.
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return std::nullopt;
}

std::optional<ScriptRunner> scriptRunner()
{
    // The engine wins over a system python. Its existence is all that is tested, so a file that
    // cannot be started is noticed only when the script is run.
    if (const auto engine = resource(Resources::engine))
        return ScriptRunner{*engine, {QStringLiteral("__py__")}};
    if (const auto python = systemPython())
        return ScriptRunner{*python, {}};
    return std::nullopt;
}

bool toolsPresent()
{
    return allPresent({Resources::archiveScript, Resources::textReader, Resources::structureScript,
                       Resources::noteMaker})
        && scriptRunner().has_value();
}

bool canArchive()
{
    return toolsPresent() && vaultURL().has_value();
}

bool namingToolsPresent()
{
    return allPresent({Resources::archiveScript, Resources::textReader, Resources::structureScript})
        && scriptRunner().has_value();
}

QStringList missingParts()
{
    QStringList missing;
    for (const QString& r :
         {Resources::archiveScript, Resources::textReader, Resources::structureScript, Resources::noteMaker})
        if (!resource(r))
            missing << r;
    // The runner is one entry at the end, since either the engine or a python would fill the gap.
    if (!scriptRunner())
        missing << ArchiveTexts::runnerMissingPart;
    return missing;
}

std::optional<std::pair<QString, double>> archivePhase(const QString& key)
{
    // The fractions rise in table order and leave 0.05 to 0.90 to the engine's own progress, so
    // the bar does not run backwards when the phases come in this order.
    static const QList<std::tuple<QString, QString, double>> table{
        {QStringLiteral("写真をPDFに"), QStringLiteral("写真を紙の形にしています…"), 0.02},
        {QStringLiteral("仕分け"), QStringLiteral("紙かどうかを調べています…"), 0.03},
        {QStringLiteral("変換"), QStringLiteral("文字を読み取ります…"), 0.05},
        {QStringLiteral("縮める"), QStringLiteral("PDFを縮められるか試しています…"), 0.92},
        {QStringLiteral("ノート"), QStringLiteral("ノートを作っています…"), 0.96},
    };
    for (const auto& [k, label, fraction] : table)
        if (k == key)
            return std::make_pair(label, fraction);
    return std::nullopt;
}

void handleArchiveLine(const QString& line, const EngineRunner::ProgressFunction& progress, ArchiveOutput& output)
{
    if (line.startsWith(phaseMarker)) {
        // A phase line with an unknown key is swallowed without a report; it must not fall through
        // and be offered as a result line.
        if (const auto phase = archivePhase(line.mid(phaseMarker.size())); phase && progress)
            progress(EngineRunner::Progress{phase->first, phase->second});
        return;
    }
    if (const auto engine = EngineRunner::parseProgressLine(line)) {
        // An engine fraction of 0.5 shows as 0.05 + 0.85 * 0.5 = 0.475. A finished engine gives
        // 0.90, just below the 0.92 of the shrinking phase.
        if (progress)
            progress(EngineRunner::Progress{engine->label, 0.05 + 0.85 * engine->fraction});
        return;
    }
    output.consider(line);
}

QString cleanedScriptName(const QString& name)
{
    QString cleaned;
    int kept = 0;
    // Works on code points, so a character outside the 16-bit range counts once and is not cut in
    // half at the limit. "../a/b" becomes "ab": dots go while nothing has been kept yet, slashes
    // go everywhere.
    for (const char32_t c : name.toUcs4()) {
        if (isDroppedScalar(c) || (cleaned.isEmpty() && c == U'.'))
            continue;
        // Tested after the filter, so dropped characters do not use up the limit.
        if (kept == scriptNameLimit)
            break;
        cleaned += QString::fromUcs4(&c, 1);
        ++kept;
    }
    return cleaned;
}

QStringList archiveScriptCommand(const QString& pdf, const QString& vault, const QStringList& photos,
                                 const std::optional<QString>& name)
{
    QStringList args;
    // The four required resources are dereferenced without a test, so the caller must have found
    // them present first, as archive() does.
    args << *resource(Resources::archiveScript) << QStringLiteral("--pdf") << pdf << QStringLiteral("--vault")
         << vault << QStringLiteral("--reader") << *resource(Resources::textReader) << QStringLiteral("--structured")
         << *resource(Resources::structureScript) << QStringLiteral("--make-note") << *resource(Resources::noteMaker);
    if (const auto shrink = resource(Resources::shrinker))
        args << QStringLiteral("--shrink") << *shrink;
    if (const auto summariser = resource(Resources::summariser))
        args << QStringLiteral("--summarizer") << *summariser;
    if (const auto engine = resource(Resources::engine))
        args << QStringLiteral("--engine") << *engine;
    if (const auto dictionary = DictionaryStore::activeFile())
        args << QStringLiteral("--dict") << *dictionary;
    if (const auto plakett = resource(Resources::photoTool))
        args << QStringLiteral("--photo") << *plakett;
    for (const QString& photo : photos)
        args << QStringLiteral("--also") << photo;
    if (name) {
        const QString cleaned = cleanedScriptName(*name);
        // Joined with "=", a name such as "-x" cannot be read as an option. A name that is blank
        // after cleaning is not passed at all.
        if (!cleaned.trimmed().isEmpty())
            args << QStringLiteral("--name=") + cleaned;
    }
    return args;
}

// The parameters are taken by value because the coroutine can be suspended after the caller's own
// arguments are gone.
QCoro::Task<int> runScript(QString exe, QStringList args, std::function<void(const QString&)> onLine,
                           Cancellation cancellation)
{
    // A run cancelled beforehand ends here, before a folder is made.
    cancellation.throwIfCancelled();
    const LineFunction lines = std::move(onLine);
    // The script works in the folder, which is removed on every way out.
    EngineRunner::InFolder<int> body = [=](EngineRunner::WorkFolder& folder) {
        return folder.run(exe, args, lines, cancellation, folder.path());
    };
    auto scoped = EngineRunner::inNewWorkFolder<int>(EngineRunner::作業場所の係::共有(), QStringLiteral("書庫-"), body);
    co_return co_await std::move(scoped);
}

QCoro::Task<Outcome> archive(QString pdf, QStringList photos, std::optional<QString> name,
                             EngineRunner::ProgressFunction progress, Cancellation cancellation)
{
    // Tested again even if canArchive() held earlier, since files can change in between, and
    // archiveScriptCommand() relies on these four.
    if (!allPresent({Resources::archiveScript, Resources::textReader, Resources::structureScript,
                     Resources::noteMaker}))
        throw EngineError(ArchiveTexts::toolsMissing);
    const std::optional<ScriptRunner> runner = scriptRunner();
    if (!runner)
        throw EngineError(ArchiveTexts::noRunner);
    const std::optional<QString> vault = vaultURL();
    if (!vault)
        throw EngineError(ArchiveTexts::vaultMissing);

    // With the engine as runner the list begins with "__py__" and then the script path; with
    // python it begins with the script path.
    const QStringList args = runner->leading + archiveScriptCommand(pdf, *vault, photos, name);
    // Shared ownership keeps the capture alive as long as the line callback exists, even if a copy
    // of the callback outlasts this coroutine.
    auto output = std::make_shared<ArchiveOutput>();
    const std::function<void(const QString&)> onLine = [output, progress](const QString& line) {
        handleArchiveLine(line, progress, *output);
    };
    int status = 0;
    try {
        auto run = runScript(runner->exe, args, onLine, cancellation);
        status = co_await std::move(run);
    } catch (const CancellationError&) {
        // Passed on unchanged, so the caller can tell a cancelled run from a failed one.
        throw;
    } catch (const EngineError& error) {
        // A program that cannot be started: the archive's own words, not the conversion's.
        if (error.message == EngineRunner::EngineTexts::startFailed)
            throw EngineError(ArchiveTexts::startFailed);
        // Other engine errors keep their own text.
        throw;
    } catch (const std::exception& error) {
        throw EngineError(userMessage(error, ArchiveTexts::startFailed));
    }

    // Tested before cancellation and without regard to the exit status: once the run has returned,
    // a paper already in the vault counts as filed even if the script ended badly or the cancel
    // came late.
    if (std::optional<Outcome> outcome = output->outcome(*vault))
        co_return std::move(*outcome);
    if (cancellation.isCancelled())
        throw CancellationError();
    // The script's own reason goes before the general text below.
    if (const auto error = output->errorText())
        throw EngineError(*error);
    writeDiagnostic(QStringLiteral("Obsidian書庫: 道具が終了コード ") + QString::number(status)
                    + QStringLiteral(" で落ちた（理由の行を拾えなかった）"));
    throw EngineError(ArchiveTexts::notFiled);
}

} // namespace ObsidianArchive
