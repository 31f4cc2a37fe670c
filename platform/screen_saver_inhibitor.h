#pragma once
// Keeping the computer awake: org.freedesktop.ScreenSaver Inhibit / UnInhibit
// on a D-Bus connection (the session bus in the application). The desktop
// lists the application with the reason while an activity is held; the bus
// drops it by itself when the application's connection closes.
//
// Calls never wait: Inhibit's answer (the cookie) arrives later, and an
// activity ended before its answer came is undone as soon as it comes.
// Without a connection, or with nobody on the bus serving the interface,
// activities are only counted and nothing happens.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>
#include <optional>

class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    static inline const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    static inline const QString interface = QStringLiteral("org.freedesktop.ScreenSaver");

    explicit ScreenSaverInhibitor(QDBusConnection bus, QObject* parent = nullptr);
    // Ends every activity still held.
    ~ScreenSaverInhibitor() override;

    // Begins an activity; the token is never 0 and never repeats.
    quint64 begin(const QString& reason);
    // Ends it; an unknown or ended token does nothing.
    void end(quint64 token);

private:
    struct Held {
        std::optional<uint> cookie; // set once Inhibit answered
        bool ended = false;         // end() came before the answer
    };

    void unInhibit(uint cookie);

    QDBusConnection bus_;
    std::map<quint64, Held> held_;
    quint64 next_ = 1;
};
