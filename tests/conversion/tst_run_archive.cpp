// The archive run through the view model, with a scripted archive script in
// the resources folder: what the script receives for photo and PDF jobs,
// what an outcome does to its job (done in the vault, kept copy, identity,
// history line, calendar question), failures, cancelling, the redaction
// run's blacked-out papers, and the start button's vault route.

#include "archive/obsidian_settings.h"
#include "archive/archive_runner.h"
#include "common/recording_desktop.h"
#include "common/test_env.h"
#include "conversion/app_settings.h"
#include "conversion/archive_run.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/history.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace {

// canArchive asks the real ObsidianArchive, so init() has to prepare that before a model starts a
// run; the other services give fixed answers. The text layer probe returns a future that is
// already finished and says OCR is needed, so no PDF is opened for it.
ConversionViewModel::Services vaultServices()
{
    ConversionViewModel::Services s;
    s.archiveToolsPresent = [] { return true; };
    s.canArchive = [] { return ObsidianArchive::canArchive(); };
    s.engineAvailable = [] { return true; };
    s.probeTextLayer = [](const QString&) {
        return QtFuture::makeReadyFuture(TextLayerProbe::Verdict::needsOCR({}));
    };
    return s;
}

// Sets the input path and leaves the rest of the Job at its defaults. The path need not exist: the
// tests here hand over names of files they never create.
Job jobFor(const QString& input)
{
    Job job;
    job.input = input;
    return job;
}

// One step of a plan: the script prints this line. The outer braces make the object, the inner
// pair its single key and value.
QJsonObject print(const QString& line)
{
    return {{QStringLiteral("print"), line}};
}

} // namespace

// The tests steer a child script through two files in the temporary folder: setPlan() writes
// plan.json with the steps the script goes through, and a "record" step leaves the received
// arguments in record.json for recordedArgs(). What the run made of the script's output is then
// read from the model, the vault folder and the history.
class RunArchiveTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root_;
    // Lies inside root_, so each test starts with an empty vault and the papers filed by the test
    // before are gone.
    QString vault_;
    // A member because DesktopServices gets its address: it has to outlive every model the tests
    // create.
    RecordingDesktop desktop_;

    // Usable only after init() has created root_, which is null before that.
    QString path(const QString& relative) const { return root_->path() + QLatin1Char('/') + relative; }

    // Replaces the whole plan. init() puts this path into the script's environment, so a test has
    // to call this before it starts the run.
    void setPlan(const QJsonArray& steps)
    {
        OriscaTest::writeFile(path(QStringLiteral("plan.json")), QJsonDocument(steps).toJson());
    }

    // A plan that files the paper under `name` and prints the result `extra`.
    QJsonArray filing(const QString& name, QJsonObject extra = {})
    {
        // For the name "a" the note is <vault>/2025/a.md and the PDF <vault>/_添付/2025/a.pdf. The
        // same two strings go into the printed result and into the write steps, so the reported
        // paths and the files on disk cannot drift apart.
        const QString note = vault_ + QStringLiteral("/2025/") + name + QStringLiteral(".md");
        const QString pdf = vault_ + QStringLiteral("/_添付/2025/") + name + QStringLiteral(".pdf");
        extra.insert(QStringLiteral("note"), note);
        extra.insert(QStringLiteral("pdf"), pdf);
        // The order matters: the arguments are recorded first, both files are written next, and
        // the result that names them comes last, so the files exist when the run reads it. Compact
        // JSON keeps the result on one line; the indented form would break it into several.
        return {QJsonObject{{QStringLiteral("record"), path(QStringLiteral("record.json"))}},
                print(QStringLiteral("@@段階@@ ノート")),
                QJsonObject{{QStringLiteral("write"), note}, {QStringLiteral("text"), QStringLiteral("---\n---\n")}},
                QJsonObject{{QStringLiteral("write"), pdf}, {QStringLiteral("text"), QStringLiteral("%PDF-1.4\n")}},
                print(QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact)))};
    }

    // Needs a plan that starts with a "record" step, as filing() builds it. Content that is not a
    // JSON object with an "argv" array gives an empty list, not an error.
    QStringList recordedArgs() const
    {
        QStringList args;
        const QJsonObject r = QJsonDocument::fromJson(OriscaTest::readFile(path(QStringLiteral("record.json")))).object();
        for (const QJsonValue& v : r.value(QStringLiteral("argv")).toArray())
            args << v.toString();
        return args;
    }

    // startRun() has to set isRunning before it returns; the rest happens in the event loop, which
    // the QTRY macro keeps turning while it waits. A check that fails in here leaves only this
    // helper, and the calling test goes on to its own checks.
    static void runToEnd(ConversionViewModel& model)
    {
        model.startRun();
        QVERIFY(model.isRunning.get());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 20000);
    }

