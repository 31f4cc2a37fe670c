// The last steps of finishing a vertical column: the Latin runs of its
// sideways reading, the brackets that reading saw, and the column put
// together from the upright symbols that stay and the readings spliced in.

#include "recognizer_parts.h"

#include <algorithm>

namespace RecognizerParts {

// Gives the stretch of read `k` along the column, cut to `widest` when its box is longer. A word's
// first symbol keeps the end of its box, later ones keep the start: with `widest` 24, a box from
// 10 to 50 becomes 26 to 50 for the first symbol and 10 to 34 for a later one.
std::pair<int, int> inkAlong(const std::vector<ColumnRead>& reads, size_t k, int widest)
{
    const ColumnRead& r = reads[k];
    const bool first = k == 0 || reads[k - 1].word != r.word;
    if (r.x1 - r.x0 <= widest)
        return std::pair{r.x0, r.x1};
    return first ? std::pair{r.x1 - widest, r.x1} : std::pair{r.x0, r.x0 + widest};
}

int middleOf(std::pair<int, int> ink)
{
    return (ink.first + ink.second) / 2;
}

bool isAsciiGraphic(const QString& s)
{
    // `all_of` holds for an empty string, so that case is ruled out first; spaces and full-width
    // forms fail the range.
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; });
}

// Returns runs as inclusive index pairs into `sideways`. A read that is not ASCII or is under 85
// in confidence joins no run and ends the one before it, because `last + 1 == k` then fails.
std::vector<LatinRun> latinRuns(const std::vector<ColumnRead>& sideways, int pitch)
{
    const int letterWidth = pitch * 3 / 5;
    auto start = [&](size_t h) { return inkAlong(sideways, h, letterWidth).first; };
    std::vector<LatinRun> runs;
    for (size_t k = 0; k < sideways.size(); ++k) {
        if (!isAsciiGraphic(sideways[k].text) || sideways[k].confidence < 85)
            continue;
        // A run breaks where the next symbol is far: Latin letters stand
        // closer together than Japanese characters.
        if (!runs.empty() && runs.back().last + 1 == k && start(k) - start(k - 1) <= pitch * 5 / 4)
            runs.back().last = k;
        else
            runs.push_back(LatinRun{k, k});
    }
    return runs;
}

// The result runs parallel to `upright`, an empty string meaning that the symbol keeps its own
// text; `columnLine` looks it up by that index.
std::vector<QString> bracketsReadSideways(const std::vector<ColumnRead>& upright, const std::vector<ColumnRead>& sideways,
                                          const std::vector<bool>& removed, int pitch)
{
    const int letterWidth = pitch * 3 / 5;
    std::vector<QString> bracket(upright.size());
    for (size_t k = 0; k < upright.size(); ++k) {
        if (removed[k] || !mayBeBracket(upright[k]))
            continue;
        const auto [a, b] = inkAlong(upright, k, pitch);
        for (size_t h = 0; h < sideways.size(); ++h) {
            const int m = middleOf(inkAlong(sideways, h, letterWidth));
            // If several brackets have their middle inside the symbol's stretch, the last one
            // wins.
            if ((sideways[h].text == QStringLiteral(")") || sideways[h].text == QStringLiteral("(")) && m >= a && m <= b)
                bracket[k] = sideways[h].text;
        }
    }
    return bracket;
}

