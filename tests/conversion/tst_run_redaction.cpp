// The redaction run through the view model, with a scripted engine: the
// review answered once by confirming, declining or cancelling; the result
// saved beside the original or handed to the vault; every failure, with the
// original untouched, nothing placed and no work folder left.

#include "common/test_env.h"
#include "common/tiny_disk.h"

#include "conversion/app_settings.h"
#include "conversion/conversion_run.h"
#include "conversion/conversion_view_model.h"
#include "conversion/redaction_run.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/work_place.h"
#include "redaction/redaction_session.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <memory>
#include <sys/stat.h>

namespace {

// Takes the desktop calls a run makes, so nothing reaches the real desktop. The token is a fixed
// number because endKeepAwake ignores it.
class QuietDesktop : public DesktopServices {
public:
    int attention = 0;
    ActivityToken beginKeepAwake(const QString&) override { return 1; }
    void endKeepAwake(ActivityToken) override {}
    void setLauncherCount(int) override {}
    void requestAttention() override { ++attention; }
    void revealInFileManager(const QUrl&, RevealDone) override {}
};

void writePDF(const QString& path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // The writer already begins with one page, so a new one is asked for only between pages:
        // two pages need one call.
        if (i > 0)
            writer.newPage();
        painter.fillRect(QRect(200, 200, 3000, 2000), Qt::black);
    }
}

// The box is given by its corners, left, top, right and bottom, in pixels of the page image, not
// by width and height.
QJsonObject candidate(const QString& id, const QJsonArray& bbox)
{
    return QJsonObject{{"id", id}, {"kind", "tel"}, {"text", "03-1234-5678"}, {"bbox", bbox}};
}

// One page of 200 × 100 pixels with the given candidates.
QJsonObject candidatesFile(const QJsonArray& candidates)
{
    // The src_sha256 value is a made-up mark. It has to come back unchanged in the boxes file,
    // which ties the boxes to the document the candidates were found in.
    return QJsonObject{{"version", 1},
                       {"dpi", 300},
                       {"src_sha256", "feed"},
                       {"pages", QJsonArray{QJsonObject{{"page", 1}, {"img_width", 200}, {"img_height", 100},
                                                        {"candidates", candidates}}}}};
}

// Asks with signal 0 about the one process with this number, not about its group. Only ESRCH
// counts as gone.
bool groupGone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

Job jobFor(const QString& input)
{
    Job job;
    job.input = input;
    return job;
}

} // namespace

