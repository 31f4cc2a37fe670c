#pragma once
// Where this application keeps its files.

#include <QString>

namespace Paths {

// ~/.local/share/Orisca: history, dictionary, obsidian.json, ledgers, inbox, logs.
QString dataFolder();

// Whether `path` is the data folder or lies below it. The files there hold
// text read off papers: they are made 0600 in folders made 0700.
bool inDataFolder(const QString& path);

// Makes the folder `dir` with its missing parents; those that are the data
// folder or lie below it are made 0700. Raises FileSystemError on failure.
void makeFolder(const QString& dir);

// Takes the group and other permission bits off the data folder and off the
// files and folders below it that are ours; links and special files are left
// alone, and nothing is waited on. Never raises.
void tightenDataFolder();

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
