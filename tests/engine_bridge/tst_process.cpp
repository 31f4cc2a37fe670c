/*
 * Starts real child processes through runProcess and compares the lines, exit status, cancellation
 * or start error that come back. The coroutine drive awaits one process and records its ending in
 * an Outcome shared with run, which turns the Qt event loop until the done flag is set or the time
 * is up. Tests must check done first, because the other fields mean nothing before it is true.
 * Most children are small scripts from the fixtures folder, steered by their arguments, while the
 * cancellation tests react to printed lines from inside the line callback.
 */
#include "common/test_env.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

// Once done is true, one of status, engineError or cancelled tells how the run ended. A line
// delivered after runProcess had returned would appear in lines but not in linesWhenReturned.
struct Outcome {
    QStringList lines;
    QStringList linesWhenReturned;
    std::optional<int> status;
    std::optional<QString> engineError;
    bool cancelled = false;
    bool done = false;
};

// The parameters are taken by value so that the coroutine frame owns them; references could dangle
// once the first suspension returns control to the caller.
QCoro::Task<> drive(std::shared_ptr<Outcome> out, QString exe, QStringList args, Cancellation cancellation,
                    std::function<void(const QString&)> also)
{
    LineFunction onLine = [out, also](const QString& line) {
        out->lines << line;
        if (also)
            also(line);
    };
    try {
        // The line function and the task are named locals: g++ 12 destroys a
        // lambda temporary of a co_await expression twice.
        auto task = runProcess(exe, args, onLine, cancellation);
        const int status = co_await std::move(task);
        // Copied straight after the await, before the event loop can deliver anything more.
        out->linesWhenReturned = out->lines;
        out->status = status;
    } catch (const CancellationError&) {
        out->cancelled = true;
    } catch (const EngineError& e) {
        out->engineError = e.message;
    }
    // Reached after a normal return and after both caught exceptions. An exception of another type
    // skips it, and run then waits out its time limit.
    out->done = true;
}

QString fixture(const QString& name)
{
    return OriscaTest::fixturesDir() + QStringLiteral("/process/") + name;
}

QString python()
{
    return QStringLiteral("/usr/bin/python3");
}

// Hex lets line feeds and invalid UTF-8 travel as plain command line arguments: "a\n" becomes
// 610a.
QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Runs to the end and returns the outcome.
std::shared_ptr<Outcome> run(const QString& exe, const QStringList& args,
                             Cancellation cancellation = Cancellation::none(),
                             std::function<void(const QString&)> also = {}, int timeoutMs = 20000)
{
    auto out = std::make_shared<Outcome>();
    // The task stays in a local so that it lives as long as the loop below waits for it.
    auto task = drive(out, exe, args, cancellation, std::move(also));
    QElapsedTimer clock;
    clock.start();
    // qWait processes events in slices of 10 ms, which lets the coroutine resume. On a timeout the
    // outcome is returned with done still false, so the failure surfaces in the calling test.
    while (!out->done && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return out;
}

// A living (not zombie) process whose process group is `group`.
bool groupHasLivingMember(pid_t group)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        // Entries such as "self" are not process ids.
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        // A process may end between the listing and this open, so a failure here just means it is
        // gone.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // After "(comm)": state ppid pgrp …
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0)
            continue;
        // The last bracket is used because a command name may contain brackets and blanks itself.
        // Skipping it and the blank after it turns "12 (sh) S 1 12 12" into S, 1, 12, so index 2
        // is the group.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 3)
            continue;
        // A killed process stays listed as Z until its parent collects it; counting it would make
        // a finished group look alive.
        if (fields[2].toInt() == group && fields[0] != "Z" && fields[0] != "X")
            return true;
    }
    return false;
}

} // namespace

