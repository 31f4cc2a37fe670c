#pragma once
// The font program of the invisible text layer: a TrueType font whose glyphs
// draw nothing. Glyph 0 is .notdef, glyph 1 the one glyph every character of
// the layer uses: a full-width cell (1000 units wide and high, 880 above the
// baseline and 120 below), with vertical metrics of the same cell.
//
// Some PDF readers take text only from glyphs they could draw, and draw only
// from an embedded font program; with this font every reader finds the text,
// while nothing shows on the page.

#include <QByteArray>

namespace GlyphlessFont {

constexpr int unitsPerEm = 1000;
constexpr int ascent = 880;
constexpr int descent = -120;

// The whole font file (sfnt with head, hhea, maxp, hmtx, vhea, vmtx, loca,
// glyf, cmap, name, post and OS/2), made once.
const QByteArray& trueTypeProgram();

// The same font with another vertical advance (font units) for every glyph:
// readers that take a glyph's extent down a column from the font program
// (mupdf) then agree with the advance the PDF's vertical metrics give.
QByteArray trueTypeProgram(int verticalAdvance);

} // namespace GlyphlessFont
