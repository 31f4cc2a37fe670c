/*
 * Checks how dates found on a paper are read from two inputs: the engine's "@@FIELDS@@" text line,
 * through parseFieldsLine(), and a JSON array of ready entries, through 見つけた予定を読む(). The first
 * path is strict: it checks kinds and dates, folds and cuts text, and builds each subject itself.
 * The second takes strings as they are and drops only elements that lack a needed one. Most cases
 * are table rows, where describe() flattens the result to one string that is compared with the
 * expected text.
 */
#include "common/test_env.h"

#include "engine_bridge/found_dates.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Adds to the table of the running _data() function, which must have declared exactly two QString
// columns before the first call.
void row(const char* name, const QString& input, const QString& expected)
{
    QTest::newRow(name) << input << expected;
}

// An absent value shows as "-" and a present but empty one as nothing, so the rows can tell the
// two apart.
QString opt(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("-");
}

// One readable line per result, so that a table row shows the whole value:
// "題" then each entry as 種類/件名/開始/終了/場所, "-" for an absent field.
QString describe(const std::optional<変換で読んだ予定>& r)
{
    // "none" means that the line was not accepted as a fields line. An accepted line without a
    // usable title or date gives "題=-" instead, and the tables rely on that difference.
    if (!r)
        return QStringLiteral("none");
    QStringList parts{QStringLiteral("題=") + opt(r->題)};
    for (const auto& e : r->予定)
        parts << QStringList{e.種類, e.件名, e.開始, opt(e.終了), opt(e.場所)}.join(u'/');
    return parts.join(QStringLiteral(" | "));
}

QString describe(const QList<見つけた予定>& list)
{
    // There is no title here, so an empty list gives an empty string, which is what the rows for
    // unusable input expect.
    QStringList parts;
    for (const auto& e : list)
        parts << QStringList{e.種類, e.件名, e.開始, opt(e.終了), opt(e.場所)}.join(u'/');
    return parts.join(QStringLiteral(" | "));
}

// A fields line with `fields` as its "fields" object.
QString fieldsLineOf(const QJsonObject& fields)
{
    // Compact output keeps the object on one line. Line breaks inside values, as in the folding
    // rows, are escaped by the JSON writer and do not split it.
    return QStringLiteral("@@FIELDS@@ ")
           + QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("fields"), fields}}).toJson(QJsonDocument::Compact));
}

// A fields line with one entry of the given kind and start, and the given title and issuer (null: left out).
QString oneEntry(const QJsonObject& entry, const QJsonValue& title = QJsonValue::Undefined,
                 const QJsonValue& issuer = QJsonValue::Undefined)
{
    QJsonObject f{{QStringLiteral("予定"), QJsonArray{entry}}};
    if (!title.isUndefined())
        f.insert(QStringLiteral("タイトル"), title);
    if (!issuer.isUndefined())
        f.insert(QStringLiteral("発行元"), issuer);
    return fieldsLineOf(f);
}

QJsonObject entry(const QString& kind, const QString& start)
{
    return QJsonObject{{QStringLiteral("種類"), kind}, {QStringLiteral("開始"), start}};
}

} // namespace

class FoundDatesTest : public QObject {
    Q_OBJECT
private slots:
    void fieldsLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("expected");

        // Titles are cut at 90 characters. These two strings lie above and exactly on that limit,
        // and each character in them is a single UTF-16 unit.
        const QString kanji100 = QString(100, QChar(0x5B57));
        const QString kanji90 = QString(90, QChar(0x5B57));

