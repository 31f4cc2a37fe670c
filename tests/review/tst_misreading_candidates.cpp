// The text rules of the reading review: misreading candidates over the
// job's lines, the dictionary pair a fix suggests, and the one-line cleaning
// of typed corrections.

#include "common/test_env.h"

#include "review/corrections_model.h"
#include "review/misreading_candidates.h"

namespace {

using Lines = QList<std::pair<行の鍵, QString>>;

// Lines numbered 1, 2, … on page 1.
Lines lines(const QStringList& texts)
{
    Lines out;
    for (int i = 0; i < texts.size(); ++i)
        out.append({行の鍵{1, i + 1}, texts[i]});
    return out;
}

// "少数>多数@位置 line n" items, for compact comparisons.
QStringList describe(const QList<読み違いの候補>& found)
{
    // Each string carries the rare form, the frequent form, the differing position counted from 0
    // in characters, both counts and the line. In ゆうちよ銀行 the よ is at 3, after ゆ, う and ち.
    QStringList out;
    for (const auto& c : found)
        out << QStringLiteral("%1>%2@%3 %4/%5 line %6")
                   .arg(c.少数, c.多数)
                   .arg(c.違う位置)
                   .arg(c.少数の回数)
                   .arg(c.多数の回数)
                   .arg(c.行.位置);
    return out;
}

} // namespace

class MisreadingCandidatesTest : public QObject {
    Q_OBJECT

private slots:
    void candidates_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("expected");

