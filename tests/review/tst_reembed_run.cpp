// The re-embedding run with a scripted engine (its lines, its command line,
// its failures and their texts, the work folder on every path) and the
// replacement of the placed PDF and text, with a failure injected at each
// of its steps.

#include "common/test_env.h"

#include "engine_bridge/engine_errors.h"
#include "foundation/errors.h"
#include "review/reembed_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstring>

using namespace EngineRunner;

namespace {

// Filled by drive() and read by the tests once done is set. At most one of the value, the engine's
// message and the mark for other failures is present.
struct Outcome {
    std::optional<入れ直した結果> value;
    std::optional<QString> engineError;
    bool otherError = false;
    bool done = false;
};

// The outcome is passed by value, so the coroutine keeps its own share and can still write to it
// after the caller has gone on. Each exception is turned into a field, which lets a test compare
// it.
QCoro::Task<> drive(std::shared_ptr<Outcome> out, QCoro::Task<入れ直した結果> task)
{
    try {
        out->value = co_await std::move(task);
    } catch (const EngineError& e) {
        out->engineError = e.message;
    } catch (...) {
        // Without this, a failure of another type would skip the line that sets done, and the test
        // would wait until its timeout.
        out->otherError = true;
    }
    // Set last, so whoever sees it true can read the other fields.
    out->done = true;
}

std::shared_ptr<Outcome> finish(QCoro::Task<入れ直した結果> task)
{
    // For runs that end by themselves. A test that has to act during the run calls drive()
    // directly, as the cancelling test does.
    auto out = std::make_shared<Outcome>();
    drive(out, std::move(task));
    OriscaTest::waitForEnd(out->done);
    return out;
}

using OriscaTest::step;

QJsonObject writeStep(const QString& name, const QString& text)
{
    return QJsonObject{{"write", name}, {"text", text}};
}

直しの表 twoFixes()
{
    // Two different rows, so the comparison after reading the table back would notice a lost,
    // repeated or reordered fix.
    直しの表 t;
    t.fixes = {行の直し{1, 0, "ゆうちよ", "ゆうちょ"}, 行の直し{2, 3, "未払", "末払"}};
    return t;
}

} // namespace