// A redaction run has two engine starts with a person between them: detection, the review, then
// the export. The tests stop at the review with waitForReview, answer it through
// finishRedactionReview or cancelRun, and wait for the end with waitForEnd.
class RunRedactionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    // Holds the originals only. Plan, log and engine output lie outside it, so a test can compare
    // the whole listing to show that nothing was placed.
    QString in;
    QString logFile;
    QString pidFile;
    QString goodOutput; // a one-page PDF the export hands back
    QuietDesktop desktop;

    // Writes the engine's script, with log, pid file and output filled in. Call it before the run
    // starts.
    void plan(QJsonObject object)
    {
        object.insert(QStringLiteral("log"), logFile);
        object.insert(QStringLiteral("pidfile"), pidFile);
        // The default is the one-page PDF. The key is looked for and not its value, so a caller
        // can pass null to get an export that makes no file.
        if (!object.contains(QStringLiteral("output")))
            object.insert(QStringLiteral("output"), goodOutput);
        const QString path = root->path() + QStringLiteral("/plan.json");
        OriscaTest::writeFile(path, QJsonDocument(object).toJson());
        qputenv("ORISCA_REDACT_ENGINE_PLAN", QFile::encodeName(path));
    }

    QString scan(const QString& name, int pages = 1)
    {
        const QString path = in + u'/' + name;
        writePDF(path, pages);
        return path;
    }

    // The engine starts so far: argv and, for an export, the boxes it read.
    QList<QJsonObject> starts() const { return OriscaTest::jsonLines(logFile); }
    static QStringList workFolders() { return OriscaTest::runWorkFolders(); }

    // Sorted by name, so that the listing can be compared as a whole.
    QStringList originalsFolder() const { return QDir(in).entryList(QDir::Files, QDir::Name); }

    // Returns when the run stands still at the review. The session is what the window shows; the
    // continuation is what the answer wakes, so both have to be there before a test answers.
    static void waitForReview(ConversionViewModel& model)
    {
        QTRY_VERIFY_WITH_TIMEOUT(model.redactionSession.get() != nullptr, 20000);
        QVERIFY(model.redactionContinuation);
    }

    // Besides the end of the run this checks that no review is left open, whichever way the run
    // ended: saved, declined, cancelled or failed.
    static void waitForEnd(ConversionViewModel& model)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 20000);
        QVERIFY(!model.runTask);
        QVERIFY(!model.redactionSession.get());
        QVERIFY(!model.redactionContinuation);
    }

    // Null when the job is in another state. The pointer leads into the model's list, so it holds
    // only until the list changes.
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
        pidFile = root->path() + QStringLiteral("/pid");
        goodOutput = root->path() + QStringLiteral("/exported.pdf");
        // Written anew for each row. It has one page like the scans made by default, since a
        // result with another page count is refused.
        writePDF(goodOutput, 1);
        QVERIFY(QDir().mkpath(in));
        QVERIFY(!OriscaTest::installEngine(root->path(), OriscaTest::fixturesDir()
                                                             + QStringLiteral("/run_engines/redact_engine.py"))
                     .isEmpty());
        desktop = QuietDesktop{};
        DesktopServices::setCurrent(&desktop);
    }

    void cleanup()
    {
        // After each row this waits until the work folders are gone, so a run that failed or was
        // cancelled is checked for leftovers too.
        QTRY_COMPARE(workFolders(), QStringList());
        DesktopServices::setCurrent(nullptr);
        root.reset();
    }

    // The whole way of a confirmed review: two candidates are found, one is turned off, one box is
    // drawn by hand, and the export gets exactly the boxes that remain. The engine's log shows
    // what was handed to it.
    void confirmedReviewSavesTheBlackedOutCopyBesideTheOriginal()
    {
        const QString image = root->path() + QStringLiteral("/page.png");
        // The picture has the same 200 × 100 pixels that candidatesFile states for the page, so
        // the boxes fit it.
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(image));
        plan(QJsonObject{{"image", image},
                         {"progress", QJsonArray{QJsonArray{"render", 1, 2}}},
                         {"candidates", candidatesFile({candidate("a", {10.2, 20.7, 40.3, 25.7}),
                                                        candidate("b", {100, 10, 120, 20})})}});
        const QString input = scan(QStringLiteral("請求書.v2.pdf"));
        const QByteArray original = OriscaTest::readFile(input);
        // Creates an empty file under the name the result would take, which forces the numbered
        // name checked below.
        QFile(in + QStringLiteral("/請求書.v2_墨消し.pdf")).open(QIODevice::WriteOnly); // taken name

        ConversionViewModel model(OriscaTest::runServices());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(input)};
        QStringList labels;
        model.phaseLabel.subscribe(&model, [&](const QString& l) { labels << l; });
        model.startRun();
        // These three are checked before the event loop turns again: startRun itself already marks
        // the job as running and shows the first label.
        QVERIFY(model.isRunning.get());
        QVERIFY(std::holds_alternative<JobStates::running>(model.jobs->at(0).state));
        QCOMPARE(model.phaseLabel.get(), RedactionRunTexts::detecting);

        waitForReview(model);
        QVERIFY(std::holds_alternative<JobStates::confirming>(model.jobs->at(0).state));
        QCOMPARE(model.phaseLabel.get(), RedactionRunTexts::waitingForReview);
        // While the run waits for a person there is no progress to show.
        QVERIFY(!model.fraction->has_value());
        const std::shared_ptr<RedactionSession> session = model.redactionSession.get();
        QVERIFY(!session->書庫へ);
        QCOMPARE(session->input, input);
        // Candidates start out adopted, so what the user does not touch is blacked out.
        QCOMPARE(session->adoptedCount(), 2);
        QVERIFY(QFile::exists(session->pageImagePath(1)));
        // The user turns b off and draws one box by hand.
        QVERIFY(session->toggle(0, QStringLiteral("b")));
        // Boxes by hand take the page number, which begins at 1, and a rectangle with width and
        // height; the export below turns it into corners.
        session->addManualBox(1, QRectF(150, 60, 30, 20));
        model.finishRedactionReview(true);
        // The session is gone as soon as the answer is given, before the export has run.
        QVERIFY(!model.redactionSession.get()); // cleared at once
        model.finishRedactionReview(false);     // a second answer does nothing
        waitForEnd(model);

        const auto* done = stateOf<JobStates::done>(model, 0);
        QVERIFY(done);
        // Only the last suffix is taken off, so the .v2 stays in the name. The plain name is
        // taken, hence the 2.
        QCOMPARE(done->pdf, in + QStringLiteral("/請求書.v2_墨消し 2.pdf"));
        QCOMPARE(OriscaTest::readFile(done->pdf), OriscaTest::readFile(goodOutput));
        // A redacted copy is an image of the pages and not a conversion: no text file, no OCR
        // result and no statistics go with it.
        QVERIFY(!done->txt && !done->ocr && !done->stats);
        QVERIFY(done->記録.番号.has_value());
        QVERIFY(done->記録.控え.has_value());
        QCOMPARE(OriscaTest::readFile(*done->記録.控え), OriscaTest::readFile(goodOutput));
        // The kept copy outlives the run, so the test gives it up itself once it has been
        // compared.
        EngineRunner::作業場所の係::共有().控えを捨てる(*done->記録.控え);
        QCOMPARE(OriscaTest::readFile(input), original);
        QCOMPARE(model.completed.get(), 1);
        QVERIFY(labels.contains(QStringLiteral("描画中…")) || labels.size() > 3);
        QVERIFY(labels.contains(RedactionRunTexts::writing));

        const QList<QJsonObject> runs = starts();
        // One start to detect and one to export; turning boxes on and off needs no engine.
        QCOMPARE(runs.size(), 2);
        const QJsonArray detect = runs[0].value("argv").toArray();
        QCOMPARE(detect.at(0).toString(), input);
        QCOMPARE(detect.last().toString(), QStringLiteral("detect"));
        const QJsonArray apply = runs[1].value("argv").toArray();
        QCOMPARE(apply.at(5).toString(), QStringLiteral("apply"));
        QVERIFY(apply.last().toString().endsWith(QStringLiteral("/boxes.json")));
        const QJsonObject boxes = runs[1].value("boxes").toObject();
        // The mark from the candidates comes back unchanged.
        QCOMPARE(boxes.value("src_sha256").toString(), QStringLiteral("feed"));
        // Boxes grow outwards to whole pixels, so nothing at an edge stays visible: 10.2, 20.7,
        // 40.3, 25.7 becomes 10, 20, 41, 26. The candidate b is missing because it was turned off.
        // The drawn box at 150, 60 with size 30 × 20 becomes 150, 60, 180, 80.
        QCOMPARE(boxes.value("boxes").toArray(),
                 (QJsonArray{QJsonObject{{"page", 1}, {"bbox", QJsonArray{10, 20, 41, 26}}},
                             QJsonObject{{"page", 1}, {"bbox", QJsonArray{150, 60, 180, 80}}}}));
    }

    // The result is placed like a conversion's output: it takes the
    // original's permission bits and a name the folder can hold.
    void theResultIsPlacedLikeAConversionsOutput_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("taken"); // "<stem>_墨消し.pdf" is there already
        QTest::newRow("private original") << QStringLiteral("給与明細") << 0600 << false;
        QTest::newRow("group-readable original") << QStringLiteral("案内") << 0640 << false;
        // "<stem>_墨消し.pdf" has exactly 255 bytes and is taken: no room for " 2".
        QTest::newRow("name that fits exactly, taken") << QString(80, QChar(0x66F8)) + QStringLiteral("a") << 0644 << true;
    }
    // Sets exact permission bits on the original, lets the review pass and compares the bits and
    // the name of the result. In the third row the name can only be made unique by shortening the
    // stem.
    void theResultIsPlacedLikeAConversionsOutput()
    {
        QFETCH(QString, stem);
        QFETCH(int, mode);
        QFETCH(bool, taken);
        plan(QJsonObject{{"candidates", candidatesFile({candidate("a", {1, 1, 9, 9})})}});
        const QString input = scan(stem + QStringLiteral(".pdf"));
        const QString takenName = in + u'/' + stem + QStringLiteral("_墨消し.pdf");
        if (taken)
            OriscaTest::writeFile(takenName, "an older one");
        QVERIFY(QFile::setPermissions(input, QFileDevice::Permissions()));
        // The bits of a newly written file depend on the process's umask, so they are set
        // explicitly; a row would otherwise compare with whatever the machine gives.
        QCOMPARE(::chmod(QFile::encodeName(input).constData(), mode_t(mode)), 0);
        ConversionViewModel model(OriscaTest::runServices());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(input)};
        model.startRun();
        waitForReview(model);
        model.finishRedactionReview(true);
        waitForEnd(model);
        const auto* done = stateOf<JobStates::done>(model, 0);
        // The failure text is fetched only when the job did fail, so the message shown with a
        // broken test tells why.
        QVERIFY2(done, qPrintable(std::holds_alternative<JobStates::failed>(model.jobs->at(0).state)
                                      ? stateOf<JobStates::failed>(model, 0)->message
                                      : QString()));
        const QString name = QFileInfo(done->pdf).fileName();
        // The limit is in bytes and not in characters: 80 characters of three bytes and one letter
        // make 241, and the ending _墨消し.pdf adds 14, which is 255.
        QVERIFY2(name.endsWith(QStringLiteral("_墨消し.pdf")) && name.toUtf8().size() <= 255, qPrintable(name));
        // A shortened stem has to be a beginning of the original's stem, cut between whole
        // characters.
        QVERIFY(stem.startsWith(name.left(name.indexOf(QStringLiteral("_墨消し")))));
        if (taken)
            QCOMPARE(OriscaTest::readFile(takenName), QByteArray("an older one"));
        // lstat does not follow a link, so the bits compared are those of the placed entry itself.
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(done->pdf).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), mode);
        if (done->記録.控え)
            EngineRunner::作業場所の係::共有().控えを捨てる(*done->記録.控え);
    }

    // A name too long for the blacked-out copy ends the job before the review.
    void aNameTooLongForTheResultFailsBeforeTheReview()
    {
        plan(QJsonObject{{"candidates", candidatesFile({candidate("a", {1, 1, 9, 9})})}});
        // 251 bytes with ".pdf": with "_墨消し.pdf" the name has 261.
        const QString input = scan(QString(82, QChar(0x66F8)) + QStringLiteral("a.pdf"));
        ConversionViewModel model(OriscaTest::runServices());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(input)};
        bool reviewed = false;
        // Remembers whether a review was ever opened; looking at the session after the end would
        // not tell, since it is cleared then.
        model.redactionSession.subscribe(&model, [&](const std::shared_ptr<RedactionSession>& s) { reviewed |= bool(s); });
        model.startRun();
        waitForEnd(model);
        QVERIFY(!reviewed);
        const auto* failed = stateOf<JobStates::failed>(model, 0);
        QVERIFY(failed);
        QCOMPARE(failed->message, RedactionRunTexts::nameTooLong);
        // The detection has run, but the job ended before a review could be opened and before an
        // export was started.
        QCOMPARE(starts().size(), 1);
    }

    // A folder that cannot take the result ends the job before the review.
    void aFolderThatCannotTakeTheResultFailsBeforeTheReview()
    {
        TinyDisk disk;
        MOUNT_TINY_DISK_OR_SKIP(disk, 512);
        plan(QJsonObject{{"candidates", candidatesFile({candidate("a", {1, 1, 9, 9})})}});
        const QString input = disk.path() + QStringLiteral("/申込書.pdf");
        writePDF(input, 1);
        const QByteArray original = OriscaTest::readFile(input);
        // The disk becomes read-only only after the original has been written to it. Detection can
        // still read the file, but no result could be placed beside it.
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), disk.path()}), 0);
        ConversionViewModel model(OriscaTest::runServices());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(input)};
        bool reviewed = false;
        model.redactionSession.subscribe(&model, [&](const std::shared_ptr<RedactionSession>& s) { reviewed |= bool(s); });
        model.startRun();
        waitForEnd(model);
        QVERIFY(!reviewed);
        const auto* failed = stateOf<JobStates::failed>(model, 0);
        QVERIFY(failed);
        QCOMPARE(failed->message, UserTexts::readOnlyPlace);
        QCOMPARE(starts().size(), 1); // the detection only
        QCOMPARE(OriscaTest::readFile(input), original);
    }

    // The first row declines each job's review in turn; the second cancels the run while the first
    // review is open.
    void declinedReviewsLeaveTheJobPending_data()
    {
        QTest::addColumn<bool>("cancelTheRun");
        QTest::newRow("cancel button or window closed") << false;
        QTest::newRow("run cancelled") << true;
    }
    // Declining is not a failure: the job goes back to pending. The run then goes on to the next
    // job, unless the run itself was cancelled.
    void declinedReviewsLeaveTheJobPending()
    {
        QFETCH(bool, cancelTheRun);
        plan(QJsonObject{{"candidates", candidatesFile({candidate("a", {1, 1, 9, 9})})}});
        const QString first = scan(QStringLiteral("一.pdf"));
        const QString second = scan(QStringLiteral("二.pdf"));
        const QByteArray original = OriscaTest::readFile(first);
        ConversionViewModel model(OriscaTest::runServices());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(first), jobFor(second)};
        model.startRun();
        waitForReview(model);
        QCOMPARE(starts().size(), 1); // the second job waits for the first
        if (cancelTheRun)
            model.cancelRun();
        else
            model.finishRedactionReview(false);
        // Both ways clear the session at once, without waiting for the run to end.
        QVERIFY(!model.redactionSession.get());
        model.finishRedactionReview(true); // found no wait: nothing
        if (!cancelTheRun) {
            // The second job's review follows; decline it too.
            QTRY_VERIFY_WITH_TIMEOUT(model.redactionSession.get() != nullptr, 20000);
            QCOMPARE(model.redactionSession.get()->input, second);
            model.finishRedactionReview(false);
        }
        waitForEnd(model);
        QVERIFY(stateOf<JobStates::pending>(model, 0));
        QVERIFY(stateOf<JobStates::pending>(model, 1));
        // A job that reached its review counts as completed even when the answer was no. After
        // cancelling, the second job was never begun, which leaves 1 and not 2.
        QCOMPARE(model.completed.get(), cancelTheRun ? 1 : 2);
        QCOMPARE(starts().size(), cancelTheRun ? 1 : 2); // no export started
        QCOMPARE(originalsFolder(), (QStringList{QStringLiteral("一.pdf"), QStringLiteral("二.pdf")}));
        QCOMPARE(OriscaTest::readFile(first), original);
    }

    // Each row names the step that fails, the beginning of the text shown, whether a review opens
    // before that, and how many engine starts there are: 1 when no export was begun, 2 otherwise.
    void failuresEndInTheJobsText_data()
    {
        QTest::addColumn<QJsonObject>("steps");
        QTest::addColumn<QString>("lead"); // the failed text begins with it
        QTest::addColumn<bool>("reviewed");
        QTest::addColumn<int>("engineStarts");
        const QString detectFailed = QStringLiteral("黒く塗る場所を探せませんでした。");
        const QString applyFailed = QStringLiteral("黒く塗ったPDFを作れませんでした。");
        QTest::newRow("detection fails") << QJsonObject{{"detect_exit", 1}} << detectFailed << false << 1;
        QTest::newRow("unreadable candidates") << QJsonObject{{"candidates_text", "{\"version\": 1"}}
                                               << RedactionRunTexts::candidatesUnreadable << false << 1;
        // The page is 200 pixels wide, so the box from 300 to 310 cannot be drawn. One of the two
        // adopted boxes would be missing, so the job ends after the answer and before an export
        // starts.
        QTest::newRow("a box off the page")
            << QJsonObject{{"candidates", candidatesFile({candidate("a", {1, 1, 9, 9}), candidate("b", {300, 1, 310, 9})})}}
            << QStringLiteral("黒く塗るはずの2か所のうち、1か所が") << true << 1;
        QTest::newRow("export fails") << QJsonObject{{"apply_exit", 1}} << applyFailed << true << 2;
        QTest::newRow("export makes no file") << QJsonObject{{"output", QJsonValue::Null}} << applyFailed << true << 2;
        QTest::newRow("export is not a PDF") << QJsonObject{{"output", "junk"}} << RedactionRunTexts::exportBroken
                                             << true << 2;
        // The empty plan uses the default output of one page, while the original made below has
        // two.
        QTest::newRow("export lost a page") << QJsonObject{} << RedactionRunTexts::exportBroken << true << 2;
    }
    void failuresEndInTheJobsText()
    {
        QFETCH(QJsonObject, steps);
        QFETCH(QString, lead);
        QFETCH(bool, reviewed);
        QFETCH(int, engineStarts);
        // The row cannot know the folder of this run, so the word junk stands for a file written
        // here: it begins like a PDF but breaks off.
        if (steps.value("output").toString() == QStringLiteral("junk")) {
            const QString junk = root->path() + QStringLiteral("/junk.pdf");
            OriscaTest::writeFile(junk, "%PDF-1.4\nhalf written");
            steps.insert("output", junk);
        }
        plan(steps);
        // Two pages: the one-page export has lost one.
        const QString input = scan(QStringLiteral("申込書.pdf"), 2);
        const QByteArray original = OriscaTest::readFile(input);
        ConversionViewModel model(OriscaTest::runServices());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(input)};
        model.startRun();
        if (reviewed) {
            waitForReview(model);
            model.finishRedactionReview(true);
        }
        waitForEnd(model);
        const auto* failed = stateOf<JobStates::failed>(model, 0);
        QVERIFY(failed);
        QVERIFY2(failed->message.startsWith(lead), qPrintable(failed->message));
        // A failed job counts as completed, as the run is done with it.
        QCOMPARE(model.completed.get(), 1);
        QCOMPARE(starts().size(), engineStarts);
        QCOMPARE(originalsFolder(), QStringList{QStringLiteral("申込書.pdf")});
        QCOMPARE(OriscaTest::readFile(input), original);
    }

    void cancellingWhileTheEngineRunsReturnsTheJobToPending_data()
    {
        QTest::addColumn<QString>("hold");
        QTest::newRow("detection") << "detect";
        QTest::newRow("export") << "apply";
    }
    // The engine is held in one of its two steps and the run is cancelled there. The process has
    // to end, the job goes back to pending and nothing is placed.
    void cancellingWhileTheEngineRunsReturnsTheJobToPending()
    {
        QFETCH(QString, hold);
        plan(QJsonObject{{"hold", hold}});
        const QString input = scan(QStringLiteral("控え.pdf"));
        ConversionViewModel model(OriscaTest::runServices());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(input)};
        int reviews = 0;
        // Counts openings only; clearing the session announces an empty pointer, which adds 0.
        model.redactionSession.subscribe(&model, [&](const auto& s) { reviews += s ? 1 : 0; });
        model.startRun();
        // The export begins only after a confirmed review, so that row has to answer it first.
        if (hold == QStringLiteral("apply")) {
            waitForReview(model);
            model.finishRedactionReview(true);
        }
        // The file shows that the engine is running in the held step; cancelling earlier would
        // test something else.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 20000);
        const pid_t pid = pid_t(OriscaTest::readFile(pidFile).toInt());
        model.cancelRun();
        waitForEnd(model);
        QVERIFY(stateOf<JobStates::pending>(model, 0));
        // Cancelled while the engine was at work, the job does not count, unlike one whose review
        // was already open.
        QCOMPARE(model.completed.get(), 0);
        QCOMPARE(reviews, hold == QStringLiteral("apply") ? 1 : 0);
        QTRY_VERIFY(groupGone(pid));
        QCOMPARE(originalsFolder(), QStringList{QStringLiteral("控え.pdf")});
    }

    void cancellingBeforeTheReviewOpensAnswersNo()
    {
        plan(QJsonObject{});
        ConversionViewModel model(OriscaTest::runServices());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(scan(QStringLiteral("早い.pdf")))};
        int reviews = 0;
        model.redactionSession.subscribe(&model, [&](const auto& s) { reviews += s ? 1 : 0; });
        // Cancelled as soon as the detection is over: the review is still
        // waiting for closing sheets to be gone.
        bool cancelled = false;
        // The job turns to confirming before the session is opened, and the cancelling has to fall
        // into that gap. The flag keeps it to one try.
        model.jobs.subscribe(&model, [&](const QList<Job>& list) {
            if (!cancelled && std::holds_alternative<JobStates::confirming>(list.at(0).state)) {
                cancelled = true;
                // Cancelling is put off to the next turn of the event loop, so it does not happen
                // in the middle of announcing the list.
                QTimer::singleShot(0, &model, [&] { model.cancelRun(); });
            }
        });
        model.startRun();
        waitForEnd(model);
        QVERIFY(cancelled);
        // The review must never have been opened, not even for a moment.
        QCOMPARE(reviews, 0);
        QVERIFY(stateOf<JobStates::pending>(model, 0));
        QCOMPARE(starts().size(), 1);
    }

    // Puts up a history view, a preview and a date question after the run has started. When the
    // review opens, all three must be gone, and the question must not be lost.
    void theReviewClosesWhatCouldCoverIt()
    {
        plan(QJsonObject{});
        ConversionViewModel model(OriscaTest::runServices());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(scan(QStringLiteral("上.pdf")))};
        予定の確認 waiting;
        waiting.紙の名前 = QStringLiteral("待っている");
        予定の確認 shown;
        shown.紙の名前 = QStringLiteral("出ている");
        model.予定の待ち = QList<予定の確認>{waiting};
        model.startRun();
        // Set after startRun, so these are open while the run is already under way.
        model.予定の確認中 = shown;
        model.showHistory = true;
        model.previewItem = PreviewItem{};
        waitForReview(model);
        QVERIFY(!model.showHistory.get());
        QVERIFY(!model.previewItem->has_value());
        QVERIFY(!model.予定の確認中->has_value());
        // The question that was on screen goes back to the front of the waiting list, ahead of the
        // one already there, so the order in which they are asked stays the same.
        QCOMPARE(model.予定の待ち->size(), 2);
        QCOMPARE(model.予定の待ち->at(0).id, shown.id);
        model.finishRedactionReview(false);
        waitForEnd(model);
    }

    void theVaultGetsTheBlackedOutPDFUnderTheOriginalsName_data()
    {
        QTest::addColumn<bool>("handOff");
        QTest::newRow("archive present") << true;
        QTest::newRow("no archive side") << false;
    }
    // With the vault as destination nothing is placed beside the original. The redacted PDF is
    // handed to the archive service; without that service the job fails after the review.
    void theVaultGetsTheBlackedOutPDFUnderTheOriginalsName()
    {
        QFETCH(bool, handOff);
        plan(QJsonObject{});
        const QString input = scan(QStringLiteral("領収書.pdf"));
        ConversionViewModel::Services s = OriscaTest::runServices(true);
        QString handed;
        QByteArray handedBytes;
        QStringList labels;
        if (handOff)
            s.archiveRedactedPDF = [&](QPointer<ConversionViewModel> model, QUuid id, QString pdf,
                                       Cancellation) -> QCoro::Task<> {
                handed = pdf;
                // The bytes are read during the call because the file lies in the run's work
                // folder, which is removed afterwards.
                handedBytes = OriscaTest::readFile(pdf);
                labels << model->phaseLabel.get();
                ObsidianArchive::Outcome outcome;
                outcome.黒塗りして入れた = true;
                // The job is looked up by its id, since a position in the list may change while a
                // run is going on.
                const int i = model->indexOfJob(id);
                model->jobs.modify([&](QList<Job>& l) {
                    l[i].archive = outcome;
                    // The archive step sets the final state itself; the run does not mark the job
                    // as done for it.
                    l[i].state = JobStates::done{};
                });
                co_return;
            };
        ConversionViewModel model(s);
        model.redactionMode = true;
        model.destination = Destination::archive;
        model.jobs = QList<Job>{jobFor(input)};
        model.startRun();
        waitForReview(model);
        QVERIFY(model.redactionSession.get()->書庫へ);
        model.finishRedactionReview(true);
        waitForEnd(model);
        QCOMPARE(model.completed.get(), 1);
        QCOMPARE(originalsFolder(), QStringList{QStringLiteral("領収書.pdf")});
        if (!handOff) {
            QVERIFY(stateOf<JobStates::failed>(model, 0));
            return;
        }
        // The file goes in under the original's name without the _墨消し ending, from a subfolder of
        // its own, so it does not clash with other work files.
        QVERIFY(handed.endsWith(QStringLiteral("/to-vault/領収書.pdf")));
        QCOMPARE(handedBytes, OriscaTest::readFile(goodOutput));
        // The label for filing is already shown when the service is called.
        QCOMPARE(labels, QStringList{RedactionRunTexts::filingIntoVault});
        QVERIFY(model.jobs->at(0).archive->黒塗りして入れた);
        QVERIFY(stateOf<JobStates::done>(model, 0));
    }
};

ORISCA_TEST_MAIN(RunRedactionTest)
#include "tst_run_redaction.moc"
