/*
 * Raises an alert on the visible top-level windows, unless the application is active or its
 * application object is not a QApplication and so has no widgets.
 */
#include "platform/views/application_desktop_services.h"

#include <QApplication>
#include <QWidget>

void ApplicationDesktopServices::requestAttention()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        return;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (window->isVisible())
            QApplication::alert(window, alertMilliseconds);
}
