#pragma once
// Cleaning a file name the user typed for a finished output.

#include <QString>

#include <optional>

// The characters that end a piece of a typed file name: the line breaks
// (U+000A to U+000D, U+0085, U+2028, U+2029) and the control characters
// U+0000 to U+001F and U+007F to U+009F.
class FileNameControlCharacters {
public:
    bool contains(char32_t c) const
    {
        return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    }
};
const FileNameControlCharacters& fileNameControlCharacters();

// A typed name made fit for a file name: line breaks and control characters
// become single blanks between the trimmed pieces, "/" and ":" become "-", a
// trailing ".pdf" (any case) and leading dots are dropped. None when nothing
// is left.
std::optional<QString> sanitizedFileName(const QString& typed);
