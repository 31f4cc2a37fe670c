// --redact detect: page images for the review, and the candidates file with
// the personal data found on them.

#include "checked_file.h"
#include "column_ink.h"
#include "engine_common.h"
#include "line_output.h"
#include "mode_redact_common.h"
#include "pii_finder.h"
#include "model_pool.h"
#include "page_executor.h"
#include "page_turn.h"
#include "recognizer.h"
#include "recognizer_parts.h"

#include <poppler-qt6.h>

#include <QDir>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>
#include <vector>

namespace Redaction {
namespace {

constexpr int kDpi = 300;

QJsonArray boxJson(const QRect& r)
{
    return QJsonArray{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// How many pixels of strokes each x of `area` has: ink pixels (darker than
// `inkGrey`) in a run of three or more along either axis. A speck of
// scanner noise (a pixel or two across) counts for nothing; a hairline
// stroke does count.
std::vector<int> strokeInkAcross(const QImage& grey, const QRect& area, int inkGrey = 150)
{
    const int w = area.width(), h = area.height();
    std::vector<uchar> inkAt(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(area.top() + y);
        for (int x = 0; x < w; ++x)
            inkAt[size_t(y) * size_t(w) + size_t(x)] = row[area.left() + x] < inkGrey ? 1 : 0;
    }
    std::vector<uchar> stroke(inkAt.size(), 0);
    auto mark = [&](int from, int to, int step, int length) {
        if (length >= 3)
            for (int k = from; k != to; k += step)
                stroke[size_t(k)] = 1;
    };
    for (int y = 0; y < h; ++y) {
        int start = 0;
        for (int x = 0; x <= w; ++x) {
            const int at = y * w + x;
            if (x < w && inkAt[size_t(at)])
                continue;
            mark(y * w + start, at, 1, x - start);
            start = x + 1;
        }
    }
    for (int x = 0; x < w; ++x) {
        int start = 0;
        for (int y = 0; y <= h; ++y) {
            if (y < h && inkAt[size_t(y) * size_t(w) + size_t(x)])
                continue;
            mark(start * w + x, y * w + x, w, y - start);
            start = y + 1;
        }
    }
    std::vector<int> ink(size_t(w), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ink[size_t(x)] += stroke[size_t(y) * size_t(w) + size_t(x)];
    return ink;
}

// Where a vertical line's ink lies along its column. Recognition gives a
// column the height of its whole block and shares its characters out evenly
// over it, so a short column's characters seem spread far below their ink.
// The ink's rows (a stretch needs some ink of its own) give the line's true
// extent; the finder then places the characters along that. Without
// `specks` only the rows strokes cross count: on grainy paper specks of
// noise lie down the blank rest of a column a little apart, and carry it on
// to the block's end.
QRect verticalInkExtent(const QRect& line, const QImage& grey, bool across = true, bool specks = true)
{
    const QRect r = line.intersected(grey.rect());
    if (r.isEmpty())
        return line;
    const int gapLimit = std::max(8, r.width() * 3 / 2);
    int top = -1, bottom = -1;
    int runTop = -1, runBottom = -1, runInk = 0, gap = 0;
    auto closeRun = [&] {
        if (runTop >= 0 && runInk >= 30) {
            top = top < 0 ? runTop : std::min(top, runTop);
            bottom = std::max(bottom, runBottom);
        }
        runTop = -1;
        runInk = 0;
    };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        int ink = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            ink += (specks ? row[x] < 150 : strokeAt(grey, x, y)) ? 1 : 0;
        if (ink > 0) {
            if (runTop < 0)
                runTop = y;
            runBottom = y;
            runInk += ink;
            gap = 0;
        } else if (runTop >= 0 && ++gap > gapLimit) {
            closeRun();
        }
    }
    closeRun();
    if (top < 0)
        return line;
    if (!across)
        return QRect(QPoint(line.left(), top), QPoint(line.right(), bottom));
    // Across, the column's own bands of ink: the layout's box can reach to
    // the edge of the next column's strokes, a thin band a blank stretch
    // apart. (Two whole columns the layout took for one stay.) Specks of
    // noise beside the column are no part of it. A soft column's ink is
    // taken at the lighter grey its cells are read at (inkGreyOf): at 150
    // the band loses the light ends of its characters' thin bars, and on a
    // crooked page, where the column drifts across, their ends at its top
    // or foot are all the ink at the band's edge.
    const QRect rows(QPoint(r.left(), top), QPoint(r.right(), bottom));
    const int inkGrey = inkGreyOf(grey, rows);
    const std::vector<int> ink = strokeInkAcross(grey, rows, inkGrey);
    struct Band {
        int from, to;
        long long ink;
    };
    std::vector<Band> bands;
    int blank = 0;
    for (int x = 0; x < r.width(); ++x) {
        if (ink[size_t(x)] < 2) {
            ++blank;
            continue;
        }
        if (!bands.empty() && blank < 6) {
            bands.back().to = x;
            bands.back().ink += ink[size_t(x)];
        } else {
            bands.push_back(Band{x, x, ink[size_t(x)]});
        }
        blank = 0;
    }
    if (bands.empty())
        return QRect(QPoint(line.left(), top), QPoint(line.right(), bottom));
    const Band main = *std::max_element(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.ink < b.ink; });
    int from = main.from, to = main.to;
    for (const Band& b : bands) {
        if ((b.to - b.from + 1) * 3 >= main.to - main.from + 1) {
            from = std::min(from, b.from);
            to = std::max(to, b.to);
        }
    }
    // A speck of the grain a few pixels beside the column (two side by
    // side, four by two, as dark as type) joins its band over the blank
    // between; its edge goes in over such a speck's columns.
    auto speckOnly = [&](int x) {
        if (ink[size_t(x)] < 2)
            return true;
        for (int y = top; y <= bottom; ++y)
            if (grey.constScanLine(y)[r.left() + x] < inkGrey && !inSpeck(r.left() + x, y, grey.constBits(), grey.bytesPerLine(), grey.size()))
                return false;
        return true;
    };
    while (from < to && speckOnly(from))
        ++from;
    while (to > from && speckOnly(to))
        --to;
    return QRect(QPoint(r.left() + from, top), QPoint(r.left() + to, bottom));
}

// The bands of ink rows inside a horizontal line's box: one per row of type
// (recognition's line box can take in two or three rows, and reaches over
// specks and strokes of the lines around). A band is rows with ink, over
// gaps of a few rows; bands thinner than a third of the thickest are no
// row of type.
std::vector<QRect> inkRows(const QRect& line, const QImage& grey)
{
    std::vector<QRect> rows;
    const QRect r = line.intersected(grey.rect());
    if (r.isEmpty())
        return rows;
    int from = -1, to = -1, gap = 0;
    auto close = [&] {
        if (from >= 0)
            rows.push_back(QRect(QPoint(r.left(), from), QPoint(r.right(), to)));
        from = -1;
    };
    for (int y = r.top(); y <= r.bottom(); ++y) {
        if (darkAcross(grey, y, r.left(), r.right()) >= 3) {
            if (from < 0)
                from = y;
            to = y;
            gap = 0;
        } else if (from >= 0 && ++gap > 4) {
            close();
        }
    }
    close();
    int thickest = 0;
    for (const QRect& b : rows)
        thickest = std::max(thickest, b.height());
    std::erase_if(rows, [&](const QRect& b) { return b.height() * 3 < thickest || b.height() < 8; });
    return rows;
}

// A recognised line as the finder takes it: the text as read, and one box
// per character where recognition gives them.
PiiLine piiLine(const RecognizedLine& l)
{
    PiiLine p;
    p.text = l.text;
    p.box = l.box;
    p.vertical = l.vertical;
    if (int(l.charBoxes.size()) == l.text.size()) {
        for (qsizetype k = 0; k < l.text.size(); ++k) {
            QString ch(l.text[k]);
            if (l.text[k].isHighSurrogate() && k + 1 < l.text.size())
                ch += l.text[++k];
            if (!ch.trimmed().isEmpty())
                p.glyphs.append({ch, l.charBoxes[size_t(k)]});
        }
    }
    return p;
}

// Whether a stroke crosses pixel column `x` of `grey` within the rows of
// `rows` (see strokeAt).
bool strokeCrosses(const QImage& grey, int x, const QRect& rows)
{
    if (x < 0 || x >= grey.width())
        return false;
    for (int y = rows.top(); y <= rows.bottom(); ++y)
        if (strokeAt(grey, x, y))
            return true;
    return false;
}

// The last character of a horizontal line (`rows`: the rows of its type,
// in page pixels): the square of type before the end of the line's ink,
// from the blank before it. Recognition's character boxes are too loose
// for a look at a character's strokes (one takes in half the next). Empty
// where the line shows no ink.
QRect lastCharacter(const QImage& grey, const QRect& rows)
{
    const QRect line = rows.intersected(grey.rect());
    const int em = line.height();
    if (em < 12)
        return {};
    auto strokeDown = [&](int x) { return strokeCrosses(grey, x, line); };
    // A speck of the paper's grain a character's width and more past the
    // line's last character is no character: recognition takes it into the
    // line's box (高橋 花子 殿 with a dot far to its right) but the line's
    // type ends before it.
    auto speck = [&](int left, int right) {
        if ((right - left + 1) * 4 >= em)
            return false;
        int top = -1, bottom = -1;
        for (int y = line.top(); y <= line.bottom(); ++y)
            for (int x = left; x <= right; ++x)
                if (strokeAt(grey, x, y)) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
        return (bottom - top + 1) * 4 < em;
    };
    int right = -1;
    for (int x = line.right(); x >= line.left() && right < 0; --x) {
        if (!strokeDown(x))
            continue;
        int left = x;
        while (left > line.left() && strokeDown(left - 1))
            --left;
        int before = left - 1;
        while (before >= line.left() && before >= left - em && !strokeDown(before))
            --before;
        if (before < left - em && speck(left, x)) {
            x = left;
            continue;
        }
        right = x;
    }
    if (right < 0)
        return {};
    // (Recognition's box can end a stroke or two short of the ink.)
    for (int x = right + 1, last = right + em / 4; x <= last && x < grey.width(); ++x)
        if (strokeDown(x))
            right = x;
    // Its left: a blank column between the character and the one before
    // (type stands a little apart), or a square's width.
    int left = std::max(line.left(), right - em + 1);
    for (int x = right - em * 4 / 5; x >= std::max(line.left(), right - em * 6 / 5); --x)
        if (!strokeDown(x)) {
            left = x + 1;
            break;
        }
    return QRect(QPoint(left, line.top()), QPoint(right, line.bottom()));
}

// Whether the character in `cell` (its square of type, upright) stands on a
// long upright stroke at its right: the right post of 門, which runs the
// character's whole height. The longest run of ink down one pixel column
// of the character's right fifth, over gaps of two pixels, against the
// height of its ink. True where the cell shows too little ink to tell.
bool standsOnRightPost(const QImage& grey, const QRect& cell)
{
    if (cell.isEmpty())
        return true;
    QRect ink;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (strokeAt(grey, x, y))
                ink = ink.united(QRect(x, y, 1, 1));
    if (ink.width() < 8 || ink.height() < 8)
        return true;
    int longest = 0;
    for (int x = ink.right() - ink.width() / 5; x <= ink.right(); ++x) {
        int run = 0, gap = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y) {
            if (grey.constScanLine(y)[x] < 150) {
                run += gap + 1;
                gap = 0;
                longest = std::max(longest, run);
            } else if (++gap > 2) {
                run = 0;
                gap = 0;
            }
        }
    }
    return longest * 10 >= ink.height() * 7;
}

// A line read as ending in kanji and 欄 where its last character (`last`,
// its square of type) shows no 門: the recogniser reads a 様 after a name
// as 欄 now and then, at every size (田中美咲様 in sans type), in a column
// read a cell at a time too. A real 欄 at the end of a line (備考欄, 記入欄)
// has the 門's right post and stays.
void samaReadAsRanIn(PiiLine& line, const QRect& last, const QImage& grey)
{
    const QString t = line.text.trimmed();
    static const QRegularExpression nameThenRan(QStringLiteral("\\p{Han}\\s*欄$"));
    if (!nameThenRan.match(t).hasMatch() || standsOnRightPost(grey, last))
        return;
    line.text[line.text.lastIndexOf(u'欄')] = u'様';
    if (!line.glyphs.isEmpty() && line.glyphs.back().text == QStringLiteral("欄"))
        line.glyphs.back().text = QStringLiteral("様");
}

// The same for a horizontal line as recognition gives it, its last
// character found on its rows of ink.
void samaReadAsRan(PiiLine& line, const QImage& grey)
{
    if (!line.vertical && line.text.trimmed().endsWith(u'欄'))
        samaReadAsRanIn(line, lastCharacter(grey, line.box), grey);
}

// The box of the strokes within `area`.
QRect strokeInk(const QImage& grey, const QRect& area)
{
    const QRect r = area.intersected(grey.rect());
    QRect ink;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (strokeAt(grey, x, y))
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The pieces of stroke within `area`, parted where no stroke crosses a
// column: the characters of a line, where none touch.
std::vector<QRect> strokePieces(const QImage& grey, const QRect& area)
{
    const QRect r = area.intersected(grey.rect());
    std::vector<QRect> pieces;
    for (int x = r.left(); x <= r.right();) {
        while (x <= r.right() && strokeInk(grey, QRect(x, r.top(), 1, r.height())).isEmpty())
            ++x;
        const int left = x;
        while (x <= r.right() && !strokeInk(grey, QRect(x, r.top(), 1, r.height())).isEmpty())
            ++x;
        if (x > left)
            pieces.push_back(strokeInk(grey, QRect(left, r.top(), x - left, r.height())));
    }
    return pieces;
}

// Whether a glyph is a digit, full-width or not.
bool digitGlyph(const PiiGlyph& g)
{
    const QString t = g.text.normalized(QString::NormalizationForm_KC);
    return t.size() == 1 && t[0] >= u'0' && t[0] <= u'9';
}

// Glyph `k` of a line as `c`, in the text too (the same character there,
// blanks aside).
void readAs(PiiLine& line, qsizetype k, QChar c)
{
    for (qsizetype i = 0, j = 0; i < line.text.size(); ++i) {
        if (line.text[i].isSpace())
            continue;
        if (j == k && line.text[i] == line.glyphs[k].text[0]) {
            line.text[i] = c;
            line.glyphs[k].text = QString(c);
            return;
        }
        j += line.text[i].isLowSurrogate() ? 0 : 1;
    }
}

// A dash between two digits of a horizontal line that recognition read as
// a kana or kanji, or as a dot: a light serif's long ー between a
// postcode's groups (０４３ー２６４０ read as 043こ2640), a full-width hyphen
// on a soft scan (４９６-５９７９ read as 496.5979). Where the character's
// ink is one stroke lying across the line (three times as long as it is
// thick), it is that dash; こ, ニ or 二 stack two strokes, and a full stop
// or a middle dot is about as wide as it is high.
void dashReadOtherwise(PiiLine& line, const QImage& grey)
{
    if (line.vertical || line.glyphs.size() < 3)
        return;
    auto digit = [&](qsizetype k) { return digitGlyph(line.glyphs[k]); };
    static const QString dashes = QStringLiteral("-‐‑‒–—―−ーｰ一~〜");
    static const QString dots = QStringLiteral(".,・･·．，");
    for (qsizetype k = 1; k + 1 < line.glyphs.size(); ++k) {
        PiiGlyph& g = line.glyphs[k];
        if (g.text.size() != 1 || g.text[0].isDigit() || dashes.contains(g.text[0]) || !(g.text[0].isLetter() || dots.contains(g.text[0]))
            || !digit(k - 1) || !digit(k + 1))
            continue;
        // The ink in the character's box, or over the blank between the
        // two digits where that holds the box (a dot's box is the size of a
        // dot, a hairline hyphen's ink reaches past it). (Recognition's box
        // for a character can take in its neighbours too, 年 with the digits
        // around it: a stroke is thin across the line as well, a quarter of
        // its type's height at most.)
        auto lying = [&](const QRect& ink) { return !ink.isEmpty() && ink.width() >= 3 * ink.height() && 4 * ink.height() <= line.box.height(); };
        int left = g.box.left(), right = g.box.right();
        const int from = line.glyphs[k - 1].box.right() + 1, to = line.glyphs[k + 1].box.left() - 1;
        if (from <= left && to >= right) {
            left = from;
            right = to;
        }
        bool dash = lying(strokeInk(grey, QRect(left, line.box.top(), right - left + 1, line.box.height())));
        // Recognition can misplace the boxes about a dash between digits (the
        // 4 of 934-2260 given a box over the dash, the dash one over the 2):
        // then the strokes from the first digit's box to the second's show
        // the dash as a piece of its own, between the middles of the two
        // boxes, about the middle of the line's height (where a digit's bar
        // parted from its stroke lies at its top or foot), and as long as a
        // quarter of the line's height at least (a soft scan parts a kanji's
        // light strokes into pieces too, 月 between two digits into its two
        // posts and a speck of its bar). Where it is a neighbour's box that
        // is misplaced (the 0 of 503ー2885 given one over all of 03ー2885,
        // the dash's own box over half the 2), the dash's piece is the one
        // whose middle lies in the dash's box.
        const QRect first = line.glyphs[k - 1].box, second = line.glyphs[k + 1].box;
        if (!dash) {
            const int piecesFrom = std::min(first.left(), g.box.left()), piecesTo = std::max(second.right(), g.box.right());
            for (const QRect& piece : strokePieces(grey, QRect(QPoint(piecesFrom, line.box.top()), QPoint(piecesTo, line.box.bottom()))))
                dash = dash
                       || (((piece.center().x() > first.center().x() && piece.center().x() < second.center().x())
                            || (piece.center().x() >= g.box.left() && piece.center().x() <= g.box.right()))
                           && 4 * std::abs(piece.center().y() - line.box.center().y()) <= line.box.height()
                           && 4 * piece.width() >= line.box.height() && lying(piece));
        }
        if (!dash)
            continue;
        readAs(line, k, u'ー');
    }
}

// A 7 that recognition read as a slash on a horizontal line, between two
// digits or where a date's numeral stands (after 年 or 月, before 月 or
// 日): a soft scan's light gothic 7 (TEL (0120)523 473 read as 523 4/3), a
// Mincho full-width ７ (１１月７日 read as 11月/日). Where the character's
// ink has a bar lying across its top (a row there inked over two thirds of
// its width), it is that 7; a slash's top is as narrow as its stroke.
void sevenReadAsSlash(PiiLine& line, const QImage& grey)
{
    if (line.vertical || line.glyphs.size() < 3)
        return;
    auto digit = [&](qsizetype k) { return digitGlyph(line.glyphs[k]); };
    auto unit = [&](qsizetype k, QStringView units) { return line.glyphs[k].text.size() == 1 && units.contains(line.glyphs[k].text[0]); };
    for (qsizetype k = 1; k + 1 < line.glyphs.size(); ++k) {
        PiiGlyph& g = line.glyphs[k];
        if ((g.text != u"/" && g.text != u"／") || !(digit(k - 1) || unit(k - 1, u"年月")) || !(digit(k + 1) || unit(k + 1, u"月日目")))
            continue;
        // (The piece of stroke at the middle of its box: the box can take
        // in a neighbour's edge.)
        QRect ink;
        const QRect box(QPoint(g.box.left(), line.box.top()), QPoint(g.box.right(), line.box.bottom()));
        for (const QRect& piece : strokePieces(grey, box))
            if (piece.left() <= box.center().x() && piece.right() >= box.center().x())
                ink = piece;
        if (ink.width() < 4 || ink.height() < 8)
            continue;
        bool bar = false;
        for (int y = ink.top(); y <= ink.top() + ink.height() / 4 && !bar; ++y) {
            int inked = 0;
            for (int x = ink.left(); x <= ink.right(); ++x)
                inked += strokeAt(grey, x, y) ? 1 : 0;
            bar = 3 * inked >= 2 * ink.width();
        }
        if (!bar)
            continue;
        readAs(line, k, u'7');
    }
}

// What recognition read on a horizontal line that its ink's shapes give
// otherwise: 様 read as 欄, a dash between digits read as a dot or a kana,
// a 7 read as a slash.
void readOtherwiseByShape(PiiLine& line, const QImage& grey)
{
    samaReadAsRan(line, grey);
    dashReadOtherwise(line, grey);
    sevenReadAsSlash(line, grey);
}

// Across, a horizontal line is the rows of its type: recognition's box
// often reaches well above and below it (over specks, strokes of the lines
// around, or a second row of type). The rows of ink that hold its
// characters; a line without character boxes, all its rows.
QRect typeRows(const PiiLine& line, const QImage& grey)
{
    QRect across;
    for (const QRect& row : inkRows(line.box, grey)) {
        const bool holdsCharacters = line.glyphs.isEmpty() || std::any_of(line.glyphs.begin(), line.glyphs.end(), [&](const PiiGlyph& g) {
            return g.box.center().y() >= row.top() && g.box.center().y() <= row.bottom();
        });
        if (holdsCharacters)
            across = across.united(row);
    }
    if (across.isEmpty())
        return line.box;
    return QRect(QPoint(line.box.left(), across.top()), QPoint(line.box.right(), across.bottom()));
}

// The page's recognised lines for the finder. A vertical line's characters
// are placed along its ink, not by the boxes recognition shares out.
QVector<PiiLine> piiLines(const PageText& text, const QImage& grey)
{
    QVector<PiiLine> out;
    for (const RecognizedBlock& block : text.blocks) {
        for (const RecognizedLine& l : block.lines) {
            if (l.vertical) {
                PiiLine p;
                p.text = l.text;
                p.vertical = true;
                // Along the rows its strokes cross; where the reading begins
                // or ends with a mark such as a full stop (the recogniser
                // reads specks of noise so), over the specks at that end too.
                p.box = verticalInkExtent(l.box, grey, true, false);
                static const QString dots = QStringLiteral(".,:;'`・･·．，：；、。");
                const QString t = l.text.trimmed();
                if (!t.isEmpty() && (dots.contains(t.front()) || dots.contains(t.back()))) {
                    const QRect withSpecks = verticalInkExtent(l.box, grey);
                    if (dots.contains(t.front()))
                        p.box.setTop(std::min(p.box.top(), withSpecks.top()));
                    if (dots.contains(t.back()))
                        p.box.setBottom(std::max(p.box.bottom(), withSpecks.bottom()));
                }
                out.append(p);
            } else {
                out.append(piiLine(l));
                out.back().box = typeRows(out.back(), grey);
                readOtherwiseByShape(out.back(), grey);
            }
        }
    }
    return out;
}

// The blank down a column (`band`: its ink) that ends it: within a number
// the blank around a 一 (or between two, or beside a turned hyphen) is
// nearly a character high, so only a blank beyond that, a whole empty cell.
int blankEndingColumn(const QRect& band)
{
    return std::max(8, band.width() * 5 / 4);
}

// A column the layout cut short of its ink (its first or last characters
// read into no line): a match that ends where its line ends reaches on down
// the column over the ink that follows, and one that begins where its line
// begins reaches up over the ink before it, each up to a blank a character
// high. A name (高橋　直樹) goes on over one blank cell between family and
// given name, to a given name of a few characters that ends the column's ink.
// Ink a horizontal line was read from is no part of the column: a number the
// layout cut off a horizontal line into a column of its own (…栄1丁目12番 /
// 9号, the 号 a column alone, the 9 another) reaches no further than the
// line above or below it.
void reachAlongColumn(QVector<PiiHit>& hits, const QVector<PiiLine>& lines, const QImage& grey)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    auto inkUntilBlank = [&](const QRect& band, int from, int step) {
        return Redaction::lastInkAlong(band, grey, from, step, blankEndingColumn(band));
    };
    // The first row past the column's end (`step` 1) or before its head (-1)
    // that a horizontal line across it takes (one of a few characters along
    // at least, no reading of a character or two of the column itself): ink
    // that runs on into it is that line's, and the column does not reach.
    auto lineAcross = [&](const QRect& band, int step) {
        int edge = step > 0 ? grey.height() : -1;
        for (const PiiLine& o : lines) {
            if (o.vertical || o.box.width() < 3 * band.width() || o.box.right() < band.left() || o.box.left() > band.right())
                continue;
            if (step > 0 && o.box.top() > band.bottom())
                edge = std::min(edge, o.box.top());
            else if (step < 0 && o.box.bottom() < band.top())
                edge = std::max(edge, o.box.bottom());
        }
        return edge;
    };
    for (PiiHit& h : hits) {
        if (!h.vertical || h.line < 0 || h.line >= lines.size())
            continue;
        const PiiLine& l = lines[h.line];
        const QRect band = l.box.intersected(grey.rect());
        if (band.isEmpty())
            continue;
        const QString line = QString(l.text).remove(blanks), match = QString(h.text).remove(blanks);
        if (line.endsWith(match)) {
            int last = inkUntilBlank(band, band.bottom() + 1, 1);
            const int below = lineAcross(band, 1);
            if (last >= below)
                last = band.bottom();
            int end = last > band.bottom() ? last : band.bottom();
            if (h.kind == u"name") {
                const int w = std::max(8, band.width());
                const int given = Redaction::lastInkAlong(band, grey, end + 1, 1, w * 8 / 5);
                if (given > end && given < below && given - end <= w * 6 && end - h.box.top() <= w * 5)
                    end = given;
            }
            if (end > band.bottom())
                h.box.setBottom(std::min(grey.height() - 1, std::max(h.box.bottom(), end + 3)));
        }
        if (line.startsWith(match)) {
            const int first = inkUntilBlank(band, band.top() - 1, -1);
            if (first < band.top() && first > lineAcross(band, -1))
                h.box.setTop(std::max(0, std::min(h.box.top(), first - 3)));
        }
    }
}

// How wide a column's type is: the stretch across it where its rows have ink.
int inkWidth(const QRect& column, const QImage& grey)
{
    const QRect r = column.intersected(grey.rect());
    if (r.isEmpty())
        return column.width();
    std::vector<int> ink(size_t(r.width()), 0);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            ink[size_t(x - r.left())] += row[x] < 150 ? 1 : 0;
    }
    const int least = std::max(3, r.height() / 30);
    int first = -1, last = -1;
    for (int x = 0; x < r.width(); ++x) {
        if (ink[size_t(x)] >= least) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    return first < 0 ? column.width() : last - first + 1;
}

// The type size of `columns` (not empty): the median of their ink widths.
int typeWidthOf(const std::vector<QRect>& columns, const QImage& grey)
{
    std::vector<int> widths;
    for (const QRect& column : columns)
        widths.push_back(inkWidth(column, grey));
    std::nth_element(widths.begin(), widths.begin() + qsizetype(widths.size() / 2), widths.end());
    return widths[widths.size() / 2];
}

// How far the ink in `cell` reaches across the column and along it (rows
// and columns of a speck's few pixels do not count).
QSize strokeExtent(const QImage& grey, const QRect& cell)
{
    const QRect r = cell.intersected(grey.rect());
    if (r.isEmpty())
        return QSize();
    std::vector<int> across(size_t(r.width()), 0), along(size_t(r.height()), 0);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            if (row[x] < 150) {
                ++across[size_t(x - r.left())];
                ++along[size_t(y - r.top())];
            }
        }
    }
    auto extent = [](const std::vector<int>& ink) {
        int first = -1, last = -1;
        for (size_t k = 0; k < ink.size(); ++k) {
            if (ink[k] >= 3) {
                if (first < 0)
                    first = int(k);
                last = int(k);
            }
        }
        return first < 0 ? 0 : last - first + 1;
    };
    return QSize(extent(across), extent(along));
}

