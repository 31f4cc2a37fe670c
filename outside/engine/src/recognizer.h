#pragma once
// Text recognition of one page image with Tesseract 5 (jpn, jpn_vert, eng).
//
// A Recognizer reads on one thread at a time: create one per thread. It
// takes its models from a ModelPool, which the recognisers of a run share
// (see model_pool.h); it holds one model at a time.
//
// recognize() takes a page image (any QImage format; 300 dpi recommended, set
// the resolution with `dpi`) and returns its text in reading order:
//   - the page layout is analysed once; each text block is then read either
//     horizontally (jpn, which carries Latin letters and digits as well) or
//     vertically (jpn_vert) – tall, narrow blocks and blocks whose lines run
//     top to bottom are vertical;
//   - in vertical columns, stretches the vertical model read as a jumble of
//     Latin letters (sideways Latin words) are read again turned back a
//     quarter with the horizontal model;
//   - a horizontal line with a character the recogniser doubts is read
//     again on its own from a despeckled image, and where the two readings
//     differ the one it is clearly surer of stands (a character read twice,
//     dropped, in the wrong case, or a speck read as a mark);
//   - specks of scanner noise at the ends of lines are dropped;
//   - blocks in Japanese reading order: bands from top to bottom; inside a
//     band vertical blocks from right to left, horizontal ones left to right;
//   - lines: vertical columns right to left, horizontal lines top to bottom;
//   - line text joins CJK characters without blanks; a blank stays only
//     between two words of Latin letters or digits.
// Every box is in pixels of the given image, origin top left, y downward.
// The text is what Tesseract read (no Unicode normalisation); each character
// carries its own box, for callers that need the place of a match (in
// vertical lines the boxes share out their word's box down the column, as
// Tesseract's own symbol boxes for vertical text are unusable).

#include <QImage>
#include <QRect>
#include <QString>
#include <QTransform>

#include <memory>
#include <vector>

class ModelPool;

struct RecognizedLine {
    QRect box;                  // the line's rectangle
    bool vertical = false;      // 縦書き
    QString text;               // recognised text, CJK joined without blanks
    std::vector<QRect> charBoxes; // one per QChar of text (both halves of a
                                  // surrogate pair share one; blanks: the gap)
    float confidence = 0;       // 0 … 100, Tesseract's line confidence
    float weakestWord = 100;    // 0 … 100, the lowest confidence of its words
};

struct RecognizedBlock {
    QRect box;
    bool vertical = false;
    std::vector<RecognizedLine> lines; // in reading order
};

struct PageText {
    QSize imageSize;
    std::vector<RecognizedBlock> blocks; // in reading order
    // The frame the boxes are in (recognizeUpright()): the page turned
    // upright and straightened, frameSize pixels, which frameToImage maps
    // onto the image. recognize() reads the image as given: the frame is the
    // image itself.
    QSize frameSize;
    QTransform frameToImage;
    // Whether the reading is nonsense rather than text, even upright
    // (recognizeUpright() only; see page_turn.h).
    bool implausible = false;
    int lineCount() const;
};

class Recognizer {
public:
    // Takes its models from `pool`, shared with the recognisers of other
    // threads. recognize() throws std::runtime_error (with a one-line
    // reason) when a model is missing or cannot be loaded.
    explicit Recognizer(std::shared_ptr<ModelPool> pool);
    // With a pool of its own that holds both models.
    Recognizer();
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Move the image in when it is not needed afterwards: the recogniser
    // then lets its pixels go while Tesseract holds a copy.
    PageText recognize(QImage page, int dpi = 300);

    // Like recognize(), but first finds how the text on the page is turned
    // (a quarter turn, upside down, or tilted by up to about 15 degrees) and
    // reads it upright: the boxes are in the upright frame (see PageText).
    // A page that reads well as given costs nothing more.
    PageText recognizeUpright(QImage page, int dpi = 300);

    // Whether the model files exist; on false `reason` says which is missing.
    static bool modelsAvailable(QString* reason);

    // Vertical columns (their boxes in `grey`, the page image in
    // Format_Grayscale8) read once more with the vertical model, their type
    // (`em` pixels) scaled down to `readingEm` pixels. At the full size of a
    // 300 dpi page the model loses its way in a column of upright numerals
    // (〒二八二―二九六六 reads as 志二凡二二各示示, the 〒 and the first
    // numeral taken for one character); at about half that size it reads
    // them, though which size reads a column best varies. One line per
    // column, each character with its box. With `inkOnWhite` the column is
    // cleaned to its ink on white paper before it is scaled (a light
    // serif's hairlines then survive the scaling; a bold face's strokes can
    // run together).
    std::vector<RecognizedLine> readColumnsSmaller(const QImage& grey, const std::vector<QRect>& columns, int em, int readingEm,
                                                   int dpi, bool inkOnWhite = false);

