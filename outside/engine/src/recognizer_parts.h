#pragma once
// Pieces of the recogniser shared between its source files (not used
// elsewhere): the raw result of one line, and the reading of one vertical
// column.

#include <QImage>
#include <QRect>
#include <QString>

#include "recognizer.h"

#include <utility>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace RecognizerParts {

struct Symbol {
    QString text;
    QRect box;             // page-image pixels
    float confidence = 0;  // 0 … 100
    bool wordStart = false;
    float wordConfidence = 100; // the confidence of the word it is part of
};

struct RawLine {
    QRect box;
    float confidence = 0;
    std::vector<Symbol> symbols;
};

bool isCjk(uint c);

// One symbol of a reading of a vertical column turned a quarter; x runs
// down the column, in pixels of the turned strip.
struct ColumnRead {
    QString text;
    int x0 = 0, x1 = 0;
    float confidence = 0;
    float wordConfidence = 0;
    int word = 0;           // index of its word in the reading
};

// A vertical column (its box in the page image) with its upright reading.
struct UprightColumn {
    QRect column;
    std::vector<ColumnRead> reads;
};

// A vertical column is read turned a quarter so that it runs left to right,
// once with the vertical model (upright Japanese) and, where that reading
// shows a misreading and the column's ink may hold a sideways word, once
// with the horizontal one (Latin words and numbers set sideways); what the
// horizontal reading is sure of replaces the vertical reading at its place.
// Numbers set across the column and marks between digits are mended as
// well. Symbols get their own places along the column. The two readings are
// two calls, so that a caller holds one model at a time.
UprightColumn readColumnUpright(const QImage& grey, const QRect& column, tesseract::TessBaseAPI& vertical, int dpi);
RawLine finishColumn(const QImage& grey, const UprightColumn& upright, tesseract::TessBaseAPI& horizontal, int dpi);

// A kana or kanji of full size: in a column each takes a whole cell.
bool isFullCell(uint c);
// The full-size form of a small kana; any other character as it is.
uint largeKana(uint c);

// A Latin letter, digit or sign, half or full width: no Japanese.
bool isLatinLike(uint c);

// Signs that the vertical model read something it cannot read (a sideways
// Latin word) at `reads[k]`: a Latin letter, a low confidence, brackets and
// signs that are no Japanese, a small kana after no kana.
bool plainlyMisread(const std::vector<ColumnRead>& reads, size_t k);
// A doubtful "ご": the vertical model's reading of a bracket set in the
// column.
bool mayBeBracket(const ColumnRead& r);
// Whether the sideways reading can mend anything in a column's vertical
// reading: a misread symbol or a bracket read as "ご". Where the vertical
// model is sure of every symbol, the column holds no sideways word (it
// reads a sideways word as something it doubts, or as Latin), and the
// sideways reading, more than a third of a column's cost, is left out.
bool needsSidewaysReading(const std::vector<ColumnRead>& reads);

// A katakana or a small hiragana.
bool isKatakanaOrSmallKana(uint c);

// The typical distance between characters along a column (an em of its
// type, `em` where the reading is too short to tell). Misread sideways
// letters stand closer than the cells: where the steps between Japanese
// characters read with confidence are longer, they give the pitch.
int columnPitch(const std::vector<ColumnRead>& reads, int em);

// Stretches [first, last] of the vertical reading that are a misreading:
// symbols that plainly are, joined by their doubtful neighbours (katakana,
// small kana and Latin the model is not quite sure of).
std::vector<std::pair<size_t, size_t>> misreadStretches(const std::vector<ColumnRead>& reads);

// Whether a sideways word may stand where the sideways reading of a column
// (`strip`, the column upright; `reads`, its vertical reading, places along
// the strip's rows; `pitch`, its cell) could replace the vertical reading:
// the vertical model read Latin letters, the signs "<", ">" or "=", or
// a doubtful bracket, or the ink of a misread stretch or of room no symbol
// covers shows letters standing on one baseline. Where none of these is
// seen, the sideways reading is left out.
bool sidewaysWordMayStand(const QImage& strip, const std::vector<ColumnRead>& reads, int pitch);

// The vertical model now and then reads one character twice, or reads a
// second, doubtful character into the same cell ("パパディング",
// "ときき", "ユュユーザ"), and it reads a "る" into the blank after a comma
// or full stop, where no word begins with it. Of two full-size characters
// that start less than half a cell (`pitch` pixels) apart, the one it is
// less sure of is marked `removed` when it is doubtful or both are the same
// character (or the one its voiced form, "さざ"); the same character twice
// within a cell's room goes once when both are doubtful. Symbols already marked are passed over.
void dropDoubledReadings(const std::vector<ColumnRead>& reads, int pitch, std::vector<bool>& removed);

// The last steps of finishing a column (column_assembly.cpp), each on its
// own: the Latin runs of the sideways reading, the brackets it saw, and the
// column put together from the upright symbols that stay and the readings
// spliced in where the misreadings were.

// Where symbol `k` of a reading lies along the column, at most `widest`
// long: the recogniser stretches the box of a word's first symbol back over
// the blank before it and that of its last symbol on over whatever follows.
std::pair<int, int> inkAlong(const std::vector<ColumnRead>& reads, size_t k, int widest);
int middleOf(std::pair<int, int> ink);

// Printable ASCII only.
bool isAsciiGraphic(const QString& s);

// Runs [first, last] of the sideways reading that look like Latin: ASCII
// symbols it is sure of, kept together across the blanks between its words
// and broken where the next symbol is farther than Latin letters stand
// (`pitch`, the column's cell).
struct LatinRun {
    size_t first, last;
};
std::vector<LatinRun> latinRuns(const std::vector<ColumnRead>& sideways, int pitch);

