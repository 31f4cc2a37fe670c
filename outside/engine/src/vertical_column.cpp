#include "recognizer_parts.h"
#include "model_pool.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QTransform>

#include <algorithm>
#include <QRegularExpression>

#include <climits>
#include <deque>
#include <cmath>
#include <memory>

namespace RecognizerParts {
namespace {

using Read = ColumnRead;

std::vector<Read> readTurned(tesseract::TessBaseAPI& api, const QImage& turned, int dpi)
{
    const ReadEachLineOnce once(api);
    std::vector<Read> out;
    api.SetImage(turned.constBits(), turned.width(), turned.height(), 1, int(turned.bytesPerLine()));
    api.SetSourceResolution(dpi);
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    if (api.Recognize(nullptr) != 0)
        return out;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return out;
    it->Begin();
    int word = -1;
    float wordConfidence = 0;
    do {
        if (it->Empty(tesseract::RIL_SYMBOL))
            continue;
        if (word < 0 || it->IsAtBeginningOf(tesseract::RIL_WORD)) {
            ++word;
            wordConfidence = it->Confidence(tesseract::RIL_WORD);
        }
        std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        const QString text = utf8 ? QString::fromUtf8(utf8.get()).trimmed() : QString();
        if (text.isEmpty())
            continue;
        int l = 0, t = 0, r = 0, b = 0;
        if (!it->BoundingBox(tesseract::RIL_SYMBOL, &l, &t, &r, &b))
            continue;
        out.push_back(Read{text, l, r, it->Confidence(tesseract::RIL_SYMBOL), wordConfidence, word});
    } while (it->Next(tesseract::RIL_SYMBOL));
    api.Clear();
    // The horizontal model reads a turned "@" inside a word as "⑳".
    auto wordLetter = [&](size_t k) { return out[k].text.size() == 1 && out[k].text[0].unicode() < 0x7F && out[k].text[0].isLetterOrNumber(); };
    for (size_t k = 1; k + 1 < out.size(); ++k)
        if (out[k].text == QStringLiteral("⑳") && out[k - 1].word == out[k].word && out[k + 1].word == out[k].word && wordLetter(k - 1)
            && wordLetter(k + 1))
            out[k].text = QStringLiteral("@");
    return out;
}

// The column cut out of the page along its own middle line: a scan tilts a
// long column by several pixels, so a straight cut would take in ink of the
// neighbouring columns. Rows keep their place (row y of the strip is row
// crop.top() + y of the page); each row is shifted so that the column's
// middle is the strip's middle, and only the column's own width is kept.
QImage straightColumn(const QImage& grey, const QRect& column, const QRect& crop)
{
    // Middle of the ink in bands of rows, then a straight line through them.
    const int band = std::max(16, column.width());
    std::vector<std::pair<double, double>> middles; // (y, x)
    std::vector<int> widths;
    for (int y0 = crop.top(); y0 <= crop.bottom(); y0 += band) {
        const int y1 = std::min(crop.bottom(), y0 + band - 1);
        std::vector<long long> ink(size_t(column.width()), 0);
        long long total = 0;
        for (int y = y0; y <= y1; ++y) {
            const uchar* row = grey.constScanLine(y);
            for (int x = 0; x < column.width(); ++x) {
                const int v = 160 - row[column.left() + x];
                if (v > 0) {
                    ink[size_t(x)] += v;
                    total += v;
                }
            }
        }
        if (total < 255LL * band)
            continue;
        long long acc = 0;
        int lo = -1, hi = -1, mid = -1;
        for (int x = 0; x < column.width(); ++x) {
            acc += ink[size_t(x)];
            if (lo < 0 && acc * 10 >= total)
                lo = x;
            if (mid < 0 && acc * 2 >= total)
                mid = x;
            if (hi < 0 && acc * 10 >= total * 9)
                hi = x;
        }
        middles.emplace_back((y0 + y1) / 2.0, column.left() + mid);
        widths.push_back(hi - lo + 1);
    }
    double a = column.left() + column.width() / 2.0, b = 0;
    if (middles.size() >= 3) {
        double sy = 0, sx = 0, syy = 0, sxy = 0;
        for (const auto& [y, x] : middles) {
            sy += y;
            sx += x;
            syy += y * y;
            sxy += x * y;
        }
        const double n = double(middles.size()), d = n * syy - sy * sy;
        if (d > 0) {
            b = std::clamp((n * sxy - sx * sy) / d, -0.05, 0.05);
            a = (sx - b * sy) / n;
        }
    }
    int width = column.width();
    if (!widths.empty()) {
        std::sort(widths.begin(), widths.end());
        // The middle 80 % of a column's ink is about two thirds of its type's size.
        width = std::clamp(widths[widths.size() * 3 / 4] * 3 / 2 + 8, 16, column.width() + 8);
    }
    QImage strip(width, crop.height(), QImage::Format_Grayscale8);
    strip.fill(255);
    for (int y = 0; y < crop.height(); ++y) {
        const int py = crop.top() + y;
        const int left = int(std::lround(a + b * py)) - width / 2;
        const uchar* src = grey.constScanLine(py);
        uchar* dst = strip.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int px = left + x;
            if (px >= 0 && px < grey.width())
                dst[x] = src[px];
        }
    }
    return strip;
}

int editDistance(const QString& a, const QString& b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[size_t(j)];
            row[size_t(j)] = std::min({up + 1, row[size_t(j - 1)] + 1, diagonal + (a.at(i - 1) == b.at(j - 1) ? 0 : 1)});
            diagonal = up;
        }
    }
    return row.back();
}

