/*
 * Finds out where a vault folder kept in Git could be sent, and whether the user has already
 * agreed to those destinations. needsConfirmation() walks up to the repository root, follows a
 * worktree's or submodule's pointers to the configuration file, and parses it into normalised
 * destinations. It then compares them with the record in the settings, which saveAcknowledgement()
 * writes. The files are read directly, without running git. A configuration that cannot be read in
 * full yields a marker destination instead of an empty list, because an empty list means there is
 * nothing to confirm.
 */
#include "archive/git_vault.h"

#include "archive/obsidian_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <climits>
#include <cstdlib>

namespace Git保管庫 {

namespace {

// Caps the pointer files ".git" and "commondir", which hold a short path. The configuration itself
// is read without a limit.
constexpr qint64 smallFileLimit = 4096;

bool isSpaceOrNewline(QChar c)
{
    return c.isSpace();
}

QString trimmed(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isSpaceOrNewline(s.at(b)))
        ++b;
    while (e > b && isSpaceOrNewline(s.at(e - 1)))
        --e;
    return s.mid(b, e - b);
}

// The path with its last component removed: "/a/b" -> "/a", "/a" -> "/",
// "/" -> "/", "a" -> "".
QString deletingLastPathComponent(const QString& path)
{
    QString p = path;
    // Trailing slashes go first, or "/a/b/" would give "/a/b" instead of "/a". A lone "/" survives
    // because the size must exceed 1.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    // The root keeps its slash. Without this case "/a" would give an empty string, and
    // findRepositoryRoot() would stop before looking in "/".
    if (slash == 0)
        return QStringLiteral("/");
    QString parent = p.left(slash);
    // Doubled slashes leave a tail: "/a//b" is cut to "/a/" and then to "/a".
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    return parent;
}

// Joins without doubling the slash, so "/" and ".git" give "/.git".
QString appendingComponent(const QString& base, const QString& component)
{
    if (base.isEmpty())
        return component;
    if (base.endsWith(QLatin1Char('/')))
        return base + component;
    return base + QLatin1Char('/') + component;
}

// Resolves links to an absolute path. The path must exist, otherwise nothing comes back and the
// callers go on with the text they have.
std::optional<QString> realPath(const QString& path)
{
    char resolved[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), resolved) == nullptr)
        return std::nullopt;
    return QFile::decodeName(resolved);
}

bool itemExists(const QString& path)
{
    // Follows a link, as a link to a Git folder serves as one.
    return QFileInfo::exists(path);
}

// The first `limit` bytes of a file (all of it when limit < 0), or nothing
// when it cannot be read. Only regular files are read: a folder is not a
// file, and a pipe or a device planted in a repository would block or never end.
std::optional<QByteArray> readBytes(const QString& path, qint64 limit)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = limit < 0 ? f.readAll() : f.read(limit);
    // An error partway through also counts as unreadable, so a partial configuration is not taken
    // for a complete one.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// Empty and "." components removed, ".." taken back. An absolute path's ".."
// goes to the real parent of what precedes it, as the file system would.
QString standardizedPath(const QString& path)
{
    const bool absolute = path.startsWith(QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!absolute) {
        // A relative path loses its "." and empty components but keeps "..", as there is no known
        // folder to resolve it against.
        QStringList kept;
        for (const QString& part : parts)
            if (part != QLatin1String("."))
                kept.append(part);
        return kept.join(QLatin1Char('/'));
    }
    QString current = QStringLiteral("/");
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // The link is resolved before going up: if /a/l points to /x/y, then /a/l/.. is /x and
            // not /a. Where the path does not exist, the step up is made on the text alone.
            if (const auto real = realPath(current))
                current = *real;
            current = deletingLastPathComponent(current);
            continue;
        }
        current = appendingComponent(current, part);
    }
    return current;
}

QString firstLine(const QString& text)
{
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    return nl < 0 ? text : text.left(nl);
}

