/*
 * Finds the bundled engine program and works out the names that tie an input file to the files the
 * engine writes for it.
 */
#include "engine_bridge/engine_location.h"

#include "foundation/misc.h"
#include "foundation/paths.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace EngineRunner {

std::optional<QString> engineExecutableURL()
{
    const QString resources = Paths::resourcesFolder();
    if (resources.isEmpty())
        return std::nullopt;
    const QString path = resources + QStringLiteral("/engine/orisca-engine");
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return std::nullopt;
    return path;
}

QString engineOutputKey(const QString& stem, const QString& runFolder)
{
    long limit = ::pathconf(QFile::encodeName(runFolder).constData(), _PC_NAME_MAX);
    // pathconf() gives -1 on failure or when there is no limit; 255 bytes is assumed then.
    if (limit <= 0)
        limit = 255;
    // The limit counts bytes, and the suffix takes 14 in UTF-8, so 255 leaves 241 for the stem.
    const qsizetype room = qsizetype(limit) - QStringLiteral("_墨消し.pdf").toUtf8().size();
    return cutToUtf8Bytes(stem, room);
}

QString stemOf(const QString& input)
{
    const QString name = QFileInfo(input).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace EngineRunner
