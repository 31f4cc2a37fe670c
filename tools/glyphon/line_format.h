#pragma once
// Glyphon's output line for one image, its JSON string escaping and the
// natural order of image names.

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <vector>

namespace Glyphon {

struct Observation {
    QString text;
    double confidence = 0; // 0 … 1
    QRectF box;            // normalised 0 … 1, origin at the bottom left
};

// The text as the inside of a JSON string: backslash, double quote, line
// feed, carriage return and tab by their short escapes, every other
// character below U+0020 as \u00XX, everything else as it is.
QByteArray esc(const QString& text);

// {"img_name":…,"width":…,"height":…,"observations":[{"t":…,"c":0.000,"b":[…]}]}
QByteArray imageLine(const QString& name, int width, int height, const std::vector<Observation>& observations);

// Whether name a sorts before b: runs of ASCII digits compare by their
// value ("2" before "10"), other characters by their code, case counts.
bool namesInOrder(const QString& a, const QString& b);

} // namespace Glyphon