// For each upright symbol that may be a bracket read as a doubtful "ご" and
// is not `removed`: the bracket the sideways reading saw over its ink, else
// an empty text.
std::vector<QString> bracketsReadSideways(const std::vector<ColumnRead>& upright, const std::vector<ColumnRead>& sideways,
                                          const std::vector<bool>& removed, int pitch);

// A reading spliced into the column (a sideways word, a number read across
// the column): its symbols and the place along the column where it goes.
struct ColumnSplice {
    std::vector<const ColumnRead*> reads;
    int at;
};

// One symbol of the finished column, with the place it is sorted by.
struct ColumnPiece {
    int at;
    const ColumnRead* read;
    bool fromSideways;
    bool wordStart;
    int order; // splices at one place keep their own order
};

// The upright symbols that stay and the spliced symbols, in order along the
// column.
std::vector<ColumnPiece> orderPieces(const std::vector<ColumnRead>& upright, const std::vector<bool>& removed,
                                     const std::vector<ColumnSplice>& splices);

// Each piece's place [from, to) along the page's rows: a spliced run spans
// from its first to its last symbol (plus one of its letters), each letter
// at least about half a cell; the upright stretches between share their
// room evenly, one cell per character. `top` is the page row of the
// readings' row 0; the column ends at `column`'s bottom.
std::vector<std::pair<int, int>> placePieces(const std::vector<ColumnPiece>& pieces, const QRect& column, int top, int pitch);

// The column's line: each piece at its place, a bracket the sideways
// reading saw in place of its "ご", and an apostrophe between digits (a
// telephone number's hyphen set in a column) as a hyphen.
RawLine columnLine(const QRect& column, const std::vector<ColumnPiece>& pieces, const std::vector<std::pair<int, int>>& places,
                   const std::vector<ColumnRead>& upright, const std::vector<QString>& brackets);

// Lines of ink on the page that no recognised line covers (the layout
// analysis can leave a whole line out of every block): long, thin stretches
// of ink as thick as the page's type (`em` pixels), vertical ones first.
struct MissedLine {
    QRect box;
    bool vertical = false;
};
std::vector<MissedLine> findMissedLines(const QImage& grey, const PageText& page, int em);

// Every line Tesseract's current rectangle holds, symbol by symbol.
std::vector<RawLine> collectLines(tesseract::TessBaseAPI& api);

// Every symbol of Tesseract's last reading with text and a box, in order,
// the box in the pixels of the image it read. A word whose first symbol
// gives no text begins at its next one.
std::vector<Symbol> symbolsRead(tesseract::TessBaseAPI& api);

// A grey image with each pixel the median of its 3×3 neighbourhood: scanner
// specks of a pixel or two vanish, strokes keep their shape.
QImage despeckled(const QImage& grey);

// `grey` with its paper white and its darkest ink black. Tesseract sets a
// line's black and white from the darkest and lightest points along its
// middle row; on grey paper with grain those are mostly the grain's, and
// where the row crosses little ink (digits set wide apart, a long blank)
// the recogniser then reads the grain as type and the line as nonsense.
QImage onWhitePaper(const QImage& grey);

// `grey` inside a border of `margin` pixels of its paper's shade: the
// recogniser misreads glyphs that touch the edge of its image.
QImage withPaperMargin(const QImage& grey, int margin);

// Where a second reading of a line (`second`, symbols in reading order)
// differs from the first, the reading whose symbols there the recogniser is
// clearly surer of stands; stretches where the two went different ways
// (lengths far apart) keep the first reading.
std::vector<Symbol> mergeSecondReading(const std::vector<Symbol>& first, const std::vector<Symbol>& second);

// The stretches of a horizontal line worth reading again: where a symbol is
// rated low enough (at most `sure`) that a second reading could be surer of
// it by mergeSecondReading()'s margin, with `context` symbols either side
// for the recogniser to read it in; stretches that meet are joined. A
// stretch spans its symbols [from, to) and the pixel columns left … right,
// which end halfway to the symbol beyond it or `reach` pixels beyond the
// line's first or last symbol.
struct DoubtfulStretch {
    size_t from = 0, to = 0;
    int left = 0, right = 0;
};
std::vector<DoubtfulStretch> doubtfulStretches(const std::vector<Symbol>& symbols, float sure, size_t context, int reach);

// Where noise touches a kana the recogniser now and then reads it twice, as
// its small and its full-size form side by side ("ュユーザ", "ウィインドウ").
// Japanese writes no kana next to its own small form, so one of the two
// goes: the small one stays only after a kana it can follow (キャ, シュ,
// ウィ, フェ), the full-size one everywhere else.
void dropKanaReadTwice(RawLine& line);

// An iteration mark repeats the kana before it: ヽ and ヾ follow a katakana,
// ゝ and ゞ a hiragana. One after anything else (a comma, a kanji, a
// bracket) is the vertical model's reading of a speck or a stroke: it goes.
void dropStrayIterationMarks(RawLine& line);

// A speck of dirt before or after a line is read as a dash, a dot or an
// underscore: a tiny symbol set apart from the rest of the line. It goes.
// After the line's end it can also be read as a Japanese mark (a middle
// dot); symbol boxes can lag a glyph behind the ink, so such a mark goes
// only when it lies more than two ems beyond the line.
void dropEndSpecks(RawLine& line, bool vertical);

// Blocks that stand on one baseline far apart (the addressee on the left and
// the sender's name on the right, the columns of a form) come back from the
// recogniser as one row. A gap of more than four ems between two symbols
// parts them: each part is a line of its own, with the row's height (so
// that the parts keep their order in the block).
std::vector<RawLine> splitAtWideGaps(RawLine line);

} // namespace RecognizerParts
