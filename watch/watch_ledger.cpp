/*
 * Lists a folder's PDFs with lstat-level facts and compares them with a ledger kept as JSON on
 * disk. A listing feeds both the choice of a ledger and the entries of a fresh one; each sighting
 * can then be classified by name and inode and recorded with a state. Saving goes through the JSON
 * form and an atomic write, and loading rejects the whole ledger on the first malformed entry.
 * Reads and writes also yield a version (inode, size, time in nanoseconds), which can be compared
 * later with the file then at that path.
 */
#include "watch/watch_ledger.h"

#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "foundation/json_file.h"
#include "foundation/regular_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Seconds between 1970-01-01 and 2001-01-01 (UTC), the ledger's reference date.
constexpr double referenceDateOffset = 978307200.0;

見えたファイル sightingFrom(const QString& name, const QString& path, const struct stat& st,
                           const 置き場所の判定& placeholder)
{
    見えたファイル file;
    file.名前 = name;
    file.番号 = std::uint64_t(st.st_ino);
    file.大きさ = std::int64_t(st.st_size);
    // Seconds as a double, so 1 s and 500000000 ns give 1.5. At present-day times a double cannot
    // hold single nanoseconds, which is why versionOf keeps the time as an integer instead.
    file.更新 = double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9;
    file.中身が手元に無い = placeholder ? placeholder(path, st) : false;
    return file;
}

帳面の版 versionOf(const struct stat& st)
{
    // Whole nanoseconds keep the version comparison exact: 2 s and 5 ns become 2000000005.
    return 帳面の版{std::uint64_t(st.st_ino), std::int64_t(st.st_size),
                    std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A JSON number that holds an integer exactly.
std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() returns this default when the number has a fraction or does not fit, so 1.5
    // comes back as the marker and is refused. The smallest qint64 itself is refused along with
    // it.
    constexpr qint64 notInteger = std::numeric_limits<qint64>::min();
    const qint64 n = value.toInteger(notInteger);
    if (n == notInteger)
        return std::nullopt;
    return n;
}

} // namespace

bool 手元にある(const QString&, const struct stat&)
{
    return false;
}

std::optional<見えたファイル> 見えたファイルを調べる(const QString& path, const 置き場所の判定& placeholder)
{
    struct stat st {};
    // lstat does not follow a link, so a link to a PDF fails the regular-file test instead of
    // being reported as its target.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // "/in/a.pdf" gives "a.pdf"; a path without a slash is already the name.
    const qsizetype slash = path.lastIndexOf(u'/');
    return sightingFrom(slash < 0 ? path : path.mid(slash + 1), path, st, placeholder);
}

bool 見張るPDFの名前か(const QString& name)
{
    // Only the ".pdf" and "_orisca.pdf" tests use the lowered copy. "x_ORISCA.PDF" is therefore
    // refused, while "x_墨消し.PDF" counts because that suffix is compared as written.
    const QString lower = name.toLower();
    return lower.endsWith(QStringLiteral(".pdf")) && !name.startsWith(u'.') && !name.startsWith(QStringLiteral("~$"))
        && !lower.endsWith(QStringLiteral("_orisca.pdf")) && !name.endsWith(QStringLiteral("_墨消し.pdf"));
}

QList<見えたファイル> PDFの一覧(const QString& folder, const 置き場所の判定& placeholder)
{
    const QByteArray native = QFile::encodeName(folder);
    const int dirFd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        throw FileSystemError(errno, folder);
    // On success the stream owns dirFd, and closedir() closes it. Only when fdopendir() fails must
    // the descriptor be closed by hand, with errno saved first because close() may change it.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        const int code = errno;
        ::close(dirFd);
        throw FileSystemError(code, folder);
    }
    QList<見えたファイル> listing;
    // readdir() returns null both at the end and on an error, and only errno tells them apart. It
    // has to be zero before every call, so each way round the loop resets it; otherwise a failed
    // fstatat() on one entry would look like a failed listing.
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!見張るPDFの名前か(name)) {
            errno = 0;
            continue;
        }
        struct stat st {};
        // The entry is looked up relative to the open folder, so the result stays right even if
        // the folder's path is renamed meanwhile. An entry that vanished since readdir() is
        // skipped without an error.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            listing << sightingFrom(name, folder + u'/' + name, st, placeholder);
        errno = 0;
    }
    // Taken before closedir(), which may overwrite errno. After a read error the partial listing
    // is dropped, since files missing from it would look as if they had left the folder.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0)
        throw FileSystemError(readError, folder);
    std::stable_sort(listing.begin(), listing.end(),
                     [](const 見えたファイル& a, const 見えたファイル& b) { return a.名前 < b.名前; });
    return listing;
}

