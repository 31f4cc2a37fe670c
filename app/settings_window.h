#pragma once
// The settings window: one tab per settings page. The pages are added by
// the parts they belong to; the window itself only holds them.

#include <QWidget>

class QTabWidget;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);
    // Appends a page under `title`; the window takes it.
    void addPage(QWidget* page, const QString& title);
    QTabWidget* tabs() const { return tabs_; }
    // Shows the window and brings it forward.
    void present();
    // The same, at the page titled `title` when there is one.
    void present(const QString& title);

Q_SIGNALS:
    // A page was added.
    void pagesChanged();

private:
    QTabWidget* tabs_;
};