private slots:
    void initTestCase() { DesktopServices::setCurrent(&desktop_); }

    void init()
    {
        // Assigning the new folder destroys the previous QTemporaryDir, which deletes the last
        // test's files with it.
        root_ = std::make_unique<QTemporaryDir>();
        QVERIFY(root_->isValid());
        vault_ = path(QStringLiteral("vault"));
        QVERIFY(QDir().mkpath(vault_));
        const QString resources = path(QStringLiteral("resources"));
        OriscaTest::writeFile(resources + QStringLiteral("/archive-drop/archive_drop.py"),
                              OriscaTest::readFile(OriscaTest::fixturesDir()
                                                   + QStringLiteral("/archive/scripted_archive.py")));
        for (const char* part : {"archive-drop/Textrum", "p1/structured.py", "obsidian-note/make_note.py"})
            OriscaTest::writeFile(resources + QLatin1Char('/') + QString::fromUtf8(part), {});
        Paths::setResourcesFolder(resources);
        // The only candidate is this absolute path, so the tests need a Python interpreter exactly
        // there.
        ObsidianArchive::setPythonCandidates({QStringLiteral("/usr/bin/python3")});
        ObsidianArchive::setVault(vault_);
        // Child processes inherit this process's environment, which is how the script learns where
        // its plan is. encodeName() turns the path into the bytes used for file names.
        qputenv("ORISCA_SCRIPTED_ARCHIVE_PLAN", QFile::encodeName(path(QStringLiteral("plan.json"))));
        // Settings and history are shared by the whole process and outlast a test: one test
        // switches the question off, and several count history lines from zero.
        AppSettings::shared().予定を聞く = true;
        clearHistory();
    }

    void photoJobIsFiledWithItsTitleAndPhotos()
    {
        ConversionViewModel model(vaultServices());
        model.destination = Destination::archive;
        Job photos = jobFor(path(QStringLiteral("a.jpg")));
        photos.extraPhotos = {path(QStringLiteral("b.jpg")), path(QStringLiteral("c.jpg"))};
        photos.confirmedTitle = QStringLiteral("ネコソギ 粒剤");
        model.jobs = QList<Job>{photos};
        // A result line inside a result: the marker and its JSON travel as one string value, and
        // filing() escapes the quotes again when it serializes the outer object.
        const QString stats = QStringLiteral(
            "@@STATS@@ {\"stem\":\"a\",\"mode\":\"doc\",\"input_class\":\"image_only\",\"before_chars\":0,"
            "\"after_chars\":40,\"made_searchable_chars\":40,\"layer_edit_chars\":0,\"est_corrected_chars\":0,"
            "\"nfkc_normalized_chars\":0,\"wrap_joined\":0}");
        // Two entries of different shape: a 期限 with just a date, and a 予約 with a start and an end
        // time. The checks at the end follow each into its own draft.
        setPlan(filing(QStringLiteral("ネコソギ 粒剤"),
                       {{QStringLiteral("判定"), QStringLiteral("写真")},
                        {QStringLiteral("効果"), stats},
                        {QStringLiteral("要約文"), QStringLiteral("粒の除草剤です。")},
                        {QStringLiteral("予定"),
                         QJsonArray{QJsonObject{{QStringLiteral("種類"), QStringLiteral("期限")},
                                                {QStringLiteral("件名"), QStringLiteral("支払い")},
                                                {QStringLiteral("開始"), QStringLiteral("2025-05-01")}},
                                    QJsonObject{{QStringLiteral("種類"), QStringLiteral("予約")},
                                                {QStringLiteral("件名"), QStringLiteral("歯科")},
                                                {QStringLiteral("開始"), QStringLiteral("2025-05-02T09:30")},
                                                {QStringLiteral("終了"), QStringLiteral("2025-05-02T10:00")}}}}}));
        runToEnd(model);

        const QStringList args = recordedArgs();
        // Compares everything from the first --also to the end, so order and completeness count.
        // The job's own input a.jpg is not repeated as --also, and the title stays one argument
        // despite its space.
        QCOMPARE(args.mid(args.indexOf(QStringLiteral("--also"))),
                 (QStringList{QStringLiteral("--also"), path(QStringLiteral("b.jpg")), QStringLiteral("--also"),
                              path(QStringLiteral("c.jpg")), QStringLiteral("--name=ネコソギ 粒剤")}));
        const Job& job = model.jobs->front();
        // get_if gives null for any other state, so the check has to stand before the first use of
        // the pointer.
        const auto* done = std::get_if<JobStates::done>(&job.state);
        QVERIFY(done);
        const QString pdf = vault_ + QStringLiteral("/_添付/2025/ネコソギ 粒剤.pdf");
        QCOMPARE(done->pdf, pdf);
        QVERIFY(done->記録.控え && QFileInfo::exists(*done->記録.控え));
        QVERIFY(done->記録.番号);
        QVERIFY(done->stats && done->stats->madeSearchableChars == 40);
        QVERIFY(job.archive && job.archive->verdict == QStringLiteral("写真"));
        QCOMPARE(model.completed.get(), 1);
        const QList<HistoryEntry> history = loadHistory();
        QCOMPARE(history.size(), 1);
        // The history keeps the name of the input, not the title the paper was filed under.
        QCOMPARE(history.front().fileName, QStringLiteral("a.jpg"));

        // One question for the paper: a reminder for the whole day and a timed event.
        QVERIFY(model.予定の確認中->has_value());
        const 予定の確認& asked = *model.予定の確認中.get();
        QCOMPARE(asked.jobID, job.id);
        QCOMPARE(asked.紙の名前, QStringLiteral("ネコソギ 粒剤"));
        QVERIFY(asked.書庫の紙);
        QCOMPARE(asked.下書き.size(), 2);
        QCOMPARE(asked.下書き[0].入れる先, 入れる先::リマインダー);
        QVERIFY(asked.下書き[0].終日);
        // "2025-05-01" has no time, so the draft is marked as a whole day and its start is set to
        // 09:00.
        QCOMPARE(asked.下書き[0].開始時刻.time(), QTime(9, 0));
        QCOMPARE(asked.下書き[1].入れる先, 入れる先::カレンダー);
        QCOMPARE(asked.下書き[1].終了時刻.time(), QTime(10, 0));
        QVERIFY(asked.下書き[0].メモ.contains(QStringLiteral("粒の除草剤です。")));
        // The key joins the entry's title and start with a bar: 支払い and 2025-05-01 give
        // "支払い|2025-05-01".
        QCOMPARE(asked.下書き[0].元の鍵, QStringLiteral("支払い|2025-05-01"));
    }

    void pdfJobGetsNoNameAndNoPhotosAndNoQuestionWhenAskingIsOff()
    {
        AppSettings::shared().予定を聞く = false;
        ConversionViewModel model(vaultServices());
        model.destination = Destination::archive;
        Job pdf = jobFor(path(QStringLiteral("請求書.pdf")));
        // A confirmed title is set on purpose: for a PDF it must not reach the script.
        pdf.confirmedTitle = QStringLiteral("使われない題");
        model.jobs = QList<Job>{pdf};
        setPlan(filing(QStringLiteral("請求書"),
                       {{QStringLiteral("予定"), QJsonArray{QJsonObject{{QStringLiteral("種類"), QStringLiteral("期限")},
                                                                        {QStringLiteral("件名"), QString()},
                                                                        {QStringLiteral("開始"), QStringLiteral("2025-05-01")}}}}}));
        runToEnd(model);
        const QStringList args = recordedArgs();
        QVERIFY(!args.contains(QStringLiteral("--also")));
        // The name would arrive as "--name=...", which contains() on the list would miss because
        // it compares whole arguments. Joining them first makes this a search for the text
        // anywhere.
        QVERIFY(!args.join(u'\n').contains(QStringLiteral("--name")));
        QVERIFY(std::holds_alternative<JobStates::done>(model.jobs->front().state));
        QVERIFY(!model.予定の確認中->has_value() && model.予定の待ち->isEmpty());
        QVERIFY(loadHistory().isEmpty()); // no statistics, no history line
    }

    void failuresCountAndShowTheScriptsText()
    {
        ConversionViewModel model(vaultServices());
        model.destination = Destination::archive;
        model.jobs = QList<Job>{jobFor(path(QStringLiteral("a.pdf"))), jobFor(path(QStringLiteral("b.pdf")))};
        // Both jobs meet the same plan: the error is printed as JSON, then the script exits with
        // 1. The job has to show the printed text.
        setPlan({print(QStringLiteral("{\"error\":\"PDFを開けませんでした\"}")), QJsonObject{{QStringLiteral("exit"), 1}}});
        runToEnd(model);
        for (const Job& job : model.jobs.get())
            QCOMPARE(std::get<JobStates::failed>(job.state).message, QStringLiteral("PDFを開けませんでした"));
        // A failed job counts as completed, unlike a cancelled one in the next test.
        QCOMPARE(model.completed.get(), 2);
        QCOMPARE(model.runButtonTitle(), QStringLiteral("Obsidian書庫に入れる")); // failed jobs can run again
    }

    void cancellingPutsThePaperBackOrFailsAWatchedOne()
    {
        // Both rounds run inside one test, so init() does not come between them and they share the
        // folder and the vault.
        for (const bool watched : {false, true}) {
            ConversionViewModel model(vaultServices());
            model.destination = Destination::archive;
            Job first = jobFor(path(QStringLiteral("a.pdf")));
            if (watched) {
                // The watched job is already failed and is still taken up by the run. Its old
                // message differs from the expected one, so the later comparison proves that
                // cancelling wrote a new text.
                first.state = JobStates::failed{QStringLiteral("前の失敗")};
                first.見張り = 見張りの控え{見えたファイル{QStringLiteral("a.pdf"), 1, 2, 3, false}, std::nullopt,
                                           見張りの種類::書庫};
            }
            model.jobs = QList<Job>{first, jobFor(path(QStringLiteral("b.pdf")))};
            // After the phase line the script waits to be terminated, which keeps the first job in
            // the middle of its work until cancelRun() is called.
            setPlan({print(QStringLiteral("@@段階@@ 仕分け")),
                     QJsonObject{{QStringLiteral("wait_for_term"), QJsonArray{}}}});
            model.startRun();
            // The label changes once the run has read the script's first line. Waiting for it
            // makes sure the cancel meets a running script.
            QTRY_COMPARE(model.phaseLabel.get(), QStringLiteral("紙かどうかを調べています…"));
            model.cancelRun();
            QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 10000);
            if (watched)
                QCOMPARE(std::get<JobStates::failed>(model.jobs->at(0).state).message, ArchiveRunTexts::cancelledWatched);
            else
                QVERIFY(std::holds_alternative<JobStates::pending>(model.jobs->at(0).state));
            QVERIFY(std::holds_alternative<JobStates::pending>(model.jobs->at(1).state)); // never started
            QCOMPARE(model.completed.get(), 0);
        }
    }

    void blackedOutPaperIsRecordedWithoutStatistics()
    {
        ConversionViewModel model(vaultServices());
        model.jobs = QList<Job>{jobFor(path(QStringLiteral("a.pdf")))};
        // archiveRedactedPDF() is called directly, without startRun(), so the running flag is set
        // by hand.
        model.isRunning = true;
        setPlan(filing(QStringLiteral("a"), {{QStringLiteral("効果"), QStringLiteral("@@STATS@@ {}")}}));
        bool finished = false;
        // The coroutine gets what it needs as parameters, since those are copied into its frame
        // and stay valid while it is suspended. `done` points at a local of the test, which waits
        // for it.
        auto task = [](QPointer<ConversionViewModel> m, QUuid id, QString file, bool* done) -> QCoro::Task<> {
            auto filing = ArchiveRun::archiveRedactedPDF(m, id, file, Cancellation::none());
            co_await std::move(filing);
            *done = true;
        };
        auto running = task(&model, model.jobs->front().id, path(QStringLiteral("to-vault/a.pdf")), &finished);
        QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
        const Job& job = model.jobs->front();
        QVERIFY(job.archive && job.archive->黒塗りして入れた);
        // The plan does contain an 効果 line, yet the finished job carries no statistics, and
        // without them no history line is written.
        QVERIFY(!std::get<JobStates::done>(job.state).stats);
        QVERIFY(loadHistory().isEmpty());
    }

    void startTakesTheVaultRoute()
    {
        ConversionViewModel model(vaultServices());
        model.destination = Destination::archive;
        // One untitled photo holds back the whole list, including the PDF that could run by
        // itself.
        Job untitled = jobFor(path(QStringLiteral("p.jpg")));
        model.jobs = QList<Job>{jobFor(path(QStringLiteral("a.pdf"))), untitled};
        model.startRun(); // a photo job without a title: nothing starts
        QVERIFY(!model.isRunning.get());

        // A vault inside a repository with an unconfirmed push destination asks first.
        model.jobs = QList<Job>{jobFor(path(QStringLiteral("a.pdf")))};
        OriscaTest::writeFile(vault_ + QStringLiteral("/.git/config"),
                              "[remote \"origin\"]\n\turl = git@github.com:a/notes.git\n");
        model.startRun();
        QVERIFY(!model.isRunning.get());
        QVERIFY(model.git確かめ->has_value());
        setPlan(filing(QStringLiteral("a")));
        // A copy, because finishGitCheck() gets the request while the model's own is being
        // dropped.
        const Git確かめの依頼 request = *model.git確かめ.get();
        model.finishGitCheck(request, true); // confirmed: the run starts
        QVERIFY(model.isRunning.get());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 20000);
        QVERIFY(std::holds_alternative<JobStates::done>(model.jobs->front().state));
        QCOMPARE(model.runButtonTitle(), QStringLiteral("Obsidian書庫に入れました"));
    }
};

ORISCA_TEST_MAIN(RunArchiveTest)
#include "tst_run_archive.moc"
