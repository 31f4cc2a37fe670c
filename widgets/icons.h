#pragma once
// The symbols the windows draw, by the names the views use ("doc.viewfinder",
// "exclamationmark.triangle.fill", …). Each comes from the freedesktop icon
// theme in its symbolic form when the theme has it, else from the SVG
// bundled in the resources (:/icons/). Symbols are monochrome, so they can be
// drawn in any text colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace Icons {

struct Entry {
    const char* symbol;      // the name the views use
    const char* freedesktop; // theme name without "-symbolic"; empty: bundled only
    const char* bundled;     // file under :/icons/
};

// The table, in no particular order. Unknown symbols give a null icon.
const QList<Entry>& table();

// The theme icon "<freedesktop>-symbolic" when the theme has it, else the
// bundled SVG.
QIcon symbol(const QString& name);

// The bundled SVG alone (never the theme).
QIcon bundled(const QString& name);

// The symbol drawn `pixels` square in `colour`: dark parts take the colour,
// light parts (the cut-outs of the filled symbols) become transparent.
QPixmap tinted(const QString& name, int pixels, const QColor& colour, qreal devicePixelRatio = 1.0);

// The application icon (bundled).
QIcon applicationIcon();

} // namespace Icons
