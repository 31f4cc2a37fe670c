// Where a page's columns of ink go on beyond its recognised lines: a
// column's band reaches on over 一 (a cell all but blank along the column)
// and over a dash set upright (a stroke a pixel or two across) to the
// column's last character, up or down, but not over a blank two characters
// high nor over specks of noise; and the columns no line covers are found
// whole, 一 and all, while ink under a line, a stretch too short for a
// column and a line of horizontal text are none (short rows across a
// column read as a line cover no ink beside it, though); a column of upright
// numerals falls into the cells it is set in, 一, ・ and a dash in cells of
// their own, and 六 (apart along the column) in one. A stroke is a run of
// three dark pixels along either axis; a speck is none.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly.
#include "outside/engine/src/column_ink.cpp"

#include <QFont>
#include <QPainter>
#include <QTest>

using Redaction::columnCells;
using Redaction::columnInkAlong;
using Redaction::columnsNoLineCovers;
using Redaction::strokeAt;

namespace {

constexpr int kEm = 46, kPitch = 50;

// Text set upright one character per cell, from (x, y) down; with
// `across` set, along a row instead.
struct Set {
    QString text;
    int x, y;
    bool across = false;
};

// A scanned page of 300 dpi with the type of a letter.
QImage pageWith(const QList<Set>& sets, const QList<QPoint>& specks = {})
{
    QImage page(700, 1300, QImage::Format_Grayscale8);
    page.fill(236);
    QPainter p(&page);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(kEm);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    for (const Set& s : sets) {
        for (qsizetype k = 0; k < s.text.size(); ++k) {
            const QRect cell = s.across ? QRect(s.x + int(k) * kPitch, s.y, kPitch, kEm) : QRect(s.x, s.y + int(k) * kPitch, kEm, kPitch);
            p.drawText(cell, Qt::AlignCenter, s.text.mid(k, 1));
        }
    }
    p.end();
    for (const QPoint& at : specks)
        page.setPixel(at, qRgb(30, 30, 30));
    return page;
}

// Which cell of a column set from `top` a page row falls in.
int cellOf(int y, int top)
{
    return (y - top) / kPitch;
}

} // namespace

Q_DECLARE_METATYPE(QList<Set>)

class ColumnInkTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reachAlong_data()
    {
        // The column "text" set at (100, 200); a line of the reading covers
        // its cells [from, to); its ink reaches over cells first … last.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("withSpecks");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("on down over 一") << QStringLiteral("山田健一様") << 0 << 3 << false << 0 << 4;
        QTest::newRow("on up over 一") << QStringLiteral("中村一郎様") << 3 << 5 << false << 0 << 4;
        QTest::newRow("the whole column read") << QStringLiteral("山田健一様") << 0 << 5 << false << 0 << 4;
        QTest::newRow("not over a blank two characters high") << QStringLiteral("山田健　　一様") << 0 << 3 << false << 0 << 2;
        QTest::newRow("not over specks of noise") << QStringLiteral("山田健") << 0 << 3 << true << 0 << 2;
    }
    void reachAlong()
    {
        QFETCH(QString, text);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, withSpecks);
        QFETCH(int, first);
        QFETCH(int, last);
        const int x = 100, top = 200;
        QList<QPoint> specks;
        if (withSpecks)
            for (int y = top + to * kPitch + 6; y < top + (to + 4) * kPitch; y += 17)
                specks << QPoint(x + 8 + (y * 7) % 30, y);
        const QImage page = pageWith({{text, x, top}}, specks);
        // The band: the ink of the cells the line covers, across the column's type.
        QRect band;
        for (int y = top + from * kPitch; y < top + to * kPitch; ++y)
            for (int px = x; px < x + kEm; ++px)
                if (qGray(page.pixel(px, y)) < 150)
                    band = band.united(QRect(px, y, 1, 1));
        QVERIFY(!band.isEmpty());
        const auto [up, down] = columnInkAlong(band, page);
        QCOMPARE(cellOf(up, top), first);
        QCOMPARE(cellOf(down, top), last);
    }

    // Digits set upright with a dash between them, as a vertical letter
    // prints a telephone number: the dash stands along the column, two
    // pixels across, and the band of the digits above it reaches on over
    // it to the last digit.
    void reachAlongOverAStandingDash()
    {
        const int x = 100, top = 200;
        QImage page = pageWith({{QStringLiteral("070"), x, top}, {QStringLiteral("2857"), x, top + 4 * kPitch}});
        for (int y = top + 3 * kPitch + 6; y < top + 4 * kPitch - 6; ++y)
            for (int px = x + kEm / 2 - 1; px <= x + kEm / 2; ++px)
                page.setPixel(px, y, qRgb(30, 30, 30));
        QRect band;
        for (int y = top; y < top + 3 * kPitch; ++y)
            for (int px = x; px < x + kEm; ++px)
                if (qGray(page.pixel(px, y)) < 150)
                    band = band.united(QRect(px, y, 1, 1));
        QVERIFY(!band.isEmpty());
        const auto [up, down] = columnInkAlong(band, page);
        QCOMPARE(cellOf(up, top), 0);
        QCOMPARE(cellOf(down, top), 7);
    }

    void strokes_data()
    {
        // Dark pixels at `dark` on blank paper; whether the pixel at `at` is
        // part of a stroke.
        QTest::addColumn<QList<QPoint>>("dark");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("stroke");
        const QList<QPoint> speck{{10, 10}, {11, 10}, {10, 11}, {11, 11}};
        const QList<QPoint> across{{10, 10}, {11, 10}, {12, 10}};
        const QList<QPoint> along{{10, 10}, {10, 11}, {10, 12}};
        QTest::newRow("a pixel alone") << QList<QPoint>{{10, 10}} << QPoint(10, 10) << false;
        QTest::newRow("a speck two pixels square") << speck << QPoint(11, 11) << false;
        QTest::newRow("blank paper beside a stroke") << across << QPoint(10, 11) << false;
        QTest::newRow("a hairline across: its first pixel") << across << QPoint(10, 10) << true;
        QTest::newRow("a hairline across: its middle") << across << QPoint(11, 10) << true;
        QTest::newRow("a hairline across: its last pixel") << across << QPoint(12, 10) << true;
        QTest::newRow("a hairline along: its first pixel") << along << QPoint(10, 10) << true;
        QTest::newRow("a hairline along: its last pixel") << along << QPoint(10, 12) << true;
        QTest::newRow("at the page's edge") << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}} << QPoint(0, 0) << true;
    }
    void strokes()
    {
        QFETCH(QList<QPoint>, dark);
        QFETCH(QPoint, at);
        QFETCH(bool, stroke);
        QImage page(40, 40, QImage::Format_Grayscale8);
        page.fill(236);
        for (const QPoint& p : dark)
            page.setPixel(p, qRgb(30, 30, 30));
        QCOMPARE(strokeAt(page, at.x(), at.y()), stroke);
    }

    void columnsLeftOut_data()
    {
        // `underALine`: a vertical line of the reading covers the first
        // column; `rowsAcross`: a short row of the reading covers each cell
        // of the second column and the cell beside it in the first.
        QTest::addColumn<QList<Set>>("sets");
        QTest::addColumn<bool>("underALine");
        QTest::addColumn<bool>("rowsAcross");
        QTest::addColumn<int>("found");
        QTest::newRow("a column with 一 is found whole") << QList<Set>{{QStringLiteral("小林一郎様"), 300, 200}} << false << false << 1;
        QTest::newRow("two columns side by side") << QList<Set>{{QStringLiteral("小林一郎様"), 300, 200}, {QStringLiteral("山田健一様"), 388, 200}}
                                                  << false << false << 2;
        QTest::newRow("a column under a line") << QList<Set>{{QStringLiteral("小林一郎様"), 300, 200}} << true << false << 0;
        QTest::newRow("two characters are no column") << QList<Set>{{QStringLiteral("一様"), 300, 200}} << false << false << 0;
        QTest::newRow("a line of horizontal text") << QList<Set>{{QStringLiteral("東京都新宿区西新宿"), 100, 200, true}} << false << false
                                                   << 0;
        // The layout can read a postcode beside its address as short rows,
        // each a character of the address and a digit (京〒, 都二, 府二): rows
        // across a column read as a line cover none of the postcode's ink;
        // where no line reads the columns, the rows are the reading.
        const QList<Set> postcode{{QStringLiteral("京都府京都市中京区"), 300, 200}, {QStringLiteral("〒二二二－四三三八"), 388, 200}};
        QTest::newRow("rows across a column read as a line") << postcode << true << true << 1;
        QTest::newRow("rows across columns no line reads") << postcode << false << true << 0;
    }
    void columnsLeftOut()
    {
        QFETCH(QList<Set>, sets);
        QFETCH(bool, underALine);
        QFETCH(bool, rowsAcross);
        QFETCH(int, found);
        const QImage page = pageWith(sets);
        PageText text;
        if (underALine) {
            RecognizedLine line;
            line.vertical = true;
            line.box = QRect(sets[0].x, sets[0].y, kEm, int(sets[0].text.size()) * kPitch);
            text.blocks.push_back(RecognizedBlock{line.box, true, {line}});
        }
        if (rowsAcross) {
            RecognizedBlock rows;
            for (qsizetype k = 0; k < sets[1].text.size(); ++k) {
                RecognizedLine row;
                const int top = sets[1].y + int(k) * kPitch;
                row.box = QRect(QPoint(sets[0].x, top + 2), QPoint(sets[1].x + kEm - 1, top + kPitch - 3));
                rows.box = rows.box.united(row.box);
                rows.lines.push_back(row);
            }
            text.blocks.push_back(rows);
        }
        const std::vector<QRect> columns = columnsNoLineCovers(page, text, kEm * 3 / 4);
        QCOMPARE(int(columns.size()), found);
        // Each column found holds the whole ink of its characters.
        for (const QRect& c : columns) {
            const auto set = std::find_if(sets.begin(), sets.end(), [&](const Set& s) { return c.contains(s.x + kEm / 2, s.y + kPitch / 2); });
            QVERIFY(set != sets.end());
            QVERIFY2(cellOf(c.top() + 4, set->y) == 0 && cellOf(c.bottom() - 4, set->y) == int(set->text.size()) - 1,
                     qPrintable(QStringLiteral("[%1,%2 %3x%4]").arg(c.x()).arg(c.y()).arg(c.width()).arg(c.height())));
            QVERIFY(c.left() >= set->x - 4 && c.right() <= set->x + kEm + 4);
        }
    }

    void cellsOfAColumn_data()
    {
        // The column "text" set at (100, 200); the cells found from its
        // first character's cell to its last.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("telephone number") << QStringLiteral("〇七五・一六〇・一六一〇") << 0 << 11;
        QTest::newRow("postcode with its mark") << QStringLiteral("〒五一九―二六一〇") << 0 << 8;
        QTest::newRow("一 first, 一二 together") << QStringLiteral("一〇一二―三四一一") << 0 << 8;
        QTest::newRow("label, blank cell, number") << QStringLiteral("電話　〇三・三二〇一・八八六六") << 0 << 14;
        QTest::newRow("blank cells before the ink") << QStringLiteral("　　八三九―四四一六") << 2 << 9;
        QTest::newRow("too short to show its pitch") << QStringLiteral("〇三") << -1 << -1;
    }
    void cellsOfAColumn()
    {
        QFETCH(QString, text);
        QFETCH(int, first);
        QFETCH(int, last);
        const int x = 100, top = 200;
        // The band: the column's ink. Specks of noise in the blanks change nothing.
        QRect band;
        const QImage clean = pageWith({{text, x, top}});
        for (int y = 0; y < clean.height(); ++y)
            for (int px = x; px < x + kEm; ++px)
                if (qGray(clean.pixel(px, y)) < 150)
                    band = band.united(QRect(px, y, 1, 1));
        const QImage page = pageWith({{text, x, top}}, {QPoint(x + 20, top + 3 * kPitch + 2), QPoint(x + 5, top + 5 * kPitch + 30)});
        const std::vector<QRect> cells = columnCells(page, band, band.width());
        if (first < 0) {
            QVERIFY(cells.empty());
            return;
        }
        QCOMPARE(int(cells.size()), last - first + 1);
        for (size_t k = 0; k < cells.size(); ++k) {
            // Each cell lies on the cell its character is set in, a few pixels aside.
            const int cell = first + int(k);
            QVERIFY2(std::abs(cells[k].top() - (top + cell * kPitch)) <= 6 && std::abs(cells[k].bottom() + 1 - (top + (cell + 1) * kPitch)) <= 6,
                     qPrintable(QStringLiteral("cell %1: %2..%3").arg(cell).arg(cells[k].top()).arg(cells[k].bottom())));
            QCOMPARE(cells[k].left(), band.left());
            QCOMPARE(cells[k].width(), band.width());
        }
    }
};

ORISCA_TEST_MAIN(ColumnInkTest)
#include "tst_column_ink.moc"
