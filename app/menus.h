#pragma once
// The menu bar of the main window: the application menu (about, settings,
// quit), the file menu (choose files, convert), the view menu (history,
// dictionary) and the help menu (help, feedback, update check, version).
// Items act only through the job-list model, the update check or a window;
// their enabled states follow the model and are checked again whenever one
// of the fields they depend on is assigned.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class ConversionViewModel;
class QAction;
class QMainWindow;
class QMenu;
class UpdateCheckAction;

// What the menus need from the rest of the application. Empty entries take
// the defaults named here.
struct MenuActions {
    // The file chooser; default: chooseFiles() over the main window (an empty
    // list when cancelled).
    std::function<QList<QUrl>()> chooseFiles;
    // Opens the settings window; without it the settings item is not shown.
    std::function<void()> openSettings;
    // Quits as the main window's close does (asking first during a run);
    // default: closes the main window.
    std::function<void()> quit;
    // Whether the settings window has a page to show; default: yes. The
    // settings item is disabled while it has none.
    std::function<bool()> canOpenSettings;
    // Whether some window presents a model field (MainWindow::presents); the
    // items that only set a field (history, dictionary, help) are disabled
    // while nothing presents it. Default: every field is presented.
    std::function<bool(const void* field)> presents;
};

class AppMenus : public QObject {
    Q_OBJECT
public:
    AppMenus(QMainWindow* window, ConversionViewModel& model, UpdateCheckAction& update, MenuActions actions = {});

    // The item with the given object name: "about", "settings", "quit",
    // "chooseFiles", "convert", "history", "dictionary", "help", "feedback",
    // "updateCheck", "version".
    QAction* item(const QString& name) const;

    // Sets every item's enabled state and the update item's title.
    void refresh();

private:
    QAction* add(QMenu* menu, const QString& name, const QString& title);
    static QCoro::Task<> openFeedback(QPointer<AppMenus> menus);
    bool gatheringFeedback_ = false;

    QPointer<QMainWindow> window_;
    QPointer<ConversionViewModel> model_;
    UpdateCheckAction& update_;
    MenuActions actions_;
    QList<QAction*> items_;
};

// Builds the menu bar of `window` (the menus live as long as the window).
AppMenus* installMenus(QMainWindow* window, ConversionViewModel& model, UpdateCheckAction& update,
                       MenuActions actions = {});
