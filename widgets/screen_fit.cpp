/*
 * Fits framed windows into the available area of their screen. An event filter on the application
 * notices a window's Show event, marks the window and gives it a filter object of its own, which
 * fits it again on later showings, after two timers and on screen changes. These routes end in
 * ScreenFit::fit, which remembers the design minimum in a property on the window, so repeated fits
 * start from the same figure.
 */
#include "widgets/screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

constexpr char kDesignMinimum[] = "orisca.designMinimum";
constexpr char kFollowing[] = "orisca.screenFitFollowing";

// The window manager's frame around the client area (none before it framed
// the window).
QMargins decoration(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {std::max(0, client.left() - frame.left()), std::max(0, client.top() - frame.top()),
            std::max(0, frame.right() - client.right()), std::max(0, frame.bottom() - client.bottom())};
}

bool isFramedWindow(const QWidget* w)
{
    if (!w->isWindow())
        return false;
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

// Fits a window on every showing and on every change of its screen.
class Follower : public QObject {
public:
    // The window owns the filter as its child, so the filter goes when the window does.
    explicit Follower(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && event->type() == QEvent::Show) {
            ScreenFit::fit(window_);
            follow();
            // Again once the window manager has put its frame around it.
            QTimer::singleShot(0, this, [this] { refit(); });
            // A later pass for a frame that arrives after the first timer; both timers are tied to
            // this object and lapse with it.
            QTimer::singleShot(250, this, [this] { refit(); });
        }
        return false;
    }

private:
    void refit()
    {
        if (window_ && window_->isVisible())
            ScreenFit::fit(window_);
    }

    void follow()
    {
        // The native handle exists only once the window has been created, so this runs at a
        // showing; the flag stops later showings from connecting a second time.
        if (handleConnected_ || !window_->windowHandle())
            return;
        handleConnected_ = true;
        auto onScreen = [this](QScreen* screen) {
            // Without this, the screen just left would go on triggering fits.
            disconnect(screenConnection_);
            if (screen)
                screenConnection_ = connect(screen, &QScreen::availableGeometryChanged, this, [this] { refit(); });
            refit();
        };
        connect(window_->windowHandle(), &QWindow::screenChanged, this, onScreen);
        // screenChanged reports later changes only, so the current screen is hooked up by hand.
        onScreen(window_->windowHandle()->screen());
    }

    QPointer<QWidget> window_;
    bool handleConnected_ = false;
    QMetaObject::Connection screenConnection_;
};

// Starts following every framed window when it is first shown.
class EveryWindow : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (isFramedWindow(w) && !w->property(kFollowing).toBool()) {
                ScreenFit::keepOnScreen(w);
                ScreenFit::fit(w); // this showing too: the window's own filter came too late for it
            }
        }
        return false;
    }
};

} // namespace

namespace ScreenFit {

QSize room(const QWidget* window)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    const QRect available = screen->availableGeometry();
    const QMargins frame = decoration(window);
    return {std::max(1, available.width() - frame.left() - frame.right()),
            std::max(1, available.height() - frame.top() - frame.bottom())};
}

void redesign(QWidget* window)
{
    // An invalid QVariant removes the property. The next fit() takes the window's current minimum
    // as the design, so a new minimum has to be set before it.
    if (window)
        window->setProperty(kDesignMinimum, QVariant());
}

void fit(QWidget* window)
{
    if (!window || !window->isWindow() || window->isFullScreen() || window->isMaximized())
        return;
    QScreen* screen = window->screen();
    if (!screen)
        return;

    // The minimum the window was made with; a fixed size counts as one, and
    // the window may grow from it.
    QSize design;
    const QVariant remembered = window->property(kDesignMinimum);
    if (remembered.isValid()) {
        design = remembered.toSize();
    } else {
        design = window->minimumSize();
        const bool fixed = window->minimumSize() == window->maximumSize();
        if (fixed) {
            design = window->maximumSize();
            window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        // Stored before any bounding, so a minimum cut down for a small screen does not pass for
        // the design.
        window->setProperty(kDesignMinimum, design);
    }
    // What its content needs at the least.
    QSize needs = design;
    // Asked anew at each fit, so grown content counts even with a remembered design.
    if (QLayout* layout = window->layout())
        needs = needs.expandedTo(layout->totalMinimumSize());

    const QSize room = ScreenFit::room(window);
    const QSize minimum = needs.boundedTo(room);
    if (window->minimumSize() != minimum)
        window->setMinimumSize(minimum);
    // With room for 1918 x 1009 and needs of 800 x 1200, the minimum is 800 x 1009 and a 2500 x
    // 600 window becomes 1918 x 1009.
    const QSize size = window->size().boundedTo(room).expandedTo(minimum);
    if (size != window->size())
        window->resize(size);

    // The whole frame on the available area.
    const QRect available = screen->availableGeometry();
    const QMargins frame = decoration(window);
    QRect placed(window->frameGeometry().topLeft(), size.grownBy(frame));
    // std::clamp needs an upper bound no lower than its lower one, hence the max; a frame wider
    // than the screen lands on the left edge. With 0 to 1919 available, a frame 1000 wide at 1200
    // moves to 920.
    placed.moveLeft(std::clamp(placed.left(), available.left(), std::max(available.left(), available.right() - placed.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), available.top(), std::max(available.top(), available.bottom() - placed.height() + 1)));
    if (placed.topLeft() != window->frameGeometry().topLeft())
        window->move(placed.topLeft());
}

void keepOnScreen(QWidget* window)
{
    if (!window || window->property(kFollowing).toBool())
        return;
    window->setProperty(kFollowing, true);
    new Follower(window);
}

void keepWindowsOnScreen()
{
    // Becomes null when the application object deletes the filter, so a later application object
    // can get its own.
    static QPointer<QObject> installed;
    if (installed || !QCoreApplication::instance())
        return;
    installed = new EveryWindow(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installed);
}

} // namespace ScreenFit
