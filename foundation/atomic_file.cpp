/*
 * Replaces a file in one step: the bytes go to a temporary file in the same folder, are flushed,
 * and are then renamed over the target. Until the rename, a failure leaves the old file untouched,
 * removes the temporary one and throws FileSystemError. A replaceable fault function can make the
 * write loop fail on demand.
 */
#include "foundation/atomic_file.h"

#include "foundation/errors.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<int()>& writeFault()
{
    static std::function<int()> fault;
    return fault;
}

mode_t defaultMode()
{
    // The mask can only be read by setting it, so it is put back at once. A mask of 027 gives
    // 0640.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0644 & ~mask;
}

} // namespace

namespace AtomicFileFaults {

void setWriteFault(std::function<int()> fault)
{
    writeFault() = std::move(fault);
}

int nextWriteFault()
{
    const auto& fault = writeFault();
    return fault ? fault() : 0;
}

} // namespace AtomicFileFaults

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int writeAllToDescriptor(int fd, const char* data, qsizetype size)
{
    qsizetype written = 0;
    while (written < size) {
        if (const int injected = AtomicFileFaults::nextWriteFault())
            return injected;
        // A write may be partial: if 4 of 10 bytes are taken, the next round asks for 6 from
        // offset 4.
        const ssize_t n = ::write(fd, data + written, size_t(size - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Without this, a write that makes no progress would loop forever.
        if (n == 0)
            return EIO;
        written += n;
    }
    return 0;
}

struct stat writeFileAtomically(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode)
{
    const QFileInfo info(path);
    const QString dir = info.absolutePath();
    Paths::makeFolder(dir);
    // The data folder's files hold text read off papers: private by default.
    if (!mode && Paths::inDataFolder(dir))
        mode = 0600;

    const QByteArray nativeDir = QFile::encodeName(dir);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // Cutting the name to 180 bytes leaves room for the dot, ".tmp-" and up to 13 base-36
        // digits, 199 bytes at most.
        temp = nativeDir + "/." + QFile::encodeName(info.fileName()).left(180) + ".tmp-"
             + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode.value_or(defaultMode()));
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw FileSystemError(errno, path);

    auto fail = [&](int code) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(temp.constData());
        throw FileSystemError(code ? code : EIO, path);
    };
    // The mode given to open is reduced by the umask, so a requested mode is set again exactly.
    if (mode && ::fchmod(fd, *mode) != 0)
        fail(errno);
    if (const int code = writeAllToDescriptor(fd, bytes.constData(), bytes.size()))
        fail(code);
    // Flushing before the rename keeps a crash from leaving the target name on incomplete data.
    if (::fsync(fd) != 0)
        fail(errno);
    struct stat written {};
    if (::fstat(fd, &written) != 0)
        fail(errno);
    const int closed = ::close(fd);
    // Cleared so that fail() does not close the descriptor a second time.
    fd = -1;
    if (closed != 0)
        fail(errno);
    if (::rename(temp.constData(), target.constData()) != 0)
        fail(errno);

    // The rename is only durable once the folder is flushed.
    syncFolder(dir);
    return written;
}
