#pragma once
// obsidian.json: everything about the Obsidian vault and how papers are filed
// into it. One JSON object in the data folder, shared with the outside archive
// script. Nothing is cached: every read goes to the file, and every change
// rewrites the whole object it loaded (unknown keys are kept), atomically,
// pretty-printed with sorted keys.
//
// Keys: "vault", "宛名", "名前の付け方", "置き場所", "プロパティの名前",
// "git_ok", "見張るフォルダ".
//
// Folder "URLs" are absolute file-system paths here.

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ObsidianSettings {

// The keys of obsidian.json.
inline const QString vaultKey = QStringLiteral("vault");
inline const QString addresseesKey = QStringLiteral("宛名");
inline const QString namingKey = QStringLiteral("名前の付け方");
inline const QString placementKey = QStringLiteral("置き場所");
inline const QString propertyNamesKey = QStringLiteral("プロパティの名前");
inline const QString gitAcknowledgementKey = QStringLiteral("git_ok");
inline const QString watchFolderKey = QStringLiteral("見張るフォルダ");

// The location of obsidian.json (in the data folder).
QString filePath();

// Read-modify-write of the whole file: loads the object (an empty one when
// the file does not exist or holds only white space, or when its top level
// is JSON but not an object), lets `change` edit it, and writes the whole
// object back atomically. Every setter goes through here.
//
// A file that exists but cannot be read or is not JSON is never replaced:
// the change is refused with an EngineError whose Japanese text says so, and
// the file stays as it is. Write failures raise FileSystemError; the file
// then keeps its previous content.
void update(const std::function<void(QJsonObject&)>& change);

// What a change of the file at `path` starts from, by the rule above: the
// loaded object, or an empty one when there is nothing to lose. Raises the
// EngineError of a file that cannot be read or parsed (a FIFO or a device
// included, which are never opened for reading).
QJsonObject objectToChange(const QString& path);

// The refusal text for an existing file that cannot be read or parsed.
QString unreadableFileMessage(const QString& path);

} // namespace ObsidianSettings

namespace ObsidianArchive {

// Where notes and PDFs go, relative to the vault ("" = the vault's top).
// Stored as {"ノート": note, "PDF": pdf}.
struct Placement {
    QString note;
    QString pdf;
    bool operator==(const Placement&) const = default;
};

// The top-level object of obsidian.json; none when the file is missing,
// unreadable, not JSON or not an object. Never raises.
std::optional<QJsonObject> loadSettings();

// Writes `settings` to `path`: makes the folder, then writes atomically,
// pretty-printed with sorted keys. Raises FileSystemError; nothing is
// written then.
void writeSettings(const QJsonObject& settings, const QString& path);

// Vault ------------------------------------------------------------------

// The "vault" value with a leading "~" expanded, when it is a non-empty text.
std::optional<QString> vaultPath();
// vaultPath() when something exists there and it is a folder.
std::optional<QString> vaultURL();
// Stores the folder's path under "vault"; none removes the key.
void setVault(const std::optional<QString>& folder);

// Addressee names ----------------------------------------------------------

// NFKC, white space / control / format characters removed everywhere,
// 2 to 20 scalars, none of [ ] | # ^ / \ : * ? < > ". None when refused.
std::optional<QString> normalizedAddressee(const QString& name);
// The stored names for display and editing (normalised, refused ones dropped).
QStringList addressees(const std::optional<QJsonObject>& settings);
// Stores the normalised names, repeats dropped, at most 20; empty removes the key.
void setAddressees(const QStringList& names);
inline constexpr int maximumAddressees = 20;

// Naming rule ---------------------------------------------------------------

// True only when "名前の付け方" is "元のまま".
bool keepsOriginalNames(const std::optional<QJsonObject>& settings);
// true stores "元のまま"; false removes the key.
void setKeepOriginalNames(bool keep);

// Placement -----------------------------------------------------------------

std::optional<Placement> placement(const std::optional<QJsonObject>& settings);
// Stores the placement, or removes "置き場所" for none.
void setPlacement(const std::optional<Placement>& placement);

// Path operations -----------------------------------------------------------

// The vault folder with each non-empty "/"-piece of `relative` appended.
QString folderURL(const QString& relative, const QString& vault);
// The path made standard, symbolic links resolved (as far as the path
// exists), split into components without the "/" entries.
QStringList resolvedPathComponents(const QString& path);
// True when `inner` lies inside `outer` or is the same folder (component lists).
bool liesInside(const QString& inner, const QString& outer);
// [ ] # ^ |: characters that break a note link, refused in folder names.
const QSet<QChar>& linkBreakingCharacters();

// Expands a leading "~" or "~user" like the shell does.
QString expandingTilde(const QString& path);

} // namespace ObsidianArchive
