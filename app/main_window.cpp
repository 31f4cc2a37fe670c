// The main window's frame: the rows in their order, the sheets and alerts
// tied to model fields, the appearance hook, the height rule, the shortcuts
// and the close that quits.

#include "app/main_window.h"

#include "app/preview_sheet.h"

#include "app/drop_area.h"
#include "app/help_window.h"
#include "app/job_row.h"
#include "app/main_window_widgets.h"
#include "archive/views/git_check_sheet.h"
#include "calendar/views/confirmation_sheet.h"
#include "conversion/app_settings.h"
#include "conversion/calendar_queue.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/views/history_view.h"
#include "review/dictionary_store.h"
#include "review/views/dictionary_editor_view.h"
#include "widgets/alerts.h"
#include "widgets/icons.h"
#include "widgets/screen_fit.h"
#include "widgets/theme.h"
#include "widgets/window_helpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The line takes its colour from the palette's Mid role instead of a fixed one, so it changes with
// the palette. The parent owns it.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Which review is shown: the session object's identity (none: no session).
std::optional<quintptr> sessionIdentity(const std::shared_ptr<RedactionSession>& session)
{
    if (!session)
        return std::nullopt;
    // A plain number, so remembering it neither keeps the session alive nor allows access to it
    // later.
    return quintptr(session.get());
}

} // namespace

MainWindow::MainWindow(ConversionViewModel& model, AppSettings& settings, QWidget* parent)
    : QMainWindow(parent), model_(model), settings_(settings)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("オリスカ"));
    setWindowIcon(Icons::applicationIcon());
    setMinimumSize(kMinimumSize);
    resize(760, 680);
    // Never larger than the screen's available area, on whichever screen.
    ScreenFit::keepOnScreen(this);
    setFont(Theme::body());
    // The default lets each close through; replacing this function is how a question before
    // closing is added.
    confirmClose = [] { return true; };
    // The widgets have to exist first: refreshAll and the subscriptions use banner_, dropArea_,
    // jobList_ and others without a null check.
    buildContent();
    restyle();
    bindModel();
    bindSheetsAndAlerts();
    refreshAll();
    Theme::followAppearance(this, [this] { restyle(); });
    // These two hold the last seen state, against which the subscribers in bindModel and
    // bindSheetsAndAlerts compare to tell a real change from a repeated notification.
    shownSessionID_ = sessionIdentity(model_.redactionSession.get());
    sheetWasPresented_ = model_.isPresentingSheet();
}

MainWindow::~MainWindow()
{
    // A field that loses the focus tells the model (and through it this
    // window): let it do so while the window is still whole.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
}

void MainWindow::buildContent()
{
    auto* central = new QWidget(this);
    auto* stack = new QVBoxLayout(central);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    banner_ = buildBanner();
    stack->addWidget(banner_);

    dropArea_ = new DropArea(central);
    dropArea_->setIcon(Icons::applicationIcon());
    dropArea_->handFilesTo([this](const QList<QUrl>& urls) { model_.addFiles(urls); });
    // Kept as a member because balanceDropArea has to recognise this item in the stack and reads
    // its margins.
    dropWrap_ = new QVBoxLayout;
    auto* dropWrap = dropWrap_;
    dropWrap->setContentsMargins(16, 16, 16, 16);
    dropWrap->addWidget(dropArea_);
    stack->addLayout(dropWrap);

    // Each notice in a frame of its own, so that a hidden notice takes no room.
    for (WatchNotice** notice : {&vaultNotice_, &conversionNotice_}) {
        auto* frame = new QWidget(central);
        auto* wrap = new QVBoxLayout(frame);
        wrap->setContentsMargins(16, 0, 16, 10);
        *notice = new WatchNotice(frame);
        // The notice must stay a direct child of its frame: refreshNotices reaches the frame
        // through parentWidget() to show or hide it.
        wrap->addWidget(*notice);
        frame->hide();
        stack->addWidget(frame);
    }

    destinationArea_ = buildDestinationArea();
    destinationArea_->setVisible(model_.archiveSupported);
    stack->addWidget(destinationArea_);
    stack->addWidget(buildPaperArea());

    listDivider_ = divider(central);
    stack->addWidget(listDivider_);
    jobList_ = new JobList(model_, central);
    // The rows ask through this whether a field has a presenter; markPresented refreshes them when
    // the answer changes.
    jobList_->setPresents([this](const void* field) { return presents(field); });
    // The list takes the height it is given, up to what its rows need; what
    // is left stays below it.
    stack->addWidget(jobList_, 1000);
    jobList_->installEventFilter(this); // its rows measured, the drop area may give way
    stack->addStretch(1);
    stack->addWidget(divider(central));
    stack->addWidget(buildBottomArea());
    setCentralWidget(central);

    // Return starts a run unless a name field has the focus; Ctrl+. cancels.
    returnShortcut_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // Qt reports the keypad's Enter as a key of its own, so it needs a second shortcut to the same
    // slot.
    enterShortcut_ = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (QShortcut* s : {returnShortcut_, enterShortcut_})
        connect(s, &QShortcut::activated, this, &MainWindow::returnPressed);
    auto* cancel = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period), this);
    connect(cancel, &QShortcut::activated, this, &MainWindow::cancelPressed);
}