    // Vertical columns read sideways with the horizontal model, each turned
    // a quarter to the left: Latin set sideways in a column (an e-mail
    // address in a vertical letter) stands upright there, where the
    // vertical model reads it as katakana or misplaces it. Each of `areas`
    // is a column's ink with the room around it to read it in (the reading
    // takes just that); for each its words as read, each character with
    // its box along the column. With `readingEm` other than `em` (how many
    // pixels across the columns' ink is) the type is scaled to `readingEm`
    // first (down to a quarter, up to twice its size). On a page tilted by
    // `tilt` degrees (as PageTurn::tiltOf gives it) each column is read set
    // straight: see readOneColumnSideways.
    std::vector<std::vector<RecognizedLine>> readColumnsSideways(const QImage& grey, const std::vector<QRect>& areas, int em, int readingEm,
                                                                 int dpi, double tilt = 0);

    // Columns of upright characters, each given as its cells (see
    // Redaction::columnCells), read with the horizontal model from the
    // cells laid side by side on white paper, each upright, as one line.
    // In a column of kanji numerals in a light serif every reading of the
    // column itself goes wrong (六 reads as 太 or 大, 三 as ミ, 八 as 入, 一
    // is lost or read twice); cell by cell in a line the horizontal model
    // reads most of them. The line is read at several sizes and spacings
    // and each cell takes what most readings give it; a bare stroke is 一
    // or a turned dash by its shape. Meant for columns that may hold a
    // number: in a stretch of cells that reads mostly as numerals, a cell
    // beside a numeral takes the numeral a reading gives (or the one the
    // character read there is a likeness of, 太 for 六) or the bracket its
    // shape is. One line per column, each character with its cell's box; a
    // blank cell between characters is a blank (U+3000) in the text.
    std::vector<RecognizedLine> readColumnCells(const QImage& grey, const std::vector<std::vector<QRect>>& columns, int dpi);

    // Which of a column's cells (as for readColumnCells) hold one bare
    // stroke standing along the column, of even thickness and four and a
    // half times as long as it is thick at least (Long), or three and a half
    // without a flag (Unflagged). readColumnCells takes such a stroke for a
    // turned dash by its shape only where it is six times as long: a light
    // gothic's 1 whose flag a soft scan has faded is 7 pixels by 34 in
    // 45-pixel type, and so is a turned dash a soft scan has thickened in
    // 44-pixel type; in 40-pixel type blurred by 2 pixels a turned dash is
    // 7 by 31, and so can be a soft 1.
    enum class BareStroke { None, Unflagged, Long };
    static std::vector<BareStroke> bareStrokeCells(const QImage& grey, const std::vector<QRect>& cells);

    // Whether a reading of a column shows a number, however garbled: four
    // numerals or more (as read, or as the likenesses the models take a
    // light serif's numerals for, three at least as read), or six with two
    // as read (a light sans's kanji numerals read as katakana: ニ, ホ, カ,
    // セ; a light serif's bars of 二 and 三 as ュ, = and ヨ), one after
    // another, each at most one character (a ・, a bracket, a misread)
    // after the one before. Blanks and dashes count for nothing.
    // (Prose has likenesses of numerals in plenty: の, 人, 大.)
    static bool mayHoldNumber(const QString& reading);

    // Horizontal lines (`lines`: each one's band of ink in `grey`, the page
    // image in Format_Grayscale8) read once more, each on its own, from a
    // despeckled copy with their type (the band's height) scaled down to
    // `readingEm` pixels. The horizontal model misreads full-width digits
    // and names in a noisy scan at full size that it reads at about half
    // of it. A `readingEm` of 0 reads each line despeckled at its own
    // size. One line per band, each character with its box on the page.
    std::vector<RecognizedLine> readLinesSmaller(const QImage& grey, const std::vector<QRect>& lines, int readingEm, int dpi);

private:
    // recognize(), giving the page image back (in Format_Grayscale8) when
    // giveBack is set.
    PageText readPage(QImage page, int dpi, QImage* giveBack);
    // The quarter turn (0, 90, 180, 270 degrees clockwise) that makes the
    // page's text upright, by Tesseract's orientation model; 0 when unsure.
    int uprightTurn(const QImage& grey, int dpi);
    // Reads lines of ink that no layout block took in, and adds them.
    void recoverMissedLines(const QImage& grey, PageText& result, int dpi);

    std::shared_ptr<ModelPool> pool_;
};
