/*
 * Builds the command lines for the script's name-only mode, runs them and turns the printed result
 * into a proposed name. Each proposeName() first checks the resources its command builder
 * dereferences, then finds a runner, starts the script and feeds its output line by line to a
 * NameOutput. Once the run has ended, the coroutine asks that object for the name. The photo
 * version answers every failure with a fallback title, while the PDF version returns none or lets
 * the exception through.
 */
#include "archive/name_proposals.h"

#include "archive/archive_outcome.h"
#include "archive/archive_runner.h"

#include <QFileInfo>

#include <memory>

namespace ObsidianArchive {

namespace {

// An empty string counts as no name, so callers can go straight to their own fallback.
std::optional<QString> nonEmptyName(const QJsonObject& o)
{
    const QJsonValue v = o.value(QStringLiteral("名前"));
    if (!v.isString() || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

} // namespace

void NameOutput::consider(const QString& line)
{
    std::optional<QJsonObject> object = jsonObjectLine(line);
    if (!object)
        return;
    // A later match replaces the earlier object whole: an "error" line without "名前" after a good
    // result leaves no name at all.
    if (object->contains(QStringLiteral("判定")) || object->contains(QStringLiteral("error")))
        json_ = std::move(object);
}

std::optional<QString> NameOutput::photoName() const
{
    return json_ ? nonEmptyName(*json_) : std::nullopt;
}

std::optional<QString> NameOutput::pdfName() const
{
    if (!json_)
        return std::nullopt;
    // Only the JSON value true counts as advice to keep the name; a string "true" or the number 1
    // does not.
    const QJsonValue keep = json_->value(QStringLiteral("元の名前のまま"));
    if (keep.isBool() && keep.toBool())
        return std::nullopt;
    return nonEmptyName(*json_);
}

QStringList photoNameCommand(const QString& photo, const QStringList& also)
{
    QStringList args{*resource(Resources::archiveScript),   QStringLiteral("--pdf"),
                     photo,                                 QStringLiteral("--name-only"),
                     QStringLiteral("--reader"),            *resource(Resources::textReader),
                     QStringLiteral("--structured"),        *resource(Resources::structureScript),
                     QStringLiteral("--engine"),            *resource(Resources::engine),
                     QStringLiteral("--photo"),             *resource(Resources::photoTool)};
    // The flag is repeated for each photo: two further photos p and q give --also p --also q.
    for (const QString& p : also)
        args << QStringLiteral("--also") << p;
    return args;
}

QStringList pdfNameCommand(const QString& pdf)
{
    return {*resource(Resources::archiveScript), QStringLiteral("--pdf"),        pdf,
            QStringLiteral("--name-only"),       QStringLiteral("--reader"),     *resource(Resources::textReader),
            QStringLiteral("--structured"),      *resource(Resources::structureScript)};
}

QCoro::Task<QString> proposeName(QString photo, QStringList also)
{
    const QString fallback = QFileInfo(photo).completeBaseName();
    // These checks, together with the engine check below, must cover each resource that
    // photoNameCommand() dereferences; a resource added there has to be added here too.
    for (const QString& r : {Resources::archiveScript, Resources::textReader, Resources::structureScript,
                             Resources::photoTool}) {
        if (!resource(r))
            co_return fallback;
    }
    const std::optional<ScriptRunner> runner = scriptRunner();
    if (!runner || !resource(Resources::engine))
        co_return fallback;

    // Shared ownership keeps the collector alive for as long as a copy of the callback exists,
    // whichever of the run and this coroutine ends first.
    auto output = std::make_shared<NameOutput>();
    const std::function<void(const QString&)> onLine = [output](const QString& line) { output->consider(line); };
    try {
        auto run = runScript(runner->exe, runner->leading + photoNameCommand(photo, also), onLine,
                             Cancellation::none());
        co_await std::move(run);
    } catch (...) {
        // Swallows whatever starting or awaiting the run throws, so the caller still gets a title
        // to show.
        co_return fallback;
    }
    co_return output->photoName().value_or(fallback);
}

QCoro::Task<std::optional<QString>> proposeName(QString pdf)
{
    // The engine and the photo tool are not checked, because pdfNameCommand() does not pass them.
    for (const QString& r : {Resources::archiveScript, Resources::textReader, Resources::structureScript}) {
        if (!resource(r))
            co_return std::nullopt;
    }
    const std::optional<ScriptRunner> runner = scriptRunner();
    if (!runner)
        co_return std::nullopt;

    auto output = std::make_shared<NameOutput>();
    const std::function<void(const QString&)> onLine = [output](const QString& line) { output->consider(line); };
    auto run = runScript(runner->exe, runner->leading + pdfNameCommand(pdf), onLine, Cancellation::none());
    // There is no try block here: an exception from the run reaches the caller, which can thus
    // tell a failed run from a run without a proposal.
    co_await std::move(run);
    co_return output->pdfName();
}

} // namespace ObsidianArchive