// Connects each model field to the smallest refresh that covers it. Fields that affect several
// areas run refreshAll; the progress fields, the rename focus and the text option update only
// their own part. Subscriptions carry this window as their context.
void MainWindow::bindModel()
{
    ConversionViewModel& m = model_;
    auto all = [this](const auto&) { refreshAll(); };
    m.jobs.subscribe(this, all);
    m.isRunning.subscribe(this, all);
    m.destination.subscribe(this, all);
    m.redactionMode.subscribe(this, all);
    m.paperMode.subscribe(this, all);
    m.writeTxt.subscribe(this, [this](bool) { refreshOptions(); });
    m.focusedRenameJobID.subscribe(this, [this](const auto&) { refreshButtons(); });
    for (Observed<int>* f : {&m.completed, &m.total})
        f->subscribe(this, [this](int) { refreshProgress(); });
    m.phaseLabel.subscribe(this, [this](const QString&) { refreshProgress(); });
    m.fraction.subscribe(this, [this](const auto&) { refreshProgress(); });
    m.etaText.subscribe(this, [this](const auto&) { refreshProgress(); });
    m.予定の確認中.subscribe(this, [this](const auto&) { jobList_->sync(); });
    for (auto* f : {&m.見張りの見え方, &m.変換の見張りの見え方})
        f->subscribe(this, all);
    for (auto* f : {&m.見張りを止めている理由, &m.変換の見張りを止めている理由})
        f->subscribe(this, all);
    m.人が足した合図.subscribe(this, [this](int) {
        // The rows of the add exist by now; scroll once they are laid out.
        QTimer::singleShot(0, this, [this] { scrollJobListToTop(jobList_); });
    });
    m.redactionSession.subscribe(this, [this](const std::shared_ptr<RedactionSession>& session) {
        const auto id = sessionIdentity(session);
        // A notification that carries the same session object is dropped, so
        // redactionSessionChanged runs only when a session appears, goes away or is replaced by
        // another object.
        if (id == shownSessionID_)
            return;
        // Stored before the callback, so a notification caused by the callback itself is compared
        // with the new session.
        shownSessionID_ = id;
        if (redactionSessionChanged)
            redactionSessionChanged();
    });
    settings_.saveMode.subscribe(this, [this](SaveMode) { refreshAll(); });
    settings_.obsidianVault.subscribe(this, [this](const std::optional<QString>& vault) {
        // Without a vault, archive cannot remain the destination, so the choice falls back to
        // save. Other destinations are left alone; the pickers are refreshed in either case.
        if (!vault && model_.destination.get() == Destination::archive)
            model_.destination = Destination::save;
        refreshPickers();
    });
}

