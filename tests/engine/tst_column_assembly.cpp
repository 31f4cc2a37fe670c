// The last steps of a vertical column's reading: which sure ASCII symbols
// of the sideways reading form one Latin run; the brackets that reading saw
// over a doubtful "ご"; the upright symbols that stay and the spliced
// readings put in order; each symbol's place along the column; and the
// finished line, with a telephone number's hyphen mended.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly.
#include "outside/engine/src/column_assembly.cpp"
#include "outside/engine/src/column_cleanup.cpp"

#include <QTest>

using RecognizerParts::ColumnPiece;
using RecognizerParts::ColumnRead;
using RecognizerParts::ColumnSplice;

// One read symbol: its text, where it begins and ends along the column, its
// confidence and its word.
struct Given {
    QString text;
    int x0, x1;
    float confidence;
    int word;
};
// QTest passes table values through Qt's meta-type system, so the list type is declared here,
// ahead of its use in addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<Given>)

// A symbol of the column in the making: read upright (kept or removed), or
// spliced in at `at` with the splice numbered `splice`.
struct Placed {
    QString text;
    int x0;
    int word;
    bool removed = false;
    // Below zero the symbol is upright; from zero up this is an index into the column's splices.
    // `removed` is not looked at for a spliced symbol, but a row must still write it out to reach
    // this field.
    int splice = -1;
    int at = 0;
};
Q_DECLARE_METATYPE(QList<Placed>)

using Places = QList<QPair<int, int>>;

namespace {

// Order and number of the symbols are kept, so an index into the result is also an index into
// `given`. The one confidence fills both confidence fields.
std::vector<ColumnRead> readsOf(const QList<Given>& given)
{
    std::vector<ColumnRead> reads;
    for (const Given& g : given)
        reads.push_back(ColumnRead{g.text, g.x0, g.x1, g.confidence, g.confidence, g.word});
    return reads;
}

// The column's readings and splices as the steps take them.
struct Column {
    std::vector<ColumnRead> upright;
    std::vector<bool> removed;
    // A deque, because the splices keep pointers to these symbols: push_back leaves a deque's
    // elements where they are, while a growing vector would move them. A copied Column would still
    // point into the column it was copied from.
    std::deque<ColumnRead> spliced;
    std::vector<ColumnSplice> splices;

    // Sorts the symbols into the upright and the spliced reading, each in the order given.
    // `removed` grows only together with `upright`, so the two share their indexes. Upright
    // symbols are made 30 pixels long, spliced ones 10.
    explicit Column(const QList<Placed>& placed)
    {
        for (const Placed& p : placed) {
            if (p.splice >= 0) {
                spliced.push_back(ColumnRead{p.text, p.x0, p.x0 + 10, 90, 90, p.word});
                // Splice numbers need not come in order: a first symbol with splice 1 makes two
                // entries, and entry 0 stays empty until a symbol names it.
                if (size_t(p.splice) >= splices.size())
                    splices.resize(size_t(p.splice) + 1);
                // Every symbol sets its splice's place again and the last one wins, so the symbols
                // of one splice must be given the same `at`.
                splices[size_t(p.splice)].at = p.at;
                splices[size_t(p.splice)].reads.push_back(&spliced.back());
            } else {
                upright.push_back(ColumnRead{p.text, p.x0, p.x0 + 30, 95, 95, p.word});
                removed.push_back(p.removed);
            }
        }
    }
};

// Shows order and word starts in one string: "あ|a|b" says that あ and a each start a word and b
// goes on with a's.
QString textOf(const std::vector<ColumnPiece>& pieces)
{
    QString s;
    for (const ColumnPiece& p : pieces)
        s += p.read->text + (p.wordStart ? QStringLiteral("|") : QString());
    return s;
}

} // namespace

