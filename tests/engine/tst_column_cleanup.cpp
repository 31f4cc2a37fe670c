// The clean-up of a column's vertical reading: characters the vertical
// model read twice into one cell, the same character read twice with little
// confidence, a "る" read into the blank after a comma or full stop; and
// what stays: characters repeated in earnest, small kana sharing a place
// with the kana before, digits and Latin. And which vertical readings show
// a misreading that the column's sideways reading can mend, and in which
// columns the ink shows where a word set sideways may stand.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly.
#include "outside/engine/src/column_cleanup.cpp"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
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

// A stretch of a drawn column: characters set upright one to a cell, or a
// word set sideways (turned a quarter clockwise, standing on a baseline
// along the column's left side); and what the vertical model read there,
// spread evenly over its room, each symbol with `confidence`.
struct Printed {
    QString text;
    bool sideways;
    QString read;
    float confidence;
};
Q_DECLARE_METATYPE(QList<Printed>)

namespace {

// The column as the engine cuts it out of a 300 dpi page (10.5 pt type),
// upright, with the vertical reading placed along its rows.
struct DrawnColumn {
    QImage strip;
    std::vector<ColumnRead> reads;
    int pitch = 0;
};

DrawnColumn drawColumn(const QList<Printed>& printed, const QString& family)
{
    const int em = 44, pitch = 48, width = 64, margin = 12;
    QFont font(family);
    font.setPixelSize(em);
    const QFontMetrics metrics(font);
    // Where each stretch begins along the column and how long it is.
    std::vector<std::pair<int, int>> rooms;
    int at = margin;
    for (const Printed& p : printed) {
        const int length = p.sideways ? metrics.horizontalAdvance(p.text) + em / 4 : int(p.text.size()) * pitch;
        rooms.emplace_back(at, length);
        at += length;
    }
    DrawnColumn column;
    column.pitch = pitch;
    column.strip = QImage(width, at + margin, QImage::Format_Grayscale8);
    column.strip.fill(255);
    QPainter painter(&column.strip);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (qsizetype i = 0; i < printed.size(); ++i) {
        const Printed& p = printed[i];
        const auto [from, length] = rooms[size_t(i)];
        if (p.sideways) {
            painter.save();
            // The em box centred across the column, the baseline an eighth
            // of an em inside its left side.
            painter.translate((width - em) / 2 + em / 8, from + em / 8);
            painter.rotate(90);
            painter.drawText(0, 0, p.text);
            painter.restore();
        } else {
            for (qsizetype k = 0; k < p.text.size(); ++k)
                painter.drawText(QRect(0, from + int(k) * pitch, width, pitch), Qt::AlignCenter, p.text.mid(k, 1));
        }
        const qsizetype n = p.read.size();
        for (qsizetype k = 0; k < n; ++k) {
            const int x0 = from + int(length * k / n);
            column.reads.push_back(ColumnRead{p.read.mid(k, 1), x0, x0 + int(length / n) - 4, p.confidence, p.confidence, int(column.reads.size())});
        }
    }
    return column;
}

} // namespace

class ColumnCleanupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void doubledReadingsGo_data();
    void doubledReadingsGo();
    void sidewaysReadingWanted_data();
    void sidewaysReadingWanted();
    void sidewaysWordSeenInInk_data();
    void sidewaysWordSeenInInk();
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
    QTest::newRow("a kana and its voiced form in a cell, second doubtful")
        << QList<Given>{{"さ", 0, 97}, {"ざ", 13, 95}, {"い", 40, 99}} << "さい";
    QTest::newRow("a kana and its voiced form a cell apart")
        << QList<Given>{{"さ", 0, 97}, {"ざ", 40, 95}} << "さざ";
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

void ColumnCleanupTest::sidewaysWordSeenInInk_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QList<Printed>>("column");
    QTest::addColumn<bool>("mayStand");
    const QString sans = QStringLiteral("Noto Sans CJK JP"), serif = QStringLiteral("Noto Serif CJK JP");
    const Printed before{"端末内で", false, "端末内で", 99}, after{"を実行した時", false, "を実行した時", 99};
    for (const QString& family : {sans, serif}) {
        const QByteArray face = family == sans ? "sans: " : "serif: ";
        // The vertical model's reading of a turned word: katakana and a
        // doubtful sign, no Latin letter.
        QTest::newRow(face + "a word set sideways")
            << family << QList<Printed>{before, {"man", true, "ヨコ", 85}, after} << true;
        QTest::newRow(face + "a short word set sideways")
            << family << QList<Printed>{before, {"-ok", true, "っ", 88}, after} << true;
        QTest::newRow(face + "a longer word with thin letters")
            << family << QList<Printed>{before, {"killall", true, "三上", 80}, after} << true;
        QTest::newRow(face + "digits set sideways")
            << family << QList<Printed>{before, {"2024", true, "ー", 70}, after} << true;
        QTest::newRow(face + "a word the vertical model left out")
            << family << QList<Printed>{before, {"sudo", true, "", 0}, after} << true;
        // One character read with doubt: no letters on a baseline near it.
        QTest::newRow(face + "Japanese only, a character doubtful")
            << family << QList<Printed>{{"これを", false, "これを", 99}, {"実", false, "実", 85}, {"行すると", false, "行すると", 99}} << false;
    }
    // A Latin letter the vertical model read is reason enough, even over
    // blank paper.
    QTest::newRow("a Latin letter read") << sans << QList<Printed>{before, {"　", false, "G", 99}, after} << true;
}

void ColumnCleanupTest::sidewaysWordSeenInInk()
{
    QFETCH(QString, family);
    QFETCH(QList<Printed>, column);
    QFETCH(bool, mayStand);
    const DrawnColumn drawn = drawColumn(column, family);
    QCOMPARE(RecognizerParts::sidewaysWordMayStand(drawn.strip, drawn.reads, drawn.pitch), mayStand);
}

ORISCA_TEST_MAIN(ColumnCleanupTest)
#include "tst_column_cleanup.moc"
