#include "app/application.h"

#include <QApplication>
#include <QMainWindow>

int runOrisca(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orisca"));
    QApplication::setApplicationName(QStringLiteral("Orisca"));
    QApplication::setApplicationDisplayName(QStringLiteral("オリスカ"));

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("オリスカ"));
    window.setMinimumSize(640, 560);
    window.resize(760, 680);
    window.show();
    return app.exec();
}
