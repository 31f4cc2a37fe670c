// Second readings of doubtful lines: the stretches read again, the
// despeckled image they are read from, and the merge that keeps, stretch by stretch, the reading the
// recogniser is clearly surer of; a kana read twice, small and full-size;
// specks read as marks at the ends of a line.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly.
#include "outside/engine/src/line_cleanup.cpp"

#include <QTest>

using RecognizerParts::Symbol;

using Doubts = QList<QPair<int, float>>;

namespace {

// One symbol per character, each rated `sure`, except the characters marked
// in `doubts` (character index → confidence).
std::vector<Symbol> reading(const QString& text, float sure, const Doubts& doubts = {})
{
    // Symbols stand 45 pixels apart in boxes 40 wide, so symbol i covers x 45i to 45i + 39 and
    // five blank pixels part it from the next. The stretch checks further down depend on that gap.
    std::vector<Symbol> symbols;
    int x = 0;
    // Goes by code point, not by UTF-16 unit, so one character makes one symbol and the indexes in
    // `doubts` count characters.
    for (const uint c : text.toUcs4()) {
        symbols.push_back(Symbol{QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1), QRect(x, 0, 40, 40), sure, false});
        x += 45;
    }
    // Overrides ratings after all symbols exist. The index isn't checked, so a row must only doubt
    // characters its text has.
    for (const auto& [index, confidence] : doubts)
        symbols[size_t(index)].confidence = confidence;
    return symbols;
}

// Drops boxes and ratings, so equal text alone doesn't tell which reading a symbol came from.
QString textOf(const std::vector<Symbol>& symbols)
{
    QString text;
    for (const Symbol& s : symbols)
        text += s.text;
    return text;
}

} // namespace

