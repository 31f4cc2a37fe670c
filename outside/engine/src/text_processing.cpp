/*
 * Cleans up recognised lines and measures the outcome, working in Unicode code points except where
 * strings are edited in place. Only Dictionary keeps state: its counters grow with every apply(),
 * so fixedChars() and fixedTerms() describe all lines handled so far. Its wrong forms are held in
 * NFKC, so a line has to pass normalizeNfkc() before apply() for them to match. Since such edits
 * change a line's length, carryCells() aligns the old and new text and gives each new character a
 * box. The two comparison functions at the end share one filter that drops white space.
 */
#include "text_processing.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <unordered_map>

namespace {

QList<uint> significant(const QString& s)
{
    QList<uint> out;
    for (uint c : s.toUcs4())
        if (!QChar::isSpace(c))
            out.push_back(c);
    return out;
}

} // namespace

long long countCharacters(const QString& text)
{
    long long n = 0;
    for (uint c : text.toUcs4())
        if (!QChar::isSpace(c))
            ++n;
    return n;
}

// The count tests each code point alone, while the result normalises the whole string, so the two
// can differ in length: half-width ｶﾞ counts 2 but becomes the single character ガ. A kana followed
// by a combining mark may merge without being counted.
QString normalizeNfkc(const QString& raw, long long* changed)
{
    long long n = 0;
    for (uint c : raw.toUcs4()) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        if (one.normalized(QString::NormalizationForm_KC) != one)
            ++n;
    }
    if (changed)
        *changed = n;
    return raw.normalized(QString::NormalizationForm_KC);
}

QString yenSigns(const QString& line)
{
    if (!line.contains(QLatin1Char('\\')))
        return line;
    const QList<uint> ucs = line.toUcs4();
    // Decided once for the whole line: one kana, kanji or 々 anywhere turns every backslash in it
    // into a yen sign.
    const bool japanese = std::any_of(ucs.begin(), ucs.end(), [](uint c) {
        return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || c == 0x3005
            || (c >= 0x20000 && c <= 0x3FFFF);
    });
    QString out = line;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i) != QLatin1Char('\\'))
            continue;
        qsizetype next = i + 1;
        while (next < out.size() && out.at(next) == QLatin1Char(' '))
            ++next;
        if (japanese || (next < out.size() && out.at(next).isDigit()))
            out[i] = QChar(0x00A5);
    }
    return out;
}

// `reason` must not be null; it is written only on failure. A valid object whose "置換" is missing,
// not an array, or holds any non-object entry loads as an empty dictionary, not as an error. An
// empty right form is accepted and deletes the wrong one.
std::optional<Dictionary> Dictionary::load(const QString& path, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("辞書を読み込めません: ") + file.errorString();
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        *reason = QStringLiteral("辞書の形式が正しくありません");
        return std::nullopt;
    }
    std::vector<Pair> pairs;
    const QJsonValue list = doc.object().value(QStringLiteral("置換"));
    if (list.isArray()) {
        const QJsonArray array = list.toArray();
        const bool allObjects = std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
        if (allObjects) {
            for (const QJsonValue& v : array) {
                const QJsonObject o = v.toObject();
                const QJsonValue wrong = o.value(QStringLiteral("誤"));
                const QJsonValue right = o.value(QStringLiteral("正"));
                if (!wrong.isString() || !right.isString() || wrong.toString().isEmpty())
                    continue;
                pairs.push_back({wrong.toString(), right.toString()});
            }
        }
    }
    return Dictionary(std::move(pairs));
}

Dictionary::Dictionary(std::vector<Pair> pairs)
{
    for (Pair& p : pairs) {
        p.wrong = p.wrong.normalized(QString::NormalizationForm_KC);
        // An empty wrong form would match everywhere and advance apply() by nothing, looping
        // forever.
        if (!p.wrong.isEmpty())
            pairs_.push_back(std::move(p));
    }
    // Sized after the filtering, so used_ and pairs_ share indices.
    used_.assign(pairs_.size(), false);
}

// With AB→X and ABC→Y, "ABCAB" becomes "YX": fixedChars_ grows by 5 (the wrong forms' characters)
// and both entries are marked used.
QString Dictionary::apply(const QString& text)
{
    if (pairs_.empty())
        return text;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        int best = -1;
        for (size_t k = 0; k < pairs_.size(); ++k) {
            const QString& w = pairs_[k].wrong;
            // `<=` lets the earlier entry win among equal lengths.
            if (best >= 0 && w.size() <= pairs_[size_t(best)].wrong.size())
                continue;
            if (QStringView(text).mid(i).startsWith(w))
                best = int(k);
        }
        if (best < 0) {
            out += text.at(i);
            ++i;
            continue;
        }
        const Pair& p = pairs_[size_t(best)];
        out += p.right;
        fixedChars_ += countCharacters(p.wrong);
        used_[size_t(best)] = true;
        i += p.wrong.size();
    }
    return out;
}

// Counts distinct entries that matched at least once, not replacements.
long long Dictionary::fixedTerms() const
{
    return std::count(used_.begin(), used_.end(), true);
}

