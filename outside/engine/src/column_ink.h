#pragma once
// Where a page's columns of ink go on beyond the lines its reading gave
// (redaction detection reads that ink again). Pure image work on the page
// image, 8 bits a pixel, and the page's recognised lines.

#include "recognizer.h"

#include <QImage>
#include <QRect>

#include <utility>
#include <vector>

namespace Redaction {

// How many pixels of row `y` of `grey` from `left` to `right` (both
// included, inside the image) are dark enough to be ink. A row with three
// or more has ink; a speck of noise has fewer.
int darkAcross(const QImage& grey, int y, int left, int right);

// The grey below which a pixel of the column of type in `area` is ink: 150
// where type's edges fall from the paper to ink within a pixel or so. A
// soft scan (blur of a pixel and more) spreads a thin stroke, the hairline
// bar of a serif's 七, 五 or 二 or the thin ends of its bars, into a grey
// lighter than that: a column whose ink has more pixels in the fringe
// between 150 and the paper than two fifths of those darker than 150 is so
// soft (sharp type of 40 to 46 pixels has a third at most; blurred by a
// pixel, a half and more), and there ink is what lies halfway from 150 to
// the paper and darker. (A page darkened for faint type, see
// darkenFaintType, has much of its fringe below 150 already: blurred by
// 2 px and darkened, some of its columns count as soft and some not.)
int inkGreyOf(const QImage& grey, const QRect& area);

// The grey a soft scan's ink lies at in `area` (see inkGreyOf): halfway
// from 150 to the paper's grey, and no darker than 150.
int softInkGreyOf(const QImage& grey, const QRect& area);

// The paper's grey about the type in `area`: the median grey (type's ink
// takes well under half of it); 255 where `area` lies off the image.
int paperGreyOf(const QImage& grey, const QRect& area);

// Whether the pixel at (`x`, `y`) of `grey` is part of a stroke: dark
// (below `inkGrey`), in a run of three dark pixels or more along either
// axis. A speck of noise (a pixel or two across, the grain of the paper) is
// none; a hairline is.
bool strokeAt(const QImage& grey, int x, int y, int inkGrey = 150);

// The last row of ink in `band` going from row `from` by `step` (+1 down,
// -1 up) before a blank more than `gapLimit` rows long (`from` less `step`
// when there is none). A row has ink where a few pixels across the band
// are dark, or a stroke standing along the column crosses it (a dash set
// upright, the stem of a 1: a pixel or two across).
int lastInkAlong(const QRect& band, const QImage& grey, int from, int step, int gapLimit);

// The rows a column's ink takes along it from `band` (the stretch of the
// column a line of the reading covers): on up and down over rows with ink
// across the band, up to a blank a character high (the band's width). The
// layout ends a column short where a cell is all but blank along it (一):
// the characters after it are read into no line. With `blanks` 2, on over
// a blank two characters high (a character's cell left blank, and the
// blank around the characters on either side of it).
std::pair<int, int> columnInkAlong(const QRect& band, const QImage& grey, int blanks = 1);

// Columns of ink that no recognised line of `text` covers: the layout can
// leave a whole column out, and a column with 一 in it falls into pieces
// too short to be taken for a line. Long, thin stretches of ink down the
// page, joined over blanks up to a character high, as thick as the page's
// type (`em` pixels, a little under its characters' width). A short row
// the layout read across a column it reads as a line too covers no ink.
std::vector<QRect> columnsNoLineCovers(const QImage& grey, const PageText& text, int em);

// Rows of ink that no recognised line of `text` covers: the layout leaves a
// row out whose type stands in pieces shorter than a line, with blanks of a
// character or more between them (田中　恵子　様). Long, flat stretches of
// ink across the page, joined over blanks up to two characters wide, as
// high as the page's type (`em`).
std::vector<QRect> rowsNoLineCovers(const QImage& grey, const PageText& text, int em);

// The cells of a column of upright characters (`band`: the column's ink),
// top to bottom from the cell of its first ink to that of its last, each as
// wide as the band. Upright type stands one character a cell at a regular
// pitch a little over the type's width (`em` pixels, as thick as the page's
// columns of ink); the cells are the grid of that pitch whose lines run
// through the column's blanks best. The ink alone does not give them: 六
// falls apart along the column, 一 is a thin stroke in an otherwise
// blank cell, and 一二 or 二三 run together. Empty when the column is too
// short to show its pitch (under four cells).
std::vector<QRect> columnCells(const QImage& grey, const QRect& band, int em);

} // namespace Redaction
