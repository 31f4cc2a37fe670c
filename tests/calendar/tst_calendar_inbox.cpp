/*
 * Checks how a folder of JSON files becomes a list of calendar confirmation requests. The tests
 * that read files write them into a temporary folder of their own, call either the folder reader
 * or the single-file reader, and compare the requests with what the files held. They cover which
 * file names count and in what order, which contents give no request, and how dates and a summary
 * turn into drafts and memo text. Reading leaves the files in place, so the caller passes the
 * names it has already queued to keep them from being read again.
 */
#include "common/test_env.h"

#include "calendar/calendar_inbox.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A fixed zone, so the dates do not depend on the computer that runs the tests.
const QTimeZone tokyo("Asia/Tokyo");

// A failed QVERIFY here returns from this helper only; the calling test goes on, already marked as
// failed. The file is closed when f goes out of scope, so its content is complete before any
// reader opens it.
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The smallest useful file: a name and one deadline. The start is a parameter so that a row can
// spoil just the date.
QByteArray paper(const QByteArray& name, const QByteArray& start = "2025-04-01")
{
    return "{\"紙の名前\":\"" + name + "\",\"予定\":[{\"種類\":\"期限\",\"件名\":\"支払い\",\"開始\":\"" + start + "\"}]}";
}

// Keeps the order of the requests, so one comparison checks both which files were read and their
// sequence.
QStringList names(const QList<予定の確認>& requests)
{
    QStringList out;
    for (const auto& r : requests)
        out << r.紙の名前;
    return out;
}

} // namespace

class CalendarInboxTest : public QObject {
    Q_OBJECT
private slots:
    void folderLocation()
    {
        QCOMPARE(受け箱のフォルダ(), Paths::dataFolder() + QStringLiteral("/予定の受け箱"));
    }

    void missingFolderGivesNothing()
    {
        QTemporaryDir dir;
        // The folder is never created. That gives an empty list and not an error, which is the
        // normal state before anything has been delivered.
        QCOMPARE(受け箱を読む(dir.filePath(QStringLiteral("ない")), {}, tokyo).size(), 0);
    }

    void onlyJsonFilesInNameOrder()
    {
        QTemporaryDir dir;
        // Written in a different order from the expected one, so the result cannot come from the
        // order of creation.
        write(dir.filePath("c.json"), paper("c"));
        write(dir.filePath("b.json"), paper("b"));
        write(dir.filePath("10.json"), paper("10"));
        write(dir.filePath("9.json"), paper("9"));
        write(dir.filePath(".hidden.json"), paper("hidden"));
        // The ending is compared with case, so ".JSON" does not count, and neither does a name
        // that merely contains ".json" before another ending.
        write(dir.filePath("a.JSON"), paper("upper"));
        write(dir.filePath("a.json.tmp"), paper("tmp"));
        // A name that is nothing but the ending is left out, while ".hidden.json" above is read
        // although it is a hidden file.
        write(dir.filePath(".json"), paper("dot only"));
        QDir(dir.path()).mkdir(QStringLiteral("d.json")); // a folder is not a file
        // Names are compared character by character, not as numbers: "." comes before "1", and
        // "10" before "9" because "1" is less than "9".
        QCOMPARE(names(受け箱を読む(dir.path(), {}, tokyo)), (QStringList{"hidden", "10", "9", "b", "c"}));
        // Names already queued are not read again.
        QCOMPARE(names(受け箱を読む(dir.path(), {QStringLiteral("b.json"), QStringLiteral("10.json")}, tokyo)),
                 (QStringList{"hidden", "9", "c"}));
        // Reading deletes nothing.
        QVERIFY(QFileInfo::exists(dir.filePath("b.json")));
    }

