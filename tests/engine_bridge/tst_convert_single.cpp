/*
 * Runs single conversions against a scripted engine and checks the returned result or error, the
 * files beside the original and what stays in the work place. A test lays down the engine's steps
 * with plan(), and run() hands the convertSingle task to drive(), which sorts its ending into a
 * shared Outcome, then waits until that is done. Unlike a batch there is no event stream: progress
 * goes to a callback, and the conversion ends in one value or one exception. init() builds the
 * room and clears the dictionary, because both shape the command line that several tests compare.
 * The tests of argument order and file stems call their functions without an engine.
 */
#include "common/test_env.h"

#include "engine_bridge/convert_single.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "foundation/paths.h"
#include "foundation/user_defaults.h"
#include "review/correction_materials.h"
#include "review/dictionary_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace EngineRunner;

namespace {

// One of value, engineError, cancelled and otherError is set before done turns true. done alone
// says that the others may be read.
struct Outcome {
    std::optional<SingleResult> value;
    std::optional<QString> engineError;
    bool cancelled = false;
    std::optional<QString> otherError;
    bool done = false;
};

// The task is moved into the coroutine's own parameter and the outcome is shared, so both stay
// alive across suspensions although run() drops the task that drive() returns.
QCoro::Task<> drive(std::shared_ptr<Outcome> out, QCoro::Task<SingleResult> task)
{
    try {
        out->value = co_await std::move(task);
    } catch (const CancellationError&) {
        out->cancelled = true;
    } catch (const EngineError& e) {
        out->engineError = e.message;
    } catch (const OriscaError& e) {
        // The general handler comes after the two specific ones, so it takes just what they leave.
        // It keeps the type's name, which tells an unexpected kind of error apart from an engine
        // message.
        out->otherError = e.typeName();
    }
    // Comes after the handlers so that failures end the wait as well.
    out->done = true;
}

using OriscaTest::step;

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// This line and the next differ only in their counts, 10 against 99, so a test can see which of
// the two was kept. Neither carries an index, as one run has one document.
const QString statsLine1 = QStringLiteral(
    R"(@@STATS@@ {"stem":"scan.2024","mode":"doc","input_class":"image_only","before_chars":0,"after_chars":10,)"
    R"("made_searchable_chars":10,"layer_edit_chars":0,"est_corrected_chars":0,"nfkc_normalized_chars":0,"wrap_joined":0})");
const QString statsLine2 = QStringLiteral(
    R"(@@STATS@@ {"stem":"scan.2024","mode":"doc","input_class":"image_only","before_chars":0,"after_chars":99,)"
    R"("made_searchable_chars":99,"layer_edit_chars":0,"est_corrected_chars":0,"nfkc_normalized_chars":0,"wrap_joined":0})");

} // namespace

class TestConvertSingle : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<作業場所の係> keeper;
    QString inputs; // the folder holding the originals

    QString input(const QString& name = QStringLiteral("scan.2024.pdf"))
    {
        const QString path = inputs + u'/' + name;
        // Writes the file just once. Tests call input() again after a run to get the path, and
        // rewriting it then would hide a conversion that had changed the original.
        if (!QFileInfo::exists(path)) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("ORIGINAL");
        }
        return path;
    }

    void plan(const QJsonArray& steps) { OriscaTest::setScriptedEnginePlan(root->path(), steps); }

    // Runs to the end.
    std::shared_ptr<Outcome> run(const QString& in, bool wantText, PaperMode paper, SaveOptions options = {},
                                 ProgressFunction progress = {}, Cancellation cancellation = Cancellation::none())
    {
        auto out = std::make_shared<Outcome>();
        // The conversion starts inside this call, so the plan and the input have to be ready
        // before run() is entered.
        drive(out, convertSingle(in, wantText, options, paper, progress, cancellation, keeper.get(),
                                  correctionReadyExtras()));
        OriscaTest::waitForEnd(out->done);
        return out;
    }

    // Work folders (not kept copies) left in the work place.
    QStringList leftovers() const { return OriscaTest::runWorkFolders(*keeper); }

    // A successful engine for `stem`, writing the PDF, the text (when `withText`) and the OCR record.
    QJsonArray successfulEngine(bool withText = true)
    {
        // {stem} is left for the scripted engine to fill in, so one plan serves scan.2024.pdf and
        // other.pdf alike. The chatter line has no marker and must not turn into progress. A plan
        // without an exit step ends with code 0.
        QJsonArray steps{step("print", u"@@PHASE@@ ocr"_qs), step("print", u"engine chatter"_qs),
                         QJsonObject{{"write", "{stem}_OCR.pdf"}, {"text", QString::fromLatin1(OriscaTest::tinyPdf("SEARCHABLE"))}},
                         QJsonObject{{"copy", "_work/{stem}/ocr"}, {"from", OriscaTest::fixturesDir() + "/ocr/record"}}};
        if (withText)
            steps.append(QJsonObject{{"write", "{stem}.txt"}, {"text", "TEXT"}});
        return steps;
    }

