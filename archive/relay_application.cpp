/*
 * Searches the applications folders for one desktop entry; an empty result means not installed.
 */
#include "archive/relay_application.h"

#include <QStandardPaths>

bool relayApplicationInstalled()
{
    return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, relayDesktopEntry).isEmpty();
}
