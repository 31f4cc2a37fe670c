#include "app/settings_window.h"

#include "app/theme.h"

#include <QTabWidget>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("設定"));
    setFont(Theme::body());
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    layout->addWidget(tabs_);
    resize(640, 480);
}

void SettingsWindow::addPage(QWidget* page, const QString& title)
{
    tabs_->addTab(page, title);
    Q_EMIT pagesChanged();
}

void SettingsWindow::present()
{
    show();
    raise();
    activateWindow();
}

void SettingsWindow::present(const QString& title)
{
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i) == title)
            tabs_->setCurrentIndex(i);
    present();
}
