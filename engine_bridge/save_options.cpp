/*
 * Converts save modes to and from their raw text and checks that a replacing save has a folder for
 * the original.
 */
#include "engine_bridge/save_options.h"

#include <QDir>

QString rawValue(SaveMode mode)
{
    return mode == SaveMode::replace ? QStringLiteral("replace") : QStringLiteral("newFile");
}

std::optional<SaveMode> saveModeFromRaw(const QString& raw)
{
    for (const SaveMode m : allSaveModes)
        if (rawValue(m) == raw)
            return m;
    return std::nullopt;
}

std::optional<QString> SaveOptions::validationMessage() const
{
    if (mode == SaveMode::newFile)
        return std::nullopt;
    if (!backupFolder)
        return SaveOptionsTexts::noBackupFolder;
    // mkpath also succeeds when the folder already exists, so checking again before a later run
    // changes nothing.
    if (!QDir().mkpath(*backupFolder))
        return SaveOptionsTexts::backupFolderFailedLead + QLatin1Char('\n') + *backupFolder + QLatin1Char('\n')
               + SaveOptionsTexts::backupFolderFailedTail;
    return std::nullopt;
}
