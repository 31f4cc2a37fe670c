#pragma once
// Showing a file in the file manager: org.freedesktop.FileManager1.ShowItems,
// which opens the file's folder with the file selected. Where no file manager
// serves that interface, or without a connection, the containing folder is
// opened instead with xdg-open, the desktop's handler for folders. The call
// never waits: the fallback follows the error answer, and the outcome is told
// afterwards: not opened when xdg-open is missing, cannot be started or ends
// with a failure status.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class FileManagerReveal : public QObject {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.FileManager1");
    static inline const QString path = QStringLiteral("/org/freedesktop/FileManager1");
    static inline const QString interface = QStringLiteral("org.freedesktop.FileManager1");

    // Told once, on the main thread, whether the file manager or the folder
    // handler took the request.
    using Done = std::function<void(bool opened)>;
    // How a folder is opened; openWithXdgOpen unless a test says otherwise.
    using OpenFolder = std::function<void(const QUrl& folder, Done done)>;

    explicit FileManagerReveal(QDBusConnection bus, OpenFolder openFolder = {}, QObject* parent = nullptr);

    // Only local files are shown; any other URL is ignored (and `done` not called).
    void reveal(const QUrl& file, Done done = {});

    // Runs xdg-open, as found on PATH now, on the folder. Opened when it ends
    // with status 0, or is still running after `patience` (the handler it
    // started is then showing the folder); not opened when it is missing,
    // cannot start, crashes or ends with another status.
    static void openWithXdgOpen(const QUrl& folder, Done done, QObject* owner, int patienceMs = 10000);

private:
    void openContainingFolder(const QUrl& file, Done done);

    QDBusConnection bus_;
    OpenFolder openFolder_;
};
