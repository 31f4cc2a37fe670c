/*
 * Sends one ShowItems call for a local file and settles the result later in a watcher's handler. A
 * failed answer and a closed bus both lead to openContainingFolder(), which hands the parent
 * folder to a replaceable opener, by default a child process. The callback is passed along each
 * route to the step that learns the outcome.
 */
#include "platform/file_manager_reveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

FileManagerReveal::FileManagerReveal(QDBusConnection bus, OpenFolder openFolder, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), openFolder_(std::move(openFolder))
{
    // The lambda may hold `this` because it is stored in a member; as owner, this object also
    // becomes the parent of the process.
    if (!openFolder_)
        openFolder_ = [this](const QUrl& folder, Done done) { openWithXdgOpen(folder, std::move(done), this); };
}

void FileManagerReveal::reveal(const QUrl& file, Done done)
{
    if (!file.isLocalFile())
        return;
    if (!done)
        done = [](bool) {};
    if (!bus_.isConnected()) {
        openContainingFolder(file, std::move(done));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("ShowItems"));
    const QUrl clean = QUrl::fromLocalFile(file.toLocalFile());
    call << QStringList{clean.toString(QUrl::FullyEncoded)} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, clean, done](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<> reply = *w;
        // A call that times out is an error too, so the fallback may come late.
        if (reply.isError())
            openContainingFolder(clean, done);
        else
            done(true);
    });
}

void FileManagerReveal::openContainingFolder(const QUrl& file, Done done)
{
    // Worked out from the text without touching the disk: /home/u/a.txt gives /home/u even if the
    // file is gone.
    const QString folder = QFileInfo(file.toLocalFile()).absolutePath();
    openFolder_(QUrl::fromLocalFile(folder), std::move(done));
}

void FileManagerReveal::openWithXdgOpen(const QUrl& folder, Done done, QObject* owner, int patienceMs)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        // Told after the caller's turn, as every other outcome.
        QTimer::singleShot(0, owner, [done] { done(false); });
        return;
    }
    auto* process = new QProcess(owner);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Told once: the first of its end, its failure to start, or patience run out.
    auto told = std::make_shared<bool>(false);
    // Each connection stores its own copy of this lambda. The flag is shared between the copies;
    // captured by value it would let `done` run twice.
    auto tell = [done, told](bool opened) {
        if (*told)
            return;
        *told = true;
        done(opened);
    };
    QObject::connect(process, &QProcess::finished, process, [process, tell](int code, QProcess::ExitStatus status) {
        tell(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        // Other errors, such as a crash, are followed by finished(), handled above. After a failed
        // start finished() never comes, so the process is deleted here.
        if (error == QProcess::FailedToStart) {
            tell(false);
            process->deleteLater();
        }
    });
    // With the process as context, its deletion cancels this timer.
    QTimer::singleShot(patienceMs, process, [tell] { tell(true); });
    process->start(program, {folder.toLocalFile()});
}
