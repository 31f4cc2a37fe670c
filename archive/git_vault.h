#pragma once
// Is the vault folder inside a Git working tree, and where does that
// repository push to? Decided from files alone: git is never started and the
// network is never touched. The user's confirmation of the push destinations
// is kept in obsidian.json under "git_ok".

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace Git保管庫 {

// The host name of GitHub, in lower case.
inline const QString gitHubHost = QStringLiteral("github.com");

// The mark of a destination that could not be read: the whole list when the
// configuration was not readable, one element when a value normalised to nothing.
inline const QString unreadableMark = QStringLiteral("?");

// The Git state of one vault folder.
struct 様子 {
    QString 根;         // absolute path of the repository root (the folder holding ".git")
    QStringList 送り先; // normalised push destinations, first-met order, no repeats

    // The root, a line feed, then the destinations joined with line feeds.
    QString id() const;
    bool operator==(const 様子&) const = default;
};

// The folder holding ".git" at or above `folder` (resolved with realpath
// first when possible), or nothing.
std::optional<QString> findRepositoryRoot(const QString& folder);

// The configuration file of the repository at `root`: follows a ".git" file's
// "gitdir:" line and a "commondir" file. Nothing when ".git" is missing or a
// ".git" file has no usable "gitdir:" line. Does not check that the file exists.
std::optional<QString> resolveGitDir(const QString& root);

// `value` when absolute, else `base` + "/" + `value`; then standardised.
QString resolveGitPath(const QString& value, const QString& base);

// The normalised destinations of the repository at `root`, or nothing when
// its configuration cannot be read or uses includes.
std::optional<QStringList> readRemotes(const QString& root);

// The normalised destinations named by a configuration text, or nothing when
// it has an "include" or "includeIf" section.
std::optional<QStringList> parseGitConfig(const QString& text);

// One configuration value from the raw text after "=": quotes removed,
// backslash escapes taken literally, an unquoted "#" or ";" ends it, trimmed.
QString gitConfigValue(const QString& raw);

// True for a URL or a path rather than the name of a remote.
bool looksLikeRemoteLocation(const QString& value);

// The text before the first "?" or "#".
QString stripQueryAndFragment(const QString& text);

// Host, "/" and path of a destination, without credentials, port, query,
// fragment, trailing "/" or ".git"; "?" when nothing remains. Never empty.
QString normalizeRemote(const QString& value);

// Whether the user has confirmed exactly these destinations (or a superset)
// for this root; `settings` is the obsidian.json object, if any.
bool isAcknowledged(const QString& root, const QStringList& destinations,
                    const std::optional<QJsonObject>& settings);

// The obsidian.json object with "git_ok" set to {root, remotes}, or removed
// when `root` is nothing or the list is empty. Pure: the caller writes it.
QJsonObject withAcknowledgement(QJsonObject settings, const std::optional<QString>& root,
                                const QStringList& destinations);

// Stores (or removes) the confirmation in obsidian.json; raises what the
// settings writer raises, leaving the old file as it was.
void saveAcknowledgement(const std::optional<QString>& root, const QStringList& destinations);

// True when the list is not empty, holds no "?" and every destination is on GitHub.
bool allRemotesOnGitHub(const QStringList& destinations);

// The web page of a destination written host/owner/repository on GitHub
// (https, the host in lower case, owner and repository as written), or
// none for any other form, or owner and repository names outside
// [A-Za-z0-9-_.] or equal to "." or "..".
std::optional<QUrl> gitHubPageURL(const QString& destination);

// The four steps every caller takes for a vault folder: the state to confirm,
// or nothing when the folder is not in a repository, the repository pushes
// nowhere, or the destinations were confirmed already.
std::optional<様子> needsConfirmation(const QString& vaultFolder, const std::optional<QJsonObject>& settings);
std::optional<様子> needsConfirmation(const QString& vaultFolder);

} // namespace Git保管庫

// A request to show the Git check sheet.
struct Git確かめの依頼 {
    // After the user confirms: make the URL the vault (and, with 行き先も, also
    // switch the destination to the vault) ...
    struct 保管庫にする {
        QUrl url;
        bool 行き先も = false;
        bool operator==(const 保管庫にする&) const = default;
    };
    // ... only record the confirmation ...
    struct 控えるだけ {
        bool operator==(const 控えるだけ&) const = default;
    };
    // ... or start the archive run again.
    struct 入れ始める {
        bool operator==(const 入れ始める&) const = default;
    };
    // What happens after the user confirms (one of the three above).
    struct 続き : std::variant<保管庫にする, 控えるだけ, 入れ始める> {
        using variant::variant;
    };

    Git保管庫::様子 様子;
    struct 続き 続き; // the member hides the type's name: outside, say Git確かめの続き

    // The identity of its 様子.
    QString id() const { return 様子.id(); }
};

using Git確かめの続き = struct Git確かめの依頼::続き;
