// The effect history window: empty state, totals and legend with and without
// dictionary counts, rows newest first, the remembered legend state, Escape,
// and clearing with its confirmation.

#include "common/test_env.h"

#include "engine_bridge/views/history_view.h"
#include "foundation/user_defaults.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

namespace {

// Leaving out dict keeps the count absent, which is not the same as a count of zero; the totals
// test passes one record of each kind.
HistoryEntry entry(const QString& name, const QString& inputClass, qint64 searchable, qint64 rebuilt,
                   std::optional<qint64> dict = std::nullopt, int minutesAgo = 0)
{
    DocStats s;
    s.inputClass = inputClass;
    s.madeSearchableChars = searchable;
    s.layerEditChars = rebuilt;
    // Kept equal to the sum of the two parts so that the record adds up: 1200 searchable and 0
    // rebuilt give 1200.
    s.afterChars = searchable + rebuilt;
    s.dictFixedChars = dict;
    HistoryEntry e = HistoryEntry::make(name, s);
    // Set after make so that a test can place a record in the past without waiting; minutesAgo =
    // 10 gives a date 600 seconds earlier.
    e.date = QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo);
    return e;
}

// Gives the names in the order findChildren meets the rows, which is the order of the object tree
// and not a measured screen position. The name is read from the label's tool tip, not from its
// visible text.
QStringList rowNames(const HistoryView& view)
{
    QStringList names;
    for (QWidget* row : view.findChildren<QWidget*>(QStringLiteral("historyRow")))
        names << row->findChild<QLabel*>(QStringLiteral("fileName"))->toolTip();
    return names;
}

} // namespace

class HistoryViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function, so no test sees the records of the one before.
    // The legend key goes too, because legendStateSurvivesReopening stores false there and itself
    // expects an open legend at the start.
    void init()
    {
        clearHistory();
        auto store = openUserDefaults();
        store->remove(HistoryTexts::legendKey);
    }

    void emptyHistoryShowsTheEmptyState();
    void totalsWithoutDictionaryHaveFourCells();
    void dictionaryCountAddsTheFifthCellAndLegendLine();
    void rowsNewestFirstWithTheirIcons();
    void legendStateSurvivesReopening();
    void escapeCloses();
    void clearingAsksFirst();
};

void HistoryViewTest::emptyHistoryShowsTheEmptyState()
{
    HistoryView view;
    view.show();
    QVERIFY(view.emptyState() != nullptr);
    QVERIFY(view.clearButton() == nullptr);
    QVERIFY(view.totalLabels().isEmpty());
    bool privacyShown = false;
    // The privacy line is looked up by its text among all labels, and it has to be there even when
    // nothing has been recorded.
    for (QLabel* l : view.findChildren<QLabel*>())
        privacyShown = privacyShown || l->text() == HistoryTexts::privacy;
    QVERIFY(privacyShown);
}

void HistoryViewTest::totalsWithoutDictionaryHaveFourCells()
{
    appendHistory(entry(QStringLiteral("a.pdf"), QStringLiteral("image_only"), 1200, 0));
    // This record has a dictionary count of zero and the one above has none; together they must
    // still give four cells, so a zero alone does not bring up the fifth.
    appendHistory(entry(QStringLiteral("b.pdf"), QStringLiteral("text"), 0, 3400, qint64(0)));
    HistoryView view;
    view.show();
    QCOMPARE(view.totalLabels(), (QStringList{HistoryTexts::documents, HistoryTexts::madeSearchable,
                                              HistoryTexts::rebuilt, HistoryTexts::corrected}));
    // The expected numbers go through QLocale because digit grouping depends on the locale the
    // test runs in.
    QCOMPARE(view.totalNumbers(), (QStringList{QLocale().toString(2), QLocale().toString(1200),
                                               QLocale().toString(3400), QLocale().toString(0)}));
    QCOMPARE(view.legendNames().size(), 3);
    QVERIFY(view.clearButton() != nullptr);
}

void HistoryViewTest::dictionaryCountAddsTheFifthCellAndLegendLine()
{
    // A single corrected character is enough to bring up the extra cell and legend line, and both
    // must come last.
    appendHistory(entry(QStringLiteral("a.pdf"), QStringLiteral("text"), 0, 10, qint64(1)));
    HistoryView view;
    view.show();
    QCOMPARE(view.totalLabels().last(), HistoryTexts::dictionary);
    QCOMPARE(view.totalLabels().size(), 5);
    QCOMPARE(view.legendNames().last(), HistoryTexts::dictionary);
}

void HistoryViewTest::rowsNewestFirstWithTheirIcons()
{
    // old.pdf is appended first and also dated ten minutes back, so file order and date agree on
    // which row belongs on top.
    appendHistory(entry(QStringLiteral("old.pdf"), QStringLiteral("image_only"), 100, 0, std::nullopt, 10));
    appendHistory(entry(QStringLiteral("new.pdf"), QStringLiteral("text"), 0, 50));
    HistoryView view;
    view.show();
    QCOMPARE(rowNames(view), (QStringList{QStringLiteral("new.pdf"), QStringLiteral("old.pdf")}));
    const QList<QWidget*> rows = view.findChildren<QWidget*>(QStringLiteral("historyRow"));
    QVERIFY(rows[0]->findChild<QLabel*>(QStringLiteral("rebuildIcon")));
    QVERIFY(rows[1]->findChild<QLabel*>(QStringLiteral("scanIcon")));
}

void HistoryViewTest::legendStateSurvivesReopening()
{
    appendHistory(entry(QStringLiteral("a.pdf"), QStringLiteral("text"), 0, 10));
    {
        // The inner scope destroys this window before the next one opens, so the collapsed state
        // can only come from what was stored.
        HistoryView view;
        view.show();
        QVERIFY(view.legendExpanded());
        view.setLegendExpanded(false);
    }
    HistoryView again;
    again.show();
    QVERIFY(!again.legendExpanded());
}

void HistoryViewTest::escapeCloses()
{
    int closed = 0;
    HistoryView view([&] { ++closed; });
    view.show();
    // The key press is sent only once the window is really on screen; a failed wait ends the test
    // here.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(&view, Qt::Key_Escape);
    QCOMPARE(closed, 1);
    QVERIFY(!view.isVisible());
}

void HistoryViewTest::clearingAsksFirst()
{
    appendHistory(entry(QStringLiteral("a.pdf"), QStringLiteral("text"), 0, 10));
    HistoryView view;
    view.show();
    bool answer = false;
    int asked = 0;
    // Replaces the question to the user, so the test needs nobody to answer it. answer is captured
    // by reference, so changing it below changes the reply to the next click.
    view.confirmClear = [&](QWidget*) {
        ++asked;
        return answer;
    };
    // A refused question must leave both the list in the window and the file on disk as they were.
    view.clearButton()->click();
    QCOMPARE(asked, 1);
    QCOMPARE(view.entries().size(), 1);
    QVERIFY(QFile::exists(historyFileURL()));

    answer = true;
    view.clearButton()->click();
    QVERIFY(view.entries().isEmpty());
    QVERIFY(view.emptyState() != nullptr);
    // Clearing removes the history file itself; an emptied file left in place would fail here.
    QVERIFY(!QFile::exists(historyFileURL()));
}

ORISCA_TEST_MAIN(HistoryViewTest)
#include "tst_history_view.moc"
