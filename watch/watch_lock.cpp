/*
 * Takes and releases an flock on a lock file and keeps a process-wide set of the paths held,
 * guarded by a mutex. A write helper consults that set first and takes a temporary lock only when
 * this process does not already hold the path.
 */
#include "watch/watch_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QMutex heldMutex;
QSet<QString>& heldPaths()
{
    static QSet<QString> held;
    return held;
}

QString keyOf(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

QString 錠の名前(見張りの種類 kind)
{
    return kind == 見張りの種類::書庫 ? QStringLiteral("見張りの錠") : QStringLiteral("変換の見張りの錠");
}

QString 錠の場所(見張りの種類 kind, const QString& 帳面の場所)
{
    return QFileInfo(帳面の場所).absolutePath() + u'/' + 錠の名前(kind);
}

見張りの錠::見張りの錠(QString path) : path_(std::move(path)) {}

見張りの錠::~見張りの錠()
{
    放す();
}

bool 見張りの錠::取る()
{
    if (fd_ >= 0)
        return true;
    QDir().mkpath(QFileInfo(path_).absolutePath()); // a failure shows at the open
    // O_NOFOLLOW makes a link fail here, and O_NONBLOCK keeps the open from hanging on a special
    // file before fstat() can reject it.
    const int fd = ::open(QFile::encodeName(path_).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    QMutexLocker locker(&heldMutex);
    heldPaths().insert(keyOf(path_));
    return true;
}

void 見張りの錠::放す()
{
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    // Marks the lock as given up, so a later call, such as the destructor's, does nothing.
    fd_ = -1;
    QMutexLocker locker(&heldMutex);
    heldPaths().remove(keyOf(path_));
}

bool 見張りの錠::この中で持っている(const QString& path)
{
    QMutexLocker locker(&heldMutex);
    return heldPaths().contains(keyOf(path));
}

bool 錠の下で書く(const QString& lockPath, const std::function<void()>& write)
{
    // flock belongs to the open file, so a second open in this process would be refused by its own
    // lock.
    if (見張りの錠::この中で持っている(lockPath)) {
        write();
        return true;
    }
    見張りの錠 lock(lockPath);
    const bool held = lock.取る();
    write(); // a failure raises through; the hold ends with `lock`
    return held;
}
