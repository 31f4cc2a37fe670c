#pragma once
// Where this application keeps its files.

#include <QString>

namespace Paths {

// ~/.local/share/Orisca: history, dictionary, obsidian.json, ledgers, inbox, logs.
QString dataFolder();

// ~/.local/share: the parent of the data folder (the relay's Mirute folder lives here too).
QString genericDataFolder();

// ~/.cache/Orisca/work: the private base of work folders and kept copies.
// Made on demand with mode 0700; raises FileSystemError when it exists but
// is a link, not a folder, or not ours.
QString workPlaceBase();

// The resources folder holding engine/, archive-drop/ and the tools:
// <exe>/../share/orisca when installed, <exe>/resources in the build tree,
// unless a test chose another with setResourcesFolder().
QString resourcesFolder();
void setResourcesFolder(const QString& folder);

// Documents (~/Documents).
QString documentsFolder();

} // namespace Paths
