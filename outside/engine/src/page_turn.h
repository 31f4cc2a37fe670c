#pragma once
// Turning a page image upright and judging whether a reading makes sense.
//
// A page can reach the recogniser sideways (a portrait scan shown with
// /Rotate 90), upside down, or tilted (a photo of a sheet on a table). The
// recogniser reads it in a frame of its own, the page turned upright and
// straightened; `toFrame` maps image pixels into that frame and its inverse
// maps boxes back.

#include <QImage>
#include <QTransform>

#include <vector>

struct PageText;

namespace PageTurn {

// `grey` (Format_Grayscale8) turned by `degrees` clockwise about its centre,
// on a canvas that holds all of it; uncovered pixels are white. *toFrame
// receives the map from `grey`'s pixel coordinates into the result's
// (quarter turns are exact: pixel centres land on pixel centres).
// Between pixel centres a pixel takes the mean of the four it lies between,
// weighted by nearness; with `keepThinStrokes` no lighter than the nearest
// of them, so that a stroke a pixel or two thin (a serif's hairline,
// softened) keeps its darkness rather than being shared out over two rows
// or columns.
QImage turned(const QImage& grey, double degrees, QTransform* toFrame, bool keepThinStrokes = false);

// How far the page's lines (or columns) are tilted, in degrees clockwise,
// within ±15: the angle at which the dark pixels of the page line up into
// the sharpest rows or columns. 0 for a page without ink.
double tiltOf(const QImage& grey);

// How believable a page's reading is.
struct Plausibility {
    long long characters = 0; // non-blank characters read
    double confidence = 0;    // their mean recogniser confidence, 0 … 100
    double ordinary = 0;      // share of characters that ordinary Japanese
                              // text is made of (kana, common kanji, digits,
                              // Latin letters, common punctuation)
    // A reading good enough that no other orientation needs trying.
    bool plainlyGood() const;
    // A reading of columns good enough that no other orientation needs
    // trying. The vertical model reads type turned on its side or upside
    // down as columns too, at a confidence and a share of ordinary
    // characters that pass plainlyGood() (about 88 and 0.96 on scans), well
    // below what it gives vertical type read upright (about 98 and 1.0).
    bool plainlyGoodColumns() const;
    // A reading that is nonsense rather than text: not counted as made
    // searchable.
    bool implausible() const;
    // Orders two readings of one page.
    double score() const;
};

// The whole page's reading, or only its horizontal lines.
Plausibility judge(const PageText& page, bool withVertical = true);

// The page's five longest lines (boxes in `grey`), cut out and gathered into one
// small picture as they stand, for the orientation model.
QImage longestLines(const QImage& grey, const PageText& page);

} // namespace PageTurn
