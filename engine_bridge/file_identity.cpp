#include "engine_bridge/file_identity.h"

#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "foundation/misc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> forceCopyingMove { false };
QMutex hookMutex;
std::function<void()> beforeFinalRename;
std::function<std::optional<QString>(const QString&)> volumeUuidLookup;
std::atomic<int> searchMaxEntries { 20000 };
std::atomic<int> searchMaxMilliseconds { 2000 };

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void raise(int code, const QString& path)
{
    throw FileSystemError(code, path);
}

// The UUID of the volume that holds device `dev`, read from the links in
// /dev/disk/by-uuid (block devices only; other volumes report none).
std::optional<QString> volumeUuidOfDevice(dev_t dev)
{
    DIR* dir = ::opendir("/dev/disk/by-uuid");
    if (!dir)
        return std::nullopt;
    std::optional<QString> found;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev) {
            found = QString::fromLocal8Bit(entry->d_name).toUpper();
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::optional<QString> volumeUuid(const QString& path, dev_t dev)
{
    std::function<std::optional<QString>(const QString&)> lookup;
    {
        QMutexLocker lock(&hookMutex);
        lookup = volumeUuidLookup;
    }
    if (lookup)
        return lookup(path);
    return volumeUuidOfDevice(dev);
}

bool sameFsid(const struct statfs& fs, std::int32_t a, std::int32_t b)
{
    return fs.f_fsid.__val[0] == a && fs.f_fsid.__val[1] == b;
}


// A rename that never replaces `to`. Where the file system has no
// no-replace rename, a hard link plus unlink gives the same guarantee.
int renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray f = native(from), t = native(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st {};
    if (::lstat(f.constData(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (::link(f.constData(), t.constData()) != 0)
        return errno == EPERM ? EXDEV : errno;
    if (::unlink(f.constData()) != 0) {
        const int e = errno;
        ::unlink(t.constData());
        return e;
    }
    return 0;
}

// The path an errno value of a move concerns.
QString pathOfMoveError(int code, const QString& from, const QString& to)
{
    if (code == EEXIST || code == ENOTEMPTY)
        return to;
    if (code == ENOENT) {
        struct stat st {};
        return ::lstat(native(from).constData(), &st) != 0 ? from : to;
    }
    return from;
}

} // namespace

// ---------------------------------------------------------------------------
// Identity

std::optional<ファイルの番号> ファイルの番号::調べる(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QByteArray p = native(path);
    struct statx sx {};
    if (::statx(AT_FDCWD, p.constData(), 0, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    if ((sx.stx_mode & S_IFMT) != S_IFREG)
        return std::nullopt;
    struct statfs fs {};
    if (::statfs(p.constData(), &fs) != 0)
        return std::nullopt;

    ファイルの番号 id;
    id.ディスク1 = fs.f_fsid.__val[0];
    id.ディスク2 = fs.f_fsid.__val[1];
    id.番号 = sx.stx_ino;
    if (sx.stx_mask & STATX_BTIME) {
        id.生まれた秒 = sx.stx_btime.tv_sec;
        id.生まれたナノ秒 = sx.stx_btime.tv_nsec;
    }
    id.ディスクの名札 = volumeUuid(path, makedev(sx.stx_dev_major, sx.stx_dev_minor));
    return id;
}

bool ファイルの番号::同じファイルか(const ファイルの番号& fresh) const
{
    if (ディスクの名札.has_value() != fresh.ディスクの名札.has_value())
        return false;
    if (ディスクの名札 && *ディスクの名札 != *fresh.ディスクの名札)
        return false;
    if (生まれた秒 == 0 && 生まれたナノ秒 == 0)
        return ディスク1 == fresh.ディスク1 && ディスク2 == fresh.ディスク2 && 番号 == fresh.番号;
    const double apart = double(fresh.生まれた秒 - 生まれた秒) + double(fresh.生まれたナノ秒 - 生まれたナノ秒) / 1e9;
    return std::fabs(apart) < 0.0001;
}

std::optional<QString> ファイルの番号::今の場所(const std::optional<QString>& 前の場所,
                                                const QStringList& ほかの場所) const
{
    const auto holdsIt = [this](const QString& candidate) {
        const auto id = 調べる(candidate);
        return id && id->番号 == 番号 && 同じファイルか(*id);
    };
    // Looks through one folder (not below it) for a regular file with the
    // recorded inode; returns its confirmed path.
    const auto scanFolder = [&](const QString& folder, std::vector<QString>* subfolders, dev_t device,
                                int* entriesLeft) -> std::optional<QString> {
        DIR* dir = ::opendir(native(folder).constData());
        if (!dir)
            return std::nullopt;
        std::optional<QString> found;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (entriesLeft && --*entriesLeft < 0)
                break;
            struct stat st {};
            if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            const QString child = folder + QLatin1Char('/') + QFile::decodeName(name);
            if (S_ISREG(st.st_mode) && st.st_ino == 番号 && holdsIt(child)) {
                found = child;
                break;
            }
            if (subfolders && S_ISDIR(st.st_mode) && st.st_dev == device)
                subfolders->push_back(child);
        }
        ::closedir(dir);
        return found;
    };

    // 1. The recorded folder and the other folders the caller names.
    QStringList folders;
    if (前の場所 && !前の場所->isEmpty())
        folders << QFileInfo(*前の場所).absolutePath();
    for (const QString& folder : ほかの場所)
        if (!folder.isEmpty() && !folders.contains(QDir::cleanPath(folder)))
            folders << QDir::cleanPath(folder);
    for (const QString& folder : std::as_const(folders))
        if (auto found = scanFolder(folder, nullptr, 0, nullptr))
            return found;

    // Breadth-first below `top` on its own device, within the time and
    // entry budget, leaving out the folder `skip` (searched already).
    const auto searchBelow = [&](const QString& top, const QString& skip) -> std::optional<QString> {
        struct stat topStat {};
        if (::stat(native(top).constData(), &topStat) != 0)
            return std::nullopt;
        QElapsedTimer clock;
        clock.start();
        int entriesLeft = searchMaxEntries.load();
        const int msBudget = searchMaxMilliseconds.load();
        std::deque<QString> queue { top };
        while (!queue.empty() && entriesLeft > 0 && clock.elapsed() < msBudget) {
            const QString folder = queue.front();
            queue.pop_front();
            if (folder == skip)
                continue;
            std::vector<QString> below;
            if (auto found = scanFolder(folder, &below, topStat.st_dev, &entriesLeft))
                return found;
            for (QString& sub : below)
                queue.push_back(std::move(sub));
        }
        return std::nullopt;
    };

    // 2. Breadth-first under the home folder, when it is on the same volume.
    const QString home = QDir::cleanPath(QDir::homePath());
    struct statfs homeFs {};
    const bool homeSearched = ::statfs(native(home).constData(), &homeFs) == 0 && sameFsid(homeFs, ディスク1, ディスク2);
    if (homeSearched)
        if (auto found = searchBelow(home, QString()))
            return found;

    // 3. Breadth-first from the mount point of the file system that held it
    // (found from the recorded folders, going up while the device stays the
    // same), when that is not the home folder itself.
    for (const QString& start : std::as_const(folders)) {
        QString folder = start;
        struct stat st {};
        while (::stat(native(folder).constData(), &st) != 0 && folder != QLatin1String("/"))
            folder = QFileInfo(folder).absolutePath();
        struct statfs fs {};
        if (::statfs(native(folder).constData(), &fs) != 0 || !sameFsid(fs, ディスク1, ディスク2))
            continue;
        while (folder != QLatin1String("/")) {
            const QString parent = QFileInfo(folder).absolutePath();
            struct stat parentStat {};
            if (::stat(native(parent).constData(), &parentStat) != 0 || parentStat.st_dev != st.st_dev)
                break;
            folder = parent;
        }
        if (homeSearched && folder == home)
            break;
        if (auto found = searchBelow(folder, homeSearched ? home : QString()))
            return found;
        break;
    }

    // 4. The remembered path itself.
    if (!前の場所 || 前の場所->isEmpty())
        return std::nullopt;
    const auto there = 調べる(*前の場所);
    if (there && 同じファイルか(*there))
        return 前の場所;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Copy and move

namespace {

// Copies everything readable from `in` (from its start) into the new file
// `to`, giving it `st`'s permission bits and times, synced. Raises
// FileSystemError naming `fromName` for read failures; leaves no partial file.
void copyDescriptorExclusive(int in, const struct stat& st, const QString& fromName, const QString& to)
{
    const int out = ::open(native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
        raise(errno, to);
    const auto fail = [&](int code, const QString& path) {
        ::close(out);
        ::unlink(native(to).constData());
        raise(code, path);
    };
    std::vector<char> buffer(1 << 20);
    off_t offset = 0;
    for (;;) {
        const ssize_t got = ::pread(in, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, fromName);
        }
        if (got == 0)
            break;
        offset += got;
        if (const int code = writeAllToDescriptor(out, buffer.data(), got))
            fail(code, to);
    }
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    ::fchmod(out, st.st_mode & 07777);
    ::futimens(out, times);
    if (::fsync(out) != 0)
        fail(errno, to);
    if (::close(out) != 0) {
        const int e = errno;
        ::unlink(native(to).constData());
        raise(e, to);
    }
}

bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void copyFileExclusive(const QString& from, const QString& to, bool followLinks)
{
    const int in = ::open(native(from).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (in < 0)
        raise(errno, from);
    struct stat st {};
    const bool known = ::fstat(in, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        const int e = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(in);
        raise(e, from);
    }
    try {
        copyDescriptorExclusive(in, st, from, to);
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

// The part of a move across disks before the source goes: `copy` makes a
// hidden file beside `to`, which is synced and renamed to `to` without
// replacing anything. Raises FileSystemError naming `to` (not the hidden
// name the user never sees); a failure leaves no hidden file.
static void copyBesideThenRename(const QString& to, const std::function<void(const QString&)>& copy)
{
    struct stat st {};
    if (::lstat(native(to).constData(), &st) == 0)
        raise(EEXIST, to);
    const QString hidden = QFileInfo(to).absolutePath() + QStringLiteral("/.orisca-move-") + upperUuid();
    try {
        copy(hidden);
    } catch (const FileSystemError& e) {
        raise(e.code(), e.path() == hidden ? to : e.path());
    }
    std::function<void()> hook;
    {
        QMutexLocker lock(&hookMutex);
        hook = beforeFinalRename;
    }
    if (hook)
        hook();
    const int code = renameNoReplace(hidden, to);
    if (code != 0) {
        ::unlink(native(hidden).constData());
        raise(code, to);
    }
    syncFolder(QFileInfo(to).absolutePath());
}

void moveOpenedFile(int fd, const QString& from, const QString& to)
{
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        raise(errno, from);
    const auto holdsOpened = [&](const QString& path) {
        struct stat st {};
        return ::lstat(native(path).constData(), &st) == 0 && sameEntry(st, opened);
    };
    if (!holdsOpened(from))
        raise(EINVAL, from);

    if (!forceCopyingMove.load()) {
        const int code = renameNoReplace(from, to);
        if (code == 0) {
            if (holdsOpened(to))
                return;
            // Swapped between the look and the rename: take back what came.
            ::unlink(native(to).constData());
            raise(EINVAL, from);
        }
        if (code != EXDEV)
            raise(code, pathOfMoveError(code, from, to));
    }

    copyBesideThenRename(to, [&](const QString& hidden) { copyDescriptorExclusive(fd, opened, from, hidden); });
    // The source goes only while it is still the file that was copied.
    if (holdsOpened(from) && ::unlink(native(from).constData()) != 0 && errno != ENOENT) {
        const int e = errno;
        ::unlink(native(to).constData());
        raise(e, from);
    }
}

void moveFile(const QString& from, const QString& to)
{
    if (!forceCopyingMove.load()) {
        const int code = renameNoReplace(from, to);
        if (code == 0)
            return;
        if (code != EXDEV)
            raise(code, pathOfMoveError(code, from, to));
    }

    // Across disks: copy beside the destination, sync, rename without
    // replace, then remove the source.
    struct stat st {};
    if (::lstat(native(from).constData(), &st) != 0)
        raise(errno, from);
    if (!S_ISREG(st.st_mode))
        raise(EXDEV, from);
    copyBesideThenRename(to, [&](const QString& hidden) { copyFileExclusive(from, hidden, false); });
    if (::unlink(native(from).constData()) != 0 && errno != ENOENT) {
        // The source stays; take the copy back so that the move did not
        // happen. (A source already gone leaves the copy as the only one.)
        const int e = errno;
        ::unlink(native(to).constData());
        raise(e, from);
    }
}

namespace FileIdentityTesting {

void setForceCopyingMove(bool force)
{
    forceCopyingMove = force;
}

void setBeforeFinalRename(std::function<void()> hook)
{
    QMutexLocker lock(&hookMutex);
    beforeFinalRename = std::move(hook);
}

void setVolumeUuidLookup(std::function<std::optional<QString>(const QString& path)> lookup)
{
    QMutexLocker lock(&hookMutex);
    volumeUuidLookup = std::move(lookup);
}

void setSearchBudget(int maxEntries, int maxMilliseconds)
{
    searchMaxEntries = maxEntries;
    searchMaxMilliseconds = maxMilliseconds;
}

} // namespace FileIdentityTesting