        // Lines that are not fields lines.
        row("marker without blank", QStringLiteral("@@FIELDS@@{\"fields\":{}}"), "none");
        // A fields line needs the marker at its very start, one blank after it, and then a JSON
        // object whose "fields" member is itself an object. Each row down to the trailing garbage
        // breaks one of these conditions.
        row("marker cut short", QStringLiteral("@@FIELDS"), "none");
        row("not JSON", QStringLiteral("@@FIELDS@@ fields here"), "none");
        row("empty object", QStringLiteral("@@FIELDS@@ {}"), "none");
        row("fields is a number", QStringLiteral("@@FIELDS@@ {\"fields\":3}"), "none");
        row("top level array", QStringLiteral("@@FIELDS@@ [{\"fields\":{}}]"), "none");
        row("other marker", QStringLiteral("@@NAME@@ {\"fields\":{}}"), "none");
        row("marker inside a line", QStringLiteral("x @@FIELDS@@ {\"fields\":{}}"), "none");
        row("trailing garbage", QStringLiteral("@@FIELDS@@ {\"fields\":{}} x"), "none");

        // The title.
        row("empty fields", QStringLiteral("@@FIELDS@@ {\"fields\":{}}"), "題=-");
        row("other top-level members ignored", QStringLiteral("@@FIELDS@@ {\"v\":2,\"fields\":{\"タイトル\":\"案内\"}}"), "題=案内");
        row("placeholder title", fieldsLineOf({{QStringLiteral("タイトル"), QStringLiteral("タイトル不明")}}), "題=-");
        // White space is folded before the comparison with the placeholder. In the other order the
        // leading U+3000 and the line break would let the placeholder through as a real title.
        row("placeholder after folding", fieldsLineOf({{QStringLiteral("タイトル"), QStringLiteral("\u3000タイトル不明\n")}}), "題=-");
        row("blank title", fieldsLineOf({{QStringLiteral("タイトル"), QStringLiteral(" \u3000\t\n")}}), "題=-");
        row("title not a string", fieldsLineOf({{QStringLiteral("タイトル"), 5}}), "題=-");
        row("title folded", fieldsLineOf({{QStringLiteral("タイトル"), QStringLiteral("  会議\n資料\u3000")}}), "題=会議 資料");
        // CR, LF, U+3000, a blank and U+00A0 form one run between a and b and become one blank.
        // The control character U+001F and the line separator U+2028 count as white space too.
        row("runs of mixed white space become one blank", fieldsLineOf({{QStringLiteral("タイトル"), QStringLiteral("a\r\n\u3000 \u00a0b\u001fc\u2028d")}}), "題=a b c d");
        // U+30AB followed by the combining mark U+3099 becomes the single character U+30AC, so
        // both spellings of a title come out equal.
        row("title composed to NFC", fieldsLineOf({{QStringLiteral("タイトル"), QStringLiteral("\u30ab\u3099ス")}}), "題=\u30acス");
        // The ellipsis comes on top of the limit: 100 characters give 90 plus the ellipsis, 91 in
        // all.
        row("100 kanji cut to 90 and ellipsis", fieldsLineOf({{QStringLiteral("タイトル"), kanji100}}), ("題=" + kanji90 + QChar(0x2026)));
        row("exactly 90 stays", fieldsLineOf({{QStringLiteral("タイトル"), kanji90}}), ("題=" + kanji90));
        // 90 kana and one surrogate pair make 91 scalars. The pair goes as a whole, so no half of
        // it is left before the ellipsis.
        row("cut counts scalars, not UTF-16 units", fieldsLineOf({{QStringLiteral("タイトル"), QString(90, QChar(0x3042)) + QStringLiteral("𠮷")}}), ("題=" + QString(90, QChar(0x3042)) + QChar(0x2026)));
        // These 90 characters take 180 UTF-16 units. A limit that counted units would cut this
        // title in half.
        row("90 scalars with surrogate pairs stay", fieldsLineOf({{QStringLiteral("タイトル"), QStringLiteral("𠮷").repeated(90)}}), ("題=" + QStringLiteral("𠮷").repeated(90)));

