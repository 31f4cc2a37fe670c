/*
 * Creates private folders under one work place, holds a file lock on those used for runs, and
 * deletes them again without following links. A run folder goes through makeFolder, which locks it
 * and stores the descriptor in a process-wide table; removeWorkFolder deletes the folder and then
 * closes that descriptor. Kept copies take the same path without a lock and are remembered in a
 * set on the keeper instead. Leftovers must be looked for before the first folder is made, because
 * the search returns nothing afterwards. One mutex guards the lock table, another the keeper's own
 * state.
 */
#include "engine_bridge/work_place.h"

#include "engine_bridge/file_identity.h"
#include "foundation/errors.h"
#include "foundation/misc.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace EngineRunner {

namespace {

const QString folderPrefix = QStringLiteral("orisca-");
const QString keptCopyPrefix = QStringLiteral("控え-");

QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Removes `name` inside the open folder `dirfd` without following links.
// Returns true when the entry is gone afterwards.
bool removeAt(int dirfd, const char* name, uid_t owner)
{
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // The owner is checked at every level, so one entry of another user makes its parent folders
    // stay too, while the rest of the tree is still removed.
    if (st.st_uid != owner)
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT;

    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The entry is compared by device and inode, so the recursion works on the very folder whose
    // owner was checked above.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        // Swapped for something else between the two looks: leave it.
        ::close(fd);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // Names are collected before anything is deleted, since removing entries during readdir may or
    // may not change what it returns.
    std::vector<std::string> children;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..")
            children.push_back(child);
    }
    bool allGone = true;
    // removeAt stands on the left of && so that it runs for each child even after an earlier one
    // failed.
    for (const std::string& child : children)
        allGone = removeAt(::dirfd(dir), child.c_str(), owner) && allGone;
    ::closedir(dir);
    if (!allGone)
        return false;
    return ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

} // namespace

bool removeItemNoFollow(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString clean = standardized(path);
    const QFileInfo info(clean);
    const QString name = info.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QByteArray parent = QFile::encodeName(info.absolutePath());
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A missing parent means the item is gone as well, so this counts as success.
    if (parentFd < 0)
        return errno == ENOENT;
    const bool gone = removeAt(parentFd, QFile::encodeName(name).constData(), ::getuid());
    ::close(parentFd);
    return gone;
}

namespace {

QMutex locksMutex;
QHash<QString, int>& heldLocks()
{
    static QHash<QString, int> locks;
    return locks;
}

// Opens the lock file of `folder` (none when the folder has no lock file,
// or when the folder or the lock file is a link).
int openLockFile(const QString& folder, int extraFlags)
{
    const QByteArray native = QFile::encodeName(folder);
    const int dir = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return -1;
    // O_NONBLOCK keeps the open from hanging if the name belongs to a FIFO. Only makeFolder passes
    // O_CREAT; the other callers merely look for an existing lock file.
    const int fd = ::openat(dir, WorkFolderLocks::fileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | extraFlags,
                            0600);
    // close() may overwrite errno, and makeFolder reports the value left by openat.
    const int code = errno;
    ::close(dir);
    errno = code;
    return fd;
}

} // namespace

void removeLeftoverWorkFolders(const QStringList& locations)
{
    for (const QString& location : locations) {
        const int fd = openLockFile(location, 0);
        // A folder without a lock file, such as a kept copy, gives -1 here and is removed at once.
        // Otherwise the lock won here is kept until the removal is over, so isHeld reports the
        // folder as held for as long as its lock file can be opened.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // still in use
            continue;
        }
        removeItemNoFollow(location);
        if (fd >= 0)
            ::close(fd);
    }
}

namespace WorkFolderLocks {

int descriptor(const QString& folder)
{
    QMutexLocker lock(&locksMutex);
    return heldLocks().value(standardized(folder), -1);
}

void release(const QString& folder)
{
    int fd = -1;
    {
        QMutexLocker lock(&locksMutex);
        fd = heldLocks().take(standardized(folder));
    }
    // take() returns 0 for a folder that is not in the table, so 0 means there is nothing to
    // close. A second release of the same folder therefore does nothing.
    if (fd > 0)
        ::close(fd);
}

QStringList heldFolders()
{
    QMutexLocker lock(&locksMutex);
    return heldLocks().keys();
}

bool isHeld(const QString& folder)
{
    const int fd = openLockFile(folder, 0);
    if (fd < 0)
        return false;
    // flock belongs to the open file description, so this fresh descriptor also conflicts with a
    // lock held by this same process. The shared request succeeds when nobody holds the exclusive
    // lock, and closing the descriptor drops it again.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace WorkFolderLocks

void removeWorkFolder(const QString& folder)
{
    // The lock is released last, so a concurrent removeLeftoverWorkFolders does not take the
    // folder for abandoned while it is still being emptied.
    removeItemNoFollow(folder);
    WorkFolderLocks::release(folder);
}

作業場所の係& 作業場所の係::共有()
{
    static 作業場所の係 shared; // thread-safe initialisation
    return shared;
}

作業場所の係::作業場所の係(QString base)
{
    if (base.isEmpty()) {
        usesPrivateBase_ = true;
        // The checked folder is made on first use (checkedBase()); here only
        // its path is taken, the same one Paths::workPlaceBase() checks.
        置き場_ = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                 + QStringLiteral("/Orisca/work"));
    } else {
        usesPrivateBase_ = false;
        置き場_ = standardized(base);
    }
}

QString 作業場所の係::checkedBase() const
{
    if (usesPrivateBase_)
        return Paths::workPlaceBase();
    if (!QDir().mkpath(置き場_))
        throw FileSystemError(EACCES, 置き場_);
    return 置き場_;
}

QString 作業場所の係::作業場所を作る(const QString& prefix)
{
    return makeFolder(prefix, true);
}

QString 作業場所の係::makeFolder(const QString& prefix, bool locked)
{
    {
        // The flag is set before the folder exists, so 残り物を探す cannot list a folder of this process
        // as a leftover. It stays set even if creation fails below.
        QMutexLocker lock(&錠);
        作業を始めた = true;
    }
    const QString base = checkedBase();
    // With the prefix "控え-" the name becomes "orisca-控え-" plus the UUID, which is the form 控えを捨てる
    // checks before it deletes.
    const QString location = base + QLatin1Char('/') + folderPrefix + prefix + upperUuid();
    if (::mkdir(QFile::encodeName(location).constData(), 0700) != 0)
        throw FileSystemError(errno, location);
    if (!locked)
        return location;
    const int fd = openLockFile(location, O_CREAT | O_EXCL);
    // Either failure removes the new folder again, so no unlocked run folder is left. The code is
    // saved first because close() and the removal can change errno.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        removeItemNoFollow(location);
        throw FileSystemError(code, location);
    }
    QMutexLocker lock(&locksMutex);
    // The descriptor stays open in the table; closing it would give up the lock unless a child
    // still shares it.
    heldLocks().insert(location, fd);
    return location;
}

