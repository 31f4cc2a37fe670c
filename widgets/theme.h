#pragma once
// The shared look: a fixed set of system fonts (sizes in logical pixels,
// larger than the platform default) and four text colours with one value for
// light and one for dark appearances.
//
// Dark appearance = the palette's window colour is darker than its text
// colour. The colour functions resolve against the application palette by
// default, so a widget that paints with them on every paint follows a switch
// at once; a widget that stores them (in a palette or a style sheet) calls
// Theme::followAppearance() to restyle when the application palette changes.

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>

#include <functional>

class QWidget;

namespace Theme {

// Fonts, each made once and shared.
const QFont& body();         // 18, regular: default font of the main and settings windows
const QFont& heading();      // 19, semibold: headings, the drop area's main line
const QFont& icon();         // 21, regular: symbols beside headings, figures
const QFont& row();          // 17, regular: rows of the main window
const QFont& sectionTitle(); // 17, regular: section titles
const QFont& caption();      // 16, regular: captions and notes under controls
const QFont& captionMono();  // 16, monospaced: paths and addresses in captions
const QFont& badge();        // 14, bold: small number badges
const QFont& figure();       // 36, light: large figures
const QFont& dropIcon();     // 64, light: the drop area's symbol

bool isDark(const QPalette& palette = QGuiApplication::palette());

// Light / dark values.
QColor secondaryText(const QPalette& palette = QGuiApplication::palette()); // grey 0.305 / 0.75
QColor caution(const QPalette& palette = QGuiApplication::palette());       // #7A3D00 / #FFAD5C
QColor failure(const QPalette& palette = QGuiApplication::palette());       // #A10000 / #FFA8A8
QColor success(const QPalette& palette = QGuiApplication::palette());       // #005B17 / #00DE37

// The accent colour (the palette's highlight) and its text colour.
QColor accent(const QPalette& palette = QGuiApplication::palette());
// The system grey used for tracks, fills and dashed borders, at `opacity`.
QColor systemGrey(qreal opacity, const QPalette& palette = QGuiApplication::palette());

// A disabled prominent (accent-filled) button: its fill, the system grey at
// 25 % laid on the window, and its text, which stands out from that fill less
// than an enabled button's text from the accent, so that it reads as
// disabled in both appearances.
QColor disabledProminentFill(const QPalette& palette = QGuiApplication::palette());
QColor disabledProminentText(const QPalette& palette = QGuiApplication::palette());

// Calls `restyle` whenever the application palette changes (the system
// switched between light and dark, or the application set a new palette),
// for as long as `widget` lives. `restyle` is not called now.
void followAppearance(QWidget* widget, std::function<void()> restyle);

} // namespace Theme

// The same fonts by size, for the views that name a size rather than a role.
struct ThemeFonts {
    QFont regular16;
    QFont regular17;
    QFont regular18;
    QFont semibold19;
    QFont regular21;
    QFont light36;
    QFont mono16;
};
const ThemeFonts& themeFonts();

// The colours under the names the main window's views use.
inline QColor secondaryGrey(const QPalette& p = QGuiApplication::palette()) { return Theme::secondaryText(p); }
inline QColor accentGreen(const QPalette& p = QGuiApplication::palette()) { return Theme::success(p); }
inline QColor attentionBrown(const QPalette& p = QGuiApplication::palette()) { return Theme::caution(p); }
inline QColor errorRed(const QPalette& p = QGuiApplication::palette()) { return Theme::failure(p); }