        // Kinds and dates.
        row("example of the engine contract", QStringLiteral("@@FIELDS@@ {\"fields\":{\"タイトル\":\"水道料金のお支払い\",\"発行元\":\"○○市水道局\",\"予定\":"
                              "[{\"種類\":\"期限\",\"開始\":\"2025-04-30\"},{\"種類\":\"予約\",\"開始\":\"2025-05-12T14:30\","
                              "\"終了\":\"2025-05-12T15:00\",\"場所\":\"○○市役所 2階\"}]}}"), "題=水道料金のお支払い | 期限/水道料金のお支払い 納期限/2025-04-30/-/- | "
               "予約/○○市水道局 予約/2025-05-12T14:30/2025-05-12T15:00/○○市役所 2階");
        row("unknown kind dropped", oneEntry(entry("支払", "2025-04-01")), "題=-");
        // 納期限 is the label that subjects show for the kind 期限. Kinds are matched by their own
        // name, so the label is not accepted in its place.
        row("kind given by its label dropped", oneEntry(entry("納期限", "2025-04-01")), "題=-");
        row("hour 24 dropped", oneEntry(entry("締切", "2025-04-01T24:00")), "題=-");
        row("minute 60 dropped", oneEntry(entry("締切", "2025-04-01T09:60")), "題=-");
        row("short date dropped", oneEntry(entry("締切", "2025-4-1")), "題=-");
        // A start is either yyyy-MM-dd or yyyy-MM-ddTHH:mm and nothing longer. An entry whose
        // start does not fit is dropped, while the title and the other entries survive.
        row("seconds dropped", oneEntry(entry("締切", "2025-04-01T09:30:00")), "題=-");
        // In many regular expression dialects "$" also matches before a final line break, so a
        // pattern for the start has to be anchored at the true end of the text.
        row("trailing line break dropped", oneEntry(entry("締切", "2025-04-01\n")), "題=-");
        // The digits must be ASCII. A Unicode-aware digit test would let the full-width ones pass.
        row("full-width digits dropped", oneEntry(entry("締切", "２０２５-04-01")), "題=-");
        row("start missing", oneEntry(QJsonObject{{QStringLiteral("種類"), QStringLiteral("締切")}}), "題=-");
        row("start not a string", oneEntry(QJsonObject{{QStringLiteral("種類"), QStringLiteral("締切")}, {QStringLiteral("開始"), 20250401}}), "題=-");
        row("entry not an object", fieldsLineOf({{QStringLiteral("予定"), QJsonArray{QStringLiteral("2025-04-01")}}}), "題=-");
        row("予定 not an array", fieldsLineOf({{QStringLiteral("予定"), QJsonObject{{QStringLiteral("種類"), QStringLiteral("締切")}}}}), "題=-");
        row("whole day kept", oneEntry(entry("締切", "2025-04-01")), "題=- | 締切/締切/2025-04-01/-/-");
        row("with time kept", oneEntry(entry("締切", "2025-04-01T09:30")), "題=- | 締切/締切/2025-04-01T09:30/-/-");
        row("23:59 kept", oneEntry(entry("締切", "2025-04-01T23:59")), "題=- | 締切/締切/2025-04-01T23:59/-/-");
        // The middle entry has an unknown kind. Its neighbours stay and keep the order in which
        // they came.
        row("bad entries skipped, order kept", fieldsLineOf({{QStringLiteral("予定"), QJsonArray{entry("開催", "2025-05-01"), entry("x", "2025-05-02"),
                                                            entry("工事", "2025-05-03")}}}), "題=- | 開催/開催/2025-05-01/-/- | 工事/工事/2025-05-03/-/-");
        // Subjects are built from the title, the issuer and the kind's label, so a 件名 in the
        // fields line has no effect.
        row("件名 of the engine not read", oneEntry(QJsonObject{{QStringLiteral("種類"), QStringLiteral("締切")},
                                    {QStringLiteral("開始"), QStringLiteral("2025-04-01")},
                                    {QStringLiteral("件名"), QStringLiteral("ignored")}}), "題=- | 締切/締切/2025-04-01/-/-");

