#pragma once
// The count on the application's launcher entry: the signal
// com.canonical.Unity.LauncherEntry.Update, which docks and panels that show
// counts listen for (KDE Plasma's task manager, Dash to Dock, Plank and
// others). A signal needs no listener: where none listens, or without a
// connection, nothing happens.

#include <QDBusConnection>
#include <QString>

class LauncherBadge {
public:
    static inline const QString interface = QStringLiteral("com.canonical.Unity.LauncherEntry");
    static inline const QString path = QStringLiteral("/com/corvenstead/orisca/LauncherEntry");
    // The application's desktop entry, named after its bus name.
    static inline const QString applicationUri = QStringLiteral("application://com.corvenstead.orisca.desktop");

    explicit LauncherBadge(QDBusConnection bus) : bus_(std::move(bus)) {}

    // Shows `count` (a positive number) or removes the count (0 or less).
    void setCount(int count);

private:
    QDBusConnection bus_;
};