private slots:
    void init()
    {
        OriscaTest::prepareScriptedEngineRoom(root, keeper);
        // Answering true for any path lets a copy of the original be kept. With false, 記録.控え comes
        // back empty and no correction materials are stored.
        keeper->set同じディスクか判定([](const QString&) { return true; });
        inputs = root->path() + QStringLiteral("/in");
        QVERIFY(QDir().mkpath(inputs));
        // A dictionary left from an earlier test would count as switched on and add two arguments
        // to the command line.
        QFile::remove(DictionaryStore::fileURL());
    }

    // The leftovers are compared once, without waiting, so convertSingle must have removed its
    // folder by the time its task completes. A batch is given up to 10 seconds for this.
    void cleanup()
    {
        // After every run, successful or not, no work folder remains.
        QCOMPARE(leftovers(), QStringList());
        keeper->控えを全部捨てる();
        keeper.reset();
        root.reset();
    }

    void commandLineOrder_data()
    {
        QTest::addColumn<int>("paper");
        QTest::addColumn<bool>("wantText");
        QTest::addColumn<bool>("dictionary");
        QTest::addColumn<QStringList>("tail");
        // The book mode is expressed by leaving --mode out; the other three name theirs. The tails
        // also fix the order: mode, then text, then dictionary.
        QTest::newRow("book") << int(PaperMode::book) << false << false << QStringList();
        QTest::newRow("doc") << int(PaperMode::doc) << false << false << QStringList{"--mode", "doc"};
        QTest::newRow("receipt, text, dictionary")
            << int(PaperMode::receipt) << true << true << QStringList{"--mode", "receipt", "--txt", "--dict", "/w/d.json"};
        QTest::newRow("card, text") << int(PaperMode::card) << true << false << QStringList{"--mode", "card", "--txt"};
    }
    void commandLineOrder()
    {
        QFETCH(int, paper);
        QFETCH(bool, wantText);
        QFETCH(bool, dictionary);
        QFETCH(QStringList, tail);
        const auto args = convertCommand(u"/in/a b.pdf"_qs, u"/w"_qs, PaperMode(paper), wantText,
                                         dictionary ? std::optional<QString>(u"/w/d.json"_qs) : std::nullopt);
        // The path with a space stays one list element without quotes, because the arguments go to
        // the process as a list and not through a shell.
        QCOMPARE(args, QStringList({"/in/a b.pdf", "--outdir", "/w", "--keep-work"}) + tail);
    }

    void stemKeepsInnerDots()
    {
        // Just the last suffix goes. Cutting at the first dot would give "scan", and the engine's
        // output would then be sought under the wrong name. ".pdf" stays whole, as removing it
        // would leave an empty stem.
        QCOMPARE(stemOf(u"/x/scan.2024.pdf"_qs), u"scan.2024"_qs);
        QCOMPARE(stemOf(u"/x/請求書.PDF"_qs), u"請求書"_qs);
        QCOMPARE(stemOf(u"/x/noext"_qs), u"noext"_qs);
        QCOMPARE(stemOf(u"/x/.pdf"_qs), u".pdf"_qs);
    }

    void dictionaryOnlyWhenSwitchedOnAndPresent()
    {
        // The first of three states: no file means no dictionary. With a file and no setting it is
        // active, so the switch counts as on until it is set to false.
        QCOMPARE(DictionaryStore::activeFile(), std::nullopt);
        QVERIFY(QDir().mkpath(Paths::dataFolder()));
        {
            QFile d(DictionaryStore::fileURL());
            QVERIFY(d.open(QIODevice::WriteOnly));
            d.write("{}");
        }
        QCOMPARE(DictionaryStore::activeFile(), std::optional<QString>(DictionaryStore::fileURL()));
        {
            auto defaults = openUserDefaults();
            defaults->setValue(u"dictionaryEnabled"_qs, false);
        }
        QCOMPARE(DictionaryStore::activeFile(), std::nullopt);
        // Switched off, the engine gets no dictionary.
        const QString record = root->path() + QStringLiteral("/argv.json");
        QJsonArray steps = successfulEngine(false);
        // Put in front so that the arguments are recorded before the engine produces its output.
        steps.prepend(step("record", record));
        plan(steps);
        const auto out = run(input(), false, PaperMode::book);
        QVERIFY(out->value);
        const QJsonArray argv = QJsonDocument::fromJson(readAll(record).toUtf8()).object().value("argv").toArray();
        // Input, --outdir, the work folder and --keep-work make four. A dictionary would have
        // raised this to six.
        QCOMPARE(argv.size(), 4);
        {
            auto defaults = openUserDefaults();
            // Removes the key instead of writing true, which returns to the unset state that the
            // other tests start from.
            defaults->remove(u"dictionaryEnabled"_qs);
        }
    }

    void successPlacesOutputsAndKeepsEverythingInOrder()
    {
        // The dictionary is on and exists: its copy goes to the engine.
        QVERIFY(QDir().mkpath(Paths::dataFolder()));
        {
            QFile d(DictionaryStore::fileURL());
            QVERIFY(d.open(QIODevice::WriteOnly));
            d.write(R"({"版":1,"置換":[]})");
        }
        const QString record = root->path() + QStringLiteral("/argv.json");
        QJsonArray steps = successfulEngine();
        steps.prepend(step("record", record));
        // The marker lines mix good and bad values on purpose. The second statistics line replaces
        // the first, the empty name does not wipe out 提案, and the two unusable fields lines leave
        // the valid one in place.
        steps.append(step("print", statsLine1));
        steps.append(step("print", uR"(@@NAME@@ {"name":"提案"})"_qs));
        steps.append(step("print", uR"(@@NAME@@ {"name":""})"_qs));
        steps.append(step("print", statsLine2));
        steps.append(step("print", uR"(@@FIELDS@@ {"fields":{"タイトル":"水道料金のお支払い","予定":[{"種類":"期限","開始":"2025-04-30"}]}})"_qs));
        steps.append(step("print", uR"(@@FIELDS@@ {"fields":"not an object"})"_qs));
        steps.append(step("print", uR"(@@FIELDS@@ {broken)"_qs));
        plan(steps);

        QList<Progress> reports;
        // The callback may capture reports by reference, because run() does not return before the
        // conversion has ended.
        const auto out = run(input(), true, PaperMode::receipt, {}, [&](const Progress& p) { reports << p; });
        QVERIFY2(out->value, qPrintable(out->engineError.value_or(u"no result"_qs)));
        const SingleResult& r = *out->value;

        // The command line as the engine saw it.
        const QJsonArray argv = QJsonDocument::fromJson(readAll(record).toUtf8()).object().value("argv").toArray();
        // The input, --outdir with its folder, --keep-work, --mode with receipt, --txt, and --dict
        // with its file make nine.
        QCOMPARE(argv.size(), 9);
        QCOMPARE(argv[0].toString(), input());
        QCOMPARE(argv[1].toString(), u"--outdir"_qs);
        const QString work = argv[2].toString();
        QVERIFY(QFileInfo(work).fileName().startsWith(u"orisca-"_qs));
        QCOMPARE(QFileInfo(work).absolutePath(), keeper->置き場());
        QCOMPARE(argv[3].toString(), u"--keep-work"_qs);
        QCOMPARE(argv[4].toString(), u"--mode"_qs);
        QCOMPARE(argv[5].toString(), u"receipt"_qs);
        QCOMPARE(argv[6].toString(), u"--txt"_qs);
        QCOMPARE(argv[7].toString(), u"--dict"_qs);
        // The engine reads a copy inside the work folder, not the stored dictionary, so a later
        // edit cannot change what this conversion used. The same copy is found again among the
        // materials below.
        QCOMPARE(argv[8].toString(), work + u"/変換したときの辞書.json"_qs);
        // The folder is already gone here, so the PDF, the text and the materials checked below
        // must have been brought out of it before the result was returned.
        QVERIFY(!QFileInfo::exists(work));

        QCOMPARE(r.pdf, inputs + u"/scan.2024_orisca.pdf"_qs);
        QCOMPARE(readAll(r.pdf), QString::fromLatin1(OriscaTest::tinyPdf("SEARCHABLE")));
        QCOMPARE(r.txt, std::optional<QString>(inputs + u"/scan.2024_orisca.txt"_qs));
        // With the default save options the output goes beside the original, whose content stays
        // as it was.
        QCOMPARE(readAll(input()), u"ORIGINAL"_qs);
        QVERIFY(r.ocr);
        QCOMPARE(r.ocr->pages.size(), 2);
        QVERIFY(r.stats);
        QCOMPARE(r.stats->afterChars, qint64(99)); // the later line wins
        QCOMPARE(r.name, std::optional<QString>(u"提案"_qs));
        QVERIFY(r.記録.控え);
        QVERIFY(r.記録.番号);
        // The last valid fields line; the broken ones after it change nothing.
        QVERIFY(r.予定);
        QCOMPARE(r.予定->題, std::optional<QString>(u"水道料金のお支払い"_qs));
        QCOMPARE(r.予定->予定.size(), 1);
        QCOMPARE(r.予定->予定[0].開始, u"2025-04-30"_qs);
        // The engine sent no 件名. It is put together from the タイトル, a space and 納期限 for an entry
        // whose 種類 is 期限.
        QCOMPARE(r.予定->予定[0].件名, u"水道料金のお支払い 納期限"_qs);
        // Just the phase line counts as progress. Chatter, statistics, names and fields do not
        // reach the callback.
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports[0].label, u"文字を読み取り中…"_qs);

        // The correction materials beside the kept copy.
        const auto materials = 直しの材料::探す(r.記録.控え);
        QVERIFY(materials);
        QVERIFY(materials->変換したときの辞書());
        QCOMPARE(readAll(materials->中の(材料の名前::書き出したテキスト)), u"TEXT"_qs);
        QVERIFY(QFileInfo(materials->中の(材料の名前::読み取りの記録)).isDir());
    }

    void textFileOnlyWhenWantedAndWritten()
    {
        plan(successfulEngine(false));
        auto out = run(input(), true, PaperMode::book);
        QVERIFY(out->value);
        // Asked for but not written: the missing text is no failure, and the result simply has
        // none.
        QCOMPARE(out->value->txt, std::nullopt);

        plan(successfulEngine(true));
        // The opposite case, written but not asked for. Another input name is used so that the
        // first run's output cannot influence this one.
        out = run(input(u"other.pdf"_qs), false, PaperMode::book);
        QVERIFY(out->value);
        QCOMPARE(out->value->txt, std::nullopt);
        QVERIFY(!QFileInfo::exists(inputs + u"/other_orisca.txt"_qs));
    }

    void noKeptCopyKeepsNoMaterials()
    {
        keeper->set同じディスクか判定([](const QString&) { return false; });
        plan(successfulEngine());
        const auto out = run(input(), true, PaperMode::doc);
        QVERIFY(out->value);
        // The reading is still returned although nothing is stored: it comes from the run itself
        // and not from the kept materials. The work place must end up completely empty.
        QVERIFY(out->value->ocr);
        QVERIFY(!out->value->記録.控え);
        QCOMPARE(QDir(keeper->置き場()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void unreadableRecordStillSucceeds()
    {
        // The PDF is good but the page record is not JSON. The record is an extra, so the
        // conversion succeeds without a reading, and no materials are stored for it.
        plan({QJsonObject{{"write", "{stem}_OCR.pdf"}, {"text", QString::fromLatin1(OriscaTest::tinyPdf())}},
              QJsonObject{{"write", "_work/{stem}/ocr/page1.json"}, {"text", "not json"}}});
        const auto out = run(input(), false, PaperMode::doc);
        QVERIFY(out->value);
        QVERIFY(!out->value->ocr);
        QVERIFY(!直しの材料::探す(out->value->記録.控え));
    }

    void failures_data()
    {
        QTest::addColumn<QJsonArray>("steps");
        QTest::addColumn<QString>("message");
        const QString failed = EngineTexts::conversionFailed;
        // The PDF exists but the exit code is 3, and the code decides: the finished file is thrown
        // away with the work folder. The next row is the reverse, code 0 with no PDF, and fails
        // just the same.
        QTest::newRow("non-zero exit with output")
            << QJsonArray{QJsonObject{{"write", "{stem}_OCR.pdf"}, {"text", QString::fromLatin1(OriscaTest::tinyPdf())}}, step("print", u"boom"_qs),
                          step("exit", 3)}
            << failed;
        QTest::newRow("exit 0 without output") << QJsonArray{step("print", u"nothing written"_qs)} << failed;
        // The default input has the stem scan.2024, so scan_OCR.pdf is not accepted as its output
        // even though it is a valid PDF in the right folder.
        QTest::newRow("output under another stem")
            << QJsonArray{QJsonObject{{"write", "scan_OCR.pdf"}, {"text", QString::fromLatin1(OriscaTest::tinyPdf())}}} << failed;
        // The engine said why: a full disk is named.
        QTest::newRow("engine's full disk")
            << QJsonArray{step("print", u"書き込めませんでした（ディスクがいっぱいです）: /w/scan_OCR.pdf"_qs), step("exit", 1)}
            << failed + u'\n' + UserTexts::diskFull;
        // The full disk is recognised in two wordings, the engine's own sentence and the system's
        // "No space left on device" as passed on by a library. Both add the same second line to
        // the general message.
        QTest::newRow("a library's full disk")
            << QJsonArray{step("print", u"qpdf: /w/scan_OCR.pdf: No space left on device"_qs), step("exit", 1)}
            << failed + u'\n' + UserTexts::diskFull;
    }
    void failures()
    {
        QFETCH(QJsonArray, steps);
        QFETCH(QString, message);
        plan(steps);
        const auto out = run(input(), true, PaperMode::doc);
        QCOMPARE(out->engineError, std::optional<QString>(message));
        QCOMPARE(readAll(input()), u"ORIGINAL"_qs);
        // The listing shows that no partial output was left beside the original, in whichever way
        // the engine failed.
        QCOMPARE(QDir(inputs).entryList(QDir::Files), QStringList{u"scan.2024.pdf"_qs});
    }

    void missingEngineOrInput()
    {
        plan(successfulEngine());
        // The path is built by hand because input() would create the file. The engine is in order
        // here, so the message comes from the check of the input, and it names the file without
        // its folder.
        auto out = run(inputs + u"/gone.pdf"_qs, false, PaperMode::doc);
        QCOMPARE(out->engineError, std::optional<QString>(u"入力ファイルが存在しません: gone.pdf"_qs));

        // Without the execute permission the engine counts as missing although its file is there.
        QFile(Paths::resourcesFolder() + u"/engine/orisca-engine"_qs).setPermissions(QFile::ReadOwner);
        out = run(input(), false, PaperMode::doc);
        QCOMPARE(out->engineError, std::optional<QString>(EngineTexts::engineMissing));
        Paths::setResourcesFolder(root->path() + u"/nowhere"_qs);
        QCOMPARE(engineExecutableURL(), std::nullopt);
    }

    void engineThatCannotStart()
    {
        // The engine's file exists, but the interpreter named in its first line does not, so the
        // process cannot be started. That has to end as an engine error and not leave the task
        // waiting.
        OriscaTest::writeScript(Paths::resourcesFolder() + u"/engine/orisca-engine"_qs, "#!/nonexistent/interpreter\n");
        const auto out = run(input(), false, PaperMode::doc);
        QVERIFY(out->engineError);
        QVERIFY(!out->value);
    }

    void placingFailsRemovesTheWorkFolder()
    {
        plan(successfulEngine());
        // Replacing without a second option is refused when the output is placed, after the engine
        // has succeeded. The original must still be intact then, and cleanup() checks that the
        // work folder went despite the error.
        const auto out = run(input(), true, PaperMode::doc, SaveOptions{SaveMode::replace, std::nullopt});
        QCOMPARE(out->engineError, std::optional<QString>(noBackupFolderMessage));
        QCOMPARE(readAll(input()), u"ORIGINAL"_qs);
    }

    void cancelledBeforeTheStartRunsNothing()
    {
        const QString record = root->path() + QStringLiteral("/argv.json");
        plan({step("record", record)});
        Cancellation cancellation;
        cancellation.cancel();
        const auto out = run(input(), false, PaperMode::doc, {}, {}, cancellation);
        QVERIFY(out->cancelled);
        // Cancelling beforehand ends as a cancellation, and the absent record shows that the
        // engine did not run.
        QVERIFY(!QFileInfo::exists(record));
    }

    void cancelledWhileRunningFailsLikeAnEngine()
    {
        // The PDF is already written when the engine waits for termination, so the test shows that
        // a complete output is not placed after a cancellation.
        plan({step("print", u"@@PHASE@@ render"_qs), QJsonObject{{"write", "{stem}_OCR.pdf"}, {"text", QString::fromLatin1(OriscaTest::tinyPdf())}},
              step("wait_for_term", QJsonArray{u"terminated"_qs})});
        Cancellation cancellation;
        const auto out =
            run(input(), false, PaperMode::doc, {}, [cancellation](const Progress&) { cancellation.cancel(); },
                cancellation);
        // Once the engine is running, cancelling stops it, and the ending is reported as a failed
        // conversion, not as cancelled. A batch behaves differently and reports the cancellation
        // itself.
        QCOMPARE(out->engineError, std::optional<QString>(EngineTexts::conversionFailed));
        QCOMPARE(QDir(inputs).entryList(QDir::Files), QStringList{u"scan.2024.pdf"_qs});
    }
};

ORISCA_TEST_MAIN(TestConvertSingle)
#include "tst_convert_single.moc"
