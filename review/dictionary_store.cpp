/*
 * Holds the dictionary entries in memory and mirrors them to one JSON file. load() fills the list
 * and sets two flags that govern later saves: one refuses them because the file could not be read,
 * the other has the old file copied aside first. Edits assign a changed copy of the list, and the
 * subscription made in the constructor turns that assignment into save(). root_ carries the rest
 * of the file's object from load to save, so keys this code doesn't use survive. Failures of
 * loading and saving end up in statusMessage.
 */
#include "review/dictionary_store.h"

#include "engine_bridge/engine_errors.h"
#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "foundation/json_file.h"
#include "foundation/paths.h"
#include "foundation/regular_file.h"
#include "foundation/user_defaults.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These names are the file format. With a changed name for the pairs, existing files would load as
// empty, and their old pairs would stay behind under the old key.
const QString keyVersion = QStringLiteral("版");
const QString keyPairs = QStringLiteral("置換");
const QString keyDescription = QStringLiteral("説明");
const QString keyExamples = QStringLiteral("例");
const QString keyWrong = QStringLiteral("誤");
const QString keyRight = QStringLiteral("正");

// Keeps a missing file apart from an unreadable one, since load() may start afresh in the first
// case but must not write in the second. The outcome starts as Failed, so a result nobody filled
// in never passes for a readable file.
struct FileRead {
    enum class Outcome { Read, Missing, Failed } outcome = Outcome::Failed;
    QByteArray bytes;
    int code = 0;
    bool notAFile = false; // something other than a regular file has the name

    FileSystemError error(const QString& path) const
    {
        return FileSystemError(code, path, notAFile ? QStringLiteral("not a regular file") : QString());
    }
};

// Reads a whole regular file. A missing file (or a missing folder on the
// way) is told apart from one that exists but cannot be read.
FileRead readWholeFile(const QString& path)
{
    FileRead result;
    int error = 0;
    if (std::optional<QByteArray> bytes = readRegularFile(path, std::numeric_limits<qint64>::max(), &error, false)) {
        result.bytes = std::move(*bytes);
        result.outcome = FileRead::Outcome::Read;
        return result;
    }
    result.code = error;
    // This only adds a detail to the error text; the outcome is still Failed, so a folder or link
    // under the name is not taken for a missing file.
    result.notAFile = error == EISDIR || error == EINVAL || error == ELOOP;
    result.outcome =
        (error == ENOENT || error == ENOTDIR) ? FileRead::Outcome::Missing : FileRead::Outcome::Failed;
    return result;
}

// Writes `bytes` to a new file at `path`; EEXIST when the name is taken.
void writeNewFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL makes the open fail with EEXIST when the name is taken, so an earlier kept copy is
    // never overwritten. keepBrokenFile() relies on that code to try the next name.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw FileSystemError(errno, path);
    // On failure the partial file is removed, so that a cut-off copy can't be mistaken for a
    // complete one.
    if (const int code = writeAllToDescriptor(fd, bytes.constData(), bytes.size())) {
        ::close(fd);
        ::unlink(native.constData());
        throw FileSystemError(code, path);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int code = errno;
        ::unlink(native.constData());
        throw FileSystemError(code, path);
    }
}

bool isBlank(QChar c)
{
    // Separator_Space covers the ideographic space U+3000 as well as the ASCII space. Line breaks
    // are not in it and stay in the text.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QJsonObject pairObject(const QString& wrong, const QString& right)
{
    return QJsonObject{{keyWrong, wrong}, {keyRight, right}};
}

} // namespace

DictEntry DictEntry::make(const QString& wrong, const QString& right)
{
    // The id is made anew here and is not written to the file, so the same pair has a different id
    // after each load.
    return DictEntry{QUuid::createUuid(), wrong, right};
}

DictionaryStore::DictionaryStore(QObject* parent) : QObject(parent)
{
    // Every change of the entries goes to disk at once, except while loading.
    entries.subscribe(this, [this](const QList<DictEntry>&) {
        // load() assigns the list while the flag is set; without this test, reading a damaged file
        // would immediately write over it.
        if (!isLoading_)
            save();
    });
    load();
}

DictionaryStore& DictionaryStore::shared()
{
    // The store is created at the first call and never deleted, so references to it stay valid
    // until the process ends.
    static DictionaryStore* store = new DictionaryStore;
    return *store;
}

QString DictionaryStore::fileURL()
{
    return Paths::dataFolder() + QStringLiteral("/dictionary.json");
}

