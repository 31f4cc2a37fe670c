/*
 * Checks the history of processed documents, a file with one compact JSON object per line.
 * appendHistory() adds lines at the end, loadHistory() returns the readable ones with the last
 * line first, and clearHistory() removes the file. The cases cover the wire form, damaged lines,
 * folders and files that cannot be written, appends from several threads, and the sums of
 * historyTotals(). They share one file on disk, so init() removes it along with its folder before
 * every test.
 */
#include "common/test_env.h"

#include "engine_bridge/history.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtConcurrent>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The counters are 1, 2 and 3 times `made`, so a total that mixes up two of them shows. Without
// `dict` the dictionary count stays absent, which is not the same as zero.
DocStats stats(qint64 made, std::optional<qint64> dict = std::nullopt)
{
    DocStats s;
    s.stem = QStringLiteral("紙");
    s.mode = QStringLiteral("doc");
    s.inputClass = QStringLiteral("image_only");
    s.madeSearchableChars = made;
    s.layerEditChars = made * 2;
    s.estCorrectedChars = made * 3;
    s.dictFixedChars = dict;
    return s;
}

HistoryEntry entry(const QString& name, qint64 made, const QString& date = QStringLiteral("2024-05-01T03:04:05Z"))
{
    // Each call makes a new id, so two calls with equal arguments give different entries. Tests
    // that compare entries or bytes keep the entry in a variable.
    return HistoryEntry{QUuid::createUuid(), QDateTime::fromString(date, Qt::ISODate), name, stats(made)};
}

QByteArray line(const HistoryEntry& e)
{
    // The exact bytes that an append is expected to write, line feed included. The tests compare
    // the file with this byte for byte.
    return QJsonDocument(e.toJson()).toJson(QJsonDocument::Compact) + '\n';
}

void writeFile(const QByteArray& bytes)
{
    // init() has removed the folder, and QFile does not create missing folders when it opens a
    // file.
    QDir().mkpath(Paths::dataFolder());
    QFile f(historyFileURL());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile()
{
    QFile f(historyFileURL());
    // A missing file reads as empty here, so tests that care about the difference ask QFileInfo.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QStringList names(const QList<HistoryEntry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e.fileName;
    return out;
}

} // namespace

class HistoryTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        clearHistory();
        QDir(Paths::dataFolder()).removeRecursively();
    }

    void fileLivesInTheDataFolderUnderTheTestHome()
    {
        QCOMPARE(historyFileURL(), Paths::dataFolder() + "/history.jsonl");
        QVERIFY(historyFileURL().startsWith(OriscaTest::home()));
        QVERIFY(!QFileInfo::exists(historyFileURL())); // nothing is created
    }

    void entryWireForm()
    {
        // 12:04:05 at +09:00 is 03:04:05 in UTC, the form that the file holds.
        HistoryEntry e = entry(QStringLiteral("請求書.pdf"), 10, QStringLiteral("2024-05-01T12:04:05+09:00"));
        e.id = QUuid::fromString(QStringLiteral("6f9619ff-8b86-d011-b42d-00cf4fc964ff"));
        const QJsonObject o = e.toJson();
        // QJsonObject keeps its keys sorted, so this list is alphabetical and says nothing about
        // the order in which they were set.
        QCOMPARE(o.keys(), (QStringList{"date", "file_name", "id", "stats"}));
        QCOMPARE(o.value("id").toString(), QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF"));
        QCOMPARE(o.value("date").toString(), QStringLiteral("2024-05-01T03:04:05Z"));
        QCOMPARE(o.value("stats").toObject().value("made_searchable_chars").toInteger(), 10);
        // QDateTime compares points in time, so the entry made at +09:00 can equal the one read
        // back in UTC.
        QCOMPARE(HistoryEntry::fromJson(o), std::optional(e));
    }

    void madeEntryHasNewIdAndWholeSeconds()
    {
        const HistoryEntry a = HistoryEntry::make(QStringLiteral("a.pdf"), stats(1));
        const HistoryEntry b = HistoryEntry::make(QStringLiteral("a.pdf"), stats(1));
        QVERIFY(a.id != b.id);
        // The wire form has no fraction of a second. A date with milliseconds would not come back
        // equal from the round trip below.
        QCOMPARE(a.date.time().msec(), 0);
        QVERIFY(qAbs(a.date.secsTo(QDateTime::currentDateTimeUtc())) < 5);
        // Survives the trip through the file unchanged.
        QCOMPARE(HistoryEntry::fromJson(a.toJson()), std::optional(a));
    }

    void entryDecoding_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("readable");
        const QString s = QString::fromUtf8(QJsonDocument(stats(1).toJson()).toJson(QJsonDocument::Compact));
        const QString id = QStringLiteral("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
        auto make = [&](const QString& i, const QString& d, const QString& extra = {}) {
            // The arg() overload with several strings fills all places in one pass, so a "%"
            // inside an inserted value is not taken for another place.
            return QStringLiteral(R"({"id":"%1","date":"%2","file_name":"a.pdf","stats":%3%4})").arg(i, d, s, extra);
        };
        QTest::newRow("complete") << make(id, "2024-05-01T03:04:05Z") << true;
        QTest::newRow("lower-case id") << make(id.toLower(), "2024-05-01T03:04:05Z") << true;
        QTest::newRow("offset") << make(id, "2024-05-01T12:04:05+09:00") << true;
        QTest::newRow("unknown key") << make(id, "2024-05-01T03:04:05Z", ",\"x\":1") << true;
        // Dates need whole seconds and a zone, either Z or an offset. Without a zone the point in
        // time would depend on the reader's machine.
        QTest::newRow("fractional seconds") << make(id, "2024-05-01T03:04:05.250Z") << false;
        QTest::newRow("no zone") << make(id, "2024-05-01T03:04:05") << false;
        QTest::newRow("date only") << make(id, "2024-05-01") << false;
        // QUuid::fromString() accepts braces, so decoding has to refuse them by a check of its
        // own.
        QTest::newRow("braced id") << make("{" + id + "}", "2024-05-01T03:04:05Z") << false;
        QTest::newRow("bad id") << make("123", "2024-05-01T03:04:05Z") << false;
        QTest::newRow("missing stats") << QStringLiteral(R"({"id":"%1","date":"2024-05-01T03:04:05Z","file_name":"a"})").arg(id)
                                       << false;
        QTest::newRow("missing file name") << QStringLiteral(R"({"id":"%1","date":"2024-05-01T03:04:05Z","stats":%2})").arg(id, s)
                                           << false;
    }

    void entryDecoding()
    {
        QFETCH(QString, json);
        QFETCH(bool, readable);
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        QVERIFY(doc.isObject());
        QCOMPARE(HistoryEntry::fromJson(doc.object()).has_value(), readable);
    }

    void firstAppendCreatesFolderAndFileLaterOnesOnlyAdd()
    {
        const HistoryEntry a = entry("a.pdf", 1);
        const HistoryEntry b = entry("b.pdf", 2);
        appendHistory(a);
        QVERIFY(QFileInfo(historyFileURL()).isFile());
        const QByteArray first = readFile();
        QCOMPARE(first, line(a));
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(historyFileURL()).constData(), &before), 0);

        appendHistory(b);
        const QByteArray both = readFile();
        QCOMPARE(both, line(a) + line(b));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(historyFileURL()).constData(), &after), 0);
        // Writing a new file and renaming it over the old one would give another inode number,
        // even with the same content.
        QCOMPARE(after.st_ino, before.st_ino); // appended in place, not replaced

        QCOMPARE(loadHistory(), (QList<HistoryEntry>{b, a}));
    }

    void appendNeverRewritesWhatIsThere()
    {
        // Lines this version cannot read, and a torn last line without a
        // line feed, stay byte for byte; the new entry starts a line of its own.
        const QByteArray old = "not json\n{\"id\":1}\n" + line(entry("old.pdf", 5)) + "{\"id\":\"torn";
        writeFile(old);
        const HistoryEntry added = entry("new.pdf", 6);
        appendHistory(added);
        // The line feed in between closes the torn line. Without it the new entry would be glued
        // to that line and be lost along with it.
        QCOMPARE(readFile(), old + "\n" + line(added));
        QCOMPARE(names(loadHistory()), (QStringList{"new.pdf", "old.pdf"}));
    }

    void appendThatCannotOpenLeavesTheFileAlone()
    {
        if (::geteuid() == 0)
            QSKIP("permissions do not bind the superuser");
        const QByteArray old = line(entry("kept.pdf", 1));
        writeFile(old);
        QFile::setPermissions(historyFileURL(), QFile::ReadOwner);
        // The entry is dropped without an error: appendHistory() returns normally, and the file
        // keeps its old bytes.
        appendHistory(entry("lost.pdf", 2));
        QFile::setPermissions(historyFileURL(), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(readFile(), old);
    }

    void appendIntoAnUnmakeableFolderRaisesNothing()
    {
        // The data folder's place is taken by a file.
        QDir().mkpath(QFileInfo(Paths::dataFolder()).absolutePath());
        QFile blocker(Paths::dataFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        appendHistory(entry("a.pdf", 1));
        QVERIFY(loadHistory().isEmpty());
        // This has to go before the next test. QDir::removeRecursively() in init() does not remove
        // a plain file, and the data folder could then not be made.
        QVERIFY(QFile::remove(Paths::dataFolder()));
    }

    void loadSkipsDamagedLinesAndKeepsFileOrderReversed()
    {
        // The dates run against the file order on purpose: sorted by date, newest first, the
        // result would be a, c, b and not c, b, a.
        const HistoryEntry a = entry("a.pdf", 1, "2024-05-03T00:00:00Z");
        const HistoryEntry b = entry("b.pdf", 2, "2024-05-01T00:00:00Z");
        const HistoryEntry c = entry("c.pdf", 3, "2024-05-02T00:00:00Z");
        QByteArray fractional = line(entry("frac.pdf", 4));
        fractional.replace("03:04:05Z", "03:04:05.5Z");
        const QByteArray invalidUtf8 = "{\"id\":\"\xff\xfe\"}\n";
        // Between the good entries stand broken JSON, a fractional date, blank lines and invalid
        // UTF-8. The last entry has lost its line feed but is complete, so it still counts.
        writeFile(line(a) + "{broken\n" + fractional + "\n\n" + line(b) + invalidUtf8 + line(c).chopped(1));
        // Newest appended first, not sorted by date.
        QCOMPARE(names(loadHistory()), (QStringList{"c.pdf", "b.pdf", "a.pdf"}));
    }

    void loadWithoutFileIsEmptyAndClearWithoutFileIsQuiet()
    {
        QVERIFY(loadHistory().isEmpty());
        clearHistory();
        QVERIFY(loadHistory().isEmpty());
        appendHistory(entry("a.pdf", 1));
        clearHistory();
        QVERIFY(!QFileInfo::exists(historyFileURL()));
        QVERIFY(QFileInfo(Paths::dataFolder()).isDir()); // the folder stays
        QVERIFY(loadHistory().isEmpty());
    }

    void concurrentAppendsKeepEveryLineWhole()
    {
        QList<int> numbers;
        for (int k = 0; k < 200; ++k)
            numbers << k;
        // The calls run on several threads of the global pool. The loads at 0, 50, 100 and 150 mix
        // reading in with the writing.
        QtConcurrent::blockingMap(numbers, [](int k) {
            if (k % 50 == 0)
                loadHistory();
            appendHistory(entry(QStringLiteral("doc-%1.pdf").arg(k), k));
        });
        const QList<HistoryEntry> all = loadHistory();
        QCOMPARE(all.size(), 200);
        // loadHistory() skips blank lines, so the entry count alone would not reveal a stray one.
        // The number of line feeds does.
        QCOMPARE(readFile().count('\n'), 200);
    }

    void totals()
    {
        QCOMPARE(historyTotals({}), HistoryTotals{});
        HistoryEntry a = entry("a.pdf", 10);
        a.stats.dictFixedChars = 7;
        const HistoryEntry b = entry("b.pdf", 5); // no dictionary count
        // Two entries with 10 and 5 give 15, 30 and 45 for the three plain counters. The absent
        // dictionary count of b adds nothing to the 7 of a.
        QCOMPARE(historyTotals({a, b}), (HistoryTotals{2, 15, 30, 45, 7}));
        HistoryEntry huge = entry("c.pdf", 0);
        huge.stats.madeSearchableChars = std::numeric_limits<qint64>::max();
        // The sum stops at the largest qint64. Plain signed addition of the 10 would overflow,
        // which is undefined behaviour in C++.
        QCOMPARE(historyTotals({huge, a}).madeSearchableChars, std::numeric_limits<qint64>::max());
    }
};

ORISCA_TEST_MAIN(HistoryTest)
#include "tst_history.moc"