// Whether any stroke crosses the rows of `cell`.
bool strokeAlong(const QImage& grey, const QRect& cell)
{
    const QRect r = cell.intersected(grey.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (strokeAt(grey, x, y))
                return true;
    return false;
}

// Whether the ink in `cell` is one stroke lying across the column: 一
// upright, where a dash the vertical setting turned stands along it.
bool lyingStroke(const QImage& grey, const QRect& cell)
{
    const QSize ink = strokeExtent(grey, cell);
    return ink.height() > 0 && ink.width() >= 3 * ink.height();
}

// Whether the ink in `cell` is one bare stroke standing along the column: a
// dash the vertical setting turned, which the vertical model reads as 1, |
// or !. A 1 set upright has its flag (and a foot) across it, which take
// it to twice its stem's thickness and more. A bare stroke stands four
// times as high as it is wide at least: a turned dash is 7 pixels by 32
// in 46-pixel type, and a soft scan thickens it by a pixel or two on each
// side (6 by 28 in 40-pixel type blurred by 2 px).
bool standingStroke(const QImage& grey, const QRect& cell)
{
    const QSize ink = strokeExtent(grey, cell);
    return ink.width() > 0 && ink.height() >= 4 * ink.width();
}

// The second reading of a column of numerals, tidied where the vertical
// model goes wrong in its usual ways: O and ニ for 〇 and 二 among numerals
// (and a cell's セ or ヒ and ル for 七 and 九),
// a dash read as 1, ! or | (or twice) between kanji numerals, a hyphen
// between digits read as an apostrophe, and a stray character read into
// the gap between two numerals.
PiiLine tidiedNumerals(PiiLine line)
{
    static const QString kanji = QStringLiteral("〇一二三四五六七八九");
    static const QString dashes = QStringLiteral("ー―－‐-一|!丨");
    auto text = [&](qsizetype k) { return k >= 0 && k < line.glyphs.size() ? line.glyphs[k].text : QString(); };
    auto isKanji = [&](qsizetype k) { return text(k).size() == 1 && kanji.contains(text(k)[0]); };
    auto isDash = [&](qsizetype k) { return text(k).size() == 1 && dashes.contains(text(k)[0]) && text(k) != u"一"; };
    auto isDigitLike = [&](qsizetype k) {
        const QString t = text(k);
        return t.size() == 1 && (isKanji(k) || t[0].isDigit() || QStringView(u"Oo○ニ").contains(t[0]));
    };
    // What a dash set in the column reads as besides a dash.
    auto isMark = [&](qsizetype k) { return text(k).size() == 1 && QStringView(u"1!|lI").contains(text(k)[0]); };
    auto isDashOrMark = [&](qsizetype k) { return isDash(k) || isMark(k); };
    // Blurred, 十 comes back as a plus among kanji numerals (八月二十二日 read
    // as 八月ニ+ニ日), or beside the unit of a date (十月, 二十日).
    auto kanjiLike = [&](qsizetype k) { return isKanji(k) || text(k) == u"ニ"; };
    auto dateUnit = [&](qsizetype k) { return text(k).size() == 1 && QStringView(u"年月日").contains(text(k)[0]); };
    for (qsizetype k = 0; k < line.glyphs.size(); ++k) {
        QString& t = line.glyphs[k].text;
        if ((t == u"+" || t == u"＋") && (kanjiLike(k - 1) || kanjiLike(k + 1)) && (kanjiLike(k - 1) || dateUnit(k - 1))
            && (kanjiLike(k + 1) || dateUnit(k + 1)))
            t = QStringLiteral("十");
    }
    for (qsizetype k = 0; k < line.glyphs.size(); ++k) {
        QString& t = line.glyphs[k].text;
        if ((t == u"O" || t == u"o" || t == u"ニ") && (isDigitLike(k - 1) || isDigitLike(k + 1)))
            t = t == u"ニ" ? QStringLiteral("二") : QStringLiteral("〇");
        // (ニ beside 十 is 二 as well: 二十, 十二.)
        if (t == u"ニ" && (text(k - 1) == u"十" || text(k + 1) == u"十"))
            t = QStringLiteral("二");
        // Read a cell at a time, 七 comes back as セ (or, blurred, as ヒ or
        // も) beside a numeral, and 九 as ル between two (八セル一 for 八七九一,
        // 〒〇も〇1四九三九 for 〒〇七〇―四九三九).
        if ((t == u"セ" || t == u"ヒ" || t == u"も") && (isDigitLike(k - 1) || isDigitLike(k + 1)))
            t = QStringLiteral("七");
        if (t == u"ル" && isDigitLike(k - 1) && (isDigitLike(k + 1) || text(k + 1) == u"セ"))
            t = QStringLiteral("九");
    }
    // A bracket of a pair around up to four numerals stands where it was
    // read: （〇六）九一三〇 keeps the bracket after 六.
    auto areaCodeBracket = [&](qsizetype k) {
        const bool opening = text(k) == u"(" || text(k) == u"（", closing = text(k) == u")" || text(k) == u"）";
        for (qsizetype j = 2; (opening || closing) && j <= 5; ++j) {
            const QString other = text(opening ? k + j : k - j);
            if (opening ? (other == u")" || other == u"）") : (other == u"(" || other == u"（"))
                return true;
        }
        return false;
    };
    // A character between a numeral and a numeral or dash that is no unit
    // of a number (年, 番, 号 …) was read into the gap between them; so was
    // one between 〒 and the postcode's first numeral.
    static const QString units = QStringLiteral("十百千万年月日丁目番地号室階円歳才");
    QVector<PiiGlyph> kept;
    for (qsizetype k = 0; k < line.glyphs.size(); ++k) {
        const bool unit = text(k).size() == 1 && units.contains(text(k)[0]);
        const bool betweenNumerals = (isKanji(k - 1) || isDashOrMark(k - 1)) && (isKanji(k + 1) || isDashOrMark(k + 1))
                                     && (isKanji(k - 1) || isKanji(k + 1));
        const bool between = betweenNumerals || (text(k - 1) == u"〒" && isDigitLike(k + 1));
        const bool stray = !unit && !areaCodeBracket(k) && !isDigitLike(k) && !isDashOrMark(k) && between;
        if (stray)
            continue;
        kept.append(line.glyphs[k]);
    }
    line.glyphs = kept;
    for (qsizetype k = 0; k < line.glyphs.size(); ++k) {
        const QString t = text(k);
        if (isMark(k) && ((isKanji(k - 1) && isKanji(k + 1)) || (isKanji(k - 1) && isDash(k + 1)) || (isDash(k - 1) && isKanji(k + 1))))
            line.glyphs[k].text = QStringLiteral("ー");
        // A hyphen turned in the column comes back as an apostrophe.
        if (t.size() == 1 && QStringView(u"'’‘′＇`").contains(t[0]) && isDigitLike(k - 1) && isDigitLike(k + 1))
            line.glyphs[k].text = QStringLiteral("-");
    }
    kept.clear();
    for (qsizetype k = 0; k < line.glyphs.size(); ++k) {
        // A dash read twice stands once.
        if (isDash(k) && !kept.isEmpty() && dashes.contains(kept.back().text) && kept.back().text != u"一") {
            kept.back().box = kept.back().box.united(line.glyphs[k].box);
            continue;
        }
        kept.append(line.glyphs[k]);
    }
    line.glyphs = kept;
    line.text.clear();
    for (const PiiGlyph& g : line.glyphs)
        line.text += g.text;
    return line;
}

// The page's columns, each as the layout gave it across (a second reading
// needs room around the ink) and as its own band of ink, where what that
// reading finds is placed.
struct PageColumns {
    std::vector<QRect> columns, bands;
};

int lineEmOf(const PageText& text);

// The stretches across `band` (a line's band of ink) where strokes run
// along, apart where a blank of half a character (`em`) or more runs down
// the whole band: its columns, and slivers and specks too.
std::vector<std::pair<int, int>> inkStretchesAcross(const QRect& band, const QImage& grey, int em)
{
    std::vector<std::pair<int, int>> out;
    const QRect r = band.intersected(grey.rect());
    if (r.isEmpty())
        return out;
    const std::vector<int> ink = strokeInkAcross(grey, r);
    const int blankAtLeast = std::max(6, em / 2);
    int blank = 0;
    for (int x = 0; x < r.width(); ++x) {
        if (ink[size_t(x)] < 2) {
            ++blank;
            continue;
        }
        if (!out.empty() && blank < blankAtLeast)
            out.back().second = r.left() + x;
        else
            out.emplace_back(r.left() + x, r.left() + x);
        blank = 0;
    }
    return out;
}

// The columns of ink across `band`. Within a column the strokes of its
// characters together fill its width; between two columns lies the blank
// the type is set apart by. A stretch less than half as wide as the widest
// is none: a sliver of the next column's strokes at the band's edge, or
// specks.
std::vector<std::pair<int, int>> columnsAcross(const QRect& band, const QImage& grey, int em)
{
    std::vector<std::pair<int, int>> out = inkStretchesAcross(band, grey, em);
    int widest = 0;
    for (const auto& [from, to] : out)
        widest = std::max(widest, to - from + 1);
    std::erase_if(out, [&](const auto& c) { return (c.second - c.first + 1) * 2 < widest; });
    return out;
}

// A column's band of ink (`band`, as verticalInkExtent() finds it within
// the layout's box `box`) taken on across over the ink beyond the box where
// the box cut the column: the layout's box can lie a third of a character
// off its column's ink, its edge running down the column's strokes, and
// every cell read from it is cut. The box cut the column on a side where
// the band, narrower than the page's characters (four thirds of `em`, the
// lines' median thickness), reaches the box's edge, and the ink there, a
// stroke's width on from it, is as thick as in the band's middle (at a
// column's own edge it thins out to the ends of a few strokes). There the
// band goes on over the ink beyond up to the first blank, the band then no
// wider than a character and a little (a character and a half of `em`). A
// box can cut a column of kanji to the page's `em` itself, three quarters
// of its characters' width: 電話番号：（〇七〇）on a crooked page, its box a
// quarter of each character short, read as 午話番号：ヘつヒつ (a 〇 cut on
// one side reads as つ, a 七 as ヒ). `band` otherwise.
QRect columnBoxCut(const QRect& band, const QRect& box, const QImage& grey, int em)
{
    const QRect r = band.intersected(grey.rect());
    if (r.isEmpty() || r.width() * 3 >= em * 4)
        return band;
    const int room = em * 3 / 2 - r.width();
    const QRect wide = r.adjusted(-room, 0, room, 0).intersected(grey.rect());
    const std::vector<int> ink = strokeInkAcross(grey, wide, inkGreyOf(grey, r));
    auto inkAt = [&](int x) { return ink[size_t(x - wide.left())]; };
    std::vector<int> within;
    for (int x = r.left(); x <= r.right(); ++x)
        within.push_back(inkAt(x));
    std::nth_element(within.begin(), within.begin() + qsizetype(within.size() / 2), within.end());
    const int middle = within[within.size() / 2];
    // The ink at the edge is the most over a stroke's width from it on out:
    // the box's edge can run down the blank between two standing strokes
    // (down 〒三六四ー一六九八 between the two strokes inside 四), where a
    // single line of pixels down the column has only the bars across it.
    auto edgeInk = [&](int edge, int step) {
        int most = 0;
        for (int x = edge, k = 0; k <= std::max(2, em / 8) && x >= wide.left() && x <= wide.right(); x += step, ++k)
            most = std::max(most, inkAt(x));
        return most;
    };
    auto beyond = [&](int edge, int step) {
        if (edgeInk(edge, step) * 2 < middle)
            return edge;
        int last = edge;
        for (int x = edge + step; x >= wide.left() && x <= wide.right() && inkAt(x) >= 2; x += step)
            last = x;
        return last;
    };
    QRect out = band;
    if (r.left() <= box.left() + 1)
        out.setLeft(beyond(r.left(), -1));
    if (r.right() >= box.right() - 1)
        out.setRight(beyond(r.right(), +1));
    return out;
}

// The columns a vertical line's box (`box`, its band of ink `band`) cuts
// at its edges without taking them in: a sliver of strokes at the box's
// edge, apart from its band, that goes on beyond the edge into a column
// (ご担当：佐藤　恵子 between 敬具 and a number, the layout's two lines
// beside it each taking a few pixels of its strokes and neither reading
// it). Each such column's band of ink, taken across its whole width.
// The line's own columns are those columnsAcross() finds in its band, not
// the whole band: the band keeps a sliver a third as wide as its column
// (敬具, and the edge of 氏名：高橋　直樹 beside it).
std::vector<QRect> columnsCutAtEdges(const QRect& box, const QRect& band, const QImage& grey, int em)
{
    std::vector<QRect> out;
    const QRect rows = verticalInkExtent(box, grey, false);
    const std::vector<std::pair<int, int>> own = columnsAcross(band, grey, em);
    for (const auto& [from, to] : inkStretchesAcross(rows, grey, em)) {
        const bool atEdge = from <= box.left() + 1 || to >= box.right() - 1;
        const bool ofOwn = own.empty() ? from <= band.right() && to >= band.left()
                                       : std::any_of(own.begin(), own.end(), [&](const auto& c) { return from <= c.second && to >= c.first; });
        if (!atEdge || ofOwn || to - from + 1 >= em / 2)
            continue;
        const QRect sliver = verticalInkExtent(QRect(QPoint(from, box.top()), QPoint(to, box.bottom())), grey);
        const QRect whole = columnBoxCut(sliver, box, grey, em);
        if (whole.width() >= em / 2 && whole.height() >= em)
            out.push_back(whole);
    }
    return out;
}

// The page's columns. A line whose band of ink holds more than one column
// (the layout can take a short column and part or all of the one beside it
// for one line: ご担当：田中　翔太 and the number in the next column, a name
// and a sliver of the address beside it) gives each of its columns instead,
// with a quarter of a character's room on either side, along the line's
// stretch; a column another line gives already is left to that line.
PageColumns pageColumns(const PageText& text, const QImage& grey)
{
    PageColumns out;
    const int em = lineEmOf(text);
    PageColumns parts, cuts;
    for (const RecognizedBlock& block : text.blocks) {
        for (const RecognizedLine& l : block.lines) {
            if (!l.vertical)
                continue;
            const QRect band = verticalInkExtent(l.box, grey);
            for (const QRect& cut : columnsCutAtEdges(l.box, band, grey, em)) {
                cuts.columns.push_back(QRect(QPoint(cut.left() - em / 4, cut.top()), QPoint(cut.right() + em / 4, cut.bottom())));
                cuts.bands.push_back(cut);
            }
            const std::vector<std::pair<int, int>> across = columnsAcross(band, grey, em);
            const bool oneColumn = across.empty() || (across.size() == 1 && (across[0].second - across[0].first + 1) * 5 >= band.width() * 4);
            if (oneColumn) {
                // A column the layout's box cut is read across its whole
                // band, with a quarter of a character's room on either side.
                // A box the layout took wider than the column (over a
                // sliver of the next column's strokes, or a speck beside
                // it) is read no further than that room either: the
                // sliver read with the column garbles every reading.
                const QRect whole = columnBoxCut(band, l.box, grey, em);
                QRect column = verticalInkExtent(l.box, grey, false);
                if (whole != band) {
                    column.setLeft(whole.left() - em / 4);
                    column.setRight(whole.right() + em / 4);
                } else {
                    column.setLeft(std::max(column.left(), whole.left() - em / 4));
                    column.setRight(std::min(column.right(), whole.right() + em / 4));
                }
                out.columns.push_back(column);
                out.bands.push_back(whole);
                continue;
            }
            // A column at the box's edge can go on beyond it: the layout
            // cut it between two lines (ご担当：鈴木　太郎, most of it in
            // one line with 敬具 and the rest in the next with the number
            // beside it). It is read across its whole band too.
            for (const auto& [from, to] : across) {
                const QRect along(QPoint(from - em / 4, l.box.top()), QPoint(to + em / 4, l.box.bottom()));
                QRect column = verticalInkExtent(along, grey, false);
                const QRect band = verticalInkExtent(along, grey);
                const QRect whole = columnBoxCut(band, l.box, grey, em);
                if (whole != band) {
                    column.setLeft(whole.left() - em / 4);
                    column.setRight(whole.right() + em / 4);
                }
                parts.columns.push_back(column);
                parts.bands.push_back(whole);
            }
        }
    }
    // A column cut at a box's edge is taken once, where no line or part
    // gives it already (the lines on either side of it both cut it).
    auto given = [&](const QRect& part, size_t upTo) {
        return std::any_of(out.bands.begin(), out.bands.begin() + qsizetype(upTo), [&](const QRect& b) {
            const QRect both = b.intersected(part);
            return qint64(both.width()) * both.height() * 5 >= qint64(part.width()) * part.height() * 4;
        });
    };
    const size_t whole = out.bands.size();
    for (size_t k = 0; k < parts.bands.size(); ++k) {
        if (given(parts.bands[k], whole))
            continue;
        out.columns.push_back(parts.columns[k]);
        out.bands.push_back(parts.bands[k]);
    }
    for (size_t k = 0; k < cuts.bands.size(); ++k) {
        if (given(cuts.bands[k], out.bands.size()))
            continue;
        out.columns.push_back(cuts.columns[k]);
        out.bands.push_back(cuts.bands[k]);
    }
    return out;
}

// The page's columns (`columns` and `bands` as pageColumns() gives them)
// that the layout ended short of their ink, taken on along it up to a
// blank a character high (`blanks` 2: two, see columnInkAlong).
PageColumns columnsCutShort(const std::vector<QRect>& columns, const std::vector<QRect>& bands, const QImage& grey, int blanks = 1)
{
    PageColumns out;
    for (size_t k = 0; k < columns.size(); ++k) {
        const auto [top, bottom] = columnInkAlong(bands[k], grey, blanks);
        if (top >= bands[k].top() && bottom <= bands[k].bottom())
            continue;
        out.columns.push_back(QRect(QPoint(columns[k].left(), top), QPoint(columns[k].right(), bottom)));
        out.bands.push_back(QRect(QPoint(bands[k].left(), top), QPoint(bands[k].right(), bottom)));
    }
    return out;
}

// Each character of a second reading keeps its place down the column and
// takes the width of the column's band of ink.
void placeOnBand(PiiLine& line, const QRect& band)
{
    for (PiiGlyph& g : line.glyphs)
        g.box = QRect(band.left(), g.box.top(), band.width(), g.box.height());
}

// The columns of ink across `band`, a band wider than two characters: the
// first reading can take two or three columns side by side for one line (a
// garbled reading), and a number read there would get a box across all of
// them. Each column columnsAcross() finds there at least half a character
// wide is one, with its own extent along the band. Empty where the band
// shows fewer than two such columns.
std::vector<QRect> columnsOfWideBand(const QRect& band, const QImage& grey, int em)
{
    std::vector<QRect> out;
    const QRect r = band.intersected(grey.rect());
    if (r.isEmpty() || r.width() <= 2 * em)
        return out;
    for (const auto& [from, to] : columnsAcross(r, grey, em)) {
        if (to - from + 1 < em / 2)
            continue;
        const QRect piece = verticalInkExtent(QRect(QPoint(from, r.top()), QPoint(to, r.bottom())), grey, false);
        if (piece.height() >= em)
            out.push_back(piece);
    }
    if (out.size() < 2)
        out.clear();
    return out;
}

// `columns` and their `bands` of ink put in the order a vertical page is
// read in: tier by tier from the top (a tier: columns that lie across one
// another's stretch, one after another), each tier's columns from right to
// left, and pieces of one column (across the same stretch of the page)
// from the top. The layout's columns come in its blocks' order, and those
// found after it (ink no line covers, a column the layout missed) at the
// end; there a column of a number, read after the addressee's column
// beside an address, went on with the address as read (中村太郎殿, then
// 四二四七　一九七九).
void inReadingOrder(std::vector<QRect>& columns, std::vector<QRect>& bands)
{
    const size_t n = bands.size();
    // Each band's group as `related` joins them, one after another: the
    // least index among the bands so joined.
    auto groups = [&](auto related) {
        std::vector<size_t> group(n);
        std::iota(group.begin(), group.end(), size_t(0));
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t a = 0; a < n; ++a)
                for (size_t b = 0; b < n; ++b)
                    if (group[b] < group[a] && related(bands[a], bands[b])) {
                        group[a] = group[b];
                        changed = true;
                    }
        }
        return group;
    };
    const std::vector<size_t> tier = groups([](const QRect& a, const QRect& b) { return a.top() <= b.bottom() && b.top() <= a.bottom(); });
    const std::vector<size_t> column = groups([](const QRect& a, const QRect& b) {
        const int overlap = std::min(a.right(), b.right()) - std::max(a.left(), b.left()) + 1;
        return overlap * 2 >= std::min(a.width(), b.width());
    });
    std::vector<int> tierTop(n, std::numeric_limits<int>::max()), columnRight(n, std::numeric_limits<int>::min());
    for (size_t k = 0; k < n; ++k) {
        tierTop[tier[k]] = std::min(tierTop[tier[k]], bands[k].top());
        columnRight[column[k]] = std::max(columnRight[column[k]], bands[k].right());
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::tuple(tierTop[tier[a]], -columnRight[column[a]], bands[a].top())
               < std::tuple(tierTop[tier[b]], -columnRight[column[b]], bands[b].top());
    });
    std::vector<QRect> c, b;
    for (const size_t k : order) {
        c.push_back(columns[k]);
        b.push_back(bands[k]);
    }
    columns = std::move(c);
    bands = std::move(b);
}

