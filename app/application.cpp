/*
 * Starts the program, wires its long-lived objects together and ends it in a fixed order.
 * runOrisca claims the single-instance place, starts the leftover clean-up, builds an OriscaShell
 * and runs the event loop; finishQuitting follows while the shell still exists. The shell owns the
 * model, the adapter for requests from outside and both windows. It joins them through callbacks
 * that capture it, so its destructor detaches the process-wide ones before the objects go. The
 * main window gets confirmQuit as its close check, and its closed signal stops the loop.
 */
#include "app/application.h"

#include "app/main_window.h"
#include "app/qt_translations.h"
#include "app/settings_window.h"
#include "conversion/app_settings.h"
#include "conversion/calendar_queue.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/convert_single.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/process.h"
#include "engine_bridge/work_place.h"
#include "foundation/file_work_pool.h"
#include "foundation/paths.h"
#include "foundation/user_defaults.h"
#include "platform/views/application_desktop_services.h"
#include "redaction/views/redaction_window.h"
#include "watch/single_instance.h"
#include "widgets/alerts.h"
#include "widgets/screen_fit.h"
#include "widgets/theme.h"

#if __has_include("app/menus.h")
#include "app/menus.h"
#include "app/update_check.h"
#define ORISCA_HAS_MENUS 1
#endif

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QtConcurrent>

#include <poppler-qt6.h>

// --- Quit ---------------------------------------------------------------------------

bool askToQuitDuringRun(QWidget* parent)
{
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setText(QuitTexts::message);
    box.setInformativeText(QuitTexts::detail);
    QPushButton* quit = box.addButton(QuitTexts::quit, QMessageBox::AcceptRole);
    box.addButton(QuitTexts::keepGoing, QMessageBox::RejectRole);
    box.setDefaultButton(quit);
    box.exec();
    // Escape and the box's own close button count as the RejectRole button, so they answer false;
    // Enter picks the default, quit.
    return box.clickedButton() == quit;
}

bool confirmQuit(ConversionViewModel* model, const std::function<bool()>& ask)
{
    // A null model or an idle one needs no question. During a run a missing ask counts as a
    // refusal, so the run is not cancelled without a yes.
    if (!model || !model->isRunning.get())
        return true;
    if (!ask || !ask())
        return false;
    model->cancelRun();
    return true;
}

void finishQuitting(int graceMs)
{
    // Long enough for a big copy to another disk; a hung disk does not keep
    // the application alive for ever.
    constexpr int placementWaitMs = 120000;
    EngineRunner::PlacementsInProgress::waitUntilNone(placementWaitMs);
    ChildProcesses::endAll(graceMs);
    // The second wait covers a placement that began while the children were being ended. With both
    // waits at their limit they take 2 × 120000 ms, four minutes, besides the grace time.
    EngineRunner::PlacementsInProgress::waitUntilNone(placementWaitMs);
    // Nothing works in the work folders any more.
    for (const QString& folder : EngineRunner::WorkFolderLocks::heldFolders())
        EngineRunner::removeWorkFolder(folder);
    EngineRunner::作業場所の係::共有().控えを全部捨てる();
}

// --- Leftover clean-up ------------------------------------------------------------------

QFuture<void> startLeftoverCleanup()
{
    // The search runs on the calling thread, so the list is fixed before the caller goes on to
    // make work folders of its own; only the removal goes to the pool.
    const QStringList leftovers = EngineRunner::作業場所の係::共有().残り物を探す();
    if (leftovers.isEmpty())
        return QtFuture::makeReadyFuture();
    return QtConcurrent::run(fileWorkPool(), [leftovers] { EngineRunner::removeLeftoverWorkFolders(leftovers); });
}

// --- Outside entry ------------------------------------------------------------------------

qsizetype ModelEntry::行の数() const
{
    return model_.jobs->size();
}

bool ModelEntry::hasRunnableJobs() const
{
    return model_.hasRunnableJobs();
}

void ModelEntry::addFiles(const QList<QUrl>& urls, std::function<void(qsizetype)> whenAdded)
{
    model_.addFiles(urls, std::move(whenAdded));
}

bool ModelEntry::isPresentingSheet() const
{
    return model_.isPresentingSheet();
}

bool ModelEntry::予定の確認中がある() const
{
    return model_.予定の確認中->has_value();
}

bool ModelEntry::alertMessageがある() const
{
    return model_.alertMessage->has_value();
}

void ModelEntry::setAlertMessage(const QString& text)
{
    model_.alertMessage = text;
}

std::optional<QString> ModelEntry::alertText() const
{
    return model_.alertMessage.get();
}

void ModelEntry::clearAlertMessage()
{
    model_.alertMessage = std::nullopt;
}

bool ModelEntry::engineAvailable() const
{
    return model_.engineAvailable;
}

bool ModelEntry::isRunning() const
{
    return model_.isRunning.get();
}

bool ModelEntry::hasUntitledPhotoJob() const
{
    return model_.hasUntitledPhotoJob();
}

void ModelEntry::startRun()
{
    model_.startRun();
}

// --- The shell ------------------------------------------------------------------------------