        // The end.
        QJsonObject withDayEnd = entry("開催", "2025-04-01");
        withDayEnd.insert(QStringLiteral("終了"), QStringLiteral("2025-04-02"));
        // An end without a time is ignored, but the entry itself stays. That differs from a bad
        // start, which drops the whole entry.
        row("day-only end ignored", oneEntry(withDayEnd), "題=- | 開催/開催/2025-04-01/-/-");
        QJsonObject withTimeEnd = entry("開催", "2025-04-01T09:30");
        withTimeEnd.insert(QStringLiteral("終了"), QStringLiteral("2025-04-01T10:30"));
        row("timed end kept", oneEntry(withTimeEnd), "題=- | 開催/開催/2025-04-01T09:30/2025-04-01T10:30/-");
        QJsonObject withNumberEnd = entry("開催", "2025-04-01");
        withNumberEnd.insert(QStringLiteral("終了"), 5);
        row("end not a string ignored", oneEntry(withNumberEnd), "題=- | 開催/開催/2025-04-01/-/-");

        // Subjects.
        row("期限 takes the label 納期限", oneEntry(entry("期限", "2025-04-30"), QStringLiteral("水道料金のお支払い")), "題=水道料金のお支払い | 期限/水道料金のお支払い 納期限/2025-04-30/-/-");
        // For 予約 the issuer serves twice: it is the preferred name in the subject, and it fills
        // the place when the entry has none.
        row("予約 names the issuer first", oneEntry(entry("予約", "2025-04-30"), QStringLiteral("診察券"), QStringLiteral("さくら歯科")), "題=診察券 | 予約/さくら歯科 予約/2025-04-30/-/さくら歯科");
        // 発行元不明 is a placeholder and counts as no issuer. The subject then uses the title, and the
        // place stays absent.
        row("予約 falls back to the title", oneEntry(entry("予約", "2025-04-30"), QStringLiteral("診察券"), QStringLiteral("発行元不明")), "題=診察券 | 予約/診察券 予約/2025-04-30/-/-");
        row("other kinds fall back to the issuer", oneEntry(entry("締切", "2025-04-30"), QStringLiteral("タイトル不明"), QStringLiteral("市役所")), "題=- | 締切/市役所 締切/2025-04-30/-/-");
        // A title that ends like a notice already reads as a subject, so 開催 and 工事 add no label to
        // it. The 締切 row below shows that this exception depends on the kind.
        row("お知らせ of 開催 gets no label", oneEntry(entry("開催", "2025-08-01"), QStringLiteral("夏祭りのお知らせ")), "題=夏祭りのお知らせ | 開催/夏祭りのお知らせ/2025-08-01/-/-");
        row("ご案内 of 工事 from the issuer", oneEntry(entry("工事", "2025-08-01"), QJsonValue::Undefined, QStringLiteral("市役所からのご案内")), "題=- | 工事/市役所からのご案内/2025-08-01/-/-");
        row("お知らせ of 締切 still gets the label", oneEntry(entry("締切", "2025-08-01"), QStringLiteral("提出のお知らせ")), "題=提出のお知らせ | 締切/提出のお知らせ 締切/2025-08-01/-/-");
        // The name already contains 納期限, so the label is not added a second time.
        row("name holding the label stays", oneEntry(entry("期限", "2025-08-01"), QStringLiteral("納期限のご案内")), "題=納期限のご案内 | 期限/納期限のご案内/2025-08-01/-/-");
        row("開催 plain title", oneEntry(entry("開催", "2025-08-01"), QStringLiteral("説明会")), "題=説明会 | 開催/説明会 開催/2025-08-01/-/-");
        row("no name gives the label alone", oneEntry(entry("有効期限", "2025-08-01")), "題=- | 有効期限/有効期限/2025-08-01/-/-");
        // The notice ending is looked for in the uncut title. Its 95 characters are cut to 90,
        // which removes the ending, and still no label is added.
        row("long notice name cut, no label", oneEntry(entry("開催", "2025-08-01"), kanji90 + QStringLiteral("のお知らせ")), ("題=" + kanji90 + QChar(0x2026) + " | 開催/" + kanji90 + QChar(0x2026) + "/2025-08-01/-/-"));
        // The name is cut first and labelled afterwards. The label is therefore not lost, and the
        // whole subject may be longer than the limit for names.
        row("long name cut, then labelled", oneEntry(entry("締切", "2025-08-01"), kanji100), ("題=" + kanji90 + QChar(0x2026) + " | 締切/" + kanji90 + QChar(0x2026) + " 締切/2025-08-01/-/-"));

