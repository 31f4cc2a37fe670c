/*
 * Turns exceptions into a diagnostic line on standard error and a sentence for the user.
 * userMessage() lets an error that carries its own displayable text speak for itself; for others
 * it logs first, then maps a file-system code to a fixed text or returns the caller's fallback.
 * The exception_ptr overloads rethrow the error to reach the std::exception ones. Diagnostic
 * output, including the engine's last lines after a failed run, passes through one mutex-guarded
 * write function.
 */
#include "engine_bridge/engine_errors.h"

#include <QByteArray>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <mutex>
#include <typeinfo>
#include <unistd.h>

namespace {

// Counted in grapheme clusters, not bytes or UTF-16 units, so the cut cannot split a letter from
// its combining marks.
constexpr qsizetype maxDescriptionCharacters = 300;

// Writes the whole block with as few write(2) calls as possible, so that
// lines of different threads do not interleave.
void writeToStandardError(const QString& text)
{
    static std::mutex mutex;
    const QByteArray bytes = text.toUtf8();
    std::lock_guard lock(mutex);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        done += n;
    }
}

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        // -1 means the text ended before `count` characters were seen, so it is returned whole.
        if (next < 0)
            return text;
        position = next;
        ++seen;
    }
    return text.left(position);
}

// The type's own name, without namespaces or enclosing types.
QString ownTypeName(const std::exception& error)
{
    if (auto* ours = dynamic_cast<const OriscaError*>(&error))
        return ours->typeName();
    const char* mangled = typeid(error).name();
    int status = 0;
    // With a null buffer the result is malloc'ed, hence std::free() below, which also accepts the
    // null left by a failure. QString has copied the text by then.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    // Drop template arguments, then everything up to the last "::".
    const qsizetype angle = name.indexOf(QLatin1Char('<'));
    // The arguments must go first, since they may hold "::" themselves: "ns::Box<a::B>" becomes
    // "ns::Box", then "Box".
    if (angle > 0)
        name.truncate(angle);
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    if (colons >= 0)
        name = name.mid(colons + 2);
    return name;
}

QString describe(const std::exception& error)
{
    if (auto* ours = dynamic_cast<const OriscaError*>(&error))
        return ours->description();
    return QString::fromUtf8(error.what());
}

QString fileSystemText(const FileSystemError& error, const QString& fallback)
{
    // The two FileSystemError constants share this switch with errno values, so they must differ
    // from every errno listed here.
    switch (error.code()) {
    case ENOENT:
    case ENOTDIR:
        return UserTexts::fileNotFound;
    case EACCES:
    case EPERM:
        return UserTexts::noPermission;
    case FileSystemError::damagedFileCode:
        return UserTexts::damagedFile;
    case ENOSPC:
    case EDQUOT:
        return UserTexts::diskFull;
    case EROFS:
        return UserTexts::readOnlyPlace;
    case FileSystemError::unsafeWorkPlaceCode:
        return UserTexts::unsafeWorkPlace(error.path());
    default:
        return fallback;
    }
}

} // namespace

void writeDiagnostic(const QString& message)
{
    writeToStandardError(QStringLiteral("[診断] ") + message + QLatin1Char('\n'));
}

void writeDiagnostic(const QString& message, const std::exception& error)
{
    QString text = message;
    text += QStringLiteral(": ") + ownTypeName(error) + QStringLiteral(": ")
        + firstCharacters(describe(error), maxDescriptionCharacters);
    writeDiagnostic(text);
}

void writeDiagnostic(const QString& message, const std::exception_ptr& error)
{
    // std::rethrow_exception() requires a non-null pointer.
    if (!error) {
        writeDiagnostic(message);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        writeDiagnostic(message, e);
    } catch (...) {
        writeDiagnostic(message + QStringLiteral(": unknown: unknown error"));
    }
}

QString userMessage(const std::exception& error, const QString& fallback)
{
    // A cross-cast: the interface is not derived from std::exception, so only the dynamic type can
    // tell. Errors that take this way leave no diagnostic line.
    if (auto* shown = dynamic_cast<const 画面にそのまま出してよい*>(&error))
        return shown->画面に出す文();
    // Logged before the mapping, because the text shown to the user loses the type and
    // description.
    writeDiagnostic(QStringLiteral("見分けの付かない失敗"), error);
    if (auto* fileError = dynamic_cast<const FileSystemError*>(&error))
        return fileSystemText(*fileError, fallback);
    return fallback;
}

QString userMessage(const std::exception_ptr& error, const QString& fallback)
{
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return userMessage(e, fallback);
    } catch (...) {
        writeDiagnostic(QStringLiteral("見分けの付かない失敗: unknown: unknown error"));
        return fallback;
    }
}

namespace EngineRunner {

QString engineFailureMessage(const QString& userText, const QString& detail, const QString& logText)
{
    // Empty lines count among the twelve; 15 pieces, for example, are kept from index 3 on.
    const QStringList pieces = logText.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    QString tail = pieces.mid(qMax<qsizetype>(0, pieces.size() - 12)).join(QLatin1Char('\n'));
    // An empty log still splits into one empty piece, so emptiness is tested on the joined text.
    if (tail.isEmpty())
        tail = noEngineOutputNote;
    // One call for detail and tail, so that diagnostics of another thread cannot come between
    // them.
    writeToStandardError(QStringLiteral("[診断] ") + detail + QLatin1Char('\n') + tail + QLatin1Char('\n'));
    // A full disk is the one cause the user can mend at once: say it.
    if (tail.contains(QStringLiteral("ディスクがいっぱいです")) || tail.contains(QStringLiteral("No space left on device"))
        || tail.contains(QStringLiteral("Disk quota exceeded")))
        return userText + QLatin1Char('\n') + UserTexts::diskFull;
    return userText;
}

} // namespace EngineRunner