// The pieces point into `upright` and at the splices' reads, so both must outlive them and
// `upright` must not be resized.
std::vector<ColumnPiece> orderPieces(const std::vector<ColumnRead>& upright, const std::vector<bool>& removed,
                                     const std::vector<ColumnSplice>& splices)
{
    std::vector<ColumnPiece> pieces;
    int lastWord = -1;
    for (size_t k = 0; k < upright.size(); ++k) {
        if (removed[k])
            continue;
        // Word starts are judged among the kept symbols, so when a word's first symbol was removed
        // the next kept one takes over the mark.
        pieces.push_back(ColumnPiece{upright[k].x0, &upright[k], false, upright[k].word != lastWord, 0});
        lastWord = upright[k].word;
    }
    // Runs spliced at one place keep their own order, one after the other.
    int order = 1;
    for (const ColumnSplice& sp : splices) {
        for (size_t h = 0; h < sp.reads.size(); ++h, ++order)
            pieces.push_back(ColumnPiece{sp.at, sp.reads[h], true, h == 0 || sp.reads[h]->word != sp.reads[h - 1]->word, order});
    }
    // Upright pieces all have order 0 and so precede a splice at the same place; the stable sort
    // keeps their reading order where positions tie.
    std::stable_sort(pieces.begin(), pieces.end(), [](const ColumnPiece& a, const ColumnPiece& b) {
        return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    return pieces;
}

// Works run by run: neighbouring upright pieces form one run, sideways pieces with equal `at`
// another. `cursor` holds the end of the last run, so that no run starts before it.
std::vector<std::pair<int, int>> placePieces(const std::vector<ColumnPiece>& pieces, const QRect& column, int top, int pitch)
{
    std::vector<std::pair<int, int>> places(pieces.size());
    size_t k = 0;
    int cursor = column.top();
    while (k < pieces.size()) {
        size_t end = k;
        while (end < pieces.size() && pieces[end].fromSideways == pieces[k].fromSideways
               && (!pieces[k].fromSideways || pieces[end].at == pieces[k].at))
            ++end;
        if (pieces[k].fromSideways) {
            // Latin letters share the run's room evenly, each at least
            // about half a Japanese character (the usual width of a letter).
            const int n = int(end - k);
            const int a = std::max(cursor, top + pieces[k].read->x0);
            // Pitch 40 and three letters starting at 100, 120 and 140 give max(40 + 20, 54) = 60,
            // so 20 pixels each.
            const int span = std::max(pieces[end - 1].read->x0 - pieces[k].read->x0 + pitch / 2, pitch * 9 * n / 20);
            for (int m = 0; m < n; ++m)
                places[k + size_t(m)] = {a + span * m / n, a + span * (m + 1) / n};
            cursor = a + span;
        } else {
            const int a = std::max(cursor, top + pieces[k].read->x0);
            int b;
            if (end < pieces.size())
                b = top + pieces[end].read->x0;
            else
                b = std::max(a + 1, column.bottom() + 1);
            // Leaves each symbol at least one pixel when the next run begins at or before `a`.
            b = std::max(b, a + int(end - k));
            const int n = int(end - k);
            for (int m = 0; m < n; ++m)
                places[k + size_t(m)] = {a + (b - a) * m / n, a + (b - a) * (m + 1) / n};
            cursor = b;
        }
        k = end;
    }
    return places;
}

RawLine columnLine(const QRect& column, const std::vector<ColumnPiece>& pieces, const std::vector<std::pair<int, int>>& places,
                   const std::vector<ColumnRead>& upright, const std::vector<QString>& brackets)
{
    RawLine line;
    line.box = column;
    float confidence = 0;
    for (size_t q = 0; q < pieces.size(); ++q) {
        QString text = pieces[q].read->text;
        // The pointer difference is an index only for pieces that point into `upright`, hence the
        // `fromSideways` test first.
        if (!pieces[q].fromSideways && !brackets[size_t(pieces[q].read - upright.data())].isEmpty())
            text = brackets[size_t(pieces[q].read - upright.data())];
        // A hyphen between digits (a telephone number) set in a column
        // comes back as an apostrophe.
        static const QString apostrophes = QStringLiteral("'’‘′＇");
        auto digitAt = [&](size_t i) { return i < pieces.size() && pieces[i].read->text.size() == 1 && pieces[i].read->text.at(0).isDigit(); };
        if (text.size() == 1 && apostrophes.contains(text.at(0)) && q > 0 && digitAt(q - 1) && digitAt(q + 1))
            text = QStringLiteral("-");
        const auto [a, b] = places[q];
        // `b` is exclusive, so the height is `b - a`. The confidence stays that of the original
        // read even where the text was replaced.
        line.symbols.push_back(Symbol{text, QRect(column.left(), a, column.width(), std::max(1, b - a)),
                                      pieces[q].read->confidence, pieces[q].wordStart});
        confidence += pieces[q].read->confidence;
    }
    line.confidence = pieces.empty() ? 0 : confidence / float(pieces.size());
    return line;
}

} // namespace RecognizerParts