// Pieces of one column the layout took for two lines (〒568― and 7929 at
// the head of a column) are one column again: a piece that starts less
// than an em below another one's end (or before it), across the same
// stretch of the page. A blank a character high (the 　 before an address)
// keeps them apart, but not two short pieces (under six characters each)
// two characters apart at most: a number set in groups with a blank
// between (4243 7540 1897), each group a line of its own. A 一 facing that
// blank has its stroke at its cell's middle, and the blank reaches on over
// half of its cell (八五四一　六六九九): a piece whose end there is one
// lying stroke gets half a character more.
void joinColumnPieces(std::vector<QRect>& columns, std::vector<QRect>& bands, int em, const QImage& grey)
{
    // Whether the piece `band`'s ink at its foot (`atFoot`) or head is one
    // stroke lying across it: rows of ink no more than a fifth of a
    // character thick, a blank between them and the rest of the piece
    // within half a character, and ink across at least three times as wide.
    // Ink is taken at the grey a soft column's cells are read at
    // (inkGreyOf): blurred, a 一's thin bar is lighter than 150 but at its
    // end.
    auto lyingAtEnd = [&](const QRect& band, bool atFoot) {
        const QRect r = band.intersected(grey.rect());
        if (r.height() < em)
            return false;
        const int inkGrey = inkGreyOf(grey, r);
        const int step = atFoot ? -1 : 1, from = atFoot ? r.bottom() : r.top();
        int thick = 0, left = r.right() + 1, right = r.left() - 1;
        for (int k = 0; k < em / 2; ++k) {
            const uchar* row = grey.constScanLine(from + step * k);
            int ink = 0;
            for (int x = r.left(); x <= r.right(); ++x) {
                if (row[x] < inkGrey) {
                    ++ink;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
            if (ink < 3)
                return thick > 0 && thick * 5 <= em && (right - left + 1) >= 3 * thick;
            ++thick;
        }
        return false;
    };
    // Whether each column is short pieces only.
    std::vector<bool> shortPieces;
    for (const QRect& b : bands)
        shortPieces.push_back(b.height() < 6 * em);
    for (size_t k = 0; k < bands.size(); ++k) {
        for (size_t j = 0; j < bands.size(); ++j) {
            if (j == k)
                continue;
            const QRect& upper = bands[k];
            const QRect& lower = bands[j];
            const int overlap = std::min(upper.right(), lower.right()) - std::max(upper.left(), lower.left()) + 1;
            const int gap = lower.top() - upper.bottom() - 1;
            const bool twoShort = shortPieces[k] && shortPieces[j];
            int blankAtMost = twoShort ? 2 * em : em;
            if (twoShort && gap > blankAtMost && gap <= 3 * em)
                blankAtMost += (lyingAtEnd(upper, true) ? em / 2 : 0) + (lyingAtEnd(lower, false) ? em / 2 : 0);
            if (overlap * 2 < std::min(upper.width(), lower.width()) || lower.top() < upper.top() || gap > blankAtMost)
                continue;
            bands[k] = upper.united(lower);
            columns[k] = columns[k].united(columns[j]);
            shortPieces[k] = shortPieces[k] && shortPieces[j];
            bands.erase(bands.begin() + qsizetype(j));
            columns.erase(columns.begin() + qsizetype(j));
            shortPieces.erase(shortPieces.begin() + qsizetype(j));
            k = size_t(-1); // from the start again: the joined column may take in another piece
            break;
        }
    }
}

// Columns to be read a cell at a time (Recognizer::readColumnCells): each
// one's cells, and its band of ink.
struct CellColumns {
    std::vector<std::vector<QRect>> cells;
    std::vector<QRect> bands;
};

// Adds the column whose ink `band` shows (taken on along its ink) to
// `columns`, unless it has no cells, more than `mostCells`, or one read
// already covers most of it.
void addCellColumn(CellColumns& columns, const QRect& band, const QImage& grey, int em, size_t mostCells)
{
    const auto [top, bottom] = columnInkAlong(band, grey);
    const QRect along(QPoint(band.left(), std::min(top, band.top())), QPoint(band.right(), std::max(bottom, band.bottom())));
    const bool readAlready = std::any_of(columns.bands.begin(), columns.bands.end(), [&](const QRect& b) {
        const QRect both = b.intersected(along);
        return qint64(both.width()) * both.height() * 5 >= qint64(along.width()) * along.height() * 4;
    });
    if (readAlready)
        return;
    std::vector<QRect> cells = columnCells(grey, along, em);
    if (cells.empty() || cells.size() > mostCells)
        return;
    columns.cells.push_back(std::move(cells));
    columns.bands.push_back(along);
}

// Whether a reading of a column is a few kanji and one character after
// them (marks and blanks aside): an addressee (山田太郎殿) or a signature.
bool mayBeAddressee(const QString& reading)
{
    static const QRegularExpression kanjiAndOne(QStringLiteral("^[\\p{Han}々]{2,7}\\S$"));
    QString t;
    for (const QChar c : reading)
        if (!c.isSpace() && !c.isPunct())
            t += c;
    return kanjiAndOne.match(t).hasMatch();
}

// Whether a column read cell by cell (`read`, on its band of ink `band`,
// `last` its last cell) stands where an addressee does: a family and a
// given name of a few kanji each, a blank cell between them and one more
// before a last character of full size (an honorific fills its square), in
// the column next after an address (`pageHits`: what the page shows so far),
// beside it. At the head of a letter that last character is the honorific
// however it reads: in Noto Serif every reading takes 殿 for another kanji
// (万, 左), alone in its cell too.
// A name set solid before its honorific, no blank cell between (鈴木翔太殿),
// stands so too where its last character reads alone (`alone`) as another
// kanji than among its cells, or where no reading of the column by the
// vertical model (`readings`, two at least) ends in the kanji the cells
// give: a word's last kanji reads the same both ways, and most readings
// give it; an honorific no reading knows comes back as a different kanji
// from each (in IPAex on a soft scan, 殿 as 暴 among its cells and 間 alone;
// in small Noto Sans blurred by 2 px, as 典 among its cells and alone, and
// as 穫, 駿 or 肛 down the column).
bool inAddresseesPlace(const QString& read, const QString& alone, const QStringList& readings, const QRect& band, const QRect& last,
                       int em, const QVector<PiiHit>& pageHits, const QImage& grey)
{
    static const QRegularExpression nameThenOne(QStringLiteral("^[\\p{Han}々]{1,4}\\s+[\\p{Han}々]{1,4}\\s+\\p{Han}$"),
                                                QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression solidNameThenOne(QStringLiteral("^[\\p{Han}々]{3,6}(\\p{Han})$"),
                                                     QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch solid = solidNameThenOne.match(read);
    const bool readOtherwiseAlone = solid.hasMatch() && alone.size() == 1 && alone[0].isLetter() && alone != solid.captured(1);
    const bool readOtherwiseDown = solid.hasMatch() && readings.size() >= 2 && std::none_of(readings.begin(), readings.end(), [&](const QString& r) {
        qsizetype k = r.size() - 1;
        while (k >= 0 && !r[k].isLetter())
            --k;
        return k >= 0 && r[k] == solid.captured(1)[0];
    });
    if (!nameThenOne.match(read).hasMatch() && !readOtherwiseAlone && !readOtherwiseDown)
        return false;
    const QSize size = strokeExtent(grey, last);
    if (size.width() * 4 < band.width() * 3 || size.height() * 4 < em * 3)
        return false;
    // The address before it: across, its last column just before (to the
    // right of) this one, a blank up to two characters wide between; along,
    // beside it. An address over several columns can end in a short one
    // (二〇号) that stops above where the addressee begins: its columns
    // together stand beside it.
    for (const PiiHit& h : pageHits) {
        const int gap = h.box.left() - band.right() - 1;
        if (h.kind != u"address" || !h.vertical || gap < 0 || gap > 2 * em || h.box.top() > band.bottom())
            continue;
        QRect address = h.box;
        for (bool grew = true; grew && address.bottom() < band.top();) {
            grew = false;
            for (const PiiHit& g : pageHits) {
                const int before = g.box.left() - address.right() - 1;
                if (g.kind == u"address" && g.vertical && before >= 0 && before <= 2 * em && g.box.top() <= band.bottom()) {
                    address = address.united(g.box);
                    grew = true;
                }
            }
        }
        if (address.bottom() >= band.top())
            return true;
    }
    return false;
}

// Names in short columns that may hold an addressee (`bands`: their ink),
// read a cell at a time with the horizontal model. The vertical model
// misreads an honorific at a column's end at every size (殿 as 服, 最, 上
// or 肛), where the horizontal model, shown the characters upright one by
// one, reads it. `pageHits`: what the page shows so far; `readings`: each
// column's readings by the vertical model (see inAddresseesPlace).
QVector<PiiHit> addresseesByCells(Recognizer& recognizer, const std::vector<QRect>& bands, const std::vector<QStringList>& readings,
                                  int em, const QVector<PiiHit>& pageHits, const QImage& grey)
{
    constexpr size_t kAddresseeCells = 8;
    CellColumns columns;
    std::vector<QStringList> columnReadings;
    // (Along the rows its strokes cross: specks of noise above or below a
    // short column would add cells of nothing to it.)
    for (size_t k = 0; k < bands.size(); ++k) {
        const size_t before = columns.cells.size();
        addCellColumn(columns, verticalInkExtent(bands[k], grey, false, false), grey, em, kAddresseeCells);
        if (columns.cells.size() > before)
            columnReadings.push_back(readings[k]);
    }
    std::vector<RecognizedLine> read = recognizer.readColumnCells(grey, columns.cells, kDpi);
    // A cell that holds one stroke lying across the column is 一, however
    // it reads: a soft scan's 一 of 健一 comes back as … or as a dash.
    for (size_t k = 0; k < read.size(); ++k) {
        RecognizedLine& l = read[k];
        for (qsizetype i = 0; i < l.text.size() && size_t(i) < l.charBoxes.size(); ++i) {
            const QRect cell(columns.bands[k].left(), l.charBoxes[size_t(i)].top(), columns.bands[k].width(), l.charBoxes[size_t(i)].height());
            if (QStringView(u"…‥ー―－‐-・").contains(l.text[i]) && lyingStroke(grey, cell))
                l.text[i] = u'一';
        }
    }
    QVector<PiiHit> out;
    // Columns whose last character was read as neither 様 nor 殿: read
    // among its neighbours, a 殿 can come back as another kanji (左), where
    // the character alone, in a cell of its own, reads right (as on
    // horizontal lines, see addresseeLinesLastRead).
    std::vector<std::vector<QRect>> lastCells;
    QVector<PiiLine> lastRead;
    std::vector<QStringList> lastReadings;
    for (size_t k = 0; k < read.size(); ++k) {
        PiiLine p = piiLine(read[k]);
        p.box = columns.bands[k];
        samaReadAsRanIn(p, p.glyphs.isEmpty() ? columns.cells[k].back() : p.glyphs.back().box, grey);
        for (const PiiHit& h : findPersonalData({p}, grey.size()))
            if (h.kind == u"name")
                out.append(h);
        const QString t = p.text.trimmed();
        if (mayBeAddressee(t) && t.back().isLetter() && !t.endsWith(u'様') && !t.endsWith(u'殿') && !p.glyphs.isEmpty()) {
            lastCells.push_back({columns.cells[k].back()});
            lastRead.append(p);
            lastReadings.push_back(columnReadings[k]);
        }
    }
    const std::vector<RecognizedLine> alone = recognizer.readColumnCells(grey, lastCells, kDpi);
    for (size_t k = 0; k < alone.size(); ++k) {
        QString honorific = alone[k].text.trimmed();
        if (honorific != u"様" && honorific != u"殿") {
            if (!inAddresseesPlace(lastRead[qsizetype(k)].text.trimmed(), honorific, lastReadings[k], lastRead[qsizetype(k)].box,
                                   lastCells[k].front(), em, pageHits, grey))
                continue;
            honorific = QStringLiteral("殿");
        }
        PiiLine p = lastRead[qsizetype(k)];
        qsizetype last = p.text.size() - 1;
        while (last > 0 && p.text[last].isSpace())
            --last;
        p.text[last] = honorific[0];
        p.glyphs.back().text = honorific;
        for (const PiiHit& h : findPersonalData({p}, grey.size()))
            if (h.kind == u"name")
                out.append(h);
    }
    return out;
}

QVector<PiiHit> addressesOn(const QVector<PiiLine>& lines, const QImage& grey);
QVector<PiiHit> addressEndsReadAgain(Recognizer& recognizer, const QVector<PiiLine>& lines, const QVector<PiiHit>& hits, const QImage& grey);

QRect alongToInk(const QRect& box, bool vertical, const QImage& grey);

// Whether a horizontal line (`rows`: the rows of its type, `last` its last
// character) stands where an addressee does: its ink in three pieces with
// blanks of half a square and more between them, a family and a given name
// of a few kanji each and a last character of full size (an honorific fills
// its square), on the lines just below an address (`addresses`), across
// from it. At the head of a letter that last character is the honorific
// however it reads: in Noto Serif, on a grey scan, a 殿 read alone can come
// back as another kanji (司).
bool lineInAddresseesPlace(const QRect& rows, const QRect& last, const QVector<PiiHit>& addresses, const QImage& grey)
{
    const QRect line = rows.intersected(grey.rect());
    const int em = line.height();
    if (em < 12 || last.isEmpty())
        return false;
    std::vector<std::pair<int, int>> pieces;
    int blank = 0;
    for (int x = line.left(); x <= last.right(); ++x) {
        if (!strokeCrosses(grey, x, line)) {
            ++blank;
            continue;
        }
        if (pieces.empty() || blank * 2 >= em)
            pieces.emplace_back(x, x);
        pieces.back().second = x;
        blank = 0;
    }
    if (pieces.size() != 3 || pieces[2].first < last.left() - em / 4)
        return false;
    for (size_t k = 0; k < 2; ++k)
        if ((pieces[k].second - pieces[k].first + 1) * 2 > em * 9)
            return false;
    const QSize size = strokeExtent(grey, last);
    if (size.width() * 4 < em * 3 || size.height() * 4 < em * 3)
        return false;
    return std::any_of(addresses.begin(), addresses.end(), [&](const PiiHit& h) {
        const int gap = line.top() - h.box.bottom() - 1;
        return !h.vertical && gap >= 0 && gap <= 4 * em && h.box.left() <= line.right() && h.box.right() >= line.left();
    });
}

// Whether horizontal line `i` of `lines` (`last`: its last character)
// stands where an addressee heads a letter: the page's first line, its ink
// flush with the left edge the lines below it keep (a speck of the grain
// before it, taken into the line's box, aside), a blank line or more after
// it, its last character of full size (an honorific fills its square), and
// a letter's opening word (拝啓, 前略…) heading a line below it. (A form's
// field label stands just so at a page's head, 記入欄 with its 欄 read as
// another kanji, but opens no letter.) The opening word's second kanji
// goes by its first alone: on a grey scan every reading can take 拝啓's 啓
// for another kanji (拝音), and a line that opens on 拝 or 謹 and a kanji
// (拝啓, 拝復, 謹啓, 謹呈) opens a letter whatever that kanji reads as.
bool lineAtLettersHead(const QVector<PiiLine>& lines, qsizetype i, const QRect& last, const QImage& grey)
{
    static const QRegularExpression opening(QStringLiteral("^\\s*(?:[拝謹]\\p{Han}|急啓|前略|冠省)"));
    const QRect box = alongToInk(lines[i].box, false, grey);
    const int em = box.height();
    if (em < 12 || last.isEmpty())
        return false;
    int nextTop = std::numeric_limits<int>::max();
    bool opens = false;
    std::vector<int> lefts;
    for (qsizetype j = 0; j < lines.size(); ++j) {
        const PiiLine& l = lines[j];
        if (j == i || l.vertical || std::count_if(l.text.begin(), l.text.end(), [](QChar c) { return c.isLetterOrNumber(); }) < 2)
            continue;
        if (l.box.top() < box.top())
            return false;
        if (l.box.top() > box.bottom()) {
            nextTop = std::min(nextTop, l.box.top());
            lefts.push_back(l.box.left());
            opens = opens || opening.match(l.text).hasMatch();
        }
    }
    if (!opens || lefts.size() < 3 || nextTop - box.bottom() - 1 < em)
        return false;
    std::nth_element(lefts.begin(), lefts.begin() + qsizetype(lefts.size() / 2), lefts.end());
    if (std::abs(box.left() - lefts[lefts.size() / 2]) * 2 > em)
        return false;
    const QSize size = strokeExtent(grey, last);
    return size.width() * 4 >= em * 3 && size.height() * 4 >= em * 3;
}

// Names on horizontal lines that may be an addressee (a few kanji and one
// character after them) whose last character was read as neither 様 nor
// 殿: that character is read again alone, upright in a cell of its own,
// with the horizontal model (Recognizer::readColumnCells). Every reading of
// such a line in IPAex Mincho takes 殿 for 民, 典 or 成, where the
// character alone reads right. Where it reads wrong alone as well, a line
// in the addressee's place below an address on `lines` takes it for 殿 (see
// lineInAddresseesPlace). `lines` are the page's lines as piiLines() gives
// them, or rows read again (see doubtfulLinesReadAgain); the address above
// is looked for on those and on `around`, the page's other lines.
QVector<PiiHit> addresseeLinesLastRead(Recognizer& recognizer, const QVector<PiiLine>& lines, const QImage& grey,
                                       const QVector<PiiLine>& around = {})
{
    std::vector<std::vector<QRect>> cells;
    std::vector<qsizetype> which;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = lines[i].text.trimmed();
        if (lines[i].vertical || !mayBeAddressee(t) || !t.back().isLetter() || t.endsWith(u'様') || t.endsWith(u'殿'))
            continue;
        if (const QRect cell = lastCharacter(grey, lines[i].box); !cell.isEmpty()) {
            cells.push_back({cell});
            which.push_back(i);
        }
    }
    const std::vector<RecognizedLine> read = recognizer.readColumnCells(grey, cells, kDpi);
    const QVector<PiiHit> addresses = read.empty() ? QVector<PiiHit>() : addressesOn(around + lines, grey);
    QVector<PiiHit> out;
    for (size_t k = 0; k < read.size(); ++k) {
        QString honorific = read[k].text.trimmed();
        if (honorific != u"様" && honorific != u"殿") {
            // (At the head of a letter, only a character that reads alone as
            // another than in its line: a word's last kanji reads the same
            // both ways, an honorific no reading knows comes back as a
            // different kanji from each, 殿 as 邊 in the line and 感 alone.)
            const QString t = lines[which[k]].text.trimmed();
            const bool atHead = !t.endsWith(honorific) && lineAtLettersHead(around + lines, around.size() + which[k], cells[k].front(), grey);
            if (!atHead && !lineInAddresseesPlace(lines[which[k]].box, cells[k].front(), addresses, grey))
                continue;
            honorific = QStringLiteral("殿");
        }
        PiiLine p = lines[which[k]];
        qsizetype last = p.text.size() - 1;
        while (last > 0 && p.text[last].isSpace())
            --last;
        p.text[last] = honorific[0];
        if (!p.glyphs.isEmpty())
            p.glyphs.back().text = honorific;
        for (const PiiHit& h : findPersonalData({p}, grey.size()))
            if (h.kind == u"name")
                out.append(h);
    }
    return out;
}

// The lines of `read` (columns read again) that go on with an address on
// the page's lines (`lines`, as piiLines() gives them) or with one another:
// a building and room in the next column, or in the same one after a blank,
// that the first reading garbled (山下コーポ三〇一号室 read as 山下コー米三〇一呈室).
// Addresses a line of `read` holds on its own are left to the first
// reading, which judged that column already.
QVector<PiiHit> addressesGoingOn(const QVector<PiiLine>& lines, const QVector<PiiLine>& read, const QImage& grey)
{
    QVector<PiiHit> out;
    if (read.isEmpty())
        return out;
    const QVector<PiiHit> all = findPersonalData(lines + read, grey.size());
    std::vector<int> alone(size_t(read.size()), -1); // whether each line of `read` holds an address on its own
    for (const PiiHit& h : all) {
        if (h.kind != u"address" || h.line < lines.size())
            continue;
        int& own = alone[size_t(h.line - lines.size())];
        if (own < 0) {
            const QVector<PiiHit> found = findPersonalData({read[h.line - lines.size()]}, grey.size());
            own = std::any_of(found.begin(), found.end(), [](const PiiHit& a) { return a.kind == u"address"; }) ? 1 : 0;
        }
        if (own == 0)
            out.append(h);
    }
    return out;
}

qsizetype numbersReadByCellsStand(QVector<PiiHit>& hits, qsizetype firstTo, const QVector<PiiHit>& byCells);

// Numbers set upright down a column (kanji numerals, digits one per cell,
// with a 〒 or brackets), from a second reading of the page's columns with
// their type scaled down: the reading at full size misreads them. Columns
// that show numerals there are read once more cell by cell with the
// horizontal model (Recognizer::readColumnCells), which reads a light
// serif's kanji numerals that every reading of the column garbles. Numbers
// and dates are taken from these readings, and names (before 様 or 殿,
// after お名前 or 氏名) from the smaller readings as read: at some type
// sizes the first reading garbles a name's column (伊藤一郎様 read as
// ,例藤一訳樹。。), loses a character of it (伊藤太様) or its 様 (伊藤一郎,
// as sure of that as of any column), which these read right. Addresses
// the first reading gives as well; from the smaller readings only the lines
// that go on with one (see addressesGoingOn). `pageHits`: what the page
// shows so far (an addressee stands after an address, see
// inAddresseesPlace). `numbersByCells` takes the telephone numbers,
// postcodes and twelve-digit numbers read cell by cell (see
// numbersReadByCellsStand).
QVector<PiiHit> numbersAndNamesInColumns(Recognizer& recognizer, const PageText& text, const QVector<PiiLine>& lines,
                                         const QVector<PiiHit>& pageHits, const QImage& grey, QVector<PiiHit>& numbersByCells)
{
    // Each column is read as the layout gave it across (the reading needs
    // room around the ink) and along its ink; what it finds is placed on
    // the column's own band of ink.
    auto [columns, bands] = pageColumns(text, grey);
    if (columns.empty())
        return {};
    const int em = typeWidthOf(columns, grey);
    // A column the layout left out of every block, whose first reading the
    // recogniser did not believe (upright numerals read as a jumble): its
    // ink is read again all the same.
    for (const RecognizerParts::MissedLine& missed : RecognizerParts::findMissedLines(grey, text, em)) {
        if (!missed.vertical)
            continue;
        columns.push_back(verticalInkExtent(missed.box, grey, false));
        bands.push_back(verticalInkExtent(missed.box, grey));
    }
    // The search for missed lines joins ink over blanks up to half a
    // character only; in a light face (IPAex Gothic) a column of numerals
    // falls apart there into pieces too short for a line: a 〇's thin ring,
    // a turned dash, the lone stroke of 一. Ink no line covers, joined over
    // blanks a character high, is read too.
    // Only the rows strokes cross count: specks of noise below a column
    // join into such ink too, and would carry the column on over them.
    const size_t laidOut = columns.size();
    // (Each stretch of ink no line of `page` covers is a column, unless one
    // of the first `readBefore` columns covers half of it already.)
    auto takeInkNoLineCovers = [&](const PageText& page, size_t readBefore) {
        for (const QRect& column : columnsNoLineCovers(grey, page, em)) {
            const QRect strokes = verticalInkExtent(column, grey, false, false);
            const bool readAlready = std::any_of(columns.begin(), columns.begin() + qsizetype(readBefore), [&](const QRect& c) {
                const QRect both = c.intersected(strokes);
                return qint64(both.width()) * both.height() * 2 >= qint64(strokes.width()) * strokes.height();
            });
            if (readAlready || strokes.height() < 3 * em)
                continue;
            columns.push_back(strokes);
            bands.push_back(verticalInkExtent(column, grey, true, false));
        }
    };
    takeInkNoLineCovers(text, laidOut);
    // A band several columns wide is read as its columns, each apart (room
    // around the ink across as for the layout's columns).
    for (size_t k = 0; k < bands.size(); ++k) {
        const std::vector<QRect> parts = columnsOfWideBand(bands[k], grey, em);
        if (parts.empty())
            continue;
        bands.erase(bands.begin() + qsizetype(k));
        columns.erase(columns.begin() + qsizetype(k));
        for (size_t i = 0; i < parts.size(); ++i) {
            bands.insert(bands.begin() + qsizetype(k + i), parts[i]);
            columns.insert(columns.begin() + qsizetype(k + i), parts[i].adjusted(-em / 5, 0, em / 5, 0));
        }
        k += parts.size() - 1;
    }
    // The layout cuts a column of digits set upright short of its ink, or
    // into pieces: it takes their narrow cells for blanks and the dashes
    // between them for rules. Each column is read along its ink, and pieces
    // of one column are one. Within a number the blank between a turned
    // hyphen or bracket and a 一 or 二 beside it is about a character high
    // (〇五六四-一三九八): only a blank beyond that, a whole empty cell, ends
    // the column (as in reachAlongColumn).
    auto takeAlongInk = [&](size_t from) {
        for (size_t k = from; k < bands.size(); ++k) {
            const QRect band = bands[k].intersected(grey.rect());
            if (band.isEmpty())
                continue;
            const int blank = blankEndingColumn(band);
            const int top = lastInkAlong(band, grey, band.top() - 1, -1, blank), bottom = lastInkAlong(band, grey, band.bottom() + 1, +1, blank);
            for (QRect* r : {&bands[k], &columns[k]}) {
                r->setTop(std::min(r->top(), top));
                r->setBottom(std::max(r->bottom(), bottom));
            }
        }
    };
    takeAlongInk(0);
    // The layout can read two columns as a stack of short rows across
    // them, a character of each (比京, 須都, 町府 … for …河原町通三条上る恵 /
    // 比須町８丁目７番１３号), and the rest of one of them as a column, or
    // as ink no line covers: no line covers the other column at all. Taken
    // on along its ink, that column runs across those rows, which are
    // rows across a column (see columnsNoLineCovers); the ink they covered
    // beside it is read too.
    PageText withColumns = text;
    RecognizedBlock taken;
    taken.vertical = true;
    for (const QRect& band : bands) {
        RecognizedLine line;
        line.box = band;
        line.vertical = true;
        taken.lines.push_back(line);
    }
    withColumns.blocks.push_back(taken);
    const size_t beforeRows = columns.size();
    takeInkNoLineCovers(withColumns, beforeRows);
    takeAlongInk(beforeRows);
    joinColumnPieces(columns, bands, em, grey);
    inReadingOrder(columns, bands);
    // Which size reads a column best varies from column to column: three
    // readings, and whatever any of them finds; a fourth of the column
    // cleaned to its ink on white keeps a light serif's hairlines.
    struct Reading {
        int em;
        bool inkOnWhite;
    };
    QVector<PiiHit> out;
    // Which columns show a number in a reading.
    std::vector<bool> number(columns.size(), false);
    // `byCells`: a reading cell by cell, which has judged each cell's bare
    // stroke by its shape already (on the cell cleaned of specks, where a
    // 1's thin flag still counts).
    // `keepOnes`: a 1 stays a 1 however bare its stroke.
    auto tidied = [&](const RecognizedLine& read, const QRect& band, bool byCells = false, bool keepOnes = false) {
        PiiLine p = piiLine(read);
        for (PiiGlyph& g : p.glyphs) {
            const QRect cell(band.left(), g.box.top(), band.width(), g.box.height());
            if (byCells || g.text.size() != 1)
                continue;
            if (QStringView(u"ー―－‐-").contains(g.text[0]) && lyingStroke(grey, cell))
                g.text = QStringLiteral("一");
            else if (QStringView(u"1１|｜!！lI丨「」").contains(g.text[0]) && standingStroke(grey, cell) && !(keepOnes && g.text[0].isDigit()))
                g.text = QStringLiteral("ー");
        }
        // A mark read where no stroke crosses the column (a full stop
        // between two digits) is a speck of noise, the paper's grain.
        p.glyphs.removeIf([&](const PiiGlyph& g) {
            const QRect cell(band.left(), g.box.top(), band.width(), g.box.height());
            return g.text.size() == 1 && !g.text[0].isLetterOrNumber() && !strokeAlong(grey, cell);
        });
        p = tidiedNumerals(p);
        placeOnBand(p, band);
        p.box = band;
        return p;
    };
    auto numberKind = [](const PiiHit& h) { return h.kind == u"tel" || h.kind == u"zip" || h.kind == u"num12" || h.kind == u"birthdate"; };
    auto found = [&](const QVector<PiiLine>& again) {
        for (const PiiHit& h : findPersonalData(again, grey.size()))
            if (numberKind(h))
                out.append(h);
    };
    // Which columns read as an addressee (see addresseesByCells), and what
    // each reading gave there.
    std::vector<bool> addressee(columns.size(), false);
    std::vector<QStringList> readings(columns.size());
    // The addresses each column holds on its own in the readings, and in
    // how many readings.
    std::vector<QVector<PiiHit>> addressesRead(columns.size());
    std::vector<int> addressReadings(columns.size(), 0);
    // The first reading's lines and each reading's, and the addresses
    // going on from one line to the next there.
    QVector<PiiLine> readLines = lines;
    QVector<PiiHit> addressesGoneOn;
    for (const Reading reading : {Reading{20, false}, Reading{24, false}, Reading{28, false}, Reading{24, true}}) {
        QVector<PiiLine> again, asRead, withOnes;
        const std::vector<RecognizedLine> read = recognizer.readColumnsSmaller(grey, columns, em, reading.em, kDpi, reading.inkOnWhite);
        for (size_t k = 0; k < read.size(); ++k) {
            addressee[k] = addressee[k] || mayBeAddressee(read[k].text);
            readings[k].append(read[k].text);
            again.append(tidied(read[k], bands[k]));
            // (Tidied with its 1s kept as well: a 1 of digits set upright, a
            // bare stroke where a light sans's flag fades on a soft scan, is
            // taken for a turned dash, ０９２・１６７・７１７４ for 092・ー67・7ー74.)
            const PiiLine ones = tidied(read[k], bands[k], false, true);
            if (ones.text != again.back().text)
                withOnes.append(ones);
            // (Tidied, a 一 read as a dash is a numeral again: 七一三一 read
            // as 七一三ー, a group of a number the layout gave a line of its own.
            // A column that begins with 〒 holds a postcode however its
            // numerals read: in soft gothic type, 〒〇三六―六一六一 read as
            // 〒C:ーー六.六. where the other readings give OO大ーオズー大ーー.)
            number[k] = number[k] || Recognizer::mayHoldNumber(read[k].text) || Recognizer::mayHoldNumber(again.back().text)
                        || read[k].text.trimmed().startsWith(u'〒');
            // (A band more than two characters wide holds more than one
            // column: the first reading can take several for one line. A
            // name read there would get a box across all of them.)
            if (bands[k].width() > 2 * em)
                continue;
            PiiLine p = piiLine(read[k]);
            placeOnBand(p, bands[k]);
            p.box = bands[k];
            asRead.append(p);
            QVector<PiiHit> own;
            for (const PiiHit& h : findPersonalData({p}, grey.size()))
                if (h.kind == u"address")
                    own.append(h);
            if (!own.isEmpty()) {
                ++addressReadings[k];
                addressesRead[k] += own;
            }
        }
        found(again);
        found(withOnes);
        for (const PiiHit& h : findPersonalData(asRead, grey.size()))
            if (h.kind == u"name")
                out.append(h);
        QVector<PiiHit> goingOn = addressesGoingOn(lines, asRead, grey);
        out += goingOn;
        // (Each reading's lines follow the first reading's in `readLines`.)
        for (PiiHit& h : goingOn)
            h.line += h.line >= lines.size() ? int(readLines.size() - lines.size()) : 0;
        readLines += asRead;
        addressesGoneOn += goingOn;
    }
    // The short last column of an address that only these readings give
    // whole (…恵比 / 須町二丁目二十三番 / 五号, where the first reading
    // garbled the middle column to a piece of it, 丁目一) is looked for
    // beside it as beside the first reading's (see addressEndsReadAgain);
    // of what that finds, only the pieces' own addresses are new: those it
    // takes by their place, and those the finder gives that hold a number
    // (五号, 301号室). A reading can garble the address's last column (梅田ハ
    // イツ八〇五号室 read as …号窒), and the finder then goes on over the
    // name beside it (鈴木　恵子) as more of the address.
    static const QRegularExpression numeral(QStringLiteral("[0-9０-９〇一二三四五六七八九十]"));
    for (const PiiHit& h : addressEndsReadAgain(recognizer, readLines, addressesGoneOn, grey))
        if (h.line < 0 || (h.line >= readLines.size() && h.text.contains(numeral)))
            out.append(h);
    // A column whose first reading holds no address, where two readings or
    // more each find one in the column on its own: the first reading
    // garbled it (blurred small type, 京都府 read as 京絡府 and 須 lost).
    // Those readings' addresses are taken. (Where the first reading has an
    // address in the column, it has judged the column already.)
    QVector<PiiHit> firstAddresses;
    for (const PiiHit& h : findPersonalData(lines, grey.size()))
        if (h.kind == u"address" && h.vertical)
            firstAddresses.append(h);
    for (size_t k = 0; k < columns.size(); ++k) {
        const bool judged = std::any_of(firstAddresses.begin(), firstAddresses.end(), [&](const PiiHit& h) {
            const QRect both = h.box.intersected(bands[k]);
            return !both.isEmpty() && both.width() * 2 >= bands[k].width();
        });
        if (addressReadings[k] >= 2 && !judged)
            out += addressesRead[k];
    }
    // Columns that may hold a number are read once more a cell at a time,
    // along the whole of their ink: the layout can cut a number in two at a
    // 一 or a dash.
    // So are columns where the page's first reading found a number: at the
    // smaller sizes the vertical model can read nothing at all in a column
    // of full-width digits set upright (ＴＥＬ　０３－０８２９－５９８６), while
    // the first reading takes its turned dashes for 1 and places each
    // character by its share of the line, not on its cell.
    for (size_t k = 0; k < columns.size(); ++k) {
        number[k] = number[k] || std::any_of(pageHits.begin(), pageHits.end(), [&](const PiiHit& h) {
            const QRect both = h.box.intersected(bands[k]);
            return h.vertical && (h.kind == u"tel" || h.kind == u"zip" || h.kind == u"num12") && !both.isEmpty()
                   && both.width() * 2 >= std::min(h.box.width(), bands[k].width());
        });
    }
    // A number set in groups can lie on pieces of a column a blank cell
    // apart, which are read as one line below; a short piece of it that
    // every smaller reading garbles on its own (on darker paper 〇五一七,
    // below 個人番号：四二四〇　二六九一, read as G④五一二, (りり二そ or 一定)
    // is read a cell at a time all the same where it lies along a column
    // that may hold a number, across the same stretch, a blank of three
    // characters at most between them (a whole cell, and the halves of
    // the cells of a 一 on either side). So is a piece below a 〒 set
    // apart from it (〒, a blank, 一九二―七一二六, every reading of the
    // piece garbling its numerals to katakana: ー九ニーセーニ太).
    const std::vector<bool> numberAsRead = number;
    std::vector<bool> postalMark(columns.size(), false);
    for (size_t k = 0; k < columns.size(); ++k)
        postalMark[k] = bands[k].height() <= 2 * em
                        && std::any_of(readings[k].begin(), readings[k].end(), [](const QString& r) { return r.contains(u'〒'); });
    for (size_t k = 0; k < columns.size(); ++k) {
        number[k] = number[k] || std::any_of(bands.begin(), bands.end(), [&](const QRect& other) {
            const size_t j = size_t(&other - bands.data());
            if (j == k || !(numberAsRead[j] || (postalMark[j] && other.bottom() < bands[k].top())))
                return false;
            const QRect& piece = bands[k];
            const int overlap = std::min(piece.right(), other.right()) - std::max(piece.left(), other.left()) + 1;
            const int gap = std::max(piece.top() - other.bottom(), other.top() - piece.bottom()) - 1;
            return overlap * 2 >= std::min(piece.width(), other.width()) && gap >= 0 && gap <= 3 * em;
        });
    }
    CellColumns numbers;
    std::vector<QRect> addressees;
    std::vector<QStringList> addresseeReadings;
    std::vector<qsizetype> readByCells(columns.size(), -1); // which of `numbers` each column is
    for (size_t k = 0; k < columns.size(); ++k) {
        if (number[k]) {
            const size_t before = numbers.cells.size();
            addCellColumn(numbers, bands[k], grey, em, std::numeric_limits<size_t>::max());
            if (numbers.cells.size() > before)
                readByCells[k] = qsizetype(before);
        } else if (addressee[k]) {
            addressees.push_back(bands[k]);
            addresseeReadings.push_back(readings[k]);
        }
    }
    std::vector<RecognizedLine> byCells = recognizer.readColumnCells(grey, numbers.cells, kDpi);
    // A column that a reading begins with 〒 (a stray mark before it aside)
    // has the mark in its first cell, however that cell reads alone: in soft
    // Noto Sans it can come back as a kana (〒二〇九―二二二二 as ぎ二〇〇ー二二二二),
    // and the postcode's box then left the mark out. A column that holds
    // one character before a postcode and nothing else has the mark in its
    // first cell too, whatever it reads as: in small soft type no reading
    // may give the mark, and its cell alone can read as a kanji or as 二
    // (〒二七四―八四八三 read as 二二七四ー八四八三, no number at all).
    static const QRegularExpression postcodeAfterOne(QStringLiteral(
        "^\\s*\\S\\s*[0-9０-９〇一二三四五六七八九]{3}[ー―－‐\\-][0-9０-９〇一二三四五六七八九]{4}\\s*$"));
    for (size_t k = 0; k < columns.size(); ++k) {
        if (readByCells[k] < 0)
            continue;
        QString& t = byCells[size_t(readByCells[k])].text;
        const bool mark = std::any_of(readings[k].begin(), readings[k].end(), [](const QString& r) { return r.trimmed().left(2).contains(u'〒'); });
        const bool alone = postcodeAfterOne.match(t).hasMatch();
        const qsizetype first = std::find_if(t.begin(), t.end(), [](QChar c) { return !c.isSpace(); }) - t.begin();
        if (first < t.size() && ((mark && !numeral.match(t.mid(first, 1)).hasMatch()) || alone))
            t[first] = u'〒';
    }
    QVector<PiiLine> again;
    for (size_t k = 0; k < byCells.size(); ++k)
        again.append(tidied(byCells[k], numbers.bands[k], true));
    // A number set in groups with a blank between them (六六〇三　五七六五　七九〇七)
    // can lie on pieces of a column a blank cell apart, which the layout
    // gives as lines of their own: a piece whose reading ends with three
    // numerals and the piece below it whose reading begins with three, a
    // blank two characters high at most between them, are one line with a
    // blank between. (A 1 facing the blank, its flag faded on a soft scan,
    // is a bare stroke its cell reads as a turned dash: ６４７０　１７６１ read
    // as 6470 / ー761. Three numerals on its other side all the same.)
    static const QRegularExpression atEnd(QStringLiteral("[0-9０-９〇一二三四五六七八九]{3}[ー―－‐\\-|｜丨]?$")),
        atStart(QStringLiteral("^[ー―－‐\\-|｜丨]?[0-9０-９〇一二三四五六七八九]{3}")), blanks(QStringLiteral("\\s+"));
    // Whether the piece read as `again[lower]` goes on from `again[upper]`.
    auto goesOnBelow = [&](qsizetype upperAt, qsizetype lowerAt) {
        const PiiLine &upper = again[upperAt], &lower = again[lowerAt];
        const int overlap = std::min(upper.box.right(), lower.box.right()) - std::max(upper.box.left(), lower.box.left()) + 1;
        const int gap = lower.box.top() - upper.box.bottom() - 1;
        // A 一 facing the blank has its stroke at its cell's middle:
        // the blank reaches on over half of that cell (七八七〇　一七〇二).
        const QString upperText = QString(upper.text).remove(blanks), lowerText = QString(lower.text).remove(blanks);
        const int blankAtMost = 2 * em + (upperText.endsWith(u'一') ? em / 2 : 0) + (lowerText.startsWith(u'一') ? em / 2 : 0);
        return overlap * 2 >= std::min(upper.box.width(), lower.box.width()) && gap >= 0 && gap <= blankAtMost
               && atEnd.match(upperText).hasMatch() && atStart.match(lowerText).hasMatch();
    };
    // A number of three groups can lie on three pieces (個人番号：八一九〇 /
    // 一九八二 / 七二二六): the pieces joined go on over the next one below.
    const qsizetype piecesRead = again.size();
    for (size_t k = 0; k < columns.size(); ++k) {
        if (readByCells[k] < 0)
            continue;
        std::vector<std::pair<PiiLine, qsizetype>> chains{{again[readByCells[k]], readByCells[k]}}; // joined so far, its last piece
        for (int joins = 0; joins < 2 && !chains.empty(); ++joins) {
            std::vector<std::pair<PiiLine, qsizetype>> longer;
            for (const auto& [upper, last] : chains) {
                for (qsizetype j = 0; j < piecesRead; ++j) {
                    if (j == last || !goesOnBelow(last, j))
                        continue;
                    PiiLine both = upper;
                    both.text += QChar(0x3000) + again[j].text;
                    both.glyphs += again[j].glyphs;
                    both.box = upper.box.united(again[j].box);
                    longer.emplace_back(both, j);
                }
            }
            for (const auto& chain : longer)
                again.append(chain.first);
            chains = std::move(longer);
        }
    }
    const qsizetype before = out.size();
    found(again);
    // A blank cell parts what a column holds, and each piece is looked at
    // on its own as well: an address can go on down the postcode's column
    // after a blank, and a first character of it read alone as a numeral
    // would carry the postcode on by a digit (〒５８１－１０１６　大阪府… read
    // cell by cell as 〒581ー1016　六阪府…).
    for (size_t k = 0; k < byCells.size(); ++k) {
        const RecognizedLine& read = byCells[k];
        if (read.charBoxes.size() != size_t(read.text.size()))
            continue;
        QVector<PiiLine> pieces;
        for (qsizetype i = 0; i < read.text.size();) {
            qsizetype end = i;
            while (end < read.text.size() && !read.text[end].isSpace())
                ++end;
            if (end > i && (i > 0 || end < read.text.size())) {
                RecognizedLine piece = read;
                piece.text = read.text.mid(i, end - i);
                piece.charBoxes.assign(read.charBoxes.begin() + i, read.charBoxes.begin() + end);
                pieces.append(tidied(piece, numbers.bands[k], true));
            }
            i = end + 1;
        }
        for (const PiiLine& piece : pieces)
            found({piece});
    }
    // A bare stroke a column's cells read as 1 that is too short for a
    // turned dash by its shape alone (see Recognizer::bareStrokeCells) is
    // taken for one where the column, read with it as 1, gives no number
    // (６３６－３２４２ read as 63613242, its dash thickened by a soft scan):
    // a 1 whose flag has faded stands in a number as read. Shorter strokes
    // without a flag are taken one at a time and all together, beside the
    // longer ones: a soft 1 of ５６５－６２１４ is as short and bare as a
    // turned dash of a smaller type, and with both as dashes no number is left.
    // Each bare stroke is taken alone as well: in full-width digits of a
    // light gothic on a soft scan a 1 loses its flag and is as long as the
    // turned dash (７１５－３２９９ read as 71513299, both strokes long).
    // (Which columns read cell by cell give a number as read.)
    std::vector<bool> numberRead(byCells.size(), false);
    for (size_t k = 0; k < byCells.size(); ++k) {
        const QVector<PiiHit> asRead = findPersonalData({again[qsizetype(k)]}, grey.size());
        numberRead[k] = std::any_of(asRead.begin(), asRead.end(), numberKind);
    }
    QVector<PiiLine> dashesForOnes;
    for (size_t k = 0; k < byCells.size(); ++k) {
        if (numberRead[k] || !(byCells[k].text.contains(u'1') || byCells[k].text.contains(u'１')))
            continue;
        const std::vector<Recognizer::BareStroke> bare = Recognizer::bareStrokeCells(grey, numbers.cells[k]);
        // The byCells reading with the 1s on the cells `asDash` holds as ー
        // (each reading once).
        QSet<QString> tried;
        auto withDashes = [&](auto asDash) {
            RecognizedLine read = byCells[k];
            bool changed = false;
            for (qsizetype i = 0; i < read.text.size() && size_t(i) < read.charBoxes.size(); ++i) {
                if (read.text[i] != u'1' && read.text[i] != u'１')
                    continue;
                const int middle = read.charBoxes[size_t(i)].center().y();
                for (size_t j = 0; j < numbers.cells[k].size(); ++j) {
                    if (asDash(j) && numbers.cells[k][j].top() <= middle && numbers.cells[k][j].bottom() >= middle) {
                        read.text[i] = u'ー';
                        changed = true;
                    }
                }
            }
            if (changed && !tried.contains(read.text)) {
                tried.insert(read.text);
                dashesForOnes.append(tidied(read, numbers.bands[k], true));
            }
        };
        using Bare = Recognizer::BareStroke;
        withDashes([&](size_t j) { return bare[j] == Bare::Long; });
        for (size_t short1 = 0; short1 < bare.size(); ++short1)
            if (bare[short1] == Bare::Unflagged)
                withDashes([&](size_t j) { return bare[j] == Bare::Long || j == short1; });
        for (size_t one = 0; one < bare.size(); ++one)
            if (bare[one] != Bare::None)
                withDashes([&](size_t j) { return j == one; });
        withDashes([&](size_t j) { return bare[j] != Bare::None; });
    }
    found(dashesForOnes);
    // A 一 just after a number's dash can come back from its cell as a dash
    // as well (〒四六〇―一二七〇 read as 〒四六〇ーー二七〇 in small soft type):
    // where a column read cell by cell gives no number, its dashes whose
    // cells hold one stroke lying across the column are taken for 一.
    // (A thin 一 of a light face, softened, has hardly a pixel of the grey
    // lyingStroke takes for ink: a run of fainter ink, halfway from that
    // grey to the paper's, across half the column and more, in a few rows
    // only, is one too.)
    auto lying = [&](const QRect& cell) {
        const QRect r = cell.adjusted(0, -2, 0, 2).intersected(grey.rect());
        const int faint = softInkGreyOf(grey, r);
        int rows = 0, longest = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            int run = 0, inRow = 0;
            for (int x = r.left(); x <= r.right(); ++x) {
                const bool dark = grey.constScanLine(y)[x] < faint;
                run = dark ? run + 1 : 0;
                inRow += dark ? 1 : 0;
                longest = std::max(longest, run);
            }
            rows += inRow >= 3 ? 1 : 0;
        }
        return lyingStroke(grey, cell) || (rows > 0 && longest * 2 >= r.width() && rows * 4 <= r.width());
    };
    QVector<PiiLine> onesForDashes;
    for (size_t k = 0; k < byCells.size(); ++k) {
        if (numberRead[k] || byCells[k].charBoxes.size() != size_t(byCells[k].text.size()))
            continue;
        RecognizedLine read = byCells[k];
        bool changed = false;
        for (qsizetype i = 0; i < read.text.size(); ++i) {
            if (!QStringView(u"ー―－‐-").contains(read.text[i]))
                continue;
            const int middle = read.charBoxes[size_t(i)].center().y();
            for (const QRect& cell : numbers.cells[k]) {
                if (cell.top() <= middle && cell.bottom() >= middle && lying(cell)) {
                    read.text[i] = u'一';
                    changed = true;
                }
            }
        }
        if (changed)
            onesForDashes.append(tidied(read, numbers.bands[k], true));
    }
    found(onesForDashes);
    // A number read cell by cell has its characters' cells for boxes; the
    // finder reaches on from the first and the last over the blank cells
    // beyond, as far as it lets a character's box reach. Along the column
    // its box is the ink of its cells, and the margin.
    constexpr int margin = 3;
    QVector<PiiHit> numbersRead;
    for (qsizetype i = before; i < out.size(); ++i) {
        QRect& box = out[i].box;
        const QRect r = box.intersected(grey.rect());
        int first = -1, last = -1;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // (A speck of noise has fewer.)
            if (darkAcross(grey, y, r.left(), r.right()) >= 3) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        if (first >= 0) {
            box.setTop(std::max(box.top(), first - margin));
            box.setBottom(std::min(box.bottom(), last + margin));
        }
        if (out[i].kind != u"birthdate")
            numbersRead.append(out[i]);
    }
    numbersByCells += numbersRead;
    // The smaller readings' numbers that the cells give otherwise are
    // dropped as the first reading's are (see numbersReadByCellsStand): the
    // vertical model reads a 〇 or a bracket before one twice over now and
    // then (〇七〇ー九〇一三ー二〇七六 read as twelve numerals, 〇七〇〇…), and
    // such a number of another kind beside the one read cell by cell would
    // part its box in two.
    numbersReadByCellsStand(out, before, numbersRead);
    // An addressee stands after an address that only the smaller readings
    // may give: the first reading can garble the building's column just
    // before the name (栄マンション三〇九号室 read as 米マレションニの〇加兄室).
    QVector<PiiHit> known = pageHits;
    for (const PiiHit& h : out)
        if (h.kind == u"address")
            known.append(h);
    return out + addresseesByCells(recognizer, addressees, addresseeReadings, em, known, grey);
}

// The hits before `firstTo` that `drop` holds for taken out of `hits`; how
// many.
template <typename Drop>
qsizetype dropAmongFirst(QVector<PiiHit>& hits, qsizetype firstTo, Drop drop)
{
    const qsizetype before = hits.size();
    QVector<PiiHit> kept;
    for (qsizetype k = 0; k < hits.size(); ++k)
        if (k >= firstTo || !drop(hits[k]))
            kept.append(hits[k]);
    hits = kept;
    return before - hits.size();
}

// A number the first reading found down a column (a telephone number,
// postcode or twelve-digit number; `hits` up to `firstTo`), where the
// column read cell by cell (`byCells`) gives a number of another kind over
// most of its stretch, is dropped: there each cell's stroke was judged by
// its shape, and the first reading takes a turned dash for 1 or for a few
// marks (０３－０８２９－５９８６ read as twelve digits, 〒４７５－１４４６ as
// 475|11|1446, a telephone number the postcode then lies inside). Each
// character has its own cell there too, where the first reading places
// them by their share of the line. Returns how many were dropped.
qsizetype numbersReadByCellsStand(QVector<PiiHit>& hits, qsizetype firstTo, const QVector<PiiHit>& byCells)
{
    auto otherwise = [&](const PiiHit& h) {
        if (!h.vertical || (h.kind != u"tel" && h.kind != u"num12" && h.kind != u"zip"))
            return false;
        return std::any_of(byCells.begin(), byCells.end(), [&](const PiiHit& c) {
            const int across = std::min(c.box.right(), h.box.right()) - std::max(c.box.left(), h.box.left()) + 1;
            const int along = std::min(c.box.bottom(), h.box.bottom()) - std::max(c.box.top(), h.box.top()) + 1;
            return c.kind != h.kind && across * 2 >= std::min(c.box.width(), h.box.width()) && along * 4 >= h.box.height() * 3;
        });
    };
    return dropAmongFirst(hits, firstTo, otherwise);
}

// E-mail addresses read sideways down a column stand over those the first
// reading gives in the same column (of `hits`, those before `firstTo`); how
// many were dropped. The first reading of a column gives no character
// boxes, and its address is placed by the characters' count along the
// column: sideways Latin takes about half a character's height a letter,
// and where a label stands before it (メール) the estimate, and the ink it
// then reaches into, took the box over most of the label. The sideways
// readings give each letter's own box.
qsizetype sidewaysEmailsStand(QVector<PiiHit>& hits, qsizetype firstTo, const QVector<PiiHit>& sideways)
{
    auto readSideways = [&](const PiiHit& h) {
        return h.vertical && h.kind == u"email" && std::any_of(sideways.begin(), sideways.end(), [&](const PiiHit& s) {
                   const QRect both = s.box.intersected(h.box);
                   return !both.isEmpty() && both.width() * 2 >= std::min(s.box.width(), h.box.width());
               });
    };
    return dropAmongFirst(hits, firstTo, readSideways);
}

// The page's type size as the layout's lines give it: three quarters of
// their median thickness, a little under the characters' width.
int lineEmOf(const PageText& text)
{
    std::vector<int> thickness;
    for (const RecognizedBlock& b : text.blocks)
        for (const RecognizedLine& l : b.lines)
            thickness.push_back(l.vertical ? l.box.width() : l.box.height());
    if (thickness.empty())
        return kDpi * 12 / 72 * 3 / 4;
    std::nth_element(thickness.begin(), thickness.begin() + qsizetype(thickness.size() / 2), thickness.end());
    return std::clamp(thickness[thickness.size() / 2] * 3 / 4, 12, kDpi);
}

// Names on column ink that the page's reading left out: a column the
// layout ended short of its ink (山田健 read, 一様 in no line) or left out
// altogether. Those columns are read again along their whole ink, and the
// names found there (before 様 or 殿, after お名前 or 氏名) are taken where
// no line of the first reading holds the whole name: part of it stands on
// ink no line covers, or the layout cut it in two. A name the first reading
// holds whole it has judged already. `pageHits`: what the page shows so
// far (see inAddresseesPlace).
QVector<PiiHit> namesOnInkLeftOut(Recognizer& recognizer, const PageText& text, const QVector<PiiHit>& pageHits, const QImage& grey)
{
    const auto [columns, bands] = pageColumns(text, grey);
    // What the first reading covers: each column's band of ink, each
    // horizontal line's box.
    std::vector<QRect> covered = bands;
    for (const RecognizedBlock& b : text.blocks)
        for (const RecognizedLine& l : b.lines)
            if (!l.vertical)
                covered.push_back(l.box);
    // A name's column goes on over a blank cell: one between family and
    // given name, or before 様 (山田　太郎　様), where the layout ends it.
    auto [again, againBands] = columnsCutShort(columns, bands, grey, 2);
    for (const QRect& column : columnsNoLineCovers(grey, text, lineEmOf(text))) {
        again.push_back(column);
        againBands.push_back(verticalInkExtent(column, grey));
    }
    if (again.empty())
        return {};
    // Read at the size they are printed.
    const int em = typeWidthOf(again, grey);
    const std::vector<RecognizedLine> read = recognizer.readColumnsSmaller(grey, again, em, em, kDpi);
    // Whether no line of the first reading holds all of a name's characters
    // (`line`'s inside `box`): some stand on ink no line covers, or the
    // layout cut the name in two.
    auto notReadWhole = [&](const QRect& box, const PiiLine& line) {
        std::vector<QRect> chars;
        for (const PiiGlyph& g : line.glyphs)
            if (box.contains(g.box.center()))
                chars.push_back(g.box);
        return !chars.empty() && std::none_of(covered.begin(), covered.end(), [&](const QRect& c) {
            return std::all_of(chars.begin(), chars.end(), [&](const QRect& g) {
                return g.center().y() >= c.top() && g.center().y() <= c.bottom()
                       && std::min(c.right(), g.right()) - std::max(c.left(), g.left()) >= g.width() / 2;
            });
        });
    };
    QVector<PiiHit> out;
    std::vector<QRect> addressees;
    std::vector<QStringList> addresseeReadings;
    for (size_t k = 0; k < read.size(); ++k) {
        PiiLine p = piiLine(read[k]);
        placeOnBand(p, againBands[k]);
        p.box = againBands[k];
        for (const PiiHit& h : findPersonalData({p}, grey.size()))
            if (h.kind == u"name" && notReadWhole(h.box, p))
                out.append(h);
        // (Read at full size a short column can come back garbled, 小林　健一　様
        // as 小杉人逢|上牧: each is read cell by cell, see addresseesByCells.)
        addressees.push_back(againBands[k]);
        addresseeReadings.push_back({read[k].text});
    }
    // The cells follow the type of the page's columns: among the few
    // columns read again a sliver of a column can pull the median down.
    return out + addresseesByCells(recognizer, addressees, addresseeReadings, columns.empty() ? em : typeWidthOf(columns, grey), pageHits,
                                   grey);
}

// The page's lines (`page`) with `columns` read again after them, at a
// smaller size (the type scaled to each of `readingEms` pixels), each
// placed on its band of ink (`bands`).
QVector<PiiLine> withColumnsRead(Recognizer& recognizer, QVector<PiiLine> page, const std::vector<QRect>& columns,
                                 const std::vector<QRect>& bands, const QImage& grey, std::initializer_list<int> readingEms)
{
    for (const int readingEm : readingEms) {
        if (columns.empty())
            break;
        const std::vector<RecognizedLine> read = recognizer.readColumnsSmaller(grey, columns, typeWidthOf(columns, grey), readingEm, kDpi);
        for (size_t k = 0; k < read.size(); ++k) {
            PiiLine p = piiLine(read[k]);
            placeOnBand(p, bands[k]);
            p.box = bands[k];
            page.append(p);
        }
    }
    return page;
}

// The addresses on `lines`.
QVector<PiiHit> addressesOn(const QVector<PiiLine>& lines, const QImage& grey)
{
    QVector<PiiHit> out;
    for (const PiiHit& h : findPersonalData(lines, grey.size()))
        if (h.kind == u"address")
            out.append(h);
    return out;
}

// Addresses on columns the layout ended short of their ink (川県横浜市 read,
// 神奈 in no line; 都新宿区 and 西新宿 read, the rest of the column in no
// line). Those columns are read again along their whole ink, on over a
// blank cell (the one before a building: …１２号　梅田ハイツ８９８号室), the
// type scaled down to about 24 pixels (at full size a light serif's column
// of 49-pixel type reads as nonsense: 補森肌県粗光面旧区回本加), and the
// page's lines (`lines`, as piiLines() gives them) are searched again with
// these readings beside them: the next line of the address goes on from
// the column it begins in. (The addresses the first reading gave are found
// once more; they are one with those.) An address found only so has its
// short first or last column looked for too (see addressEndsReadAgain):
// 住所　東京 before such a column is in no line either.
QVector<PiiHit> addressesOnInkLeftOut(Recognizer& recognizer, const PageText& text, const QVector<PiiLine>& lines, const QImage& grey)
{
    const auto [columns, bands] = pageColumns(text, grey);
    auto [again, againBands] = columnsCutShort(columns, bands, grey, 2);
    if (again.empty())
        return {};
    const QVector<PiiLine> page = withColumnsRead(recognizer, lines, again, againBands, grey, {24});
    const QVector<PiiHit> found = addressesOn(page, grey);
    return found + addressEndsReadAgain(recognizer, page, found, grey);
}

// Where a column is read sideways: its band of ink with room around it,
// half its width across and a quarter along, across no nearer than a few
// pixels to the next strokes beside it (the next column's, or a speck's):
// a sliver of the next column in that room makes the line's reading fall
// apart.
QRect sidewaysArea(const QRect& band, const QImage& grey)
{
    const int room = std::max(4, band.width() / 2), clear = 3;
    const QRect wide = QRect(QPoint(band.left() - room - clear, band.top()), QPoint(band.right() + room + clear, band.bottom())).intersected(grey.rect());
    if (wide.isEmpty())
        return band;
    const std::vector<int> ink = strokeInkAcross(grey, wide);
    auto blank = [&](int x) { return ink[size_t(x - wide.left())] < 2; };
    auto reach = [&](int edge, int step) {
        int x = edge;
        while (std::abs(x + step - edge) <= room + clear && x + step >= wide.left() && x + step <= wide.right() && blank(x + step))
            x += step;
        // Short of the strokes found, by as much as their blurred edge takes.
        return std::abs(x - edge) > room ? edge + step * room : x - step * std::min(clear, std::abs(x - edge));
    };
    return QRect(QPoint(reach(band.left(), -1), band.top() - band.width() / 4), QPoint(reach(band.right(), +1), band.bottom() + band.width() / 4))
        .intersected(grey.rect());
}

// `band` taken on across over the strokes its left and right edges cut, up
// to the first blank within half a character (`em` pixels, a little under
// its characters' width) beyond each; an edge whose ink goes on further,
// into the next column or a sliver of it, stays.
QRect bandOverStrokesCut(const QRect& band, const QImage& grey, int em)
{
    const int reach = std::max(2, em / 2);
    const QRect r = band.intersected(grey.rect());
    if (r.isEmpty())
        return band;
    const QRect wide = r.adjusted(-reach - 1, 0, reach + 1, 0).intersected(grey.rect());
    const std::vector<int> ink = strokeInkAcross(grey, wide, inkGreyOf(grey, r));
    auto inked = [&](int x) { return x >= wide.left() && x <= wide.right() && ink[size_t(x - wide.left())] >= 2; };
    auto beyond = [&](int edge, int step) {
        int x = edge;
        while (inked(x + step)) {
            x += step;
            if (std::abs(x - edge) > reach)
                return edge;
        }
        return x;
    };
    QRect out = band;
    out.setLeft(beyond(r.left(), -1));
    out.setRight(beyond(r.right(), +1));
    return out;
}

// E-mail addresses set sideways in a column (Latin turned a quarter, as
// vertical letters print them), from a reading of the page's columns with
// the horizontal model. The vertical model reads such letters as katakana,
// glues a Japanese character to them or places them a cell off, so the
// first reading seldom gives the address whole. A column's words are
// searched in order with a blank between them (the rest of the column
// reads as nonsense there, and a blank keeps it off the address) and only
// e-mail addresses are taken from it; what it finds is placed on the
// column's own band of ink. On a page read as it is though tilted (by
// `tilt` degrees, too little to straighten the page for) the columns are
// read set straight too.
QVector<PiiHit> emailsSidewaysInColumns(Recognizer& recognizer, const PageText& text, const QImage& grey, double tilt)
{
    auto [columns, bands] = pageColumns(text, grey);
    if (bands.empty())
        return {};
    // The layout cuts a column into pieces now and then (the address's
    // name in one, its domain in the next): pieces of one column are one.
    const int em = typeWidthOf(bands, grey);
    joinColumnPieces(columns, bands, em, grey);
    // The layout can end a column short of its ink (an address's last
    // letters, the jp of yumiito@example.ne.jp, in no line): each column is
    // read on along its ink, up to a blank a character high.
    for (QRect& band : bands) {
        const auto [top, bottom] = columnInkAlong(band, grey);
        band.setTop(std::min(band.top(), top));
        band.setBottom(std::max(band.bottom(), bottom));
    }
    // The layout's box can end across a column on the thin strokes of its
    // sideways Latin: the letters' middle (their x-height) lies off the
    // column's middle, and their tails on one side (the descenders of y, j,
    // p and _ of yumi_ito@example.co.jp in IPAex) stand beyond the box, a
    // stroke or two a row, lighter than the band's middle. Read without
    // them the address falls apart, and its box leaves them out. So each
    // band goes on across over the strokes its edges cut, up to the first
    // blank within half a character (ink that goes on further is the next
    // column's, touching it).
    for (QRect& band : bands)
        band = bandOverStrokesCut(band, grey, em);
    std::vector<QRect> areas;
    for (const QRect& band : bands)
        areas.push_back(sidewaysArea(band, grey));
    // The columns `which` read sideways with their type at `size` pixels,
    // set straight by `turn` degrees.
    auto readAt = [&](const std::vector<size_t>& which, int size, double turn = 0) {
        std::vector<QRect> these;
        for (const size_t k : which)
            these.push_back(areas[k]);
        const std::vector<std::vector<RecognizedLine>> read = recognizer.readColumnsSideways(grey, these, em, size, kDpi, turn);
        QVector<PiiLine> lines;
        for (size_t j = 0; j < read.size(); ++j) {
            const QRect& band = bands[which[j]];
            PiiLine column;
            column.vertical = true;
            for (const RecognizedLine& w : read[j]) {
                const PiiLine p = piiLine(w);
                column.text += (column.text.isEmpty() ? QString() : QStringLiteral(" ")) + p.text;
                column.glyphs += p.glyphs;
                column.box = column.box.united(QRect(band.left(), w.box.top(), band.width(), w.box.height()));
            }
            placeOnBand(column, band);
            lines.append(column);
        }
        return lines;
    };
    std::vector<size_t> all(bands.size());
    std::iota(all.begin(), all.end(), size_t(0));
    const QVector<PiiLine> asPrinted = readAt(all, em);
    QVector<PiiHit> out = findSidewaysEmails(asPrinted, grey.size());
    // Where a column's reading shows Latin (five letters, digits or marks
    // of an address together) it is read at another size as well: type
    // larger than 11 pt (a column's ink some 40 pixels across at 300 dpi)
    // at that size, other type at three quarters of its own. The reading of
    // sideways Latin falls apart now and then at one size (an @ read twice,
    // a dot lost, a blank set inside the name, the first letters garbled)
    // where it holds at the other. Whatever either finds is kept.
    constexpr int readingEm = 40;
    const int againEm = em > readingEm ? readingEm : em * 3 / 4;
    static const QRegularExpression latin(QStringLiteral("[A-Za-z0-9._@\\-]{5,}"));
    // On a tilted page (by `tilt` degrees) a column's turned line drifts
    // across by half its letters' height and more over the column's
    // length, and the reading of the Latin there can fall apart past its
    // first word (misaki JJOerattleuelb for misaki.watanabe@example.ne.jp
    // at 0.8 degrees, blurred by a pixel), or from its first letter where
    // the column is long (CX へ 00 II リリ for a column of 1500 pixels
    // holding hanako.watanabe@example.ne.jp at 0.8 degrees): such a column
    // shows no Latin at all. So every column that drifts across by a
    // quarter of its width or more is read set straight as well, and a
    // column shows Latin where either reading does.
    std::vector<size_t> drifting;
    for (size_t k = 0; k < all.size(); ++k)
        if (4 * bands[k].height() * std::abs(std::tan(tilt * M_PI / 180.0)) >= em)
            drifting.push_back(k);
    const QVector<PiiLine> setStraight = drifting.empty() ? QVector<PiiLine>() : readAt(drifting, em, tilt);
    out += findSidewaysEmails(setStraight, grey.size(), true);
    // So does a column where the page's first reading shows Latin: in
    // small light serif type on a tilted page (42 pixels, 1 degree) the
    // vertical model reads the address's letters (mlsaKitaKkahash1( example.co
    // for misakitakahashi@example.co.jp) where both readings sideways at
    // the type's own size give nonsense, and the other sizes read it.
    std::vector<bool> latinRead(all.size(), false);
    for (size_t k = 0; k < all.size(); ++k) {
        latinRead[k] = latin.match(asPrinted[qsizetype(k)].text).hasMatch();
        for (const RecognizedBlock& b : text.blocks)
            for (const RecognizedLine& l : b.lines) {
                const QRect both = l.box.intersected(bands[k]);
                latinRead[k] = latinRead[k]
                               || (l.vertical && !both.isEmpty() && 2 * both.width() >= l.box.width() && latin.match(l.text).hasMatch());
            }
    }
    for (size_t j = 0; j < drifting.size(); ++j)
        latinRead[drifting[j]] = latinRead[drifting[j]] || latin.match(setStraight[qsizetype(j)].text).hasMatch();
    std::vector<size_t> again;
    for (size_t k = 0; k < all.size(); ++k)
        if (latinRead[k])
            again.push_back(k);
    if (!again.empty())
        out += findSidewaysEmails(readAt(again, againEm), grey.size());
    // Soft small type (blurred by a pixel or two, 40 pixels and under)
    // runs together at its own size and scaled down: its @ fills in and
    // reads as e at both. The columns showing Latin are read a third time
    // with their type enlarged by a quarter, where the @'s ring stands open.
    if (!again.empty())
        out += findSidewaysEmails(readAt(again, em * 5 / 4), grey.size());
    // On a tilted page the columns showing Latin are read set straight at
    // the other two sizes as well (and at their own where they were not
    // yet). (Set straight alone is no surer: the reading of sideways Latin
    // falls apart now and then on a level line too, and where one holds
    // the other may not.) What the readings set straight find keeps its
    // domain's dot: on a page of Japanese columns they give nonsense such
    // as ShK@8Kne.
    if (!again.empty() && tilt != 0) {
        std::vector<size_t> notYet;
        for (const size_t k : again)
            if (!std::binary_search(drifting.begin(), drifting.end(), k))
                notYet.push_back(k);
        if (!notYet.empty())
            out += findSidewaysEmails(readAt(notYet, em, tilt), grey.size(), true);
        for (const int size : {againEm, em * 5 / 4})
            out += findSidewaysEmails(readAt(again, size, tilt), grey.size(), true);
    }
    return out;
}

// A horizontal candidate's box across its line: the rows of type it covers.
// Recognition's character boxes reach above and below the type (a few
// pixels, or half a line where specks or a neighbour's stroke touches
// them); the box keeps to the rows of ink inside it that belong to its line
// (plus a small margin), and grows from there to the ink it cuts.
//
// A vertical candidate's box across its column: the band of ink down its own
// stretch (plus the margin). Its line's box is as wide as the whole column,
// and on a crooked page a long column drifts across by some pixels over
// its length: a postcode at its head lay under a box as wide as the column
// and the address after it together, and reached past its own strokes.
QRect onTypeRows(const PiiHit& hit, const QImage& grey)
{
    constexpr int margin = 3;
    if (hit.vertical) {
        const QRect band = verticalInkExtent(hit.box, grey);
        if (band == hit.box)
            return hit.box;
        return QRect(QPoint(band.left() - margin, hit.box.top()), QPoint(band.right() + margin, hit.box.bottom())).intersected(hit.box);
    }
    QRect across;
    for (const QRect& row : inkRows(hit.box, grey))
        if (row.top() <= hit.lineBox.bottom() && row.bottom() >= hit.lineBox.top())
            across = across.united(row);
    if (across.isEmpty())
        return hit.box;
    return QRect(QPoint(hit.box.left(), across.top() - margin), QPoint(hit.box.right(), across.bottom() + margin)).intersected(hit.box);
}

// `box` (a candidate's, on a line or down a column) with an end along the
// line that lies on blank paper past the line's last (or before its first)
// stroke pulled in to that stroke, plus a small margin. The finder lets a
// character's box reach on by most of a character where no character
// follows (recognition's boxes are a few pixels off), and on a soft scan the
// boxes it is given drift on toward a line's end: a value at the end of its
// line got a box reaching a character past it. An end with ink a
// character or less beyond it (the next group of a number, the next
// character) stays: the box ends in a blank inside the line. Strokes are
// ink in a run of three pixels or more, at the lighter grey a soft scan's
// light stroke ends are ink at (inkGreyOf), and no speck of the paper's
// grain (see inSpeck: one past the end of an e-mail address took its box a
// character on). A box over no stroke stays as it is.
QRect alongToInk(const QRect& box, bool vertical, const QImage& grey)
{
    constexpr int margin = 3;
    const QRect r = box.intersected(grey.rect());
    if (r.isEmpty())
        return box;
    const int thickness = vertical ? r.width() : r.height();
    const QRect around = (vertical ? r.adjusted(0, -thickness, 0, thickness) : r.adjusted(-thickness, 0, thickness, 0)).intersected(grey.rect());
    const int inkGrey = inkGreyOf(grey, r);
    auto dark = [&](int x, int y) { return around.contains(x, y) && grey.constScanLine(y)[x] < inkGrey; };
    auto stroke = [&](int x, int y) {
        return dark(x, y)
               && ((dark(x - 1, y) && (dark(x + 1, y) || dark(x - 2, y))) || (dark(x + 1, y) && dark(x + 2, y))
                   || (dark(x, y - 1) && (dark(x, y + 1) || dark(x, y - 2))) || (dark(x, y + 1) && dark(x, y + 2)))
               && !inSpeck(x, y, grey.constBits(), grey.bytesPerLine(), grey.size());
    };
    // Whether a stroke crosses position `a` along the line.
    auto inkAt = [&](int a) {
        for (int c = vertical ? r.left() : r.top(); c <= (vertical ? r.right() : r.bottom()); ++c)
            if (vertical ? stroke(c, a) : stroke(a, c))
                return true;
        return false;
    };
    const int from = vertical ? r.top() : r.left(), to = vertical ? r.bottom() : r.right();
    int first = from;
    while (first <= to && !inkAt(first))
        ++first;
    if (first > to)
        return box;
    int last = to;
    while (!inkAt(last))
        --last;
    // A dot of ink at an end or past it, a blank of a quarter of the line's
    // thickness and more away from the value's ink, is a speck of the grain
    // too large to pass for one above, not the end of the value: no value
    // begins or ends with a dot. (On a tilted page, one before an address's
    // last line; on a soft one, one past a number's end. A soft page read
    // straightened is darkened, which thickens both the type and the
    // speck: one 23 pixels past an address's end lay 14 from it there.)
    const int dotMost = std::max(4, thickness / 8), blankLeast = thickness / 4;
    // Where a dot of ink that begins at `a` ends, going by `step`: a run of
    // ink along no longer than dotMost, and no wider across. None where the
    // ink there is more.
    auto dotEnd = [&](int a, int step) -> std::optional<int> {
        int b = a;
        while (std::abs(b + step - a) < dotMost && inkAt(b + step))
            b += step;
        if (inkAt(b + step))
            return std::nullopt;
        int across0 = std::numeric_limits<int>::max(), across1 = std::numeric_limits<int>::min();
        for (int p = std::min(a, b); p <= std::max(a, b); ++p)
            for (int c = vertical ? r.left() : r.top(); c <= (vertical ? r.right() : r.bottom()); ++c)
                if (vertical ? stroke(c, p) : stroke(p, c)) {
                    across0 = std::min(across0, c);
                    across1 = std::max(across1, c);
                }
        if (across1 - across0 + 1 > dotMost)
            return std::nullopt;
        return b;
    };
    // Whether fainter ink runs on at every position between `a` and `b`
    // (both left out): the thin middle of a stroke, not a blank. A thin 一
    // of a light gothic on a crooked page lies across two rows of pixels in
    // its middle, each too light for a stroke above, and its darker end then
    // stood apart as a dot.
    const int faintGrey = softInkGreyOf(grey, r);
    auto faintAt = [&](int a) {
        for (int c = vertical ? r.left() : r.top(); c <= (vertical ? r.right() : r.bottom()); ++c) {
            const int x = vertical ? c : a, y = vertical ? a : c;
            const int nx = vertical ? x : x + 1, ny = vertical ? y + 1 : y;
            if (around.contains(nx, ny) && grey.constScanLine(y)[x] < faintGrey && grey.constScanLine(ny)[nx] < faintGrey)
                return true;
        }
        return false;
    };
    auto joined = [&](int a, int b) {
        for (int p = std::min(a, b) + 1; p < std::max(a, b); ++p)
            if (!faintAt(p))
                return false;
        return true;
    };
    // The box's first (last) ink past a dot at its end.
    auto pastDot = [&](int a, int step) {
        const std::optional<int> b = dotEnd(a, step);
        if (!b)
            return a;
        int next = *b + step;
        while (next >= from && next <= to && !inkAt(next))
            next += step;
        if (next < from || next > to || std::abs(next - *b) - 1 < blankLeast || joined(*b, next))
            return a;
        return next;
    };
    for (int again = first; (again = pastDot(first, +1)) != first;)
        first = again;
    for (int again = last; (again = pastDot(last, -1)) != last;)
        last = again;
    // Whether there is no stroke from `a` on by `step` to `thickness` past
    // the box's end, but for dots a blank of blankLeast away.
    auto blankOn = [&](int a, int step, int end) {
        const int stop = end + step * (thickness + 1);
        for (int b = a; (stop - b) * step > 0; b += step) {
            if (!inkAt(b))
                continue;
            const std::optional<int> dot = std::abs(b - a) >= blankLeast && !joined(a - step, b) ? dotEnd(b, step) : std::nullopt;
            if (!dot)
                return false;
            b = *dot;
        }
        return true;
    };
    int start = vertical ? box.top() : box.left(), end = vertical ? box.bottom() : box.right();
    if (blankOn(first - 1, -1, from))
        start = std::max(start, first - margin);
    if (blankOn(last + 1, +1, to))
        end = std::min(end, last + margin);
    return vertical ? QRect(QPoint(box.left(), start), QPoint(box.right(), end)) : QRect(QPoint(start, box.top()), QPoint(end, box.bottom()));
}

// A horizontal row of type (`row`: its ink rows, as inkRows() gives them)
// along its ink: on left and right over blanks up to two characters long
// (the row's height), as far as strokes go on in its rows.
QRect rowInkAlong(const QRect& row, const QImage& grey)
{
    const QRect r = row.intersected(grey.rect());
    if (r.isEmpty())
        return row;
    auto strokeDown = [&](int x) { return strokeCrosses(grey, x, r); };
    const int gapLimit = 2 * r.height();
    auto lastInk = [&](int from, int step) {
        int last = from - step;
        for (int x = from, gap = 0; x >= 0 && x < grey.width() && gap <= gapLimit; x += step) {
            if (strokeDown(x)) {
                last = x;
                gap = 0;
            } else {
                ++gap;
            }
        }
        return last;
    };
    return QRect(QPoint(std::min(r.left(), lastInk(r.left() - 1, -1)), r.top()), QPoint(std::max(r.right(), lastInk(r.right() + 1, +1)), r.bottom()));
}

// Horizontal lines the recogniser was unsure of, read again on their own
// (despeckled, their type scaled down: see Recognizer::readLinesSmaller).
// In a noisy scan the first reading garbles full-width digits and now and
// then a whole line (a name, its label, a prefecture). A line counts as
// unsure when it is as a whole or when one of its words is: the line's
// confidence is the mean of its words', and one word read wrong among sure
// ones (a 様 after a name read as 欄, with the name and its words sure; a
// bracketed area code garbled) leaves that mean high. A line with 欄 in
// it counts as unsure however sure of it the recogniser is: 欄 is what it
// reads a 様 as, sure of it at one size and not at the next. The page is searched
// again with each such line as read again, each row of its type a line of
// its own, so that what needs the lines around (an address going on in the
// next line, a value under its label) is found too; whatever that finds is
// kept. `lines` are the page's lines as piiLines() gives them, one for each
// line of `text` in the same order.
QVector<PiiHit> doubtfulLinesReadAgain(Recognizer& recognizer, const PageText& text, const QVector<PiiLine>& lines,
                                       const QImage& grey)
{
    constexpr float doubtful = 80;
    auto doubted = [&](float confidence, float weakestWord, const QString& read, float sure) {
        return confidence < sure || weakestWord < doubtful || read.contains(u'欄');
    };
    // Each row is read along its ink, over blanks up to two characters
    // long: the first reading can break a row into pieces and leave the
    // ink between them in no line (an e-mail address's @ and the letters
    // around it, a name's label), and a piece read alone garbles the
    // letters at its ends. So a line whose row has ink beyond it, half a
    // character or more, is read again too, however sure of it the first
    // reading was. A row that pieces of several lines lie on is read once,
    // with the first of them, over all the pieces' ink: a short first piece
    // (a 〒 set apart from its number, its ink lower than the digits') reaches
    // over no blank as long as the next piece's does.
    std::vector<QRect> bands;
    std::vector<qsizetype> firstBand, bandCount; // for each line of the page, which bands are its rows
    for (const RecognizedBlock& block : text.blocks) {
        for (const RecognizedLine& l : block.lines) {
            firstBand.push_back(qsizetype(bands.size()));
            const bool unsure = !l.vertical && doubted(l.confidence, l.weakestWord, l.text, doubtful);
            if (!l.vertical)
                for (const QRect& row : inkRows(l.box, grey)) {
                    const QRect along = rowInkAlong(row, grey);
                    const int half = row.height() / 2;
                    if (!unsure && along.left() >= l.box.left() - half && along.right() <= l.box.right() + half)
                        continue;
                    const auto readAlready = std::find_if(bands.begin(), bands.end(), [&](const QRect& b) {
                        const int across = std::min(b.bottom(), along.bottom()) - std::max(b.top(), along.top()) + 1;
                        return b.intersects(along) && across * 2 >= std::min(b.height(), along.height());
                    });
                    if (readAlready == bands.end())
                        bands.push_back(along);
                    else
                        *readAlready = readAlready->united(along);
                }
            bandCount.push_back(qsizetype(bands.size()) - firstBand.back());
        }
    }
    // Rows the first reading left out altogether: type in pieces with
    // blanks of a character and more between them (田中　恵子　様), each
    // piece too short for a line of its own.
    const size_t leftOutFrom = bands.size();
    for (const QRect& row : rowsNoLineCovers(grey, text, lineEmOf(text)))
        if (std::none_of(bands.begin(), bands.end(), [&](const QRect& b) { return b.intersects(row); }))
            bands.push_back(row);
    QVector<PiiHit> out;
    if (bands.empty() || qsizetype(firstBand.size()) != lines.size())
        return out;
    // At about 19 pixels to the em most lines come out right; those still
    // doubtful there, as a whole or in one word, are read at a larger size
    // as well, and those still doubtful after that at their own size (a 様
    // in sans type can read as 欄 at both smaller sizes); whatever the page
    // gives with any reading is kept.
    std::vector<RecognizedLine> current(bands.size());
    std::vector<size_t> toRead(bands.size());
    for (size_t k = 0; k < toRead.size(); ++k)
        toRead[k] = k;
    for (const int readingEm : {19, 34, 0}) {
        std::vector<QRect> these;
        for (const size_t k : toRead)
            these.push_back(bands[k]);
        const std::vector<RecognizedLine> read = recognizer.readLinesSmaller(grey, these, readingEm, kDpi);
        std::vector<size_t> unsure;
        for (size_t j = 0; j < read.size(); ++j) {
            current[toRead[j]] = read[j];
            if (doubted(read[j].confidence, read[j].weakestWord, read[j].text, 98))
                unsure.push_back(toRead[j]);
        }
        QVector<PiiLine> page;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (bandCount[size_t(i)] == 0)
                page.append(lines[i]);
            for (qsizetype k = firstBand[size_t(i)]; k < firstBand[size_t(i)] + bandCount[size_t(i)]; ++k) {
                page.append(piiLine(current[size_t(k)]));
                readOtherwiseByShape(page.back(), grey);
            }
        }
        for (size_t k = leftOutFrom; k < bands.size(); ++k) {
            page.append(piiLine(current[k]));
            readOtherwiseByShape(page.back(), grey);
        }
        // The lines read again as the first reading gave them, as well: a
        // line it read right can come out worse again (神奈川県 as 神祭川県),
        // and the line after it, which only a reading again gives right
        // (丁目18番14号, first read as nonsense), goes on with its address.
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (bandCount[size_t(i)] > 0)
                page.append(lines[i]);
        const QVector<PiiHit> found = findPersonalData(page, grey.size());
        out += found;
        // An address the first reading garbled may have a short first or
        // last line too short for any line (大阪 / 府大阪市北区…): looked
        // for beside the addresses found now.
        out += addressEndsReadAgain(recognizer, page, found, grey);
        toRead = unsure;
        if (toRead.empty())
            break;
    }
    // A row the first reading broke into pieces, its honorific in none of
    // them (鈴木 / 恵子, the 殿 after them left out), may read that as
    // another kanji at every size (成, 破): the last character of each row
    // as read last is read alone, as the page's own lines' are.
    QVector<PiiLine> readAgain;
    for (const RecognizedLine& r : current)
        readAgain.append(piiLine(r));
    out += addresseeLinesLastRead(recognizer, readAgain, grey, lines);
    return out;
}

// A short piece of type on the row next to a horizontal line's (`line`: its
// rows of type), or on the column next to a vertical line's (`line`: its
// band of ink): after it (`after`: the row below, the column to the left)
// or before it. The first ink across from the line's edge, after a blank
// of a line and a half at most (or of `reach` pixels, where the page's
// lines are set further apart), over the line's stretch along; then taken
// on along its own ink over blanks up to a character or two. Empty where
// there is no such ink, or where it is no short piece: about as thick as
// the line, four characters long at most.
QRect shortPieceBeside(const QRect& line, bool vertical, bool after, const QImage& grey, int reach)
{
    const int thick = vertical ? line.width() : line.height();
    if (thick < 8)
        return {};
    const int alongFrom = vertical ? line.top() : line.left(), alongTo = vertical ? line.bottom() : line.right();
    // Ink across at `a`: strokes cross it at three pixels at least along
    // the line's stretch (a speck of noise is no stroke).
    auto inkAt = [&](int a) {
        int n = 0;
        for (int s = alongFrom; s <= alongTo && n < 3; ++s)
            n += (vertical ? strokeAt(grey, a, s) : strokeAt(grey, s, a)) ? 1 : 0;
        return n >= 3;
    };
    const int step = vertical == after ? -1 : 1;
    const int edge = vertical ? (after ? line.left() : line.right()) : (after ? line.bottom() : line.top());
    const int limit = vertical ? grey.width() : grey.height();
    // Ink right at the edge is the line's own, a stroke its box left out.
    // A pixel or two of it (on darker paper the box of 住所：愛知県…２２番
    // ends a row above its characters' lowest strokes) is passed over;
    // more is no blank between the line and whatever lies beside it.
    int own = 0;
    while (own <= std::max(2, thick / 16) && inkAt(edge + step * (own + 1)))
        ++own;
    if (own > std::max(2, thick / 16))
        return {};
    // Runs of ink across, over blanks of a few pixels; one much thinner
    // than the line is a speck of noise on the way, and is passed over.
    int start = -1, end = -1;
    for (int k = own + 1, blank = 0;; ++k) {
        const int a = edge + step * k;
        const bool inside = a >= 0 && a < limit;
        if (inside && inkAt(a)) {
            if (start < 0 && k * 2 > thick * 3 && k - 1 > reach)
                break;
            start = start < 0 ? a : start;
            end = a;
            blank = 0;
        } else if (start >= 0) {
            if (inside && ++blank <= std::max(3, thick / 6))
                continue;
            if ((std::abs(end - start) + 1) * 4 >= thick)
                break;
            start = end = -1;
            blank = 0;
        } else if (!inside || (k * 2 > thick * 3 && k - 1 > reach)) {
            break;
        }
    }
    if (start < 0)
        return {};
    const int lo = std::min(start, end), hi = std::max(start, end);
    if ((hi - lo + 1) * 2 < thick || (hi - lo + 1) * 2 > thick * 3)
        return {};
    // Along: the strokes in those rows (columns) over the line's stretch,
    // then on over the piece's own ink.
    int first = -1, last = -1;
    for (int s = alongFrom; s <= alongTo; ++s) {
        bool stroke = false;
        for (int a = lo; a <= hi && !stroke; ++a)
            stroke = vertical ? strokeAt(grey, a, s) : strokeAt(grey, s, a);
        if (stroke) {
            first = first < 0 ? s : first;
            last = s;
        }
    }
    if (first < 0)
        return {};
    QRect piece;
    if (vertical) {
        const QRect band(QPoint(lo, first), QPoint(hi, last));
        const auto [top, bottom] = columnInkAlong(band, grey);
        piece = QRect(QPoint(lo, std::min(first, top)), QPoint(hi, std::max(last, bottom)));
    } else {
        piece = rowInkAlong(QRect(QPoint(first, lo), QPoint(last, hi)), grey);
    }
    const int length = vertical ? piece.height() : piece.width();
    return length * 2 <= thick * 9 ? piece : QRect();
}

// The short first or last line of an address: a row (or column) of two or
// three characters just before or after the line an address begins or
// ends on (東京 / 都新宿区西新宿…, …博多駅前四丁目二十八番 / 七号,
// 福岡県 / 福岡市博多区…). The layout leaves such a row out of every line
// (too short for a line it missed), or the first reading garbles it (七号
// read as 世員, 一号 as に) or reads it as part of a column reaching far
// beyond its ink. Each such piece of ink next to an address of the first
// reading (`hits`, from the page's lines `lines` as piiLines() gives
// them) that no address covers yet is read again on its own, a row with
// its type scaled down, a column with the vertical model at a smaller size,
// and the page's lines are searched again with these readings beside
// them; the addresses found there are kept. A piece between two lines of
// one address, one after a block number, and one before a line that
// begins with the 県 of a prefecture whose name is not on it, or not all
// of it (福岡 / 県福岡市…, 神奈 / 川県横浜市…), are the address's however
// they read.
QVector<PiiHit> addressEndsReadAgain(Recognizer& recognizer, const QVector<PiiLine>& lines, const QVector<PiiHit>& hits, const QImage& grey)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // A line's text without blanks, and without marks at either end (a
    // speck read as 、).
    auto core = [](QString t) {
        t.remove(blanks);
        while (!t.isEmpty() && !t.front().isLetterOrNumber())
            t.remove(0, 1);
        while (!t.isEmpty() && !t.back().isLetterOrNumber())
            t.chop(1);
        return t;
    };
    std::vector<QRect> rows, columns;
    // Pieces found after one address's line and before another's: a row
    // (column) between two lines of one address (…恵比須町1丁目11番 / 11号 /
    // 梅田ハイツ472号室) is that address's, however it reads (号 alone in a
    // short row of a light serif can read as 全 or 人 at every size).
    std::vector<QRect> afterAddress, beforeAddress;
    // Pieces after an address that ends on its block's number (…西新宿5丁目
    // 8番 / 12号): there a number and one character is the last number and
    // its 号, however that reads (伺, 詞 in IPAex at every size).
    std::vector<QRect> afterNumbered;
    static const QRegularExpression numbered(QStringLiteral("(番|番地|丁目)$"));
    // Pieces before an address that begins with a prefecture's 都, 道, 府 or
    // 県 and its town (福岡 / 県福岡市博多区…), or with the end of a
    // prefecture's name and its 県 (神奈 / 川県横浜市中区…): there the piece
    // is the rest of the prefecture's name, however it reads (blurred, 福岡
    // alone in its column reads as nothing at all but the smallest size;
    // 神奈 alone in its row as 神祭 at every size).
    std::vector<QRect> beforeHeadless;
    // (The end of one name can begin another: 京都 of 東京都 begins 京都府,
    // whose name is all on its line.)
    static const QRegularExpression headless = [] {
        const QStringList names = prefectureNames();
        QStringList ends;
        for (const QString& name : names)
            for (qsizetype k = 1; k < name.size(); ++k)
                if (!ends.contains(name.mid(k)))
                    ends.append(name.mid(k));
        return QRegularExpression(QStringLiteral("^(?!%1)(?:%2)[\\p{Han}ヶ々]{1,6}[市区郡町村]")
                                      .arg(names.join(QLatin1Char('|')), ends.join(QLatin1Char('|'))),
                                  QRegularExpression::UseUnicodePropertiesOption);
    }();
    auto joined = [&](const QRect& piece, bool vertical) {
        return std::any_of(hits.begin(), hits.end(), [&](const PiiHit& h) {
            return h.kind == u"address" && h.vertical == vertical && h.box.contains(piece.center());
        });
    };
    // How far across a short piece is looked for beside a line (see
    // shortPieceBeside): lines set further apart than a line and a half
    // (small type in columns at a wide pitch) have their short first or
    // last piece as far off as the next line on their other side, a few
    // pixels more where its characters' ink is narrower (福岡 / 県福岡市…,
    // 54 pixels of blank before a column 36 pixels wide, 51 after it). The
    // blank to that next line and a quarter of a line more, two lines at
    // most; -1 where there is no next line.
    auto blankOnOtherSide = [&](const PiiLine& l, bool after) {
        const int thick = l.vertical ? l.box.width() : l.box.height();
        int nearest = -1;
        for (const PiiLine& o : lines) {
            if (o.vertical != l.vertical)
                continue;
            const int oThick = o.vertical ? o.box.width() : o.box.height();
            const int along = l.vertical ? std::min(l.box.bottom(), o.box.bottom()) - std::max(l.box.top(), o.box.top()) + 1
                                         : std::min(l.box.right(), o.box.right()) - std::max(l.box.left(), o.box.left()) + 1;
            if (oThick * 2 < thick || oThick > thick * 2 || along < thick)
                continue;
            // (After a column is to its left, after a row below it.)
            const bool oAfter = l.vertical ? o.box.right() < l.box.left() : o.box.top() > l.box.bottom();
            const bool oBefore = l.vertical ? o.box.left() > l.box.right() : o.box.bottom() < l.box.top();
            if (!(after ? oBefore : oAfter))
                continue;
            const int blank = l.vertical ? (after ? o.box.left() - l.box.right() - 1 : l.box.left() - o.box.right() - 1)
                                         : (after ? l.box.top() - o.box.bottom() - 1 : o.box.top() - l.box.bottom() - 1);
            if (nearest < 0 || blank < nearest)
                nearest = blank;
        }
        return nearest < 0 ? -1 : std::min(nearest + thick / 4, thick * 2);
    };
    for (const PiiHit& h : hits) {
        if (h.kind != u"address" || h.line < 0 || h.line >= lines.size())
            continue;
        const PiiLine& l = lines[h.line];
        const QString line = core(l.text), match = core(h.text);
        if (match.isEmpty())
            continue;
        // After the line an address ends on, before the one it begins on.
        for (const bool after : {true, false}) {
            if (!(after ? line.endsWith(match) : line.startsWith(match)))
                continue;
            const QRect piece = shortPieceBeside(l.box, l.vertical, after, grey, blankOnOtherSide(l, after));
            if (piece.isEmpty() || joined(piece, l.vertical))
                continue;
            (after ? afterAddress : beforeAddress).push_back(piece);
            if (after && numbered.match(match).hasMatch())
                afterNumbered.push_back(piece);
            if (!after && headless.match(match).hasMatch())
                beforeHeadless.push_back(piece);
            std::vector<QRect>& to = l.vertical ? columns : rows;
            if (std::none_of(to.begin(), to.end(), [&](const QRect& r) { return r.intersects(piece); }))
                to.push_back(piece);
        }
    }
    if (rows.empty() && columns.empty())
        return {};
    // A row is read at three sizes (as doubtful lines are, see
    // doubtfulLinesReadAgain): a short row's 号 can read as 呈 at one and
    // right at another, 大阪 as 大孤 scaled down. So is a column (as the
    // page's columns are, see numbersAndNamesInColumns): two characters
    // alone in a column can come back as nothing at one size (愛知 at 24
    // pixels) and read right at the next.
    QVector<PiiLine> page = lines;
    for (const int readingEm : {19, 34, 0})
        for (const RecognizedLine& r : recognizer.readLinesSmaller(grey, rows, readingEm, kDpi))
            page.append(piiLine(r));
    const QVector<PiiLine> all = withColumnsRead(recognizer, page, columns, columns, grey, {19, 24, 28});
    QVector<PiiHit> out = addressesOn(all, grey);
    // A piece's text, as read: a row at full size, a column at the first size.
    auto readAs = [&](bool vertical, size_t k) {
        const qsizetype at = vertical ? page.size() + qsizetype(k) : lines.size() + 2 * qsizetype(rows.size()) + qsizetype(k);
        return at < all.size() ? QString(all[at].text).remove(blanks) : QString();
    };
    auto between = [&](const QRect& piece) {
        auto same = [&](const QRect& r) { return r.intersects(piece); };
        return std::any_of(afterAddress.begin(), afterAddress.end(), same) && std::any_of(beforeAddress.begin(), beforeAddress.end(), same);
    };
    auto covered = [&](const QRect& piece) {
        return std::any_of(out.begin(), out.end(), [&](const PiiHit& h) { return h.kind == u"address" && h.box.contains(piece.center()); });
    };
    auto lastNumber = [&](const QRect& piece, bool vertical) {
        static const QRegularExpression numberAndOne(
            QStringLiteral("^[0-9０-９〇一二三四五六七八九十]{1,4}[\\p{Han}\\p{Katakana}\\p{Hiragana}]$"), QRegularExpression::UseUnicodePropertiesOption);
        if (std::none_of(afterNumbered.begin(), afterNumbered.end(), [&](const QRect& r) { return r.intersects(piece); }))
            return false;
        for (qsizetype k = lines.size(); k < all.size(); ++k)
            if (all[k].vertical == vertical && all[k].box.intersects(piece)
                && numberAndOne.match(QString(all[k].text).remove(blanks)).hasMatch())
                return true;
        return false;
    };
    auto prefectureName = [&](const QRect& piece) {
        return std::any_of(beforeHeadless.begin(), beforeHeadless.end(), [&](const QRect& r) { return r.intersects(piece); });
    };
    constexpr int margin = 3;
    for (const bool vertical : {false, true}) {
        const std::vector<QRect>& pieces = vertical ? columns : rows;
        for (size_t k = 0; k < pieces.size(); ++k) {
            if (!(between(pieces[k]) || lastNumber(pieces[k], vertical) || prefectureName(pieces[k])) || covered(pieces[k]))
                continue;
            PiiHit h;
            h.kind = QStringLiteral("address");
            h.text = readAs(vertical, k);
            h.box = pieces[k].adjusted(-margin, -margin, margin, margin).intersected(grey.rect());
            h.lineBox = pieces[k];
            h.vertical = vertical;
            out.append(h);
        }
    }
    return out;
}

