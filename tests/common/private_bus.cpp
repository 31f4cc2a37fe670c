/*
 * Starts a dbus-daemon that listens in the temporary folder and takes the bus address from the
 * first line it prints. Each early return in the constructor leaves the address empty, and the
 * destructor stops the daemon if it is still running.
 */
#include "common/private_bus.h"

#include <QFile>
#include <QStandardPaths>

namespace OriscaTest {

PrivateSessionBus::PrivateSessionBus()
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (exe.isEmpty() || !dir_.isValid())
        return;
    const QString config = dir_.path() + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
               + QFile::encodeName(dir_.path())
               + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    file.close();
    // Without forking, the daemon stays the child that QProcess can terminate later; descriptor 1
    // sends the address to the output read below.
    daemon_.start(exe, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000))
        return;
    // Waits for a whole line, giving up when the daemon exits or stays silent for five seconds.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }
}

} // namespace OriscaTest
