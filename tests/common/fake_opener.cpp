/*
 * Cuts PATH down to a folder holding at most a scripted xdg-open, and builds a FileManagerReveal
 * on a bus address with nobody behind it. A reveal request is first recorded by the base class,
 * then passed to that object. The working script appends its argument to a log, which
 * openedFolders() reads back. PATH changes for the whole process until the destructor restores it.
 */
#include "common/fake_opener.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>

OpenerDesktop::OpenerDesktop(Opener opener)
    : savedPath_(qgetenv("PATH"))
{
    const QString bin = dir_.path() + QStringLiteral("/bin");
    QDir().mkpath(bin);
    if (opener != Opener::none) {
        QFile script(bin + QStringLiteral("/xdg-open"));
        script.open(QIODevice::WriteOnly);
        if (opener == Opener::failing)
            script.write("#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
        else
            script.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(dir_.path()) + "/opened'\nexit 0\n"));
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(bin));
    // A bus nobody is on: the file manager is never asked.
    reveal_ = std::make_unique<FileManagerReveal>(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orisca-opener-bus"),
                                      QStringLiteral("orisca-opener-dead")));
}

OpenerDesktop::~OpenerDesktop()
{
    reveal_.reset();
    qputenv("PATH", savedPath_);
    QDBusConnection::disconnectFromBus(QStringLiteral("orisca-opener-dead"));
}

void OpenerDesktop::revealInFileManager(const QUrl& file, RevealDone done)
{
    RecordingDesktop::revealInFileManager(file, done);
    reveal_->reveal(file, std::move(done));
}

QStringList OpenerDesktop::openedFolders() const
{
    QFile log(dir_.path() + QStringLiteral("/opened"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
