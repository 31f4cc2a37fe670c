#include "watch/completeness_check.h"

#include "engine_bridge/fingerprint.h"
#include "foundation/regular_file.h"

#include <QCryptographicHash>

#include <poppler-qt6.h>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 headBytes = 1024;
constexpr qint64 tailBytes = 2048;
constexpr qint64 hashChunk = 1 << 20;

// Reads up to `count` bytes at `offset`; none on a read error.
std::optional<QByteArray> readAt(int fd, qint64 offset, qint64 count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(count - got), off_t(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

std::optional<QString> sha256(int fd)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 offset = 0;;) {
        const std::optional<QByteArray> chunk = readAt(fd, offset, hashChunk);
        if (!chunk)
            return std::nullopt;
        if (chunk->isEmpty())
            break;
        hash.addData(*chunk);
        offset += chunk->size();
    }
    return hexByteStrings(hash.result()).join(QString());
}

届き結果 examine(int fd)
{
    using namespace 届き具合の場合;
    const 届き結果 unreadable{まだ{届き具合の理由::読めない}, std::nullopt};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return unreadable;
    const qint64 size = st.st_size;
    if (size == 0)
        return {まだ{届き具合の理由::空}, std::nullopt};
    const std::optional<QByteArray> head = readAt(fd, 0, std::min(size, headBytes));
    if (!head)
        return unreadable;
    if (!head->contains("%PDF-"))
        return {まだ{届き具合の理由::頭}, std::nullopt};
    const qint64 tailLength = std::min(size, tailBytes);
    const std::optional<QByteArray> tail = readAt(fd, size - tailLength, tailLength);
    if (!tail)
        return unreadable;
    if (!tail->contains("%%EOF"))
        return {まだ{届き具合の理由::尻尾}, std::nullopt};
    {
        // Poppler reads the checked file through its descriptor, never the
        // name, which may meanwhile point elsewhere.
        const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(descriptorPath(fd));
        if (!doc || doc->numPages() <= 0)
            return {壊れている{}, std::nullopt};
    }
    const std::optional<QString> print = sha256(fd);
    if (!print)
        return unreadable;
    return {届いた{}, print};
}

} // namespace

届き結果 届き具合を確かめる(const QString& path)
{
    const int fd = openRegularFile(path, false);
    if (fd < 0)
        return {届き具合の場合::まだ{届き具合の理由::読めない}, std::nullopt};
    const 届き結果 result = examine(fd);
    ::close(fd);
    return result;
}
