/*
 * Splits text into grapheme clusters and classifies a cluster by its Unicode scalars. QString
 * holds UTF-16, so the helpers first join a surrogate pair into one scalar. The digit tests
 * require a cluster of exactly one scalar, while the white-space test looks at the first scalar
 * only.
 */
#include "review/text_characters.h"

#include <QChar>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace {

// The only scalar of `character`, or none (-1) when it has more than one.
char32_t singleScalar(const QString& character)
{
    if (character.size() == 1 && !character.at(0).isSurrogate())
        return character.at(0).unicode();
    if (character.size() == 2 && character.at(0).isHighSurrogate() && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    // This value lies above the last code point, U+10FFFF, so it cannot be mistaken for a
    // character. Empty strings and lone surrogates end here too.
    return char32_t(-1);
}

char32_t firstScalar(const QString& character)
{
    if (character.isEmpty())
        return 0;
    if (character.size() >= 2 && character.at(0).isHighSurrogate() && character.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(character.at(0), character.at(1));
    return character.at(0).unicode();
}

const QString numberLikeMarks = QStringLiteral("０１２３４５６７８９/／.，,、-ー―_");

} // namespace

namespace TextCharacters {

QStringList characters(const QString& text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // For "e", a combining accent and "x" the boundaries are 2 and 3, which gives pieces of two
    // and one code units.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            out.append(text.mid(start, end - start));
        start = end;
    }
    if (start < text.size())
        out.append(text.mid(start));
    return out;
}

bool isWhitespace(const QString& character)
{
    return !character.isEmpty() && QChar::isSpace(firstScalar(character));
}

bool isDecimalDigit(const QString& character)
{
    const char32_t c = singleScalar(character);
    return c != char32_t(-1) && QChar::category(c) == QChar::Number_DecimalDigit;
}

bool isNumberLike(const QString& character)
{
    const char32_t c = singleScalar(character);
    // digitValue() answers for the numeric types decimal and digit alike.
    if (c != char32_t(-1) && QChar::digitValue(c) >= 0)
        return true;
    // Reached by marks without a digit value, such as "ー" or "/".
    return character.size() == 1 && numberLikeMarks.contains(character.at(0));
}

} // namespace TextCharacters
