/*
 * Builds the menu bar once in the constructor, then keeps its items in step with the model and the
 * update check. add() names and records each action, and refresh() looks the actions up again by
 * those names, so the items must all exist before the first refresh at the constructor's end. The
 * model is held by a guarded pointer and tested before use; the update check is a plain reference
 * and must outlive the menus.
 */
#include "app/menus.h"

#include "app/about_panel.h"
#include "app/drop_area.h"
#include "app/feedback_report.h"
#include "app/feedback_window.h"
#include "app/update_check.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>


AppMenus::AppMenus(QMainWindow* window, ConversionViewModel& model, UpdateCheckAction& update, MenuActions actions)
    : QObject(window)
    , window_(window)
    , model_(&model)
    , update_(update)
    , actions_(std::move(actions))
{
    // chooseFiles and quit get a default here, so their handlers call them without a test. The
    // other entries may stay empty and are tested where they are used.
    if (!actions_.chooseFiles)
        actions_.chooseFiles = [this] { return chooseFiles(window_); };
    if (!actions_.quit)
        actions_.quit = [this] {
            if (window_)
                window_->close();
        };

    QMenuBar* bar = window->menuBar();

    // The application menu.
    QMenu* app = bar->addMenu(QStringLiteral("オリスカ"));
    connect(add(app, QStringLiteral("about"), QStringLiteral("オリスカについて")), &QAction::triggered, this,
            [this] { showAboutPanel(window_); });
    app->addSeparator();
    QAction* settings = add(app, QStringLiteral("settings"), QStringLiteral("設定…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Visibility is settled once, from the callback given at construction; refresh() changes only
    // the enabled state.
    settings->setVisible(bool(actions_.openSettings));
    connect(settings, &QAction::triggered, this, [this] {
        if (actions_.openSettings)
            actions_.openSettings();
    });
    app->addSeparator();
    QAction* quit = add(app, QStringLiteral("quit"), QStringLiteral("オリスカを終了"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut); // from the settings and every other window too
    connect(quit, &QAction::triggered, this, [this] { actions_.quit(); });

    // File.
    QMenu* file = bar->addMenu(QStringLiteral("ファイル"));
    QAction* choose = add(file, QStringLiteral("chooseFiles"), QStringLiteral("ファイルを選択…"));
    choose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(choose, &QAction::triggered, this, [this] {
        const QList<QUrl> urls = actions_.chooseFiles();
        // The model is tested after the chooser returns, so one destroyed while it was open is not
        // used.
        if (model_)
            model_->addFiles(urls); // also when the chooser was cancelled
    });
    file->addSeparator();
    QAction* convert = add(file, QStringLiteral("convert"), QStringLiteral("変換"));
    // Qt tells the main Return key from the keypad's Enter, so both are bound.
    convert->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    connect(convert, &QAction::triggered, this, [this] {
        if (model_)
            model_->startRun();
    });

    // View.
    QMenu* view = bar->addMenu(QStringLiteral("表示"));
    connect(add(view, QStringLiteral("history"), QStringLiteral("効果の履歴を見る")), &QAction::triggered, this, [this] {
        // The item only sets the field; opening the history is left to whatever presents it, which
        // is why refresh() disables the item when nothing does.
        if (model_)
            model_->showHistory = true;
    });
    connect(add(view, QStringLiteral("dictionary"), QStringLiteral("辞書を編集…")), &QAction::triggered, this, [this] {
        if (model_)
            model_->showDictionary = true;
    });

    // Help.
    QMenu* help = bar->addMenu(QStringLiteral("ヘルプ"));
    QAction* usage = add(help, QStringLiteral("help"), QStringLiteral("オリスカヘルプ"));
    usage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Question));
    connect(usage, &QAction::triggered, this, [this] {
        if (model_)
            model_->showUsage = true;
    });
    help->addSeparator();
    connect(add(help, QStringLiteral("feedback"), QStringLiteral("ご意見・不具合を送る…")), &QAction::triggered, this,
            [this] {
                // The flag is set before openFeedback() first suspends, so choosing the item again
                // during the gathering starts nothing.
                if (!gatheringFeedback_)
                    openFeedback(this);
            });
    connect(add(help, QStringLiteral("updateCheck"), QStringLiteral("アップデートを確認")), &QAction::triggered, this,
            [this] { update_.check(); });
    connect(add(help, QStringLiteral("version"), QStringLiteral("バージョン情報")), &QAction::triggered, this,
            [this] { showAboutPanel(window_); });

    // Every field an enabled state reads.
    auto again = [this](const auto&) { refresh(); };
    model.jobs.subscribe(this, again);
    model.isRunning.subscribe(this, again);
    model.予定の確認中.subscribe(this, again);
    model.destination.subscribe(this, again);
    model.redactionMode.subscribe(this, again);
    AppSettings::shared().saveMode.subscribe(this, again);
    update.isChecking.subscribe(this, again);
    refresh();
}

// Static, with a guarded pointer passed by value: the coroutine's frame keeps its own copy and can
// tell after the wait whether the menus still exist.
QCoro::Task<> AppMenus::openFeedback(QPointer<AppMenus> menus)
{
    // The window opens once the report's facts are gathered (off the main
    // thread); a second choice of the item meanwhile is the same request.
    menus->gatheringFeedback_ = true;
    QCoro::Task<FeedbackReport::Environment> gathering = FeedbackReport::environmentLater();
    const FeedbackReport::Environment info = co_await gathering;
    // If the menus went away during the gathering, no window opens.
    if (!menus)
        co_return;
    menus->gatheringFeedback_ = false;
    FeedbackWindow::shared().show(info);
}

QAction* AppMenus::add(QMenu* menu, const QString& name, const QString& title)
{
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    items_.append(action);
    return action;
}

// Null for an unknown name. refresh() uses the result untested, so a name changed in the
// constructor must change there too.
QAction* AppMenus::item(const QString& name) const
{
    for (QAction* a : items_)
        if (a->objectName() == name)
            return a;
    return nullptr;
}

void AppMenus::refresh()
{
    item(QStringLiteral("settings"))->setEnabled(!actions_.canOpenSettings || actions_.canOpenSettings());
    const bool checking = update_.isChecking.get();
    item(QStringLiteral("updateCheck"))->setEnabled(!checking);
    item(QStringLiteral("updateCheck"))
        ->setText(checking ? QStringLiteral("アップデートを確認中…") : QStringLiteral("アップデートを確認"));
    // The settings and update items need no model and are already set; without one the rest keep
    // their last state.
    if (!model_)
        return;
    const ConversionViewModel& m = *model_;
    const bool running = m.isRunning.get();
    const bool confirming = m.予定の確認中.get().has_value();
    item(QStringLiteral("chooseFiles"))->setEnabled(!running);
    // One untitled photo job holds back the whole run, even when other jobs could be converted.
    item(QStringLiteral("convert"))
        ->setEnabled(!running && m.hasRunnableJobs() && m.engineAvailable && !m.hasUntitledPhotoJob());
    // A field is identified by its address, so the pointers passed must be to the model's own
    // members, not to copies.
    auto presented = [this](const void* field) { return !actions_.presents || actions_.presents(field); };
    item(QStringLiteral("history"))->setEnabled(!confirming && presented(&m.showHistory));
    item(QStringLiteral("dictionary"))->setEnabled(!confirming && presented(&m.showDictionary));
    item(QStringLiteral("help"))->setEnabled(!confirming && presented(&m.showUsage));
}

AppMenus* installMenus(QMainWindow* window, ConversionViewModel& model, UpdateCheckAction& update, MenuActions actions)
{
    return new AppMenus(window, model, update, std::move(actions));
}
