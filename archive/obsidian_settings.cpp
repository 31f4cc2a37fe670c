/*
 * Reads and changes obsidian.json and does the path arithmetic around the vault. A setter hands a
 * lambda to update(), which loads the present object, lets the lambda edit it and writes the whole
 * object back, so keys the lambda leaves alone survive. Reading is more lenient than changing:
 * loadSettings() yields none for a broken file, whereas update() refuses to go on. Readers that
 * take a settings object fall back to a default when a value is missing or has the wrong type.
 * Passing nothing, false or a list with no usable name to a setter removes its key.
 */
#include "archive/obsidian_settings.h"

#include "engine_bridge/engine_errors.h"
#include "foundation/errors.h"
#include "foundation/json_file.h"
#include "foundation/paths.h"
#include "foundation/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace ObsidianSettings {

QString filePath()
{
    return Paths::dataFolder() + QStringLiteral("/obsidian.json");
}

QString unreadableFileMessage(const QString& path)
{
    return QStringLiteral("Obsidian書庫の設定ファイルを読めなかったので、書き換えずにそのまま残しました。"
                          "中身を直すか、別の場所へ移してから、もう一度お試しください。\n")
           + path;
}

namespace {

// What a setter starts from: the loaded object, an empty object when there is
// nothing to lose, or none when the file holds something we cannot read.
std::optional<QJsonObject> startingObject(const QString& path)
{
    // Opened without blocking: a FIFO or a device where the file should be
    // is refused like any other file we cannot read.
    const int fd = openRegularFile(path, false);
    // errno has to be read before any other call can overwrite it, which is why it comes first in
    // the condition. A symbolic link whose target is missing also reports ENOENT, but it is
    // something the user put there, so it is refused instead of being treated as an absent file.
    if (fd < 0) {
        // Nothing there (its folder may not even be a folder): nothing to lose.
        if ((errno == ENOENT || errno == ENOTDIR) && !QFileInfo(path).isSymLink())
            return QJsonObject();
        return std::nullopt;
    }
    QFile file;
    QByteArray bytes;
    // With AutoCloseHandle the QFile owns the descriptor once open() succeeds; when it fails,
    // ownership stays here and the descriptor must be closed by hand.
    bool ok = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    if (ok) {
        bytes = file.readAll();
        // readAll() returns what it has got when a read fails, so the error state is checked too;
        // otherwise a partial text could pass for the whole file.
        ok = file.error() == QFileDevice::NoError;
    } else {
        ::close(fd);
    }
    if (!ok)
        return std::nullopt;
    // Tested before parsing, because the JSON parser reports an empty text as an error and the
    // change would be refused.
    if (bytes.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError)
        return std::nullopt;
    // JSON whose top level is not an object holds no settings of ours: the
    // next setter replaces it with an object.
    return doc.isObject() ? doc.object() : QJsonObject();
}

} // namespace

QJsonObject objectToChange(const QString& path)
{
    std::optional<QJsonObject> object = startingObject(path);
    if (!object)
        throw EngineError(unreadableFileMessage(path));
    return *object;
}

// When objectToChange() throws, neither the lambda nor the write is reached. An exception from the
// lambda also leaves the file untouched, since writing is the last step.
void update(const std::function<void(QJsonObject&)>& change)
{
    const QString path = filePath();
    QJsonObject object = objectToChange(path);
    change(object);
    ObsidianArchive::writeSettings(object, path);
}

} // namespace ObsidianSettings

