// The dictionary editor: the empty state, the add row, editing rows in place
// (focus and cursor stay while every keystroke is saved), row warnings,
// deleting, the switch, the footer, showing the file, closing, the CSV flows
// with their questions and alerts, and a dictionary of thousands of entries.

#include "common/dictionary_pairs.h"
#include "common/fake_opener.h"
#include "common/recording_desktop.h"
#include "common/test_env.h"

#include "conversion/app_settings.h"
#include "engine_bridge/engine_errors.h"
#include "foundation/atomic_file.h"
#include "foundation/json_file.h"
#include "foundation/paths.h"
#include "platform/desktop_services.h"
#include "review/dictionary_store.h"
#include "review/views/dictionary_editor_view.h"
#include "review/views/dictionary_row_list.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <cerrno>

namespace {

// The "置換" array of dictionary.json as pairs; none when there is no file.
std::optional<Pairs> filePairs()
{
    // Nothing readable as an object gives nullopt, while an object with an empty or absent array
    // gives an empty Pairs. A comparison with Pairs{} therefore also proves that a file was
    // written.
    const auto object = readJsonObject(DictionaryStore::fileURL());
    if (!object)
        return std::nullopt;
    Pairs out;
    for (const QJsonValue& v : object->value(QStringLiteral("置換")).toArray())
        out.append({v[QStringLiteral("誤")].toString(), v[QStringLiteral("正")].toString()});
    return out;
}

// Writes the file directly, without a store. Call it before making an Editor: the tests rely on
// the store having the entries as soon as the Editor exists.
void writeDictionary(const Pairs& pairs)
{
    QJsonArray array;
    for (const auto& [w, r] : pairs)
        array.append(QJsonObject{{QStringLiteral("誤"), w}, {QStringLiteral("正"), r}});
    // The data folder may not exist yet when a test is the first to write there.
    QDir().mkpath(Paths::dataFolder());
    writeJsonAtomically(DictionaryStore::fileURL(), QJsonObject{{QStringLiteral("版"), 1}, {QStringLiteral("置換"), array}});
}

// A file that cannot be opened reads as empty bytes, so the result alone does not tell a missing
// file from an empty one.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An editor on screen over its own store and settings, with the CSV dialogs
// answered by the test.
struct Editor {
    // Order matters: the view holds on to store and settings, and its close callback counts in
    // closed, so these are declared first. They are built before the view and destroyed after it.
    DictionaryStore store;
    AppSettings settings;
    int closed = 0;
    DictionaryEditorView view{store, settings, [this] { ++closed; }};
    QStringList alerts;
    std::optional<QString> importFile;
    std::optional<QString> exportFile;
    QList<QPair<qsizetype, qsizetype>> asked;
    // With cancel as the default, a question the test did not expect leaves the dictionary as it
    // was.
    CSVImportMode answer = CSVImportMode::cancel;

    // Replaces each dialog hook before the window is shown, so no modal dialog can block a test
    // run. The hooks read the members when called, so a test may set importFile, exportFile or
    // answer at any time before the action.
    Editor()
    {
        view.showAlert = [this](QWidget*, const QString& message) { alerts << message; };
        view.chooseImportFile = [this](QWidget*) { return importFile; };
        // The panel is logged in the same list as the alerts, with a prefix, so one comparison
        // checks the suggested name, the order of panel and alert, and that nothing else appeared.
        view.chooseExportFile = [this](QWidget*, const QString& name) {
            alerts << QStringLiteral("panel:") + name;
            return exportFile;
        };
        view.askImportMode = [this](QWidget*, qsizetype current, qsizetype incoming) {
            asked.append({current, incoming});
            return answer;
        };
        // Visibility and focus checks need a window that is really on screen. A timeout is only
        // logged; the test then goes on to its own checks.
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("editor not exposed");
    }
    // The index counts rows now on screen, not entries. Out of range gives a null pointer, so a
    // test can poll with QTRY_VERIFY until the row exists.
    DictRow* row(int index) const { return view.rowList()->visibleRows().value(index); }
};

} // namespace

class DictionaryEditorViewTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row. The file, the switch and the desktop
    // outlive a single test, so they are reset here; otherwise a test that leaves the dictionary
    // switched off would change the next one.
    void init()
    {
        QFile::remove(DictionaryStore::fileURL());
        AppSettings().dictionaryEnabled = true;
        DesktopServices::setCurrent(&desktop_);
        desktop_.revealed.clear();
    }
    // Takes the recording desktop out of the global slot, so the pointer does not outlast this
    // object.
    void cleanup() { DesktopServices::setCurrent(nullptr); }

    void emptyDictionaryShowsTheEmptyStateAndWritesNothing()
    {
        Editor e;
        QCOMPARE(e.view.size(), QSize(720, 680));
        QCOMPARE(e.view.countLabel()->text(), QStringLiteral("0 語"));
        QVERIFY(e.view.emptyState()->isVisible());
        QVERIFY(!e.view.rowList()->isVisible());
        QVERIFY(!e.view.exportButton()->isEnabled());
        QVERIFY(!e.view.statusLabel()->isVisible());
        QVERIFY(!e.view.offNote()->isVisible());
        // Opening the editor must not create the file; only a change or showing the file does.
        QVERIFY(!QFile::exists(DictionaryStore::fileURL()));
    }

    void addRowAddsSplitsOverwritesAndWarns()
    {
        Editor e;
        QLineEdit* wrong = e.view.newWrongField();
        QLineEdit* right = e.view.newRightField();
        // Three blanks count as no wrong form at all, so there is nothing to add.
        QTest::keyClicks(wrong, QStringLiteral("   "));
        QVERIFY(!e.view.addButton()->isEnabled());
        wrong->setText(QStringLiteral("霊園"));
        // The forms differ only by a trailing blank, which is ignored in the comparison, so the
        // pair would replace a word with itself and cannot be added.
        right->setText(QStringLiteral("霊園 "));
        QVERIFY(!e.view.addButton()->isEnabled());
        // An empty right form is allowed: such a pair removes the wrong form.
        right->clear();
        QVERIFY(e.view.addButton()->isEnabled());
        wrong->setText(QStringLiteral("霊"));
        QVERIFY(e.view.addWarningLabel()->isVisible());
        QCOMPARE(e.view.addWarningLabel()->text(), DictionaryEditorTexts::addOneCharacter);

        // The bar separates wrong forms that share one right form, so this single add makes two
        // entries, 霊雪 to 霊園 and 雲園 to 霊園. Each part has two characters, so the one-character
        // warning goes away.
        wrong->setText(QStringLiteral("霊雪|雲園"));
        QVERIFY(!e.view.addWarningLabel()->isVisible());
        right->setText(QStringLiteral("霊園"));
        // Return in the wrong-form field adds nothing; in the right-form field it adds.
        QTest::keyClick(wrong, Qt::Key_Return);
        QVERIFY(e.store.entries->isEmpty());
        // Return must not close the window either.
        QVERIFY(e.view.isVisible());
        QTest::keyClick(right, Qt::Key_Return);
        QCOMPARE(pairsOf(e.store.entries), (Pairs{{"霊雪", "霊園"}, {"雲園", "霊園"}}));
        QCOMPARE(filePairs(), (Pairs{{"霊雪", "霊園"}, {"雲園", "霊園"}}));
        QVERIFY(wrong->text().isEmpty() && right->text().isEmpty());
        QCOMPARE(e.view.countLabel()->text(), QStringLiteral("2 語"));
        // The switch from the empty state to the list may come after the store has changed, hence
        // the polling.
        QTRY_VERIFY(e.view.rowList()->isVisible());
        QVERIFY(!e.view.emptyState()->isVisible());
        QVERIFY(e.view.exportButton()->isEnabled());

        // An existing wrong form: its right form changes in place.
        wrong->setText(QStringLiteral("雲園"));
        right->setText(QStringLiteral("霊苑"));
        e.view.addButton()->click();
        // The entry keeps its place and the count stays at two: a known wrong form is overwritten,
        // not appended.
        QCOMPARE(pairsOf(e.store.entries), (Pairs{{"霊雪", "霊園"}, {"雲園", "霊苑"}}));
        QVERIFY(wrong->text().isEmpty());

        // One character: warned, added, and the row warns too.
        wrong->setText(QStringLiteral("霊"));
        right->setText(QStringLiteral("雲"));
        e.view.add();
        QCOMPARE(e.store.entries->size(), 3);
        // Polled because the new row may be made later than the entry it shows.
        QTRY_COMPARE(e.row(2)->warning(), std::optional<QString>(DictionaryEditorTexts::rowOneCharacter));
    }

    void editingInPlaceKeepsFocusAndCursorAndSavesEachKeystroke()
    {
        writeDictionary({{"ab", "cd"}, {"xy", "zz"}});
        Editor e;
        QTRY_COMPARE(e.view.rowList()->visibleRows().size(), 2);
        // The pointer is kept to check below that the row object survives each save. A rebuilt row
        // would lose focus and cursor in the middle of typing.
        DictRow* first = e.row(0);
        QLineEdit* field = first->rightField();
        QCOMPARE(field->text(), QStringLiteral("cd"));
        e.view.activateWindow();
        field->setFocus();
        // With the cursor after the c of "cd", Q gives "cQd" and the blank then gives "cQ d",
        // which leaves the cursor at 3.
        field->setCursorPosition(1);
        QTest::keyClicks(field, QStringLiteral("Q"));
        QCOMPARE(filePairs(), (Pairs{{"ab", "cQd"}, {"xy", "zz"}}));
        QTest::keyClicks(field, QStringLiteral(" "));
        QCOMPARE(filePairs(), (Pairs{{"ab", "cQ d"}, {"xy", "zz"}}));
        QCOMPARE(e.row(0), first);
        QVERIFY(field->hasFocus());
        QCOMPARE(field->cursorPosition(), 3);
        // Stored as typed; only the file is trimmed.
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral(" "));
        // If the stored text were trimmed at once, a blank typed between two words would vanish
        // before the next letter arrived.
        QCOMPARE(e.store.entries->first().right, QStringLiteral("cQ d "));
        QCOMPARE(filePairs()->first().second, QStringLiteral("cQ d"));

        // Row warnings follow the edits.
        QVERIFY(!first->warning());
        // Typing over the selection makes the right form "ab", equal to this row's wrong form.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("ab"));
        QCOMPARE(first->warning(), std::optional<QString>(DictionaryEditorTexts::rowSame));
        QLineEdit* secondWrong = e.row(1)->wrongField();
        secondWrong->setFocus();
        secondWrong->selectAll();
        QTest::keyClicks(secondWrong, QStringLiteral(" ab"));
        QVERIFY(!e.row(1)->warning()); // differs by a blank: not a duplicate
        // Home and Delete remove the leading blank, so " ab" becomes "ab", the same wrong form as
        // in the first row.
        QTest::keyClick(secondWrong, Qt::Key_Home);
        QTest::keyClick(secondWrong, Qt::Key_Delete);
        QCOMPARE(e.row(1)->warning(), std::optional<QString>(DictionaryEditorTexts::rowDuplicate));
        // The first row's wrong form now occurs twice, yet this row goes on reporting that its two
        // forms are the same.
        QCOMPARE(e.row(0)->warning(), std::optional<QString>(DictionaryEditorTexts::rowSame));
        QVERIFY(secondWrong->hasFocus());
    }

    void deletingTheLastRowShowsTheEmptyState()
    {
        writeDictionary({{"ab", "cd"}});
        Editor e;
        QTRY_VERIFY(e.row(0));
        QCOMPARE(e.row(0)->deleteButton()->toolTip(), QStringLiteral("この語を削除"));
        e.row(0)->deleteButton()->click();
        QVERIFY(e.store.entries->isEmpty());
        // The file stays, with an empty array; a deleted file would give nullopt here and fail the
        // comparison.
        QCOMPARE(filePairs(), Pairs{});
        QTRY_VERIFY(e.view.emptyState()->isVisible());
        QCOMPARE(e.view.countLabel()->text(), QStringLiteral("0 語"));
        QVERIFY(!e.view.exportButton()->isEnabled());
    }

    void switchWritesTheSettingAndKeepsTheEntries()
    {
        writeDictionary({{"ab", "cd"}});
        Editor e;
        QVERIFY(e.view.enabledSwitch()->isChecked());
        e.view.enabledSwitch()->click();
        QVERIFY(!e.settings.dictionaryEnabled.get());
        // The static query knows nothing of this editor's settings object, so it shows that the
        // choice reaches code outside the editor.
        QVERIFY(!DictionaryStore::isEnabled());
        QVERIFY(e.view.offNote()->isVisible());
        QCOMPARE(filePairs(), (Pairs{{"ab", "cd"}}));
        // Switching off stops the use of the dictionary, not its editing.
        QVERIFY(e.row(0)->wrongField()->isEnabled());
        // Switched elsewhere: the editor follows.
        e.settings.dictionaryEnabled = true;
        QVERIFY(e.view.enabledSwitch()->isChecked());
        QVERIFY(!e.view.offNote()->isVisible());
    }

    void brokenFileShowsItsMessageUntilASaveClearsIt()
    {
        QDir().mkpath(Paths::dataFolder());
        QFile f(DictionaryStore::fileURL());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Valid JSON, but an array where the store expects an object.
        f.write("[1,2]");
        // Closing flushes the text to disk before the editor's store reads it.
        f.close();
        Editor e;
        QVERIFY(e.view.statusLabel()->isVisible());
        QCOMPARE(e.view.statusLabel()->text(), DictionaryTexts::brokenFile);
        e.view.newWrongField()->setText(QStringLiteral("ab"));
        e.view.add();
        QVERIFY(!e.view.statusLabel()->isVisible());
    }

    void showingTheFileCreatesItFirst()
    {
        Editor e;
        e.view.revealButton()->click();
        QCOMPARE(desktop_.revealed, QList<QUrl>{QUrl::fromLocalFile(DictionaryStore::fileURL())});
        // The file was removed in init, so an empty list instead of nullopt shows that the click
        // created it.
        QCOMPARE(filePairs(), Pairs{});
        QVERIFY(readJsonObject(DictionaryStore::fileURL())->contains(QStringLiteral("説明")));
    }

    void revealSaysWhenNothingOpensTheFolder_data()
    {
        // The enum travels as int, which QtTest can store in a column without registering a
        // metatype.
        QTest::addColumn<int>("opener");
        QTest::newRow("no xdg-open") << int(OpenerDesktop::Opener::none);
        QTest::newRow("xdg-open fails") << int(OpenerDesktop::Opener::failing);
        QTest::newRow("xdg-open opens") << int(OpenerDesktop::Opener::working);
    }

    void revealSaysWhenNothingOpensTheFolder()
    {
        QFETCH(int, opener);
        const bool opens = OpenerDesktop::Opener(opener) == OpenerDesktop::Opener::working;
        OpenerDesktop opening{OpenerDesktop::Opener(opener)};
        DesktopServices::setCurrent(&opening);
        // QVERIFY and QCOMPARE return early on failure, so the restore sits in a guard. It is
        // declared after opening and therefore runs before opening is destroyed, leaving no
        // dangling pointer in the global slot.
        const auto restore = qScopeGuard([this] { DesktopServices::setCurrent(&desktop_); });
        Editor e;
        e.view.revealButton()->click();
        const QString file = DictionaryStore::fileURL();
        if (opens) {
            QTRY_COMPARE(opening.openedFolders(), QStringList{QFileInfo(file).absolutePath()});
            // Gives a wrong alert time to appear; without the wait, the empty list would prove
            // little, as failures are reported with a delay.
            QTest::qWait(100);
            QCOMPARE(e.alerts, QStringList{});
        } else {
            QTRY_COMPARE(e.alerts, QStringList{FileManagerTexts::cannotOpen(file)});
            // The message names the file, so the user can still find it by hand.
            QVERIFY(e.alerts.first().contains(file));
        }
    }

    void theKeyboardAddsOnePairAfterAnother()
    {
        // Opened, the editor takes a pair typed straight away, Tab between
        // the two forms and Return to add, and is ready for the next one.
        Editor e;
        e.view.activateWindow();
        // Qt gives keyboard focus only inside an active window, so typing must wait for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&e.view));
        for (const auto& [wrong, right] : Pairs{{"rn", "m"}, {"c1ear", "clear"}}) {
            // In the first round this checks the focus on opening; in the second, that adding a
            // pair moved the focus back to the wrong-form field.
            QTRY_COMPARE(QApplication::focusWidget(), e.view.newWrongField());
            // Keys go to whatever has the focus, not to a field picked by the test, so a wrong Tab
            // order makes the test fail.
            QTest::keyClicks(QApplication::focusWidget(), wrong);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), e.view.newRightField());
            QTest::keyClicks(QApplication::focusWidget(), right);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        QCOMPARE(pairsOf(e.store.entries), (Pairs{{"rn", "m"}, {"c1ear", "clear"}}));
        QCOMPARE(QApplication::focusWidget(), e.view.newWrongField());
    }

    void escapeAndCloseRunOnClose()
    {
        {
            Editor e;
            QTest::keyClick(&e.view, Qt::Key_Escape);
            // Exactly one call: hiding and closing must not both run the callback.
            QCOMPARE(e.closed, 1);
            QVERIFY(!e.view.isVisible());
        }
        {
            Editor e;
            e.view.closeButton()->click();
            QCOMPARE(e.closed, 1);
        }
    }

    void importing_data()
    {
        QTest::addColumn<Pairs>("before");
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<Pairs>("after");
        QTest::addColumn<QStringList>("alerts");
        // The wrong form ab comes twice with different right forms, so the rows below show how
        // each way of importing treats a repeat.
        const QByteArray csv = QStringLiteral("誤,正\r\nab,new\r\ncd,ef\r\nab,newer\r\n").toUtf8();
        const int merge = int(CSVImportMode::merge), replace = int(CSVImportMode::replace),
                  cancel = int(CSVImportMode::cancel);
        // The answer is cancel on purpose: if the question were asked after all, nothing would be
        // imported and the row would fail. Both ab entries are kept.
        QTest::newRow("into an empty dictionary, nothing asked")
            << Pairs{} << csv << cancel << false << Pairs{{"ab", "new"}, {"cd", "ef"}, {"ab", "newer"}}
            << QStringList{QStringLiteral("3 語を読み込みました。")};
        // The old ab keeps its place and takes new, then newer, so the last line wins; cd is
        // appended. The alert counts the 3 pairs read, although the dictionary grows by one.
        QTest::newRow("merge") << Pairs{{"xy", "1"}, {"ab", "old"}} << csv << merge << true
                               << Pairs{{"xy", "1"}, {"ab", "newer"}, {"cd", "ef"}}
                               << QStringList{QStringLiteral("3 語を取り込みました（追加）。")};
        // The file's pairs are taken over as they stand, with the repeated ab, and xy is gone.
        QTest::newRow("replace") << Pairs{{"xy", "1"}} << csv << replace << true
                                 << Pairs{{"ab", "new"}, {"cd", "ef"}, {"ab", "newer"}}
                                 << QStringList{QStringLiteral("3 語で置き換えました。")};
        QTest::newRow("cancel") << Pairs{{"xy", "1"}} << csv << cancel << true << Pairs{{"xy", "1"}} << QStringList{};
        // The answer is merge, so the unchanged dictionary comes from the failed decoding and not
        // from a cancelled question.
        QTest::newRow("undecodable") << Pairs{{"xy", "1"}} << QByteArray("\xFF\xFF") << merge << false
                                     << Pairs{{"xy", "1"}} << QStringList{DictionaryTexts::csvUnknownEncoding};
        // The only pair has equal forms and is dropped, which leaves nothing to import, so the
        // alert comes before any question.
        QTest::newRow("no usable pair") << Pairs{{"xy", "1"}} << QStringLiteral("誤,正\r\nab,ab\r\n").toUtf8() << merge
                                        << false << Pairs{{"xy", "1"}}
                                        << QStringList{DictionaryEditorTexts::nothingToImport};
    }
    void importing()
    {
        QFETCH(Pairs, before);
        QFETCH(QByteArray, csv);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(Pairs, after);
        QFETCH(QStringList, alerts);
        // An empty start means no file at all, not a file with an empty array.
        if (!before.isEmpty())
            writeDictionary(before);
        const QByteArray fileBefore = readBytes(DictionaryStore::fileURL());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(csv);
        f.close();

        Editor e;
        e.view.importFromCSV(); // panel cancelled: nothing at all
        QVERIFY(e.alerts.isEmpty() && e.asked.isEmpty());
        e.importFile = path;
        e.answer = CSVImportMode(answer);
        e.view.importButton()->click();
        QCOMPARE(e.alerts, alerts);
        QCOMPARE(e.asked.isEmpty(), !asked);
        // The question gets the current number of entries and the 3 incoming pairs, with the
        // repeated ab counted twice.
        if (asked)
            QCOMPARE(e.asked.first(), (QPair<qsizetype, qsizetype>(before.size(), 3)));
        QCOMPARE(pairsOf(e.store.entries), after);
        // Where nothing changes, the file must match byte for byte, which is stricter than
        // comparing its pairs.
        if (after == before)
            QCOMPARE(readBytes(DictionaryStore::fileURL()), fileBefore);
        else
            QCOMPARE(filePairs(), after);
    }

    void importThatCannotBeSavedSaysSo()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("in.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ab,cd\n");
        f.close();
        Editor e;
        e.importFile = path;
        // Set only after the CSV is written and the editor is open, so the fault hits the save of
        // the dictionary alone.
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        e.view.importFromCSV();
        // Cleared before the checks: the fault is global, and a failing QCOMPARE would return with
        // it still set and break later tests.
        AtomicFileFaults::setWriteFault({});
        QCOMPARE(e.alerts, QStringList{UserTexts::diskFull});
        QCOMPARE(e.view.statusLabel()->text(), UserTexts::diskFull);
        // The imported pair stays in the editor although the save failed, so the user's data is
        // not lost from view.
        QCOMPARE(pairsOf(e.store.entries), (Pairs{{"ab", "cd"}}));
    }

    void exporting()
    {
        writeDictionary({{"ab", "cd"}});
        QTemporaryDir dir;
        Editor e;
        // Cancelled panel: nothing written, no alert beyond the panel.
        e.view.exportButton()->click();
        // No export path is set yet, which stands for a cancelled panel. The single entry also
        // checks the suggested file name.
        QCOMPARE(e.alerts, QStringList{QStringLiteral("panel:オリスカ辞書.csv")});

        e.alerts.clear();
        e.exportFile = dir.filePath(QStringLiteral("オリスカ辞書.csv"));
        e.view.exportToCSV();
        QCOMPARE(e.alerts, (QStringList{QStringLiteral("panel:オリスカ辞書.csv"), DictionaryEditorTexts::exported}));
        // The file starts with the UTF-8 byte order mark, then has a header line and CRLF line
        // ends.
        QCOMPARE(readBytes(*e.exportFile), QByteArray("\xEF\xBB\xBF") + QStringLiteral("誤,正\r\nab,cd\r\n").toUtf8());

        // A failed write is never confirmed; the footer says why.
        e.alerts.clear();
        e.exportFile = dir.filePath(QStringLiteral("full.csv"));
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        e.view.exportToCSV();
        AtomicFileFaults::setWriteFault({});
        QCOMPARE(e.alerts, QStringList{QStringLiteral("panel:オリスカ辞書.csv")});
        // A failed write must not leave an empty or partial file under the chosen name.
        QVERIFY(!QFile::exists(*e.exportFile));
        QVERIFY(e.view.statusLabel()->isVisible());
        QCOMPARE(e.view.statusLabel()->text(), UserTexts::diskFull);
    }

    void thousandsOfEntriesBuildOnlyTheVisibleRows()
    {
        Pairs many;
        for (int i = 0; i < 5000; ++i)
            many.append({QStringLiteral("誤%1").arg(i), QStringLiteral("正%1").arg(i)});
        writeDictionary(many);
        Editor e;
        QCOMPARE(e.view.countLabel()->text(), QStringLiteral("5000 語"));
        const QList<DictRow*> shown = e.view.rowList()->visibleRows();
        QVERIFY(!shown.isEmpty());
        // The limit is on rows made, not rows visible: 5000 entries must not cost 5000 widgets.
        QVERIFY2(e.view.rowList()->madeRowCount() < 40, qPrintable(QString::number(e.view.rowList()->madeRowCount())));
        QCOMPARE(shown.first()->wrongField()->text(), QStringLiteral("誤0"));

        QScrollBar* bar = e.view.rowList()->verticalScrollBar();
        bar->setValue(bar->maximum());
        const QList<DictRow*> bottom = e.view.rowList()->visibleRows();
        QCOMPARE(bottom.last()->wrongField()->text(), QStringLiteral("誤4999"));
        // After the jump to the end the count is still below 40, so scrolling does not keep adding
        // rows.
        QVERIFY(e.view.rowList()->madeRowCount() < 40);

        // Editing far down writes that entry.
        QLineEdit* field = bottom.last()->rightField();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral("x"));
        // The edit must reach entry 4999, not the entry whose index equals the row's position on
        // screen.
        QCOMPARE(filePairs()->last(), (QPair<QString, QString>("誤4999", "正4999x")));
        QCOMPARE(filePairs()->size(), 5000);
        QVERIFY(field->hasFocus());
    }

    // With ORISCA_SCREENSHOT_DIR set: pictures of the editor empty, and with
    // warnings and a message, in a light and a dark palette.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("pictures only with ORISCA_SCREENSHOT_DIR");
        // The application palette is global, so it is kept here and put back at the end.
        const QPalette light = QApplication::palette();
        QPalette dark;
        for (auto [role, colour] : {std::pair{QPalette::Window, QColor(40, 40, 40)},
                                    std::pair{QPalette::WindowText, QColor(235, 235, 235)},
                                    std::pair{QPalette::Base, QColor(28, 28, 28)},
                                    std::pair{QPalette::Text, QColor(235, 235, 235)},
                                    std::pair{QPalette::Button, QColor(60, 60, 60)},
                                    std::pair{QPalette::ButtonText, QColor(235, 235, 235)},
                                    std::pair{QPalette::PlaceholderText, QColor(150, 150, 150)},
                                    std::pair{QPalette::Mid, QColor(80, 80, 80)},
                                    std::pair{QPalette::Highlight, QColor(40, 130, 255)}})
            dark.setColor(role, colour);
        for (const auto& [name, palette] : {std::pair{QStringLiteral("light"), light}, std::pair{QStringLiteral("dark"), dark}}) {
            QApplication::setPalette(palette);
            QFile::remove(DictionaryStore::fileURL());
            {
                // The inner block destroys this editor before the file is written and the second
                // editor opens.
                Editor e;
                QTest::qWait(200);
                e.view.grab().save(folder + QStringLiteral("/dictionary-empty-") + name + QStringLiteral(".png"));
            }
            // Chosen to bring up the row warnings: 園 is a single character, 霊雪 appears twice, and
            // the last pair has equal forms.
            writeDictionary({{"聖德学園", "聖徳学園"}, {"園", "囲"}, {"霊雪", "霊園"}, {"霊雪", "雲園"}, {"同じ", "同じ"}});
            Editor e;
            e.settings.dictionaryEnabled = false;
            e.view.newWrongField()->setText(QStringLiteral("霊|雲園"));
            // Sets the footer message directly, without a real failed save.
            e.store.statusMessage = UserTexts::diskFull;
            QTest::qWait(200);
            e.view.grab().save(folder + QStringLiteral("/dictionary-rows-") + name + QStringLiteral(".png"));
        }
        QApplication::setPalette(light);
    }

private:
    // A member, so it outlives each single test; init hands out its address and clears what it
    // recorded.
    RecordingDesktop desktop_;
};

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// after it.
ORISCA_TEST_MAIN(DictionaryEditorViewTest)
#include "tst_dictionary_editor_view.moc"
