#pragma once
// A TrueType font with one empty, full-width glyph, embedded for the invisible
// text layer: viewers then never look for a substitute font.

#include <QByteArray>

namespace GlyphlessFont {
QByteArray trueType(); // empty when none is embedded
}