bool startsWithComment(const QString& s)
{
    return s.startsWith(QLatin1Char('#')) || s.startsWith(QLatin1Char(';'));
}

void removeTrailingSlashes(QString& s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
}

} // namespace

// Root and destinations joined by newlines, so the id changes when a destination is added, removed
// or moved in the list.
QString 様子::id() const
{
    QString s = 根;
    s += QLatin1Char('\n');
    s += 送り先.join(QLatin1Char('\n'));
    return s;
}

std::optional<QString> findRepositoryRoot(const QString& folder)
{
    // Starting from the real path makes the walk follow the actual parents of a vault reached
    // through a link.
    QString current = realPath(folder).value_or(folder);
    while (true) {
        if (itemExists(appendingComponent(current, QStringLiteral(".git"))))
            return current;
        const QString parent = deletingLastPathComponent(current);
        // At "/" the parent equals the path itself, and a relative path ends in an empty parent;
        // both must stop the loop.
        if (parent.isEmpty() || parent == current)
            return std::nullopt;
        current = parent;
    }
}

// base is the folder a relative value counts from: the repository root for ".git", the Git folder
// for "commondir".
QString resolveGitPath(const QString& value, const QString& base)
{
    const QString joined = value.startsWith(QLatin1Char('/')) ? value : appendingComponent(base, value);
    return standardizedPath(joined);
}

// What comes back is the path of the configuration file, not of the Git folder. Its existence is
// not tested here; readRemotes() finds out when it reads it.
std::optional<QString> resolveGitDir(const QString& root)
{
    const QString dotgit = appendingComponent(root, QStringLiteral(".git"));
    const QFileInfo info(dotgit);
    if (!info.exists())
        return std::nullopt;

    QString gitDir;
    if (info.isDir()) {
        gitDir = dotgit;
    } else {
        // A linked worktree or a submodule: ".git" is a file naming the Git folder.
        const auto bytes = readBytes(dotgit, smallFileLimit);
        if (!bytes)
            return std::nullopt;
        // In the root /r/s, the line "gitdir: ../.git/modules/x" leads to /r/.git/modules/x.
        const QString line = trimmed(firstLine(QString::fromUtf8(*bytes)));
        const QString prefix = QStringLiteral("gitdir:");
        if (!line.startsWith(prefix, Qt::CaseSensitive))
            return std::nullopt;
        const QString target = trimmed(line.mid(prefix.size()));
        if (target.isEmpty())
            return std::nullopt;
        gitDir = resolveGitPath(target, root);
    }

    // A worktree's Git folder names the shared one, which holds the configuration.
    QString configDir = gitDir;
    // Without a "commondir" file the configuration is sought in gitDir itself. For a worktree
    // folder /r/.git/worktrees/w, the content "../.." leads to /r/.git.
    if (const auto bytes = readBytes(appendingComponent(gitDir, QStringLiteral("commondir")), smallFileLimit)) {
        const QString common = trimmed(QString::fromUtf8(*bytes));
        if (!common.isEmpty())
            configDir = resolveGitPath(common, gitDir);
    }
    return appendingComponent(configDir, QStringLiteral("config"));
}

// Nothing means the destinations are unknown; an empty list means the configuration was read and
// names none. needsConfirmation() depends on that difference.
std::optional<QStringList> readRemotes(const QString& root)
{
    const auto configPath = resolveGitDir(root);
    if (!configPath)
        return std::nullopt;
    const auto bytes = readBytes(*configPath, -1);
    if (!bytes)
        return std::nullopt;
    return parseGitConfig(QString::fromUtf8(*bytes));
}