void MainWindow::bindSheetsAndAlerts()
{
    ConversionViewModel& m = model_;
    // Each sheet hangs on a model field: one function tells from its value whether to show, one
    // makes the dialog, and one puts the field back when the dialog goes away. Setting the field
    // is therefore how a sheet is opened or closed, and the model and the screen stay in
    // agreement.
    historySheet_ = addSheet<bool>(
        m.showHistory, [](bool shown) { return shown; },
        [this](QWidget* parent) -> QDialog* {
            return new HistoryView([this] { model_.showHistory = false; }, parent);
        },
        [this] { model_.showHistory = false; });
    UsageView::follow(m.showUsage, this);
    // UsageView::follow gets the field directly instead of going through addSheet, so the field is
    // entered as presented here.
    markPresented(&m.showUsage);
    dictionarySheet_ = addSheet<bool>(
        m.showDictionary, [](bool shown) { return shown; },
        [this](QWidget* parent) -> QDialog* {
            return new DictionaryEditorView(DictionaryStore::shared(), settings_,
                                            [this] { model_.showDictionary = false; }, parent);
        },
        [this] { model_.showDictionary = false; });
    installPreviewSheet(*this);

    // The calendar confirmation: answered through the queue; going away
    // unanswered puts the request back.
    calendarSheet_ = addSheet<std::optional<予定の確認>>(
        m.予定の確認中, [](const std::optional<予定の確認>& shown) { return shown.has_value(); },
        [this](QWidget* parent) -> QDialog* {
            // The request may be gone by the time the dialog is made; null then means that there
            // is nothing to show.
            if (!model_.予定の確認中->has_value())
                return nullptr;
            // A copy, because the field may be cleared or hold the next request while this dialog
            // is open; the answer must name the request the user saw.
            const 予定の確認 request = *model_.予定の確認中.get();
            // The answer callback may run after the model is destroyed; the QPointer turns null
            // then and the result is dropped.
            QPointer<ConversionViewModel> model(&model_);
            auto answer = [model, request](const カレンダーの様子& result) {
                if (model && model->予定の係)
                    model->予定の係->finishCalendarConfirmation(request, result);
            };
            auto openSettings = [this](入れる先) {
                if (openSettingsPage)
                    openSettingsPage(QStringLiteral("予定"));
            };
            return new 予定の確認シート(request, int(model_.予定の待ち->size()), answer, parent, {},
                                                 openSettings);
        },
        [this] {
            if (model_.予定の係)
                model_.予定の係->calendarSheetDismissed();
        });

    installGitCheckSheet(*this);

    // Closing the last sheet lets a waiting calendar confirmation appear.
    auto sheetsClosed = [this](const auto&) {
        // Looks at the transition, not at the single field. Going from one sheet straight to
        // another keeps this value true and does nothing; only true to false, such as closing the
        // history with nothing else open, asks the queue for its next confirmation.
        const bool presenting = model_.isPresentingSheet();
        if (presenting == sheetWasPresented_)
            return;
        // Recorded before the queue is asked, since showing a confirmation may notify these
        // subscribers again.
        sheetWasPresented_ = presenting;
        if (!presenting)
            if (auto* queue = model_.findChild<CalendarQueue*>())
                queue->showNextCalendarConfirmation();
    };
    // A further sheet that should hold back confirmations needs its field subscribed here as well
    // as counted by isPresentingSheet().
    m.previewItem.subscribe(this, sheetsClosed);
    m.showHistory.subscribe(this, sheetsClosed);
    m.showDictionary.subscribe(this, sheetsClosed);
    m.showUsage.subscribe(this, sheetsClosed);
    m.redactionSession.subscribe(this, sheetsClosed);
    m.git確かめ.subscribe(this, sheetsClosed);

    alerts_ << new FieldAlert(this, AlertTitles::cannotStart, m.alertMessage)
            << new FieldAlert(this, AlertTitles::cannotRename, m.renameMessage)
            << new FieldAlert(this, AlertTitles::outputMissing, m.見つからない知らせ)
            << new FieldAlert(this, FileManagerTexts::cannotOpenTitle, m.開けない知らせ);
}

// Registers a field as having a window to show it. Repeated calls for a field do nothing.
void MainWindow::markPresented(const void* field)
{
    if (presented_.contains(field))
        return;
    // Inserted before the refresh, because the rows query the set while they refresh. With no list
    // built yet, the entry is simply there for later queries.
    presented_.insert(field);
    if (jobList_) {
        jobList_->refreshRows();
        refreshAll();
    }
    Q_EMIT presentersChanged();
}

