// The segmented picker: a tap writes the option through the binding (also
// the chosen one), the highlight follows the selection, can be hidden while
// the selection keeps its value, and a disabled picker takes no taps.

#include "common/test_env.h"

#include "widgets/or_segmented.h"
#include "widgets/theme.h"

#include <QSignalSpy>

namespace {

enum class Kind { book, receipt, card, doc };

QString labelOf(const Kind& k)
{
    switch (k) {
    case Kind::book: return QStringLiteral("本");
    case Kind::receipt: return QStringLiteral("レシート");
    case Kind::card: return QStringLiteral("名刺");
    case Kind::doc: return QStringLiteral("書類");
    }
    return {};
}

struct Bound {
    Kind value = Kind::doc;
    int reads = 0;
    QList<Kind> writes;

    OrSegmented<Kind>::Binding binding()
    {
        return {[this] {
                    ++reads;
                    return value;
                },
                [this](const Kind& k) {
                    writes.append(k);
                    value = k;
                }};
    }
};

int highlightedSegments(const SegmentedBar& bar)
{
    int n = 0;
    for (int i = 0; i < bar.count(); ++i)
        if (bar.segment(i)->highlight() > 0)
            ++n;
    return n;
}

} // namespace

class OrSegmentedTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tapWritesTheOptionAndMovesTheHighlight()
    {
        Bound bound;
        OrSegmented<Kind> picker({Kind::book, Kind::receipt, Kind::card, Kind::doc}, bound.binding(), labelOf);
        picker.resize(480, picker.sizeHint().height());
        picker.show();
        QCOMPARE(picker.labels(), (QStringList{"本", "レシート", "名刺", "書類"}));
        QCOMPARE(picker.highlighted(), 3);
        QVERIFY(picker.segment(3)->isChecked()); // "selected" for accessibility
        QCOMPARE(picker.segment(3)->font().pixelSize(), 18);

        QTest::mouseClick(picker.segment(1), Qt::LeftButton, {}, QPoint(4, 4)); // the padded edge reacts too
        QCOMPARE(bound.writes, QList<Kind>{Kind::receipt});
        QCOMPARE(picker.highlighted(), 1);
        QVERIFY(picker.segment(1)->isChecked());
        QVERIFY(!picker.segment(3)->isChecked());
        QCOMPARE(highlightedSegments(picker), 1);

        // Tapping the chosen segment writes the same value again.
        picker.segment(1)->click();
        QCOMPARE(bound.writes, (QList<Kind>{Kind::receipt, Kind::receipt}));
        QVERIFY(picker.segment(1)->isChecked());

        // A change of the bound value from elsewhere shows after refresh().
        bound.value = Kind::book;
        picker.refresh();
        QCOMPARE(picker.highlighted(), 0);
    }

    // From the keyboard: Tab reaches each segment and shows where it is
    // (the focused segment is drawn differently), Space chooses it; a click
    // chooses without taking the focus.
    void keyboardReachesAndChoosesASegment()
    {
        Bound bound;
        QWidget window;
        auto* picker = new OrSegmented<Kind>({Kind::book, Kind::receipt, Kind::card, Kind::doc}, bound.binding(),
                                             labelOf, true, &window);
        picker->resize(480, picker->sizeHint().height());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        QTest::mouseClick(picker->segment(2), Qt::LeftButton);
        QVERIFY(!picker->segment(2)->hasFocus());

        const QImage unfocused = picker->segment(1)->grab().toImage();
        picker->segment(1)->setFocus(Qt::TabFocusReason);
        QVERIFY(picker->segment(1)->hasFocus());
        QVERIFY(picker->segment(1)->grab().toImage() != unfocused);
        QTest::keyClick(&window, Qt::Key_Tab);
        QVERIFY(picker->segment(2)->hasFocus());
        // The chosen segment shows its focus too.
        QCOMPARE(picker->highlighted(), 2);
        const QImage chosen = picker->segment(2)->grab().toImage();
        picker->segment(1)->setFocus(Qt::TabFocusReason);
        QVERIFY(picker->segment(2)->grab().toImage() != chosen);

        QTest::keyClick(picker->segment(1), Qt::Key_Space);
        QCOMPARE(bound.writes.last(), Kind::receipt);
        QCOMPARE(picker->highlighted(), 1);
    }

    void hidingTheSelectionKeepsItsValue()
    {
        Bound bound;
        bound.value = Kind::card;
        OrSegmented<Kind> picker({Kind::book, Kind::receipt, Kind::card, Kind::doc}, bound.binding(), labelOf);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QCOMPARE(picker.highlighted(), 2);

        picker.setShowsSelection(false); // fades out over 0.12 s
        const int readsBefore = bound.reads;
        QTRY_COMPARE(highlightedSegments(picker), 0);
        for (int i = 0; i < picker.count(); ++i)
            QVERIFY(!picker.segment(i)->isChecked());
        picker.refresh();
        QCOMPARE(bound.reads, readsBefore); // the binding is not read for drawing
        QCOMPARE(bound.value, Kind::card);

        picker.setShowsSelection(true); // fades the same segment back in
        QVERIFY(picker.highlightAmount() < 1.0);
        QTRY_COMPARE(picker.highlightAmount(), 1.0);
        QCOMPARE(picker.highlighted(), 2);
        QCOMPARE(picker.segment(2)->highlight(), 1.0);
    }

    void disabledPickerTakesNoTaps()
    {
        Bound bound;
        OrSegmented<Kind> picker({Kind::book, Kind::doc}, bound.binding(), labelOf);
        picker.show();
        picker.setEnabled(false);
        QTest::mouseClick(picker.segment(0), Qt::LeftButton);
        QVERIFY(bound.writes.isEmpty());
        QCOMPARE(bound.value, Kind::doc);
    }

    void longLabelsStayOnOneLine()
    {
        QList<QString> options{QStringLiteral("このパソコンに保存"), QStringLiteral("Obsidian書庫に入れる")};
        QString chosen = options.first();
        OrSegmented<QString> picker(options, {[&] { return chosen; }, [&](const QString& s) { chosen = s; }},
                                    [](const QString& s) { return s; });
        picker.resize(100, 40); // far too narrow: the layout keeps each label whole
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        for (int i = 0; i < picker.count(); ++i) {
            const QFontMetrics fm(picker.segment(i)->font());
            QVERIFY(picker.segment(i)->minimumSizeHint().width() > fm.horizontalAdvance(options.at(i)));
        }
        // In a wide row the segments share the width equally.
        picker.resize(900, picker.sizeHint().height());
        QTRY_COMPARE(picker.segment(0)->width(), picker.segment(1)->width());
    }
};

ORISCA_TEST_MAIN(OrSegmentedTest)
#include "tst_or_segmented.moc"