// Quotes are removed, and a # or ; outside them starts a comment: the raw text "a#b" ; note gives
// a#b.
QString gitConfigValue(const QString& raw)
{
    QString out;
    bool inQuotes = false;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('\\')) {
            // A backslash makes the next character literal, so an escaped quote does not switch
            // inQuotes. A lone backslash at the end is kept.
            if (i + 1 < raw.size()) {
                out += raw.at(i + 1);
                ++i;
            } else {
                out += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
        } else if (!inQuotes && (c == QLatin1Char('#') || c == QLatin1Char(';'))) {
            break;
        } else {
            out += c;
        }
    }
    return trimmed(out);
}

bool looksLikeRemoteLocation(const QString& value)
{
    // Tells a path or URL from the name of a remote: "origin" has neither / nor :, and its address
    // is read from its own section. A single "." means the local repository.
    return value != QLatin1String(".") && (value.contains(QLatin1Char('/')) || value.contains(QLatin1Char(':')));
}

// A query can carry a token, so the text is cut at the first ? or #, whichever comes first.
QString stripQueryAndFragment(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('?') || text.at(i) == QLatin1Char('#'))
            return text.left(i);
    return text;
}

std::optional<QStringList> parseGitConfig(const QString& text)
{
    QString body = text;
    // A byte order mark stuck to the first "[" would hide that section header, and the keys under
    // it would be passed over.
    if (body.startsWith(QChar(0xFEFF)))
        body.remove(0, 1);

    QStringList result;
    QString section;

    // Duplicates are dropped after normalising, so two spellings of the same repository count
    // once. The order of first appearance is kept.
    auto take = [&](const QString& value) {
        const QString normalised = normalizeRemote(value);
        if (!result.contains(normalised))
            result.append(normalised);
    };

    auto keyLine = [&](const QString& line) {
        // Depends on the section set by the last header, so headers and keys must be handled in
        // file order.
        if (section != QLatin1String("remote") && section != QLatin1String("branch"))
            return;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            return;
        const QString key = trimmed(line.left(eq)).toLower();
        const QString value = gitConfigValue(line.mid(eq + 1));
        // An empty value names no destination; passed on, it would turn into unreadableMark.
        if (value.isEmpty())
            return;
        if (section == QLatin1String("remote")) {
            if (key == QLatin1String("url") || key == QLatin1String("pushurl"))
                take(value);
            else if (key == QLatin1String("pushdefault") && looksLikeRemoteLocation(value))
                take(value);
        } else if ((key == QLatin1String("remote") || key == QLatin1String("pushremote"))
                   && looksLikeRemoteLocation(value)) {
            take(value);
        }
    };

    const QStringList lines = body.split(QLatin1Char('\n'));
    for (const QString& rawLine : lines) {
        const QString line = trimmed(rawLine);
        if (line.isEmpty() || startsWithComment(line))
            continue;
        if (!line.startsWith(QLatin1Char('['))) {
            keyLine(line);
            continue;
        }
        const qsizetype close = line.indexOf(QLatin1Char(']'));
        const qsizetype end = close < 0 ? line.size() : close;
        // In "[core]" the bracket closes at index 5, so 4 characters are taken. A header without a
        // closing bracket runs to the end of the line.
        const QString inner = trimmed(line.mid(1, end - 1));
        qsizetype nameEnd = 0;
        // The section word ends at a blank, a quote or a dot, so [remote "a"] and [remote.a] both
        // give "remote".
        while (nameEnd < inner.size()) {
            const QChar c = inner.at(nameEnd);
            if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('.'))
                break;
            ++nameEnd;
        }
        section = inner.left(nameEnd).toLower();
        // An included file could name destinations that are never read here.
        if (section == QLatin1String("include") || section == QLatin1String("includeif"))
            return std::nullopt;
        const QString rest = close < 0 ? QString() : trimmed(line.mid(close + 1));
        // A key may follow its header on the same line, as in [remote "a"] url = x.
        if (!rest.isEmpty() && !startsWithComment(rest))
            keyLine(rest);
    }
    return result;
}