FieldSheet* MainWindow::addSheet(std::function<bool()> shown, std::function<QDialog*(QWidget*)> make,
                                 std::function<void()> dismiss)
{
    auto* sheet = new FieldSheet(this, std::move(shown), std::move(make), std::move(dismiss));
    // Applies the field's present value once, so a field set before the sheet existed is not
    // missed.
    sheet->refresh();
    return sheet;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The work waits for the next turn of the event loop: balanceDropArea may change a maximum
    // height, which would start a new layout in the middle of the one being delivered. The event
    // itself goes on to its normal handling.
    if (watched == jobList_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        QTimer::singleShot(0, this, [this] { balanceDropArea(); });
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    balanceDropArea();
}

// A low window shows the drop area as a compact strip, so that the job list
// keeps a few rows: the full area only when everything else (the list at up
// to a few rows) still fits beside it.
void MainWindow::balanceDropArea()
{
    QWidget* central = centralWidget();
    auto* stack = central ? qobject_cast<QVBoxLayout*>(central->layout()) : nullptr;
    // Leaves quietly when a resize comes before the content is built.
    if (!stack || !dropArea_)
        return;
    const int width = central->width();
    int others = 0;
    for (int i = 0; i < stack->count(); ++i) {
        QLayoutItem* item = stack->itemAt(i);
        // The drop area and the list are weighed separately below. isEmpty() is true for hidden
        // widgets and for the stretch, so hidden notices do not count.
        if (item == dropWrap_ || item->widget() == jobList_ || item->isEmpty())
            continue;
        // Wrapping texts need more height in a narrow window, so their height is asked for at the
        // real width; other items give their size hint.
        others += item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }
    const QMargins pad = dropWrap_->contentsMargins();
    const int areaWidth = width - pad.left() - pad.right();
    const int full = dropArea_->heightForWidth(areaWidth) + pad.top() + pad.bottom();
    // A few rows, and at least the first one whole.
    const int listWants =
        model_.jobs->isEmpty() ? 0 : std::min(jobList_->contentHeight(), std::max(150, jobList_->firstRowHeight()));
    // The list asks for 150 pixels, or its first row if taller, but not more than its content:
    // content 400 and first row 60 give 150, content 90 gives 90, content 500 and first row 200
    // give 200. With 300 for the others, 232 for the full area and 150 for the list, the sum of
    // 682 does not fit into 680, so the strip is used.
    const bool fits = others + full + listWants <= central->height();
    const int most = fits ? QWIDGETSIZE_MAX : dropArea_->compactHeight(areaWidth);
    // Setting the height triggers a layout, which leads back here through eventFilter; skipping an
    // unchanged value ends that circle.
    if (dropArea_->maximumHeight() != most)
        dropArea_->setMaximumHeight(most);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A spontaneous show comes from the window system, for example when the window is restored
    // from minimised, and must not run the start-up work again. A show() by the program after
    // hiding does run it again.
    if (event->spontaneous())
        return;
    // Appearance hook: the folder watchers and the calendar inbox (both
    // guard themselves), then the outside entry's queue and whatever else
    // the application installed.
    model_.startWatchers();
    if (auto* queue = model_.findChild<CalendarQueue*>())
        queue->watchCalendarInbox();
    for (const auto& hook : std::as_const(appearanceHooks_))
        hook();
    // refreshNotices applies the rule only while the window is visible, so an input stored before
    // this show is acted on here.
    applyHeightRule();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // With no function set, the window closes without asking. Ignoring the event keeps it open.
    if (confirmClose && !confirmClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Sent only after the base class has accepted the event, so a refused close does not reach
    // listeners.
    if (event->isAccepted())
        Q_EMIT closed();
}

void MainWindow::returnPressed()
{
    // While a name field has the focus, Return belongs to that field and must not start a run.
    if (model_.focusedRenameJobID->has_value())
        return;
    // The button's state is the single condition for starting, so the keys cannot start a run that
    // the button would refuse.
    if (!startButton_->isEnabled() || !startButton_->isVisible())
        return;
    model_.startRun();
}

void MainWindow::cancelPressed()
{
    if (model_.isRunning.get())
        model_.cancelRun();
}

void MainWindow::applyHeightRule()
{
    const std::optional<int> target = targetContentHeight(heightInput_);
    if (!target)
        return;
    const int height = *target;
    // The height is captured now and applied 300 ms later, so visibility is checked again at that
    // point. A further call does not cancel an earlier timer; each one runs with its own height.
    QTimer::singleShot(300, this, [this, height] {
        if (isVisible())
            growWindow(this, height);
    });
}

// Brings every area in line with the model and may be called at any time after buildContent. The
// order matters in the middle: notices and list get their visibility and rows before
// balanceDropArea measures them.
void MainWindow::refreshAll()
{
    banner_->setVisible(!model_.engineAvailable);
    dropArea_->setEmpty(model_.jobs->isEmpty());
    dropArea_->setRunning(model_.isRunning.get());
    refreshNotices();
    refreshPickers();
    listDivider_->setVisible(!model_.jobs->isEmpty());
    jobList_->setVisible(!model_.jobs->isEmpty());
    jobList_->sync();
    balanceDropArea();
    refreshOptions();
    refreshProgress();
    refreshButtons();
}

void MainWindow::refreshNotices()
{
    vaultNotice_->setNotice(vaultWatchNotice(model_));
    conversionNotice_->setNotice(conversionWatchNotice(model_));
    // isHidden() reads the notice's own flag. isVisible() would also be false while the frame
    // around it is hidden, so a frame once hidden would not come back.
    for (WatchNotice* notice : {vaultNotice_, conversionNotice_})
        notice->parentWidget()->setVisible(!notice->isHidden());
    const 高さの材料 input = heightInput(model_);
    // The height rule depends on this input alone; stopping when it is equal keeps the many calls
    // from refreshAll from resizing the window each time.
    if (input == heightInput_)
        return;
    // Stored even while the window is hidden, because showEvent applies the rule from this value.
    heightInput_ = input;
    if (isVisible())
        applyHeightRule();
}
