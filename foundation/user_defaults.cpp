/*
 * Keeps settings as one JSON object, held in memory once per process and mirrored to a file. Reads
 * and changes lock the shared store and let refresh() reload it if the file's stamp differs from
 * the remembered one; a change then goes on to write(). Notices raised on the way gather in a
 * local queue and reach deliver() only after the lock is released. The store remembers a single
 * path, so using two paths in turn reloads at every switch.
 */
#include "foundation/user_defaults.h"

#include "foundation/atomic_file.h"
#include "foundation/json_file.h"
#include "foundation/regular_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace {

// What identifies one version of the file on disk.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 changedNs = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const QString& path)
{
    Stamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    // The cast comes first so that the product is computed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    stamp.changedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

// The state shared by all UserDefaults objects; the mutex guards the other members.
struct Store {
    QMutex mutex;
    QString path;     // the file the copy below belongs to
    // Tells a store that was never filled from one whose file is absent, as both have a default
    // stamp.
    bool loaded = false;
    Stamp stamp;
    QJsonObject values;

    std::function<void(const UserDefaultsNotices::Notice&)> handler;
    std::deque<UserDefaultsNotices::Notice> waiting;
};

Store& store()
{
    static Store* const s = new Store; // used until the process ends
    return *s;
}

// Called with the mutex held; the handler runs after it is released.
void queueNotice(std::deque<UserDefaultsNotices::Notice>& out, UserDefaultsNotices::Notice notice)
{
    out.push_back(std::move(notice));
}

void deliver(std::deque<UserDefaultsNotices::Notice>& notices)
{
    Store& s = store();
    std::function<void(const UserDefaultsNotices::Notice&)> handler;
    {
        QMutexLocker lock(&s.mutex);
        // Copied so that it can be called without the lock: QMutex is not recursive, and a handler
        // that reads a setting would otherwise deadlock.
        handler = s.handler;
        if (!handler) {
            for (auto& n : notices)
                s.waiting.push_back(std::move(n));
            notices.clear();
            return;
        }
    }
    for (const auto& n : notices)
        handler(n);
    notices.clear();
}

// Moves the unreadable file aside under a name that is free; the name taken.
std::optional<QString> keepBrokenFile(const QString& path)
{
    const QString base = path + QStringLiteral(".broken-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    // The first try has no suffix, the second ends in "-2", the last in "-99". RENAME_NOREPLACE
    // makes the check and the move one step, so a file kept earlier is not overwritten; an error
    // other than a taken name ends the search.
    for (int n = 1; n < 100; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(candidate).constData(),
                        RENAME_NOREPLACE)
            == 0)
            return candidate;
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

// Brings the shared copy up to date with the file at `path`. Mutex held.
void refresh(Store& s, const QString& path, std::deque<UserDefaultsNotices::Notice>& notices)
{
    const Stamp now = stampOf(path);
    if (s.loaded && s.path == path && s.stamp == now)
        return;
    s.path = path;
    s.loaded = true;
    s.stamp = now;
    s.values = QJsonObject();
    if (!now.exists)
        return;
    const std::optional<QByteArray> bytes = readRegularFile(path, 16 * 1024 * 1024, nullptr, false);
    // An empty or blank file counts as having no settings, not as broken, so it stays in place.
    if (bytes && bytes->trimmed().isEmpty())
        return;
    if (bytes) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            s.values = doc.object();
            return;
        }
    }
    // Unreadable: kept beside, so that the next write cannot wipe what the
    // user may still want from it.
    if (const auto kept = keepBrokenFile(path)) {
        // The path is normally free now. Without the new stamp, the next call would see a change
        // and reload, losing a value whose write had failed.
        s.stamp = stampOf(path);
        queueNotice(notices, {UserDefaultsNotices::Notice::Kind::brokenFileKept, *kept, std::nullopt});
    }
}