// Qt Test runs each slot ending in _data first, then calls the slot of the same name once per row,
// where QFETCH takes the columns by name. A column's name and type must therefore agree in both
// slots.
class LineCleanupTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void surerStretchesWin_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<Doubts>("doubts");
        QTest::addColumn<QString>("second");
        // Qt Test checks the type of each value put into a row, so ratings for this column are
        // written as floats (98.f); a plain 98 would stop the test.
        QTest::addColumn<float>("secondSure");
        QTest::addColumn<QString>("merged");
        using D = Doubts;
        QTest::newRow("character read twice") << QStringLiteral("ハードウツェ") << D{{4, 90}} << QStringLiteral("ハードウェ") << 98.f << QStringLiteral("ハードウェ");
        QTest::newRow("character dropped") << QStringLiteral("駅前6目4番") << D{{3, 79}} << QStringLiteral("駅前6丁目4番") << 95.f << QStringLiteral("駅前6丁目4番");
        QTest::newRow("wrong case") << QStringLiteral("例えばlO)では") << D{{4, 92}} << QStringLiteral("例えばlo)では") << 99.f << QStringLiteral("例えばlo)では");
        // The surer reading may also shorten the line: the dot, rated 93, has no counterpart in
        // the second reading, rated 99, and goes.
        QTest::newRow("speck at the end") << QStringLiteral("しました。・") << D{{5, 93}} << QStringLiteral("しました。") << 99.f << QStringLiteral("しました。");
        QTest::newRow("speck at the start") << QStringLiteral("・しました") << D{{0, 90}} << QStringLiteral("しました") << 99.f << QStringLiteral("しました");
        // Two doubts far apart in one line are settled in one merge: the ュ at 0 and the む at 7
        // both go, and the text between them stays.
        QTest::newRow("several stretches") << QStringLiteral("ュユーザが定義むする") << D{{0, 88}, {7, 89}} << QStringLiteral("ユーザが定義する") << 98.f << QStringLiteral("ユーザが定義する");
        // The second reading has to be clearly surer.
        QTest::newRow("second barely surer") << QStringLiteral("a,b,Ccから") << D{{5, 91}} << QStringLiteral("a,b,cから") << 93.f << QStringLiteral("a,b,Ccから");
        // Here the second reading is rated 89, below even the doubted 94, so its extra ィ must not
        // get in.
        QTest::newRow("second less sure") << QStringLiteral("ノイズによって") << D{{1, 94}} << QStringLiteral("ノィイズによって") << 89.f << QStringLiteral("ノイズによって");
        QTest::newRow("nothing doubted") << QStringLiteral("単純なもの") << D{} << QStringLiteral("単純なもの") << 99.f << QStringLiteral("単純なもの");
        // Stretches far apart in length: the readings went different ways.
        QTest::newRow("different ways") << QStringLiteral("東京都港区の会館") << D{{1, 80}, {2, 80}} << QStringLiteral("東XYZWVU区の会館") << 99.f << QStringLiteral("東京都港区の会館");
        // A second reading with no symbols changes nothing, though the last symbol is doubted at
        // 90. Compare the speck at the end, which goes because the second reading did read the
        // rest of the line.
        QTest::newRow("second read nothing") << QStringLiteral("番5号です。|") << D{{6, 90}} << QString() << 99.f << QStringLiteral("番5号です。|");
    }

    void surerStretchesWin()
    {
        QFETCH(QString, first);
        QFETCH(Doubts, doubts);
        QFETCH(QString, second);
        QFETCH(float, secondSure);
        QFETCH(QString, merged);
        // Whatever a row doesn't doubt is rated 99, at least as high as any second reading in the
        // table.
        const std::vector<Symbol> firstReading = reading(first, 99, doubts);
        const std::vector<Symbol> result = RecognizerParts::mergeSecondReading(firstReading, reading(second, secondSure));
        QCOMPARE(textOf(result), merged);
        // Kept symbols keep their own boxes and ratings.
        if (merged == first) {
            // Both readings are laid out from x 0 at the same pitch, so symbols at the same index
            // have equal boxes and mainly the rating shows the source. In the "barely surer" row a
            // symbol taken from the second reading would carry 93 instead of 99 or 91.
            for (size_t k = 0; k < result.size(); ++k) {
                QCOMPARE(result[k].box, firstReading[k].box);
                QCOMPARE(result[k].confidence, firstReading[k].confidence);
            }
        }
    }

    void doubtfulStretchesAreReadAgain_data()
    {
        QTest::addColumn<Doubts>("doubts");
        // The end of a range is exclusive: with three symbols of context on each side, a doubt at
        // 10 gives 7 to 13, written "7-14".
        QTest::addColumn<QString>("stretches"); // symbol ranges "from-to", from the line's start
        QTest::newRow("nothing doubted") << Doubts{} << QString();
        QTest::newRow("sure enough to stay") << Doubts{{10, 97.5f}} << QString();
        QTest::newRow("mid-line") << Doubts{{10, 90}} << QStringLiteral("7-14");
        // The limit of 97 itself counts as doubtful, while 97.5 in the row above does not.
        QTest::newRow("just low enough to change") << Doubts{{10, 97}} << QStringLiteral("7-14");
        // Context is cut off at the line's ends: 1 - 3 would be -2, so the range starts at 0.
        QTest::newRow("near the start") << Doubts{{1, 60}} << QStringLiteral("0-5");
        QTest::newRow("last symbol") << Doubts{{19, 80}} << QStringLiteral("16-20");
        QTest::newRow("overlapping") << Doubts{{5, 90}, {9, 93}} << QStringLiteral("2-13");
        // Ranges that only touch become one: the doubt at 5 gives 2-9, the one at 12 gives 9-16.
        // In the next row symbols 7 to 9 lie between the ranges, so they stay apart.
        QTest::newRow("meeting") << Doubts{{5, 90}, {12, 93}} << QStringLiteral("2-16");
        QTest::newRow("apart") << Doubts{{3, 90}, {13, 93}} << QStringLiteral("0-7 10-17");
    }

    void doubtfulStretchesAreReadAgain()
    {
        QFETCH(Doubts, doubts);
        QFETCH(QString, stretches);
        const std::vector<Symbol> line = reading(QStringLiteral("システム管理者がこれらのパラメーターを、"), 99, doubts);
        // Wider than the five blank pixels between symbols, so a stretch that took its full reach
        // inside the line would cut into the neighbouring symbol and fail the checks below.
        const int reach = 10;
        const std::vector<RecognizerParts::DoubtfulStretch> found = RecognizerParts::doubtfulStretches(line, 97, 3, reach);
        QStringList ranges;
        for (const RecognizerParts::DoubtfulStretch& s : found) {
            ranges << QStringLiteral("%1-%2").arg(s.from).arg(s.to);
            // The stretch's image holds all of its symbols' ink and none of
            // the symbols' beside it.
            QVERIFY(s.left <= line[s.from].box.left());
            QVERIFY(s.right >= line[s.to - 1].box.right());
            // The full reach is due only at the line's own ends: -10 on the left, and 894 + 10 =
            // 904 on the right for the 20 symbols. Elsewhere the value is compared with itself,
            // and the neighbour checks below set the bounds.
            QCOMPARE(s.left, s.from == 0 ? line.front().box.left() - reach : s.left);
            QCOMPARE(s.right, s.to == line.size() ? line.back().box.right() + reach : s.right);
            if (s.from > 0)
                QVERIFY(s.left > line[s.from - 1].box.right());
            if (s.to < line.size())
                QVERIFY(s.right < line[s.to].box.left());
        }
        // With no stretch found, the join gives an empty string, which QCOMPARE holds equal to the
        // null QString of those rows.
        QCOMPARE(ranges.join(QLatin1Char(' ')), stretches);
    }

    void kanaReadTwiceIsKeptOnce_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("kept");
        // What stands before the pair decides which size is kept. After a full stop, or at the
        // start of the line, the full-size kana stays; after ウ or キ in the rows below the small
        // one stays, whichever of the two was read first.
        QTest::newRow("small before full, nothing to follow") << QStringLiteral("。ュユーザ") << QStringLiteral("。ユーザ");
        QTest::newRow("at the start of the line") << QStringLiteral("ュユーザが") << QStringLiteral("ユーザが");
        QTest::newRow("full before small") << QStringLiteral("、ユューザ") << QStringLiteral("、ユーザ");
        QTest::newRow("small vowel after a kana it follows") << QStringLiteral("ウィインドウ") << QStringLiteral("ウィンドウ");
        QTest::newRow("full vowel first, then small") << QStringLiteral("ウイィンドウ") << QStringLiteral("ウィンドウ");
        QTest::newRow("small y after the i row") << QStringLiteral("キャヤッシュ") << QStringLiteral("キャッシュ");
        QTest::newRow("small y after a kana it cannot follow") << QStringLiteral("ときゃや、") << QStringLiteral("ときゃ、");
        // Either way of pairing the small ぁ with a neighbour leaves two full-size あ, so only one
        // symbol may go.
        QTest::newRow("hiragana") << QStringLiteral("あぁあした") << QStringLiteral("ああした");
        // Not one kana read twice.
        QTest::newRow("small tsu before tsu") << QStringLiteral("キッツ") << QStringLiteral("キッツ");
        QTest::newRow("different kana") << QStringLiteral("シャイン") << QStringLiteral("シャイン");
        QTest::newRow("two full-size") << QStringLiteral("ユユ") << QStringLiteral("ユユ");
    }

    void kanaReadTwiceIsKeptOnce()
    {
        QFETCH(QString, read);
        QFETCH(QString, kept);
        RecognizerParts::RawLine line;
        line.symbols = reading(read, 99);
        RecognizerParts::dropKanaReadTwice(line);
        QCOMPARE(textOf(line.symbols), kept);
    }

    void strayIterationMarksGo_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("kept");
        QTest::newRow("after a comma") << QStringLiteral("て、ヽ初期化") << QStringLiteral("て、初期化");
        QTest::newRow("after a kanji") << QStringLiteral("期ゝ化") << QStringLiteral("期化");
        QTest::newRow("first in the line") << QStringLiteral("ヽデータ") << QStringLiteral("データ");
        // The mark has to match the script before it: ヽ goes after the hiragana こ but stays after
        // the katakana バ.
        QTest::newRow("katakana mark after hiragana") << QStringLiteral("こヽと") << QStringLiteral("こと");
        QTest::newRow("after a katakana") << QStringLiteral("バヽ") << QStringLiteral("バヽ");
        QTest::newRow("voiced, after a hiragana") << QStringLiteral("いすゞ") << QStringLiteral("いすゞ");
        // The first mark can't vouch for the second: both go, as after the comma alone.
        QTest::newRow("two in a row") << QStringLiteral("、ヽヽ") << QStringLiteral("、");
        QTest::newRow("the kanji mark stays") << QStringLiteral("時々") << QStringLiteral("時々");
    }

    void strayIterationMarksGo()
    {
        QFETCH(QString, read);
        QFETCH(QString, kept);
        RecognizerParts::RawLine line;
        line.symbols = reading(read, 99);
        RecognizerParts::dropStrayIterationMarks(line);
        QCOMPARE(textOf(line.symbols), kept);
    }

    // Specks at a line's ends (type 50 pixels high; "し", "た", "。" set at
    // x 0, 50, 100; the last symbol's box given).
    void specksAtTheEndsGo_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QRect>("box");
        QTest::addColumn<bool>("atStart");
        QTest::addColumn<bool>("dropped");
        // The last real symbol ends at x 139, so this dash stands 40 pixels off and goes, while
        // the one at 140 touches it and stays.
        QTest::newRow("dash set apart") << QStringLiteral("-") << QRect(180, 30, 8, 3) << false << true;
        QTest::newRow("dash before the line") << QStringLiteral("-") << QRect(-80, 30, 8, 3) << true << true;
        QTest::newRow("dash close by") << QStringLiteral("-") << QRect(140, 30, 8, 3) << false << false;
        QTest::newRow("middle dot far beyond the end") << QStringLiteral("・") << QRect(400, 25, 6, 6) << false << true;
        // At the same x of 180 where a dash is dropped, a middle dot is kept; it goes only in the
        // row above, some 260 pixels off.
        QTest::newRow("middle dot an em beyond the end") << QStringLiteral("・") << QRect(180, 25, 6, 6) << false << false;
        QTest::newRow("bullet before the line") << QStringLiteral("・") << QRect(-150, 25, 6, 6) << true << false;
        // Distance alone isn't enough: a mark 30 by 50 pixels stays at x 400, and so does a tiny
        // letter in the next row.
        QTest::newRow("large mark far beyond the end") << QStringLiteral("」") << QRect(400, 0, 30, 50) << false << false;
        QTest::newRow("letter set apart") << QStringLiteral("a") << QRect(400, 30, 6, 6) << false << false;
    }

    void specksAtTheEndsGo()
    {
        QFETCH(QString, mark);
        QFETCH(QRect, box);
        QFETCH(bool, atStart);
        QFETCH(bool, dropped);
        RecognizerParts::RawLine line;
        line.box = QRect(0, 0, 150, 50);
        line.symbols = reading(QStringLiteral("した。"), 99);
        // Replaces the 45-pixel pitch from reading() with one of 50, which the distances in the
        // table are measured against.
        for (size_t k = 0; k < line.symbols.size(); ++k)
            line.symbols[k].box = QRect(int(k) * 50, 5, 40, 40);
        const Symbol speck{mark, box, 90, true};
        // The speck goes in where its box lies, first or last, to keep the symbols in order from
        // left to right.
        line.symbols.insert(atStart ? line.symbols.begin() : line.symbols.end(), speck);
        RecognizerParts::dropEndSpecks(line, false);
        QCOMPARE(textOf(line.symbols), dropped ? QStringLiteral("した。") : (atStart ? mark + QStringLiteral("した。") : QStringLiteral("した。") + mark));
    }

    void despecklingRemovesSpecksAndKeepsStrokes()
    {
        QImage page(60, 40, QImage::Format_Grayscale8);
        // The format has one byte per pixel, so fill() takes the grey value itself and
        // scanLine(y)[x] is the pixel at x.
        page.fill(236);
        for (int y = 5; y < 35; ++y)
            for (int x = 10; x < 13; ++x)
                page.scanLine(y)[x] = 30; // a stroke three pixels wide
        for (int y = 20; y < 22; ++y)
            for (int x = 40; x < 42; ++x)
                page.scanLine(y)[x] = 60; // a speck of two by two
        const QImage clean = RecognizerParts::despeckled(page);
        QCOMPARE(clean.size(), page.size());
        // The stroke's sides must keep their exact grey, columns 10 and 12 beside the paper
        // included, so blurring fails. Its end rows, 5 and 34, are not checked.
        for (int y = 6; y < 34; ++y)
            for (int x = 10; x < 13; ++x)
                QCOMPARE(int(clean.constScanLine(y)[x]), 30);
        // The window reaches two pixels beyond the speck on every side, so a speck smeared into
        // its surroundings fails as well as one left standing.
        for (int y = 18; y < 24; ++y)
            for (int x = 38; x < 44; ++x)
                QCOMPARE(int(clean.constScanLine(y)[x]), 236);
    }

    void marginTakesThePapersShade()
    {
        QImage line(30, 10, QImage::Format_Grayscale8);
        line.fill(230);
        for (int x = 0; x < 8; ++x)
            line.scanLine(4)[x] = 20; // ink touching the left edge
        const QImage framed = RecognizerParts::withPaperMargin(line, 5);
        QCOMPARE(framed.size(), QSize(40, 20));
        QCOMPARE(int(framed.constScanLine(0)[0]), 230);
        QCOMPARE(int(framed.constScanLine(19)[39]), 230);
        // The ink at row 4, columns 0 to 7, moves by the margin of 5 to row 9, columns 5 to 12.
        // Column 4 must be paper although ink touches the edge there, so the margin can't just
        // repeat the edge pixels.
        QCOMPARE(int(framed.constScanLine(9)[4]), 230);
        QCOMPARE(int(framed.constScanLine(9)[5]), 20);
        QCOMPARE(int(framed.constScanLine(9)[12]), 20);
        QCOMPARE(int(framed.constScanLine(9)[13]), 230);
    }
};

// Runs without a GUI application, which is enough because QImage needs none.
QTEST_GUILESS_MAIN(LineCleanupTest)
#include "tst_line_cleanup.moc"
