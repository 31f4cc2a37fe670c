/*
 * Turns text and markers into whole lines on descriptor 1. phase(), progress() and marker()
 * assemble their bytes and hand them to rawLine(), while line() first splits free text. rawLine()
 * forces the bytes onto one line, and writeAll() sends them under a lock. Qt's warnings and errors
 * join the same path through the handler that install() registers.
 */
#include "line_output.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace EngineOutput {
namespace {

std::mutex writeMutex;

void writeAll(const QByteArray& bytes)
{
    // Held across the whole loop: when the pipe takes a line in parts, no other thread's line can
    // slip in between.
    std::lock_guard<std::mutex> lock(writeMutex);
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return; // the reader is gone; nothing sensible left to do
        }
        p += n;
        left -= n;
    }
}

void qtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    line(QStringLiteral("[Qt] ") + message);
}

} // namespace

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ::signal(SIGPIPE, SIG_IGN);
        // A file size limit makes the write fail (and be reported) instead
        // of killing the engine with a half-written file.
        ::signal(SIGXFSZ, SIG_IGN);
        const int nullFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nullFd >= 0) {
            ::dup2(nullFd, STDERR_FILENO);
            ::close(nullFd);
        }
        qInstallMessageHandler(qtMessages);
    });
}

void rawLine(const QByteArray& utf8)
{
    QByteArray bytes = utf8;
    // A break left inside would make the reader see two lines, the second without its marker;
    // "a\nb" goes out as "a b".
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
    bytes.append('\n');
    writeAll(bytes);
}

void line(const QString& text)
{
    // "\r\n" stands first in the pattern, so a CRLF splits once instead of leaving an empty line
    // in between.
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (QString part : parts) {
        if (part.startsWith(QLatin1String("@@")))
            part.prepend(QLatin1Char(' '));
        rawLine(part.toUtf8());
    }
}

void phase(const char* key)
{
    rawLine(QByteArray("@@PHASE@@ ") + key);
}

void progress(const char* key, long long done, long long total)
{
    rawLine(QByteArray("@@PROGRESS@@ ") + key + ' ' + QByteArray::number(done) + ' '
            + QByteArray::number(total));
}

void marker(const char* name, const QJsonObject& payload)
{
    rawLine(QByteArray("@@") + name + "@@ " + QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

} // namespace EngineOutput
