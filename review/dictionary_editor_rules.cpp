/*
 * Decides which hints and warnings the dictionary editor gives for what is typed, and remembers
 * where CSV files were last chosen. The rules are plain functions without state: they trim with
 * DictionaryStore::trimmed, so they judge the text in the form the store would save. The folder
 * functions share one user default, written after a choice and read before the next.
 */
#include "review/dictionary_editor_rules.h"

#include "foundation/folders.h"
#include "foundation/user_defaults.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

QString DictionaryEditorTexts::modeDetail(qsizetype current, qsizetype incoming)
{
    return QStringLiteral("いまの辞書（") + QString::number(current) + QStringLiteral("語）に、CSV の ")
        + QString::number(incoming)
        + QStringLiteral("語をどう反映しますか？\n\n・追加：いまの語に足す（同じ誤は上書き）\n・置き換え：いまの語を消して入れ替える");
}

namespace DictionaryEditorRules {

bool isOneCharacter(const QString& text)
{
    if (text.isEmpty())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder starts at 0, so the first boundary is the end of the first grapheme. か followed
    // by the combining mark U+3099 is two units with its boundary at 2, hence one character; 霊園
    // has a boundary at 1 of 2 and is not.
    return finder.toNextBoundary() == text.size();
}

bool canAdd(const QString& newWrong, const QString& newRight)
{
    const QString wrong = DictionaryStore::trimmed(newWrong);
    return !wrong.isEmpty() && wrong != DictionaryStore::trimmed(newRight);
}

std::optional<QString> addWarning(const QString& newWrong)
{
    QString forms = newWrong;
    // The full-width bar separates forms too, just as in DictionaryStore::addMany; the two must
    // split alike or the warning would miss forms that get added.
    forms.replace(QChar(0xFF5C), u'|');
    for (const QString& piece : forms.split(u'|')) {
        if (isOneCharacter(DictionaryStore::trimmed(piece)))
            return DictionaryEditorTexts::addOneCharacter;
    }
    return std::nullopt;
}

QSet<QString> duplicateWrongs(const QList<DictEntry>& entries)
{
    QSet<QString> seen;
    QSet<QString> repeated;
    for (const DictEntry& entry : entries) {
        if (entry.wrong.isEmpty())
            continue;
        if (seen.contains(entry.wrong))
            repeated.insert(entry.wrong);
        else
            seen.insert(entry.wrong);
    }
    return repeated;
}

std::optional<QString> rowWarning(const DictEntry& entry, bool isDuplicate)
{
    // A blank wrong form gets no warning even when the right form is blank too, because save()
    // leaves such a row out.
    const QString wrong = DictionaryStore::trimmed(entry.wrong);
    if (wrong.isEmpty())
        return std::nullopt;
    if (isOneCharacter(wrong))
        return DictionaryEditorTexts::rowOneCharacter;
    if (wrong == DictionaryStore::trimmed(entry.right))
        return DictionaryEditorTexts::rowSame;
    if (isDuplicate)
        return DictionaryEditorTexts::rowDuplicate;
    return std::nullopt;
}

} // namespace DictionaryEditorRules

QString csvPanelFolder()
{
    const auto defaults = openUserDefaults();
    const QVariant stored = defaults->value(csvLastDirectoryKey);
    // A value of another type, an empty string or a folder that has since vanished falls through
    // to the default folder.
    if (stored.typeId() == QMetaType::QString) {
        const QString folder = stored.toString();
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return ensureFolder(appDocumentsFolder());
}

void rememberCSVFolder(const QString& chosenFile)
{
    openUserDefaults()->setValue(csvLastDirectoryKey, QFileInfo(chosenFile).absolutePath());
}
