// Runs under faults: children and grandchildren that outlive their run, an
// application killed in the middle of a run, work folders still in use when
// leftovers are cleaned up, a cancel, and FIFOs handed to the run entry
// points. After each: no process left behind, the original byte for byte as
// it was, nothing half-placed, no failure shown as success.

#include "common/test_env.h"

#include "engine_bridge/convert_batch.h"
#include "engine_bridge/convert_single.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/output_placement.h"
#include "engine_bridge/process.h"
#include "engine_bridge/work_place.h"
#include "foundation/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, which lets tests poll for a note the engine has not
// written yet.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Gone, or a zombie nobody has reaped yet.
bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. Values of 0 and below
    // are kept out because kill would take them as process groups.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return true;
    const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name stands in parentheses and may itself contain spaces or ")", so the last ")"
    // is the one that counts. The state letter follows two places on: in "123 (sh) Z 1" the
    // bracket is at 7 and the Z at 9.
    const qsizetype close = stat.lastIndexOf(')');
    // No bracket means the stat file could not be read, as when the process vanished after the
    // kill above.
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

// The numbers a scripted engine wrote into its note file, once it exists.
QList<qint64> numbersIn(const QString& path)
{
    // Words that are no numbers are skipped, including the single empty word that splitting a
    // missing or empty file yields. "12 34" and a newline give 12 and 34.
    QList<qint64> out;
    for (const QByteArray& word : readAll(path).simplified().split(' ')) {
        bool ok = false;
        const qint64 n = word.toLongLong(&ok);
        if (ok)
            out << n;
    }
    return out;
}

// Result of one run, shared between the coroutine and the test that polls it. Either status or
// error is set first, then done.
struct Outcome {
    std::optional<int> status;
    std::exception_ptr error;
    bool done = false;
};

