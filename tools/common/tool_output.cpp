/*
 * Writes bytes to descriptors until all are taken or an error occurs, and puts files in place by
 * renaming a finished temporary file. A PendingFile goes through open(), write() and then commit()
 * or discard(). The temporary path is also kept in process-wide variables, so the exit and signal
 * handlers can unlink it without reaching the object. They hold a single path, so only one file
 * may be pending at a time.
 */
#include "tool_output.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ToolOutput {

void silenceLibraryMessages()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool printJsonLine(const QJsonObject& object)
{
    return writeAll(STDOUT_FILENO, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void printErrorLine(const QString& text)
{
    writeAll(STDERR_FILENO, text.toUtf8() + '\n');
}

QString argument(const char* raw)
{
    return QFile::decodeName(raw);
}

} // namespace ToolOutput

namespace {

// The temporary file that a signal handler removes; one at a time.
char pendingPath[4096];
volatile sig_atomic_t pendingSet = 0;

extern "C" void removePendingAndDie(int signal)
{
    if (pendingSet)
        ::unlink(pendingPath);
    // Restores the default action and raises the signal again, so the parent process sees an end
    // by this signal and not a normal exit.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

extern "C" void removePendingAtExit()
{
    if (pendingSet)
        ::unlink(pendingPath);
    pendingSet = 0;
}

// The tools end with exit() when a step fails, which runs no destructor:
// the pending file is removed at exit and on the usual termination signals.
void watchSignals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::atexit(removePendingAtExit);
    for (int signal : { SIGTERM, SIGINT, SIGHUP })
        std::signal(signal, removePendingAndDie);
}

void remember(const QByteArray& path)
{
    // The flag is down while the path is copied, so a handler never unlinks a half-written name. A
    // path of 4096 bytes or more is not remembered.
    pendingSet = 0;
    if (path.size() < qsizetype(sizeof pendingPath)) {
        std::memcpy(pendingPath, path.constData(), size_t(path.size()) + 1);
        pendingSet = 1;
    }
}

void forget()
{
    pendingSet = 0;
}

mode_t currentUmask()
{
    // The mask can only be read here by setting it, so it is 0 until the second call puts it back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

} // namespace

PendingFile::~PendingFile()
{
    discard();
}

bool PendingFile::open(const QString& destination)
{
    discard();
    watchSignals();
    destination_ = QFile::encodeName(QFileInfo(destination).absoluteFilePath());
    const QByteArray folder = QFile::encodeName(QFileInfo(destination).absolutePath());
    // Sits in the destination's folder because rename() cannot cross file systems. Cutting the
    // name to 100 bytes leaves room for the dots and the suffix.
    QByteArray pattern = folder + "/." + QFile::encodeName(QFileInfo(destination).fileName()).left(100) + ".XXXXXX";
    // Blocks SIGTERM between creating the file and remembering its name.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGHUP);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) {
        temporary_ = pattern;
        remember(temporary_);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0)
        return false;
    // mkstemp makes the file 0600; a finished file gets the usual mode.
    ::fchmod(fd_, 0666 & ~currentUmask());
    return true;
}

bool PendingFile::write(const QByteArray& bytes)
{
    return fd_ >= 0 && ToolOutput::writeAll(fd_, bytes);
}

bool PendingFile::commit()
{
    if (fd_ < 0)
        return false;
    // Comes before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    const bool synced = ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    // Reset before discard() can run, which would otherwise close the descriptor a second time.
    fd_ = -1;
    if (!synced || !closed || ::rename(temporary_.constData(), destination_.constData()) != 0) {
        discard();
        return false;
    }
    forget();
    temporary_.clear();
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(destination_)).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// Does nothing when no file is pending, so open(), a failed commit() and the destructor can all
// call it.
void PendingFile::discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlink(temporary_.constData());
        forget();
        temporary_.clear();
    }
}