// -1 for an opening bracket, 1 for a closing one, else 0.
int bracketSide(const QString& s)
{
    static const QString opening = QStringLiteral("([{（［｛"), closing = QStringLiteral(")]}）］｝");
    if (s.size() != 1)
        return 0;
    return opening.contains(s.at(0)) ? -1 : closing.contains(s.at(0)) ? 1 : 0;
}

} // namespace

namespace {

// The area of the page a column is read from, and the column straightened
// within it.
QRect cropOf(const QImage& grey, const QRect& column)
{
    const int em = std::max(8, column.width());
    return column.adjusted(-em / 5, -em / 4, em / 5, em / 4).intersected(grey.rect());
}

bool tooSmall(const QRect& crop)
{
    return crop.width() < 4 || crop.height() < 4;
}

} // namespace

UprightColumn readColumnUpright(const QImage& grey, const QRect& column, tesseract::TessBaseAPI& vertical, int dpi)
{
    UprightColumn out{column, {}};
    const QRect crop = cropOf(grey, column);
    if (tooSmall(crop))
        return out;
    // Turned a quarter to the left: the column's top is at the left, and
    // both readings place their symbols along it alike.
    const QImage turned = straightColumn(grey, column, crop).transformed(QTransform().rotate(-90));
    out.reads = readTurned(vertical, turned, dpi);
    return out;
}

