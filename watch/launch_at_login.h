#pragma once
// Opening the application at login: an XDG autostart entry,
// <config>/autostart/com.corvenstead.orisca.desktop, that starts this
// program. Switched on, the entry is written whole (atomically); switched
// off, it is removed. The state is always read back from the file, so a
// desktop's own switch (Hidden=true, X-GNOME-Autostart-enabled=false) or an
// entry removed by hand shows as off.

#include <QString>

// Where the entry lives.
QString launchAtLoginEntryPath();

// True when the entry exists, is an application entry with a command, and is
// not hidden or disabled.
bool isLaunchAtLoginOn();

// Writes or removes the entry; raises FileSystemError when that fails (the
// previous state stays).
void setLaunchAtLogin(bool on);

// The entry's text for `program` (its Exec= line quoted and escaped by the
// desktop entry rules).
QByteArray launchAtLoginEntry(const QString& program);

// One argument of an Exec= value: in double quotes when it holds a reserved
// character (with " ` $ \ escaped inside), "%" doubled; then escaped as a
// desktop entry string value (\\, \n, \t, \r).
QString execArgument(const QString& argument);
