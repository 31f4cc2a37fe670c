#pragma once
// Small operations on the main window: growing it for notices (never
// shrinking it, never leaving the screen), scrolling the job list to its top,
// and the first line of a message.

#include <QString>

class QAbstractScrollArea;
class QWidget;

// The top-level widget named "main", or null.
QWidget* findMainWindow();

// Makes the main window's content area (its client area less a menu bar of
// its own) `toHeight` pixels tall when it is shorter: the top edge stays, the bottom edge moves down, and the window is
// kept inside its screen's available area (moved up first, then cut to the
// available height). A window already that tall is left alone.
void growMainWindow(double toHeight);
// The same on a given window (growMainWindow uses it on the main window).
void growWindow(QWidget* window, double toHeight);

// The name of the job list's top element.
inline const QString kJobListTop = QStringLiteral("一覧のいちばん上");

// Scrolls the job list to the element named "一覧のいちばん上" (its first
// row for an item view, else the very top), at once, without animation.
void scrollJobListToTop(QAbstractScrollArea* list);

// The part before the first line feed (U+000A). A carriage return followed
// by a line feed counts as one character and does not split, so a message
// whose lines end in CR LF is returned whole.
QString firstLine(const QString& message);
