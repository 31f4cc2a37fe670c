#pragma once
// Is the relay application ミルテ (the ScanSnap button that also files papers
// into the vault) installed for this user? It is when its desktop entry
// "com.corvenstead.mirute.desktop" is in an applications folder of the XDG
// data folders. Asked afresh every time: the pages that mention it follow an
// installation at once.

#include <QString>

inline const QString relayDesktopEntry = QStringLiteral("com.corvenstead.mirute.desktop");

bool relayApplicationInstalled();