// QTest runs each slot once per row of the slot named like it with "_data". The steps build on
// each other: the placing test needs orderPieces first, and the line test needs both orderPieces
// and placePieces.
class ColumnAssemblyTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A cell is 40 pixels long throughout.
    void latinRuns_data()
    {
        QTest::addColumn<QList<Given>>("sideways");
        QTest::addColumn<QString>("runs"); // "first-last" of each run
        QTest::newRow("sure letters close together, across a blank between words")
            << QList<Given>{{"l", 0, 10, 95, 0}, {"s", 20, 30, 95, 0}, {"-", 45, 55, 95, 1}, {"a", 60, 70, 95, 1}} << "0-3";
        QTest::newRow("a doubtful letter breaks the run")
            << QList<Given>{{"a", 0, 10, 95, 0}, {"b", 20, 30, 80, 0}, {"c", 40, 50, 95, 0}} << "0-0 2-2";
        // The limit is 50 pixels, measured from start to start: c at 71 is 51 past b at 20. In the
        // next row c at 70 is 50 past it and still belongs.
        QTest::newRow("a letter farther than a cell and a quarter starts a run")
            << QList<Given>{{"a", 0, 10, 95, 0}, {"b", 20, 30, 95, 0}, {"c", 71, 81, 95, 1}} << "0-1 2-2";
        QTest::newRow("a letter just within a cell and a quarter stays")
            << QList<Given>{{"a", 0, 10, 95, 0}, {"b", 20, 30, 95, 0}, {"c", 70, 80, 95, 1}} << "0-2";
        // The の is read more surely (99) than the letters, so it is the character and not its
        // confidence that breaks the run.
        QTest::newRow("a Japanese character breaks the run")
            << QList<Given>{{"a", 0, 10, 95, 0}, {"の", 20, 30, 99, 0}, {"c", 40, 50, 95, 0}} << "0-0 2-2";
        QTest::newRow("nothing sure") << QList<Given>{{"a", 0, 10, 60, 0}} << "";
    }
    void latinRuns()
    {
        QFETCH(QList<Given>, sideways);
        QFETCH(QString, runs);
        QStringList got;
        // `first` and `last` are indexes into the sideways reading and both belong to the run:
        // four symbols in one run give "0-3".
        for (const RecognizerParts::LatinRun& r : RecognizerParts::latinRuns(readsOf(sideways), 40))
            got << QStringLiteral("%1-%2").arg(r.first).arg(r.last);
        QCOMPARE(got.join(QLatin1Char(' ')), runs);
    }

    void bracketsReadSideways_data()
    {
        QTest::addColumn<QList<Given>>("upright");
        QTest::addColumn<QList<Given>>("sideways");
        QTest::addColumn<QStringList>("brackets");
        QTest::newRow("a bracket seen over a doubtful ご")
            << QList<Given>{{"あ", 0, 30, 99, 0}, {"ご", 40, 70, 80, 0}} << QList<Given>{{")", 50, 60, 90, 0}} << QStringList{"", ")"};
        QTest::newRow("a ご read surely stays")
            << QList<Given>{{"ご", 40, 70, 98, 0}} << QList<Given>{{")", 50, 60, 90, 0}} << QStringList{""};
        QTest::newRow("a bracket beside the ご's ink is not its")
            << QList<Given>{{"ご", 40, 70, 80, 0}} << QList<Given>{{"(", 80, 90, 90, 0}} << QStringList{""};
        QTest::newRow("a letter over it is no bracket")
            << QList<Given>{{"ご", 40, 70, 80, 0}} << QList<Given>{{"c", 50, 60, 90, 0}} << QStringList{""};
    }
    void bracketsReadSideways()
    {
        QFETCH(QList<Given>, upright);
        QFETCH(QList<Given>, sideways);
        QFETCH(QStringList, brackets);
        const std::vector<ColumnRead> reads = readsOf(upright);
        // The result has one entry per upright symbol, empty where no bracket was seen, so the
        // whole list is compared and a bracket at the wrong symbol fails too.
        const std::vector<QString> got
            = RecognizerParts::bracketsReadSideways(reads, readsOf(sideways), std::vector<bool>(reads.size(), false), 40);
        QCOMPARE(QStringList(got.begin(), got.end()), brackets);
        // A symbol that went gets none.
        const std::vector<QString> none = RecognizerParts::bracketsReadSideways(reads, readsOf(sideways), std::vector<bool>(reads.size(), true), 40);
        QVERIFY(std::all_of(none.begin(), none.end(), [](const QString& s) { return s.isEmpty(); }));
    }

    void orderPieces_data()
    {
        QTest::addColumn<QList<Placed>>("column");
        QTest::addColumn<QString>("pieces"); // each word's start marked "|" after its first symbol
        // あ opens word 0, ロ is dropped, a opens word 7 and b continues it, then ち opens word 1.
        QTest::newRow("a word spliced where a misreading went")
            << QList<Placed>{{"あ", 0, 0}, {"ロ", 40, 0, true}, {"ち", 80, 1}, {"a", 40, 7, false, 0, 40}, {"b", 50, 7, false, 0, 40}}
            << "あ|a|bち|";
        QTest::newRow("splices at one place keep their order, after the upright symbol there")
            << QList<Placed>{{"い", 40, 0}, {"x", 40, 3, false, 0, 40}, {"1", 45, 4, false, 1, 40}, {"2", 50, 4, false, 1, 40}}
            << "い|x|1|2";
        QTest::newRow("an upright word goes on across a removed symbol")
            << QList<Placed>{{"ほ", 0, 2}, {"ロ", 40, 2, true}, {"ん", 80, 2}} << "ほ|ん";
        QTest::newRow("a splice before every upright symbol")
            << QList<Placed>{{"う", 80, 0}, {"Go", 0, 5, false, 0, 0}} << "Go|う|";
    }
    void orderPieces()
    {
        QFETCH(QList<Placed>, column);
        QFETCH(QString, pieces);
        const Column c(column);
        QCOMPARE(textOf(RecognizerParts::orderPieces(c.upright, c.removed, c.splices)), pieces);
    }

    void placePieces_data()
    {
        // The column runs from row 10 to row 209; the readings' row 0 is the
        // page's row 10.
        QTest::addColumn<QList<Placed>>("column");
        QTest::addColumn<Places>("places");
        // The starts read, 0, 50 and 100, do not set the borders inside a stretch: 200 rows in
        // three parts give 76 and 143, rounded down. Each place ends where the next begins, its
        // end not included.
        QTest::newRow("upright characters share the room to the column's end")
            << QList<Placed>{{"あ", 0, 0}, {"い", 50, 0}, {"う", 100, 0}} << Places{{10, 76}, {76, 143}, {143, 210}};
        // The splice at 50 begins at page row 60. Three letters at 18 rows each need 54, more than
        // the 20 between the first and last start plus half a cell, so the word ends at 114. う,
        // read at row 90, is pushed down to there.
        QTest::newRow("a spliced word spans its letters, each at least about half a cell, and the next stretch follows it")
            << QList<Placed>{{"あ", 0, 0}, {"a", 50, 1, false, 0, 50}, {"b", 60, 1, false, 0, 50}, {"c", 70, 1, false, 0, 50}, {"う", 80, 2}}
            << Places{{10, 60}, {60, 78}, {78, 96}, {96, 114}, {114, 210}};
        // From a's start to b's are 100 rows; half a cell more makes 120, well over the least room
        // for two letters, and each gets 60.
        QTest::newRow("a long spliced word spans its ink and half a cell")
            << QList<Placed>{{"a", 0, 1, false, 0, 0}, {"b", 100, 1, false, 0, 0}} << Places{{10, 70}, {70, 130}};
        // Only rows 10 and 11 lie before the splice at row 12, yet three characters need one each.
        // The word therefore begins at 13, and its half cell of 20 rows ends at 33.
        QTest::newRow("characters crowded together still get a row each")
            << QList<Placed>{{"あ", 0, 0}, {"い", 0, 0}, {"う", 1, 0}, {"x", 2, 1, false, 0, 2}} << Places{{10, 11}, {11, 12}, {12, 13}, {13, 33}};
    }
    void placePieces()
    {
        QFETCH(QList<Placed>, column);
        QFETCH(Places, places);
        const Column c(column);
        const std::vector<ColumnPiece> pieces = RecognizerParts::orderPieces(c.upright, c.removed, c.splices);
        const auto got = RecognizerParts::placePieces(pieces, QRect(100, 10, 40, 200), 10, 40);
        QCOMPARE(Places(got.begin(), got.end()), places);
    }

    void columnLine_data()
    {
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("line");
        QTest::newRow("an apostrophe between digits is a hyphen") << QStringList{"0", "3", "’", "1", "2"} << "03-12";
        QTest::newRow("every apostrophe form") << QStringList{"1", "'", "2", "‘", "3", "′", "4", "＇", "5"} << "1-2-3-4-5";
        QTest::newRow("after a letter it stays") << QStringList{"a", "’", "1"} << "a’1";
        QTest::newRow("at the end it stays") << QStringList{"1", "’"} << "1’";
        QTest::newRow("a ご the sideways reading saw as a bracket") << QStringList{"ご", "1", "ご"} << ")1ご";
    }
    void columnLine()
    {
        QFETCH(QStringList, read);
        QFETCH(QString, line);
        std::vector<ColumnRead> upright;
        // Each symbol is a word of its own in its own cell. The first confidence rises by one per
        // symbol while the second stays at 90, so a line averaged from the wrong one would fail.
        for (int i = 0; i < read.size(); ++i)
            upright.push_back(ColumnRead{read[i], 40 * i, 40 * i + 30, float(90 + i), 90, i});
        std::vector<QString> brackets(upright.size());
        // Only the first symbol can get a bracket, so a ご later in the line shows that one without
        // a bracket is left alone.
        brackets[0] = read[0] == QStringLiteral("ご") ? QStringLiteral(")") : QString();
        const std::vector<ColumnPiece> pieces = RecognizerParts::orderPieces(upright, std::vector<bool>(upright.size(), false), {});
        const QRect column(100, 10, 40, 40 * int(read.size()));
        const auto places = RecognizerParts::placePieces(pieces, column, 10, 40);
        const RecognizerParts::RawLine got = RecognizerParts::columnLine(column, pieces, places, upright, brackets);
        QString text;
        for (const RecognizerParts::Symbol& s : got.symbols) {
            text += s.text;
            // Each symbol across the column's width, at its place.
            QCOMPARE(s.box.left(), column.left());
            QCOMPARE(s.box.width(), column.width());
        }
        // This also catches a line without symbols, for which the loop above would check nothing.
        QCOMPARE(text, line);
        QCOMPARE(got.box, column);
        // The mean of 90, 91 and so on: five symbols run up to 94 and give 92.
        QCOMPARE(got.confidence, 90 + float(read.size() - 1) / 2);
    }
};

ORISCA_TEST_MAIN(ColumnAssemblyTest)
#include "tst_column_assembly.moc"
