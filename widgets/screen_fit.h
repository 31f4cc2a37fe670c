#pragma once
// Every window inside its screen's available area, whatever the screen's
// size and scale: a window's minimum never exceeds the room its screen leaves
// (its content scrolls or yields instead), a fixed size becomes a minimum that
// the window may grow from, and the window is placed so that its whole frame
// is on screen. It is applied when a window is shown, again once the window
// manager has framed it, and whenever its screen or that screen's available
// area changes.

#include <QSize>

class QWidget;

namespace ScreenFit {

// The size a window's client area can have on its screen: the screen's
// available area less the window's frame (known once it is shown).
QSize room(const QWidget* window);

// Fits `window` now (see above). The minimum and fixed size it was designed
// with are remembered the first time, so that a window moved to a larger
// screen gets them back.
void fit(QWidget* window);

// Forgets the remembered design size: for a window that sets its own size
// anew (its content changed) and then calls fit().
void redesign(QWidget* window);

// Keeps one window fitted from now on.
void keepOnScreen(QWidget* window);

// Keeps every top-level window and dialog of the application fitted, from
// its first showing on (menus, tooltips and other pop-ups are left alone).
void keepWindowsOnScreen();

} // namespace ScreenFit
