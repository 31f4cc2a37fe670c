/*
 * Slides a six-character window over the text of all lines run together, counts each distinct
 * form, and groups forms that agree everywhere except at position 2 or 3. Within a group the most
 * frequent form is set against those seen once, and the surviving pairs are sorted and thinned.
 * Lists beside the hashes keep the order of first appearance, so hash order has no influence on
 * the result.
 */
#include "review/misreading_candidates.h"

#include "review/text_characters.h"

#include <QChar>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// Positions 2 and 3, blanked further down, are the middle of six, so a differing character has at
// least two equal neighbours on each side. This length and those positions belong together.
constexpr int formLength = 6;

// A form with the character at `pos` blanked out: two forms with the same
// key are equal everywhere except at `pos`.
struct 箱の鍵 {
    int pos = 0;
    QString 形;
    bool operator==(const 箱の鍵&) const = default;
};

size_t qHash(const 箱の鍵& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.pos, key.形);
}

// Joins a leading surrogate pair into one code point, so that a character outside the basic plane
// is classified whole. An empty string gives 0.
char32_t firstScalar(const QString& character)
{
    if (character.size() >= 2 && character.at(0).isHighSurrogate() && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    return character.isEmpty() ? 0 : character.at(0).unicode();
}

bool isAsciiLetter(const QString& character)
{
    if (character.size() != 1)
        return false;
    const char16_t c = character.at(0).unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace

bool 読み違いの候補::英数と記号だけか(const QStringList& form)
{
    for (const QString& character : form) {
        if (TextCharacters::isWhitespace(character) || TextCharacters::isDecimalDigit(character)
            || isAsciiLetter(character))
            continue;
        // Kanji and kana are letters to Qt, so a single one makes the form worth counting:
        // "2024年度" gives false, "A-12/3" gives true. The underscore is neither letter nor number
        // to Qt and needs its own test.
        const char32_t c = firstScalar(character);
        if (QChar::isLetter(c) || QChar::isNumber(c) || character == u"_")
            return false;
    }
    return true;
}

bool 読み違いの候補::数字らしい字か(const QString& character)
{
    return TextCharacters::isNumberLike(character);
}

QList<読み違いの候補> 読み違いの候補::数える(const QList<std::pair<行の鍵, QString>>& lines)
{
    // Flatten: every character but white space, with the key of its line.
    QStringList S;
    // Runs parallel to S: the same index gives a character and the key of its line, even where a
    // form spans two lines.
    QList<行の鍵> K;
    for (const auto& [key, text] : lines) {
        for (const QString& character : TextCharacters::characters(text)) {
            if (TextCharacters::isWhitespace(character))
                continue;
            S.append(character);
            K.append(key);
        }
    }
    if (S.size() < formLength)
        return {};

    // Count every six-character form worth counting.
    QList<QString> distinct;        // joined forms, order of first appearance
    QHash<QString, int> count;
    QHash<QString, qsizetype> first;
    QHash<QString, QStringList> charactersOf;
    for (qsizetype i = 0; i + formLength <= S.size(); ++i) {
        const QStringList form = S.mid(i, formLength);
        const QString joined = form.join(QString());
        auto it = count.find(joined);
        if (it != count.end()) {
            ++*it;
            continue;
        }
        if (英数と記号だけか(form))
            continue;
        distinct.append(joined);
        count.insert(joined, 1);
        first.insert(joined, i);
        charactersOf.insert(joined, form);
    }

    // Bucket the forms by everything except position 2, then 3.
    QList<箱の鍵> keys;
    QHash<箱の鍵, QList<QString>> buckets;
    for (const QString& joined : distinct) {
        // Each form enters two buckets. ゆうちょ銀行 and ゆうちよ銀行 share the key with position 3 blanked,
        // but not the one with position 2 blanked.
        for (const int pos : {2, 3}) {
            QStringList blanked = charactersOf.value(joined);
            blanked[pos] = QString(QChar(0));
            const 箱の鍵 key{pos, blanked.join(QString())};
            auto it = buckets.find(key);
            if (it == buckets.end()) {
                keys.append(key);
                it = buckets.insert(key, {});
            }
            it->append(joined);
        }
    }

    // Compare: in each bucket the most frequent form against each rare one.
    QList<読み違いの候補> found;
    for (const 箱の鍵& key : keys) {
        QList<QString> forms = buckets.value(key);
        if (forms.size() < 2)
            continue;
        // The sort is stable, so among equally frequent forms the one seen first in the text
        // becomes the top.
        std::stable_sort(forms.begin(), forms.end(),
                         [&](const QString& a, const QString& b) { return count.value(a) > count.value(b); });
        const QString& top = forms.first();
        const int topCount = count.value(top);
        for (qsizetype r = 1; r < forms.size(); ++r) {
            const QString& rare = forms.at(r);
            const int rareCount = count.value(rare);
            // Counts of 5, 2 and 1 in a bucket give one pair, 5 against 1; a bucket where every
            // form occurs once gives none.
            if (topCount < 2 || rareCount > 1)
                continue;
            const QString rc = charactersOf.value(rare).at(key.pos);
            const QString cc = charactersOf.value(top).at(key.pos);
            // Texts that differ in a digit, such as 第1回 and 第2回, are commonly both right, so one
            // number-like side is enough to drop the pair.
            if (数字らしい字か(rc) || 数字らしい字か(cc))
                continue;
            // The rare form occurs once, so its first index is its only one. Adding the position
            // finds the line of the differing character, which may come after the line where the
            // form starts.
            found.append(読み違いの候補{rare, top, rareCount, topCount, key.pos, K.at(first.value(rare) + key.pos)});
        }
    }

    // Most frequent common form first; one candidate per substitution.
    std::stable_sort(found.begin(), found.end(),
                     [](const 読み違いの候補& a, const 読み違いの候補& b) { return a.多数の回数 > b.多数の回数; });
    QList<読み違いの候補> kept;
    QSet<QString> substitutions;
    for (const 読み違いの候補& c : found) {
        // The same difference can turn up in two windows shifted by one place. Because the list is
        // already sorted, the pair kept is the one with the highest common count. The key has a
        // direction: よ for ょ and ょ for よ are separate substitutions.
        const QString pair = charactersOf.value(c.少数).at(c.違う位置) + QChar(0) + charactersOf.value(c.多数).at(c.違う位置);
        if (substitutions.contains(pair))
            continue;
        substitutions.insert(pair);
        kept.append(c);
    }
    return kept;
}