// Runs one process and stores its exit status or whatever was thrown. Arguments are taken by value
// because the coroutine goes on after the caller's temporaries are gone; onLine lives in the frame
// for the same reason.
QCoro::Task<> drive(std::shared_ptr<Outcome> out, QString exe, QStringList args, Cancellation cancellation,
                    QString lockedFolder)
{
    LineFunction onLine = [](const QString&) {};
    try {
        auto task = runProcess(exe, args, onLine, cancellation, {}, lockedFolder);
        out->status = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Does the same for a whole conversion. There is no exit code to pass on, so 0 stands for an end
// without an exception.
QCoro::Task<> convert(std::shared_ptr<Outcome> out, QString input, Cancellation cancellation)
{
    try {
        auto task = EngineRunner::convertSingle(input, false, SaveOptions{}, PaperMode::doc, {}, cancellation);
        co_await std::move(task);
        out->status = 0;
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Takes a pointer that holds an exception. It has to be thrown again, as its type can be told only
// in a catch clause.
QString errorText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& e) {
        return e.message;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Captures what is written to standard error (where diagnostics go) while alive.
class StandardErrorCapture {
public:
    // Works on the file descriptor, not on a stream, so it also catches output of children that
    // inherit standard error. saved_ keeps the old target for restore.
    StandardErrorCapture()
    {
        file_.open();
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    QByteArray text()
    {
        // Standard error is given back first, so the capture ends with the first call. The
        // duplicated descriptor shares its offset with file_, which therefore stands behind the
        // last write and must be rewound.
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    // Runs at most once: saved_ becomes -1, so the destructor does nothing after text().
    void restore()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

const char* const actAsApplication = "--act-as-application";

// The killed application: runs one conversion of argv[3] with the engine of
// the resources folder argv[2] until it is killed.
int runAsApplication(int argc, char** argv)
{
    // Nothing here calls quit, so the process stays in its event loop even if the conversion ends.
    // main has checked that argv[2] and argv[3] exist.
    QCoreApplication app(argc, argv);
    Paths::setResourcesFolder(QString::fromLocal8Bit(argv[2]));
    auto out = std::make_shared<Outcome>();
    convert(out, QString::fromLocal8Bit(argv[3]), Cancellation());
    return app.exec();
}

} // namespace

class RunFaultsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

    QString script(const QString& name, const QByteArray& body)
    {
        const QString file = path(name);
        OriscaTest::writeScript(file, "#!/bin/sh\n" + body);
        return file;
    }

private slots:
    // The same temporary path is emptied and created again, so no test sees another's scripts,
    // notes or documents.
    void init()
    {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
    }

    void whatTheChildLeftRunningEndsWithIt()
    {
        const QString note = path("note");
        // $! is the id of the background sleep. The shell exits at once with 0 while the sleep
        // lives on and still holds the output it inherited, so the run must not wait for that to
        // close.
        const QString exe = script("leaves-one.sh", "sleep 60 &\necho $! > \"$1\"\nexit 0\n");
        auto out = std::make_shared<Outcome>();
        drive(out, exe, {note}, Cancellation(), {});
        QTRY_VERIFY(out->done);
        QCOMPARE(out->status, std::optional<int>(0));
        const QList<qint64> left = numbersIn(note);
        QCOMPARE(left.size(), 1);
        // Polled, because a signalled process takes a moment to disappear.
        QTRY_VERIFY_WITH_TIMEOUT(processGone(left[0]), 3000);
        QVERIFY(ChildProcesses::liveGroups().isEmpty());
    }

    void quittingEndsChildrenThatIgnoreTheirSignal()
    {
        // A child and a grandchild that both ignore SIGTERM.
        const QString note = path("note");
        // An ignored signal stays ignored across fork and exec, so the sleep is as deaf to SIGTERM
        // as the shell. The note holds the shell's id first and the sleep's second; wait keeps the
        // shell alive.
        const QString exe = script("stubborn.sh", "trap '' TERM\nsleep 60 &\necho $$ $! > \"$1\"\nwait\n");
        auto out = std::make_shared<Outcome>();
        drive(out, exe, {note}, Cancellation(), {});
        QTRY_COMPARE(numbersIn(note).size(), 2);
        const QList<qint64> pids = numbersIn(note);
        // The group goes by the id of the child that leads it; the grandchild adds no entry of its
        // own.
        QCOMPARE(ChildProcesses::liveGroups(), QList<qint64>{pids[0]});

        QVERIFY(ChildProcesses::endAll(300));
        // No polling here: when endAll returns true, both processes must already be gone. The
        // coroutine, in contrast, learns of the end through the event loop and is waited for
        // below.
        QVERIFY(processGone(pids[0]));
        QVERIFY(processGone(pids[1]));
        QTRY_VERIFY(out->done);
    }

    void aFolderInUseSurvivesLeftoverCleanupUntilItsChildEnds()
    {
        EngineRunner::作業場所の係 keeper(path("place"));
        const QString work = keeper.作業場所を作る(QString());
        QVERIFY(EngineRunner::WorkFolderLocks::isHeld(work));
        // With exec the sleep takes over the shell's process, so the cancel reaches it directly
        // and no second process is left holding the lock.
        const QString exe = script("sleeps.sh", "touch \"$1/started\"\nexec sleep 60\n");
        Cancellation cancel;
        auto out = std::make_shared<Outcome>();
        drive(out, exe, {work}, cancel, work);
        // The child must be running before the lock is released, or nobody would hold it in
        // between.
        QTRY_VERIFY(QFile::exists(work + "/started"));

        // As after the application died: only the child holds the lock now.
        EngineRunner::WorkFolderLocks::release(work);
        QVERIFY(EngineRunner::WorkFolderLocks::isHeld(work));
        EngineRunner::removeLeftoverWorkFolders({work});
        QVERIFY(QFileInfo::exists(work + "/started"));

        cancel.cancel();
        QTRY_VERIFY(out->done);
        QVERIFY(!EngineRunner::WorkFolderLocks::isHeld(work));
        // The same call that spared the folder above now removes it; the only difference is that
        // the child and its lock are gone.
        EngineRunner::removeLeftoverWorkFolders({work});
        QVERIFY(!QFileInfo::exists(work));
    }

    void aKilledApplicationLeavesNoEngineAndTheNextStartCleansUp()
    {
        // The engine writes part of its output, notes who and where it is,
        // and then works on (as the same process) until it is stopped.
        const QString note = path("note");
        // $3 is the work folder, as the arguments begin with the input, --outdir and the folder.
        // The partial output is written before the note, so once the id can be read the file is
        // there. exec keeps that id valid for the sleep.
        const QString engine = script("engine.sh",
                                      "printf partial > \"$3/scan_OCR.pdf\"\n"
                                      "echo $$ > \"" + note.toUtf8() + "\"\n"
                                      "exec sleep 60\n");
        const QString resources = OriscaTest::installEngine(path("app"), engine);
        const QString input = path("scan.pdf");
        const QByteArray original = "%PDF-1.4\n% the original\n%%EOF\n";
        writeBytes(input, original);

        QProcess application;
        // Starts this same test program again; main recognises the flag and acts as the
        // application. The child inherits this process's environment.
        application.setProgram(QCoreApplication::applicationFilePath());
        application.setArguments({actAsApplication, resources, input});
        application.start();
        QVERIFY(application.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(numbersIn(note).size(), 1, 10000);
        const qint64 enginePid = numbersIn(note).first();
        QVERIFY(!processGone(enginePid));

        ::kill(pid_t(application.processId()), SIGKILL);
        QVERIFY(application.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(processGone(enginePid), 5000);

        QCOMPARE(readAll(input), original);
        // The partial scan_OCR.pdf must not appear beside the original; it is found in the
        // leftover work folder below.
        QCOMPARE(QDir(dir.path()).entryList({"scan*"}), QStringList{"scan.pdf"});

        EngineRunner::作業場所の係 nextStart;
        const QStringList leftovers = nextStart.残り物を探す();
        QCOMPARE(leftovers.size(), 1);
        QVERIFY(QFileInfo::exists(leftovers[0] + "/scan_OCR.pdf"));
        EngineRunner::removeLeftoverWorkFolders(leftovers);
        QVERIFY(nextStart.残り物を探す().isEmpty());
    }

    void quittingWaitsForAPlacementInProgress()
    {
        QSemaphore hold;
        // Stops the placement just at the step that moves the PDF. The limit of ten seconds lets
        // the thread go on even if no release ever comes.
        PlacementTesting::setStepHook([&](PlacementTesting::Step step, const QString&, const QString&) {
            if (step == PlacementTesting::Step::movePDF)
                hold.tryAcquire(1, 10000);
        });
        // Also covers a check that fails and returns early: the placement is let go first, then
        // the hook is removed, since it refers to the local hold.
        auto unhook = qScopeGuard([&] {
            hold.release();
            PlacementTesting::setStepHook({});
        });
        QDir().mkpath(path("work"));
        writeBytes(path("scan.pdf"), OriscaTest::tinyPdf("ORIGINAL"));
        writeBytes(path("work/scan_OCR.pdf"), OriscaTest::tinyPdf("SEARCHABLE"));
        EngineRunner::作業場所の係 keeper(path("place"));

        auto placing = EngineRunner::placeDocumentInBackground(path("work/scan_OCR.pdf"), std::nullopt, path("scan.pdf"),
                                                               SaveOptions{}, &keeper, std::nullopt, path("work"), {});
        QTRY_COMPARE(EngineRunner::PlacementsInProgress::count(), 1);
        // With the hook still holding, the wait must run out and say so; after the release the
        // same wait succeeds.
        QVERIFY(!EngineRunner::PlacementsInProgress::waitUntilNone(200));
        hold.release();
        QVERIFY(EngineRunner::PlacementsInProgress::waitUntilNone(10000));
        QCOMPARE(readAll(path("scan_orisca.pdf")), OriscaTest::tinyPdf("SEARCHABLE"));
        QCOMPARE(readAll(path("scan.pdf")), OriscaTest::tinyPdf("ORIGINAL"));
    }

    void aCancelIsNoFailure()
    {
        const QString engine = script("engine.sh", "echo '@@PHASE@@ render'\nexec sleep 60\n");
        QVERIFY(!OriscaTest::installEngine(path("app"), engine).isEmpty());
        writeBytes(path("scan.pdf"), "%PDF-1.4\n%%EOF\n");
        // In place before the run starts, so that no diagnostic line can slip past.
        StandardErrorCapture diagnostics;
        Cancellation cancel;
        auto out = std::make_shared<Outcome>();
        convert(out, path("scan.pdf"), cancel);
        QTest::qWait(200);
        cancel.cancel();
        QTRY_VERIFY(out->done);
        // A cancelled run ends with the same text as a failed one. What sets it apart is that no
        // diagnosis is written, which the next check looks for.
        QCOMPARE(errorText(out->error), EngineRunner::EngineTexts::conversionFailed);
        QVERIFY(!diagnostics.text().contains("[診断]"));
    }

    void aWorkPlaceThatIsALinkIsNamedAsSuch()
    {
        const QString engine = script("engine.sh", "exit 0\n");
        QVERIFY(!OriscaTest::installEngine(path("app"), engine).isEmpty());
        writeBytes(path("scan.pdf"), OriscaTest::tinyPdf());
        const QString base = Paths::workPlaceBase();
        QVERIFY(QDir(base).removeRecursively());
        // The base now points at an existing folder, so a check that follows links would find
        // nothing unusual.
        QVERIFY(QFile::link(path("app"), base));
        auto restore = qScopeGuard([&] {
            // Removes the link itself and leaves the folder it points at alone.
            QFile::remove(base);
            Paths::workPlaceBase();
        });

        auto out = std::make_shared<Outcome>();
        convert(out, path("scan.pdf"), Cancellation());
        QTRY_VERIFY(out->done);
        QCOMPARE(userMessage(out->error, QString()), UserTexts::unsafeWorkPlace(base));
    }

    void runsRefuseInputsThatAreNoRegularFiles()
    {
        // $0 is the script's own path, so any run leaves a file ending in .ran beside the
        // installed engine. Its absence at the end shows that the engine was not started.
        const QString engine = script("engine.sh", "touch \"$0.ran\"\nexit 1\n");
        const QString resources = OriscaTest::installEngine(path("app"), engine);
        QCOMPARE(::mkfifo(QFile::encodeName(path("pipe.pdf")).constData(), 0600), 0);

        auto single = std::make_shared<Outcome>();
        convert(single, path("pipe.pdf"), Cancellation());
        QTRY_VERIFY(single->done);
        QCOMPARE(errorText(single->error), EngineRunner::EngineTexts::inputNotRegularLead + "pipe.pdf");

        writeBytes(path("a.pdf"), "%PDF-1.4\n%%EOF\n");
        // The regular file comes first and the FIFO second. The batch must be refused as a whole,
        // before a.pdf is handed to the engine.
        auto stream = EngineRunner::convertBatch({path("a.pdf"), path("pipe.pdf")}, false, SaveOptions{});
        std::optional<QString> failure;
        // A coroutine lambda reaches its captures through the lambda object, so follow is a named
        // local that outlives the task. The refusal comes out of next(), not out of convertBatch.
        auto follow = [&]() -> QCoro::Task<> {
            try {
                while (co_await stream->next()) {
                }
            } catch (const EngineError& e) {
                failure = e.message;
            }
        };
        auto task = follow();
        QTRY_VERIFY(stream->hasEnded());
        QTRY_COMPARE(failure, std::optional<QString>(EngineRunner::EngineTexts::inputNotRegularLead + "pipe.pdf"));
        QVERIFY(!QFile::exists(resources + "/engine/orisca-engine.ran"));
    }
};

int main(int argc, char** argv)
{
    // Must come before the test setup: the restarted program would otherwise run the whole suite
    // again instead of one conversion.
    if (argc == 4 && qstrcmp(argv[1], actAsApplication) == 0)
        return runAsApplication(argc, argv);
    OriscaTest::prepareEnvironment();
    QCoreApplication app(argc, argv);
    RunFaultsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_run_faults.moc"
