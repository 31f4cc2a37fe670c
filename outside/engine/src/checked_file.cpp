/*
 * Writes files so that the target name changes only once the new content is complete. Content goes
 * to a temporary file in the same folder, is synced and closed, and is then renamed over the
 * target; a failure before the rename throws WriteFailed and the temporary file is removed. Byte
 * arrays and qpdf's output share this path through PendingFile, and commit() must be the last
 * step. Helpers beside it move files, create folders and delete trees.
 */
#include "checked_file.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace CheckedFile {
namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// "a.pdf" gives ".", "/a.pdf" gives "/", and "/x/a.pdf" gives "/x".
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// A hidden name beside `path`, short enough for any name that fits itself.
QString temporaryFor(const QString& path)
{
    // The process id keeps processes apart, and the atomic counter keeps threads and successive
    // files within one process apart.
    static std::atomic<unsigned> counter{0};
    return folderOf(path) + QStringLiteral("/.orisca-%1-%2.part").arg(::getpid()).arg(counter++);
}

void writeAllOrThrow(int fd, const char* data, size_t size, const QString& path)
{
    // A write may take only part of the data: if 4 of 10 bytes are taken, the loop goes on with
    // the remaining 6.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw WriteFailed(describeWriteError(path, errno));
        }
        // Treated as an I/O error, since retrying without progress could loop for ever.
        if (n == 0)
            throw WriteFailed(describeWriteError(path, EIO));
        data += n;
        size -= size_t(n);
    }
}

// An open temporary file that is removed unless commit() put it in place.
class PendingFile {
public:
    explicit PendingFile(const QString& path)
        : path_(path)
        , temp_(temporaryFor(path))
    {
        // O_EXCL refuses a name that already exists. If opening fails, the constructor throws and
        // the destructor does not run, so a file that belongs to someone else is not unlinked.
        fd_ = ::open(encoded(temp_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0)
            throw WriteFailed(describeWriteError(path_, errno));
    }
    ~PendingFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!committed_)
            ::unlink(encoded(temp_).constData());
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    int fd() const { return fd_; }
    const QString& path() const { return path_; }

    void commit()
    {
        // The data must reach the disk before the rename, or a crash could leave the target name
        // on incomplete content.
        if (::fsync(fd_) != 0)
            throw WriteFailed(describeWriteError(path_, errno));
        // Cleared before the close so that the destructor cannot close the same number again,
        // which another thread may have been given meanwhile.
        const int fd = std::exchange(fd_, -1);
        // Some file systems report a delayed write error only here, so the target is not replaced
        // until the close succeeds.
        if (::close(fd) != 0)
            throw WriteFailed(describeWriteError(path_, errno));
        if (::rename(encoded(temp_).constData(), encoded(path_).constData()) != 0)
            throw WriteFailed(describeWriteError(path_, errno));
        committed_ = true;
        const int dir = ::open(encoded(folderOf(path_)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir); // the name is in place; a folder that cannot sync changes nothing
            ::close(dir);
        }
    }

private:
    QString path_;
    QString temp_;
    int fd_ = -1;
    bool committed_ = false;
};

// qpdf's output, written straight to the pending file with every write
// checked (qpdf's own file output does not look at the close).
class DescriptorPipeline : public Pipeline {
public:
    // Has no next pipeline, as it ends the chain. It holds only a reference, so the PendingFile
    // must outlive it.
    explicit DescriptorPipeline(PendingFile& file)
        : Pipeline("orisca output", nullptr)
        , file_(file)
    {
    }
    void write(unsigned char const* data, size_t len) override
    {
        writeAllOrThrow(file_.fd(), reinterpret_cast<const char*>(data), len, file_.path());
    }
    // Syncing and closing are left to commit().
    void finish() override {}

private:
    PendingFile& file_;
};

int removeEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type == FTW_DP)
        ::rmdir(path);
    else
        ::unlink(path);
    // Zero keeps nftw() walking, so one entry that cannot be deleted does not stop the rest.
    return 0;
}

} // namespace

QString describeWriteError(const QString& path, int error)
{
    QString cause;
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        cause = QStringLiteral("ディスクがいっぱいです");
        break;
    case EFBIG:
        cause = QStringLiteral("ファイルの大きさの上限を超えました");
        break;
    case ENAMETOOLONG:
        cause = QStringLiteral("ファイル名が長すぎます");
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        cause = QStringLiteral("書き込みが許されていません");
        break;
    default:
        cause = QString::fromLocal8Bit(std::strerror(error));
        break;
    }
    // Both values go in at once, so a "%1" within the path stays as it is.
    return QStringLiteral("書き込めませんでした（%1）: %2").arg(cause, path);
}

void writeWhole(const QString& path, const QByteArray& bytes)
{
    PendingFile file(path);
    writeAllOrThrow(file.fd(), bytes.constData(), size_t(bytes.size()), path);
    file.commit();
}

void writePdf(QPDF& pdf, const QString& path, const std::function<void(QPDFWriter&)>& configure)
{
    PendingFile file(path);
    DescriptorPipeline output(file);
    try {
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&output);
        // Calling an empty std::function would throw.
        if (configure)
            configure(writer);
        writer.write();
    } catch (const WriteFailed&) {
        // Passed on unchanged, so the message naming the write error is not wrapped in the general
        // one below.
        throw;
    } catch (const std::exception& e) {
        throw WriteFailed(QStringLiteral("PDFを書き出せませんでした（%1）: %2").arg(QString::fromUtf8(e.what()), path));
    }
    file.commit();
}

// Replaces an existing target in one step. Both paths must be on the same file system, as rename()
// does not copy.
void moveIntoPlace(const QString& from, const QString& to)
{
    if (::rename(encoded(from).constData(), encoded(to).constData()) != 0)
        throw WriteFailed(describeWriteError(to, errno));
    const int dir = ::open(encoded(folderOf(to)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void makeFolder(const QString& path)
{
    const QByteArray bytes = encoded(path);
    // Creates each level in turn: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4. Starting at 1
    // skips the leading slash.
    for (qsizetype i = 1; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '/')
            continue;
        const QByteArray part = bytes.left(i);
        if (::mkdir(part.constData(), 0755) == 0 || errno == EEXIST)
            continue;
        throw WriteFailed(describeWriteError(path, errno));
    }
    // EEXIST is also what mkdir() reports for an ordinary file, so the final path is checked to be
    // a folder.
    struct stat st {};
    if (::stat(bytes.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw WriteFailed(describeWriteError(path, ENOTDIR));
}

// FTW_DEPTH visits the contents before their folder, which rmdir() needs empty; FTW_PHYS removes
// symbolic links themselves without following them.
void removeQuietly(const QString& path)
{
    ::nftw(encoded(path).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

} // namespace CheckedFile
