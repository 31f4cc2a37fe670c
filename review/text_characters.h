#pragma once
// Text as user-perceived characters (extended grapheme clusters), and the
// character tests the corrections and the misreading candidates share.

#include <QString>
#include <QStringList>

namespace TextCharacters {

// The characters of `text`, each a grapheme cluster (a base letter with its
// combining marks is one character).
QStringList characters(const QString& text);

// The character's first scalar is white space (the ideographic space too).
bool isWhitespace(const QString& character);

// One scalar whose Unicode numeric type is decimal (digits of any script).
bool isDecimalDigit(const QString& character);

// Number-like: one scalar whose numeric type is decimal or digit (①, ²
// included), or one of "０１２３４５６７８９/／.，,、-ー―_". Changes in such
// characters are changes in numbers, dates, prices and separators.
bool isNumberLike(const QString& character);

} // namespace TextCharacters
