// The conversion run end to end through the view model, with a scripted
// engine in the resources folder: a single run, batches of books, skipped
// digital PDFs, cancelled runs and failing engines, and what each leaves
// behind (states, counts, history lines, queued confirmations, work folders
// and processes).

#include "common/test_env.h"

#include "conversion/app_settings.h"
#include "conversion/conversion_run.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/history.h"
#include "engine_bridge/text_layer_probe.h"
#include "engine_bridge/work_place.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QCoroTimer>

#include <cerrno>
#include <csignal>
#include <memory>

namespace {

// Takes the place of the real desktop for a run, so no sleep lock or launcher badge is touched. It
// records the keep-awake calls and drops the rest; the single-run test compares begun and ended to
// see that a run which asked to stay awake also let go.
class QuietDesktop : public DesktopServices {
public:
    QStringList begun;
    int ended = 0;
    ActivityToken beginKeepAwake(const QString& reason) override
    {
        begun << reason;
        // endKeepAwake ignores the token here, so a fixed value is enough; pairing is checked by
        // counting the calls.
        return 7;
    }
    void endKeepAwake(ActivityToken) override { ++ended; }
    void setLauncherCount(int) override {}
    void requestAttention() override {}
    void revealInFileManager(const QUrl&, RevealDone) override {}
};

// Services for runs with no archive side. The probe given here answers needsOCR at once for
// whatever path it gets. Digital PDFs are still expected to be skipped with these services, so the
// run's own verdict must not depend on this answer.
ConversionViewModel::Services engineServices()
{
    ConversionViewModel::Services s;
    s.archiveToolsPresent = [] { return false; };
    s.canArchive = [] { return false; };
    s.probeTextLayer = [](const QString&) {
        return QtFuture::makeReadyFuture(TextLayerProbe::Verdict::needsOCR({}));
    };
    return s;
}

// A PDF page without any text: the probe sends it to the engine.
void writeScan(const QString& path)
{
    QPdfWriter writer(path);
    // Declared after the writer, the painter is destroyed first and finishes the document while
    // the writer still exists, so the file is complete when the function returns.
    QPainter painter(&writer);
    painter.fillRect(QRect(200, 200, 3000, 2000), Qt::black);
}

// A file that cannot be opened reads as empty bytes. Comparing with a known non-empty original
// therefore also fails when the file is absent, and the wait for the pid file can poll before the
// file exists.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Signal 0 delivers nothing and only asks whether a target exists; the negative number addresses
// the whole process group. Only ESRCH counts as gone, so a group that exists but may not be
// signalled still counts as there.
bool groupGone(pid_t group)
{
    return ::kill(-group, 0) == -1 && errno == ESRCH;
}

Job jobFor(const QString& input)
{
    Job job;
    job.input = input;
    return job;
}

// A job that already failed once and carries a 見張り record. The run takes it up again like a
// pending one, but its presence keeps two books from sharing a batch.
Job watchedFailedJob(const QString& input)
{
    Job job = jobFor(input);
    job.state = JobStates::failed{QStringLiteral("前の失敗")};
    job.見張り = 見張りの控え{見えたファイル{QFileInfo(input).fileName(), 1, 2, 3, false}, std::nullopt, 見張りの種類::変換};
    return job;
}

} // namespace