QJsonObject DictionaryStore::defaultRoot()
{
    // The samples sit under their own key and not under the pairs, so they are never loaded as
    // entries. The escapes tell look-alike characters apart: U+5FB7 is the wrong form and U+5FB3
    // the right one.
    return QJsonObject{
        {keyVersion, 1},
        {keyDescription, DictionaryTexts::defaultDescription},
        {keyExamples, QJsonArray{pairObject(QStringLiteral("聖\u5FB7学園"), QStringLiteral("聖\u5FB3学園")),
                                 pairObject(QStringLiteral("\uFA11玉県"), QStringLiteral("\u57FC玉県"))}},
    };
}

bool DictionaryStore::isEnabled()
{
    const auto defaults = openUserDefaults();
    const QVariant value = defaults->value(QStringLiteral("dictionaryEnabled"));
    // A missing value, or one of another type, leaves the dictionary on.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return true;
}

std::optional<QString> DictionaryStore::activeFile()
{
    if (!isEnabled())
        return std::nullopt;
    const QString path = fileURL();
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

QString DictionaryStore::trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // For a text of blanks alone this loop runs begin up to end, the second loop then does
    // nothing, and the result is empty. Blanks inside the text stay.
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

void DictionaryStore::load()
{
    isLoading_ = true;
    statusMessage = std::nullopt;
    // Both flags describe the file as last read, so they are cleared before each reading and set
    // again below if needed.
    refuseSaving_ = false;
    keepFileBeforeReplacing_ = false;

    const QString path = fileURL();
    const FileRead read = readWholeFile(path);
    QList<DictEntry> loaded;
    if (read.outcome == FileRead::Outcome::Missing) {
        root_ = defaultRoot();
    } else if (read.outcome == FileRead::Outcome::Failed) {
        // The file is there but we cannot see what it holds: never replace it.
        root_ = defaultRoot();
        refuseSaving_ = true;
        writeDiagnostic(QStringLiteral("辞書ファイルを読めなかった"), read.error(path));
        statusMessage = DictionaryTexts::unreadableFile;
    } else {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(read.bytes, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            root_ = defaultRoot();
            // Unlike an unreadable file, this one can be copied, so saving stays possible: the
            // first save() puts the old bytes aside and then replaces the file.
            keepFileBeforeReplacing_ = true;
            statusMessage = DictionaryTexts::brokenFile;
        } else {
            // The whole object is kept, including its description and unknown keys, because save()
            // starts from it.
            root_ = doc.object();
            const QJsonValue pairs = root_.value(keyPairs);
            const QJsonArray array = pairs.toArray();
            // all_of is true for an empty array, so an empty list of pairs is accepted and needs
            // no copy. A single element that isn't an object rejects the array as a whole.
            const bool allObjects =
                pairs.isArray() && std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
            if (pairs.isArray() && allObjects) {
                for (const QJsonValue& element : array) {
                    const QJsonObject o = element.toObject();
                    const QJsonValue wrong = o.value(keyWrong);
                    const QJsonValue right = o.value(keyRight);
                    if (wrong.isString() && right.isString())
                        loaded.append(DictEntry::make(wrong.toString(), right.toString()));
                    else
                        keepFileBeforeReplacing_ = true; // this pair would vanish at the next save
                }
            } else if (!pairs.isUndefined()) {
                // A "置換" we cannot take whole: its pairs would vanish at the next save.
                keepFileBeforeReplacing_ = true;
            }
        }
    }
    // This must come before the flag is cleared, or the assignment would trigger a save.
    entries = loaded;
    isLoading_ = false;
}

QString DictionaryStore::keepBrokenFile()
{
    // The bytes are read again rather than kept from load(), so the copy holds what the file
    // contains at the moment it is about to be replaced.
    const QString path = fileURL();
    const FileRead read = readWholeFile(path);
    if (read.outcome == FileRead::Outcome::Missing)
        return {}; // gone meanwhile: nothing left to keep
    if (read.outcome == FileRead::Outcome::Failed)
        throw read.error(path);
    const QString base = path + QStringLiteral(".broken-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1;; ++n) {
        // The time in the name is exact to the second. A second copy within that second gets the
        // ending "-2", the next one "-3".
        const QString candidate = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        try {
            writeNewFile(candidate, read.bytes);
            return candidate;
        } catch (const FileSystemError& e) {
            // Only a taken name is worth another try; other errors, or a taken name at attempt
            // 1000, go to save(), which then leaves the old file alone.
            if (e.code() != EEXIST || n >= 1000)
                throw;
        }
    }
}

void DictionaryStore::save()
{
    // The edit stays in memory, but nothing is written until a later load() manages to read the
    // file.
    if (refuseSaving_) {
        statusMessage = DictionaryTexts::unreadableFile;
        return;
    }

    // Work on a copy, so that root_ still matches the last loaded or saved state when writing
    // fails.
    QJsonObject object = root_;
    if (!object.contains(keyVersion))
        object.insert(keyVersion, 1);
    QJsonArray pairs;
    for (const DictEntry& entry : entries.get()) {
        // A row with a blank wrong form, such as one still being filled in, is left out of the
        // file but stays in the list. An empty right form is written.
        const QString wrong = trimmed(entry.wrong);
        if (wrong.isEmpty())
            continue;
        pairs.append(pairObject(wrong, trimmed(entry.right)));
    }
    object.insert(keyPairs, pairs);

    if (keepFileBeforeReplacing_) {
        try {
            const QString kept = keepBrokenFile();
            if (!kept.isEmpty())
                writeDiagnostic(QStringLiteral("壊れた辞書ファイルを控えた: ") + kept);
            // Cleared only once the copy is made, so a failed copy is tried again at the next
            // save. If the write below fails instead, no second copy is made.
            keepFileBeforeReplacing_ = false;
        } catch (const std::exception& e) {
            writeDiagnostic(QStringLiteral("壊れた辞書ファイルを控えられなかった"), e);
            statusMessage = DictionaryTexts::brokenFileNotKept;
            return;
        }
    }

    try {
        writeJsonAtomically(fileURL(), object);
    } catch (const std::exception& e) {
        statusMessage = userMessage(e, DictionaryTexts::cannotSave);
        return;
    }
    root_ = object;
    // A successful save also removes the notice load() may have left about a broken file.
    statusMessage = std::nullopt;
}

void DictionaryStore::add(const QString& wrong, const QString& right)
{
    const QString w = trimmed(wrong);
    if (w.isEmpty())
        return;
    const QString r = trimmed(right);
    QList<DictEntry> list = entries.get();
    // The search compares the stored text untrimmed and stops at the first match, so later
    // duplicates keep their right form.
    const auto found = std::find_if(list.begin(), list.end(), [&](const DictEntry& e) { return e.wrong == w; });
    if (found != list.end())
        found->right = r;
    else
        list.append(DictEntry::make(w, r));
    entries = list;
}

int DictionaryStore::addMany(const QString& wrong, const QString& right)
{
    const QString r = trimmed(right);
    QString forms = wrong;
    forms.replace(QChar(0xFF5C), u'|');
    int count = 0;
    // With 霊雪|雲園|霊園 and the right form 霊園, the first two are added, the third is skipped as equal
    // to the right form, and the result is 2. Overwritten entries count as well, and each add()
    // assigns the list and so saves separately.
    for (const QString& piece : forms.split(u'|', Qt::SkipEmptyParts)) {
        const QString w = trimmed(piece);
        if (w.isEmpty() || w == r)
            continue;
        add(w, r);
        ++count;
    }
    return count;
}

void DictionaryStore::remove(const QUuid& id)
{
    QList<DictEntry> list = entries.get();
    // Matching by id removes just the chosen row, even when another has the same text.
    list.removeIf([&](const DictEntry& e) { return e.id == id; });
    entries = list;
}

void DictionaryStore::merge(const QList<DictEntry>& imported)
{
    QList<DictEntry> list = entries.get();
    QHash<QString, qsizetype> firstPosition;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!firstPosition.contains(list[i].wrong))
            firstPosition.insert(list[i].wrong, i);
    for (const DictEntry& entry : imported) {
        const QString w = trimmed(entry.wrong);
        if (w.isEmpty())
            continue;
        const QString r = trimmed(entry.right);
        const auto at = firstPosition.constFind(w);
        if (at != firstPosition.constEnd()) {
            list[*at].right = r;
        } else {
            // The size before the append is the index of the new entry. With three entries it is
            // recorded at 3, and a later imported row with the same wrong form overwrites list[3]
            // instead of adding a fifth.
            firstPosition.insert(w, list.size());
            list.append(DictEntry::make(w, r));
        }
    }
    // One assignment for the whole import means one save, however many rows came in.
    entries = list;
}

void DictionaryStore::replaceAll(const QList<DictEntry>& imported)
{
    // Starts from an empty list, so an import without usable rows clears the dictionary. Repeated
    // wrong forms are all kept here, unlike in merge().
    QList<DictEntry> list;
    for (const DictEntry& entry : imported) {
        const QString w = trimmed(entry.wrong);
        if (!w.isEmpty())
            list.append(DictEntry::make(w, trimmed(entry.right)));
    }
    entries = list;
}

void DictionaryStore::createFileIfMissing()
{
    struct stat st {};
    // lstat doesn't follow links, so a dangling link counts as present and is left alone. The
    // errno test keeps other failures, such as a folder without access, from being taken for a
    // missing file.
    if (::lstat(QFile::encodeName(fileURL()).constData(), &st) != 0 && errno == ENOENT)
        save();
}