// The lines of the page's own text layer, if it has one, in page-image
// pixels. A digital page's text is exact where recognition may misread, so
// both are searched.
QVector<PiiLine> textLayerLines(Poppler::Page& page, double dpi)
{
    QVector<PiiLine> out;
    const double s = dpi / 72.0;
    auto px = [s](const QRectF& r) {
        return QRect(QPoint(int(std::floor(r.left() * s)), int(std::floor(r.top() * s))),
                     QPoint(int(std::ceil(r.right() * s)) - 1, int(std::ceil(r.bottom() * s)) - 1));
    };
    const std::vector<std::unique_ptr<Poppler::TextBox>> words = page.textList();
    PiiLine line;
    const Poppler::TextBox* previous = nullptr;
    auto flush = [&] {
        if (!line.text.trimmed().isEmpty()) {
            line.vertical = line.box.height() > 2 * line.box.width() && line.glyphs.size() > 1;
            out.append(line);
        }
        line = PiiLine();
    };
    for (const auto& w : words) {
        if (previous && previous->nextWord() != w.get())
            flush();
        const QString t = w->text();
        for (qsizetype k = 0; k < t.size(); ++k)
            if (!t[k].isSpace())
                line.glyphs.append({QString(t[k]), px(w->charBoundingBox(int(k)))});
        line.text += t;
        if (w->hasSpaceAfter())
            line.text += QLatin1Char(' ');
        line.box = line.box.united(px(w->boundingBox()));
        previous = w.get();
    }
    flush();
    return out;
}

