// The register-in-dictionary window: ticking enables registering, the notes
// for replacing pairs and one-character pairs, the dictionary-off note,
// registering with its count, failures kept beside a later success, and
// closing.

#include "common/test_env.h"

#include "foundation/user_defaults.h"
#include "review/dictionary_store.h"
#include "review/views/register_dictionary_window.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {

// Keeps the store's order, so comparing the result checks where an entry sits as well as what it
// says.
QList<std::pair<QString, QString>> pairsOf(const DictionaryStore& store)
{
    QList<std::pair<QString, QString>> out;
    for (const DictEntry& e : store.entries.get())
        out << std::make_pair(e.wrong, e.right);
    return out;
}

} // namespace

class RegisterDictionaryWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test. The dictionary file and the switch outlive a store object, so without
    // this a test would start with the entries, the broken file or the off switch left by another.
    void init()
    {
        QFile::remove(DictionaryStore::fileURL());
        openUserDefaults()->remove(QStringLiteral("dictionaryEnabled"));
    }

    void tickingAndRegistering()
    {
        DictionaryStore store;
        // The two entries set up different cases for the window: ちよ銀 is known with another right
        // form, 未払 with the same one. The third pair, 未, is not in the store at all.
        store.add(QStringLiteral("ちよ銀"), QStringLiteral("ちよ銀行"));
        store.add(QStringLiteral("未払"), QStringLiteral("末払"));
        bool closed = false;
        RegisterDictionaryWindow window({{"ちよ銀", "ちょ銀"}, {"未払", "末払"}, {"未", "末"}}, store,
                                        [&] { closed = true; });
        window.show();
        QVERIFY(!window.registerButton()->isEnabled());
        QCOMPARE(window.closeButton()->text(), QStringLiteral("やめる"));
        QCOMPARE(window.boxes().first()->text(), QStringLiteral("ちよ銀　→　ちょ銀"));
        // Notes: a replaced right form; none for the same right form; one character.
        QCOMPARE(window.notesOf(0), QStringList{QStringLiteral(
                                        "いまの辞書では、ちよ銀 を ちよ銀行 に直しています。登録すると、こちらに置き換わります。")});
        QCOMPARE(window.notesOf(1), QStringList{});
        QCOMPARE(window.notesOf(2), QStringList{RegisterTexts::oneCharacter});

        for (QCheckBox* box : window.boxes())
            box->setChecked(true);
        QVERIFY(window.registerButton()->isEnabled());
        window.registerButton()->click();
        QCOMPARE(window.doneText()->text(), QStringLiteral("3件を辞書に登録しました。次に変換する紙から効きます。"));
        QVERIFY(!window.registerButton()->isEnabled());
        QCOMPARE(window.closeButton()->text(), QStringLiteral("閉じる"));
        // Two entries and three registered pairs make three, not five: ちよ銀 is replaced in its
        // place, 未払 stays as it was and 未 is added at the end.
        QCOMPARE(pairsOf(store), (QList<std::pair<QString, QString>>{{"ちよ銀", "ちょ銀"}, {"未払", "末払"}, {"未", "末"}}));
        QCOMPARE(window.notesOf(0), QStringList{}); // the dictionary holds the new form now

        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(closed);
    }

    void dictionaryOffAndUnreadable()
    {
        openUserDefaults()->setValue(QStringLiteral("dictionaryEnabled"), false);
        DictionaryStore store;
        RegisterDictionaryWindow window({{"ゆうちよ", "ゆうちょ"}}, store, {});
        window.show();
        QVERIFY(window.findChildren<QLabel*>().size() > 0);
        bool offShown = false;
        // The note is looked for among all the labels, and it has to be visible too, since a
        // hidden label may hold the same text.
        for (QLabel* l : window.findChildren<QLabel*>())
            offShown |= l->text() == RegisterTexts::dictionaryOff && l->isVisible();
        QVERIFY(offShown);

        // An unreadable file: nothing is added, the ticks stay.
        OriscaTest::writeFile(DictionaryStore::fileURL(), "{ not json");
        window.boxes().first()->setChecked(true);
        window.registerButton()->click();
        // The store was made before the file was broken, so this failure shows that registering
        // looks at the file at that moment. The text is the store's reason followed by the
        // window's own sentence.
        QCOMPARE(window.failureText()->text(), DictionaryTexts::brokenFile + RegisterTexts::notRegistered);
        QVERIFY(window.boxes().first()->isChecked());
        QVERIFY(window.registerButton()->isEnabled());
        // Fixed, then registered: both texts stay.
        QFile::remove(DictionaryStore::fileURL());
        // The tick survived the failure, so the same press succeeds without choosing again, and
        // the same store object works once the file is gone.
        window.registerButton()->click();
        QCOMPARE(window.doneText()->text(), QStringLiteral("1件を辞書に登録しました。次に変換する紙から効きます。"));
        QVERIFY(window.failureText()->isVisible());
        QCOMPARE(pairsOf(store), (QList<std::pair<QString, QString>>{{"ゆうちよ", "ゆうちょ"}}));
    }
};

ORISCA_TEST_MAIN(RegisterDictionaryWindowTest)
#include "tst_register_dictionary_window.moc"
