/*
 * Scans for the first lone line feed: "a\r\nb\nc" yields "a\r\nb".
 */
#include "conversion/preview_item.h"

QString firstLine(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'\n' && (i == 0 || text.at(i - 1) != u'\r'))
            return text.left(i);
    }
    return text;
}
