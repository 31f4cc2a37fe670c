/*
 * Works out the application's folders, creates them privately and narrows the permissions of those
 * already there. makeFolder() uses inDataFolder() to choose between ordinary folders and 0700
 * ones. tightenDataFolder() walks the existing tree through open descriptors, so a name swapped
 * during the walk cannot redirect a permission change. workPlaceBase() checks its folder on each
 * call before giving out the path. The one shared state is the chosen resources folder, guarded by
 * a mutex.
 */
#include "foundation/paths.h"

#include "foundation/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex resourcesMutex;
QString chosenResources;

// Takes the group and other bits off `fd` (a regular file or a folder).
void tighten(int fd, const struct stat& st)
{
    // Only the owner's files are touched, and owner and special bits stay: 0644 becomes 0600, 0755
    // becomes 0700.
    if (st.st_uid == ::getuid() && (st.st_mode & 077) != 0)
        ::fchmod(fd, st.st_mode & 07700);
}

void tightenBelow(int dirFd, int depth)
{
    // closedir() also closes the descriptor given to fdopendir(), and dirFd is still needed for
    // openat() below, so the listing gets a duplicate.
    const int listFd = ::dup(dirFd);
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    for (const QByteArray& name : names) {
        // Opening never follows a link nor waits on a FIFO.
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
            tighten(fd, st);
            // The data folder's entries are handled at depth 0, so entries down to nine levels
            // below it are tightened; a folder at the ninth level is itself tightened but not
            // entered.
            if (S_ISDIR(st.st_mode) && depth < 8)
                tightenBelow(fd, depth + 1);
        }
        ::close(fd);
    }
}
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

bool inDataFolder(const QString& path)
{
    const QString data = QDir::cleanPath(dataFolder());
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The slash keeps a sibling such as "Orisca2" from matching. The comparison is on cleaned
    // text, so links are not resolved.
    return p == data || p.startsWith(data + u'/');
}

void makeFolder(const QString& dir)
{
    const QString target = QDir::cleanPath(QFileInfo(dir).absoluteFilePath());
    if (!inDataFolder(target)) {
        // mkpath() reports only success or failure, so EACCES stands in when errno is 0.
        if (!QDir().mkpath(target))
            throw FileSystemError(errno ? errno : EACCES, target);
        return;
    }
    const QString data = QDir::cleanPath(dataFolder());
    if (!QDir().mkpath(QFileInfo(data).absolutePath()))
        throw FileSystemError(errno ? errno : EACCES, data);
    QString step = data;
    const QStringList below = target.mid(data.size()).split(u'/', Qt::SkipEmptyParts);
    // Step -1 is the data folder itself. For "a/b" below it the loop makes the data folder, then
    // "a", then "a/b", each parent before its child.
    for (qsizetype i = -1; i < below.size(); ++i) {
        if (i >= 0)
            step += u'/' + below.at(i);
        // A name that already exists is accepted and keeps its mode.
        if (::mkdir(QFile::encodeName(step).constData(), 0700) != 0 && errno != EEXIST)
            throw FileSystemError(errno, step);
    }
}

void tightenDataFolder()
{
    const int fd = ::open(QFile::encodeName(dataFolder()).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        tighten(fd, st);
        tightenBelow(fd, 0);
    }
    ::close(fd);
}

QString workPlaceBase()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                         + QStringLiteral("/Orisca/work");
    const QByteArray native = QFile::encodeName(base);
    struct stat st {};
    // lstat() looks at the name itself, so a link shows up as a link and not as its target.
    if (::lstat(native.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw FileSystemError(errno, base);
        const QString parent = QFileInfo(base).absolutePath();
        if (!QDir().mkpath(parent))
            throw FileSystemError(EACCES, parent);
        // Another process may create the folder between the two calls; EEXIST is accepted and the
        // lstat() below examines whatever is there now.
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
    // This comes after the link and owner checks because chmod() follows links. A folder found at
    // 0755 is set back to 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw FileSystemError(errno, base);
    return base;
}

QString resourcesFolder()
{
    {
        QMutexLocker lock(&resourcesMutex);
        // Setting an empty folder brings back the search below.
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
