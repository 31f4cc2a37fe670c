#pragma once
// Finding personal data in the recognised lines of one page, for the
// redaction review. Works on text and boxes only (no recognition here), so it
// can be checked on plain strings.
//
// Kinds (the codes the review knows): tel, email, zip, num12, name, address,
// birthdate. Telephone numbers, e-mail addresses, postcodes and 12-digit
// numbers are found by patterns over the normalised text; names, addresses
// and birth dates by their labels (氏名, 住所, 生年月日 …), honorifics (様, 殿)
// and prefecture names. A missed item costs the user more than a wrong one,
// so doubtful matches are kept.

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

struct PiiGlyph {
    QString text; // what recognition read for this character (one or more code points)
    QRect box;    // page-image pixels
};

struct PiiLine {
    QString text;  // the line's text as the engine keeps it
    QRect box;     // the line's box, page-image pixels
    bool vertical = false;
    // Character boxes, when recognition has them. Used only when they spell
    // the same characters as `text` (blanks aside); otherwise the box of a
    // match is estimated from its place in the line.
    QVector<PiiGlyph> glyphs;
};

struct PiiHit {
    QString kind;
    QString text;  // the matched text, as it stands in the line
    QRect box;     // covers the matched characters plus a margin, clamped to the image
    QRect lineBox;
    bool vertical = false;
    int line = -1; // index into the lines given
};

// `lines` in reading order (a label's value may sit on the next line).
QVector<PiiHit> findPersonalData(const QVector<PiiLine>& lines, const QSize& imageSize);

// The prefectures' names with their 都, 道, 府 or 県 (北海道, 東京都,
// 神奈川県 …).
QStringList prefectureNames();

// E-mail addresses in the reading of Latin set sideways in vertical
// columns (each column a line of its own: its words in order, a blank
// between, their glyphs along the column). That reading drops dots, takes
// the @ for an enclosed or bracketed sign (④, ⑦, "(@⑦", の), sets it or a
// domain's last part apart as a word, and glues a neighbour to the address
// as a letter; a run of Latin with an @-like sign between a name and a
// domain counts, and the whole run of Latin around it is boxed. With
// `dotted` the domain keeps a dot (or the comma the reading takes it for)
// however the @ was read: a further reading of the same columns is one
// more chance for nonsense to look like an address.
QVector<PiiHit> findSidewaysEmails(const QVector<PiiLine>& columns, const QSize& imageSize, bool dotted = false);

// Whether the pixel (`x`, `y`) of `grey` (8 bits a pixel) is dark and in a
// speck of noise: a patch of dark pixels (below 150, touching across or
// diagonally) that fits in four pixels by four and has ten at most, but
// for a dot that fills a square of three by three or more. No other
// stroke, dot or mark of type is that small at the sizes read; the grain
// of the paper is, and makes such patches three or four pixels wide or
// high, which a test for strokes (three dark pixels in a row) takes for
// type: two specks side by side before 5丁目 at the head of an address
// line, within the line's box as the reading gave it, took the box along
// to them. On a soft scan one beside a column, and on a page straightened
// (which spreads a speck over the pixels around it) one a blank below a
// number's line, took the box across to them.
bool inSpeck(int x, int y, const uchar* grey, qsizetype bytesPerLine, const QSize& size);

// `box` grown to the whole ink of the characters it cuts: across the line to
// strokes a little beyond it (the top bar of 〒, a descender), along the line
// to the end of a character it cuts into; never by more than a third of the
// line's thickness across it or two thirds along it, plus the margin. Across,
// only strokes near the type inside the box at the same stretch of the line
// count (a tilted line drifts across its box). `grey` is the page image, 8
// bits a pixel.
QRect fitToInk(const QRect& box, const QRect& lineBox, bool vertical, const uchar* grey, qsizetype bytesPerLine,
               const QSize& size);