        // The two texts are joined and the trailing space dropped, which leaves four characters. A
        // form is six characters long, so there is nothing to count.
        QTest::newRow("fewer than six characters") << QStringList{"ゆう", "ちょ "} << QStringList{};
        QTest::newRow("one rare form beside a twice-seen form")
            << QStringList{"ゆうちょ銀行", "ゆうちょ銀行", "ゆうちよ銀行"}
            << QStringList{"ゆうちよ銀行>ゆうちょ銀行@3 1/2 line 3"};
        QTest::newRow("both forms twice: nothing rare")
            << QStringList{"ゆうちょ銀行の口座", "ゆうちょ銀行の口座", "ゆうちよ銀行の口座", "ゆうちよ銀行の口座"}
            << QStringList{};
        QTest::newRow("forms run across line ends")
            << QStringList{"ゆうちょ銀行", "ゆうちょ銀行", "ゆうちよ銀行", "ゆうちよ銀行"}
            << QStringList{"うちよ銀行ゆ>うちょ銀行ゆ@2 1/2 line 3"};
        // A form seen once is no evidence for what is right; the frequent side has to appear at
        // least twice.
        QTest::newRow("two forms each once") << QStringList{"ゆうちょ銀行", "ゆうちよ銀行"} << QStringList{};
        QTest::newRow("digits differ")
            << QStringList{"2024年3月の件", "2024年3月の件", "2024年3月の件", "2025年3月の件"} << QStringList{};
        // Here the frequent side has the long vowel mark ー and the rare side the kanji 一.
        // characterTests() shows that 一 is not number-like, so one number-like side is enough to
        // drop the pair.
        QTest::newRow("long vowel mark is number-like")
            << QStringList{"コーヒー豆の件", "コーヒー豆の件", "コ一ヒー豆の件"} << QStringList{};
        QTest::newRow("ASCII-only forms are not counted")
            << QStringList{"taro@example.com", "taro@example.com", "tare@example.com"} << QStringList{};
        // よ for ょ turns up in two words, with counts 1/2 and 1/3. The substitution is listed a
        // single time, with the word whose right form was seen three times.
        QTest::newRow("one substitution reported once, under the most frequent word")
            << QStringList{"ゆうちょ銀行の口座", "ゆうちょ銀行の口座", "ゆうちよ銀行の口座", "明日きょうの予定を",
                           "明日きょうの予定を", "明日きょうの予定を", "明日きようの予定を"}
            << QStringList{"明日きようの>明日きょうの@3 1/3 line 7"};
        QTest::newRow("white space inside a line does not break a form")
            << QStringList{"ゆうちょ 銀行", "ゆうちょ\u3000銀行", "ゆうちよ銀行"}
            << QStringList{"ゆうちよ銀行>ゆうちょ銀行@3 1/2 line 3"};
        // か and U+3099 are two code units but count as one character, so the form still has six
        // characters and the difference sits at 3, not 4.
        QTest::newRow("a base letter with its mark is one character")
            << QStringList{"か\u3099んこう銀行", "か\u3099んこう銀行", "か\u3099んこラ銀行"}
            << QStringList{"か\u3099んこラ銀行>か\u3099んこう銀行@3 1/2 line 3"};
    }
    void candidates()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(読み違いの候補::数える(lines(texts))), expected);
    }

    void candidatesComeMostFrequentFirstWithTheirIdentity()
    {
        // The pair that comes first in the text has counts 1/2 and the later one 1/4, so a result
        // left in text order would fail the checks below.
        const QList<読み違いの候補> found = 読み違いの候補::数える(lines(
            {"ゆうちょ銀行", "ゆうちょ銀行", "ゆうちよ銀行", "。請求書の内容", "。請求書の内客", "。請求書の内容",
             "。請求書の内容", "。請求書の内容", "。おわり"}));
        QCOMPARE(found.size(), 2);
        QVERIFY(found[0].多数の回数 > found[1].多数の回数);
        QVERIFY(found[0].少数.contains(QStringLiteral("客")));
        QCOMPARE(found[0].行, (行の鍵{1, 5}));
        // The identity is the rare form, a NUL and the frequent form, in that order. Swapping the
        // two or changing the separator gives the same candidate a different identity.
        QCOMPARE(found[1].id(), QStringLiteral("ゆうちよ銀行") + QChar(0) + QStringLiteral("ゆうちょ銀行"));
    }

    void characterTests()
    {
        QVERIFY(読み違いの候補::英数と記号だけか({"a", "@", "1", "-", "Z", " "}));
        // A single character outside the accepted set turns the answer to false, even beside five
        // ASCII letters.
        QVERIFY(!読み違いの候補::英数と記号だけか({"a", "b", "c", "d", "e", "ａ"}));  // full-width Latin
        QVERIFY(!読み違いの候補::英数と記号だけか({"a", "b", "c", "d", "e", "①"}));  // not a decimal digit
        // The underscore is ASCII but is not accepted here, although @ and - are.
        QVERIFY(!読み違いの候補::英数と記号だけか({"a", "b", "c", "d", "e", "_"}));
        // Number-like is wider than a decimal digit: it takes in digits of other scripts, circled
        // numbers, separators and bars. ① therefore passes here while the test above refuses it.
        for (const QString c : {"7", "７", "٣", "①", "/", "、", "ー", "―", "_", "，"})
            QVERIFY2(読み違いの候補::数字らしい字か(c), qPrintable(c));
        for (const QString c : {"よ", "A", "一", "・"})
            QVERIFY2(!読み違いの候補::数字らしい字か(c), qPrintable(c));
    }

    void dictionaryPair_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("wrong"); // empty: no pair
        QTest::addColumn<QString>("right");

        // The common start AB and end D are cut off, leaving X against Y. One character on its own
        // is too little for a pair, so a neighbour is taken back from each side, giving BXD and
        // BYD.
        QTest::newRow("one-character middle widened both ways") << "ABXD" << "ABYD" << "BXD" << "BYD";
        QTest::newRow("no suffix: widened on the left") << "AX" << "AY" << "AX" << "AY";
        QTest::newRow("nothing to widen") << "X" << "Y" << "X" << "Y";
        QTest::newRow("digits change") << "12" << "13" << "" << "";
        QTest::newRow("hyphen into a bar") << "a-b" << "a―b" << "" << "";
        QTest::newRow("equal texts") << "同じ" << "同じ" << "" << "";
        QTest::newRow("empty after") << "消す" << "" << "" << "";
        QTest::newRow("kana misreading in a word") << "ゆうちよ銀行" << "ゆうちょ銀行" << "ちよ銀" << "ちょ銀";
        // The comparison runs on the NFKC form, and the wrong side is kept in it. The right side
        // is cut from the text as typed, so its full-width letters survive.
        QTest::newRow("wrong form is NFKC, right form as typed") << "ＡＢＸＤ" << "ＡＢＹＤ" << "BXD" << "ＢＹＤ";
        // Nothing common comes before the change, so the pair grows to the right alone: 未 becomes
        // 未払.
        QTest::newRow("longer middle needs no widening") << "未払金額" << "末払金額" << "未払" << "末払";
        // With 東京都 and 区 cut off, the old middle is empty and the new one is 新. The neighbours 都
        // and 区 give the wrong side something to match.
        QTest::newRow("inserted character") << "東京都区" << "東京都新区" << "都区" << "都新区";
    }
    void dictionaryPair()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        const std::optional<辞書の組> pair = 直す係::辞書の組にする(before, after);
        if (wrong.isEmpty()) {
            QVERIFY(!pair);
        } else {
            // QVERIFY leaves the function when there is no pair, so the dereferences below are
            // reached with a value present.
            QVERIFY(pair);
            QCOMPARE(pair->誤, wrong);
            QCOMPARE(pair->正, right);
        }
    }

    void oneLineRemovesBreaksAndControls()
    {
        // Breaks, the tab, U+0085 and the zero-width space are dropped without putting a space in
        // their place, so the word closes up again.
        QCOMPARE(直す係::一行にする(QStringLiteral("ゆう\nちょ\t銀行\r\u2028\u0085\u200b")), QStringLiteral("ゆうちょ銀行"));
        // Ordinary and ideographic spaces stay, and the emoji's surrogate pair is not split.
        QCOMPARE(直す係::一行にする(QStringLiteral("😀 一\u3000二")), QStringLiteral("😀 一\u3000二"));
    }
};

ORISCA_TEST_MAIN(MisreadingCandidatesTest)
#include "tst_misreading_candidates.moc"
