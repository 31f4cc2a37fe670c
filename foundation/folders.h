#pragma once
// Folder helpers shared by the settings pages, the main window and the
// dictionary's CSV panels.

#include <QString>

// "オリスカ" inside the user's Documents folder (the home folder when there is
// no Documents folder). Not created here.
QString appDocumentsFolder();

// Creates `folder` with every missing parent, ignores any failure and gives
// `folder` back. Never raises.
QString ensureFolder(const QString& folder);

// "原本の控え" inside appDocumentsFolder(): where the originals-folder chooser
// opens when no folder is chosen yet.
QString defaultBackupFolder();