namespace {

// What the steps of finishing one column share: the column upright, its
// two readings and its cell, the horizontal model for the readings made
// again, and what the steps decide: the upright symbols that go and the
// readings spliced in at their place.
struct ColumnWork {
    const QImage& strip;
    const std::vector<Read>& upright;
    const std::vector<Read>& sideways;
    const int pitch;
    tesseract::TessBaseAPI& horizontal;
    const int dpi;
    std::vector<bool> removed;
    std::vector<ColumnSplice> splices;
    // The symbols of words read again on their own and of numbers read
    // across the column: splices point into them.
    std::deque<Read> alone;
    std::deque<Read> made;
};

// A Japanese character or digit the vertical model is quite sure of:
// no Latin run reaches over it (the horizontal model reads a turned
// "の" as a confident "G", upright digits as letters). Katakana do not
// count: the vertical model reads sideways letters as katakana with
// confidence.
bool sureJapaneseOrDigit(const Read& r)
{
    const uint c = r.text.toUcs4().value(0);
    if (QChar(c).isDigit())
        return r.confidence >= 97;
    return r.confidence >= 97 && isCjk(c) && !isKatakanaOrSmallKana(c) && !(c >= 0xFF01 && c <= 0xFF5E);
}

// A row of the column with next to no ink.
bool blankRow(const QImage& strip, int y)
{
    const uchar* row = strip.constScanLine(y);
    int dark = 0;
    for (int x = 0; x < strip.width(); ++x)
        dark += row[x] < 128;
    return dark < 2;
}

// A word read again on its own: next to Japanese characters the
// horizontal model can read the first letter into the character before
// it ("はg" as "p") or leave a letter out. Its rows (`from` … `to` of the
// strip) reach on to the blank rows around the word's ink (at most a third
// of a cell).
std::vector<Read> readWordAlone(const ColumnWork& w, int from, int to)
{
    const QImage& strip = w.strip;
    const int pitch = w.pitch;
    from = std::clamp(from, 0, strip.height() - 1);
    to = std::clamp(to, from, strip.height() - 1);
    for (int y = from, stop = std::max(0, from - pitch / 3); y > stop && !blankRow(strip, y); --y)
        from = y - 1;
    for (int y = to, stop = std::min(strip.height() - 1, to + pitch / 3); y < stop && !blankRow(strip, y); ++y)
        to = y + 1;
    const int pad = 4;
    if (to - from < 8)
        return {};
    QImage cell(strip.width(), to - from + 1 + 2 * pad, QImage::Format_Grayscale8);
    cell.fill(255);
    for (int y = from; y <= to; ++y)
        std::copy_n(strip.constScanLine(y), strip.width(), cell.scanLine(y - from + pad));
    std::vector<Read> reads = readTurned(w.horizontal, cell.transformed(QTransform().rotate(-90)), w.dpi);
    for (Read& r : reads) {
        r.x0 += from - pad;
        r.x1 += from - pad;
    }
    return reads;
}

// Rows y0 … y1 of the strip (and a sixth of a cell around them) read as
// printed with the horizontal model: the number of two or three digits they
// hold, read with some confidence, else nothing.
QString readNumberAcross(const ColumnWork& w, int y0, int y1)
{
    const QImage& strip = w.strip;
    tesseract::TessBaseAPI& horizontal = w.horizontal;
    const int pad = w.pitch / 6;
    y0 = std::max(0, y0 - pad);
    y1 = std::min(strip.height(), y1 + pad);
    if (y1 - y0 < 8)
        return {};
    const QImage cell = strip.copy(0, y0, strip.width(), y1 - y0);
    const ReadEachLineOnce once(horizontal);
    horizontal.SetImage(cell.constBits(), cell.width(), cell.height(), 1, int(cell.bytesPerLine()));
    horizontal.SetSourceResolution(w.dpi);
    horizontal.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    if (horizontal.Recognize(nullptr) != 0)
        return {};
    std::unique_ptr<char[]> utf8(horizontal.GetUTF8Text());
    const QString text = utf8 ? QString::fromUtf8(utf8.get()).normalized(QString::NormalizationForm_KC).remove(QLatin1Char(' ')).trimmed() : QString();
    const int confidence = horizontal.MeanTextConf();
    horizontal.Clear();
    static const QRegularExpression number(QStringLiteral("^[0-9]{2,3}$"));
    return number.match(text).hasMatch() && confidence >= 75 ? text : QString();
}

// Stretches [first, last] of the strip's rows with ink, two blank rows or
// fewer inside.
std::vector<std::pair<int, int>> inkedStretches(const QImage& strip)
{
    std::vector<std::pair<int, int>> inked;
    for (int y = 0; y < strip.height(); ++y) {
        if (blankRow(strip, y))
            continue;
        if (!inked.empty() && inked.back().second >= y - 2)
            inked.back().second = y;
        else
            inked.emplace_back(y, y);
    }
    return inked;
}

// Whether the ink of rows y0 … y1 falls into two parts or more across
// the column, as two digits set side by side do.
bool inkSideBySide(const QImage& strip, int y0, int y1)
{
    int parts = 0, width = 0;
    for (int x = 0; x < strip.width(); ++x) {
        bool ink = false;
        for (int y = y0; y <= y1 && !ink; ++y)
            ink = strip.constScanLine(y)[x] < 128;
        if (ink) {
            ++width;
            continue;
        }
        parts += width >= 3;
        width = 0;
    }
    parts += width >= 3;
    return parts >= 2;
}

// Latin words set sideways: a Latin run of the sideways reading that lies
// over a misread stretch of the vertical reading (or where the vertical
// model read nothing), cut to the word and read again on its own where that
// reads better, takes the place of what the vertical model made of its ink.
void spliceSidewaysWords(ColumnWork& w)
{
    const std::vector<Read>& upright = w.upright;
    const std::vector<Read>& sideways = w.sideways;
    const int pitch = w.pitch;
    std::vector<bool>& removed = w.removed;
    std::vector<ColumnSplice>& splices = w.splices;
    std::deque<Read>& alone = w.alone;
    const int letterWidth = pitch * 3 / 5;
    auto start = [&](size_t h) { return inkAlong(sideways, h, letterWidth).first; };
    const std::vector<LatinRun> runs = latinRuns(sideways, pitch);

    // Stretches of the vertical reading that are a misreading.
    struct Stretch {
        size_t first, last;
    };
    std::vector<Stretch> stretches;
    for (const auto& [first, last] : misreadStretches(upright))
        stretches.push_back(Stretch{first, last});

    auto onAnchor = [&](size_t h) {
        const int at = middleOf(inkAlong(sideways, h, letterWidth));
        for (size_t k = 0; k < upright.size(); ++k) {
            const auto [a, b] = inkAlong(upright, k, pitch);
            if (at >= a && at <= b && sureJapaneseOrDigit(upright[k]))
                return true;
        }
        return false;
    };

    for (LatinRun run : runs) {
        const size_t whole = run.last;
        const int reach = pitch * 3 / 4;
        // The misread stretches this run lies over; the run is cut to them.
        int from = INT_MAX, to = INT_MIN;
        std::vector<size_t> over;
        for (size_t m = 0; m < stretches.size(); ++m) {
            // (To the end of the stretch's last ink, at least.)
            const int a = upright[stretches[m].first].x0 - reach;
            const int b = std::max(upright[stretches[m].last].x0 + reach, inkAlong(upright, stretches[m].last, pitch).second);
            if (sideways[run.last].x0 < a || sideways[run.first].x0 > b)
                continue;
            over.push_back(m);
            from = std::min(from, a);
            to = std::max(to, b);
        }
        bool dropped = false;
        if (over.empty()) {
            // The vertical model may have dropped the word: no upright
            // symbol where it is.
            const int a = sideways[run.first].x0 - pitch / 4, b = sideways[run.last].x0 + pitch / 2;
            dropped = b - a >= pitch && std::none_of(upright.begin(), upright.end(), [&](const Read& r) { return r.x0 >= a && r.x0 <= b; });
            from = a;
            to = b;
        }
        // An e-mail address is one word however the vertical model read
        // its parts (it reads some turned letters as confident katakana):
        // the whole run stands, not only its misread stretches.
        QString word;
        for (size_t h = run.first; h <= run.last; ++h)
            word += sideways[h].text;
        static const QRegularExpression mail(QStringLiteral("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)+"));
        if (!over.empty() && mail.match(word).hasMatch()) {
            from = std::min(from, inkAlong(sideways, run.first, letterWidth).first);
            to = std::max(to, inkAlong(sideways, run.last, letterWidth).second);
        }
        auto before = [&](size_t h) { return inkAlong(sideways, h, letterWidth).second < from; };
        auto after = [&](size_t h) { return inkAlong(sideways, h, letterWidth).first > to; };
        // At the run's start a confident character holds it back only where
        // both readings begin a symbol at the same place, or the letter is
        // doubtful: the vertical model can place a character just before a
        // misreading late, over the word's first letter. It places it late
        // by as much as a cell, so a letter the horizontal model is as sure
        // of as of an anchor stays even there ("るTexinfo", "てxargs").
        auto sameStart = [&](size_t h) {
            const int at = middleOf(inkAlong(sideways, h, letterWidth));
            for (size_t k = 0; k < upright.size(); ++k) {
                const uint c = upright[k].text.toUcs4().value(0);
                const auto [a, b] = inkAlong(upright, k, pitch);
                if (sureJapaneseOrDigit(upright[k]) && !(c >= 0x3000 && c <= 0x303F) && at >= a && at <= b && std::abs(upright[k].x0 - sideways[h].x0) <= pitch / 5)
                    return true;
            }
            return false;
        };
        // A sign first in the run where the vertical model read a comma or
        // a full stop is that mark turned ("、" reads as "<").
        auto onMark = [&](size_t h) {
            if (sideways[h].text.at(0).isLetterOrNumber())
                return false;
            const int at = middleOf(inkAlong(sideways, h, letterWidth));
            return std::any_of(upright.begin(), upright.end(), [&](const Read& r) {
                return (r.text == QStringLiteral("、") || r.text == QStringLiteral("。")) && r.confidence >= 90 && at >= r.x0 && at <= r.x1;
            });
        };
        while (run.first <= run.last
               && (before(run.first) || (sameStart(run.first) && sideways[run.first].confidence < 97) || onMark(run.first) || (sideways[run.first].confidence < 90 && onAnchor(run.first))))
            ++run.first;
        while (run.last > run.first && (after(run.last) || onAnchor(run.last)))
            --run.last;
        if (run.first > run.last || after(run.last) || onAnchor(run.last))
            continue;
        // The horizontal model reads the Japanese character next to a word
        // as a letter of its own: a capital after small letters ("sudoS"
        // for "sudoが"), or a doubtful one-letter word before the word.
        auto isLower = [&](size_t h) { return sideways[h].text.size() == 1 && sideways[h].text.at(0).isLower(); };
        if (run.last >= run.first + 2 && sideways[run.last].text.size() == 1 && sideways[run.last].text.at(0).isUpper() && isLower(run.last - 1)
            && isLower(run.last - 2))
            --run.last;
        if (run.last > run.first && sideways[run.first].word != sideways[run.first + 1].word && sideways[run.first].confidence < 95)
            ++run.first;
        int letters = 0;
        float sum = 0;
        bool latin = false;
        for (size_t h = run.first; h <= run.last; ++h) {
            for (QChar c : sideways[h].text) {
                letters += c.isLetterOrNumber();
                latin = latin || c.isLetter();
            }
            sum += sideways[h].confidence;
        }
        const int count = int(run.last - run.first + 1);
        const float mean = sum / float(count);
        // Latin letters are about half as wide as Japanese characters: a run
        // spread one symbol per character is turned Japanese.
        const bool dense = count == 1 || (start(run.last) - start(run.first)) * 5 <= pitch * 4 * (count - 1);
        // Digits alone are no sideways word: a column's numbers stand
        // upright, and the horizontal model reads upright digits turned
        // as other digits.
        const bool take = letters >= 2 && latin && mean >= 90 && dense && (!over.empty() || dropped);
        if (!take)
            continue;
        const int inkFrom = inkAlong(sideways, run.first, letterWidth).first;
        // (A symbol cut off the run's end is the horizontal reading of the
        // Japanese character there: the word ends before it.)
        const int inkTo = std::min(inkAlong(sideways, run.last, letterWidth).second, run.last < whole ? sideways[run.last + 1].x0 - 1 : INT_MAX);
        auto runHas = [&](int side) {
            for (size_t h = run.first; h <= run.last; ++h)
                if (bracketSide(sideways[h].text) == side)
                    return true;
            return false;
        };
        int at = sideways[run.first].x0;
        if (!over.empty()) {
            // The stretch goes, but for kana and kanji (and Japanese marks
            // read with some confidence) well clear of the word: the run
            // can be cut shorter than the stretch.
            at = INT_MAX;
            for (size_t m : over)
                for (size_t k = stretches[m].first; k <= stretches[m].last; ++k) {
                    const int middle = middleOf(inkAlong(upright, k, pitch));
                    const uint c = upright[k].text.toUcs4().value(0);
                    const bool japanese = isFullCell(largeKana(c)) || (isCjk(c) && !isLatinLike(c) && upright[k].confidence >= 90);
                    if (japanese && (middle < std::min(inkFrom, sideways[run.first].x0) - pitch / 4 || middle > inkTo + pitch / 4))
                        continue;
                    // A bracket both readings see is the column's own, before
                    // or after the word, unless the word brings its own.
                    if (const int side = bracketSide(upright[k].text); side != 0 && upright[k].confidence >= 90 && !runHas(side)
                        && std::any_of(sideways.begin(), sideways.end(), [&](const Read& r) {
                               return bracketSide(r.text) == side && std::abs(r.x0 - upright[k].x0) <= pitch;
                           }))
                        continue;
                    removed[k] = true;
                    at = std::min(at, upright[k].x0);
                }
            if (at == INT_MAX)
                at = upright[stretches[over.front()].first].x0;
        }
        // What the vertical model made of the word's ink beyond the
        // misread stretch goes as well (a turned "le" reads as "お").
        for (size_t k = 0; k < upright.size(); ++k) {
            const auto ink = inkAlong(upright, k, pitch);
            const int m = middleOf(ink);
            // Brackets and signs stand in both readings alike.
            const bool sign = !upright[k].text.at(0).isLetterOrNumber();
            if (!removed[k] && !sureJapaneseOrDigit(upright[k]) && !sign && m >= inkFrom && m <= inkTo) {
                removed[k] = true;
                at = std::min(at, ink.first);
            }
        }
        // The word goes where its ink begins, after the characters of the
        // stretch that stay before it.
        if (!over.empty())
            at = std::max(at, std::min(inkFrom, sideways[run.first].x0) - pitch / 4);
        std::vector<const Read*> reads;
        for (size_t h = run.first; h <= run.last; ++h)
            reads.push_back(&sideways[h]);
        // The word read on its own stands where it is Latin throughout, read
        // at least as surely, and differs in a letter or two but not in case
        // alone: without the Japanese around it the horizontal model loses
        // the height of small letters ("xargs" as "XaTOS", "-ok" as "Ok").
        const std::vector<Read> again = readWordAlone(w, inkFrom, inkTo);
        QString wordText, againText;
        float againSum = 0;
        for (const Read* r : reads)
            wordText += r->text;
        for (const Read& r : again) {
            againText += r.text;
            againSum += r.confidence;
        }
        const qsizetype n = qsizetype(reads.size());
        if (!again.empty() && againText != wordText && std::all_of(again.begin(), again.end(), [](const Read& r) { return isAsciiGraphic(r.text); })
            && qsizetype(again.size()) >= n - 1 && qsizetype(again.size()) <= n + 1 && againSum / float(again.size()) >= std::max(mean, 90.f)
            && editDistance(wordText, againText) <= 2 && editDistance(wordText, againText) == editDistance(wordText.toLower(), againText.toLower())) {
            reads.clear();
            for (const Read& r : again) {
                alone.push_back(r);
                reads.push_back(&alone.back());
            }
        }
        splices.push_back(ColumnSplice{std::move(reads), at});
    }
}

// Numbers of two or three digits are set across the column, upright in one
// cell: neither reading of the turned column can read them. A short stretch
// the vertical model misread (or left empty), a lone digit or a gap is read
// again as printed, with the horizontal model, and a number found there
// takes its place.
void spliceNumbers(ColumnWork& w)
{
    const QImage& strip = w.strip;
    const std::vector<Read>& upright = w.upright;
    const int pitch = w.pitch;
    std::vector<bool>& removed = w.removed;
    std::vector<ColumnSplice>& splices = w.splices;
    std::deque<Read>& made = w.made;

    // Stretches of rows with ink, blank rows between (where the cells of
    // the column lie: the readings' places can lag by half a cell).
    const std::vector<std::pair<int, int>> inked = inkedStretches(strip);
    auto readCell = [&](int r0, int r1) -> QString {
        // Rows whose ink lies in one piece across the column hold no number
        // (most misread stretches): they are not read. A number whose ink
        // runs into its neighbours' is still found in a cell of its own below.
        if (inkSideBySide(strip, std::max(0, r0), std::min(strip.height() - 1, r1))) {
            const QString digits = readNumberAcross(w, r0, r1);
            if (!digits.isEmpty())
                return digits;
        }
        // Else a cell of its own near the place (up to a cell before it: the
        // place a misreading gets can lag), as tall as a character at most,
        // more than a mark's speck, and with its ink in parts side by side.
        for (const auto& [y0, y1] : inked) {
            const int middle = (y0 + y1) / 2, height = y1 - y0 + 1;
            if (middle < r0 - pitch * 5 / 4 || middle > r1 || height < pitch / 3 || height > pitch * 11 / 10)
                continue;
            if (!inkSideBySide(strip, y0, y1))
                continue;
            const QString digits = readNumberAcross(w, y0, y1 + 1);
            if (!digits.isEmpty())
                return digits;
        }
        return {};
    };
    auto splicedNear = [&](int a, int b) {
        return std::any_of(splices.begin(), splices.end(), [&](const ColumnSplice& sp) {
            return sp.reads.back()->x0 + pitch / 2 >= a && sp.reads.front()->x0 <= b;
        });
    };
    auto addNumber = [&](const QString& digits, int r0, int r1) {
        std::vector<const Read*> reads;
        for (qsizetype i = 0; i < digits.size(); ++i) {
            made.push_back(Read{digits.mid(i, 1), int(r0 + (r1 - r0) * i / digits.size()), int(r0 + (r1 - r0) * (i + 1) / digits.size()) - 1,
                                90, 90, -1 - int(made.size())});
            reads.push_back(&made.back());
        }
        made.back().word = reads.front()->word; // one word
        for (const Read* r : reads)
            const_cast<Read*>(r)->word = reads.front()->word;
        splices.push_back(ColumnSplice{std::move(reads), r0});
    };
    {
        std::vector<size_t> kept;
        for (size_t k = 0; k < upright.size(); ++k)
            if (!removed[k])
                kept.push_back(k);
        for (size_t i = 0; i < kept.size();) {
            const size_t k = kept[i];
            if (plainlyMisread(upright, k)) {
                size_t j = i;
                while (j + 1 < kept.size() && plainlyMisread(upright, kept[j + 1]))
                    ++j;
                const int r0 = upright[k].x0;
                const int r1 = j + 1 < kept.size() ? upright[kept[j + 1]].x0 : upright[kept[j]].x0 + pitch;
                if (r1 - r0 <= pitch * 5 / 2 && !splicedNear(r0, r1)) {
                    const QString digits = readCell(r0, r1);
                    if (!digits.isEmpty()) {
                        for (size_t q = i; q <= j; ++q)
                            removed[kept[q]] = true;
                        addNumber(digits, r0, r1);
                    }
                }
                i = j + 1;
                continue;
            }
            const auto digitAt = [&](size_t q) { return q < kept.size() && upright[kept[q]].text.size() == 1 && upright[kept[q]].text.at(0).isDigit(); };
            if (digitAt(i) && !(i > 0 && digitAt(i - 1)) && !digitAt(i + 1)) {
                // A lone digit: the vertical model often reads one digit of
                // a number set across the column.
                const int r0 = upright[k].x0;
                const int r1 = i + 1 < kept.size() ? upright[kept[i + 1]].x0 : r0 + pitch;
                if (r1 - r0 <= pitch * 3 / 2 && !splicedNear(r0, r1)) {
                    const QString digits = readCell(r0, r1);
                    if (!digits.isEmpty()) {
                        removed[k] = true;
                        addNumber(digits, r0, r1);
                        ++i;
                        continue;
                    }
                }
            }
            if (i + 1 < kept.size()) {
                // A gap: the next character is two cells or more away.
                const int r0 = upright[k].x0 + pitch, r1 = upright[kept[i + 1]].x0;
                if (r1 - r0 >= pitch * 3 / 4 && r1 - r0 <= pitch * 5 / 2 && !splicedNear(r0, r1)) {
                    const QString digits = readCell(r0, r1);
                    if (!digits.isEmpty())
                        addNumber(digits, r0, r1);
                }
            }
            ++i;
        }
    }
}

} // namespace