QString 標準のパス(const QString& folder)
{
    // Ledgers are matched to folders by comparing these strings, so spellings such as
    // "/in/./scan/" and "/in/scan" must come out the same. A relative path is resolved against the
    // current directory.
    return QDir::cleanPath(QDir(folder).absolutePath());
}

std::optional<帳面の版> 帳面の版を調べる(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return versionOf(st);
}

QString rawValue(帳面の状態 state)
{
    switch (state) {
    case 帳面の状態::前から:
        return QStringLiteral("前から");
    case 帳面の状態::入れた:
        return QStringLiteral("入れた");
    case 帳面の状態::入らなかった:
        return QStringLiteral("入らなかった");
    case 帳面の状態::同じ中身:
        return QStringLiteral("同じ中身");
    }
    return {};
}

std::optional<帳面の状態> 帳面の状態FromRaw(const QString& raw)
{
    // Searching through rawValue() keeps the two directions in step, but a new state must be added
    // to this list as well, or ledgers containing it will not load.
    for (const 帳面の状態 state : {帳面の状態::前から, 帳面の状態::入れた, 帳面の状態::入らなかった, 帳面の状態::同じ中身})
        if (rawValue(state) == raw)
            return state;
    return std::nullopt;
}

// --- The ledger ---------------------------------------------------------------------------

見分け 見張りの帳面::見分ける(const 見えたファイル& file, const QSet<QString>& 今の名前,
                              std::optional<std::uint64_t> 前の番号) const
{
    // The name is tried first, and a recorded name never leads to a rename. Say "a.pdf" is
    // recorded with inode 7: a sighting with 7 is 同じ, whatever its size or time; one with 9 is
    // 差し替わった if the previous scan saw 7 under that name, and 新しい if it saw another inode or none.
    if (const auto it = 紙.constFind(file.名前); it != 紙.constEnd()) {
        if (it->番号 == file.番号)
            return {見分けの種類::同じ, {}};
        if (前の番号 && *前の番号 == it->番号)
            return {見分けの種類::差し替わった, {}};
        return {見分けの種類::新しい, {}};
    }
    // An unrecorded name with a recorded inode is a rename only if the old name is gone from the
    // listing. With both names present, as with a hard link, the sighting stays 新しい. If several
    // old names qualify, the first in the map's key order wins.
    for (auto it = 紙.constBegin(); it != 紙.constEnd(); ++it)
        if (it->番号 == file.番号 && !今の名前.contains(it.key()))
            return {見分けの種類::名前が変わった, it.key()};
    return {見分けの種類::新しい, {}};
}

void 見張りの帳面::記す(const 見えたファイル& file, 帳面の状態 state)
{
    // Replaces any entry already under this name; the fingerprints are left alone.
    紙.insert(file.名前, 札{file.番号, file.大きさ, file.更新, state});
}

見張りの帳面 見張りの帳面::作る(const QString& folder, const QDateTime& 始めた, const 置き場所の判定& placeholder)
{
    return 作る(folder, 始めた, PDFの一覧(folder, placeholder));
}

見張りの帳面 見張りの帳面::作る(const QString& folder, const QDateTime& 始めた, const QList<見えたファイル>& listing)
{
    見張りの帳面 ledger;
    ledger.フォルダ = 標準のパス(folder);
    ledger.始めた = 始めた;
    for (const 見えたファイル& file : listing)
        ledger.記す(file, 帳面の状態::前から);
    return ledger;
}

