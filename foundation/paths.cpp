#include "foundation/paths.h"

#include "foundation/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex resourcesMutex;
QString chosenResources;
} // namespace

namespace Paths {

QString genericDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString dataFolder()
{
    return genericDataFolder() + QStringLiteral("/Orisca");
}

QString workPlaceBase()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                         + QStringLiteral("/Orisca/work");
    const QByteArray native = QFile::encodeName(base);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw FileSystemError(errno, base);
        const QString parent = QFileInfo(base).absolutePath();
        if (!QDir().mkpath(parent))
            throw FileSystemError(EACCES, parent);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            throw FileSystemError(errno, base);
        if (::lstat(native.constData(), &st) != 0)
            throw FileSystemError(errno, base);
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        throw FileSystemError(FileSystemError::unsafeWorkPlaceCode, base, QStringLiteral("work place is not a folder"));
    if (st.st_uid != ::getuid())
        throw FileSystemError(FileSystemError::unsafeWorkPlaceCode, base,
                              QStringLiteral("work place belongs to another user"));
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw FileSystemError(errno, base);
    return base;
}

QString resourcesFolder()
{
    {
        QMutexLocker lock(&resourcesMutex);
        if (!chosenResources.isEmpty())
            return chosenResources;
    }
    const QString exeDir = QCoreApplication::applicationDirPath();
    const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/../share/orisca"));
    if (QFileInfo(installed).isDir())
        return installed;
    return exeDir + QStringLiteral("/resources");
}

void setResourcesFolder(const QString& folder)
{
    QMutexLocker lock(&resourcesMutex);
    chosenResources = folder;
}

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

} // namespace Paths
