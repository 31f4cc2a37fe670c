#pragma once
// The two folder choosers of the settings and the main window: modal open
// dialogs for one folder. They store nothing and check nothing.

#include <QString>

#include <optional>

class QWidget;

// A modal dialog for one folder, starting in `start`, with `message` as its
// title and `prompt` on its accept button; `canCreateFolders` offers a new
// folder. The chosen folder, or none when cancelled. Neither stores nor checks.
std::optional<QString> chooseFolder(const QString& start, const QString& message, const QString& prompt,
                                    bool canCreateFolders, QWidget* parent = nullptr);

// The Obsidian vault folder. Starts in `start`, else the home folder; no new
// folders can be made. None when cancelled.
std::optional<QString> chooseVaultFolder(const std::optional<QString>& start, QWidget* parent = nullptr);

// The originals folder of the replace save mode. Starts in `start`, else in
// "原本の控え" inside appDocumentsFolder(), which is created first (and stays,
// whether or not the user confirms). New folders can be made. None when cancelled.
std::optional<QString> chooseBackupFolder(const std::optional<QString>& start, QWidget* parent = nullptr);