// Qt Test calls init and cleanup around each data row, so a row gets its own folder, engine copy,
// start log and empty history. A test writes a plan, fills the model's jobs, runs to the end and
// then compares states, engine starts, history and files.
class RunConversionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    QString in;      // the originals' folder
    QString logFile; // one line per engine start
    // init hands out the address of this member, so it has to outlive the runs; cleanup withdraws
    // it again.
    QuietDesktop desktop;

    // Writes the engine's script for this test and points the environment variable at it. It has
    // to be called before the run starts. A QVERIFY failing in here returns from this helper only,
    // and the calling test goes on.
    void plan(QJsonObject object)
    {
        // Inserted last, so the log path is the one starts() reads even if the caller's object had
        // such a key.
        object.insert(QStringLiteral("log"), logFile);
        const QString path = root->path() + QStringLiteral("/plan.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(object).toJson());
        qputenv("ORISCA_RUN_ENGINE_PLAN", QFile::encodeName(path));
    }

    QString scan(const QString& name)
    {
        const QString path = in + u'/' + name;
        writeScan(path);
        return path;
    }

    // A PDF that carries text. The run skips it without an engine start unless the job has
    // forcedOCR set.
    QString digital(const QString& name)
    {
        const QString path = in + u'/' + name;
        OriscaTest::writeTextPDF(path);
        return path;
    }

    // The engine starts so far, each with its argv and inputs.
    QList<QJsonObject> starts() const { return OriscaTest::jsonLines(logFile); }

    // Work folders of runs (kept copies of placed outputs stay by design).
    static QStringList workFolders() { return OriscaTest::runWorkFolders(); }

    // Starts a run and waits for its end. A run whose every job is settled
    // without the engine may end before startRun returns, so the start is
    // seen through the field's announcements, not read afterwards.
    static void runToEnd(ConversionViewModel& model)
    {
        // The callback writes to a local variable, so it is tied to a local object and not to the
        // model, which lives on after this function returns.
        QObject watcher;
        bool started = false;
        // Once true, started stays true: a run that goes true and false again inside startRun is
        // still noticed.
        model.isRunning.subscribe(&watcher, [&](const bool& running) { started = started || running; });
        model.startRun();
        QVERIFY(started);
        // The macro keeps the event loop turning while it waits, which lets the run's queued work
        // on this thread go on. A blocking wait would stall the run itself.
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 30000);
    }

    // What the window shows of a run must be back to nothing after success and after cancelling.
    // The counts completed and total are left out, because they keep their values after the end
    // and the tests read them then.
    static void verifyRunStateCleared(const ConversionViewModel& model)
    {
        QVERIFY(!model.isRunning.get());
        QVERIFY(!model.runTask);
        QVERIFY(model.phaseLabel->isEmpty());
        QVERIFY(!model.fraction->has_value());
        QVERIFY(!model.etaText->has_value());
        QVERIFY(!model.startedAt);
    }

    // Gives a pointer to the state when it is of the asked kind, otherwise null. The pointer leads
    // into the model's job list, so use it before the list is changed.
    template <class State>
    static const State* stateOf(const ConversionViewModel& model, int i)
    {
        return std::get_if<State>(&model.jobs->at(i).state);
    }