class ProcessTest : public QObject {
    Q_OBJECT
private slots:
    void lastLineWithoutLineFeedArrivesAfterTheExit()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("got-a"));
        bool aDuringRun = false;
        // The child prints a, waits for the marker file, then prints b without a line feed. The
        // callback creates the marker, so the run can go on only if a is delivered while the child
        // is still alive.
        auto out = run(python(),
                       {fixture("emit.py"), "o:" + hex("a\n"), "f:" + marker, "o:" + hex("b"), "x:0"},
                       Cancellation::none(), [&](const QString& line) {
                           if (line == QLatin1String("a")) {
                               // The child is still waiting for this file.
                               aDuringRun = true;
                               QFile f(marker);
                               f.open(QIODevice::WriteOnly);
                           }
                       });
        QVERIFY(out->done);
        QVERIFY(aDuringRun);
        QCOMPARE(out->status, 0);
        // The snapshot shows that the unfinished b was handed over before runProcess returned, not
        // some time later.
        QCOMPARE(out->linesWhenReturned, (QStringList{"a", "b"}));
    }

    void deliversChosenBytesAsLines_data()
    {
        // The steps become arguments of the fixture script: o: writes hex bytes to standard
        // output, e: to standard error, and s: pauses so that the parts arrive in separate reads.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("carriage return kept") << QStringList{"o:" + hex("a\r\n")} << QStringList{"a\r"};
        QTest::newRow("empty line between two line feeds")
            << QStringList{"o:" + hex("a\n\nb\n")} << QStringList{"a", "", "b"};
        QTest::newRow("line split across writes")
            << QStringList{"o:" + hex("hal"), "s:0.05", "o:" + hex("f\nnext"), "s:0.05", "o:" + hex("\n")}
            << QStringList{"half", "next"};
        // 文 is the three bytes e6 96 87, and the pause falls after the second. Decoding each read
        // by itself would give replacement characters instead.
        QTest::newRow("character split across writes")
            << QStringList{"o:" + hex("\xe6\x96"), "s:0.1", "o:" + hex("\x87\xe5\xad\x97\n")}
            << QStringList{QStringLiteral("文字")};
        // The bytes ff and fe cannot occur in UTF-8; each becomes one U+FFFD and the text around
        // them survives.
        QTest::newRow("invalid UTF-8 repaired")
            << QStringList{"o:" + hex("ok\xff\xfe!\n")} << QStringList{QStringLiteral("ok\uFFFD\uFFFD!")};
        QTest::newRow("standard error merged in order")
            << QStringList{"o:" + hex("out1\n"), "e:" + hex("err1\n"), "o:" + hex("out2\n"), "e:" + hex("err2")}
            << QStringList{"out1", "err1", "out2", "err2"};
        QTest::newRow("no output") << QStringList{} << QStringList{};
    }

    void deliversChosenBytesAsLines()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, lines);
        auto out = run(python(), QStringList{fixture("emit.py")} + steps);
        QVERIFY(out->done);
        QCOMPARE(out->status, 0);
        QCOMPARE(out->lines, lines);
    }

    void manyLinesArriveWholeAndInOrder()
    {
        auto out = run(python(), {fixture("emit.py"), "n:200000", "b:3000000"});
        QVERIFY(out->done);
        // 200000 finished lines plus the one without a line feed.
        QCOMPARE(out->lines.size(), 200001);
        QCOMPARE(out->lines[0], QStringLiteral("line 1"));
        QCOMPARE(out->lines[199999], QStringLiteral("line 200000"));
        // The unfinished 3 MB line is cut to 1 MiB.
        QCOMPARE(out->lines.last().size(), LineAccumulator::maxLineBytes);
    }

    void returnsTheExitStatus_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("status");
        QTest::newRow("exit 0") << "exit 0" << 0;
        QTest::newRow("exit 3") << "exit 3" << 3;
        QTest::newRow("exit 255") << "exit 255" << 255;
        // The shell kills itself. A death by signal 9 gives the same number as a plain exit 9
        // would, so callers cannot tell the two apart by status.
        QTest::newRow("killed by SIGKILL gives the signal number") << "kill -9 $$" << 9;
        QTest::newRow("ended by SIGTERM") << "kill -15 $$" << 15;
    }

    void returnsTheExitStatus()
    {
        QFETCH(QString, script);
        QFETCH(int, status);
        auto out = run(QStringLiteral("/bin/sh"), {"-c", script});
        QVERIFY(out->done);
        QCOMPARE(out->status, status);
    }

    void inheritsEnvironmentAndFolderWithNullInput()
    {
        // Set in the test process itself, so the child can see it only by inheriting the
        // environment.
        qputenv("ORISCA_PROCESS_TEST_VAR", "見本 value");
        auto out = run(QStringLiteral("/bin/sh"), {fixture("echo_env.sh")});
        QVERIFY(out->done);
        QCOMPARE(out->status, 0);
        QCOMPARE(out->lines, (QStringList{QStringLiteral("var=見本 value"), "pwd=" + QDir::currentPath(),
                                          "stdin="}));
    }

    void argumentsArePassedAsTheyAre()
    {
        const QStringList args{"a b", "$HOME", "", "*", "'\"", QStringLiteral("日本語")};
        // The word sh after the script fills $0, so args begin at $1. The brackets make the empty
        // argument visible, and $HOME or * would come back changed if a shell had expanded them on
        // the way.
        auto out = run(QStringLiteral("/bin/sh"), QStringList{"-c", "for a in \"$@\"; do echo \"[$a]\"; done", "sh"} + args);
        QVERIFY(out->done);
        QStringList expected;
        for (const QString& a : args)
            expected << "[" + a + "]";
        QCOMPARE(out->lines, expected);
    }

    void childLeadsItsOwnProcessGroupAndSession()
    {
        auto out = run(python(), {fixture("emit.py"), "i"});
        QVERIFY(out->done);
        QCOMPARE(out->lines.size(), 1);
        const QStringList ids = out->lines[0].split(' ');
        QCOMPARE(ids.size(), 3);
        // A process that leads its group and session has one number for all three ids.
        QCOMPARE(ids[1], ids[0]);
        QCOMPARE(ids[2], ids[0]);
        // A group of its own means that a signal sent to the child's group does not hit the test
        // process.
        QVERIFY(ids[1].toInt() != int(::getpgrp()));
    }

    void cancelledBeforeStartNeverStartsTheChild()
    {
        QTemporaryDir dir;
        const QString marker = dir.filePath(QStringLiteral("started"));
        Cancellation token;
        token.cancel();
        auto out = run(QStringLiteral("/bin/sh"), {"-c", "touch \"$1\"", "sh", marker}, token);
        QVERIFY(out->done);
        QVERIFY(out->cancelled);
        QVERIFY(out->lines.isEmpty());
        // Gives a child started by mistake time to create the marker before its absence is
        // checked.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(marker));
    }

    void cancelWhileRunningEndsTheWholeGroup()
    {
        Cancellation token;
        pid_t group = 0;
        pid_t grandchild = 0;
        // The script reports its group and a grandchild in one line, and the token is cancelled
        // from within the callback, when both are known to exist.
        auto out = run(QStringLiteral("/bin/sh"), {fixture("group.sh")}, token, [&](const QString& line) {
            if (line.startsWith(QLatin1String("group "))) {
                group = line.section(' ', 1, 1).toInt();
                grandchild = line.section(' ', 2, 2).toInt();
                token.cancel();
            }
        });
        QVERIFY(out->done);
        QVERIFY(group > 0 && grandchild > 0);
        QVERIFY(!out->cancelled);            // a started child returns its status
        QCOMPARE(out->status, SIGTERM);
        // Members may end a little after the shell whose status was returned, so the check is
        // repeated for up to 3 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!groupHasLivingMember(group), 3000);
    }

    void groupThatIgnoresTerminationIsKilled()
    {
        Cancellation token;
        pid_t group = 0;
        // With "ignore" the group does not react to SIGTERM, so the expected status is SIGKILL.
        // The thread cancels its own copy of the token, which works because copies share their
        // state.
        auto out = run(QStringLiteral("/bin/sh"), {fixture("group.sh"), "ignore"}, token, [&](const QString& line) {
            if (line.startsWith(QLatin1String("group "))) {
                group = line.section(' ', 1, 1).toInt();
                // Cancelled from another thread, as a run's owner may do.
                std::thread([token] { token.cancel(); }).join();
            }
        });
        QVERIFY(out->done);
        QVERIFY(group > 0);
        QCOMPARE(out->status, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!groupHasLivingMember(group), 3000);
    }

    void programThatCannotStartRaisesEngineError_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing" << UserTexts::fileNotFound;
        QTest::newRow("not executable") << "plain" << UserTexts::noPermission;
        QTest::newRow("a folder") << "folder" << UserTexts::noPermission;
    }

    void programThatCannotStartRaisesEngineError()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString exe = dir.filePath(QStringLiteral("engine"));
        // A file made by QFile has no execute permission, so its valid script text does not help.
        // For "missing" nothing is created at the path.
        if (kind == QLatin1String("plain")) {
            QFile f(exe);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("#!/bin/sh\necho hi\n");
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(exe));
        }
        auto out = run(exe, {});
        QVERIFY(out->done);
        QCOMPARE(out->engineError, message);
        // The error takes the place of a status; the two are not reported together.
        QVERIFY(!out->status);
    }
};

ORISCA_TEST_MAIN(ProcessTest)
#include "tst_process.moc"
