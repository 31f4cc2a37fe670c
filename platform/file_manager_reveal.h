#pragma once
// Showing a file in the file manager: org.freedesktop.FileManager1.ShowItems,
// which opens the file's folder with the file selected. Where no file manager
// serves that interface, or without a connection, the containing folder is
// opened instead with the desktop's handler for folders. The call never waits:
// the fallback follows the error answer.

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

    // How a folder is opened; QDesktopServices::openUrl unless a test says otherwise.
    using OpenFolder = std::function<void(const QUrl& folder)>;

    explicit FileManagerReveal(QDBusConnection bus, OpenFolder openFolder = {}, QObject* parent = nullptr);

    // Only local files are shown; any other URL is ignored.
    void reveal(const QUrl& file);

private:
    void openContainingFolder(const QUrl& file);

    QDBusConnection bus_;
    OpenFolder openFolder_;
};