private slots:
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        in = root->path() + QStringLiteral("/in");
        logFile = root->path() + QStringLiteral("/starts.jsonl");
        QVERIFY(QDir().mkpath(in));
        const QString resources = root->path() + QStringLiteral("/resources");
        QVERIFY(QDir().mkpath(resources + QStringLiteral("/engine")));
        const QString engine = resources + QStringLiteral("/engine/orisca-engine");
        QVERIFY(QFile::copy(OriscaTest::fixturesDir() + QStringLiteral("/run_engines/run_engine.py"), engine));
        // QFile::copy carries over the permission bits of the source. Setting them here makes the
        // engine startable and removable whatever bits the fixture file has.
        QFile(engine).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The run looks for engine/orisca-engine below this folder, so it has to be set before a
        // run starts.
        Paths::setResourcesFolder(resources);
        // The test object is the same for all rows, so the recorded calls of the row before are
        // wiped here; the keep-awake test expects exactly one entry.
        desktop = QuietDesktop{};
        DesktopServices::setCurrent(&desktop);
        // The settings are shared by the whole process and tests change them: one leaves saveMode
        // at replace. Without this line the next test would overwrite its original instead of
        // writing an _orisca file.
        AppSettings::shared().saveMode = SaveMode::newFile;
        AppSettings::shared().予定を聞く = true;
        // The tests compare exact numbers of history lines, so lines from an earlier row would
        // make them fail.
        clearHistory();
    }

    void cleanup()
    {
        // This checks after each row that no run left a work folder, also after cancelled and
        // failed runs. It waits because folders may be removed shortly after isRunning turns
        // false.
        QTRY_COMPARE(workFolders(), QStringList());
        DesktopServices::setCurrent(nullptr);
        root.reset();
    }

    // Both ways of saving go through the same test. A new file leaves the original alone;
    // replacing puts the result at the original's path and the original into the backup folder.
    void singleRunRecordsTheResultAndQueuesTheDates_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("new file") << int(SaveMode::newFile);
        QTest::newRow("replace") << int(SaveMode::replace);
    }
    // Follows one scan through the whole run and checks each trace it leaves: state, counts,
    // labels, progress, history, files and the question about the date. The two rows differ in
    // where the files end up and in whether a name is proposed.
    void singleRunRecordsTheResultAndQueuesTheDates()
    {
        QFETCH(int, mode);
        const QString originals = root->path() + QStringLiteral("/originals");
        AppSettings::shared().saveMode = SaveMode(mode);
        AppSettings::shared().backupFolder = originals;
        // The reports come out of order on purpose: 1/4, 3/4, 2/4, 4/4. The third one goes
        // backwards and has to be dropped, label and fraction together.
        plan(QJsonObject{
            {"progress", QJsonArray{QJsonArray{"ocr", 1, 4}, QJsonArray{"ocr", 3, 4}, QJsonArray{"ocr", 2, 4},
                                    QJsonArray{"ocr", 4, 4}}},
            {"name", "請求書_水道局_2025-04-01"},
            {"fields", QJsonObject{{"タイトル", "水道料金のお支払い"},
                                   {"予定", QJsonArray{QJsonObject{{"種類", "期限"}, {"開始", "2025-04-30"}}}}}}});
        const QString input = scan(QStringLiteral("水道.pdf"));
        // Read before the run, because in the replace row the file at this path is a different one
        // afterwards.
        const QByteArray original = bytesOf(input);

        ConversionViewModel model(engineServices());
        model.jobs = QList<Job>{jobFor(input)};
        QList<double> shown;
        QStringList labels;
        // Only set values are collected. The fraction is emptied when the run ends, and counting
        // that as a value would look like a step backwards.
        model.fraction.subscribe(&model, [&](const std::optional<double>& f) {
            if (f)
                shown << *f;
        });
        model.phaseLabel.subscribe(&model, [&](const QString& l) { labels << l; });
        runToEnd(model);

        const auto* done = stateOf<JobStates::done>(model, 0);
        QVERIFY(done);
        QCOMPARE(model.completed.get(), 1);
        QCOMPARE(model.total.get(), 1);
        verifyRunStateCleared(model);
        QCOMPARE(desktop.begun, QStringList{QStringLiteral("PDFの変換")});
        QCOMPARE(desktop.ended, 1);

        // The probe came first; progress never moved backwards.
        QVERIFY(labels.contains(ConversionRunTexts::probing));
        // 2/4 arrived after 3/4, so its text must never have been shown.
        QVERIFY(!labels.contains(QStringLiteral("文字を読み取り中… 2/4ページ")));
        QVERIFY(labels.contains(QStringLiteral("文字を読み取り中… 4/4ページ")));
        QVERIFY(!shown.isEmpty());
        for (int i = 1; i < shown.size(); ++i)
            QVERIFY(shown[i] >= shown[i - 1]);

        QCOMPARE(starts().size(), 1);
        // A single document is handed over by itself with the doc kind, not through a list of
        // inputs.
        QVERIFY(starts().first().value("argv").toArray().contains(QStringLiteral("doc")));
        QVERIFY(done->stats.has_value());
        const QList<HistoryEntry> history = loadHistory();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().fileName, QStringLiteral("水道.pdf"));

        if (SaveMode(mode) == SaveMode::newFile) {
            // The result takes the original's name plus _orisca: 水道.pdf becomes 水道_orisca.pdf. The
            // engine's name is kept as a proposal on the job and is not used for the file.
            QCOMPARE(done->pdf, in + QStringLiteral("/水道_orisca.pdf"));
            QCOMPARE(model.jobs->at(0).proposedName, std::optional<QString>(QStringLiteral("請求書_水道局_2025-04-01")));
            QCOMPARE(bytesOf(input), original);
        } else {
            // When replacing, the result keeps the original's path and no name is proposed. The
            // untouched original must lie in the backup folder under its own name.
            QCOMPARE(done->pdf, input);
            QVERIFY(!model.jobs->at(0).proposedName.has_value());
            QCOMPARE(bytesOf(originals + QStringLiteral("/水道.pdf")), original);
        }
        // The scripted engine's result is its input with this word appended, so the comparison
        // shows that the right original went in and that the output arrived whole.
        QCOMPARE(bytesOf(done->pdf), original + "SEARCHABLE");

        // The dates read off the paper wait for the calendar question.
        const auto& read = model.jobs->at(0).読んだ予定;
        QVERIFY(read.has_value());
        QCOMPARE(read->予定.size(), 1);
        // The run is over: the question is on screen (once its output's name
        // was looked up off the main thread), and the row says so.
        QTRY_VERIFY(model.予定の確認中->has_value());
        // With one paper read there is one question; it moved from the waiting list to the screen,
        // which leaves the list empty.
        QVERIFY(model.予定の待ち->isEmpty());
        const QList<予定の確認> asked{*model.予定の確認中.get()};
        // The 1 matches the single date in the plan; the row shows it as not yet asked.
        QCOMPARE(model.jobs->at(0).カレンダー, std::optional<カレンダーの様子>(カレンダーの様子の場合::聞く前{1}));
        QCOMPARE(asked.first().jobID, std::optional<QUuid>(model.jobs->at(0).id));
        // The question names the file as it was saved: 水道_orisca.pdf in the new-file row, 水道.pdf
        // in the replace row.
        QCOMPARE(asked.first().紙の名前, QFileInfo(done->pdf).fileName());
    }

    // The rows separate two ways of having no dates. A receipt's dates are not read at all, so the
    // field stays unset; a document without dates was read, so the field is set and its list is
    // empty.
    void otherPaperKindsAndMissingDatesQueueNothing_data()
    {
        QTest::addColumn<int>("paper");
        QTest::addColumn<bool>("withDates");
        QTest::addColumn<bool>("readSet");
        QTest::newRow("receipt with dates") << int(PaperMode::receipt) << true << false;
        QTest::newRow("doc without dates") << int(PaperMode::doc) << false << true;
    }
    void otherPaperKindsAndMissingDatesQueueNothing()
    {
        QFETCH(int, paper);
        QFETCH(bool, withDates);
        QFETCH(bool, readSet);
        QJsonObject p;
        if (withDates)
            p.insert("fields", QJsonObject{{"予定", QJsonArray{QJsonObject{{"種類", "予約"}, {"開始", "2025-05-12T14:30"}}}}});
        plan(p);
        ConversionViewModel model(engineServices());
        model.paperMode = PaperMode(paper);
        model.jobs = QList<Job>{jobFor(scan(QStringLiteral("紙.pdf")))};
        runToEnd(model);
        QVERIFY(stateOf<JobStates::done>(model, 0));
        // An unset field and an empty list mean different things here, so the presence is checked
        // first and the content only when there is some.
        QCOMPARE(model.jobs->at(0).読んだ予定.has_value(), readSet);
        if (readSet)
            QVERIFY(model.jobs->at(0).読んだ予定->予定.isEmpty());
        QVERIFY(model.予定の待ち->isEmpty());
        QVERIFY(!model.予定の確認中->has_value());
    }

    // Three books have to go through a single engine start that takes a list of inputs, yet each
    // job ends with its own result, text file and history line.
    void booksGoThroughOneBatch()
    {
        plan(QJsonObject{});
        ConversionViewModel model(engineServices());
        model.paperMode = PaperMode::book;
        model.writeTxt = true;
        model.jobs = QList<Job>{jobFor(scan(QStringLiteral("上巻.pdf"))), jobFor(scan(QStringLiteral("中巻.pdf"))),
                                jobFor(scan(QStringLiteral("下巻.pdf")))};
        QStringList labels;
        model.phaseLabel.subscribe(&model, [&](const QString& l) { labels << l; });
        runToEnd(model);

        QCOMPARE(starts().size(), 1);
        QVERIFY(starts().first().value("argv").toArray().contains(QStringLiteral("--inputs-file")));
        QCOMPARE(starts().first().value("inputs").toArray().size(), 3);
        for (int i = 0; i < 3; ++i) {
            const auto* done = stateOf<JobStates::done>(model, i);
            QVERIFY(done);
            // The path in the state is not enough: the text file asked for by writeTxt has to
            // exist on disk for each book.
            QVERIFY(done->txt.has_value() && QFileInfo::exists(*done->txt));
            // The dates are a matter of documents; a book's job does not get the field set.
            QVERIFY(!model.jobs->at(i).読んだ予定.has_value());
        }
        QCOMPARE(model.completed.get(), 3);
        QCOMPARE(loadHistory().size(), 3);
        // In a batch the labels count over all books together: with three scans of one page each,
        // 2/3 is the second book and 3/3 the last one being written.
        QVERIFY(labels.contains(QStringLiteral("OCR中… 2/3ページ")));
        QVERIFY(labels.contains(QStringLiteral("書き出し中…（3/3）")));
        verifyRunStateCleared(model);
    }

    // The two rows fail differently. Either the engine reports b as failed and goes on, or it ends
    // after two documents and never says anything about c, which then gets the text for unfinished
    // work.
    void batchEndsWithUnreportedDocumentsFailed_data()
    {
        QTest::addColumn<QJsonObject>("enginePlan");
        QTest::addColumn<QString>("failure");
        QTest::newRow("engine fails one document")
            << QJsonObject{{"fail", QJsonArray{"b"}}} << ConversionRunTexts::conversionFailed;
        QTest::newRow("engine ends early")
            << QJsonObject{{"stop_after", 2}} << ConversionRunTexts::unfinished;
    }
    void batchEndsWithUnreportedDocumentsFailed()
    {
        QFETCH(QJsonObject, enginePlan);
        QFETCH(QString, failure);
        plan(enginePlan);
        ConversionViewModel model(engineServices());
        model.paperMode = PaperMode::book;
        model.jobs = QList<Job>{jobFor(scan(QStringLiteral("a.pdf"))), jobFor(scan(QStringLiteral("b.pdf"))),
                                jobFor(scan(QStringLiteral("c.pdf")))};
        runToEnd(model);
        // Tells which job has to fail. With stop_after 2, jobs 0 and 1 are done and 2 failed; with
        // b failing, 0 and 2 are done and 1 failed.
        const bool stopped = enginePlan.contains("stop_after");
        QVERIFY(stateOf<JobStates::done>(model, 0));
        QCOMPARE(stateOf<JobStates::failed>(model, stopped ? 2 : 1)->message, failure);
        QVERIFY(stateOf<JobStates::done>(model, stopped ? 1 : 2));
        // Failed documents count as finished, as in every other run.
        QCOMPARE(model.completed.get(), 3);
        // A failed document leaves no history line, so three jobs give two lines.
        QCOMPARE(loadHistory().size(), 2);
    }

    // A batch needs three things together: books, at least two jobs, and no watched one among
    // them. Each of the last three rows breaks one condition and expects separate starts.
    void theWayOfConvertingFollowsKindCountAndWatchers_data()
    {
        QTest::addColumn<int>("paper");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("secondWatched");
        QTest::addColumn<bool>("batch");
        QTest::newRow("two books") << int(PaperMode::book) << 2 << false << true;
        QTest::newRow("two documents") << int(PaperMode::doc) << 2 << false << false;
        QTest::newRow("one book") << int(PaperMode::book) << 1 << false << false;
        QTest::newRow("two books, one watched") << int(PaperMode::book) << 2 << true << false;
    }
    void theWayOfConvertingFollowsKindCountAndWatchers()
    {
        QFETCH(int, paper);
        QFETCH(int, count);
        QFETCH(bool, secondWatched);
        QFETCH(bool, batch);
        plan(QJsonObject{});
        ConversionViewModel model(engineServices());
        model.paperMode = PaperMode(paper);
        QList<Job> list{jobFor(scan(QStringLiteral("一.pdf")))};
        if (count == 2) {
            const QString second = scan(QStringLiteral("二.pdf"));
            // The watched job begins in the failed state, so this row also shows that a failed job
            // is taken up again and can end as done.
            list << (secondWatched ? watchedFailedJob(second) : jobFor(second));
        }
        model.jobs = list;
        runToEnd(model);
        // A batch is one start for all jobs; otherwise there is one start per job. The
        // --inputs-file argument must agree with that.
        QCOMPARE(starts().size(), batch ? 1 : count);
        QCOMPARE(starts().first().value("argv").toArray().contains(QStringLiteral("--inputs-file")), batch);
        for (int i = 0; i < count; ++i)
            QVERIFY(stateOf<JobStates::done>(model, i));
        QCOMPARE(model.completed.get(), count);
    }

    // A change of the save mode or the paper kind during a run reaches no
    // job of that run: the second document is placed and read as the run
    // started, beside its original and as a document with dates.
    void aRunKeepsTheSettingsItStartedWith()
    {
        plan(QJsonObject{{"name", "提案"},
                         {"fields", QJsonObject{{"予定", QJsonArray{QJsonObject{{"種類", "期限"}, {"開始", "2025-04-30"}}}}}}});
        // The switch to replace below needs a folder for originals. If the switch reached the
        // second job, its original would change and the checks at the end would see it.
        AppSettings::shared().backupFolder = root->path() + QStringLiteral("/originals");
        ConversionViewModel model(engineServices());
        const QString first = scan(QStringLiteral("一.pdf"));
        const QString second = scan(QStringLiteral("二.pdf"));
        const QByteArray secondOriginal = bytesOf(second);
        model.jobs = QList<Job>{jobFor(first), jobFor(second)};
        bool changed = false;
        // Fires while the run is between its two jobs: the first has just become done. The flag is
        // set before the settings are touched, so later changes of the list do not repeat the
        // switch.
        model.jobs.subscribe(&model, [&](const QList<Job>& jobs) {
            if (!changed && std::holds_alternative<JobStates::done>(jobs.at(0).state)) {
                changed = true;
                AppSettings::shared().saveMode = SaveMode::replace;
                model.paperMode = PaperMode::book;
            }
        });
        runToEnd(model);
        QVERIFY(changed);

        QCOMPARE(starts().size(), 2);
        // The model's kind is book by now, but the second start still carries doc.
        QVERIFY(starts().at(1).value("argv").toArray().contains(QStringLiteral("doc")));
        const auto* done = stateOf<JobStates::done>(model, 1);
        QVERIFY(done);
        QCOMPARE(done->pdf, in + QStringLiteral("/二_orisca.pdf"));
        QCOMPARE(bytesOf(second), secondOriginal);
        QCOMPARE(model.jobs->at(1).proposedName, std::optional<QString>(QStringLiteral("提案")));
        QVERIFY(model.jobs->at(1).読んだ予定.has_value());
        // The settings held for the run are dropped at its end, so that the next run starts from
        // the current ones.
        QVERIFY(!model.conversionSettings);
    }

    // Four jobs in one run: a digital PDF, a scan, another digital PDF and a digital one with
    // forced OCR. The two plain digital ones end as skipped and still count, so completed reaches
    // total.
    void digitalPDFsAreSkippedAndCounted()
    {
        plan(QJsonObject{});
        ConversionViewModel::Services services = engineServices();
        services.namingToolsPresent = [] { return true; };
        // The path is taken by value because a coroutine keeps its parameters in its own frame; a
        // reference could point to nothing after a suspension.
        services.proposePDFName = [](QString pdf) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("提案_") + QFileInfo(pdf).completeBaseName();
        };
        ConversionViewModel model(services);
        Job forced = jobFor(digital(QStringLiteral("強制.pdf")));
        forced.forcedOCR = true;
        model.jobs = QList<Job>{jobFor(digital(QStringLiteral("電子1.pdf"))), jobFor(scan(QStringLiteral("紙.pdf"))),
                                jobFor(digital(QStringLiteral("電子2.pdf"))), forced};
        runToEnd(model);

        for (const int i : {0, 2}) {
            const auto* skipped = stateOf<JobStates::skipped>(model, i);
            QVERIFY(skipped);
            QVERIFY2(skipped->reason.startsWith(QStringLiteral("もともと文字が入っています")), qPrintable(skipped->reason));
        }
        QVERIFY(stateOf<JobStates::done>(model, 1));
        // Forced OCR: not probed, converted, no statistics and no history line.
        const auto* forcedDone = stateOf<JobStates::done>(model, 3);
        QVERIFY(forcedDone && !forcedDone->stats);
        QCOMPARE(model.total.get(), 4);
        QCOMPARE(model.completed.get(), 4);
        // The starts are for the scan and the forced file. Only the scan leaves a history line.
        QCOMPARE(starts().size(), 2);
        QCOMPARE(loadHistory().size(), 1);
        // Skipped files also get a name proposed, for example 提案_電子1 for 電子1.pdf. The proposal
        // comes from a task of its own, so it is waited for and not read at once.
        QTRY_COMPARE(model.jobs->at(0).proposedName, std::optional<QString>(QStringLiteral("提案_電子1")));
        QTRY_COMPARE(model.jobs->at(2).proposedName, std::optional<QString>(QStringLiteral("提案_電子2")));
    }

    // The verdict from adding a file stands at the run while the file is the
    // one that was read; a file changed since is read again, and converted
    // when it no longer carries text.
    void aFreshVerdictFromAddingIsNotProbedAgain()
    {
        plan(QJsonObject{});
        ConversionViewModel::Services services = engineServices();
        // This test needs real verdicts, so the probe that reads the files replaces the one that
        // answers needsOCR for anything.
        services.probeTextLayer = [](const QString& pdf) { return TextLayerProbe::probeInBackground(pdf, 0); };
        ConversionViewModel model(services);
        const QString kept = digital(QStringLiteral("そのまま.pdf"));
        const QString changed = digital(QStringLiteral("差し替え.pdf"));
        model.jobs = QList<Job>{jobFor(kept), jobFor(changed)};
        model.probeAddedJobs({model.jobs->at(0).id, model.jobs->at(1).id});
        // Both verdicts have to be there before a file is exchanged; otherwise the first probe
        // could already read the new content.
        QTRY_VERIFY(model.jobs->at(0).probedDigital && model.jobs->at(1).probedDigital);

        // The path stays the same while the content becomes a scan. A verdict kept by path alone
        // would skip this file wrongly.
        QFile::remove(changed);
        writeScan(changed);
        // The hook may be called off the main thread, so the names are gathered under a lock.
        // Shared ownership keeps list and lock alive for as long as the hook holds them.
        auto opened = std::make_shared<QStringList>();
        auto lock = std::make_shared<QMutex>();
        // Set only after the probes from adding are over, so the list holds nothing but files
        // opened during the run.
        TextLayerProbeTesting::setBeforeOpen([opened, lock](const QString& path) {
            QMutexLocker locked(lock.get());
            *opened << QFileInfo(path).fileName();
        });
        runToEnd(model);
        // The hook is global to the process; left in place it would also record the files of later
        // tests.
        TextLayerProbeTesting::setBeforeOpen({});

        QCOMPARE(*opened, QStringList{QStringLiteral("差し替え.pdf")});
        QVERIFY(stateOf<JobStates::skipped>(model, 0));
        QVERIFY(stateOf<JobStates::done>(model, 1));
        QCOMPARE(starts().size(), 1);

        // A removed job's verdict goes with it.
        const QUuid first = model.jobs->at(0).id;
        // The verdict is still kept after the run, which makes the following check meaningful: it
        // goes away through removeJob.
        QVERIFY(model.verdictFromAdding(first));
        model.removeJob(first);
        QVERIFY(!model.verdictFromAdding(first));
    }

    // A proposal belongs to the file it was made for. Both proposals are held back until the run
    // is over and one job's path has changed; that job must stay without a name while the other
    // still gets its own.
    void titleProposalIsDroppedWhenTheFileWasRenamed()
    {
        plan(QJsonObject{});
        ConversionViewModel::Services services = engineServices();
        auto release = std::make_shared<bool>(false);
        services.namingToolsPresent = [] { return true; };
        // The coroutine waits in steps of 10 ms without blocking the thread. The captured flag
        // lives in the lambda object and not in the coroutine frame, so the lambda has to stay
        // alive while the proposal is waiting.
        services.proposePDFName = [release](QString) -> QCoro::Task<std::optional<QString>> {
            while (!*release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            co_return QStringLiteral("遅い提案");
        };
        ConversionViewModel model(services);
        model.jobs = QList<Job>{jobFor(digital(QStringLiteral("電子.pdf"))), jobFor(digital(QStringLiteral("空.pdf")))};
        runToEnd(model);
        // The run is already over although both proposals are still held back: proposing names
        // does not delay its end.
        QCOMPARE(model.completed.get(), 2);
        QVERIFY(starts().isEmpty());
        // Only the first job's path is changed; the second one is the control that shows proposals
        // do arrive.
        model.jobs.modify([](QList<Job>& l) { l[0].input += QStringLiteral(".renamed"); });
        *release = true;
        // That nothing arrives cannot be waited for, so a fixed time passes instead: 100 ms
        // against polling steps of 10 ms.
        QTest::qWait(100);
        QVERIFY(!model.jobs->at(0).proposedName.has_value());
        QCOMPARE(model.jobs->at(1).proposedName, std::optional<QString>(QStringLiteral("遅い提案")));
    }

    void cancellingEndsTheEngineGroupAndReturnsTheJobToPending_data()
    {
        QTest::addColumn<int>("paper");
        QTest::newRow("single") << int(PaperMode::doc);
        QTest::newRow("batch") << int(PaperMode::book);
    }
    // Cancels while the engine is held on a document. It must take down the engine and the helper
    // process it started, return all jobs to pending and leave no output and no history.
    void cancellingEndsTheEngineGroupAndReturnsTheJobToPending()
    {
        QFETCH(int, paper);
        const QString pidFile = root->path() + QStringLiteral("/pids");
        plan(QJsonObject{{"hold", "止める"}, {"pidfile", pidFile}});
        ConversionViewModel model(engineServices());
        model.paperMode = PaperMode(paper);
        QList<Job> list{jobFor(scan(QStringLiteral("止める.pdf")))};
        if (PaperMode(paper) == PaperMode::book)
            list << jobFor(scan(QStringLiteral("次.pdf")));
        model.jobs = list;
        model.startRun();
        // The engine writes two numbers parted by a space. A missing or empty file splits into one
        // part, so the wait goes on until both numbers are there.
        QTRY_VERIFY_WITH_TIMEOUT(bytesOf(pidFile).split(' ').size() == 2, 20000);
        const QList<QByteArray> pids = bytesOf(pidFile).split(' ');
        const pid_t group = pid_t(pids[0].toInt());
        const pid_t helper = pid_t(pids[1].toInt());
        // Makes sure the group exists before cancelling; otherwise finding it gone later would
        // prove nothing.
        QVERIFY(!groupGone(group));

        model.cancelRun();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 20000);
        // In the batch this covers the second book too, which the engine had not finished either.
        for (int i = 0; i < list.size(); ++i)
            QVERIFY(stateOf<JobStates::pending>(model, i));
        QCOMPARE(model.completed.get(), 0);
        verifyRunStateCleared(model);
        QVERIFY(loadHistory().isEmpty());
        // No process of the engine's group is left, its helper included.
        QTRY_VERIFY_WITH_TIMEOUT(groupGone(group), 10000);
        // The helper is also checked by its own number, because the check of the group would not
        // see it if it had left the group.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(helper, 0) == -1 && errno == ESRCH, 10000);
        QVERIFY(!QFileInfo::exists(in + QStringLiteral("/止める_orisca.pdf")));
    }

    void cancellingWhileProbingStartsNoEngine()
    {
        plan(QJsonObject{});
        ConversionViewModel model(engineServices());
        model.jobs = QList<Job>{jobFor(scan(QStringLiteral("一.pdf"))), jobFor(scan(QStringLiteral("二.pdf")))};
        // Cancel as soon as the probing is shown: a probe may finish before
        // startRun() returns, so waiting for it to return would be too late.
        QObject watcher;
        bool probingShown = false;
        // cancelRun is called from inside the announcement, possibly while startRun is still on
        // the stack. The flag keeps it to one call should the label be announced again.
        model.phaseLabel.subscribe(&watcher, [&](const QString& label) {
            if (label == ConversionRunTexts::probing && !probingShown) {
                probingShown = true;
                model.cancelRun();
            }
        });
        model.startRun();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 20000);
        QVERIFY(probingShown);
        // Gives an engine started in spite of the cancelling the time to show up in the log before
        // the log is found empty.
        QTest::qWait(200);
        QVERIFY(starts().isEmpty());
        QVERIFY(stateOf<JobStates::pending>(model, 0));
        QVERIFY(stateOf<JobStates::pending>(model, 1));
        QCOMPARE(model.completed.get(), 0);
    }

    // One broken file must not stop the others: its job fails with a text, the next one is
    // converted, and both count as completed.
    void failingEngineFailsItsJobAndTheRunGoesOn()
    {
        plan(QJsonObject{{"fail", QJsonArray{"壊れ"}}});
        ConversionViewModel model(engineServices());
        const QString broken = scan(QStringLiteral("壊れ.pdf"));
        const QByteArray original = bytesOf(broken);
        model.jobs = QList<Job>{jobFor(broken), jobFor(scan(QStringLiteral("良い.pdf")))};
        runToEnd(model);
        const auto* failed = stateOf<JobStates::failed>(model, 0);
        QVERIFY(failed);
        QCOMPARE(failed->message, ConversionRunTexts::conversionFailed);
        QVERIFY(stateOf<JobStates::done>(model, 1));
        QCOMPARE(model.completed.get(), 2);
        QCOMPARE(loadHistory().size(), 1);
        QCOMPARE(bytesOf(broken), original);
        QStringList outputs = QDir(in).entryList(QDir::Files);
        outputs.sort();
        // The listing is compared whole, so a partial or empty output for the failed file would be
        // noticed as well.
        QCOMPARE(outputs, (QStringList{QStringLiteral("壊れ.pdf"), QStringLiteral("良い.pdf"),
                                       QStringLiteral("良い_orisca.pdf")}));
        // A failed job is runnable again.
        QVERIFY(model.hasRunnableJobs());
    }

    // Calls the model's progress method directly, without an engine, to check which reports it
    // takes: a run must be on and the fraction must be a number, not negative and not below the
    // one shown.
    void lateOrBackwardProgressIsDropped()
    {
        ConversionViewModel model(engineServices());
        model.showConversionProgress(QStringLiteral("idle"), 0.5);
        QVERIFY(!model.fraction->has_value());
        model.isRunning = true;
        model.showConversionProgress(QStringLiteral("a"), -0.1);
        QVERIFY(!model.fraction->has_value());
        model.showConversionProgress(QStringLiteral("b"), 0.4);
        model.showConversionProgress(QStringLiteral("c"), 0.3);
        // Comparisons with NaN are false, so a test for a smaller value alone would let it pass;
        // it has to be refused on its own.
        model.showConversionProgress(QStringLiteral("d"), std::nan(""));
        // Label and fraction are refused together: neither c nor d has replaced b.
        QCOMPARE(model.phaseLabel.get(), QStringLiteral("b"));
        QCOMPARE(*model.fraction.get(), 0.4);
        // An equal fraction is accepted, so the text can change while the bar stands still.
        model.showConversionProgress(QStringLiteral("e"), 0.4);
        QCOMPARE(model.phaseLabel.get(), QStringLiteral("e"));

        // Forwarded reports arrive later, on the main thread, while the model lives.
        ConversionViewModel::forwardProgress(QPointer<ConversionViewModel>(&model), QStringLiteral("f"), 0.6,
                                             &ConversionViewModel::showConversionProgress);
        // Directly after the call the old label still stands, since a forwarded report is applied
        // by the event loop and not inside the call.
        QCOMPARE(model.phaseLabel.get(), QStringLiteral("e"));
        QTRY_COMPARE(model.phaseLabel.get(), QStringLiteral("f"));
        model.isRunning = false;
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated code has to be
// included below, after the class.
ORISCA_TEST_MAIN(RunConversionTest)
#include "tst_run_conversion.moc"