// Candidates of one kind found twice (in the picture and in the text layer)
// whose boxes overlap on one line (column) become one, covering both; so do
// two pieces of one address in its column or on its row.
QVector<PiiHit> mergeHits(QVector<PiiHit> hits)
{
    // A postcode that lies inside a telephone number is that number's last
    // digits, read apart from its area code by another reading.
    auto area = [](const QRect& r) { return qint64(r.width()) * r.height(); };
    std::vector<QRect> tels;
    for (const PiiHit& h : hits)
        if (h.kind == u"tel")
            tels.push_back(h.box);
    hits.removeIf([&](const PiiHit& z) {
        return z.kind == u"zip" && std::any_of(tels.begin(), tels.end(), [&](const QRect& t) { return area(t.intersected(z.box)) * 10 >= area(z.box) * 9; });
    });
    // Two pieces of one address in a column (on a row) the layout cut in two
    // at a blank: across the same stretch, a blank of a character and a half
    // at most between them along.
    auto piecesOfOneAddress = [](const PiiHit& a, const PiiHit& b) {
        if (a.kind != u"address" || b.kind != u"address" || a.vertical != b.vertical)
            return false;
        const QRect &p = a.box, &q = b.box;
        const int thick = a.vertical ? std::min(p.width(), q.width()) : std::min(p.height(), q.height());
        const int overlap = a.vertical ? std::min(p.right(), q.right()) - std::max(p.left(), q.left()) + 1
                                       : std::min(p.bottom(), q.bottom()) - std::max(p.top(), q.top()) + 1;
        const int gap = a.vertical ? std::max(p.top(), q.top()) - std::min(p.bottom(), q.bottom()) - 1
                                   : std::max(p.left(), q.left()) - std::min(p.right(), q.right()) - 1;
        return overlap * 2 >= thick && gap * 2 <= thick * 3;
    };
    // One value found twice: boxes of one kind that overlap, across their
    // line (column) by half the thinner's thickness at least. Two lines of
    // one address set close (a short first line flush right over a long
    // second) have boxes that meet by their margins, a row or two: turned
    // back onto a tilted page, those margins reach over the blank between
    // the lines.
    auto oneValue = [](const PiiHit& a, const PiiHit& b) {
        if (a.kind != b.kind || !a.box.intersects(b.box))
            return false;
        if (a.vertical != b.vertical)
            return true;
        const QRect both = a.box.intersected(b.box);
        return a.vertical ? both.width() * 2 >= std::min(a.box.width(), b.box.width())
                          : both.height() * 2 >= std::min(a.box.height(), b.box.height());
    };
    QVector<PiiHit> out;
    for (const PiiHit& h : hits) {
        bool merged = false;
        for (PiiHit& o : out) {
            if (oneValue(o, h) || piecesOfOneAddress(o, h)) {
                o.box = o.box.united(h.box);
                o.lineBox = o.lineBox.united(h.lineBox);
                merged = true;
                break;
            }
        }
        if (!merged)
            out.append(h);
    }
    std::stable_sort(out.begin(), out.end(), [](const PiiHit& a, const PiiHit& b) {
        return a.box.top() != b.box.top() ? a.box.top() < b.box.top() : a.box.left() < b.box.left();
    });
    return out;
}