QString normalizeRemote(const QString& value)
{
    static const QRegularExpression schemePattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*://"));

    const QString text = trimmed(value);
    QString result;

    const QRegularExpressionMatch match = schemePattern.match(text);
    if (match.hasMatch()) {
        const QString matched = match.captured(0);
        // The 3 characters cut off are "://".
        const QString scheme = matched.left(matched.size() - 3).toLower();
        const QString rest = text.mid(matched.size());
        if (scheme == QLatin1String("file")) {
            result = stripQueryAndFragment(rest);
        } else {
            qsizetype delimiter = -1;
            for (qsizetype i = 0; i < rest.size(); ++i) {
                const QChar c = rest.at(i);
                // The host part ends at the first of these. Looking for "@" only before that point
                // keeps an "@" in the path from being taken for the end of the credentials.
                if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
                    delimiter = i;
                    break;
                }
            }
            QString authority = delimiter < 0 ? rest : rest.left(delimiter);
            QString path;
            if (delimiter >= 0 && rest.at(delimiter) == QLatin1Char('/'))
                path = stripQueryAndFragment(rest.mid(delimiter + 1));
            // Credentials (user name, password, token) never leave this function.
            const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
            // The last "@" counts, since a password may contain one itself.
            if (at >= 0)
                authority = authority.mid(at + 1);
            QString host;
            // An IPv6 host has colons of its own, so the port is cut after the bracket: [::1]:22
            // gives [::1].
            if (authority.startsWith(QLatin1Char('['))) {
                const qsizetype closing = authority.indexOf(QLatin1Char(']'));
                host = closing < 0 ? authority : authority.left(closing + 1);
            } else {
                const qsizetype colon = authority.indexOf(QLatin1Char(':'));
                host = colon < 0 ? authority : authority.left(colon);
            }
            result = path.isEmpty() ? host : host + QLatin1Char('/') + path;
        }
    } else {
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        // A colon after a slash belongs to a file name, as in ./a:b, and a colon at the very start
        // leaves no host.
        if (colon <= 0 || text.left(colon).contains(QLatin1Char('/'))) {
            // A local path (or a name): unchanged.
            result = text;
        } else {
            // scp-like: [user@]host:path
            QString host = text.left(colon);
            const qsizetype at = host.lastIndexOf(QLatin1Char('@'));
            if (at >= 0)
                host = host.mid(at + 1);
            QString path = stripQueryAndFragment(text.mid(colon + 1));
            qsizetype lead = 0;
            // Leading slashes go, so host:/a/b and host:a/b come out the same.
            while (lead < path.size() && path.at(lead) == QLatin1Char('/'))
                ++lead;
            path = path.mid(lead);
            result = host + QLatin1Char('/') + path;
        }
    }

    // Slashes are stripped before and after the ".git" cut, so h/a.git/ and h/a/.git both become
    // h/a.
    removeTrailingSlashes(result);
    if (result.endsWith(QLatin1String(".git"), Qt::CaseInsensitive)) {
        result.chop(4);
        removeTrailingSlashes(result);
    }
    // A value such as "/" is stripped down to nothing; the marker keeps it in the list as a
    // destination.
    if (result.isEmpty())
        return unreadableMark;
    return result;
}

bool isAcknowledged(const QString& root, const QStringList& destinations,
                    const std::optional<QJsonObject>& settings)
{
    // With no destination there is nothing to agree to, so this comes before the settings are
    // needed.
    if (destinations.isEmpty())
        return true;
    if (!settings)
        return false;
    const QJsonValue record = settings->value(ObsidianSettings::gitAcknowledgementKey);
    if (!record.isObject())
        return false;
    const QJsonObject object = record.toObject();
    const QJsonValue storedRoot = object.value(QStringLiteral("root"));
    const QJsonValue storedRemotes = object.value(QStringLiteral("remotes"));
    if (!storedRoot.isString() || !storedRemotes.isArray())
        return false;

    // The root is compared in composed form and lower case, so the same folder spelled differently
    // still matches. The destinations further down are compared exactly.
    auto comparable = [](const QString& s) { return s.normalized(QString::NormalizationForm_C).toLower(); };
    if (comparable(storedRoot.toString()) != comparable(root))
        return false;

    QSet<QString> confirmed;
    for (const QJsonValue& v : storedRemotes.toArray())
        if (v.isString())
            confirmed.insert(v.toString());
    if (confirmed.isEmpty())
        return false;
    // Every current destination must be confirmed, while extra confirmed ones do not matter: with
    // a and b on record, a alone passes, but a together with c does not.
    for (const QString& d : destinations)
        if (!confirmed.contains(d))
            return false;
    return true;
}