namespace ObsidianArchive {

using namespace ObsidianSettings;

std::optional<QJsonObject> loadSettings()
{
    return readJsonObject(filePath());
}

void writeSettings(const QJsonObject& settings, const QString& path)
{
    writeJsonAtomically(path, settings);
}

QString expandingTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    // For "~name/x" the slash is at 5, so user is "name" and rest is "/x". For "~" alone there is
    // no slash: user and rest are both empty and the result is the home folder.
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    QString home;
    if (user.isEmpty()) {
        home = QDir::homePath();
    } else {
        const QByteArray name = user.toLocal8Bit();
        const struct passwd* pw = ::getpwnam(name.constData());
        // An unknown user leaves the path as typed, tilde included.
        if (!pw || !pw->pw_dir)
            return path;
        home = QFile::decodeName(pw->pw_dir);
    }
    // Avoids a double slash when the home folder is the root: "/" with "/x" gives "/x".
    if (home.endsWith(QLatin1Char('/')) && rest.startsWith(QLatin1Char('/')))
        home.chop(1);
    return home + rest;
}

// Vault ----------------------------------------------------------------------

std::optional<QString> vaultPath()
{
    const std::optional<QJsonObject> settings = loadSettings();
    if (!settings)
        return std::nullopt;
    const QJsonValue v = settings->value(vaultKey);
    if (!v.isString() || v.toString().isEmpty())
        return std::nullopt;
    return expandingTilde(v.toString());
}

std::optional<QString> vaultURL()
{
    const std::optional<QString> path = vaultPath();
    if (!path || !QFileInfo(*path).isDir())
        return std::nullopt;
    return path;
}

// The folder is stored as given; a leading "~" is expanded only when vaultPath() reads it back.
void setVault(const std::optional<QString>& folder)
{
    update([&](QJsonObject& o) {
        if (folder)
            o.insert(vaultKey, *folder);
        else
            o.remove(vaultKey);
    });
}

// Addressee names --------------------------------------------------------------

namespace {

bool isWhiteSpace(char32_t c)
{
    // The Unicode White_Space property.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
           || c == 0x3000;
}

bool isRefusedInName(char32_t c)
{
    static const std::u32string refused = U"[]|#^/\\:*?<>\"";
    return refused.find(c) != std::u32string::npos;
}

} // namespace

