/*
 * Checks how LineAccumulator turns byte chunks into text lines and how it bounds what it holds.
 * The table test feeds a row's chunks in order, joins the lines that feed returns, then calls
 * flush for the unfinished rest, so a row states both the complete lines and what is left over.
 * Further tests drive the same class past its byte cap, its log limits and its stats store. Each
 * test makes its own accumulator, so no state passes between them.
 */
#include "common/test_env.h"

#include "engine_bridge/line_accumulator.h"

using Chunks = QList<QByteArray>;

class LineAccumulatorTest : public QObject {
    Q_OBJECT
private slots:
    void cutsChunksIntoLines_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("flushed");

        QTest::newRow("last line without line feed waits for flush")
            << Chunks{"a\nb"} << QStringList{"a"} << QStringList{"b"};
        QTest::newRow("carriage return is kept") << Chunks{"a\r\n"} << QStringList{"a\r"} << QStringList{};
        QTest::newRow("two line feeds give an empty line")
            << Chunks{"a\n\nb\n"} << QStringList{"a", "", "b"} << QStringList{};
        QTest::newRow("line split across chunks") << Chunks{"ab", "c", "d\ne"} << QStringList{"abcd"}
                                                  << QStringList{"e"};
        // あ is e3 81 82 and い is e3 81 84. Decoding chunk by chunk would put replacement
        // characters at both seams, so the bytes have to be joined before they are decoded.
        QTest::newRow("character split across chunks")
            << Chunks{"\xe3\x81", "\x82\xe3", "\x81\x84\n"} << QStringList{QStringLiteral("あい")} << QStringList{};
        QTest::newRow("four-byte character split three ways")
            << Chunks{"\xf0\x9f", "\x98", "\x80\n"} << QStringList{QString::fromUtf8("\xf0\x9f\x98\x80")}
            << QStringList{};
        // The literal is split because \xffb would be read as one hex escape.
        QTest::newRow("invalid byte becomes one replacement")
            << Chunks{"a\xff" "b\n"} << QStringList{QStringLiteral("a\uFFFDb")} << QStringList{};
        // Here e3 81 is a valid start that breaks off, so both bytes share one U+FFFD. In the
        // surrogate row below, a0 cannot follow ed, so each of the three bytes gets its own.
        QTest::newRow("truncated sequence becomes one replacement")
            << Chunks{"\xe3\x81" "b\n"} << QStringList{QStringLiteral("\uFFFDb")} << QStringList{};
        QTest::newRow("truncated sequence at the very end")
            << Chunks{"x\xe3\x81"} << QStringList{} << QStringList{QStringLiteral("x\uFFFD")};
        QTest::newRow("encoded surrogate is three invalid bytes")
            << Chunks{"\xed\xa0\x80\n"} << QStringList{QStringLiteral("\uFFFD\uFFFD\uFFFD")} << QStringList{};
        QTest::newRow("overlong encoding") << Chunks{"\xc0\xaf\n"} << QStringList{QStringLiteral("\uFFFD\uFFFD")}
                                           << QStringList{};
        QTest::newRow("byte-order mark is kept")
            << Chunks{"\xef\xbb\xbfx\n"} << QStringList{QStringLiteral("\uFEFFx")} << QStringList{};
        // The length 4 is given because a QByteArray built from the bare literal would end at the
        // NUL.
        QTest::newRow("NUL byte stays in the line")
            << Chunks{QByteArray("a\0b\n", 4)} << QStringList{QString(QStringLiteral("a") + QChar(0) + "b")}
            << QStringList{};
        QTest::newRow("nothing left") << Chunks{"a\n"} << QStringList{"a"} << QStringList{};
    }

    void cutsChunksIntoLines()
    {
        QFETCH(Chunks, chunks);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, flushed);
        LineAccumulator acc;
        QStringList got;
        for (const QByteArray& c : chunks)
            got += acc.feed(c);
        QCOMPARE(got, lines);
        QCOMPARE(acc.flush(), flushed);
        // The first flush must empty the buffer, or the same rest would be delivered twice.
        QCOMPARE(acc.flush(), QStringList{});
    }

    void overlongLineKeepsItsFirstMebibyte()
    {
        LineAccumulator acc;
        const qsizetype cap = LineAccumulator::maxLineBytes;
        QStringList got;
        // 3 MiB in pieces of 64 KiB, then a short line.
        const QByteArray piece(64 * 1024, 'x');
        for (int k = 0; k < 48; ++k)
            got += acc.feed(piece);
        QVERIFY(got.isEmpty());
        // Input without a line feed must not grow the buffer without limit, so bytes past the cap
        // are not kept.
        QVERIFY(acc.buffer.size() <= cap);
        // The word tail still belongs to the overlong line and is dropped; the line feed ends that
        // line, and next is read normally.
        got += acc.feed("tail\nnext\n");
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0], QString(cap, QLatin1Char('x')));
        QCOMPARE(got[1], QStringLiteral("next"));
    }

    void overlongLineIsCutAtACharacterBoundary()
    {
        LineAccumulator acc;
        const qsizetype cap = LineAccumulator::maxLineBytes;
        // "あ" (3 bytes) starts one byte before the cap: it must not be torn.
        QByteArray bytes(cap - 1, 'x');
        // The cap would fall after e3, the first byte of あ. The cut moves back to cap - 1, and the
        // y bytes that follow do not fill the free byte.
        bytes += "\xe3\x81\x82" "yyy\n";
        const QStringList got = acc.feed(bytes);
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0], QString(cap - 1, QLatin1Char('x')));
        QVERIFY(!got[0].contains(QChar(0xFFFD)));
    }

    void lineOfExactlyTheCapIsWhole()
    {
        LineAccumulator acc;
        const qsizetype cap = LineAccumulator::maxLineBytes;
        QByteArray bytes(cap, 'z');
        const QStringList got = acc.feed(bytes + "\n");
        QCOMPARE(got, QStringList{QString(cap, QLatin1Char('z'))});
        // An unfinished overlong line is still delivered by flush.
        acc.feed(QByteArray(cap + 10, 'w'));
        QCOMPARE(acc.flush(), QStringList{QString(cap, QLatin1Char('w'))});
        // flush also ends the overlong state; otherwise ok would be dropped as more of the w line.
        QCOMPARE(acc.feed("ok\n"), QStringList{"ok"});
    }

    void logKeepsTheNewest200Lines()
    {
        LineAccumulator acc;
        for (int k = 1; k <= 201; ++k)
            acc.appendLog(QString::number(k));
        QCOMPARE(acc.log.size(), 200);
        QCOMPARE(acc.log.first(), QStringLiteral("2"));
        QCOMPARE(acc.log.last(), QStringLiteral("201"));
        QVERIFY(acc.logText().startsWith(QStringLiteral("2\n3\n")));
    }

    void logLinesAreCutSoThatAFloodStaysSmall()
    {
        LineAccumulator acc;
        acc.appendLog(QString(LineAccumulator::maxLogLineCharacters, QLatin1Char('a')));
        QCOMPARE(acc.log.last().size(), LineAccumulator::maxLogLineCharacters);
        // A cut line gets an ellipsis on top of the limit, so a stored line can be one character
        // longer than maxLogLineCharacters. A line exactly at the limit has none.
        acc.appendLog(QString(5000000, QLatin1Char('q')));
        QCOMPARE(acc.log.last(), QString(LineAccumulator::maxLogLineCharacters, QLatin1Char('q')) + QChar(0x2026));
        // Never half a character: a pair of surrogates across the cut goes whole.
        const QString emoji = QStringLiteral("\U0001F600");
        // QString counts UTF-16 units and the emoji takes two, so a cut at the limit would keep
        // its high surrogate alone.
        acc.appendLog(QString(LineAccumulator::maxLogLineCharacters - 1, QLatin1Char('x')) + emoji + emoji);
        QCOMPARE(acc.log.last(), QString(LineAccumulator::maxLogLineCharacters - 1, QLatin1Char('x')) + QChar(0x2026));
    }

    void takeStatsRemovesTheEntry()
    {
        LineAccumulator acc;
        DocStats s;
        s.stem = QStringLiteral("b");
        acc.stats[2] = s;
        QCOMPARE(acc.takeStats(1), std::nullopt);
        QCOMPARE(acc.takeStats(2), std::optional<DocStats>(s));
        QCOMPARE(acc.takeStats(2), std::nullopt);
    }
};

ORISCA_TEST_MAIN(LineAccumulatorTest)
#include "tst_line_accumulator.moc"
