/*
 * Copies the caller's dictionary under a fixed name into the work folder and later finds it by
 * that name alone, so the two functions share no state but the file.
 */
#include "engine_bridge/dictionary_copy.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/file_identity.h"

#include <QFileInfo>

namespace EngineRunner {

std::optional<QString> 辞書を作業場所へ写す(const QString& workFolder, const std::optional<QString>& dictionary)
{
    try {
        if (!dictionary)
            return std::nullopt;
        const QString copy = workFolder + u'/' + dictionaryCopyName;
        try {
            copyFileExclusive(*dictionary, copy);
            return copy;
        } catch (const std::exception& e) {
            writeDiagnostic(QStringLiteral("辞書を作業場所へ写せなかった"), e);
            return dictionary;
        }
    } catch (...) {
        // Reached when building the path or writing the diagnostic raises; the run then goes
        // without a dictionary.
        return std::nullopt;
    }
}

std::optional<QString> 写した辞書(const QString& workFolder)
{
    const QString copy = workFolder + u'/' + dictionaryCopyName;
    if (!QFileInfo::exists(copy))
        return std::nullopt;
    return copy;
}

} // namespace EngineRunner