std::optional<QString> normalizedAddressee(const QString& name)
{
    // Composing comes first so that the later tests see the plain forms: a full-width "＃" becomes
    // "#" and is refused, and full-width "ＡＢ" becomes "AB".
    const QString composed = name.normalized(QString::NormalizationForm_KC);
    QList<uint> kept;
    for (const uint c : composed.toUcs4()) {
        if (isWhiteSpace(c))
            continue;
        const QChar::Category cat = QChar::category(c);
        if (cat == QChar::Other_Control || cat == QChar::Other_Format)
            continue;
        kept.append(c);
    }
    // The length is counted after the removals and in scalars, not UTF-16 units. "A B" keeps two
    // and passes, while "A" with spaces around it keeps one and is refused.
    if (kept.size() < 2 || kept.size() > 20)
        return std::nullopt;
    for (const uint c : kept)
        if (isRefusedInName(c))
            return std::nullopt;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

// A string that normalizedAddressee() refuses is merely skipped, unlike an element that is not a
// string. Repeats in a hand-edited file are not removed here, nor is the limit applied.
QStringList addressees(const std::optional<QJsonObject>& settings)
{
    if (!settings)
        return {};
    const QJsonValue v = settings->value(addresseesKey);
    if (!v.isArray())
        return {};
    const QJsonArray array = v.toArray();
    QStringList names;
    for (const QJsonValue& element : array) {
        if (!element.isString())
            return {}; // one foreign element makes the whole key read as empty
        if (const std::optional<QString> n = normalizedAddressee(element.toString()))
            names.append(*n);
    }
    return names;
}

void setAddressees(const QStringList& names)
{
    QStringList kept;
    for (const QString& name : names) {
        const std::optional<QString> n = normalizedAddressee(name);
        // Repeats are compared in normalised form, so "ＡＢ" after "AB" is dropped. Only kept names
        // count towards the limit; refused and repeated ones use up no place.
        if (!n || kept.contains(*n))
            continue;
        kept.append(*n);
        if (kept.size() == maximumAddressees)
            break;
    }
    update([&](QJsonObject& o) {
        if (kept.isEmpty())
            o.remove(addresseesKey);
        else
            o.insert(addresseesKey, QJsonArray::fromStringList(kept));
    });
}

// Naming rule ------------------------------------------------------------------

namespace {
const QString keepOriginalValue = QStringLiteral("元のまま");
const QString placementNoteKey = QStringLiteral("ノート");
const QString placementPdfKey = QStringLiteral("PDF");
} // namespace

bool keepsOriginalNames(const std::optional<QJsonObject>& settings)
{
    if (!settings)
        return false;
    const QJsonValue v = settings->value(namingKey);
    return v.isString() && v.toString() == keepOriginalValue;
}

// Anything but the exact stored text reads as false, so removing the key is enough to switch the
// rule off.
void setKeepOriginalNames(bool keep)
{
    update([&](QJsonObject& o) {
        if (keep)
            o.insert(namingKey, keepOriginalValue);
        else
            o.remove(namingKey);
    });
}

// Placement --------------------------------------------------------------------

std::optional<Placement> placement(const std::optional<QJsonObject>& settings)
{
    if (!settings)
        return std::nullopt;
    const QJsonValue v = settings->value(placementKey);
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    Placement p;
    const QJsonValue note = o.value(placementNoteKey);
    p.note = note.isString() ? note.toString() : QString();
    const QJsonValue pdf = o.value(placementPdfKey);
    // Without a usable PDF folder the PDFs go beside the notes: {"ノート": "A"} gives "A" for both.
    // An empty string is a real value and means the vault's top, so it does not fall back.
    p.pdf = pdf.isString() ? pdf.toString() : p.note;
    return p;
}

void setPlacement(const std::optional<Placement>& p)
{
    // The inner object is built afresh, so other keys inside "置き場所" are not kept, unlike unknown
    // keys at the top level.
    update([&](QJsonObject& o) {
        if (p)
            o.insert(placementKey, QJsonObject{{placementNoteKey, p->note}, {placementPdfKey, p->pdf}});
        else
            o.remove(placementKey);
    });
}

// Path operations ----------------------------------------------------------------

QString folderURL(const QString& relative, const QString& vault)
{
    // Empty pieces vanish and the slash is added only where missing: "a//b/" under "/v" gives
    // "/v/a/b", and "a" under "/" gives "/a".
    QString result = vault;
    for (const QString& piece : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!result.endsWith(QLatin1Char('/')))
            result += QLatin1Char('/');
        result += piece;
    }
    return result;
}

QStringList resolvedPathComponents(const QString& path)
{
    QString standard = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    // Resolve links in the longest part of the path that exists; keep the rest.
    QString existing = standard;
    QString tail;
    // Moves trailing components into tail until the rest exists. If "/v" exists but "/v/new/x"
    // does not, existing ends as "/v" and tail as "/new/x". The root ends the loop in the worst
    // case.
    while (!existing.isEmpty() && existing != QStringLiteral("/") && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        tail.prepend(existing.mid(slash));
        existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    // When the existing part cannot be resolved, the merely cleaned path is used. The second
    // cleanPath() is needed for the root, where "/" and "/x" join to "//x".
    if (!canonical.isEmpty())
        standard = QDir::cleanPath(canonical + tail);
    return standard.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool liesInside(const QString& inner, const QString& outer)
{
    const QStringList i = resolvedPathComponents(inner);
    const QStringList o = resolvedPathComponents(outer);
    // Comparing whole components keeps "/a/bc" out of "/a/b", which a text prefix test would let
    // in. The size test must come first, because std::equal reads as many elements of i as o has.
    return i.size() >= o.size() && std::equal(o.begin(), o.end(), i.begin());
}

const QSet<QChar>& linkBreakingCharacters()
{
    static const QSet<QChar> set{QLatin1Char('['), QLatin1Char(']'), QLatin1Char('#'), QLatin1Char('^'),
                                 QLatin1Char('|')};
    return set;
}

} // namespace ObsidianArchive