std::vector<QRect> carryCells(const QString& from, const std::vector<QRect>& cells, const QString& to, bool vertical)
{
    const QList<uint> a = from.toUcs4(), b = to.toUcs4();
    if (qsizetype(cells.size()) != a.size() || a.isEmpty())
        return {};
    if (a == b)
        return cells;
    // Longest common subsequence, then walk it: matched characters are
    // anchors, everything between two anchors is one changed stretch.
    const size_t n = size_t(a.size()), m = size_t(b.size());
    // lcs[i][j] is the common length of the tails a[i…] and b[j…]; the extra row and column of
    // zeros stand for empty tails. Filling from the end lets the walk below run forward.
    std::vector<std::vector<unsigned short>> lcs(n + 1, std::vector<unsigned short>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            lcs[i][j] = a[qsizetype(i)] == b[qsizetype(j)] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::vector<QRect> out(m);
    // Gives the new characters j0…j1-1 the place of the old ones i0…i1-1. From "ABC" to "AXC", X
    // takes B's box. With no new characters, the old boxes are simply dropped.
    auto share = [&](size_t i0, size_t i1, size_t j0, size_t j1) {
        if (j0 == j1)
            return;
        QRect span;
        for (size_t i = i0; i < i1; ++i)
            span = span.united(cells[i]);
        if (span.isNull()) {
            // Nothing was replaced: the stretch fills the gap between its
            // neighbours (at least a sliver of the line's thickness).
            const QRect before = i0 > 0 ? cells[i0 - 1] : QRect();
            const QRect after = i0 < n ? cells[i0] : QRect();
            const QRect near = before.isNull() ? after : before;
            if (vertical) {
                // QRect's bottom() and right() are inclusive, hence the steps of 1. For "AC" to
                // "ABC" on a horizontal line, with A at x 0–9 and C at 20–29, B gets 10–19. At
                // either end of the line, or where neighbours touch, the stretch is one pixel long
                // before sharing.
                const int top = before.isNull() ? after.top() - 1 : before.bottom() + 1;
                const int bottom = after.isNull() ? before.bottom() + 1 : std::max(top, after.top() - 1);
                span = QRect(near.left(), top, near.width(), std::max(1, bottom - top + 1));
            } else {
                const int left = before.isNull() ? after.left() - 1 : before.right() + 1;
                const int right = after.isNull() ? before.right() + 1 : std::max(left, after.left() - 1);
                span = QRect(left, near.top(), std::max(1, right - left + 1), near.height());
            }
        }
        const int k = int(j1 - j0);
        for (int q = 0; q < k; ++q) {
            if (vertical) {
                // Multiplying before dividing leaves no gaps from rounding: 10 pixels for 3
                // characters split into 3, 3 and 4. When characters outnumber pixels, each still
                // gets one pixel, so boxes may overlap.
                const int y0 = span.top() + span.height() * q / k, y1 = span.top() + span.height() * (q + 1) / k;
                out[j0 + size_t(q)] = QRect(span.left(), y0, span.width(), std::max(1, y1 - y0));
            } else {
                const int x0 = span.left() + span.width() * q / k, x1 = span.left() + span.width() * (q + 1) / k;
                out[j0 + size_t(q)] = QRect(x0, span.top(), std::max(1, x1 - x0), span.height());
            }
        }
    };
    size_t i = 0, j = 0, i0 = 0, j0 = 0;
    while (i < n && j < m) {
        if (a[qsizetype(i)] == b[qsizetype(j)] && lcs[i][j] == lcs[i + 1][j + 1] + 1) {
            // The stretch before this anchor must be settled first, while i0 and j0 still mark its
            // start; they then move past the anchor.
            share(i0, i, j0, j);
            out[j] = cells[i];
            i0 = ++i;
            j0 = ++j;
        } else if (lcs[i + 1][j] >= lcs[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    // Covers what follows the last anchor, or the whole line if nothing matched.
    share(i0, n, j0, m);
    return out;
}

long long lcsLength(const QString& a, const QString& b)
{
    const QList<uint> x = significant(a), y = significant(b);
    if (x.isEmpty() || y.isEmpty())
        return 0;
    // Two rows suffice, as each depends only on the one before. After the swap `prev` holds the
    // finished row, which is why the result is read from it.
    std::vector<int> prev(size_t(y.size()) + 1, 0), cur(size_t(y.size()) + 1, 0);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        for (qsizetype j = 1; j <= y.size(); ++j)
            cur[size_t(j)] = x[i - 1] == y[j - 1] ? prev[size_t(j - 1)] + 1 : std::max(prev[size_t(j)], cur[size_t(j - 1)]);
        std::swap(prev, cur);
    }
    return prev[size_t(y.size())];
}

// Ignores order, so it is never below lcsLength(): "AB" and "BA" give 2 here but 1 there.
long long multisetIntersection(const QString& a, const QString& b)
{
    std::unordered_map<uint, long long> counts;
    for (uint c : significant(a))
        ++counts[c];
    long long n = 0;
    for (uint c : significant(b)) {
        auto it = counts.find(c);
        if (it != counts.end() && it->second > 0) {
            // Each occurrence in `a` is used up once, so "AAB" and "ABB" share 2.
            --it->second;
            ++n;
        }
    }
    return n;
}