    void fileWithoutRequest_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty dates") << QByteArray("{\"紙の名前\":\"p\",\"予定\":[]}");
        QTest::newRow("no dates") << QByteArray("{\"紙の名前\":\"p\"}");
        QTest::newRow("dates not an array") << QByteArray("{\"紙の名前\":\"p\",\"予定\":{\"開始\":\"2025-04-01\"}}");
        // The date uses slashes, so the only entry is unreadable. No draft remains, and a file
        // without drafts gives no request.
        QTest::newRow("unreadable start") << paper("p", "2025/04/01");
        // The inner object is valid by itself; only the array around it makes the file unusable.
        QTest::newRow("top level array") << QByteArray("[" + paper("p") + "]");
        QTest::newRow("name a number") << QByteArray("{\"紙の名前\":3,\"予定\":[{\"開始\":\"2025-04-01\"}]}");
        QTest::newRow("no name") << QByteArray("{\"予定\":[{\"開始\":\"2025-04-01\"}]}");
        QTest::newRow("not JSON") << QByteArray("{\"紙の名前\":\"p\",");
        QTest::newRow("empty file") << QByteArray();
    }

    void fileWithoutRequest()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        write(dir.filePath("p.json"), content);
        QCOMPARE(受け箱を読む(dir.path(), {}, tokyo).size(), 0);
        QVERIFY(QFileInfo::exists(dir.filePath("p.json"))); // stays for the next scan
    }

    void requestOfAFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("水道.json");
        // Three dates go in and two drafts come out: 31 April does not exist, so the second entry
        // is dropped without losing the others. The unknown member "ほか" is ignored.
        write(file, "{\"紙の名前\":\"水道料金_市役所_2025\",\"要約\":\"4月分の請求。\",\"ほか\":1,\"予定\":["
                    "{\"種類\":\"期限\",\"件名\":\"水道料金の支払い\",\"開始\":\"2025-04-30\"},"
                    "{\"種類\":\"予約\",\"件名\":\"\",\"開始\":\"2025-04-31\"},"
                    "{\"種類\":\"開催\",\"件名\":\"説明会\",\"開始\":\"2025-05-10T13:00\",\"終了\":\"2025-05-10T15:00\",\"場所\":\"市民会館\"}]}");
        const auto r = 受け箱のファイルを読む(file, tokyo);
        QVERIFY(r);
        QCOMPARE(r->jobID, std::nullopt);
        QCOMPARE(r->紙の名前, QStringLiteral("水道料金_市役所_2025"));
        QCOMPARE(r->受け箱のファイル, std::optional(file));
        QCOMPARE(r->要約, std::optional(QStringLiteral("4月分の請求。")));
        QVERIFY(r->書庫の紙);
        QCOMPARE(r->紙の題, std::nullopt);
        QCOMPARE(r->下書き.size(), 2);
        // The summary comes first under its heading, then a blank line, then the name of the paper
        // in the vault.
        const QString memo = QStringLiteral("PDFの要約（AIの下書き・原本で確かめてください）：\n4月分の請求。\n\n"
                                            "Obsidian書庫のPDF：水道料金_市役所_2025");
        QCOMPARE(r->下書き[0].メモ, memo);
        // The deadline became a reminder, and its start has no time of day, which makes it a
        // whole-day draft.
        QCOMPARE(r->下書き[0].入れる先, 入れる先::リマインダー);
        QVERIFY(r->下書き[0].終日);
        // The key is the subject and the start joined by "|".
        QCOMPARE(r->下書き[0].元の鍵, std::optional(QStringLiteral("水道料金の支払い|2025-04-30")));
        QCOMPARE(r->下書き[1].場所, QStringLiteral("市民会館"));
        QVERIFY(r->下書き[1].終わりあり);
    }

    void blankOrOddSummary_data()
    {
        QTest::addColumn<QByteArray>("summaryMember");
        QTest::addColumn<std::optional<QString>>("summary");
        // A blank summary is kept as it was read, so an empty optional means only that no string
        // was there.
        QTest::newRow("blanks") << QByteArray("\"要約\":\"  \",") << std::optional(QStringLiteral("  "));
        QTest::newRow("not a string") << QByteArray("\"要約\":5,") << std::optional<QString>();
        QTest::newRow("absent") << QByteArray() << std::optional<QString>();
    }

    void blankOrOddSummary()
    {
        QFETCH(QByteArray, summaryMember);
        QFETCH(std::optional<QString>, summary);
        QTemporaryDir dir;
        // The inserted member brings its own comma, so the row without a summary still gives valid
        // JSON.
        write(dir.filePath("p.json"),
              "{" + summaryMember + "\"紙の名前\":\"紙\",\"予定\":[{\"種類\":\"予約\",\"件名\":\"x\",\"開始\":\"2025-04-01\"}]}");
        const auto r = 受け箱のファイルを読む(dir.filePath("p.json"), tokyo);
        QVERIFY(r);
        QCOMPARE(r->要約, summary);
        // The same memo is expected in all three rows: a summary of blanks adds neither its
        // heading nor an empty paragraph.
        QCOMPARE(r->下書き[0].メモ, QStringLiteral("Obsidian書庫のPDF：紙"));
    }
};

ORISCA_TEST_MAIN(CalendarInboxTest)
#include "tst_calendar_inbox.moc"
