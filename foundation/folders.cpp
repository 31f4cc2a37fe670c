/*
 * Builds default folder paths as plain text; only ensureFolder() creates anything, and its result
 * looks the same after a failed mkpath, so a returned path may not exist.
 */
#include "foundation/folders.h"

#include "foundation/paths.h"

#include <QDir>

QString appDocumentsFolder()
{
    QString documents = Paths::documentsFolder();
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir(documents).filePath(QStringLiteral("オリスカ"));
}

QString ensureFolder(const QString& folder)
{
    try {
        QDir().mkpath(folder);
    } catch (...) {
    }
    return folder;
}

QString defaultBackupFolder()
{
    return QDir(appDocumentsFolder()).filePath(QStringLiteral("原本の控え"));
}