QStringList 作業場所の係::残り物を探す()
{
    {
        QMutexLocker lock(&錠);
        if (作業を始めた)
            return {};
    }
    // Only a checked work place is listed: never a link to somewhere else.
    if (usesPrivateBase_) {
        try {
            checkedBase();
        } catch (const OriscaError&) {
            return {};
        }
    }
    QStringList found;
    const QByteArray base = QFile::encodeName(置き場_);
    DIR* dir = ::opendir(base.constData());
    if (!dir)
        return {};
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(folderPrefix))
            found.append(置き場_ + QLatin1Char('/') + name);
    }
    ::closedir(dir);
    return found;
}

bool 作業場所の係::同じディスクか(const QString& location)
{
    std::function<bool(const QString&)> judge;
    {
        // The function is copied out and called without the mutex, so it may itself use this
        // keeper without a deadlock.
        QMutexLocker lock(&錠);
        judge = 同じディスクか判定;
    }
    if (judge)
        return judge(location);

    QString base;
    try {
        base = checkedBase();
    } catch (const OriscaError&) {
        return false;
    }
    struct stat baseStat {};
    if (::stat(QFile::encodeName(base).constData(), &baseStat) != 0)
        return false;
    struct stat here {};
    // An output that is not written yet has no device of its own, so its parent folder answers for
    // it. For "/a/b.pdf" that is "/a"; if that is missing too, the answer is false.
    if (::stat(QFile::encodeName(location).constData(), &here) != 0) {
        const QString parent = QFileInfo(standardized(location)).absolutePath();
        if (::stat(QFile::encodeName(parent).constData(), &here) != 0)
            return false;
    }
    return here.st_dev == baseStat.st_dev;
}

std::optional<QString> 作業場所の係::控えを作る(const QString& file, const QString& 名前, const QString& 置く先)
{
    if (!同じディスクか(置く先))
        return std::nullopt;
    // The name must be a single path component, otherwise the copy could land outside its new
    // folder.
    if (名前.isEmpty() || 名前.contains(QLatin1Char('/')) || 名前 == QLatin1String(".")
        || 名前 == QLatin1String(".."))
        return std::nullopt;
    QString folder;
    try {
        folder = makeFolder(keptCopyPrefix, false); // no child ever works in it
    } catch (const OriscaError&) {
        return std::nullopt;
    }
    const QString copy = folder + QLatin1Char('/') + 名前;
    try {
        copyFileExclusive(file, copy);
    } catch (const OriscaError&) {
        removeItemNoFollow(folder);
        return std::nullopt;
    }
    {
        // The folder is recorded only after the copy succeeded, so the set never names a half-made
        // one.
        QMutexLocker lock(&錠);
        控えの入れ物.insert(standardized(folder));
    }
    return copy;
}

void 作業場所の係::控えを捨てる(const QString& copy)
{
    // For "<base>/orisca-控え-X/a.pdf" the folder is "<base>/orisca-控え-X" and its parent is the
    // base. A path one level deeper or elsewhere fails the parent test and nothing is deleted.
    const QString folder = QFileInfo(standardized(copy)).absolutePath();
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != 置き場_)
        return;
    if (!QFileInfo(folder).fileName().startsWith(folderPrefix + keptCopyPrefix))
        return;
    removeItemNoFollow(folder);
    QMutexLocker lock(&錠);
    控えの入れ物.remove(folder);
}

void 作業場所の係::控えを全部捨てる()
{
    QSet<QString> folders;
    {
        QMutexLocker lock(&錠);
        // Swapping empties the set under the mutex and leaves the slow removal outside it. A
        // folder that cannot be removed is no longer recorded afterwards.
        folders.swap(控えの入れ物);
    }
    for (const QString& folder : std::as_const(folders))
        removeItemNoFollow(folder);
}

void 作業場所の係::set同じディスクか判定(std::function<bool(const QString&)> judge)
{
    QMutexLocker lock(&錠);
    同じディスクか判定 = std::move(judge);
}

QSet<QString> 作業場所の係::控えの一覧() const
{
    QMutexLocker lock(&錠);
    return 控えの入れ物;
}

} // namespace EngineRunner