OriscaShell::OriscaShell()
{
    // Files made before they were made private become private now.
    QtConcurrent::run(fileWorkPool(), [] { Paths::tightenDataFolder(); });
    ScreenFit::keepWindowsOnScreen();
    model_ = std::make_unique<ConversionViewModel>();
    ConversionViewModel& model = *model_;
    entry_ = std::make_unique<ModelEntry>(model);
    // Evaluated at each lookup, so a request that arrives when no model is current gets null
    // instead of an adapter to a dead model.
    外からの入口::相手の探し方を決める([this]() -> 入口の相手* {
        return ConversionViewModel::current ? entry_.get() : nullptr;
    });

    // window_ is still null here; the lambda reads it when the question is asked, by which time
    // the window exists.
    askToQuit = [this] { return askToQuitDuringRun(window_.get()); };
    settingsWindow_ = std::make_unique<SettingsWindow>();
    addSettingsPages(*settingsWindow_, AppSettings::shared());
    window_ = std::make_unique<MainWindow>(model, AppSettings::shared());
    // askToQuit is read at each close, not copied now, so a replacement set after construction
    // takes effect.
    window_->confirmClose = [this] { return confirmQuit(model_.get(), askToQuit); };
    window_->openSettingsPage = [this](const QString& page) { settingsWindow_->present(page); };
    installRedactionReview(*window_);
    window_->addAppearanceHook([this] {
        外からの入口::溜まった分を渡す(*entry_, 外からの入口::今始められるか, [](入口の相手& m) { m.startRun(); });
    });

    // Problems with the settings file are shown in an alert of their own;
    // the handler may be called on any thread.
    new FieldAlert(window_.get(), SettingsFileTexts::title, settingsNotice);
    new FieldAlert(window_.get(), SettingsFileTexts::notSavedTitle, settingsNotSaved);
    UserDefaultsNotices::setHandler([this](const UserDefaultsNotices::Notice& n) {
        if (n.kind == UserDefaultsNotices::Notice::Kind::brokenFileKept) {
            const QString text = SettingsFileTexts::brokenFileKeptLead + n.path;
            // The text is put together on the calling thread, but the field is set on the window's
            // thread through its event queue. A call still queued when the window is destroyed is
            // dropped.
            QMetaObject::invokeMethod(window_.get(), [this, text] { settingsNotice = text; }, Qt::QueuedConnection);
            return;
        }
        const QString text = SettingsFileTexts::notSavedLead
            + (n.error ? userMessage(*n.error, SettingsFileTexts::notSavedFallback) : SettingsFileTexts::notSavedFallback);
        QMetaObject::invokeMethod(window_.get(), [this, text] { settingsNotSaved = text; }, Qt::QueuedConnection);
    });

#ifdef ORISCA_HAS_MENUS
    MenuActions actions;
    actions.openSettings = [this] { settingsWindow_->present(); };
    actions.quit = [this] { quit(); };
    actions.canOpenSettings = [this] { return settingsWindow_->tabs()->count() > 0; };
    actions.presents = [this](const void* field) { return window_->presents(field); };
    AppMenus* menus = installMenus(window_.get(), model, UpdateCheckAction::shared(), actions);
    QObject::connect(window_.get(), &MainWindow::presentersChanged, menus, &AppMenus::refresh);
    QObject::connect(settingsWindow_.get(), &SettingsWindow::pagesChanged, menus, &AppMenus::refresh);
#endif

    // Closing the main window quits (asking first during a run).
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window_.get(),
                     [] { EngineRunner::作業場所の係::共有().控えを全部捨てる(); });
    // Queued, so the window finishes handling its close event before the loop is told to stop.
    QObject::connect(window_.get(), &MainWindow::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

OriscaShell::~OriscaShell()
{
    // Both hooks capture this, so they are removed before any member goes. The main window then
    // goes before the model it was built on, and connections that use it as context end with it.
    UserDefaultsNotices::setHandler({});
    外からの入口::相手の探し方を決める({});
    window_.reset();
    settingsWindow_.reset();
    model_.reset();
}

bool OriscaShell::quit()
{
    // close() returns false when the close is refused, which is how a "続ける" answer reaches the
    // caller.
    return window_->close();
}

// --- Entry ------------------------------------------------------------------------------------

namespace {

void ignorePopplerMessage(const QString&, const QVariant&) {}

} // namespace

int runOrisca(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orisca"));
    QApplication::setApplicationName(QStringLiteral("Orisca"));
    QApplication::setApplicationDisplayName(QStringLiteral("オリスカ"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvenstead.orisca"));
    // With this off, Qt does not stop the loop by itself when the last window closes; the closed
    // signal connected in OriscaShell does it.
    QApplication::setQuitOnLastWindowClosed(false);
    installQtTranslations(app);
    // Poppler writes its complaints about damaged files to standard error;
    // only our diagnostics may go there.
    Poppler::setDebugErrorFunction(ignorePopplerMessage, QVariant());

    // One instance per session: a later launch hands its files over and exits.
    SingleInstance instance;
    const 起動の頼み request = 引数を読む(QApplication::arguments().mid(1), QDir::currentPath());
    // A later launch returns before the clean-up and before any window is made, so it never gets
    // as far as removing work folders.
    if (instance.claim(request) != SingleInstance::Outcome::First)
        return 0;

    DesktopServices::setCurrent(new ApplicationDesktopServices);
    startLeftoverCleanup();

    OriscaShell shell;
    shell.window().show();
    const int status = app.exec();
    // The shell is still alive here; it is destroyed on return, before instance and app, since
    // locals go in reverse order.
    finishQuitting(ChildProcesses::killDelayMs);
    return status;
}