        // Places.
        QJsonObject placed = entry("工事", "2025-04-01");
        placed.insert(QStringLiteral("場所"), QStringLiteral(" 東棟\n2階 "));
        row("place folded", oneEntry(placed), "題=- | 工事/工事/2025-04-01/-/東棟 2階");
        // The issuer gives the subject its name here but does not become the place, unlike for 予約.
        row("工事 without place has none", oneEntry(entry("工事", "2025-04-01"), QJsonValue::Undefined, QStringLiteral("○○建設")), "題=- | 工事/○○建設 工事/2025-04-01/-/-");
        QJsonObject unknownPlace = entry("予約", "2025-04-01");
        unknownPlace.insert(QStringLiteral("場所"), QStringLiteral("医療機関不明"));
        // A placeholder place counts as absent, so the issuer can take its position just as if the
        // engine had sent no place.
        row("placeholder place replaced by the issuer for 予約", oneEntry(unknownPlace, QJsonValue::Undefined, QStringLiteral("さくら歯科")), "題=- | 予約/さくら歯科 予約/2025-04-01/-/さくら歯科");
        QJsonObject longPlace = entry("開催", "2025-04-01");
        longPlace.insert(QStringLiteral("場所"), QString(85, QChar(0x9928)));
        // Places have their own limit of 80, lower than the 90 for titles, and the ellipsis again
        // comes on top.
        row("place of 85 cut to 80", oneEntry(longPlace), ("題=- | 開催/開催/2025-04-01/-/" + QString(80, QChar(0x9928)) + QChar(0x2026)));
    }

    void fieldsLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, expected);
        QCOMPARE(describe(parseFieldsLine(line)), expected);
    }

    void fieldsLineKeepsTheRawKindAndStart()
    {
        const auto r = parseFieldsLine(oneEntry(entry("期限", "2025-04-30T08:05"), QStringLiteral("請求書")));
        QVERIFY(r);
        QCOMPARE(r->予定.size(), 1);
        // Compares the fields themselves and not describe()'s text, so an absent end or place must
        // be a real std::nullopt and not a string that looks like one.
        QCOMPARE(r->予定[0], (見つけた予定{QStringLiteral("期限"), QStringLiteral("請求書 納期限"),
                                          QStringLiteral("2025-04-30T08:05"), std::nullopt, std::nullopt}));
    }

    void onePaperGivesAtMostTheCapOfDates()
    {
        // 15,000 dates, the first one unusable: the first usable ones up to the cap.
        QJsonArray many{QJsonObject{{QStringLiteral("種類"), QStringLiteral("予約")}}};
        QJsonArray found;
        for (int i = 0; i < 15000; ++i) {
            // The remainder keeps the days within 2025, so the same dates come round again after
            // 365 entries. Repeated dates are not merged, or the cap would not be reached.
            const QString day = QDate(2025, 1, 1).addDays(i % 365).toString(Qt::ISODate);
            many.append(entry("開催", day));
            found.append(QJsonObject{{QStringLiteral("種類"), QStringLiteral("開催")},
                                     {QStringLiteral("件名"), QString::number(i)},
                                     {QStringLiteral("開始"), day}});
        }
        const auto read = parseFieldsLine(fieldsLineOf(QJsonObject{{QStringLiteral("予定"), many}}));
        QVERIFY(read);
        // The unusable first entry does not use up a slot: the cap counts entries that were kept,
        // not those looked at.
        QCOMPARE(read->予定.size(), 予定の決まり::一枚の予定の上限);
        QCOMPARE(read->予定.first().開始, QStringLiteral("2025-01-01"));
        const auto entries = 見つけた予定を読む(found);
        QCOMPARE(entries.size(), 予定の決まり::一枚の予定の上限);
        // Every element of this array is usable and carries its index as subject, so the last one
        // kept has the index cap - 1.
        QCOMPARE(entries.last().件名, QString::number(予定の決まり::一枚の予定の上限 - 1));
    }

    void foundEntries_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");

        row("not an array", R"({"種類":"予約","件名":"a","開始":"2025-01-01"})", "");
        row("null", "null", "");
        // Unlike parseFieldsLine(), this reader accepts an unknown kind, a start that is no date,
        // unfolded white space and a placeholder as place.
        row("taken as they come, no checks", R"([{"種類":"支払","件名":"  電気代\n","開始":"来週","終了":"x","場所":"タイトル不明"}])", "支払/  電気代\n/来週/x/タイトル不明");
        row("empty subject kept", R"([{"種類":"予約","件名":"","開始":"2025-01-01"}])", "予約//2025-01-01/-/-");
        row("empty end and place count as absent", R"([{"種類":"予約","件名":"a","開始":"2025-01-01","終了":"","場所":""}])", "予約/a/2025-01-01/-/-");
        row("non-string end and place count as absent", R"([{"種類":"予約","件名":"a","開始":"2025-01-01","終了":3,"場所":null}])", "予約/a/2025-01-01/-/-");
        // Kind and start must be non-empty strings. The subject must be a string but may be empty,
        // as the row "empty subject kept" shows.
        row("bad elements dropped", R"([{"件名":"no kind","開始":"2025-01-01"},
                  {"種類":"予約","件名":"empty start","開始":""},
                  {"種類":"予約","開始":"2025-01-01"},
                  {"種類":"","件名":"empty kind","開始":"2025-01-01"},
                  {"種類":"予約","件名":5,"開始":"2025-01-01"},
                  "text",
                  {"種類":"締切","件名":"kept","開始":"2025-02-01"}])", "締切/kept/2025-02-01/-/-");
    }

    void foundEntries()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        // Wrapped in an array so that a bare null can be given as a row as well; the value under
        // test is then its first element.
        const QJsonDocument doc = QJsonDocument::fromJson(("[" + json + "]").toUtf8());
        QVERIFY(doc.isArray());
        QCOMPARE(describe(見つけた予定を読む(doc.array().at(0))), expected);
    }

    void foundEntriesOfNoValueIsEmpty()
    {
        // Undefined is what QJsonObject::value() returns for a missing key, so callers can pass a
        // lookup on without checking it first.
        QVERIFY(見つけた予定を読む(QJsonValue(QJsonValue::Undefined)).isEmpty());
    }

    void cuttingAndFoldingHelpers()
    {
        QCOMPARE(空白をまとめる(QStringLiteral("\u3000\u3000")), QString());
        // Folding gives "ab cd", and its first three characters are "ab " with the blank. That
        // blank is kept in front of the ellipsis.
        QCOMPARE(字数で切る(QStringLiteral(" ab  cd "), 3), QStringLiteral("ab \u2026"));
        QCOMPARE(字数で切る(QStringLiteral("abc"), 3), QStringLiteral("abc"));
        QCOMPARE(欄の文字(QJsonValue(QStringLiteral("金額不明"))), std::nullopt);
        QCOMPARE(欄の文字(QJsonValue(QJsonValue::Null)), std::nullopt);
    }
};

ORISCA_TEST_MAIN(FoundDatesTest)
#include "tst_found_dates.moc"
