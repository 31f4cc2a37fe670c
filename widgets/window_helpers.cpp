#include "widgets/window_helpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

QWidget* findMainWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->objectName() == QLatin1String("main"))
            return w;
    return nullptr;
}

void growMainWindow(double toHeight)
{
    if (QWidget* window = findMainWindow())
        growWindow(window, toHeight);
}

namespace {

// The height a window spends inside its client area on a menu bar of its own
// (a global menu bar of the desktop takes none).
int menuBarRoom(const QWidget* window)
{
    const auto* main = qobject_cast<const QMainWindow*>(window);
    const QWidget* menu = main ? main->menuWidget() : nullptr;
    return menu && menu->isVisibleTo(window) ? menu->height() : 0;
}

} // namespace

void growWindow(QWidget* window, double toHeight)
{
    if (!window)
        return;
    const QRect content = window->geometry(); // the client area, without decorations
    // The height asked for is that of the content under the menu bar.
    const int target = qCeil(toHeight) + menuBarRoom(window);
    if (target <= content.height())
        return;

    QRect grown = content;
    grown.setHeight(target); // top edge stays

    if (QScreen* screen = window->screen()) {
        const QRect visible = screen->availableGeometry();
        const QRect frame = window->frameGeometry();
        const int above = content.top() - frame.top();          // title bar
        const int below = frame.bottom() - content.bottom();    // lower frame
        // Bottom below the visible area: move the window up.
        const int overBottom = grown.bottom() + below - visible.bottom();
        if (overBottom > 0)
            grown.moveTop(grown.top() - overBottom);
        // Top above the visible area: put it at the top and cut the height.
        if (grown.top() - above < visible.top()) {
            const int bottom = grown.bottom();
            grown.setTop(visible.top() + above);
            grown.setBottom(bottom);
        }
        // Growing never makes a window smaller than it was.
        if (grown.height() < content.height())
            grown.setHeight(content.height());
    }
    window->setGeometry(grown);
    window->repaint();
}

void scrollJobListToTop(QAbstractScrollArea* list)
{
    if (!list)
        return;
    if (auto* view = qobject_cast<QAbstractItemView*>(list)) {
        view->scrollToTop();
        return;
    }
    int top = list->verticalScrollBar()->minimum();
    if (auto* area = qobject_cast<QScrollArea*>(list); area && area->widget()) {
        QWidget* inner = area->widget();
        if (auto* marker = inner->findChild<QWidget*>(kJobListTop))
            top = marker->mapTo(inner, QPoint(0, 0)).y();
    }
    list->verticalScrollBar()->setValue(top);
}

QString firstLine(const QString& message)
{
    // A carriage return and line feed pair is one character of its own and
    // does not end a line; only a lone line feed does.
    for (qsizetype at = message.indexOf(QLatin1Char('\n')); at >= 0;
         at = message.indexOf(QLatin1Char('\n'), at + 1))
        if (at == 0 || message.at(at - 1) != QLatin1Char('\r'))
            return message.left(at);
    return message;
}