// A vertical hit whose box reaches across more than one column keeps to the
// columns that are its own. The first reading can take a column and the one
// beside it for one line (a postcode set in a column of its own and the
// address after it; an address's short last column and the addressee's
// name), or reach over the edge of the next column's strokes; a hit on
// that line gets a box across all of it, and a value beside it lies under
// a box several columns wide. Of the columns of ink across the box (see
// columnsAcross, which leaves out a sliver of the next column's strokes),
// one whose ink along the box another kind of hit mostly covers (the
// postcode's, the name's) is that value's, not this one's. Where every
// column is some other value's, the box stays as it is. A horizontal hit
// on a row the layout took across columns is dropped (see below). Hits from
// `except` up to `exceptTo` (the text layer's) are left as they are. `em`:
// the page's type size. Returns how many hits before `except` it drops.
qsizetype keepToOwnColumns(QVector<PiiHit>& hits, qsizetype except, qsizetype exceptTo, const QImage& grey, int em)
{
    const QVector<PiiHit> before = hits;
    std::vector<qsizetype> dropped;
    // The rows down `from`..`to` within `box` that strokes cross, and how
    // many of them lie under a hit that `under` takes and that covers half
    // the column's width at least.
    const auto rowsUnder = [&](const QRect& box, int from, int to, const auto& under) {
        int rows = 0, covered = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            bool ink = false;
            for (int x = from; x <= to && !ink; ++x)
                ink = strokeAt(grey, x, y);
            if (!ink)
                continue;
            ++rows;
            covered += std::any_of(before.begin(), before.end(), [&](const PiiHit& o) {
                const int overlap = std::min(o.box.right(), to) - std::max(o.box.left(), from) + 1;
                return overlap * 2 >= to - from + 1 && y >= o.box.top() && y <= o.box.bottom() && under(o);
            }) ? 1 : 0;
        }
        return std::pair{rows, covered};
    };
    // On a page of columns the layout can take a short row across them, a
    // character of each column side by side (西新宿… beside 東京都新宿区 and
    // 〒七四六… on dark paper read as 西 東 六, 宿 都 四, 四 新 一), and a
    // reading of it gives a hit whose box lies across all of them. Where
    // each column of ink across such a row lies under a vertical hit that
    // runs on down its column beyond the row, the columns' own readings
    // hold its characters: the row's hit is dropped.
    const auto rowAcrossColumns = [&](const PiiHit& h) {
        const QRect box = h.box.intersected(grey.rect());
        if (box.isEmpty())
            return false;
        const std::vector<std::pair<int, int>> across = columnsAcross(box, grey, em);
        if (across.size() < 2)
            return false;
        return std::all_of(across.begin(), across.end(), [&](const std::pair<int, int>& c) {
            const auto [rows, covered] =
                rowsUnder(box, c.first, c.second, [&](const PiiHit& o) { return o.vertical && o.box.height() >= box.height() * 3; });
            return rows > 0 && covered * 10 >= rows * 9;
        });
    };
    for (qsizetype k = 0; k < hits.size(); ++k) {
        PiiHit& h = hits[k];
        if (k >= except && k < exceptTo)
            continue;
        if (!h.vertical) {
            if (rowAcrossColumns(h))
                dropped.push_back(k);
            continue;
        }
        if (h.box.width() * 2 <= em * 3)
            continue;
        const QRect box = h.box.intersected(grey.rect());
        const std::vector<std::pair<int, int>> across = columnsAcross(box, grey, em);
        if (across.empty())
            continue;
        // The rows down `from`..`to` within the box that strokes cross, and
        // how many of them other kinds of hit on that column cover, and
        // hits of its own kind one column wide.
        // (`sameValue`: rows under a hit one column wide of its own kind
        // and text.)
        struct Column {
            int from, to, rows = 0, covered = 0, ownKind = 0, sameValue = 0;
        };
        std::vector<Column> columns;
        for (const auto& [from, to] : across) {
            Column c{from, to};
            std::tie(c.rows, c.covered) = rowsUnder(box, from, to, [&](const PiiHit& o) { return o.vertical && o.kind != h.kind; });
            c.ownKind =
                rowsUnder(box, from, to, [&](const PiiHit& o) { return o.vertical && o.kind == h.kind && o.box.width() * 2 <= em * 3; }).second;
            c.sameValue = rowsUnder(box, from, to, [&](const PiiHit& o) {
                              return o.vertical && o.kind == h.kind && o.text == h.text && o.box.width() * 2 <= em * 3;
                          }).second;
            columns.push_back(c);
        }
        // Where each column's strokes lie all but wholly under another hit
        // of the same kind read from that column alone, the wide box holds
        // nothing of its own: the first reading took two columns of one
        // address for one line and read little of it (「|号」 across 「…三十番
        // 十二号」 and 「梅田ハイツ六〇二号室」 beside it), while the column
        // readings give each column whole. Kept, it would join those hits
        // into one box across both columns; it is dropped.
        const auto ownKindsAlone = [](const Column& c) { return c.rows > 0 && c.ownKind * 10 >= c.rows * 9; };
        if (columns.size() > 1 && std::all_of(columns.begin(), columns.end(), ownKindsAlone)) {
            dropped.push_back(k);
            continue;
        }
        if (columns.size() > 1)
            std::erase_if(columns, [](const Column& c) { return c.rows > 0 && c.covered * 2 >= c.rows; });
        // Where a column's strokes lie all but wholly under a hit of the same
        // value read from that column alone, the value is that column's:
        // the first reading took it and the column beside it for one line
        // (1981年12月9日生まれ beside 個人番号：一五三八…, whose label no hit
        // covers), and the box keeps to the columns so read.
        const auto sameValueAlone = [](const Column& c) { return c.rows > 0 && c.sameValue * 10 >= c.rows * 9; };
        if (columns.size() > 1 && std::any_of(columns.begin(), columns.end(), sameValueAlone))
            std::erase_if(columns, [&](const Column& c) { return !sameValueAlone(c); });
        // Of the columns left, one whose strokes run down less than half as
        // far as the fullest's is another line the reading's box reached
        // over (a short first column of the address, the sender's name
        // beside its last): the hit's characters fill the column they were
        // read from.
        int fullest = 0;
        for (const Column& c : columns)
            fullest = std::max(fullest, c.rows);
        int left = -1, right = -1;
        for (const Column& c : columns) {
            if (c.rows * 2 < fullest)
                continue;
            left = left < 0 ? c.from : std::min(left, c.from);
            right = std::max(right, c.to);
        }
        // (The stretch columnsAcross() gives leaves out the faint edges of
        // the strokes: the box keeps a margin beyond it.)
        if (left < 0)
            continue;
        constexpr int margin = 3;
        left = std::max(box.left(), left - margin);
        right = std::min(box.right(), right + margin);
        if (left <= box.left() && right >= box.right())
            continue;
        h.box.setLeft(left);
        h.box.setRight(right);
        h.lineBox.setLeft(std::max(h.lineBox.left(), left));
        h.lineBox.setRight(std::min(h.lineBox.right(), right));
        if (h.lineBox.left() > h.lineBox.right())
            h.lineBox = h.box;
    }
    qsizetype droppedBefore = 0;
    for (auto k = dropped.rbegin(); k != dropped.rend(); ++k) {
        hits.removeAt(*k);
        droppedBefore += *k < except ? 1 : 0;
    }
    return droppedBefore;
}