// Writes the shared copy. Mutex held.
bool write(Store& s, std::deque<UserDefaultsNotices::Notice>& notices)
{
    try {
        writeFileAtomically(s.path, prettySortedJson(QJsonDocument(s.values)));
        // Keeps the next refresh() from taking this write for an outside change and reading the
        // file back.
        s.stamp = stampOf(s.path);
        return true;
    } catch (const FileSystemError& e) {
        // The old stamp stays, so while the file is unchanged refresh() keeps the unsaved change
        // in memory, and a later successful write saves it too.
        queueNotice(notices, {UserDefaultsNotices::Notice::Kind::writeFailed, s.path, e});
        return false;
    }
}

} // namespace

UserDefaults::UserDefaults(QString path) : path_(std::move(path)) {}

QVariant UserDefaults::value(const QString& key, const QVariant& fallback) const
{
    Store& s = store();
    std::deque<UserDefaultsNotices::Notice> notices;
    QVariant result;
    {
        QMutexLocker lock(&s.mutex);
        refresh(s, path_, notices);
        const auto it = s.values.constFind(key);
        // The fallback serves only a missing key; one stored as JSON null is found and converted.
        result = it == s.values.constEnd() ? fallback : it->toVariant();
    }
    deliver(notices);
    return result;
}

bool UserDefaults::contains(const QString& key) const
{
    Store& s = store();
    std::deque<UserDefaultsNotices::Notice> notices;
    bool found = false;
    {
        QMutexLocker lock(&s.mutex);
        refresh(s, path_, notices);
        found = s.values.contains(key);
    }
    deliver(notices);
    return found;
}

QStringList UserDefaults::allKeys() const
{
    Store& s = store();
    std::deque<UserDefaultsNotices::Notice> notices;
    QStringList keys;
    {
        QMutexLocker lock(&s.mutex);
        refresh(s, path_, notices);
        keys = s.values.keys();
    }
    deliver(notices);
    return keys;
}

bool UserDefaults::setValue(const QString& key, const QVariant& value)
{
    Store& s = store();
    std::deque<UserDefaultsNotices::Notice> notices;
    bool written = false;
    {
        QMutexLocker lock(&s.mutex);
        // The whole object is written back, so changes made on disk to other keys must be read in
        // first.
        refresh(s, path_, notices);
        s.values.insert(key, QJsonValue::fromVariant(value));
        written = write(s, notices);
    }
    deliver(notices);
    return written;
}

bool UserDefaults::remove(const QString& key)
{
    Store& s = store();
    std::deque<UserDefaultsNotices::Notice> notices;
    bool written = true;
    {
        QMutexLocker lock(&s.mutex);
        refresh(s, path_, notices);
        // Removing an absent key succeeds without touching the file.
        if (s.values.contains(key)) {
            s.values.remove(key);
            written = write(s, notices);
        }
    }
    deliver(notices);
    return written;
}

bool UserDefaults::clear()
{
    Store& s = store();
    std::deque<UserDefaultsNotices::Notice> notices;
    bool written = false;
    {
        QMutexLocker lock(&s.mutex);
        // Needed although the values are dropped next: it sets the path that write() uses and
        // moves an unreadable file aside.
        refresh(s, path_, notices);
        s.values = QJsonObject();
        written = write(s, notices);
    }
    deliver(notices);
    return written;
}

QString userDefaultsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Orisca/defaults.json");
}

std::unique_ptr<UserDefaults> openUserDefaults()
{
    return std::make_unique<UserDefaults>(userDefaultsPath());
}

namespace UserDefaultsNotices {

void setHandler(std::function<void(const Notice&)> handler)
{
    Store& s = store();
    std::deque<Notice> waiting;
    {
        QMutexLocker lock(&s.mutex);
        s.handler = std::move(handler);
        // With an empty handler the notices go on waiting. Swapping under the lock hands each one
        // over only once.
        if (s.handler)
            waiting.swap(s.waiting);
    }
    deliver(waiting);
}

} // namespace UserDefaultsNotices
