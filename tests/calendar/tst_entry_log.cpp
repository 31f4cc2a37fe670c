/*
 * Checks the append-only logs of keys for dates already entered, and the step that marks drafts
 * whose key is in them. The tests write a log, either through the code under test or as raw bytes,
 * and read it back as a set of keys; the last test hands such a set to the marking step. Each test
 * that touches files works in its own temporary folder, so no log survives into the next test.
 */
#include "common/test_env.h"

#include "calendar/entry_log.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Makes the parent folders first, since QFile creates only the file. A failed open ends this
// helper, not the test that called it.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that cannot be opened reads as empty bytes, the same as an empty file.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

予定の下書き draftWithKey(std::optional<QString> key)
{
    予定の下書き d;
    d.件名 = QStringLiteral("件名");
    d.元の鍵 = std::move(key);
    return d;
}

} // namespace

class EntryLogTest : public QObject {
    Q_OBJECT
private slots:
    void logLocations()
    {
        const QStringList logs = calendarEntryLogURLs();
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs[0], Paths::dataFolder() + QStringLiteral("/入れた予定.jsonl"));
        QCOMPARE(logs[1], Paths::genericDataFolder() + QStringLiteral("/Mirute/予定を入れた.jsonl"));
        QVERIFY(logs[0].startsWith(OriscaTest::home()));
    }

    void writingMakesFolderAndOneLinePerKey()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("新しい/フォルダ/入れた予定.jsonl"));
        // The 700 milliseconds must be cut off, not rounded: the stamp expected below is 00:30:05Z
        // and not 00:30:06Z.
        const QDateTime now(QDate(2025, 4, 1), QTime(0, 30, 5, 700), Qt::UTC);
        入れた鍵を記す({QStringLiteral("水道料金|2025-04-30"), QStringLiteral("a/b \"c\"|2025-05-01T10:00")}, log, now);
        const QList<QByteArray> lines = read(log).split('\n');
        // Two lines that each end in a line feed split into three parts, the last one empty.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[2].isEmpty()); // every line ends with a line feed
        QStringList keys;
        for (int i = 0; i < 2; ++i) {
            const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
            keys << o.value(QStringLiteral("鍵")).toString();
            QCOMPARE(o.value(QStringLiteral("時刻")).toString(), QStringLiteral("2025-04-01T00:30:05Z"));
        }
        QCOMPARE(keys, (QStringList{QStringLiteral("水道料金|2025-04-30"), QStringLiteral("a/b \"c\"|2025-05-01T10:00")}));
    }

    void writingNoKeyTouchesNothing()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("ない/入れた予定.jsonl"));
        入れた鍵を記す({}, log);
        // Checks the folder and not only the file, so an empty key list must return before any
        // folder is made.
        QVERIFY(!QFileInfo::exists(QFileInfo(log).absolutePath()));
    }

    // Later writes only append: earlier keys survive, also a hand-edited
    // file or one that is not writable as a whole (a read-only folder
    // leaves no chance to replace it, but appending still works).
    void writingAppendsAndNeverReplaces()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("入れた予定.jsonl"));
        write(log, "{\"鍵\":\"前の鍵|2024-01-01\",\"時刻\":\"2024-01-01T00:00:00Z\"}\n");
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        入れた鍵を記す({QStringLiteral("新しい鍵|2025-04-01")}, log);
        // The write bit comes back before dir goes out of scope, as QTemporaryDir needs it to
        // delete the log.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(入れた鍵を読む({log}),
                 (QSet<QString>{QStringLiteral("前の鍵|2024-01-01"), QStringLiteral("新しい鍵|2025-04-01")}));
    }

    // A log that cannot be opened for writing is left exactly as it was
    // (writing a fresh file in its place would drop every earlier key).
    void unwritableLogLosesOnlyTheNewLine()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("入れた予定.jsonl"));
        const QByteArray before = "{\"鍵\":\"前の鍵|2024-01-01\",\"時刻\":\"2024-01-01T00:00:00Z\"}\n";
        write(log, before);
        QFile::setPermissions(log, QFileDevice::ReadOwner);
        入れた鍵を記す({QStringLiteral("新しい鍵|2025-04-01")}, log); // no exception, no message
        QCOMPARE(read(log), before);
        QFile::setPermissions(log, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("last line without line feed")
            << QByteArray("{\"鍵\":\"a|2025-04-01\"}\n{\"鍵\":\"b|2025-04-02\"}") << QStringList{"a|2025-04-01", "b|2025-04-02"};
        // In turn: no JSON, an object without a key, a key that is a number, an array, an empty
        // line. Each is skipped alone and the reading goes on to the good line.
        QTest::newRow("bad lines skipped")
            << QByteArray("not json\n{\"時刻\":\"x\"}\n{\"鍵\":3}\n[\"鍵\"]\n\n{\"鍵\":\"ok|2025-04-01\",\"時刻\":\"x\"}\n")
            << QStringList{"ok|2025-04-01"};
        // JSON lets a writer escape the slash. Decoding gives a/b, so such a key equals one logged
        // without the escape.
        QTest::newRow("escaped solidus") << QByteArray("{\"鍵\":\"a\\/b|2025-04-01\"}\n") << QStringList{"a/b|2025-04-01"};
        // Written with CRLF line ends by another program: still one key a line.
        QTest::newRow("CRLF lines") << QByteArray("{\"鍵\":\"a|1\"}\r\n{\"鍵\":\"b|2\"}\r\n") << QStringList{"a|1", "b|2"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }

    void reading()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("予定を入れた.jsonl"));
        write(log, content);
        QCOMPARE(入れた鍵を読む({log}), QSet<QString>(expected.begin(), expected.end()));
    }

    void readingBothLogsWithOneMissing()
    {
        QTemporaryDir dir;
        const QString ours = dir.filePath(QStringLiteral("Orisca/入れた予定.jsonl"));
        const QString relay = dir.filePath(QStringLiteral("Mirute/予定を入れた.jsonl"));
        入れた鍵を記す({QStringLiteral("ours|2025-04-01")}, ours);
        // The second log does not exist yet; it adds nothing and does not spoil the first.
        QCOMPARE(入れた鍵を読む({ours, relay}), QSet<QString>{QStringLiteral("ours|2025-04-01")});
        write(relay, "{\"鍵\":\"relay|2025-04-02\",\"時刻\":\"2025-04-01T00:00:00Z\"}\n");
        QCOMPARE(入れた鍵を読む({ours, relay}),
                 (QSet<QString>{QStringLiteral("ours|2025-04-01"), QStringLiteral("relay|2025-04-02")}));
        // A folder in place of a file reads as nothing.
        QCOMPARE(入れた鍵を読む({dir.path()}), QSet<QString>{});
    }

    void marking()
    {
        // A bar alone is an ordinary key and gets marked like b|2, whereas a draft with no key
        // cannot match whatever the set holds.
        const QList<予定の下書き> drafts{draftWithKey(QStringLiteral("a|1")), draftWithKey(std::nullopt),
                                         draftWithKey(QStringLiteral("b|2")), draftWithKey(QStringLiteral("|"))};
        const QList<予定の下書き> marked = 前に入れた印を付ける(drafts, {QStringLiteral("b|2"), QStringLiteral("|")});
        QCOMPARE(marked.size(), 4);
        QCOMPARE(marked[0], drafts[0]);
        QCOMPARE(marked[1], drafts[1]); // no key: never marked
        // Marking sets 前に入れた and also switches 入れる off; the id and the position in the list stay
        // the same.
        for (int i : {2, 3}) {
            QVERIFY(marked[i].前に入れた);
            QVERIFY(!marked[i].入れる);
            QCOMPARE(marked[i].id, drafts[i].id);
        }
    }
};

ORISCA_TEST_MAIN(EntryLogTest)
#include "tst_entry_log.moc"