// Hits of different kinds on one line whose boxes overlap along it (a
// postcode's box reaching into the address after it, an address's reaching
// back over the postcode) end and begin at the middle of the longest blank
// where they overlap, when there is one: each keeps to its own characters.
void partAtBlanks(QVector<PiiHit>& hits, const QImage& grey)
{
    for (PiiHit& a : hits) {
        for (PiiHit& b : hits) {
            if (&a == &b || a.kind == b.kind || a.vertical != b.vertical)
                continue;
            const bool v = a.vertical;
            // Across: the same line, the stretch both boxes cover.
            const int acrossFrom = v ? std::max(a.box.left(), b.box.left()) : std::max(a.box.top(), b.box.top());
            const int acrossTo = v ? std::min(a.box.right(), b.box.right()) : std::min(a.box.bottom(), b.box.bottom());
            const int thin = v ? std::min(a.box.width(), b.box.width()) : std::min(a.box.height(), b.box.height());
            if ((acrossTo - acrossFrom + 1) * 2 < thin)
                continue;
            // Along: `a` begins first and ends inside `b`.
            const int aFrom = v ? a.box.top() : a.box.left(), aTo = v ? a.box.bottom() : a.box.right();
            const int bFrom = v ? b.box.top() : b.box.left(), bTo = v ? b.box.bottom() : b.box.right();
            if (!(aFrom < bFrom && aTo >= bFrom && aTo < bTo))
                continue;
            // Two readings of one value as two kinds (a telephone number
            // whose digits one reading miscounts into twelve or thirteen)
            // lie along the same stretch: each box overlaps the other over
            // most of its length. Parted, each would keep to half the
            // value, and on a tilted page each half, turned back and drawn
            // in to its own strokes, leaves the corners of the other half's
            // stretch uncovered, and the blank between them too.
            const int overlap = aTo - bFrom + 1;
            if (overlap * 3 >= (aTo - aFrom + 1) * 2 && overlap * 3 >= (bTo - bFrom + 1) * 2)
                continue;
            // (A blank that begins inside `a`'s box runs on to the next
            // stroke: `a` can end on its last stroke, with the blank after
            // it all beyond.)
            int bestFrom = -1, bestLength = 0, runFrom = -1;
            for (int t = bFrom; t <= aTo + 1 || runFrom >= 0; ++t) {
                bool ink = (t > aTo && runFrom < 0) || t > bTo;
                for (int c = acrossFrom; c <= acrossTo && !ink; ++c) {
                    const int x = v ? c : t, y = v ? t : c;
                    ink = x < 0 || y < 0 || x >= grey.width() || y >= grey.height() || strokeAt(grey, x, y);
                }
                if (!ink && runFrom < 0)
                    runFrom = t;
                if (ink && runFrom >= 0) {
                    if (t - runFrom > bestLength) {
                        bestLength = t - runFrom;
                        bestFrom = runFrom;
                    }
                    runFrom = -1;
                }
            }
            if (bestLength < 3)
                continue;
            const int cut = bestFrom + bestLength / 2;
            if (v) {
                a.box.setBottom(std::min(aTo, cut));
                b.box.setTop(cut + 1);
            } else {
                a.box.setRight(std::min(aTo, cut));
                b.box.setLeft(cut + 1);
            }
        }
    }
}

