#pragma once
// The desktop services of the running application: the freedesktop services
// of LinuxDesktopServices and, through the widget layer, the attention request.
// The application makes one after its QApplication and sets it as
// DesktopServices::current().

#include "platform/desktop_services.h"

class ApplicationDesktopServices : public LinuxDesktopServices {
public:
    // Marks every visible top-level window that is not active as wanting
    // attention (QApplication::alert: the window manager's urgency hint) for
    // a few seconds; nothing while the application is active.
    void requestAttention() override;

    // How long a window is marked, in milliseconds: a short, informational
    // request rather than one that stays until the window is activated.
    static constexpr int alertMilliseconds = 3000;
};
