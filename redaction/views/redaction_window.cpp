/*
 * Keeps at most one review window in step with the session it is given. Changes of the model's
 * session arrive through installRedactionReview at show, which leaves a window already showing
 * that session alone and otherwise closes the old one and opens a new one around a RedactionSheet.
 * There are two ways out: close() empties the callbacks first and so stays silent, while a close
 * by the user runs from closeEvent through willClose to windowWillClose, which reports it. Both
 * paths forget the window, its session ID and the callback together.
 */
#include "redaction/views/redaction_window.h"

#include "conversion/conversion_view_model.h"
#include "foundation/user_defaults.h"
#include "redaction/redaction_geometry.h"
#include "redaction/redaction_session.h"
#include "redaction/views/redaction_sheet.h"
#include "widgets/theme.h"
#include "widgets/view_host.h"
#include "widgets/window_helpers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The review's top-level window: tells its owner when the user closes it and
// keeps its frame in the user defaults.
class ReviewWindow : public QWidget {
public:
    std::function<void()> willClose; // cleared to close without telling

    // Each move or resize restarts the single-shot timer, so dragging the window writes the frame
    // once, 400 ms after it comes to rest, and not at every step.
    ReviewWindow()
    {
        setWindowTitle(RedactionWindow::title);
        setObjectName(QStringLiteral("redactionReview"));
        setFont(Theme::body());
        setMinimumSize(760, 640);
        saveTimer_.setSingleShot(true);
        saveTimer_.setInterval(400);
        QObject::connect(&saveTimer_, &QTimer::timeout, this, [this] { saveFrame(); });
        // F11, and the desktop's own full-screen key when it is another one
        // (one key bound twice would be ambiguous and do nothing).
        QList<QKeySequence> keys{QKeySequence(Qt::Key_F11)};
        for (const QKeySequence& k : QKeySequence::keyBindings(QKeySequence::FullScreen))
            if (!k.isEmpty() && !keys.contains(k))
                keys << k;
        for (const QKeySequence& key : keys) {
            auto* fullScreen = new QShortcut(key, this);
            // Flipping only the full-screen bit leaves the other state bits alone, so a maximised
            // window is still maximised after leaving full screen.
            QObject::connect(fullScreen, &QShortcut::activated, this,
                             [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); });
        }
    }

    void saveFrame()
    {
        openUserDefaults()->setValue(RedactionWindow::frameKey, QString::fromLatin1(saveGeometry().toBase64()));
    }

    // False when nothing is stored or Qt rejects the stored bytes; open() then falls back to the
    // default frame.
    bool restoreFrame()
    {
        const QString saved = openUserDefaults()->value(RedactionWindow::frameKey).toString();
        return !saved.isEmpty() && restoreGeometry(QByteArray::fromBase64(saved.toLatin1()));
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Saved at once, because the window may be deleted before a pending timer fires.
        saveFrame();
        // The exchange empties willClose before the call, so a further close event finds nothing
        // to report.
        if (auto tell = std::exchange(willClose, {}))
            tell();
        QWidget::closeEvent(event);
    }
    void moveEvent(QMoveEvent* event) override
    {
        // Placing the window before it is shown must not count as a move by the user.
        if (isVisible())
            saveTimer_.start();
        QWidget::moveEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        if (isVisible())
            saveTimer_.start();
        QWidget::resizeEvent(event);
    }

private:
    QTimer saveTimer_;
};

} // namespace

RedactionWindow::RedactionWindow()
{
    // The window goes before the application does.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { close(); });
}

RedactionWindow& RedactionWindow::shared()
{
    // Kept for the life of the process (never destroyed after the application).
    static RedactionWindow* instance = new RedactionWindow;
    return *instance;
}

RedactionSheet* RedactionWindow::sheet() const
{
    return window_ ? window_->findChild<RedactionSheet*>() : nullptr;
}

void RedactionWindow::show(const std::shared_ptr<RedactionSession>& session, std::function<void()> onCancel,
                           std::function<void()> onConfirm, std::function<void()> onClosed)
{
    if (session) {
        // The ID alone is not enough: window_ turns null if the window is destroyed in some other
        // way, and the same session must then be able to open again.
        if (window_ && shownID_ == session->id)
            return;
        close();
        open(session, std::move(onCancel), std::move(onConfirm), std::move(onClosed));
        return;
    }
    if (window_)
        close();
}

void RedactionWindow::close()
{
    if (!window_)
        return;
    // Members are cleared before the widget closes, so closeEvent still saves the frame but
    // reaches no callback. deleteLater lets a handler of this window that is still running return
    // first.
    onClosed_ = {};
    QPointer<QWidget> closing = window_;
    window_.clear();
    shownID_.reset();
    // The cast holds because open() is the only place that fills window_, and it stores a
    // ReviewWindow.
    static_cast<ReviewWindow*>(closing.data())->willClose = {};
    closing->close();
    closing->deleteLater();
}

void RedactionWindow::windowWillClose()
{
    // Taken out first and called last: the callback may lead back into show(), and a window opened
    // there must not be cleared by the lines below.
    auto closed = std::exchange(onClosed_, {});
    if (window_)
        window_->deleteLater();
    window_.clear();
    shownID_.reset();
    if (closed)
        closed();
}

void RedactionWindow::open(const std::shared_ptr<RedactionSession>& session, std::function<void()> onCancel,
                           std::function<void()> onConfirm, std::function<void()> onClosed)
{
    // Has no parent, so the deleteLater calls in close() and windowWillClose() are what free it.
    auto* window = new ReviewWindow;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new RedactionSheet(session, std::move(onCancel), std::move(onConfirm), window));
    if (!window->restoreFrame())
        window->setGeometry(RedactionGeometry::defaultWindowFrame(visibleScreenFrame()).toRect());
    window->willClose = [this] { windowWillClose(); };
    window_ = window;
    shownID_ = session->id;
    onClosed_ = std::move(onClosed);
    window->show();
    window->raise();
    window->activateWindow();
}

// Tries the active window's screen, then the main window's, the primary screen and the first one
// listed; with no screen at all it returns a fixed 1440 by 900 area.
QRectF RedactionWindow::visibleScreenFrame()
{
    QWidget* front = QApplication::activeWindow();
    if (!front)
        front = findMainWindow();
    QScreen* screen = front ? front->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    if (!screen)
        return QRectF(0, 0, 1440, 900);
    return QRectF(screen->availableGeometry());
}

void installRedactionReview(ViewHost& host)
{
    QPointer<ConversionViewModel> model(&host.model());
    host.markPresented(&host.model().redactionSession);
    host.followRedactionSession([model] {
        if (!model)
            return;
        // Builds an action that holds the model weakly, so a button pressed after the model is
        // gone does nothing. Closing the window gets the same false as cancelling.
        auto answer = [model](bool value) {
            return [model, value] {
                if (model)
                    model->finishRedactionReview(value);
            };
        };
        RedactionWindow::shared().show(model->redactionSession.get(), answer(false), answer(true), answer(false));
    });
}
