#include "platform/desktop_services.h"

#include "platform/file_manager_reveal.h"
#include "platform/launcher_badge.h"
#include "platform/screen_saver_inhibitor.h"

#include <QDBusConnection>

namespace {
DesktopServices* chosen = nullptr;
}

DesktopServices& DesktopServices::current()
{
    if (chosen)
        return *chosen;
    // Made once and kept to the end of the process: its bus connection must
    // not be used after the application object is gone, and at exit the bus
    // drops whatever a closed connection held.
    static auto* fallback = new LinuxDesktopServices;
    return *fallback;
}

void DesktopServices::setCurrent(DesktopServices* services)
{
    chosen = services;
}

LinuxDesktopServices::LinuxDesktopServices()
    : inhibitor_(std::make_unique<ScreenSaverInhibitor>(QDBusConnection::sessionBus()))
    , badge_(std::make_unique<LauncherBadge>(QDBusConnection::sessionBus()))
    , reveal_(std::make_unique<FileManagerReveal>(QDBusConnection::sessionBus()))
{
}

LinuxDesktopServices::~LinuxDesktopServices() = default;

DesktopServices::ActivityToken LinuxDesktopServices::beginKeepAwake(const QString& reason)
{
    return inhibitor_->begin(reason);
}

void LinuxDesktopServices::endKeepAwake(ActivityToken token)
{
    inhibitor_->end(token);
}

void LinuxDesktopServices::setLauncherCount(int count)
{
    badge_->setCount(count);
}

void LinuxDesktopServices::revealInFileManager(const QUrl& file, RevealDone done)
{
    reveal_->reveal(file, std::move(done));
}