// Tests two halves. Most of the first tests run a scripted engine in a work folder of its own; the
// later ones call the replacement directly on small files whose contents say which version they
// are. init() builds a fresh room for each test and data row, and cleanup() checks that no work
// folder is left.
class ReembedRunTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<作業場所の係> keeper;
    // Points into the kept folder below the keeper's place; init() sets it again for each new
    // room.
    直しの材料 materials;

    // Call this before starting a run: the script engine reads its steps from the room.
    void plan(const QJsonArray& steps) { OriscaTest::setScriptedEnginePlan(root->path(), steps); }

    QStringList workFolders() const
    {
        // The pattern matches the runs' work folders and not the kept folder, whose name begins
        // differently. The System flag also lists special files and broken links, so such
        // leftovers would be noticed.
        return QDir(keeper->置き場()).entryList(QStringList{QStringLiteral("orisca-直し-*")},
                                                QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }

    QJsonObject recorded() const
    {
        // Has content after a script with the "record" step has run; otherwise the object is
        // empty.
        return QJsonDocument::fromJson(OriscaTest::readFile(root->path() + QStringLiteral("/argv.json"))).object();
    }

    // --- The replacement's files: the placed PDF and text, their kept copies.
    QString placed() const { return root->path() + QStringLiteral("/papers/請求書_orisca.pdf"); }
    QString placedText() const { return root->path() + QStringLiteral("/papers/請求書_orisca.txt"); }
    // The kept PDF has the placed file's name, while the kept text lies one level deeper, among
    // the materials, under a fixed name.
    QString kept() const { return keeper->置き場() + QStringLiteral("/orisca-控え-A/請求書_orisca.pdf"); }
    QString keptText() const { return keeper->置き場() + QStringLiteral("/orisca-控え-A/直しの材料/書き出したテキスト.txt"); }
    // Stands for the output folder of a finished run, so the replacement can be tested without an
    // engine.
    QString newPDF() const { return root->path() + QStringLiteral("/run/出来上がり.pdf"); }
    QString newText() const { return root->path() + QStringLiteral("/run/出来上がり.txt"); }

    void placeFiles()
    {
        // Placed and kept files start with equal bytes, which is how the replacement recognises an
        // output nobody has touched. Tests change one side to simulate an edit, and call this
        // again to return to the starting point.
        OriscaTest::writeFile(placed(), "OLD PDF");
        OriscaTest::writeFile(kept(), "OLD PDF");
        OriscaTest::writeFile(placedText(), "old text");
        OriscaTest::writeFile(keptText(), "old text");
        OriscaTest::writeFile(newPDF(), "NEW PDF");
        OriscaTest::writeFile(newText(), "new text");
    }

    差し替えた結果 replace()
    {
        // The arguments go in pairs of PDF and text: the new files, the placed ones, the kept
        // ones. All are strings, so a swap would still compile.
        return 出来上がりを差し替える(newPDF(), newText(), placed(), placedText(), kept(), keptText());
    }

    QStringList stagingLeft() const
    {
        QStringList left;
        // Staging files are looked for beside each destination. The placed text shares its folder
        // with the placed PDF, so three folders cover all four files. The names begin with a dot,
        // hence the Hidden flag.
        for (const QString& folder : {QFileInfo(kept()).absolutePath(), QFileInfo(keptText()).absolutePath(),
                                      QFileInfo(placed()).absolutePath()})
            left += QDir(folder).entryList(QStringList{QStringLiteral(".入れ直し-*")}, QDir::Files | QDir::Hidden);
        return left;
    }

private slots:
    void init()
    {
        // Comes first because the lines below already ask the keeper for its place.
        OriscaTest::prepareScriptedEngineRoom(root, keeper);
        const QString folder = keeper->置き場() + QStringLiteral("/orisca-控え-A/直しの材料");
        // Creates the materials folder along with the record folder inside it, so the file written
        // next has somewhere to go.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/読み取りの記録")));
        OriscaTest::writeFile(folder + QStringLiteral("/最初の出来上がり.pdf"), "FIRST");
        materials = 直しの材料{folder};
    }

    void cleanup()
    {
        // The hook outlives a test. Left set, it would make the replacement fail in later tests as
        // well.
        ReplaceTesting::setStepHook({});
        // Looked at while the keeper still exists, since it says where the folders are. A test
        // whose run succeeds must therefore remove the run's folder itself.
        QCOMPARE(workFolders(), QStringList());
        keeper.reset();
        root.reset();
    }

    void outputLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<double>>("progress");
        QTest::addColumn<int>("fixed");
        QTest::addColumn<int>("stale");
        QTest::addColumn<QStringList>("log");

        // 3 of 10 gives 0.3. Repeated and trailing spaces do not matter.
        QTest::newRow("progress") << QStringList{"@@PROGRESS@@ embed 3 10", "@@PROGRESS@@ embed   3    10  "}
                                  << QList<double>{0.3, 0.3} << 0 << 0 << QStringList{};
        // A total of 0, a missing number, a word, a surplus number and another phase: each line is
        // dropped without a report, and none of them reaches the log.
        QTest::newRow("progress that is not")
            << QStringList{"@@PROGRESS@@ embed 3 0", "@@PROGRESS@@ embed 3", "@@PROGRESS@@ embed x 10",
                           "@@PROGRESS@@ embed 1 2 3", "@@PROGRESS@@ ocr 1 2"}
            << QList<double>{} << 0 << 0 << QStringList{};
        // Counts replace the earlier ones and are not added up: the result is 4 and 2, not 5 and
        // 2. Unknown keys are ignored.
        QTest::newRow("the last counts line counts")
            << QStringList{R"(@@REEMBED@@ {"fixed": 1, "stale": 0})", R"(@@REEMBED@@ {"fixed": 4, "stale": 2, "x": 1})"}
            << QList<double>{} << 4 << 2 << QStringList{};
        // Both counts are needed. With stale absent, the 4 is not taken either and both stay 0.
        QTest::newRow("counts without stale") << QStringList{R"(@@REEMBED@@ {"fixed": 4})"} << QList<double>{} << 0
                                              << 0 << QStringList{};
        QTest::newRow("counts that are not JSON") << QStringList{"@@REEMBED@@ fixed=4"} << QList<double>{} << 0 << 0
                                                  << QStringList{};
        // Marker lines that the run has no use for are kept out of the log too; plain lines stay
        // in their order.
        QTest::newRow("markers never reach the log")
            << QStringList{"@@PHASE@@ embed", "reading page 1", "@@STATS@@ {}", "done"} << QList<double>{} << 0 << 0
            << QStringList{"reading page 1", "done"};
    }
    void outputLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<double>, progress);
        QFETCH(int, fixed);
        QFETCH(int, stale);
        QFETCH(QStringList, log);
        QList<double> seen;
        const ReembedProgress report = [&](double f) { seen << f; };
        入れ直しの知らせの箱 box;
        // One box and one accumulator serve all lines of a row, so a later line can override what
        // an earlier one set.
        LineAccumulator accumulator;
        for (const QString& line : lines)
            handleReembedLine(line, report, box, accumulator);
        QCOMPARE(seen, progress);
        QCOMPARE(box.数(), std::make_pair(fixed, stale));
        QCOMPARE(accumulator.log, log);
    }

    void commandLine()
    {
        // The folder does not exist and need not: building the command just joins paths.
        const QString work = QStringLiteral("/w");
        const QStringList base{"--reembed", materials.中の("最初の出来上がり.pdf"), "--ocr-dir",
                               materials.中の("読み取りの記録"), "--fixes", "/w/直し.json", "--out", "/w/出来上がり.pdf"};
        QCOMPARE(reembedCommand(materials, work, false), base);
        const QStringList text{"--txt-out", "/w/出来上がり.txt"};
        QCOMPARE(reembedCommand(materials, work, true), base + text);
        // The dictionary option depends on this file being among the materials. The two
        // comparisons above ran without it and expect no such option.
        OriscaTest::writeFile(materials.中の("変換したときの辞書.json"), "{}");
        const QStringList dictionary{"--dict", materials.中の("変換したときの辞書.json")};
        QCOMPARE(reembedCommand(materials, work, true), base + text + dictionary);
    }

    void aSuccessfulRunLeavesItsFilesToTheCaller()
    {
        // The script first records its command line, then acts as a good engine: progress, both
        // files, and the counts last.
        plan({step("record", root->path() + "/argv.json"), step("print", "@@PROGRESS@@ embed 1 2"),
              writeStep("出来上がり.pdf", "NEW"), writeStep("出来上がり.txt", "text"),
              step("print", R"(@@REEMBED@@ {"fixed": 1, "stale": 1})")});
        QList<double> seen;
        auto out = finish(入れ直す(materials, twoFixes(), true, [&](double f) { seen << f; }, Cancellation::none(),
                                   keeper.get()));
        QVERIFY(out->value);
        // The two numbers come from the counts line, not from the length of the table that was
        // sent.
        QCOMPARE(out->value->当てた, 1);
        QCOMPARE(out->value->当てなかった, 1);
        QCOMPARE(OriscaTest::readFile(out->value->pdf), QByteArray("NEW"));
        QCOMPARE(OriscaTest::readFile(*out->value->txt), QByteArray("text"));
        QCOMPARE(seen, QList<double>{0.5});
        // The engine read the table the run wrote into its own folder.
        const QStringList argv = recorded().value("argv").toVariant().toStringList();
        // Eight arguments of the base command and two for the text. init() puts no dictionary
        // among the materials, so its option is absent.
        QCOMPARE(argv.size(), 10);
        // argv[5] is the value after --fixes. The table can still be read here because a
        // successful run leaves its folder in place.
        QCOMPARE(直しの表::読む(argv[5]), twoFixes());
        QVERIFY(argv[5].startsWith(keeper->置き場() + QStringLiteral("/orisca-直し-")));
        // After a success the folder belongs to the caller. Without this removal the check in
        // cleanup() would fail.
        QVERIFY(removeItemNoFollow(out->value->作業場所));
    }

    void failuresGiveTheirTextsAndRemoveTheWorkFolder_data()
    {
        QTest::addColumn<QJsonArray>("steps");
        QTest::addColumn<bool>("wantText");
        QTest::addColumn<QString>("text");

        const QString old = ReembedTexts::oldEngine;
        const QString failed = ReembedTexts::failed;
        // The message about an old engine needs exit code 2 together with either a complaint about
        // arguments or a line naming --reembed. The row with exit 2 and other output gets the
        // general message.
        QTest::newRow("argument parser complaint")
            << QJsonArray{step("print", "usage: orisca-engine: error: unrecognized arguments: --out"), step("exit", 2)}
            << false << old;
        QTest::newRow("a line naming --reembed")
            << QJsonArray{step("print", "unknown option --reembed"), step("exit", 2)} << false << old;
        QTest::newRow("exit 2 without either") << QJsonArray{step("print", "broken"), step("exit", 2)} << false << failed;
        // A PDF has been written, but the exit code decides first: the file is not taken.
        QTest::newRow("exit 1") << QJsonArray{writeStep("出来上がり.pdf", "NEW"), step("exit", 1)} << false << failed;
        // The PDF is there and the exit code is 0, yet a text was asked for and is missing, so the
        // run as a whole fails.
        QTest::newRow("exit 0 without the text asked for")
            << QJsonArray{writeStep("出来上がり.pdf", "NEW")} << true << failed;
        QTest::newRow("exit 0 without the PDF") << QJsonArray{} << false << failed;
    }
    void failuresGiveTheirTextsAndRemoveTheWorkFolder()
    {
        QFETCH(QJsonArray, steps);
        QFETCH(bool, wantText);
        QFETCH(QString, text);
        plan(steps);
        // The progress callback is empty here, which the run accepts.
        auto out = finish(入れ直す(materials, twoFixes(), wantText, {}, Cancellation::none(), keeper.get()));
        QCOMPARE(out->engineError, std::optional<QString>(text));
        QCOMPARE(workFolders(), QStringList());
    }

    void withoutTextTheRunSucceedsWithoutOne()
    {
        // The script prints no counts and writes no text. Neither is an error when no text was
        // asked for, and the empty table is accepted as well.
        plan({writeStep("出来上がり.pdf", "NEW")});
        auto out = finish(入れ直す(materials, 直しの表{}, false, {}, Cancellation::none(), keeper.get()));
        QVERIFY(out->value);
        QCOMPARE(out->value->txt, std::nullopt);
        QCOMPARE(out->value->当てた, 0); // no counts line
        removeItemNoFollow(out->value->作業場所);
    }

    void anOutputThatIsALinkIsNotTaken()
    {
        OriscaTest::writeFile(root->path() + "/elsewhere.pdf", "ELSEWHERE");
        // The output name exists but is a link to a file outside the work folder. The run treats
        // it as missing output, and removing the work folder leaves the link's target as it was.
        plan({QJsonObject{{"link", "出来上がり.pdf"}, {"to", root->path() + "/elsewhere.pdf"}}});
        auto out = finish(入れ直す(materials, twoFixes(), false, {}, Cancellation::none(), keeper.get()));
        QCOMPARE(out->engineError, std::optional<QString>(ReembedTexts::failed));
        QCOMPARE(OriscaTest::readFile(root->path() + "/elsewhere.pdf"), QByteArray("ELSEWHERE"));
    }

    void noEngineCreatesNothing()
    {
        // Taken out of this test's own room, which init() builds again for the next one. That no
        // work folder was made is checked in cleanup().
        QFile::remove(root->path() + QStringLiteral("/resources/engine/orisca-engine"));
        auto out = finish(入れ直す(materials, twoFixes(), false, {}, Cancellation::none(), keeper.get()));
        QCOMPARE(out->engineError,
                 std::optional<QString>(QStringLiteral("同梱エンジンが見つかりません。アプリを入れ直すと直ることがあります。")));
    }

    void cancellingTerminatesTheEngineAndRemovesTheFolder()
    {
        // This script does not end by itself, so the run can finish through the cancellation
        // alone.
        plan({step("wait_for_term", QJsonArray{"bye"})});
        Cancellation cancellation;
        auto out = std::make_shared<Outcome>();
        // finish() would wait for the end before the test could cancel, so the run is started with
        // drive().
        drive(out, 入れ直す(materials, twoFixes(), false, {}, cancellation, keeper.get()));
        // The work folder shows that the run is under way. The pause after it gives the engine
        // process time to start, so that the cancellation meets a running engine.
        QTRY_COMPARE(workFolders().size(), 1);
        QTest::qWait(200);
        cancellation.cancel();
        QTRY_VERIFY_WITH_TIMEOUT(out->done, 10000);
        QVERIFY(!out->value);
        QCOMPARE(workFolders(), QStringList());
    }

    // --- The replacement ---------------------------------------------------------

    void replacingPutsTheNewFilesInPlaceAndRefreshesTheKeptCopies()
    {
        placeFiles();
        struct stat before {};
        // A mode unlike the usual default, so the check at the end can tell kept permissions from
        // those of a newly made file.
        QCOMPARE(::chmod(QFile::encodeName(placed()).constData(), 0640), 0);
        const 差し替えた結果 r = replace();
        // The text result is a number: 1 means replaced, 0 that there was no text to replace, 2
        // that replacing failed, and 3 that the text had been edited and was left alone.
        QCOMPARE(r.テキスト, 1);
        QVERIFY(!r.控えを新しくできなかった);
        QCOMPARE(OriscaTest::readFile(placed()), QByteArray("NEW PDF"));
        QCOMPARE(OriscaTest::readFile(kept()), QByteArray("NEW PDF"));
        QCOMPARE(OriscaTest::readFile(placedText()), QByteArray("new text"));
        QCOMPARE(OriscaTest::readFile(keptText()), QByteArray("new text"));
        QCOMPARE(stagingLeft(), QStringList());
        QCOMPARE(::stat(QFile::encodeName(placed()).constData(), &before), 0);
        // The mask removes the file type and leaves the permission bits.
        QCOMPARE(before.st_mode & 07777, mode_t(0640)); // the replaced file's permissions stay
    }

    void textOutcomes()
    {
        placeFiles();
        OriscaTest::writeFile(placedText(), "edited by the user");
        // The placed text differs from its kept copy, which marks it as edited. It holds back the
        // text alone; the PDF is still replaced.
        QCOMPARE(replace().テキスト, 3);
        QCOMPARE(OriscaTest::readFile(placedText()), QByteArray("edited by the user"));
        // The kept text stays as it was, so a later run still sees that the placed text differs
        // from it.
        QCOMPARE(OriscaTest::readFile(keptText()), QByteArray("old text")); // not refreshed
        QCOMPARE(OriscaTest::readFile(placed()), QByteArray("NEW PDF"));

        placeFiles();
        // The placed text is untouched, but no new one is given, so there is nothing to put in its
        // place.
        QCOMPARE(出来上がりを差し替える(newPDF(), std::nullopt, placed(), placedText(), kept(), keptText()).テキスト, 0);
        QCOMPARE(OriscaTest::readFile(placedText()), QByteArray("old text"));

        placeFiles();
        // A text the user has removed is not created again.
        QFile::remove(placedText());
        QCOMPARE(replace().テキスト, 0);
        QVERIFY(!QFile::exists(placedText()));

        placeFiles();
        // With nothing to compare against, the text counts as unedited and is replaced, and a kept
        // copy is made from the new one.
        QFile::remove(keptText()); // no kept copy of the text: replaced, copy made
        QCOMPARE(replace().テキスト, 1);
        QCOMPARE(OriscaTest::readFile(keptText()), QByteArray("new text"));
    }

    void refusals()
    {
        placeFiles();
        OriscaTest::writeFile(placed(), "SAVED BY ANOTHER APP");
        try {
            replace();
            // Reached if no exception came; it ends the test as failed.
            QFAIL("a changed PDF was replaced");
        } catch (const EngineError& e) {
            QCOMPARE(e.message, ReembedTexts::changedElsewhere);
        }
        // The refusal comes before anything is written, so the other application's version
        // survives whole.
        QCOMPARE(OriscaTest::readFile(placed()), QByteArray("SAVED BY ANOTHER APP"));

        placeFiles();
        // The kept copy still exists but is not used to bring the PDF back; the removal is
        // respected.
        QFile::remove(placed());
        try {
            replace();
            QFAIL("a missing PDF was replaced");
        } catch (const EngineError& e) {
            QCOMPARE(e.message, ReembedTexts::outputMissing);
        }
        QVERIFY(!QFile::exists(placed()));

        // A FIFO where the PDF was: refused as changed, without blocking.
        placeFiles();
        QFile::remove(placed());
        QCOMPARE(::mkfifo(QFile::encodeName(placed()).constData(), 0600), 0);
        QVERIFY_THROWS_EXCEPTION(EngineError, replace());
        // Has to go before placeFiles() runs again: opening a FIFO for writing waits for a reader,
        // and there is none.
        QFile::remove(placed());

        // Without a kept copy there is nothing to compare: replaced.
        placeFiles();
        QFile::remove(placed());
        OriscaTest::writeFile(placed(), "SAVED BY ANOTHER APP");
        QFile::remove(kept());
        replace();
        QCOMPARE(OriscaTest::readFile(placed()), QByteArray("NEW PDF"));
        // Unlike the kept text, a kept PDF that was missing is not created by the replacement.
        QVERIFY(!QFile::exists(kept()));
        QCOMPARE(stagingLeft(), QStringList());
    }

    void aFailureAtEachStep_data()
    {
        // A list, because one row needs two steps to fail in the same run. The steps are stored as
        // ints so the column needs no registered type.
        QTest::addColumn<QList<int>>("failing"); // ReplaceTesting::Step values
        QTest::addColumn<bool>("raises");
        QTest::addColumn<QByteArray>("placedAfter");
        QTest::addColumn<QByteArray>("keptAfter");
        QTest::addColumn<int>("text");
        QTest::addColumn<QByteArray>("textAfter");
        QTest::addColumn<QByteArray>("keptTextAfter");
        QTest::addColumn<bool>("keptStale");

        using S = ReplaceTesting::Step;
        // This row and the next fail before the placed PDF has changed. The error goes to the
        // caller, and all four files keep their old contents.
        QTest::newRow("staging") << QList<int>{int(S::stagePDF)} << true << QByteArray("OLD PDF")
                                 << QByteArray("OLD PDF") << 0 << QByteArray("old text") << QByteArray("old text")
                                 << false;
        QTest::newRow("replace") << QList<int>{int(S::replacePDF)} << true << QByteArray("OLD PDF")
                                 << QByteArray("OLD PDF") << 0 << QByteArray("old text") << QByteArray("old text")
                                 << false;
        // From here on the new PDF is in place, so later failures are no longer raised. Refreshing
        // the kept copy has a second way, a plain copy onto it, and that leaves it up to date.
        QTest::newRow("kept copy refresh: copied onto it")
            << QList<int>{int(S::refreshKeptPDF)} << false << QByteArray("NEW PDF") << QByteArray("NEW PDF") << 1
            << QByteArray("new text") << QByteArray("new text") << false;
        // Both ways fail, so the kept copy is removed. An old one would differ from the new PDF,
        // and the next run would refuse with the text for a PDF changed elsewhere; without one,
        // the PDF is replaced without comparing.
        QTest::newRow("kept copy refresh and copy: removed")
            << QList<int>{int(S::refreshKeptPDF), int(S::copyOntoKeptPDF)} << false << QByteArray("NEW PDF")
            << QByteArray("<missing>") << 1 << QByteArray("new text") << QByteArray("new text") << true;
        // The PDF has already been replaced, so the failure is reported as 2 in the result. The
        // placed and the kept text both stay old and still match.
        QTest::newRow("text") << QList<int>{int(S::replaceText)} << false << QByteArray("NEW PDF")
                              << QByteArray("NEW PDF") << 2 << QByteArray("old text") << QByteArray("old text")
                              << false;
        // This step belongs to refreshing the kept text: the placed text is new and the result is
        // 1, while the kept text stays old. The next row ends the same way.
        QTest::newRow("text staging") << QList<int>{int(S::stageText)} << false << QByteArray("NEW PDF")
                                      << QByteArray("NEW PDF") << 1 << QByteArray("new text")
                                      << QByteArray("old text") << false;
        QTest::newRow("text kept copy refresh")
            << QList<int>{int(S::refreshKeptText)} << false << QByteArray("NEW PDF") << QByteArray("NEW PDF") << 1
            << QByteArray("new text") << QByteArray("old text") << false;
    }
    void aFailureAtEachStep()
    {
        QFETCH(QList<int>, failing);
        QFETCH(bool, raises);
        QFETCH(QByteArray, placedAfter);
        QFETCH(QByteArray, keptAfter);
        QFETCH(int, text);
        QFETCH(QByteArray, textAfter);
        QFETCH(QByteArray, keptTextAfter);
        QFETCH(bool, keptStale);
        placeFiles();
        // The list is captured by value, since the hook stays installed until cleanup() clears it.
        // Steps that are not in the list go through normally.
        ReplaceTesting::setStepHook([failing](ReplaceTesting::Step s) {
            if (failing.contains(int(s)))
                throw FileSystemError(ENOSPC, QStringLiteral("step"));
        });
        bool raised = false;
        差し替えた結果 r;
        try {
            r = replace();
        } catch (const FileSystemError& e) {
            raised = true;
            // The file system error arrives with its code intact, so a caller can tell a full disk
            // from other trouble.
            QCOMPARE(e.code(), ENOSPC);
        }
        QCOMPARE(raised, raises);
        QCOMPARE(OriscaTest::readFile(placed()), placedAfter); // whole, the old or the new one
        QCOMPARE(OriscaTest::readFile(kept()), keptAfter);
        // After an exception r still has its initial values, so the result is compared just for
        // runs that returned.
        if (!raises) {
            QCOMPARE(r.テキスト, text);
            QCOMPARE(r.控えを新しくできなかった, keptStale);
        }
        QCOMPARE(OriscaTest::readFile(placedText()), textAfter);
        QCOMPARE(OriscaTest::readFile(keptText()), keptTextAfter);
        // Holds for failed and successful runs alike: a staging file must not stay beside the
        // user's papers.
        QCOMPARE(stagingLeft(), QStringList());
    }

    void acrossDisksTheNewPDFIsCopiedIntoPlace()
    {
        struct statfs here {}, shm {};
        // Equal file system ids mean both paths are on one disk, where the copy across disks would
        // not be exercised. The ids are compared as bytes because their fields are not meant to be
        // read directly.
        if (::statfs("/dev/shm", &shm) != 0 || ::statfs(QFile::encodeName(root->path()).constData(), &here) != 0
            || std::memcmp(&here.f_fsid, &shm.f_fsid, sizeof here.f_fsid) == 0)
            QSKIP("no second file system at /dev/shm");
        QTemporaryDir other(QStringLiteral("/dev/shm/orisca-test-XXXXXX"));
        placeFiles();
        const QString far = other.path() + QStringLiteral("/出来上がり.pdf");
        OriscaTest::writeFile(far, "NEW PDF FROM ANOTHER DISK");
        // A rename cannot cross file systems, so the new PDF has to be copied beside its
        // destination first. No texts are passed; the case is about the PDF and its kept copy.
        出来上がりを差し替える(far, std::nullopt, placed(), std::nullopt, kept(), std::nullopt);
        QCOMPARE(OriscaTest::readFile(placed()), QByteArray("NEW PDF FROM ANOTHER DISK"));
        QCOMPARE(OriscaTest::readFile(kept()), QByteArray("NEW PDF FROM ANOTHER DISK"));
        QCOMPARE(stagingLeft(), QStringList());
    }
};

ORISCA_TEST_MAIN(ReembedRunTest)
#include "tst_reembed_run.moc"
