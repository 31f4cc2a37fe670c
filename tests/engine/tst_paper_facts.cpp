// What is read off a paper for the calendar and its name: dates and times in
// the forms papers write them, the kind each date takes from its words,
// the title, the issuer against the addressee, and no contact data in names.
// The rule tables run on lines as the engine's text steps leave them; one
// end-to-end test runs the real engine on a generated bill.
//
// The engine links no Orisca library, so its rule sources are compiled in here.

#include "common/test_env.h"
#include "conversion_test_support.h"
#include "paper_generator.h"

#include "../../outside/engine/src/date_reading.cpp"
#include "../../outside/engine/src/document_text.cpp"
#include "../../outside/engine/src/fields.cpp"
#include "../../outside/engine/src/text_processing.cpp"

#include <QDir>
#include <QTemporaryDir>

namespace {

// Lines of one page, each its own block, from top to bottom; the first is
// set large as a heading when `heading` is true.
FinalPage pageOf(const QStringList& texts, bool heading = true)
{
    FinalPage page;
    page.imageSize = QSize(1748, 2480);
    for (int i = 0; i < texts.size(); ++i) {
        const QRect box = i == 0 && heading ? QRect(300, 100, 900, 90) : QRect(150, 300 + i * 70, 700, 45);
        // The same string fills both text members of the line. The paragraph test below builds its
        // lines by hand and leaves the second one empty.
        page.blocks.push_back({FinalLine{box, false, texts[i], texts[i], 90}});
    }
    return page;
}

// Runs the fact rules on hand-made pages and unwraps the inner "fields" object. `today` has a
// fixed default so that no expectation depends on the day the tests run. When the key is missing
// the result is an empty object, and a lookup in it then yields an empty string or an empty array.
QJsonObject fieldsOf(const std::vector<FinalPage>& pages, QDate today = QDate(2024, 3, 1))
{
    return readFacts(pages, QStringLiteral("doc"), today).fields.value(QStringLiteral("fields")).toObject();
}

// Turns an array into one line of text, so a failed comparison prints both sides in full.
// QJsonObject keeps its keys sorted, so the order in which keys were set has no effect, while the
// order of the array's entries does.
QString compact(const QJsonArray& a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test pairs each `..._data` slot with the slot of the same name and calls the latter once per
// row. The rows call the compiled-in rules directly; only the last test starts the engine program.
class PaperFactsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a line and the dates expected from it in order of appearance. An empty list
    // means that the line must yield no date at all.
    void datesInEveryForm_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("dates"); // yyyy-MM-dd, "--MM-dd" without a year
        QTest::newRow("slashes") << "納品 2025/02/14 14:00" << QStringList{"2025-02-14"};
        QTest::newRow("hyphens") << "期限 2025-02-14" << QStringList{"2025-02-14"};
        QTest::newRow("dots, no leading zeros") << "2025.2.4以降" << QStringList{"2025-02-04"};
        QTest::newRow("a full stop after the day") << "お支払期限2024/12/07." << QStringList{"2024-12-07"};
        QTest::newRow("kanji year") << "2024年12月7日（土）" << QStringList{"2024-12-07"};
        // Era years count from 1: 令和 1 is 2019, so 令和7年 is 2018 + 7 = 2025. The R form and the
        // misread 信和 below must come to the same year.
        QTest::newRow("令和") << "お支払期限 令和7年1月31日" << QStringList{"2025-01-31"};
        // Both eras meet in 2019: 平成31 is 1988 + 31, and 元年 stands for year 1, so 令和元年 is 2018 +
        // 1. The two dates must come out separately and in order.
        QTest::newRow("平成 and 元年") << "平成31年4月30日と令和元年5月1日" << QStringList{"2019-04-30", "2019-05-01"};
        QTest::newRow("R with dots") << "R7.1.31" << QStringList{"2025-01-31"};
        QTest::newRow("令 misread") << "お支払期限信和7年1月31日" << QStringList{"2025-01-31"};
        QTest::newRow("kanji numerals") << "令和六年十一月五日" << QStringList{"2024-11-05"};
        // Here 十 is a multiplier, not a digit: 三十一 is 3 × 10 + 1 = 31. The next row mixes both
        // ways of writing, with 二〇二五 read digit by digit as 2025 and 十四 as 10 + 4.
        QTest::newRow("kanji numerals with 十 inside") << "令和七年一月三十一日" << QStringList{"2025-01-31"};
        QTest::newRow("kanji digit by digit") << "二〇二五年二月十四日" << QStringList{"2025-02-14"};
        QTest::newRow("full-width digits") << "申込締切 ２０２４年１２月１日" << QStringList{"2024-12-01"};
        // Blanks between the digits must not split a number: "1 2月" is month 12, not month 2 after
        // a stray 1.
        QTest::newRow("full-width digits read one by one") << "申込締切2 0 2 4年1 2月1日" << QStringList{"2024-12-01"};
        QTest::newRow("month and day") << "7月20日 午後2時半から" << QStringList{"--07-20"};
        QTest::newRow("month/day") << "ご予約日時 1/15 14:30" << QStringList{"--01-15"};
        QTest::newRow("two in one line") << "2024-12-23から2025-03-23まで" << QStringList{"2024-12-23", "2025-03-23"};
        // An impossible day drops the whole date; it is not moved to the end of February or into
        // March.
        QTest::newRow("no such day") << "2025年2月30日" << QStringList{};
        QTest::newRow("a version number is no date") << "バージョン1.2.3" << QStringList{};
        QTest::newRow("a telephone number is no date") << "TEL 03-3771-2045" << QStringList{};
    }
    // Compares the found dates as text, with "--MM-dd" for those that carry no year of their own,
    // so a guessed year cannot pass for one that was read.
    void datesInEveryForm()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, dates);
        QStringList found;
        for (const DateReading::FoundDate& d : DateReading::datesIn(line)) {
            found << (d.hasYear ? DateReading::isoDay(d.date) : d.date.toString(QStringLiteral("--MM-dd")));
            // The offsets form a non-empty half-open range inside the line. They have to be right
            // because `timeAfter` starts reading at a date's `end`.
            QVERIFY(d.start >= 0 && d.end <= line.size() && d.start < d.end);
        }
        QCOMPARE(found, dates);
    }

    // A time counts only where it directly follows the date. Rows with an empty `start` hold text
    // that must not be taken for a time: a duration (2時間), a time behind another word, and hour
    // 25.
    void timesAfterADate_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("start"); // HH:mm, empty: no time
        QTest::addColumn<QString>("end");
        QTest::newRow("hh:mm") << "2025/02/14 14:00（弊社工場にて）" << "14:00" << "";
        QTest::newRow("時") << "2025年2月14日 14時" << "14:00" << "";
        QTest::newRow("時分") << "2025年2月14日 14時30分" << "14:30" << "";
        QTest::newRow("午後") << "2025年2月14日 午後2時" << "14:00" << "";
        QTest::newRow("午後 半") << "2月14日（金）午後2時半" << "14:30" << "";
        // Twelve o'clock in the morning is midnight, so 午前 turns 12 into 0 and does not leave it
        // at 12:00.
        QTest::newRow("午前 12時") << "2月14日 午前12時" << "00:00" << "";
        QTest::newRow("range") << "2024年12月7日 14:00〜16:00" << "14:00" << "16:00";
        QTest::newRow("range with full-width tilde") << "2024年12月7日 14:00～16:00" << "14:00" << "16:00";
        // A dash between two times may have been recognised as the kanji 一, so between them it has
        // to count as a range sign and not as the number 1.
        QTest::newRow("range dash read as 一") << "2024年12月7日14:00一16:00" << "14:00" << "16:00";
        // The end takes 午後 over from the start: 2時 becomes 14:00, and 4時 becomes 16:00 instead of
        // 04:00.
        QTest::newRow("afternoon range") << "12月7日 午後2時から4時まで" << "14:00" << "16:00";
        // An end that lies before its start is dropped while the start is kept, so a range never
        // runs backwards or over midnight.
        QTest::newRow("end before start is no end") << "12月7日 16:00〜14:00" << "16:00" << "";
        QTest::newRow("full-width colon") << "2025/02/14 １４：００" << "14:00" << "";
        QTest::newRow("a duration is no time") << "2025/02/14 2時間程度" << "" << "";
        QTest::newRow("words between") << "2025/02/14 納品 14:00" << "" << "";
        QTest::newRow("no such hour") << "2025/02/14 25:00" << "" << "";
    }
    void timesAfterADate()
    {
        QFETCH(QString, line);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const std::vector<DateReading::FoundDate> dates = DateReading::datesIn(line);
        QVERIFY(!dates.empty());
        // Only the first date of the line is followed up, and the search begins right behind its
        // last character.
        const std::optional<DateReading::TimeOfDate> t = DateReading::timeAfter(line, dates.front().end);
        // Minutes are counted from midnight: 870 gives 870 / 60 = 14 and 870 % 60 = 30, printed as
        // "14:30". A missing time becomes a null string, which QString treats as equal to the
        // empty one in the row.
        auto hhmm = [](int m) { return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0')); };
        QCOMPARE(t ? hhmm(t->start.minutes) : QString(), start);
        QCOMPARE(t && t->end ? hhmm(t->end->minutes) : QString(), end);
    }

    // Which dates are offered, with which kind: the words near a date, or a
    // time or a meeting word when no word tells the kind.
    void datesOffered_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("entries"); // compact JSON
        // The billing date is left out, as it is the paper's own date. 納品立会い has no word for a
        // kind, but its time makes it a 予約, and the place is taken from the brackets without にて.
        QTest::newRow("bill: deadline, and an appointment with its time and place")
            << QStringList{"請求日 2024年12月20日", "お支払期限 令和7年1月31日", "納品立会い 2025/02/14 14:00（弊社工場にて）"}
            << R"([{"種類":"期限","開始":"2025-01-31"},{"場所":"弊社工場","種類":"予約","開始":"2025-02-14T14:00"}])";
        QTest::newRow("a time alone makes an appointment")
            << QStringList{"2024年12月20日", "2025年1月10日 10時30分 弊社にて"}
            << R"([{"種類":"予約","開始":"2025-01-10T10:30"}])";
        // 打合せ and 説明会 carry no year. Both days lie before 20 December in the calendar, so they
        // fall in 2025. 説明会 leads to 開催, while the other two words lead to 予約.
        QTest::newRow("meeting words without a time")
            << QStringList{"2024年12月20日", "ご来店 2025年1月10日", "打合せ 1月12日", "説明会 1月20日"}
            << R"([{"種類":"予約","開始":"2025-01-10"},{"種類":"予約","開始":"2025-01-12"},{"種類":"開催","開始":"2025-01-20"}])";
        // The place stands on the line after the date, behind its own label 会場, and is still
        // joined to the entry.
        QTest::newRow("a range gives an end")
            << QStringList{"令和6年11月5日", "日時 2024年12月7日 14:00〜16:00", "会場 市民会館 2階"}
            << R"([{"場所":"市民会館 2階","種類":"開催","終了":"2024-12-07T16:00","開始":"2024-12-07T14:00"}])";
        QTest::newRow("a label line before a date alone")
            << QStringList{"令和6年6月1日", "開催日時", "7月20日 午後2時半から"}
            << R"([{"種類":"開催","開始":"2024-07-20T14:30"}])";
        QTest::newRow("closing date in full-width digits")
            << QStringList{"令和六年十一月五日", "申込締切 ２０２４年１２月１日"} << R"([{"種類":"締切","開始":"2024-12-01"}])";
        // A time alone would make an appointment, but 発行日時 marks the paper's own date and takes
        // precedence over that rule.
        QTest::newRow("the paper's own date with a time is not offered")
            << QStringList{"発行日時 2024/12/20 10:15", "有効期限 2025/12/31"} << R"([{"種類":"有効期限","開始":"2025-12-31"}])";
        QTest::newRow("a date with no kind, time or meeting word is not offered")
            << QStringList{"2024年12月20日", "旧版のサポートは2024-12-23から2025-03-23までです。"} << "[]";
        // 31 January 2024 is already past on the issue date of 20 December 2024, so the deadline
        // falls in 2025.
        QTest::newRow("a date without a year takes the next one after the issue date")
            << QStringList{"2024年12月20日", "お支払期限 1月31日"} << R"([{"種類":"期限","開始":"2025-01-31"}])";
    }
    void datesOffered()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, entries);
        const QJsonObject fields = fieldsOf({pageOf(lines, false)});
        // The expected JSON is parsed and printed again, so the key order and spacing in the rows
        // above are free. The order of the entries is not.
        QCOMPARE(compact(fields.value(QStringLiteral("予定")).toArray()), compact(QJsonDocument::fromJson(entries.toUtf8()).array()));
    }

    // An empty title stands for "none found". Several rows put text that must be turned down in
    // the large first line, where size alone would speak for it.
    void titles_data()
    {
        QTest::addColumn<QStringList>("lines"); // the first is in large type
        QTest::addColumn<QString>("title");
        QTest::newRow("a kind of paper on its own wins over larger type")
            << QStringList{"株式会社あおば工業", "請求書", "ご請求金額 ¥132,000-(税込)"} << "請求書";
        QTest::newRow("the amount line is no title")
            << QStringList{"ご請求金額 ¥132,000-(税込)", "下記のとおりご請求申し上げます。"} << "";
        QTest::newRow("an amount without its yen sign is no title")
            << QStringList{"330,000-(税込)", "下記のとおりご請求申し上げます。"} << "";
        QTest::newRow("an amount label alone is no title") << QStringList{"ご請求金額", "品名 数量 金額"} << "";
        QTest::newRow("an addressee is no title") << QStringList{"株式会社ひばり商会 御中", "下記のとおりご請求申し上げます。"} << "";
        QTest::newRow("contact data is no title") << QStringList{"メール taro.yamada@example.jp", "お問い合わせください。"} << "";
        QTest::newRow("an address is no title") << QStringList{"〒140-0011 東京都品川区大井3-4-5", "本文です。"} << "";
        QTest::newRow("a notice") << QStringList{"防災説明会開催のご案内", "拝啓 時下ますますご清祥のことと"} << "防災説明会開催のご案内";
    }
    // `toString` gives an empty string for a missing key as well, so rows without a title pass
    // whether the key is absent or empty.
    void titles()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, title);
        QCOMPARE(fieldsOf({pageOf(lines)}).value(QStringLiteral("タイトル")).toString(), title);
    }

    // The short last line of a wrapped paragraph is no heading, even when
    // noise makes its box tall; the heading above the prose is.
    void aParagraphsLastLineIsNoTitle()
    {
        FinalPage page;
        page.imageSize = QSize(1748, 2480);
        // All four lines form one block. The short last line is 85 px tall against 68 and 46 px
        // for the full lines above it, so judging by height alone would pick it.
        const std::vector<FinalLine> prose{
            FinalLine{QRect(152, 370, 1144, 68), false, QStringLiteral("保存した内容は自動的に複製され、障害が起きても失わ"), {}, 90},
            FinalLine{QRect(133, 455, 1119, 46), false, QStringLiteral("れません。ただし、古い形式のファイルは読み込みが"), {}, 90},
            FinalLine{QRect(152, 516, 177, 85), false, QStringLiteral("部分的に"), {}, 60},
            FinalLine{QRect(804, 516, 3, 85), false, QStringLiteral("["), {}, 30},
        };
        page.blocks = {prose};
        QCOMPARE(fieldsOf({page}).value(QStringLiteral("タイトル")).toString(), QString());
        // The heading is a block of its own in front of the prose. At 64 px it is lower than the
        // 85 px of 部分的に and must win all the same.
        page.blocks.insert(page.blocks.begin(), {FinalLine{QRect(151, 205, 601, 64), false, QStringLiteral("第3章 データの保存"), {}, 90}});
        QCOMPARE(fieldsOf({page}).value(QStringLiteral("タイトル")).toString(), QStringLiteral("第3章 データの保存"));
    }

    // The addressee (before 御中, 様, 殿) is never the issuer; the sender's
    // block (name with address, telephone or seal) is, also when the row
    // was read as one line across both.
    void issuerIsTheSenderNotTheAddressee_data()
    {
        // An empty issuer is a real expectation here: when a paper names only its addressee or the
        // payee's bank, neither may be put forward as the sender.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("issuer");
        QTest::newRow("two lines on one baseline")
            << QStringList{"請求書", "株式会社ひばり商会 御中", "株式会社あおば工業", "〒140-0011", "東京都品川区大井三丁目4番5号", "TEL 03-3771-2045"}
            << "株式会社あおば工業";
        // With no line break between the two names, 御中 is the only border: what stands before it
        // is the addressee, what follows is the sender.
        QTest::newRow("one line across both blocks")
            << QStringList{"請求書", "株式会社ひばり商会御中株式会社あおば工業", "東京都品川区大井三丁目4番5号"} << "株式会社あおば工業";
        // The department behind the name is cut off, so みどり市役所 市民課 gives only みどり市役所.
        QTest::newRow("様 and a sender at the bottom")
            << QStringList{"ご案内", "さくら商店 様", "本文です。", "みどり市役所 市民課", "電話 0422-51-3300"} << "みどり市役所";
        QTest::newRow("殿") << QStringList{"通知書", "有限会社みなと物産殿", "本文です。"} << "";
        QTest::newRow("the payee's bank is not the sender")
            << QStringList{"請求書", "振込先 みどり銀行 本店営業部 普通 1234567"} << "";
        QTest::newRow("a word ending in 部 inside a line is no department")
            << QStringList{"請求書", "部品加工一式 1 120,000円"} << "";
    }
    void issuerIsTheSenderNotTheAddressee()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, issuer);
        QCOMPARE(fieldsOf({pageOf(lines)}).value(QStringLiteral("発行元")).toString(), issuer);
    }

    // An e-mail address, a telephone number or a postcode never becomes
    // part of the proposed name.
    void noContactDataInNames()
    {
        // The mail address sits in the large first line, so it is the obvious candidate for a
        // title and must be refused. The issuer has to be cut out from between a telephone number
        // and a postcode on the same line.
        const FinalPage page = pageOf({QStringLiteral("メールtaro.yamada@example.jp"), QStringLiteral("2027年1月20日"),
                                       QStringLiteral("TEL 03-1234-5678 株式会社オリスカ 〒140-0011")});
        const QString name = readFacts({page}, QStringLiteral("doc"), QDate(2027, 1, 1)).proposedName;
        // Without a usable title the name starts with the placeholder タイトル不明 and, in this case,
        // ends in 要確認. Issuer and date are still filled in between them.
        QCOMPARE(name, QStringLiteral("タイトル不明_株式会社オリスカ_2027-01-20_要確認"));
    }

    // The real engine on a generated bill: 請求書 as title, the issuer (not
    // the addressee beside it), the deadline and the timed appointment.
    void aBillThroughTheEngine()
    {
        QTemporaryDir dir;
        const PaperGenerator::Paper bill = PaperGenerator::bill(0);
        const QString pdf = dir.filePath(QStringLiteral("請求書.pdf"));
        // The engine gets the bill as a picture and has to recognise the text before any rule can
        // apply, unlike the tests above, which hand over finished lines.
        QVERIFY(ConversionTest::writeImagePdf(pdf, {PaperGenerator::scanned(bill.page, 0, 3)}));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
        const ConversionTest::Run run = ConversionTest::runEngine(
            {pdf, QStringLiteral("--outdir"), dir.filePath(QStringLiteral("out")), QStringLiteral("--keep-work"), QStringLiteral("--mode"), QStringLiteral("doc")});
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QJsonObject fields;
        // The facts arrive as one marked output line among others. The prefix "@@FIELDS@@ " is 11
        // characters long, so `mid(11)` leaves the bare JSON; should several such lines appear,
        // the last one counts. Without one, `fields` stays empty and the comparisons with the
        // bill's data fail.
        for (const QString& line : run.lines())
            if (line.startsWith(QStringLiteral("@@FIELDS@@ ")))
                fields = QJsonDocument::fromJson(line.mid(11).toUtf8()).object().value(QStringLiteral("fields")).toObject();
        QCOMPARE(fields.value(QStringLiteral("タイトル")).toString(), bill.title);
        QCOMPARE(fields.value(QStringLiteral("発行元")).toString(), bill.issuer);
        // Each entry is reduced to its kind and start, such as "期限 2025-01-31". Place and end are
        // not compared, but the order of the entries is.
        QStringList starts;
        for (const QJsonValue& e : fields.value(QStringLiteral("予定")).toArray())
            starts << e.toObject().value(QStringLiteral("種類")).toString() + QLatin1Char(' ') + e.toObject().value(QStringLiteral("開始")).toString();
        QStringList expected;
        for (const PaperGenerator::ExpectedDate& d : bill.dates)
            expected << d.kind + QLatin1Char(' ') + d.start;
        QCOMPARE(starts, expected);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included behind it, or its meta-object would be undefined at link time.
ORISCA_TEST_MAIN(PaperFactsTest)
#include "tst_paper_facts.moc"
