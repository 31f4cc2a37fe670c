// What the dictionary editor derives from the fields and the entries: when
// the add row may add, the one-character warning (counted in user-perceived
// characters), the row warnings in their order, and which rows are
// duplicates.

#include "common/test_env.h"

#include "review/dictionary_editor_rules.h"

using namespace DictionaryEditorRules;
using Warning = std::optional<QString>;

// Qt Test fills a table from the slot ending in _data and then runs the slot of the same name once
// per row, so column names and types must match the QFETCH calls.
class DictionaryEditorRulesTest : public QObject {
    Q_OBJECT
private slots:
    void oneCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("one");
        QTest::newRow("kanji") << QStringLiteral("園") << true;
        // The kana and the combining mark U+3099 are two code points, so a rule based on
        // QString::size() would get 2 and fail here.
        QTest::newRow("decomposed が") << QStringLiteral("か\u3099") << true;
        QTest::newRow("outside the BMP") << QStringLiteral("𠮷") << true;
        // Three UTF-16 units, one for the kanji and two for the variation selector, still have to
        // count as one character.
        QTest::newRow("variation sequence") << QStringLiteral("葛\U000E0100") << true;
        QTest::newRow("two kanji") << QStringLiteral("霊園") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void oneCharacter()
    {
        QFETCH(QString, text);
        QFETCH(bool, one);
        QCOMPARE(isOneCharacter(text), one);
    }

    void addRow_data()
    {
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("canAdd");
        QTest::addColumn<bool>("warns");
        QTest::newRow("only blanks") << QStringLiteral(" \u3000\t") << "x" << false << false;
        // The ideographic space U+3000 is trimmed like an ASCII one. Both sides become 霊園, and a
        // form that replaces itself may not be added.
        QTest::newRow("same after trimming") << QStringLiteral("霊園 ") << QStringLiteral("\u3000霊園") << false << false;
        QTest::newRow("empty right form") << QStringLiteral("霊雪") << QString() << true << false;
        QTest::newRow("one kanji") << QStringLiteral("霊") << QStringLiteral("雲") << true << true;
        // Both the full-width and the ASCII bar separate pieces. The middle piece is one character
        // once its blanks are trimmed, and one such piece is enough for the warning.
        QTest::newRow("one piece of several") << QStringLiteral("霊雪｜ 雲 |") << QStringLiteral("霊園") << true << true;
        QTest::newRow("several long pieces") << QStringLiteral("霊雪|雲園") << QStringLiteral("霊園") << true << false;
        QTest::newRow("only separators") << QStringLiteral("|｜") << QString() << true << false;
    }
    void addRow()
    {
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        QFETCH(bool, canAdd);
        QFETCH(bool, warns);
        // The qualified name is needed because the fetched local canAdd hides the function.
        QCOMPARE(DictionaryEditorRules::canAdd(wrong, right), canAdd);
        QCOMPARE(addWarning(wrong), warns ? Warning(DictionaryEditorTexts::addOneCharacter) : Warning());
    }

    void rowWarnings_data()
    {
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("duplicate");
        QTest::addColumn<Warning>("warning");
        // A blank wrong form silences the row before the other checks, although here both sides
        // are equal and the duplicate flag is set.
        QTest::newRow("blank wrong form") << QStringLiteral("  ") << QStringLiteral("  ") << true << Warning();
        QTest::newRow("one character beats same") << QStringLiteral("園") << QStringLiteral("園") << true
                                                  << Warning(DictionaryEditorTexts::rowOneCharacter);
        // The leading blank shows that the forms are compared trimmed. The duplicate flag is set
        // as well, so the result fixes which check comes first.
        QTest::newRow("same beats duplicate") << QStringLiteral("霊園") << QStringLiteral(" 霊園") << true
                                              << Warning(DictionaryEditorTexts::rowSame);
        QTest::newRow("duplicate") << QStringLiteral("霊雪") << QStringLiteral("霊園") << true
                                   << Warning(DictionaryEditorTexts::rowDuplicate);
        QTest::newRow("nothing") << QStringLiteral("霊雪") << QStringLiteral("霊園") << false << Warning();
    }
    void rowWarnings()
    {
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        QFETCH(bool, duplicate);
        QFETCH(Warning, warning);
        QCOMPARE(rowWarning(DictEntry::make(wrong, right), duplicate), warning);
    }

    void duplicatesCompareAsStored()
    {
        // Wrong forms are compared untrimmed, so " ab" does not join the two "ab" entries. The two
        // empty forms are equal but are not reported, which leaves "ab" as the sole result.
        const QList<DictEntry> entries{DictEntry::make("ab", "1"), DictEntry::make("ab", "2"),
                                       DictEntry::make(" ab", "3"), DictEntry::make("", "4"),
                                       DictEntry::make("", "5"), DictEntry::make("cd", "6")};
        QCOMPARE(duplicateWrongs(entries), QSet<QString>{QStringLiteral("ab")});
    }

    // Pins the argument order: the current number of entries comes first, the number of CSV
    // entries second.
    void importQuestionText()
    {
        QCOMPARE(DictionaryEditorTexts::modeDetail(12, 3),
                 QStringLiteral("いまの辞書（12語）に、CSV の 3語をどう反映しますか？\n\n"
                                "・追加：いまの語に足す（同じ誤は上書き）\n・置き換え：いまの語を消して入れ替える"));
    }
};

ORISCA_TEST_MAIN(DictionaryEditorRulesTest)
#include "tst_dictionary_editor_rules.moc"
