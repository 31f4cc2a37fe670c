#pragma once
// The settings window: one tab per settings page, at least 560 by 460 (less
// only on a screen with less room); longer pages scroll. Escape and Ctrl+W
// close it. A page part with an invokable forgetNotice() is asked to drop
// the refusal or failure it shows each time the window opens. The pages are made by the subsystems they belong
// to (addSettingsPages() puts them in); the window itself only holds them.
// Shown, it comes up over the main window.

#include <QWidget>

class AppSettings;
class QTabWidget;

class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SettingsWindow(QWidget* parent = nullptr);
    // Appends a page under `title`; the window takes it.
    void addPage(QWidget* page, const QString& title);
    // The same with a symbol (widgets/icons.h) drawn in the text colour.
    void addPage(QWidget* page, const QString& symbol, const QString& title);
    QTabWidget* tabs() const { return tabs_; }
    // Shows the window and brings it forward.
    void present();
    // The same, at the page titled `title` when there is one.
    void present(const QString& title);

Q_SIGNALS:
    // A page was added.
    void pagesChanged();

protected:
    void showEvent(QShowEvent* event) override;
    // Closing the window closes the sheets it shows (each as if cancelled).
    void hideEvent(QHideEvent* event) override;

private:
    // Over the main window, inside the screen (the first time it is shown).
    void placeOverMainWindow();

    void tintSymbols();

    QTabWidget* tabs_;
    QStringList symbols_; // per tab; empty: none
    bool placed_ = false;
};

// The window's pages, in order: 保存 (with the watched folder for
// conversion), 予定, Obsidian書庫 (with the layout, property names, watched
// folder for the vault and addressee names).
void addSettingsPages(SettingsWindow& window, AppSettings& settings);
