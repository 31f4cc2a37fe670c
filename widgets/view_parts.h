#pragma once
// Small pieces the sheets are built from: a thin divider, a label in one of
// the theme's colours that follows light and dark, and a link-style button.

#include <QColor>
#include <QLabel>
#include <QFont>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

// A one-pixel line across the parent's width.
QFrame* dividerLine(QWidget* parent);

// Plain text in `font`; with a colour function (Theme::secondaryText, …),
// drawn in that colour and restyled whenever the appearance changes.
QLabel* themedLabel(const QString& text, const QFont& font, std::function<QColor()> colour, QWidget* parent);

// Sets the label's text colour (its palette's WindowText).
void setLabelColour(QLabel* label, const QColor& colour);

// Gives `button` the symbol `name` (Icons) drawn in its text colour, now and
// after every change of appearance.
void giveSymbol(QPushButton* button, const QString& name);

// A flat button drawn like a link: accent-coloured text in `font`, a
// pointing hand, never the dialog's default button.
QPushButton* linkButton(const QString& text, const QFont& font, QWidget* parent);

// A button filled with the accent colour (the one action a sheet leads to);
// it follows light and dark. Never the dialog's default button.
QPushButton* prominentButton(const QString& text, QWidget* parent);
