/*
 * Reads the test flag from the environment and cuts text to a UTF-8 byte limit.
 */
#include "foundation/misc.h"

#include <QStringView>
#include <QTextBoundaryFinder>
#include <QtGlobal>

bool isTestHost()
{
    return qEnvironmentVariableIsSet("ORISCA_TEST_HOST");
}

QString cutToUtf8Bytes(const QString& text, qsizetype maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype cut = 0;
    qsizetype bytes = 0;
    qsizetype from = 0;
    // "あい" with maxBytes 4: the first character brings bytes to 3 and cut to 1, the second brings
    // 6 and stops, leaving "あ".
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        bytes += QStringView(text).mid(from, at - from).toUtf8().size();
        if (bytes > maxBytes)
            break;
        cut = at;
        from = at;
    }
    return text.left(cut);
}
