#include "engine_bridge/engine_location.h"

#include "foundation/paths.h"
#include "review/dictionary_store.h"

#include <QFileInfo>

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

std::optional<QString> activeDictionaryURL()
{
    return DictionaryStore::activeFile();
}

QString stemOf(const QString& input)
{
    const QString name = QFileInfo(input).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace EngineRunner
