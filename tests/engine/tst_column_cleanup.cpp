// The clean-up of a column's vertical reading: characters the vertical
// model read twice into one cell, the same character read twice with little
// confidence, a "る" read into the blank after a comma or full stop; and
// what stays: characters repeated in earnest, small kana sharing a place
// with the kana before, digits and Latin. And which vertical readings show
// a misreading that the column's sideways reading can mend.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly.
#include "outside/engine/src/column_cleanup.cpp"

#include <QTest>

using RecognizerParts::ColumnRead;

// One read symbol: its text, where it begins along the column, its
// confidence; `removed` marks it as gone before the clean-up.
struct Given {
    QString text;
    int x0;
    float confidence;
    bool removed = false;
};
Q_DECLARE_METATYPE(QList<Given>)

class ColumnCleanupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void doubledReadingsGo_data();
    void doubledReadingsGo();
    void sidewaysReadingWanted_data();
    void sidewaysReadingWanted();
};

void ColumnCleanupTest::doubledReadingsGo_data()
{
    // A cell is 40 pixels long.
    QTest::addColumn<QList<Given>>("reads");
    QTest::addColumn<QString>("kept");
    QTest::newRow("same kana twice in a cell, second doubtful")
        << QList<Given>{{"パ", 0, 97}, {"パ", 16, 86}, {"デ", 40, 99}} << "パデ";
    QTest::newRow("same kana twice in a cell, first doubtful")
        << QList<Given>{{"ユ", 0, 91}, {"ユ", 8, 98}, {"ー", 40, 99}} << "ユー";
    QTest::newRow("doubtful other kana in the cell before")
        << QList<Given>{{"と", 0, 99}, {"き", 40, 98}, {"き", 56, 88}, {"は", 80, 98}} << "ときは";
    QTest::newRow("a doubtful kana between a kana read twice")
        << QList<Given>{{"ま", 0, 98}, {"ば", 12, 88}, {"ま", 15, 98}, {"れ", 40, 99}} << "まれ";
    QTest::newRow("same kana twice a little apart, both doubtful")
        << QList<Given>{{"し", 0, 99}, {"い", 40, 83}, {"い", 71, 86}, {"組", 120, 99}} << "しい組";
    QTest::newRow("ru after a comma and a full stop")
        << QList<Given>{{"、", 0, 98}, {"る", 40, 98}, {"そ", 58, 99}, {"。", 100, 98}, {"る", 140, 97}, {"そ", 160, 99}} << "、そ。そ";
    QTest::newRow("ru after a kana stays")
        << QList<Given>{{"す", 0, 99}, {"る", 21, 99}, {"そ", 60, 99}} << "するそ";
    QTest::newRow("a kana repeated in earnest, read with confidence close together")
        << QList<Given>{{"こ", 0, 99}, {"こ", 16, 99}, {"で", 70, 99}} << "ここで";
    QTest::newRow("a kana repeated a cell apart, doubtful")
        << QList<Given>{{"い", 0, 85}, {"い", 40, 84}} << "いい";
    QTest::newRow("two sure kana sharing a place")
        << QList<Given>{{"イ", 0, 99}, {"ル", 0, 99}} << "イル";
    QTest::newRow("small kana at the place of the kana before")
        << QList<Given>{{"シ", 0, 99}, {"ョ", 0, 99}, {"ン", 40, 99}} << "ション";
    QTest::newRow("digits and letters close together")
        << QList<Given>{{"1", 0, 90}, {"1", 5, 90}, {"o", 20, 88}, {"o", 25, 85}} << "11oo";
    QTest::newRow("a symbol already gone is passed over")
        << QList<Given>{{"パ", 0, 97}, {"x", 10, 50, true}, {"パ", 16, 86}} << "パ";
}

void ColumnCleanupTest::doubledReadingsGo()
{
    QFETCH(QList<Given>, reads);
    QFETCH(QString, kept);
    std::vector<ColumnRead> column;
    std::vector<bool> removed;
    for (const Given& g : reads) {
        column.push_back(ColumnRead{g.text, g.x0, g.x0 + 30, g.confidence, g.confidence, int(column.size())});
        removed.push_back(g.removed);
    }
    RecognizerParts::dropDoubledReadings(column, 40, removed);
    QString text;
    for (size_t k = 0; k < column.size(); ++k)
        if (!removed[k])
            text += column[k].text;
    QCOMPARE(text, kept);
}

void ColumnCleanupTest::sidewaysReadingWanted_data()
{
    // Symbols a cell (40 pixels) apart, each with its confidence.
    QTest::addColumn<QList<Given>>("reads");
    QTest::addColumn<bool>("wanted");
    QTest::newRow("an empty column") << QList<Given>{} << false;
    QTest::newRow("Japanese read with confidence")
        << QList<Given>{{"設", 0, 99}, {"定", 40, 98}, {"は", 80, 96}, {"、", 120, 95}} << false;
    QTest::newRow("digits read upright with confidence")
        << QList<Given>{{"第", 0, 99}, {"1", 40, 97}, {"２", 80, 96}, {"章", 120, 99}} << false;
    QTest::newRow("small kana after a kana") << QList<Given>{{"シ", 0, 99}, {"ョ", 40, 99}, {"っ", 80, 98}} << false;
    QTest::newRow("a sure bracket read as go") << QList<Given>{{"ご", 0, 98}, {"案", 40, 99}} << false;
    QTest::newRow("a character read with doubt") << QList<Given>{{"設", 0, 99}, {"お", 40, 88}, {"は", 80, 99}} << true;
    QTest::newRow("a Latin letter read with confidence") << QList<Given>{{"設", 0, 99}, {"G", 40, 99}} << true;
    QTest::newRow("a full-width Latin letter") << QList<Given>{{"Ｉ", 0, 99}, {"は", 40, 99}} << true;
    QTest::newRow("a sign no Japanese column holds") << QList<Given>{{"は", 0, 99}, {"<", 40, 97}} << true;
    QTest::newRow("a small kana after a kanji") << QList<Given>{{"設", 0, 99}, {"ョ", 40, 99}} << true;
    QTest::newRow("a small kana first") << QList<Given>{{"っ", 0, 99}, {"は", 40, 99}} << true;
    QTest::newRow("a doubtful go where a bracket may stand") << QList<Given>{{"ご", 0, 95}, {"案", 40, 99}} << true;
}

void ColumnCleanupTest::sidewaysReadingWanted()
{
    QFETCH(QList<Given>, reads);
    QFETCH(bool, wanted);
    std::vector<ColumnRead> column;
    for (const Given& g : reads)
        column.push_back(ColumnRead{g.text, g.x0, g.x0 + 30, g.confidence, g.confidence, int(column.size())});
    QCOMPARE(RecognizerParts::needsSidewaysReading(column), wanted);
}

QTEST_GUILESS_MAIN(ColumnCleanupTest)
#include "tst_column_cleanup.moc"