QJsonObject 見張りの帳面::toJson() const
{
    QJsonObject papers;
    for (auto it = 紙.constBegin(); it != 紙.constEnd(); ++it) {
        papers.insert(it.key(), QJsonObject{
                                    {QStringLiteral("番号"), qint64(it->番号)},
                                    {QStringLiteral("大きさ"), qint64(it->大きさ)},
                                    {QStringLiteral("更新"), it->更新},
                                    {QStringLiteral("状態"), rawValue(it->状態)},
                                });
    }
    // A QSet has no dependable order, so sorting lets equal ledgers produce the same text.
    QStringList prints(指紋.cbegin(), 指紋.cend());
    prints.sort();
    // The start time moves from the 1970 epoch to the 2001 one: 978307201500 ms is stored as 1.5.
    return QJsonObject{
        {QStringLiteral("フォルダ"), フォルダ},
        {QStringLiteral("始めた"), double(始めた.toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset},
        {QStringLiteral("紙"), papers},
        {QStringLiteral("指紋"), QJsonArray::fromStringList(prints)},
    };
}

std::optional<見張りの帳面> 見張りの帳面::fromJson(const QJsonObject& object)
{
    const QJsonValue folder = object.value(QStringLiteral("フォルダ"));
    const QJsonValue started = object.value(QStringLiteral("始めた"));
    const QJsonValue papers = object.value(QStringLiteral("紙"));
    const QJsonValue prints = object.value(QStringLiteral("指紋"));
    if (!folder.isString() || !started.isDouble() || !papers.isObject() || !prints.isArray())
        return std::nullopt;
    見張りの帳面 ledger;
    ledger.フォルダ = folder.toString();
    // Reverses toJson(): 1.5 becomes 978307201500 ms. Rounding matters because the sum may land
    // just below a whole millisecond, and truncating would then lose one.
    ledger.始めた = QDateTime::fromMSecsSinceEpoch(qRound64((started.toDouble() + referenceDateOffset) * 1000.0),
                                                  Qt::UTC);
    const QJsonObject paperObject = papers.toObject();
    // One bad entry discards the whole ledger. Skipping it instead would make its file look new on
    // the next comparison.
    for (auto it = paperObject.constBegin(); it != paperObject.constEnd(); ++it) {
        if (!it->isObject())
            return std::nullopt;
        const QJsonObject o = it->toObject();
        const std::optional<qint64> number = integerOf(o.value(QStringLiteral("番号")));
        const std::optional<qint64> size = integerOf(o.value(QStringLiteral("大きさ")));
        const QJsonValue modified = o.value(QStringLiteral("更新"));
        const QJsonValue state = o.value(QStringLiteral("状態"));
        if (!number || !size || !modified.isDouble() || !state.isString())
            return std::nullopt;
        const std::optional<帳面の状態> s = 帳面の状態FromRaw(state.toString());
        if (!s)
            return std::nullopt;
        // Undoes the signed cast of toJson(): an inode of 18446744073709551615 is stored as -1 and
        // returns to the same value here.
        ledger.紙.insert(it.key(), 札{std::uint64_t(*number), *size, modified.toDouble(), *s});
    }
    for (const QJsonValue& print : prints.toArray()) {
        if (!print.isString())
            return std::nullopt;
        ledger.指紋.insert(print.toString());
    }
    return ledger;
}

帳面の版 見張りの帳面::書く(const QString& path) const
{
    // The version comes from the writer's own stat record, not from a second look at the path,
    // which could already show someone else's file.
    const struct stat st = writeFileAtomically(path, prettySortedJson(QJsonDocument(toJson())));
    return versionOf(st);
}

std::optional<見張りの帳面> 見張りの帳面::読む(const QString& path, 帳面の版* version)
{
    const int fd = openRegularFile(path, false);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // The stat record is taken from the open descriptor, so the version belongs to the file whose
    // bytes are read, even if the path is replaced in between.
    QByteArray bytes;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok) {
        QFile file;
        // DontCloseHandle leaves the descriptor to the single close() below, which runs whether or
        // not opening or reading succeeded.
        ok = file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
        if (ok) {
            bytes = file.readAll();
            // readAll() may return partial data after an error, so the error state decides, not
            // the byte count.
            ok = file.error() == QFileDevice::NoError;
        }
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    std::optional<見張りの帳面> ledger = fromJson(doc.object());
    if (ledger && version)
        *version = versionOf(st);
    return ledger;
}

見張りの帳面 見張りの帳面::選ぶ(const QString& folder, const std::optional<見張りの帳面>& 手元の帳面,
                                 const QString& 帳面の場所, const QList<見えたファイル>& 一覧, const QDateTime& now,
                                 std::optional<帳面の版>* version)
{
    const QString standard = 標準のパス(folder);
    if (手元の帳面 && 手元の帳面->フォルダ == standard)
        return *手元の帳面;
    帳面の版 read;
    // A ledger that cannot be read and one that belongs to another folder are treated alike: both
    // fall through and are overwritten below.
    if (std::optional<見張りの帳面> stored = 読む(帳面の場所, &read); stored && stored->フォルダ == standard) {
        if (version)
            *version = read;
        return *stored;
    }
    見張りの帳面 fresh = 作る(folder, now, 一覧);
    // Written before it is returned, so if the write raises, the caller gets no ledger and
    // `version` is untouched.
    const 帳面の版 written = fresh.書く(帳面の場所);
    if (version)
        *version = written;
    return fresh;
}
