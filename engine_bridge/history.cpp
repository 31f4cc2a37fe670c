/*
 * Turns history entries into single JSON lines and back, and keeps them in one file in the data
 * folder. Appending, loading and clearing each hold the same mutex while they touch the file, so
 * within the process a load never sees half of an append. A write repairs the end of the file
 * before it adds its line; a read splits the bytes at line feeds, parses each line by itself and
 * reverses the list. Failures come out as an errno value, a skipped line or an empty list. The
 * totals work on a list already in memory and need no lock.
 */
#include "engine_bridge/history.h"

#include "foundation/errors.h"
#include "foundation/json_file.h"
#include "foundation/regular_file.h"
#include "foundation/misc.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <limits>
#include <mutex>

namespace {

// A function-local static is built at the first call, and the language makes that thread-safe, so
// the lock is ready however early the history is used.
std::mutex& historyLock()
{
    static std::mutex lock;
    return lock;
}

// An internet date-time without fractional seconds: "2024-05-01T03:04:05Z"
// or with an offset "+09:00".
std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    // The shape is checked first because Qt::ISODate also reads other forms, such as a time
    // without an offset, which would count as local time.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern still lets through impossible dates such as 2024-02-30; those are caught by
    // isValid(). "2024-05-01T12:04:05+09:00" becomes 03:04:05 UTC.
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC();
}

// QUuid::fromString answers bad text with a null id instead of an error, so the shape is tested
// beforehand. Both letter cases pass, braces do not.
std::optional<QUuid> parseUuid(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        R"(^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$)"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

// When a torn write left the file without a final line feed, ends that
// line first, so that the next entry is not glued onto the damaged one.
void endTornLastLine(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Without O_CREAT a missing file stays missing and there is nothing to repair. O_NONBLOCK
    // keeps the open from waiting on a special file, which the S_ISREG test then leaves untouched.
    const int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat info {};
    char last = '\n';
    // Only the last byte is read: in a file of 120 bytes, the one at offset 119. An empty file has
    // none, hence the size test before the subtraction.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
        while (::write(fd, "\n", 1) < 0 && errno == EINTR) {
        }
    }
    ::close(fd);
}

// A sum can overflow only when both operands have the same sign, so the sign of b alone tells
// which limit to return. The maximum plus 5 stays the maximum.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace

HistoryEntry HistoryEntry::make(const QString& fileName, const DocStats& stats)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    // Dropping the milliseconds makes the entry in memory equal to the one read back from its
    // line.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return HistoryEntry{QUuid::createUuid(), now, fileName, stats};
}

QJsonObject HistoryEntry::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("date"), isoUtc(date));
    o.insert(QStringLiteral("file_name"), fileName);
    o.insert(QStringLiteral("stats"), stats.toJson());
    return o;
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const QJsonObject& object)
{
    // After the conversion the stored key "file_name" is looked up as "fileName".
    const QJsonObject o = JsonKeys::convertedFromSnakeCase(object);
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue date = o.value(QStringLiteral("date"));
    const QJsonValue fileName = o.value(QStringLiteral("fileName"));
    const QJsonValue stats = o.value(QStringLiteral("stats"));
    // A missing key yields an undefined value, which fails these tests just as a wrong type does.
    if (!id.isString() || !date.isString() || !fileName.isString() || !stats.isObject())
        return std::nullopt;
    const auto uuid = parseUuid(id.toString());
    const auto when = parseInternetDateTime(date.toString());
    const auto docStats = DocStats::fromJson(stats.toObject());
    if (!uuid || !when || !docStats)
        return std::nullopt;
    return HistoryEntry{*uuid, *when, fileName.toString(), *docStats};
}

QString historyFileURL()
{
    return Paths::dataFolder() + QStringLiteral("/history.jsonl");
}

int appendHistory(const HistoryEntry& entry)
{
    std::lock_guard guard(historyLock());
    try {
        // Opened with O_APPEND|O_CREAT: an existing history is never truncated
        // or rewritten, whatever made an earlier open fail.
        endTornLastLine(historyFileURL());
        // Must follow the repair under the same lock. Glued to a torn line, the new entry would
        // fail to parse along with it and be lost on loading.
        appendJsonLine(historyFileURL(), entry.toJson());
        return 0;
    } catch (const FileSystemError& error) {
        // The history then lacks this entry; nothing else is affected.
        return error.code() ? error.code() : EIO;
    } catch (...) {
        // EIO stands in where no errno is known, because 0 would mean success.
        return EIO;
    }
}

QList<HistoryEntry> loadHistory()
{
    std::lock_guard guard(historyLock());
    QList<HistoryEntry> entries;
    try {
        const std::optional<QByteArray> read = readOwnFile(historyFileURL());
        if (!read)
            return {};
        const QByteArray& bytes = *read;
        // Each line stands alone: a damaged line (even one that is not valid
        // UTF-8) is skipped and the others are kept.
        for (const QByteArray& line : bytes.split('\n')) {
            // A file ending in a line feed gives an empty last piece: "a\nb\n" splits into "a",
            // "b" and "".
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            if (error.error != QJsonParseError::NoError || !doc.isObject())
                continue;
            if (auto e = HistoryEntry::fromJson(doc.object()))
                entries.append(std::move(*e));
        }
    } catch (...) {
        // Entries gathered before the exception are dropped too, so the caller gets no partial
        // list.
        return {};
    }
    std::reverse(entries.begin(), entries.end());
    return entries;
}

void clearHistory()
{
    std::lock_guard guard(historyLock());
    QFile::remove(historyFileURL());
}

HistoryTotals historyTotals(const QList<HistoryEntry>& entries)
{
    HistoryTotals t;
    t.count = entries.size();
    for (const auto& e : entries) {
        t.madeSearchableChars = saturatingAdd(t.madeSearchableChars, e.stats.madeSearchableChars);
        t.layerEditChars = saturatingAdd(t.layerEditChars, e.stats.layerEditChars);
        t.estCorrectedChars = saturatingAdd(t.estCorrectedChars, e.stats.estCorrectedChars);
        t.dictFixedChars = saturatingAdd(t.dictFixedChars, e.stats.dictFixedChars.value_or(0));
    }
    return t;
}
