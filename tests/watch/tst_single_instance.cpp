// One instance per session: reading the command line, the lock file used
// without a session bus, the org.freedesktop.Application object, and a second
// process that hands its files to the running instance and exits.

#include "common/test_env.h"

#include "watch/application_bus.h"
#include "watch/outside_entry.h"
#include "watch/single_instance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// Set in the environment of the second process that the test starts.
constexpr char kSecondBus[] = "ORISCA_TEST_SECOND_BUS";
// The arguments of the second process in one string, joined with U+001F, so that blanks in a path
// do not split it.
constexpr char kSecondArgs[] = "ORISCA_TEST_SECOND_ARGS";
// The folder against which the second process resolves relative paths, in place of its real
// working directory.
constexpr char kSecondDir[] = "ORISCA_TEST_SECOND_DIR";

// The process number keeps test programs running at the same time on one bus apart. Each caller
// adds a letter of its own, so the tests within this program do not share a name either.
QString uniqueBusName()
{
    return QStringLiteral("com.corvenstead.orisca.test%1").arg(QCoreApplication::applicationPid());
}

// Leaves `useSessionBus` at its default; the lock test is the one that turns it off. The lock path
// also carries the process number, so it is not shared between test programs.
SingleInstance::Options busOptions(const QString& name)
{
    SingleInstance::Options o;
    o.busName = name;
    o.lockFile = QDir::tempPath() + QStringLiteral("/unused-%1.lock").arg(QCoreApplication::applicationPid());
    return o;
}

// Returns what was waiting and leaves the queue empty. The copy has to be made before the drain,
// which offers no way to get the items back.
QList<外からの入口::届け物> takeQueue()
{
    QList<外からの入口::届け物> items = 外からの入口::溜まり();
    struct Sink : 入口の相手 {
        qsizetype 行の数() const override { return 0; }
        bool hasRunnableJobs() const override { return false; }
        // Neither stores the files nor calls back, so the add never lands and no start or notice
        // follows it. That is why the drain below can do with empty functions.
        void addFiles(const QList<QUrl>&, std::function<void(qsizetype)>) override {}
        bool isPresentingSheet() const override { return false; }
        bool 予定の確認中がある() const override { return false; }
        bool alertMessageがある() const override { return false; }
        void setAlertMessage(const QString&) override {}
        bool engineAvailable() const override { return false; }
        bool isRunning() const override { return false; }
        bool hasUntitledPhotoJob() const override { return false; }
        void startRun() override {}
    } sink;
    外からの入口::溜まった分を渡す(sink, {}, {});
    return items;
}

