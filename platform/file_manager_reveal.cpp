#include "platform/file_manager_reveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

FileManagerReveal::FileManagerReveal(QDBusConnection bus, OpenFolder openFolder, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), openFolder_(std::move(openFolder))
{
    if (!openFolder_)
        openFolder_ = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
}

void FileManagerReveal::reveal(const QUrl& file)
{
    if (!file.isLocalFile())
        return;
    if (!bus_.isConnected()) {
        openContainingFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("ShowItems"));
    const QUrl clean = QUrl::fromLocalFile(file.toLocalFile());
    call << QStringList{clean.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, clean](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        if (reply.isError())
            openContainingFolder(clean);
    });
}

void FileManagerReveal::openContainingFolder(const QUrl& file)
{
    const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
    openFolder_(QUrl::fromLocalFile(folder));
}
