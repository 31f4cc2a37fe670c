// The engine's text rules on their own: dictionary replacement, the
// statistics' character counts, the text file's paragraphs, and what is read
// off a paper for the proposed name and the calendar.
//
// The engine links no Orisca library, so its rule sources are compiled in here.

#include "common/test_env.h"

#include "../../outside/engine/src/date_reading.cpp"
#include "../../outside/engine/src/document_text.cpp"
#include "../../outside/engine/src/fields.cpp"
#include "../../outside/engine/src/text_processing.cpp"

#include <QTemporaryDir>

namespace {

// Gives each pair a block of its own holding a single line, with the same string in both text
// fields. No page built here therefore contains a multi-line block; the paragraph and heading
// tests, which depend on how lines share a block, build their FinalLine lists by hand.
FinalPage pageOf(const QList<QPair<QString, QRect>>& lines, QSize size = QSize(1748, 2480))
{
    FinalPage page;
    page.imageSize = size;
    for (const auto& [text, box] : lines)
        page.blocks.push_back({FinalLine{box, false, text, text, 90}});
    return page;
}

} // namespace

// The tests call the rule functions directly on strings and hand-made pages, so no engine process
// and no recognition takes part. Each _data() slot feeds the slot of the same name, one call per
// row.
class ConversionRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows cover two separate reasons to turn a backslash into ¥, a figure after it or
    // Japanese in the line, and the case where neither holds.
    void backslashBeforeFiguresOrInJapaneseIsYen_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("text");
        // The doubled backslash matters in the source: a single one before 132 would be an octal
        // escape and put the letter Z into the string.
        QTest::newRow("amount in a Japanese line") << QStringLiteral("ご請求金額\\132,000-(税込)") << QStringLiteral("ご請求金額¥132,000-(税込)");
        // A space stands between the sign and the figure, so the rule has to look past it; nothing
        // else in this line is Japanese.
        QTest::newRow("before figures, Latin line") << QStringLiteral("Total \\ 1,500") << QStringLiteral("Total ¥ 1,500");
        QTest::newRow("Japanese line, no figure after") << QStringLiteral("単価は\\です") << QStringLiteral("単価は¥です");
        // Both backslashes are followed by letters and the line has no Japanese, so neither reason
        // applies and the path must come back unchanged.
        QTest::newRow("Windows path stays") << QStringLiteral("C:\\Users\\taro") << QStringLiteral("C:\\Users\\taro");
        QTest::newRow("no backslash") << QStringLiteral("合計 1,500円") << QStringLiteral("合計 1,500円");
    }
    void backslashBeforeFiguresOrInJapaneseIsYen()
    {
        QFETCH(QString, read);
        QFETCH(QString, text);
        QCOMPARE(yenSigns(read), text);
    }

    // chars is measured on the wrong forms that were found, not on what replaces them, and terms
    // goes up by one for each replacement in these rows.
    void dictionaryReplacesExactly_data()
    {
        QTest::addColumn<QString>("pairs"); // JSON array of the file's "置換"
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("chars");
        QTest::addColumn<int>("terms");
        // Trying 霊 first would break up 霊雪 and give "X雪とX". With the longer form first, 2
        // characters and then 1 are replaced, which makes 3 characters in 2 terms.
        QTest::newRow("longest wrong form first")
            << R"([{"誤":"霊","正":"X"},{"誤":"霊雪","正":"霊園"}])" << "霊雪と霊" << "霊園とX" << 3 << 2;
        QTest::newRow("equal length: the earlier entry")
            << R"([{"誤":"雲園","正":"霊園"},{"誤":"雲園","正":"公園"}])" << "雲園" << "霊園" << 2 << 1;
        // AB becomes BA, and that BA must not be looked up again, or the second entry would turn
        // it into C. Replaced text is finished text.
        QTest::newRow("no cascading")
            << R"([{"誤":"AB","正":"BA"},{"誤":"BA","正":"C"}])" << "AB" << "BA" << 2 << 1;
        // The entry is written in full-width letters and the text in half-width ones; they match
        // because the entry's wrong form is normalized before the comparison.
        QTest::newRow("wrong forms compared after NFKC")
            << R"([{"誤":"ＡＢＣ","正":"abc"}])" << "xABCx" << "xabcx" << 3 << 1;
        // The right form is empty, so the count of 3 can only come from the three dots that were
        // removed.
        QTest::newRow("empty right form deletes")
            << R"([{"誤":"・・・","正":""}])" << "前・・・後" << "前後" << 3 << 1;
        // An empty wrong form and a numeric one each drop their own entry only; the third pair
        // still works.
        QTest::newRow("broken entries are skipped")
            << R"([{"誤":"","正":"X"},{"誤":1,"正":"Y"},{"誤":"甲","正":"乙"}])" << "甲" << "乙" << 1 << 1;
        QTest::newRow("no match changes nothing") << R"([{"誤":"甲","正":"乙"}])" << "丙" << "丙" << 0 << 0;
    }
    void dictionaryReplacesExactly()
    {
        QFETCH(QString, pairs);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(int, chars);
        QFETCH(int, terms);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("dictionary.json"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The rows supply just the "置換" array, and this wraps it into a whole file. The "例" list
        // holds a pair 丙→丁 that must not be used: the "no match" row runs 丙 through the dictionary
        // and expects it unchanged.
        f.write((QStringLiteral(R"({"例":[{"誤":"丙","正":"丁"}],"版":1,"置換":)") + pairs + QStringLiteral("}")).toUtf8());
        f.close();
        QString reason;
        std::optional<Dictionary> d = Dictionary::load(path, &reason);
        // QVERIFY returns from the test on failure, so the optional is not dereferenced when
        // loading failed.
        QVERIFY(d);
        // The two counters below are read from the same object and reflect this call, so apply()
        // has to come first.
        QCOMPARE(d->apply(text), expected);
        QCOMPARE(d->fixedChars(), chars);
        QCOMPARE(d->fixedTerms(), terms);
    }

    // A missing file and malformed JSON both give an empty optional, while well-formed JSON with
    // an unusable list still loads, as a dictionary that changes nothing.
    void unreadableDictionariesAreReported()
    {
        QTemporaryDir dir;
        QString reason;
        QVERIFY(!Dictionary::load(dir.filePath(QStringLiteral("none.json")), &reason));
        QVERIFY(!reason.isEmpty());
        const QString broken = dir.filePath(QStringLiteral("broken.json"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{not json");
        f.close();
        QVERIFY(!Dictionary::load(broken, &reason));
        // A "置換" that is not a list of objects gives no pairs, and no error.
        QFile g(broken);
        QVERIFY(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
        g.write(R"({"置換":[{"誤":"甲","正":"乙"},"x"]})");
        g.close();
        std::optional<Dictionary> d = Dictionary::load(broken, &reason);
        QVERIFY(d);
        // The good pair 甲→乙 is lost together with the stray string "x". This differs from an
        // object with bad fields, which is skipped alone.
        QCOMPARE(d->apply(QStringLiteral("甲")), QStringLiteral("甲"));
    }

    void countsOfTheStatistics()
    {
        long long changed = 0;
        // The 8 changed characters are the four full-width ＡＢ１２ and the four half-width ｶﾀｶﾅ; 漢字
        // is the same after NFKC and does not count.
        QCOMPARE(normalizeNfkc(QStringLiteral("ＡＢ１２ｶﾀｶﾅ漢字"), &changed), QStringLiteral("AB12カタカナ漢字"));
        QCOMPARE(changed, 8);
        // The space, tab, line feed and full-width space are all left out, which leaves a, b and
        // c.
        QCOMPARE(countCharacters(QStringLiteral(" a\tb\n　c ")), 3);
        // Order counts here: "abd" or "acd" is the longest common subsequence, since b and c are
        // swapped between the two strings.
        QCOMPARE(lcsLength(QStringLiteral("abcd"), QStringLiteral("acbd")), 3);
        // Order does not count here, but repeats do: each letter contributes the smaller of its
        // two counts, so a, b and c give 1 each.
        QCOMPARE(multisetIntersection(QStringLiteral("aabc"), QStringLiteral("abcc")), 3);
    }

    void textFileJoinsLinesThatRunOn()
    {
        // Two lines filling the block's width form one paragraph; a line
        // ending a sentence ends it.
        FinalPage page;
        page.imageSize = QSize(1000, 1000);
        // The first two lines run from x = 100 to the full width of 800 and the first has no
        // sentence end, so they join. The third is indented and short, and follows a "。", so it
        // starts anew.
        page.blocks.push_back({
            FinalLine{QRect(100, 100, 800, 40), false, QStringLiteral("これは長い文の前半で"), {}, 90},
            FinalLine{QRect(100, 150, 800, 40), false, QStringLiteral("ここで終わります。"), {}, 90},
            FinalLine{QRect(140, 200, 300, 40), false, QStringLiteral("次の段落"), {}, 90},
        });
        FinalPage second;
        second.imageSize = QSize(1000, 1000);
        second.blocks.push_back({FinalLine{QRect(100, 100, 300, 40), false, QStringLiteral("二枚目"), {}, 90}});
        long long joins = 0;
        const QString text = documentText({page, second}, &joins);
        QCOMPARE(joins, 1);
        // Each paragraph ends with a line feed, and a form feed stands between the pages, not
        // after the last one.
        QCOMPARE(text, QStringLiteral("これは長い文の前半でここで終わります。\n次の段落\n\f二枚目\n"));
    }

    void documentFacts_data()
    {
        QTest::addColumn<QStringList>("lines"); // first line is the large title
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("schedule"); // compact JSON of "予定"
        // The two dates must not be mixed up: the issue date goes into the name, the deadline into
        // the schedule. 令和6年 is 2018 + 6 = 2024.
        QTest::newRow("deadline in 和暦, issue date in 西暦")
            << QStringList{QStringLiteral("水道料金のお知らせ"), QStringLiteral("2024年4月10日"), QStringLiteral("○○市水道局"),
                           QStringLiteral("納期限 令和6年5月1日")}
            << QStringLiteral("水道料金のお知らせ_○○市水道局_2024-04-10")
            << QStringLiteral(R"([{"種類":"期限","開始":"2024-05-01"}])");
        // 1/15 has no year. Taken in the issue year it would lie before 2024-12-20, so it belongs
        // to 2025. The time range gives both a start and an end.
        QTest::newRow("appointment with times, month and day only")
            << QStringList{QStringLiteral("ご予約の確認"), QStringLiteral("2024年12月20日"), QStringLiteral("さくら歯科"),
                           QStringLiteral("ご予約日時 1/15 14:30〜15:00"), QStringLiteral("場所:本院2階")}
            << QStringLiteral("ご予約の確認_さくら歯科_2024-12-20")
            << QStringLiteral(R"([{"場所":"本院2階","種類":"予約","終了":"2025-01-15T15:00","開始":"2025-01-15T14:30"}])");
        // The label stands alone on its line and gives the kind for the date on the next one.
        // 午後2時半 is 12 + 2 hours and 30 minutes, and the year comes from the issue date.
        QTest::newRow("afternoon hours and a label line")
            << QStringList{QStringLiteral("夏祭りのご案内"), QStringLiteral("令和6年6月1日"), QStringLiteral("町内会事務所"),
                           QStringLiteral("開催日時"), QStringLiteral("7月20日 午後2時半から")}
            << QStringLiteral("夏祭りのご案内_町内会事務所_2024-06-01")
            << QStringLiteral(R"([{"種類":"開催","開始":"2024-07-20T14:30"}])");
        QTest::newRow("nothing readable")
            << QStringList{QStringLiteral("あ")} << QString() << QStringLiteral("[]");
    }
    void documentFacts()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, name);
        QFETCH(QString, schedule);
        QList<QPair<QString, QRect>> placed;
        // The first line is 90 high and the others 45, so height marks the title; the rest follow
        // 70 apart from y = 370.
        for (int i = 0; i < lines.size(); ++i)
            placed << qMakePair(lines[i], i == 0 ? QRect(300, 100, 900, 90) : QRect(150, 300 + i * 70, 700, 45));
        // The date passed in is fixed and appears in no expected result, so the outcome does not
        // hang on the day the test runs.
        const DocumentFacts facts = readFacts({pageOf(placed)}, QStringLiteral("doc"), QDate(2024, 3, 1));
        QCOMPARE(facts.proposedName, name);
        const QJsonArray entries = facts.fields.value(QStringLiteral("fields")).toObject().value(QStringLiteral("予定")).toArray();
        // Both sides are compared as parsed JSON, so the order of keys in the row's string does
        // not matter.
        QCOMPARE(QJsonDocument::fromJson(schedule.toUtf8()).array(), entries);
    }

    // The title is the page's heading; lines of running text (a block of
    // body lines, a line cut mid-sentence at the page's top) never are.
    void theTitleIsTheHeadingNeverBodyText()
    {
        FinalPage page;
        page.imageSize = QSize(2480, 3508);
        // Puts all texts into one block, with tops one and a half line heights apart: for top 300
        // and size 50 they lie at 300, 375 and 450.
        auto block = [](const QStringList& texts, int top, int size) {
            std::vector<FinalLine> lines;
            for (int i = 0; i < texts.size(); ++i)
                lines.push_back(FinalLine{QRect(200, top + i * size * 3 / 2, 2000, size), false, texts[i], texts[i], 90});
            return lines;
        };
        const auto body = block({QStringLiteral("ジェクト内の2つの関数を呼び出している。最初に、メインプログラムのコードは以下の通"),
                                 QStringLiteral("りです。この関数は引数を二つ取り、結果を返します。"),
                                 QStringLiteral("詳しくは次の章で説明します。")},
                                300, 50);
        page.blocks = {body, block({QStringLiteral("2024年5月1日"), QStringLiteral("株式会社オリスカ")}, 1200, 50)};
        // Without a heading the title becomes a placeholder and the name ends in 要確認, but the
        // issuer and date are still used.
        QCOMPARE(readFacts({page}, QStringLiteral("doc")).proposedName, QStringLiteral("タイトル不明_株式会社オリスカ_2024-05-01_要確認"));

        // The heading is 80 high against 50 for the other lines and goes in as a block of its own;
        // with it, both the placeholder and the closing mark disappear.
        page.blocks.insert(page.blocks.begin(), block({QStringLiteral("第20回研修報告書")}, 120, 80));
        QCOMPARE(readFacts({page}, QStringLiteral("doc")).proposedName, QStringLiteral("第20回研修報告書_株式会社オリスカ_2024-05-01"));

        // Running text alone on the page: no proposal at all.
        page.blocks = {body};
        QCOMPARE(readFacts({page}, QStringLiteral("doc")).proposedName, QString());
    }

    void receiptAndCardNames()
    {
        const FinalPage receipt = pageOf({{QStringLiteral("○○商店"), QRect(300, 100, 600, 90)},
                                          {QStringLiteral("2026/07/22 12:01"), QRect(150, 300, 500, 40)},
                                          {QStringLiteral("合計 ¥1,040"), QRect(150, 600, 500, 40)}});
        // Receipts use another order than documents: kind, date, shop, amount. The time of day is
        // dropped, and so is the comma in the amount.
        QCOMPARE(readFacts({receipt}, QStringLiteral("receipt")).proposedName, QStringLiteral("レシート_2026-07-22_○○商店_1040円"));
        const FinalPage noTotal = pageOf({{QStringLiteral("○○商店"), QRect(300, 100, 600, 90)}});
        // This receipt lacks a date as well as a total; only the ending of the name, which
        // concerns the amount, is checked.
        QVERIFY(readFacts({noTotal}, QStringLiteral("receipt")).proposedName.endsWith(QStringLiteral("_金額不明_要確認")));
        const FinalPage card = pageOf({{QStringLiteral("株式会社オリスカ"), QRect(100, 100, 600, 40)},
                                       {QStringLiteral("山田 太郎"), QRect(300, 300, 500, 90)},
                                       {QStringLiteral("TEL 03-1234-5678"), QRect(100, 600, 600, 40)}});
        // The person's name is the tallest line, although the company stands above it, and the
        // space inside it is removed.
        QCOMPARE(readFacts({card}, QStringLiteral("card")).proposedName, QStringLiteral("名刺_株式会社オリスカ_山田太郎"));
    }
};

ORISCA_TEST_MAIN(ConversionRulesTest)
#include "tst_conversion_rules.moc"