QJsonObject withAcknowledgement(QJsonObject settings, const std::optional<QString>& root,
                                const QStringList& destinations)
{
    // Without a root or a destination the old record is removed, so no outdated agreement stays
    // behind. The other settings keys are left as they are.
    if (!root || destinations.isEmpty()) {
        settings.remove(ObsidianSettings::gitAcknowledgementKey);
    } else {
        QJsonObject record;
        record.insert(QStringLiteral("root"), *root);
        record.insert(QStringLiteral("remotes"), QJsonArray::fromStringList(destinations));
        settings.insert(ObsidianSettings::gitAcknowledgementKey, record);
    }
    return settings;
}

void saveAcknowledgement(const std::optional<QString>& root, const QStringList& destinations)
{
    ObsidianSettings::update([&](QJsonObject& settings) {
        // Builds on the settings that update() hands over, not on a copy loaded earlier, which
        // could bring back old values of other keys.
        settings = withAcknowledgement(std::move(settings), root, destinations);
    });
}

bool allRemotesOnGitHub(const QStringList& destinations)
{
    // An empty list would pass the loop below, and the marker stands for an unknown destination;
    // neither shows that all are on GitHub.
    if (destinations.isEmpty() || destinations.contains(unreadableMark))
        return false;
    // The slash ends the host, so a longer host name that merely begins the same does not match.
    // Since d is lowered, gitHubHost must be in lower case.
    const QString prefix = gitHubHost + QLatin1Char('/');
    for (const QString& d : destinations)
        if (!d.toLower().startsWith(prefix))
            return false;
    return true;
}

std::optional<QUrl> gitHubPageURL(const QString& destination)
{
    const QStringList parts = destination.split(QLatin1Char('/'));
    // Exactly host, owner and repository are accepted: host/a/b splits into 3 parts, while host/a
    // or host/a/b/c gives no page.
    if (parts.size() != 3 || parts[0].toLower() != gitHubHost)
        return std::nullopt;
    static const QString allowed =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.");
    for (const QString& name : {parts[1], parts[2]}) {
        // "." and ".." consist of allowed characters but would change the path of the link, so
        // they need a test of their own.
        if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
            return std::nullopt;
        for (const QChar c : name)
            if (!allowed.contains(c))
                return std::nullopt;
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(gitHubHost);
    url.setPath(QLatin1Char('/') + parts[1] + QLatin1Char('/') + parts[2]);
    return url;
}

std::optional<様子> needsConfirmation(const QString& vaultFolder, const std::optional<QJsonObject>& settings)
{
    const auto root = findRepositoryRoot(vaultFolder);
    if (!root)
        return std::nullopt;
    // An unreadable configuration must not look like one without destinations, which the next test
    // would let through without a question.
    const QStringList destinations = readRemotes(*root).value_or(QStringList{unreadableMark});
    if (destinations.isEmpty())
        return std::nullopt;
    // A new destination or another root ends the earlier agreement, so the question comes up
    // again.
    if (isAcknowledged(*root, destinations, settings))
        return std::nullopt;
    return 様子{*root, destinations};
}

std::optional<様子> needsConfirmation(const QString& vaultFolder)
{
    return needsConfirmation(vaultFolder, ObsidianArchive::loadSettings());
}

} // namespace Git保管庫