RawLine finishColumn(const QImage& grey, const UprightColumn& uprightColumn, tesseract::TessBaseAPI& horizontal, int dpi)
{
    const QRect& column = uprightColumn.column;
    RawLine line;
    line.box = column;
    const int em = std::max(8, column.width());
    const QRect crop = cropOf(grey, column);
    if (tooSmall(crop))
        return line;
    // The strip is cut again as the upright reading cut it (it is not kept
    // meanwhile: a page has many columns).
    const QImage strip = straightColumn(grey, column, crop);
    const std::vector<Read>& upright = uprightColumn.reads;
    const int pitch = columnPitch(upright, em);
    const std::vector<Read> sideways = needsSidewaysReading(upright) && sidewaysWordMayStand(strip, upright, pitch)
        ? readTurned(horizontal, strip.transformed(QTransform().rotate(-90)), dpi)
        : std::vector<Read>{};

    ColumnWork work{strip, upright, sideways, pitch, horizontal, dpi, std::vector<bool>(upright.size(), false), {}, {}, {}};
    spliceSidewaysWords(work);
    spliceNumbers(work);
    dropDoubledReadings(upright, pitch, work.removed);
    const std::vector<QString> brackets = bracketsReadSideways(upright, sideways, work.removed, pitch);
    const std::vector<ColumnPiece> pieces = orderPieces(upright, work.removed, work.splices);
    return columnLine(column, pieces, placePieces(pieces, column, crop.top(), pitch), upright, brackets);
}

} // namespace RecognizerParts
