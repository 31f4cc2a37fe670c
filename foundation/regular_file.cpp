/*
 * Opens files by path but lets only regular ones through. openIfRegular() does the check on the
 * open descriptor, not on the name, so the file checked is the file later read or appended to. The
 * readers and the append opener differ only in flags, link handling and size limit. Returned
 * descriptors belong to the caller, who must close them.
 */
#include "foundation/regular_file.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens without blocking (a FIFO would wait for a writer) and keeps the
// descriptor only for a regular file, which then reads and writes in the
// usual blocking mode. errno tells why not: EISDIR, EINVAL or open's own.
int openIfRegular(const QString& path, int flags, mode_t mode = 0)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // st starts zeroed, so a failed fstat() ends as EINVAL.
        const int code = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = code;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

int openRegularFile(const QString& path, bool followLinks)
{
    return openIfRegular(path, O_RDONLY | (followLinks ? 0 : O_NOFOLLOW));
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, int* error, bool followLinks)
{
    const auto fail = [error](int code) -> std::optional<QByteArray> {
        if (error)
            *error = code;
        return std::nullopt;
    };
    const int fd = openRegularFile(path, followLinks);
    if (fd < 0)
        return fail(errno);
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            return fail(code);
        }
        if (n == 0)
            break;
        // Counting the bytes read also catches a file that grows meanwhile. A file of exactly
        // maxBytes passes; one byte more fails before it is stored.
        if (bytes.size() + n > maxBytes) {
            ::close(fd);
            return fail(EFBIG);
        }
        bytes.append(buffer, n);
    }
    ::close(fd);
    // An empty file gives an empty array, not nothing, and `error` is left untouched on success.
    return bytes;
}

std::optional<QByteArray> readOwnFile(const QString& path, int* error)
{
    return readRegularFile(path, 64 * 1024 * 1024, error, false);
}

int openOwnFileForAppend(const QString& path)
{
    return openIfRegular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
}

QString descriptorPath(int fd)
{
    // The path works only in this process and while fd stays open.
    return QStringLiteral("/proc/self/fd/") + QString::number(fd);
}

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
