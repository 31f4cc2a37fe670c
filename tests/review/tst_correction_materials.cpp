/*
 * Checks the folder of materials that a conversion leaves beside the kept copy of its PDF, and the
 * table of fixes stored as JSON. The material tests fill a run folder, have the keeper copy its
 * PDF, copy the materials next to that copy, and then look them up again from the copy's path
 * alone. The table tests write a table or raw JSON to a path and compare what comes back. Before a
 * test runs, init gives it an empty temporary folder, a new keeper and a cleared data folder, so
 * no test depends on the order.
 */
#include "common/test_env.h"

#include "engine_bridge/work_place.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/user_defaults.h"
#include "review/correction_materials.h"
#include "review/corrections_table.h"
#include "review/dictionary_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using OriscaTest::writeFile;
using OriscaTest::readFile;

// A table as "page:line:before>after" items, for compact comparisons.
QString describe(const 直しの表& table)
{
    // The version comes first and stands even without fixes, so an empty table with the default
    // version reads as plain "1". The rows for unreadable tables expect just that.
    QStringList parts{QString::number(table.version)};
    for (const auto& f : table.fixes)
        parts << QStringLiteral("%1:%2:%3>%4").arg(f.page).arg(f.line).arg(f.before, f.after);
    return parts.join(u' ');
}

} // namespace

class CorrectionMaterialsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Declared after dir, so it is destroyed before the folder it was built on; cleanup keeps the
    // same order.
    std::unique_ptr<EngineRunner::作業場所の係> keeper;

    // One level below the temporary folder, which leaves room for folders that are outside the
    // work place and still vanish with dir.
    QString base() const { return dir->path() + QStringLiteral("/work"); }

    // A run's work folder with an OCR record of two pages (one in a
    // sub-folder, one link), the engine's PDF and text.
    QString makeRunFolder()
    {
        const QString run = keeper->作業場所を作る(QString());
        writeFile(run + "/_work/scan/ocr/page_001.json", R"({"page":1})");
        writeFile(run + "/_work/scan/ocr/more/page_002.json", R"({"page":2})");
        ::symlink("page_001.json", QFile::encodeName(run + "/_work/scan/ocr/first.json").constData());
        writeFile(run + "/scan_OCR.pdf", "%PDF-1.7 first output");
        writeFile(run + "/scan.txt", "text as placed");
        return run;
    }

    // The kept copy of the placed PDF, in its own "orisca-控え-…" folder.
    QString keptCopy(const QString& run)
    {
        // The result is empty when no copy could be made. QVERIFY cannot be used here, because it
        // returns without a value and this function must return a string, so a failure ends the
        // whole run.
        const auto copy = keeper->控えを作る(run + "/scan_OCR.pdf", QStringLiteral("scan_orisca.pdf"), dir->path());
        if (!copy)
            qFatal("no kept copy");
        return *copy;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // The folder has to exist before the keeper is built on it in the next step.
        QDir().mkpath(base());
        keeper = std::make_unique<EngineRunner::作業場所の係>(base());
        // Says yes to every path, so the results do not depend on which disk holds the temporary
        // folder.
        keeper->set同じディスクか判定([](const QString&) { return true; });
        // This folder is not inside dir and would outlive a test. The dictionary test begins by
        // expecting that no dictionary file exists.
        QDir(Paths::dataFolder()).removeRecursively();
        // Puts the switch back to its default, which is on. The first dictionary test leaves it
        // off, and the fallback test after it needs it on to be given a file at all.
        openUserDefaults()->remove(QStringLiteral("dictionaryEnabled"));
    }

    void cleanup()
    {
        keeper.reset();
        dir.reset();
    }

    // Checks each state from two sides: what the copy call returns, and what a later lookup finds
    // from the run folder alone.
    void dictionaryCopyFollowsTheSwitchAndTheFile()
    {
        const QString run = keeper->作業場所を作る(QString());
        // Switched on, but no file yet.
        QCOMPARE(EngineRunner::辞書を作業場所へ写す(run, DictionaryStore::activeFile()), std::nullopt);
        QCOMPARE(EngineRunner::写した辞書(run), std::nullopt);

        DictionaryStore store;
        // The entry must be on disk once add returns, since activeFile is a static call that knows
        // nothing of this store object.
        store.add(QStringLiteral("霊雪"), QStringLiteral("霊園"));
        const auto copy = EngineRunner::辞書を作業場所へ写す(run, DictionaryStore::activeFile());
        QCOMPARE(copy, std::optional<QString>(run + QStringLiteral("/変換したときの辞書.json")));
        QCOMPARE(readFile(*copy), readFile(DictionaryStore::fileURL()));
        QCOMPARE(EngineRunner::写した辞書(run), copy);

        // Switched off: nothing is handed over and nothing is copied.
        openUserDefaults()->setValue(QStringLiteral("dictionaryEnabled"), false);
        // A second run folder is needed, because the first one still holds the copy made while the
        // switch was on.
        const QString other = keeper->作業場所を作る(QString());
        QCOMPARE(EngineRunner::辞書を作業場所へ写す(other, DictionaryStore::activeFile()), std::nullopt);
        QCOMPARE(EngineRunner::写した辞書(other), std::nullopt);
        QVERIFY(QDir(other).isEmpty());
    }

    void failedDictionaryCopyFallsBackToTheUsersFile()
    {
        DictionaryStore store;
        store.add(QStringLiteral("a"), QStringLiteral("b"));
        // Nothing creates this folder, so the copy has nowhere to go. The call then hands back the
        // user's own file instead of nothing, while the lookup still reports no copy.
        const QString gone = base() + QStringLiteral("/orisca-not-there");
        QCOMPARE(EngineRunner::辞書を作業場所へ写す(gone, DictionaryStore::activeFile()), std::optional<QString>(DictionaryStore::fileURL()));
        QCOMPARE(EngineRunner::写した辞書(gone), std::nullopt);
    }

    void materialsAreKeptBesideTheKeptCopy()
    {
        const QString run = makeRunFolder();
        const QString copy = keptCopy(run);
        // Placed by hand, so neither the store nor the switch plays a part; the lookup in the call
        // below finds it by its name in the run folder.
        writeFile(run + "/変換したときの辞書.json", R"({"置換":[]})");

        EngineRunner::直しの材料を控える(*keeper, run + "/_work/scan/ocr", copy, EngineRunner::写した辞書(run), run + "/scan.txt");

        const auto found = 直しの材料::探す(copy);
        QVERIFY(found);
        // The materials folder is a sibling of the kept PDF, which is why the path of the copy is
        // enough to find it.
        QCOMPARE(found->置き場, QFileInfo(copy).absolutePath() + QStringLiteral("/直しの材料"));
        const QString m = found->置き場;
        QCOMPARE(readFile(m + "/最初の出来上がり.pdf"), QByteArray("%PDF-1.7 first output"));
        QCOMPARE(readFile(m + "/読み取りの記録/page_001.json"), QByteArray(R"({"page":1})"));
        QCOMPARE(readFile(m + "/読み取りの記録/more/page_002.json"), QByteArray(R"({"page":2})"));
        QVERIFY(QFileInfo(m + "/読み取りの記録/first.json").isSymLink());
        // The link was made with the relative target "page_001.json". Copied as a link, it leads
        // to the copied record beside it and not back into the run folder.
        QCOMPARE(QFileInfo(m + "/読み取りの記録/first.json").symLinkTarget(), m + "/読み取りの記録/page_001.json");
        QCOMPARE(readFile(m + "/変換したときの辞書.json"), QByteArray(R"({"置換":[]})"));
        QCOMPARE(readFile(m + "/書き出したテキスト.txt"), QByteArray("text as placed"));
        QCOMPARE(found->変換したときの辞書(), std::optional<QString>(m + "/変換したときの辞書.json"));
    }

    // The dictionary and the text are optional: passing nothing for them leaves their files out,
    // and the lookup succeeds all the same.
    void materialsWithoutDictionaryOrTextAreStillFound()
    {
        const QString run = makeRunFolder();
        const QString copy = keptCopy(run);
        EngineRunner::直しの材料を控える(*keeper, run + "/_work/scan/ocr", copy, std::nullopt, std::nullopt);
        const auto found = 直しの材料::探す(copy);
        QVERIFY(found);
        QCOMPARE(found->変換したときの辞書(), std::nullopt);
        // The path is built from the name whether or not a file is there, so its absence has to be
        // checked on disk.
        QVERIFY(!QFile::exists(found->中の(材料の名前::書き出したテキスト)));
    }

    // The first row has the right place but the wrong name, the other two the right name in the
    // wrong place: one level too deep, and beside the work place.
    void noMaterialsOutsideAKeptCopyFolderOfTheWorkPlace_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("wrong prefix") << QStringLiteral("/work/orisca-other");
        QTest::newRow("not directly in the work place") << QStringLiteral("/work/x/orisca-控え-1");
        QTest::newRow("outside the work place") << QStringLiteral("/orisca-控え-1");
    }

    void noMaterialsOutsideAKeptCopyFolderOfTheWorkPlace()
    {
        QFETCH(QString, folder);
        const QString run = makeRunFolder();
        // Built by hand, since the keeper would put the copy into a proper folder. The run itself
        // is complete, so the place of the copy is the one reason to refuse.
        const QString copy = dir->path() + folder + QStringLiteral("/scan_orisca.pdf");
        writeFile(copy, "pdf");
        EngineRunner::直しの材料を控える(*keeper, run + "/_work/scan/ocr", copy, std::nullopt, std::nullopt);
        QVERIFY(!QFileInfo::exists(QFileInfo(copy).absolutePath() + QStringLiteral("/直しの材料")));
        QCOMPARE(直しの材料::探す(copy), std::nullopt);
    }

    void aFailedLastCopyLeavesNoMaterialsAtAll()
    {
        const QString run = makeRunFolder();
        const QString copy = keptCopy(run);
        // The text file does not exist, so its copy fails after the record and the first output
        // could be copied. The whole folder must go then: the lookup asks for those two alone and
        // would accept the half-filled folder as complete.
        EngineRunner::直しの材料を控える(*keeper, run + "/_work/scan/ocr", copy, std::nullopt,
                                         run + QStringLiteral("/no-such.txt"));
        QVERIFY(!QFileInfo::exists(QFileInfo(copy).absolutePath() + QStringLiteral("/直しの材料")));
        QCOMPARE(直しの材料::探す(copy), std::nullopt);
        QVERIFY(QFileInfo::exists(copy)); // the kept copy itself stays
    }

    void aMissingRecordLeavesNoMaterials()
    {
        const QString run = makeRunFolder();
        const QString copy = keptCopy(run);
        // There is no "none" folder in the run. Without a record the materials are useless to the
        // lookup, so not even an empty folder may remain.
        EngineRunner::直しの材料を控える(*keeper, run + "/_work/none/ocr", copy, std::nullopt, std::nullopt);
        QVERIFY(!QFileInfo::exists(QFileInfo(copy).absolutePath() + QStringLiteral("/直しの材料")));
    }

    void findingNeedsTheRecordFolderAndTheFirstOutput()
    {
        QCOMPARE(直しの材料::探す(std::nullopt), std::nullopt);
        const QString run = makeRunFolder();
        const QString copy = keptCopy(run);
        EngineRunner::直しの材料を控える(*keeper, run + "/_work/scan/ocr", copy, std::nullopt, std::nullopt);
        // Dereferenced unchecked, so this relies on the call above having left complete materials.
        const QString m = 直しの材料::探す(copy)->置き場;

        // The kept copy itself plays no part.
        QVERIFY(QFile::remove(copy));
        // The lookup uses the copy's path just to reach the folder around it; the file need not
        // exist any more.
        QVERIFY(直しの材料::探す(copy));

        // The record replaced by a file.
        QVERIFY(QDir(m + "/読み取りの記録").removeRecursively());
        // A plain file under the record's name must not pass for the record, so existence alone is
        // not enough.
        writeFile(m + "/読み取りの記録", "not a folder");
        QCOMPARE(直しの材料::探す(copy), std::nullopt);
        QVERIFY(QFile::remove(m + "/読み取りの記録"));
        // An empty folder is accepted again: the lookup checks that the record folder is there,
        // not what it holds.
        QVERIFY(QDir().mkpath(m + "/読み取りの記録"));
        QVERIFY(直しの材料::探す(copy));

        // The first output removed.
        QVERIFY(QFile::remove(m + "/最初の出来上がり.pdf"));
        QCOMPARE(直しの材料::探す(copy), std::nullopt);
    }

    void lineKeysOrderByPageThenPosition()
    {
        // The page decides before the position, so 10 on page 1 still precedes 0 on page 2. The
        // extra parentheses keep the macro from splitting its argument at the commas inside the
        // braces.
        QVERIFY((行の鍵{1, 10}) < (行の鍵{2, 0}));
        // Positions compare as numbers; as text, "10" would come before "9".
        QVERIFY((行の鍵{2, 9}) < (行の鍵{2, 10}));
        QVERIFY((行の鍵{2, 10}) >= (行の鍵{2, 10}));
        QVERIFY((行の鍵{3, 0}) > (行の鍵{2, 99}));
        QCOMPARE((行の直し{4, 7, "a", "b"}.鍵()), (行の鍵{4, 7}));
        // Needs equality and a hash that agree: the repeated {1, 2} collapses, while {2, 1} with
        // the same numbers swapped stays apart, which leaves two keys.
        QSet<行の鍵> keys{{1, 2}, {1, 2}, {2, 1}};
        QCOMPARE(keys.size(), 2);
    }

    void tableRoundTrip()
    {
        直しの表 table;
        // Listed in key order because reading sorts the fixes, and the comparison below includes
        // their order. The second fix covers escaped quotes, a line break and an empty
        // replacement.
        table.fixes = {{1, 9, QStringLiteral("誤り"), QStringLiteral("正しい")},
                       {1, 10, QStringLiteral("\"引用\"\n改行"), QString()},
                       {2, 0, QStringLiteral("x"), QStringLiteral("y")}};
        const QString path = dir->path() + QStringLiteral("/直し.json");
        table.書き出す(path);
        QCOMPARE(直しの表::読む(path), table);

        // Keys sorted, one per line.
        const QByteArray bytes = readFile(path);
        QVERIFY(bytes.indexOf("\"fixes\"") < bytes.indexOf("\"version\""));
        QVERIFY(bytes.indexOf("\"after\"") < bytes.indexOf("\"before\""));
        QVERIFY(bytes.indexOf("\"before\"") < bytes.indexOf("\"line\""));
        QVERIFY(bytes.indexOf("\"line\"") < bytes.indexOf("\"page\""));
        // Three fixes with four keys each take 12 lines, and the brackets and the version bring
        // the rest. The break inside the second fix does not count, as JSON writes it as an
        // escape.
        QVERIFY(bytes.count('\n') >= 15);
    }

    void emptyTableIsWrittenAsAValidTable()
    {
        const QString path = dir->path() + QStringLiteral("/直し.json");
        直しの表{}.書き出す(path);
        // Parsed without the table's own reader, which also returns an empty table for a broken
        // file and so could not tell the two apart.
        const QJsonObject o = QJsonDocument::fromJson(readFile(path)).object();
        QCOMPARE(o, (QJsonObject{{"fixes", QJsonArray{}}, {"version", 1}}));
        QCOMPARE(直しの表::読む(path), 直しの表{});
    }

    void writingIntoAMissingFolderFailsOutward()
    {
        // A plain file stands where a folder would be needed, so the path below it cannot be
        // created. Unlike reading, writing must report this by throwing.
        const QString blocker = dir->path() + QStringLiteral("/file");
        writeFile(blocker, "x");
        QVERIFY_THROWS_EXCEPTION(FileSystemError, 直しの表{}.書き出す(blocker + QStringLiteral("/直し.json")));
    }

    void readingTable_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        // The typed parameters turn the literals into the column types. Streamed directly, a char
        // literal would become a QString and not match the json column.
        const auto row = [](const char* name, const QByteArray& json, const QString& expected) {
            QTest::newRow(name) << json << expected;
        };
        row("sorted numerically by page then line",
            R"({"version":1,"fixes":[{"page":2,"line":0,"before":"c","after":"C"},
                {"page":1,"line":10,"before":"b","after":"B"},{"page":1,"line":9,"before":"a","after":"A"}]})",
            "1 1:9:a>A 1:10:b>B 2:0:c>C");
        // An empty "after" is a real fix that clears the line, unlike a missing one, and the
        // version read from the file is kept.
        row("version 2 read normally", R"({"version":2,"fixes":[{"page":1,"line":0,"before":"a","after":""}]})",
            "2 1:0:a>");
        row("unknown keys ignored",
            R"({"version":1,"extra":true,"fixes":[{"page":1,"line":0,"before":"a","after":"b","note":3}]})",
            "1 1:0:a>b");
        // The sort has to be stable, because the rule that the later fix for a line wins rests on
        // the file's order.
        row("equal keys keep file order",
            R"({"version":1,"fixes":[{"page":1,"line":0,"before":"a","after":"first"},
                {"page":1,"line":0,"before":"a","after":"second"}]})",
            "1 1:0:a>first 1:0:a>second");
        // From here to the last row the expected "1" means the default table: anything missing or
        // of the wrong type makes the reader give up the whole table, not just that entry.
        row("a fix without after", R"({"version":1,"fixes":[{"page":1,"line":0,"before":"a"}]})", "1");
        row("version missing", R"({"fixes":[{"page":1,"line":0,"before":"a","after":"b"}]})", "1");
        row("fixes missing", R"({"version":1})", "1");
        row("version not an integer", R"({"version":1.5,"fixes":[]})", "1");
        row("version as text", R"({"version":"1","fixes":[]})", "1");
        row("page as text", R"({"version":1,"fixes":[{"page":"1","line":0,"before":"a","after":"b"}]})", "1");
        row("line fractional", R"({"version":1,"fixes":[{"page":1,"line":0.5,"before":"a","after":"b"}]})", "1");
        row("before not a string", R"({"version":1,"fixes":[{"page":1,"line":0,"before":null,"after":"b"}]})", "1");
        // The first fix is valid, yet it is lost too, because the 3 beside it is not an object.
        // Half of the fixes are never applied unnoticed.
        row("one bad fix spoils the table",
            R"({"version":1,"fixes":[{"page":1,"line":0,"before":"a","after":"b"},3]})", "1");
        row("not JSON", "{\"version\":1,", "1");
        row("top level array", "[]", "1");
    }

    void readingTable()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        const QString path = dir->path() + QStringLiteral("/直し.json");
        writeFile(path, json);
        QCOMPARE(describe(直しの表::読む(path)), expected);
    }

    void missingTableReadsEmpty()
    {
        // A job without corrections has no table file, so a missing file is read as an empty table
        // and not reported as an error.
        QCOMPARE(直しの表::読む(dir->path() + QStringLiteral("/none.json")), 直しの表{});
    }

    void laterFixForTheSameLineWins()
    {
        const QString path = dir->path() + QStringLiteral("/直し.json");
        writeFile(path, R"({"version":1,"fixes":[{"page":1,"line":3,"before":"a","after":"first"},
                          {"page":2,"line":0,"before":"z","after":"Z"},
                          {"page":1,"line":3,"before":"a","after":"second"}]})");
        const auto byLine = 直しの表::読む(path).行ごと();
        QCOMPARE(byLine.size(), 2);
        QCOMPARE(byLine.value(行の鍵{1, 3}).after, QStringLiteral("second"));
    }
};

ORISCA_TEST_MAIN(CorrectionMaterialsTest)
#include "tst_correction_materials.moc"
