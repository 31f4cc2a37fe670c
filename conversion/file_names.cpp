#include "conversion/file_names.h"

#include <QStringList>

namespace {

// White space without line breaks: space separators and the tab.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// White space with line breaks.
bool isBlankOrBreak(QChar c)
{
    return c.isSpace();
}

template <typename Pred>
QString trimmedBy(const QString& text, Pred pred)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && pred(text.at(begin)))
        ++begin;
    while (end > begin && pred(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

const FileNameControlCharacters& fileNameControlCharacters()
{
    static const FileNameControlCharacters set;
    return set;
}

std::optional<QString> sanitizedFileName(const QString& typed)
{
    const QString trimmed = trimmedBy(typed, isBlankOrBreak);

    // Split at every line break and control character (all of them lie in
    // the Basic Multilingual Plane, so UTF-16 units can be tested one by one).
    QStringList pieces;
    QString piece;
    for (const QChar c : trimmed) {
        if (fileNameControlCharacters().contains(c.unicode())) {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    pieces << piece;

    QStringList kept;
    for (const QString& p : pieces) {
        const QString t = trimmedBy(p, isBlank);
        if (!t.isEmpty())
            kept << t;
    }
    QString name = kept.join(u' ');
    name.replace(u'/', u'-');
    name.replace(u':', u'-');
    if (name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        name.chop(4);
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    name = trimmedBy(name, isBlankOrBreak);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}