// Type that nowhere reaches the darkness of print (a soft scan spreads a
// thin stroke into a grey lighter than the ink thresholds here; a faint
// print) made as dark as print: every shade below the paper's taken that
// much further from it. A page whose darkest tenth of ink lies within two
// thirds of print's contrast (about 90 on 236 paper; scans as sharp as most
// lie near 20 to 75) is so treated. Returns whether it was.
bool darkenFaintType(QImage& grey)
{
    std::vector<qint64> count(256, 0);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            ++count[row[x]];
    }
    const qint64 all = qint64(grey.width()) * grey.height();
    int paper = 0;
    for (qint64 seen = count[0]; paper < 255 && seen * 2 < all; seen += count[++paper]) {
    }
    qint64 ink = 0;
    for (int v = 0; v < paper - 40; ++v)
        ink += count[size_t(v)];
    if (ink * 1000 < all) // (no type to speak of)
        return false;
    int dark = 0;
    for (qint64 seen = count[0]; dark < paper - 40 && seen * 10 < ink; seen += count[size_t(++dark)]) {
    }
    constexpr int printBlack = 20;
    const double gain = double(paper - printBlack) / double(std::max(1, paper - dark));
    if (gain < 1.5)
        return false;
    std::array<uchar, 256> map;
    for (int v = 0; v < 256; ++v)
        map[size_t(v)] = v >= paper ? uchar(v) : uchar(std::clamp(int(std::lround(paper - gain * (paper - v))), 0, 255));
    for (int y = 0; y < grey.height(); ++y) {
        uchar* row = grey.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            row[x] = map[row[x]];
    }
    return true;
}

// Specks of noise taken out of a page about to be turned straight: every
// patch of dark pixels (below 150, touching one another across or
// diagonally) that fits in three pixels by three and has six at most, given
// the lightest grey around it. No character's stroke, dot or mark is that
// small at the sizes read here (a full stop of 11 pt type is some six
// pixels across at 300 dpi, and softened type is larger still); a speck of
// dust or a sensor's fault is, and on a soft page the darkening (see
// darkenFaintType) has made it as black as type. As the page stands the
// tests for strokes (three dark pixels in a row) pass such a speck over,
// but turning the page spreads it over the pixels beside it, into a blob
// they take for type: a line's rows and a box's edges then reach out to
// specks near them, and turned back onto the page such a box reaches
// across into the next line.
void removeSpecks(QImage& grey)
{
    constexpr int dark = 150, most = 6, span = 3;
    const int w = grey.width(), h = grey.height();
    std::vector<uchar> seen(size_t(w) * size_t(h), 0);
    std::vector<QPoint> patch, stack;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[size_t(y0) * w + x0] || grey.constScanLine(y0)[x0] >= dark)
                continue;
            // The patch, gathered until it is plainly larger than a speck.
            patch.clear();
            stack.assign(1, QPoint(x0, y0));
            seen[size_t(y0) * w + x0] = 1;
            int left = x0, right = x0, top = y0, bottom = y0;
            bool large = false;
            while (!stack.empty()) {
                const QPoint q = stack.back();
                stack.pop_back();
                patch.push_back(q);
                left = std::min(left, q.x());
                right = std::max(right, q.x());
                top = std::min(top, q.y());
                bottom = std::max(bottom, q.y());
                large = large || int(patch.size()) > most || right - left >= span || bottom - top >= span;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = q.x() + dx, y = q.y() + dy;
                        if (x < 0 || y < 0 || x >= w || y >= h || seen[size_t(y) * w + x] || grey.constScanLine(y)[x] >= dark)
                            continue;
                        seen[size_t(y) * w + x] = 1;
                        stack.emplace_back(x, y);
                    }
                }
            }
            if (large)
                continue;
            int around = 0;
            for (int y = std::max(0, top - 1); y <= std::min(h - 1, bottom + 1); ++y)
                for (int x = std::max(0, left - 1); x <= std::min(w - 1, right + 1); ++x)
                    around = std::max(around, int(grey.constScanLine(y)[x]));
            for (const QPoint& q : patch)
                grey.scanLine(q.y())[q.x()] = uchar(around);
        }
    }
}

// A page image as detection reads it: faint type darkened, and turned
// straight when its lines (or columns) lie tilted by about a degree or
// more (over the length of a column, a third of a character's width and
// more), its specks of noise taken out first and its thin strokes kept as
// dark as they were (on a soft scan the hairline ends of a serif's bars lie
// near the ink's threshold: shared out over two rows they fall short of it
// and out of the boxes). Scans tilted less read as well as they are, and
// read straightened come back with other misreadings. The tilt is
// estimated (on the darkened page, where blurred type has ink dark enough
// to count) in steps of a tenth of a degree: 0.9 is the least counted.
struct DetectionPage {
    explicit DetectionPage(const QImage& page)
        : grey(page)
    {
        darkened = darkenFaintType(grey);
        const double tilt = PageTurn::tiltOf(grey);
        turned = std::abs(tilt) >= 0.85;
        if (!turned) {
            tiltLeft = tilt;
            return;
        }
        removeSpecks(grey);
        unturned = grey;
        grey = PageTurn::turned(grey, -tilt, &toStraight, true);
        toPage = toStraight.inverted();
        pageRect = page.rect();
    }
    // A box of the straightened page on the page: the box that holds it
    // turned back, so that it still covers all it covered, its sides across
    // its line (or column) then drawn in to the strokes inside it, plus a
    // small margin. Turned back, a box grows across by its length times the
    // tilt, and where the page was turned by more or less than its own tilt
    // (the estimate goes by tenths of a degree) the line lies aslant in it:
    // an address 1237 pixels long on a page tilted 0.8 degrees got a box 16
    // pixels past its ink on either side. Only strokes inside the box
    // itself count, not those of the next line that the box turned back
    // takes in at its corners (a column 1389 pixels long on a page tilted
    // 1.2 degrees reaching over the end of the short column beside it).
    QRect onPage(const QRect& box, bool vertical) const
    {
        if (!turned || box.isEmpty())
            return box;
        QRect back = toPage.mapRect(QRectF(box)).toAlignedRect().intersected(pageRect);
        // (Ink at the lighter grey a soft scan's hairline ends lie at, see
        // inkGreyOf, in runs of three pixels: no speck of the grain. A
        // pixel or two of the box's own edge can fall outside it once
        // turned back and rounded.)
        constexpr int margin = 3;
        const int inkGrey = inkGreyOf(unturned, back);
        const QRectF inside = QRectF(box).adjusted(-margin, -margin, margin, margin);
        auto stroke = [&](int x, int y) { return strokeAt(unturned, x, y, inkGrey) && inside.contains(toStraight.map(QPointF(x, y))); };
        int first = -1, last = -1;
        const int from = vertical ? back.left() : back.top(), to = vertical ? back.right() : back.bottom();
        for (int across = from; across <= to; ++across) {
            bool ink = false;
            for (int along = vertical ? back.top() : back.left(); !ink && along <= (vertical ? back.bottom() : back.right()); ++along)
                ink = vertical ? stroke(across, along) : stroke(along, across);
            if (ink) {
                if (first < 0)
                    first = across;
                last = across;
            }
        }
        if (first < 0)
            return back;
        if (vertical) {
            back.setLeft(std::max(back.left(), first - margin));
            back.setRight(std::min(back.right(), last + margin));
        } else {
            back.setTop(std::max(back.top(), first - margin));
            back.setBottom(std::min(back.bottom(), last + margin));
        }
        return back;
    }

    QImage grey;
    // The page before it was turned (darkened, its specks taken out).
    QImage unturned;
    bool darkened = false;
    bool turned = false;
    // The tilt `grey` still has: the page's own where it was read as it is.
    double tiltLeft = 0;
    QTransform toPage, toStraight;
    QRect pageRect;
};

struct PageResult {
    QSize size;
    QVector<PiiLine> layerLines;
    QVector<PiiHit> hits;
};

} // namespace

int runDetect(const RunArgs& args)
{
    const QByteArray bytes = readInput(args.input);
    const QString sha = sha256Hex(bytes);
    const std::unique_ptr<Poppler::Document> doc = openPdf(bytes);
    const int pageCount = doc->numPages();
    const QString stem = stemOf(args.input);
    const QString work = workDir(args, EngineCommon::outputKey(stem, args.outdir));
    const QString imgDir = work + QStringLiteral("/img");
    CheckedFile::makeFolder(imgDir);

    QString reason;
    if (!Recognizer::modelsAvailable(&reason))
        throw RunFailure(reason);

    // The page images the review shows; every box refers to their pixels.
    EngineOutput::phase("render");
    std::vector<PageResult> results(static_cast<size_t>(pageCount));
    for (int i = 1; i <= pageCount; ++i) {
        const std::unique_ptr<Poppler::Page> page(doc->page(i - 1));
        if (!page)
            throw RunFailure(QStringLiteral("%1ページ目を読めません。").arg(i));
        const QImage image = renderPage(*page, kDpi);
        results[size_t(i - 1)].size = image.size();
        results[size_t(i - 1)].layerLines = textLayerLines(*page, kDpi);
        savePngAtomically(image, imgDir + QStringLiteral("/page%1.png").arg(i));
        EngineOutput::progress("render", i, pageCount);
    }

    // Recognition in parallel, one recogniser per worker, sharing the models.
    EngineOutput::phase("ocr");
    const int workers = std::max(1, std::min(pageCount, EngineCommon::usableCpus()));
    const auto models = std::make_shared<ModelPool>(workers);
    PageExecutor::Workers run;
    run.count = workers;
    run.start = [&]() -> PageExecutor::PageWork {
        const auto recognizer = std::make_shared<Recognizer>(models);
        return [&, recognizer](int i) {
            QImageReader reader(imgDir + QStringLiteral("/page%1.png").arg(i + 1));
            const QImage image = reader.read();
            if (image.isNull())
                throw RunFailure(QStringLiteral("%1ページ目の画像を読み直せません。").arg(i + 1));
            const QImage page = image.convertToFormat(QImage::Format_Grayscale8);
            // A sheet scanned crooked is read straightened: the search along
            // lines and down columns takes them straight, and a column of a
            // tilted page drifts across by a character's width over its
            // length. Boxes found there are brought back onto the page. A
            // soft scan's type is read darkened.
            const DetectionPage straight(page);
            const QImage& grey = straight.grey;
            const PageText text = recognizer->recognize(straight.turned || straight.darkened ? grey : image, kDpi);
            PageResult& r = results[size_t(i)];
            const QVector<PiiLine> lines = piiLines(text, grey);
            QVector<PiiHit> hits = findPersonalData(lines, grey.size());
            reachAlongColumn(hits, lines, grey);
            hits += addressEndsReadAgain(*recognizer, lines, hits, grey);
            qsizetype layerFrom = hits.size();
            hits += findPersonalData(r.layerLines, image.size());
            qsizetype layerTo = hits.size();
            // (The first reading's numbers that a column read cell by cell
            // gives otherwise are dropped, see numbersReadByCellsStand.)
            QVector<PiiHit> numbersByCells;
            const QVector<PiiHit> inColumns = numbersAndNamesInColumns(*recognizer, text, lines, hits, grey, numbersByCells);
            const qsizetype overruled = numbersReadByCellsStand(hits, layerFrom, numbersByCells);
            layerFrom -= overruled;
            layerTo -= overruled;
            // (An addressee on ink left out stands after an address the
            // columns' smaller readings may give alone, see inAddresseesPlace.)
            const QVector<PiiHit> sideways = emailsSidewaysInColumns(*recognizer, text, grey, straight.tiltLeft);
            const qsizetype estimated = sidewaysEmailsStand(hits, layerFrom, sideways);
            layerFrom -= estimated;
            layerTo -= estimated;
            hits += inColumns + sideways
                    + namesOnInkLeftOut(*recognizer, text, hits + inColumns, grey) + addressesOnInkLeftOut(*recognizer, text, lines, grey)
                    + doubtfulLinesReadAgain(*recognizer, text, lines, grey) + addresseeLinesLastRead(*recognizer, lines, grey);
            const qsizetype dropped = keepToOwnColumns(hits, layerFrom, layerTo, grey, lineEmOf(text));
            layerFrom -= dropped;
            layerTo -= dropped;
            // Boxes cover the whole ink of what they hide. The text layer's
            // lie on the page as it is.
            for (qsizetype k = 0; k < hits.size(); ++k) {
                PiiHit& h = hits[k];
                const QImage& on = k >= layerFrom && k < layerTo ? page : grey;
                h.box = fitToInk(onTypeRows(h, on), h.lineBox, h.vertical, on.constBits(), on.bytesPerLine(), on.size());
                // (On a straightened page after they are parted, below: a
                // postcode's box pulled in to its ink first would no longer
                // reach over the blank before the address.)
                if (!straight.turned || (k >= layerFrom && k < layerTo))
                    h.box = alongToInk(h.box, h.vertical, on);
            }
            // Boxes that overlap along one line are parted at the blank
            // between them: a box placed along its line by the reading's
            // characters can reach over the value before it (an address's
            // over the postcode at its column's head). On a straightened
            // page, where a box turned back grows across its line by its
            // length times the tilt, this is done before they are turned.
            QVector<PiiHit> onPicture, onLayer;
            for (qsizetype k = 0; k < hits.size(); ++k)
                (k >= layerFrom && k < layerTo ? onLayer : onPicture).append(hits[k]);
            onPicture = mergeHits(onPicture);
            partAtBlanks(onPicture, grey);
            for (PiiHit& h : onPicture) {
                h.box = straight.onPage(alongToInk(h.box, h.vertical, grey), h.vertical);
                h.lineBox = straight.onPage(h.lineBox, h.vertical);
            }
            hits = onPicture + onLayer;
            r.hits = mergeHits(hits);
            // On a soft scan the thin ends of strokes across a line (a
            // serif's hairline, the tip of a sweep) fade into the paper's
            // grain some pixels before the type's ink ends, and every test
            // for ink above stops short of them: there a box keeps a wider
            // margin across its line. (Along it, the blank before the next
            // character is narrower; and once merged, boxes of one kind
            // that grow to meet stay apart.)
            for (PiiHit& h : r.hits)
                if (inkGreyOf(page, h.box) > 150)
                    h.box = (h.vertical ? h.box.adjusted(-3, 0, 3, 0) : h.box.adjusted(0, -3, 0, 3)).intersected(page.rect());
        };
    };
    run.pageFinished = [&](int finished) { EngineOutput::progress("ocr", finished, pageCount); };
    try {
        PageExecutor::run(pageCount, run);
    } catch (const RunFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw RunFailure(QStringLiteral("文字を読み取れませんでした: %1").arg(QString::fromLocal8Bit(e.what())));
    }

    QJsonArray pages;
    for (int i = 1; i <= pageCount; ++i) {
        const PageResult& r = results[size_t(i - 1)];
        QJsonArray candidates;
        int k = 0;
        for (const PiiHit& h : r.hits) {
            candidates.append(QJsonObject{
                {QStringLiteral("id"), QStringLiteral("p%1-%2").arg(i).arg(++k)},
                {QStringLiteral("kind"), h.kind},
                {QStringLiteral("text"), h.text},
                {QStringLiteral("bbox"), boxJson(h.box)},
                {QStringLiteral("vertical"), h.vertical},
                {QStringLiteral("line_bbox"), boxJson(h.lineBox)},
            });
        }
        pages.append(QJsonObject{
            {QStringLiteral("page"), i},
            {QStringLiteral("candidates"), candidates},
            {QStringLiteral("img_width"), r.size.width()},
            {QStringLiteral("img_height"), r.size.height()},
        });
    }
    const QJsonObject file{
        {QStringLiteral("version"), 1},
        {QStringLiteral("dpi"), kDpi},
        {QStringLiteral("pages"), pages},
        {QStringLiteral("src_sha256"), sha},
    };
    const QString candidatesPath = work + QStringLiteral("/candidates.json");
    CheckedFile::writeWhole(candidatesPath, QJsonDocument(file).toJson(QJsonDocument::Compact));

    EngineOutput::marker("REDACT", QJsonObject{
                                       {QStringLiteral("stem"), stem},
                                       {QStringLiteral("candidates"), candidatesPath},
                                       {QStringLiteral("pages"), pageCount},
                                   });
    return 0;
}

} // namespace Redaction