bool sessionBusAvailable()
{
    return QDBusConnection::sessionBus().isConnected();
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The queue is shared by the whole process, so items left by one test would be counted by the
    // next.
    void cleanup() { takeQueue(); }

    void readsTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("convert");
        // The slash at the end of a folder is dropped: "/b/" becomes "/b".
        QTest::newRow("absolute paths") << QStringList{"/a/x.pdf", "/b/"} << QStringList{"/a/x.pdf", "/b"} << false;
        // Resolved against /work/here, the folder passed by the test: "../y/z.pdf" climbs out of
        // "here" and gives /work/y/z.pdf.
        QTest::newRow("relative to the caller")
            << QStringList{"x.pdf", "../y/z.pdf"} << QStringList{"/work/here/x.pdf", "/work/y/z.pdf"} << false;
        QTest::newRow("convert action") << QStringList{"--convert", "/a/x.pdf"} << QStringList{"/a/x.pdf"} << true;
        QTest::newRow("file uri") << QStringList{"file:///a/%E7%B4%99.pdf"} << QStringList{"/a/紙.pdf"} << false;
        QTest::newRow("unknown options ignored")
            << QStringList{"--verbose", "-x", "/a/x.pdf"} << QStringList{"/a/x.pdf"} << false;
        // Behind "--" even "--convert" is a file name. It becomes a path in the caller's folder
        // and the convert flag stays false.
        QTest::newRow("after -- everything is a file")
            << QStringList{"--", "--convert", "-x.pdf"} << QStringList{"/work/here/--convert", "/work/here/-x.pdf"}
            << false;
        QTest::newRow("no arguments") << QStringList{} << QStringList{} << false;
    }
    void readsTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, paths);
        QFETCH(bool, convert);
        // The caller's folder is a parameter and not the current directory, since the arguments
        // may come from a process started elsewhere. It also makes the expected paths independent
        // of where the test runs.
        const 起動の頼み request = 引数を読む(arguments, QStringLiteral("/work/here"));
        QStringList got;
        for (const QUrl& u : request.urls) {
            QVERIFY(u.isLocalFile());
            got.append(u.toLocalFile());
        }
        QCOMPARE(got, paths);
        QCOMPARE(request.始める, convert);
    }

    void lockFileDecidesWithoutABus()
    {
        QTemporaryDir dir;
        SingleInstance::Options o;
        o.useSessionBus = false;
        o.lockFile = dir.filePath(QStringLiteral("instance.lock"));

        // Held by pointer so that it can be destroyed in the middle of the test, which stands for
        // the first instance quitting.
        auto first = std::make_unique<SingleInstance>(o);
        QCOMPARE(first->claim({{QUrl::fromLocalFile("/a/1.pdf")}, false}), SingleInstance::Outcome::First);
        QVERIFY(!first->usesSessionBus());
        {
            // Uses the same lock file while the first holds it, so it must see that it is not
            // alone. Its file 2.pdf must not reach the queue checked below, even though it asks
            // for a run.
            SingleInstance second(o);
            QCOMPARE(second.claim({{QUrl::fromLocalFile("/a/2.pdf")}, true}),
                     SingleInstance::Outcome::AlreadyRunning);
        }
        // Only the first instance's files wait for the window.
        const auto queued = takeQueue();
        QCOMPARE(queued.size(), 1);
        QCOMPARE(queued.first().urls, QList<QUrl>{QUrl::fromLocalFile("/a/1.pdf")});

        first.reset(); // quitting frees the lock
        // The same options that made the second instance give way now succeed, which shows that
        // the lock follows the life of its holder and not the mere presence of the file.
        SingleInstance third(o);
        QCOMPARE(third.claim({}), SingleInstance::Outcome::First);
    }

    void busObjectTakesFilesAndTheConvertAction()
    {
        if (!sessionBusAvailable())
            QSKIP("no D-Bus session bus here (make test runs the tests under dbus-run-session)");
        const QString name = uniqueBusName() + QStringLiteral("a");
        SingleInstance instance(busOptions(name));
        QCOMPARE(instance.claim({}), SingleInstance::Outcome::First);
        QVERIFY(instance.usesSessionBus());

        // The called object lives in this same process, so the calls are asynchronous and
        // QTRY_VERIFY keeps the event loop turning until the answer is in. The watcher belongs to
        // the test object, which deletes it at the end.
        auto callAsync = [&](const QString& method, const QVariantList& args) {
            QDBusMessage m = QDBusMessage::createMethodCall(name, QStringLiteral("/com/corvenstead/orisca"),
                                                            QStringLiteral("org.freedesktop.Application"), method);
            m.setArguments(args);
            return new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m), this);
        };

        // One call makes one delivery. The web address is left out without an error because two
        // files remain, and "c" is kept though its name has no .pdf ending.
        auto* open = callAsync(QStringLiteral("Open"),
                               {QStringList{"file:///v/a.pdf", "https://example.com/b.pdf", "file:///v/c"},
                                QVariantMap{}});
        QTRY_VERIFY(open->isFinished());
        QVERIFY2(!open->isError(), qPrintable(open->error().message()));

        // ActivateAction takes an array of variants. The list of URIs is therefore wrapped in a
        // QDBusVariant first and that is put in a list; a bare string list would have the wrong
        // signature.
        const QVariantList parameter{QVariant::fromValue(QDBusVariant(QStringList{"file:///v/d.pdf"}))};
        auto* convert = callAsync(QStringLiteral("ActivateAction"),
                                  {QStringLiteral("convert"), QVariant::fromValue(parameter), QVariantMap{}});
        QTRY_VERIFY(convert->isFinished());
        QVERIFY2(!convert->isError(), qPrintable(convert->error().message()));

        // Here filtering leaves nothing, and the caller gets a named error it can show, unlike the
        // mixed list given to Open above.
        auto* nothing = callAsync(QStringLiteral("ActivateAction"),
                                  {QStringLiteral("convert"),
                                   QVariant::fromValue(QVariantList{QVariant::fromValue(
                                       QDBusVariant(QStringList{"https://example.com/x.pdf"}))}),
                                   QVariantMap{}});
        QTRY_VERIFY(nothing->isFinished());
        QVERIFY(nothing->isError());
        QCOMPARE(nothing->error().name(), QString::fromLatin1(kNoFilesError));
        QCOMPARE(nothing->error().message(), QStringLiteral("PDFが見つかりませんでした。"));

        // An action name that is not known is answered with an error, so the caller does not take
        // it for done.
        auto* unknown = callAsync(QStringLiteral("ActivateAction"),
                                  {QStringLiteral("quit"), QVariant::fromValue(QVariantList{}), QVariantMap{}});
        QTRY_VERIFY(unknown->isFinished());
        QVERIFY(unknown->isError());

        // Four calls but two deliveries: the convert call without files and the unknown action
        // must have left nothing behind. Only the one that came through "convert" asks for a run.
        const auto queued = takeQueue();
        QCOMPARE(queued.size(), 2);
        QCOMPARE(queued.at(0).urls,
                 (QList<QUrl>{QUrl::fromLocalFile("/v/a.pdf"), QUrl::fromLocalFile("/v/c")}));
        QCOMPARE(queued.at(0).始める, false);
        QCOMPARE(queued.at(1).urls, QList<QUrl>{QUrl::fromLocalFile("/v/d.pdf")});
        QCOMPARE(queued.at(1).始める, true);
    }

    // The bus daemon names the caller's user; a call from any other user
    // than ours is refused with a diagnostic line and changes nothing.
    void callsFromAnotherUserAreRefused_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantList>("args");
        QTest::newRow("Open") << QStringLiteral("Open") << QVariantList{QStringList{"file:///v/a.pdf"}, QVariantMap{}};
        QTest::newRow("ActivateAction convert")
            << QStringLiteral("ActivateAction")
            << QVariantList{QStringLiteral("convert"),
                            QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(QStringList{"file:///v/d.pdf"}))}),
                            QVariantMap{}};
        QTest::newRow("Activate") << QStringLiteral("Activate") << QVariantList{QVariantMap{}};
    }
    void callsFromAnotherUserAreRefused()
    {
        QFETCH(QString, method);
        QFETCH(QVariantList, args);
        if (!sessionBusAvailable())
            QSKIP("no D-Bus session bus here (make test runs the tests under dbus-run-session)");
        // A well-formed bus name needs a tag without blanks, so only its first four characters are
        // used: "Open" or "Acti". The two "Acti" rows share a name, which works because the
        // instance of one row is gone before the next begins.
        const QString name = uniqueBusName() + QStringLiteral("u") + QString::fromLatin1(QTest::currentDataTag()).left(4);
        SingleInstance instance(busOptions(name));
        QCOMPARE(instance.claim({}), SingleInstance::Outcome::First);
        // The test cannot call as another user, so the object is told that its own user is a
        // different one. The real caller, with the number from getuid(), then counts as foreign.
        ApplicationBus::setOwnUidForTesting(uint(::getuid()) + 1);
        OriscaTest::StandardErrorCapture errors;
        QDBusMessage m = QDBusMessage::createMethodCall(name, QStringLiteral("/com/corvenstead/orisca"),
                                                        QStringLiteral("org.freedesktop.Application"), method);
        m.setArguments(args);
        auto* call = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m), this);
        QTRY_VERIFY(call->isFinished());
        // Put back before the checks, because a failing check returns at once and the changed user
        // number would make later tests' calls be refused.
        ApplicationBus::setOwnUidForTesting(std::nullopt);
        QVERIFY(call->isError());
        QCOMPARE(call->error().type(), QDBusError::AccessDenied);
        // A refusal has to come before the files are taken, not merely change the answer.
        QVERIFY(takeQueue().isEmpty());
        QVERIFY(errors.text().contains(QStringLiteral("[診断] 外からの入口: 別のユーザーからの呼び出しを断った")));
    }

    void secondProcessHandsItsFilesOverAndExits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("convert");
        // Only the relative path changes on the way: "rel/二.pdf" becomes /caller/rel/二.pdf. The
        // resolving must happen in the second process, as the first does not know that folder.
        QTest::newRow("open") << QStringList{"/x/一.pdf", "rel/二.pdf", "/x/folder"}
                              << QStringList{"/x/一.pdf", "/caller/rel/二.pdf", "/x/folder"} << false;
        QTest::newRow("convert action") << QStringList{"--convert", "/x/三.pdf"} << QStringList{"/x/三.pdf"} << true;
        QTest::newRow("no files: only brings the window forward") << QStringList{} << QStringList{} << false;
        // A request to convert with no files puts nothing in the queue, so the expected flag stays
        // false here.
        QTest::newRow("convert without files: the same")
            << QStringList{"--convert"} << QStringList{} << false;
    }
    void secondProcessHandsItsFilesOverAndExits()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, paths);
        QFETCH(bool, convert);
        if (!sessionBusAvailable())
            QSKIP("no D-Bus session bus here (make test runs the tests under dbus-run-session)");

        const QString name = uniqueBusName() + QStringLiteral("b");
        SingleInstance first(busOptions(name));
        QCOMPARE(first.claim({{QUrl::fromLocalFile("/first/own.pdf")}, false}), SingleInstance::Outcome::First);
        // Emptied before the second process starts, so that whatever is queued afterwards came
        // over the bus.
        QCOMPARE(takeQueue().size(), 1); // the first instance's own files wait for the window

        QProcess second;
        // Starts from the full environment because the child finds the same session bus through
        // it; an empty one would leave it on its own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kSecondBus), name);
        env.insert(QString::fromLatin1(kSecondArgs), arguments.join(QChar(0x1f)));
        env.insert(QString::fromLatin1(kSecondDir), QStringLiteral("/caller"));
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs this very test program again. Qt Test takes function names as arguments, so the
        // child executes only actAsSecondInstance() and its own set-up.
        second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("actAsSecondInstance")});
        QVERIFY(second.waitForStarted());
        // The first instance answers from its event loop while the second waits.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 30000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        // A Qt Test program returns the number of failed tests, so 0 means that the checks in the
        // child held as well.
        QCOMPARE(second.exitCode(), 0);

        const auto queued = takeQueue();
        if (paths.isEmpty()) {
            QVERIFY(queued.isEmpty());
            return;
        }
        // All paths arrive as one delivery, in the order given on the command line.
        QCOMPARE(queued.size(), 1);
        QStringList got;
        for (const QUrl& u : queued.first().urls)
            got.append(u.toLocalFile());
        QCOMPARE(got, paths);
        QCOMPARE(queued.first().始める, convert);
    }

    // The body of the second process started above; does nothing otherwise.
    void actAsSecondInstance()
    {
        // The variable is absent when the whole program runs normally, and the function is then
        // skipped. Without that it would claim an empty bus name.
        const QString name = qEnvironmentVariable(kSecondBus);
        if (name.isEmpty())
            QSKIP("runs only as the second process of secondProcessHandsItsFilesOverAndExits");
        const QString joined = qEnvironmentVariable(kSecondArgs);
        // Splitting an empty string gives one empty argument and not none, so the case without
        // arguments is handled apart.
        const QStringList arguments = joined.isEmpty() ? QStringList{} : joined.split(QChar(0x1f));
        SingleInstance instance(busOptions(name));
        QCOMPARE(instance.claim(引数を読む(arguments, qEnvironmentVariable(kSecondDir))),
                 SingleInstance::Outcome::HandedOver);
        // The files went to the other process; a copy in this queue would mean that they were
        // taken twice.
        QVERIFY(外からの入口::溜まり().isEmpty());
    }
};

ORISCA_TEST_MAIN(SingleInstanceTest)
#include "tst_single_instance.moc"
