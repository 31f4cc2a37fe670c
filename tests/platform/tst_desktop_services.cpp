#include "common/fake_opener.h"
#include "common/private_bus.h"
#include "common/test_env.h"

#include "platform/desktop_services.h"
#include "platform/file_manager_reveal.h"
#include "platform/launcher_badge.h"
#include "platform/screen_saver_inhibitor.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTemporaryDir>

#include <memory>

// Stands in for the desktop's screen saver on a private bus.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList applications;
    QStringList reasons;
    QList<uint> released;
    // Raised before it is returned, so the first request is answered with 42 and the next ones
    // with 43 and 44, the numbers the release checks compare with.
    uint nextCookie = 41;

public slots:
    // Qt sends the returned value as the D-Bus reply, so the caller learns its cookie only on a
    // later turn of its event loop. Both lists grow together: index i in each belongs to the same
    // request.
    uint Inhibit(const QString& application, const QString& reason)
    {
        applications.append(application);
        reasons.append(reason);
        return ++nextCookie;
    }
    void UnInhibit(uint cookie) { released.append(cookie); }
};

// Stands in for a file manager on a private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;

public slots:
    // D-Bus calls are matched by slot name and argument types, so the second parameter has to stay
    // although only the URIs are recorded.
    void ShowItems(const QStringList& uris, const QString& startupId) { shown.append(uris); }
};

// Hears every launcher-entry signal.
class BadgeListener : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> heard;
public slots:
    // Taking the whole message instead of typed arguments keeps its signature and the packed
    // property map, both of which launcherCountIsSignalled examines.
    void onUpdate(const QDBusMessage& message) { heard.append(message); }
};

// A double that records what a model asked of the desktop.
class CallRecordingDesktop : public DesktopServices {
public:
    QStringList calls;
    ActivityToken beginKeepAwake(const QString& reason) override
    {
        calls << "begin " + reason;
        // The same token for every request; overlapping requests cannot be told apart in the
        // record.
        return 7;
    }
    void endKeepAwake(ActivityToken token) override { calls << QStringLiteral("end %1").arg(token); }
    void setLauncherCount(int count) override { calls << QStringLiteral("count %1").arg(count); }
    void requestAttention() override { calls << QStringLiteral("attention"); }
    void revealInFileManager(const QUrl& file, RevealDone) override { calls << "reveal " + file.toLocalFile(); }
};

class DesktopServicesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<OriscaTest::PrivateSessionBus> bus_;
    // Qt keeps connections in a process-wide table, and connecting again under a known name gives
    // back the existing one. Counting up (private-1, private-2 and so on) gives the two ends of a
    // test separate connections.
    int connections_ = 0;

    // A bus with nobody on it.
    QDBusConnection deadBus() { return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orisca-bus"), QStringLiteral("dead")); }

    // A new connection to the private bus started for these tests.
    QDBusConnection privateBus()
    {
        const QString name = QStringLiteral("private-%1").arg(++connections_);
        return QDBusConnection::connectToBus(bus_->address(), name);
    }

    // Offers `object` at `path` under `service` on `desk`, as the desktop's
    // own program would.
    static bool offer(QDBusConnection& desk, QObject* object, const QString& path, const QString& service)
    {
        // The object goes first, so whoever sees the service name appear can already call its
        // path. Registering the name fails when another connection still owns it, and that makes
        // the result false.
        return desk.registerObject(path, object, QDBusConnection::ExportAllSlots) && desk.registerService(service);
    }

private slots:
    void initTestCase() { bus_ = std::make_unique<OriscaTest::PrivateSessionBus>(); }

    void cleanupTestCase() { bus_.reset(); }

    // ---- no bus ------------------------------------------------------------

    void withoutABusNothingHappens()
    {
        // No socket lies at that path, so the result is a named connection that is not connected.
        QDBusConnection bus = deadBus();
        QVERIFY(!bus.isConnected());

        ScreenSaverInhibitor inhibitor(bus);
        const quint64 a = inhibitor.begin(QStringLiteral("PDFの変換"));
        const quint64 b = inhibitor.begin(QStringLiteral("PDFの変換"));
        // Tokens have to be nonzero and distinct even when no screen saver could be asked, so
        // callers need no special case for a missing bus.
        QVERIFY(a != 0 && b != 0 && a != b);
        inhibitor.end(a);
        inhibitor.end(a);
        inhibitor.end(12345);

        LauncherBadge(bus).setCount(3);
        LauncherBadge(bus).setCount(0);

        // The file manager cannot be asked: its folder is opened instead.
        QList<QUrl> opened;
        FileManagerReveal reveal(bus, [&](const QUrl& folder, FileManagerReveal::Done) { opened.append(folder); });
        reveal.reveal(QUrl::fromLocalFile(QStringLiteral("/home/u/書類/請求書.pdf")));
        // Without a connection the folder is opened inside reveal() itself, so the list can be
        // compared at once. It holds the parent folder, not the file.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/u/書類"))});
        // Anything but a local file is ignored.
        reveal.reveal(QUrl(QStringLiteral("https://example.org/a.pdf")));
        reveal.reveal(QUrl());
        QCOMPARE(opened.size(), 1);
        // The local variable is only a handle; Qt's table keeps the name until it is dropped here.
        QDBusConnection::disconnectFromBus(QStringLiteral("dead"));
    }

    void currentServicesCanBeReplaced()
    {
        // Taken before the swap, so its address can be compared once the replacement is gone.
        DesktopServices& standard = DesktopServices::current();
        CallRecordingDesktop recording;
        DesktopServices::setCurrent(&recording);
        QCOMPARE(&DesktopServices::current(), static_cast<DesktopServices*>(&recording));
        DesktopServices::current().setLauncherCount(2);
        QCOMPARE(recording.calls, QStringList{"count 2"});
        // Null brings the standard services back. This has to happen before `recording` goes out
        // of scope, or current() would refer to a destroyed object.
        DesktopServices::setCurrent(nullptr);
        QCOMPARE(&DesktopServices::current(), &standard);
        // The standard services do no harm whatever bus the test runs on.
        standard.requestAttention();
    }

    // ---- a bus without the services -----------------------------------------------

    void aBusWithoutTheServices()
    {
        if (bus_->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        QDBusConnection bus = privateBus();
        QVERIFY(bus.isConnected());

        // Relies on running before the tests that offer services, which Qt Test ensures by calling
        // slots in declaration order. The keep-awake test leaves the screen saver's name
        // registered on its connection.
        ScreenSaverInhibitor inhibitor(bus);
        const quint64 token = inhibitor.begin(QStringLiteral("PDFの変換"));
        QVERIFY(token != 0);
        // Lets the error reply for the unknown service arrive, so the token is ended after its
        // request has failed.
        QTest::qWait(50);
        inhibitor.end(token);

        QList<QUrl> opened;
        FileManagerReveal reveal(bus, [&](const QUrl& folder, FileManagerReveal::Done) { opened.append(folder); });
        reveal.reveal(QUrl::fromLocalFile(QStringLiteral("/srv/a b/x.pdf")));
        // On a live bus the failure is known only when the reply comes back, hence the polling
        // here.
        QTRY_COMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/a b"))});
    }

    // ---- keep awake ------------------------------------------------------------

    void keepAwakeInhibitsAndReleasesTheScreenSaver()
    {
        if (bus_->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        QDBusConnection desk = privateBus();
        FakeScreenSaver saver;
        QVERIFY(offer(desk, &saver, ScreenSaverInhibitor::path, ScreenSaverInhibitor::service));

        QDBusConnection app = privateBus();
        ScreenSaverInhibitor inhibitor(app);
        const quint64 token = inhibitor.begin(QStringLiteral("PDFの変換"));
        QTRY_COMPARE(saver.reasons, QStringList{"PDFの変換"});
        QVERIFY(!saver.applications.first().isEmpty());
        QTest::qWait(50); // let the cookie arrive
        inhibitor.end(token);
        // The number released is the cookie from the fake's answer, not the token that begin()
        // returned.
        QTRY_COMPARE(saver.released, QList<uint>{42});
        inhibitor.end(token); // once only
        // An absence needs a real wait: polling for a size of 1 would pass at once, before a
        // second release could arrive.
        QTest::qWait(50);
        QCOMPARE(saver.released.size(), 1);

        // Ended before the answer came: released as soon as it comes.
        const quint64 quick = inhibitor.begin(QStringLiteral("PDFの変換"));
        // No event loop runs between begin() and end(), so cookie 43 is still unknown here and can
        // be released only from the late answer.
        inhibitor.end(quick);
        QTRY_COMPARE(saver.released, (QList<uint>{42, 43}));

        // Whatever is held when the inhibitor goes away is released.
        {
            ScreenSaverInhibitor shortLived(app);
            shortLived.begin(QStringLiteral("PDFの変換"));
            QTRY_COMPARE(saver.reasons.size(), 3);
            // Three reasons show that the request arrived, not that its answer came back; the wait
            // lets cookie 44 reach the inhibitor before it is destroyed.
            QTest::qWait(50);
        }
        QTRY_COMPARE(saver.released, (QList<uint>{42, 43, 44}));
    }

    // ---- launcher count --------------------------------------------------------

    void launcherCountIsSignalled()
    {
        if (bus_->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        QDBusConnection dock = privateBus();
        BadgeListener listener;
        // Empty service and path match any sender, leaving interface and signal name to select.
        // The match must be in place before the badge speaks, since the bus does not keep signals
        // for late listeners.
        QVERIFY(dock.connect(QString(), QString(), LauncherBadge::interface, QStringLiteral("Update"), &listener,
                             SLOT(onUpdate(QDBusMessage))));

        LauncherBadge badge(privateBus());
        badge.setCount(2);
        badge.setCount(0);
        QTRY_COMPARE(listener.heard.size(), 2);

        auto properties = [](const QDBusMessage& m) {
            // Qt delivers a nested map still packed in a QDBusArgument, which has to be unpacked
            // before its keys can be read.
            return qdbus_cast<QVariantMap>(m.arguments().at(1).value<QDBusArgument>());
        };
        const QDBusMessage first = listener.heard.at(0);
        QCOMPARE(first.signature(), QStringLiteral("sa{sv}"));
        QCOMPARE(first.arguments().at(0).toString(), QStringLiteral("application://com.corvenstead.orisca.desktop"));
        QCOMPARE(properties(first).value("count").toLongLong(), 2);
        // The type is checked apart from the value because toLongLong() would accept a 32-bit
        // integer too, and that travels under a different D-Bus type.
        QCOMPARE(properties(first).value("count").typeId(), QMetaType::LongLong);
        QCOMPARE(properties(first).value("count-visible").toBool(), true);
        const QDBusMessage second = listener.heard.at(1);
        QCOMPARE(properties(second).value("count").toLongLong(), 0);
        QCOMPARE(properties(second).value("count-visible").toBool(), false);
    }

    // ---- reveal ------------------------------------------------------------

    void revealTellsWhetherTheFolderOpened_data()
    {
        QTest::addColumn<int>("opener");
        QTest::addColumn<bool>("opened");
        // The enum travels as an int and is turned back in the test. A missing opener and a
        // failing one must look the same to the caller: false.
        QTest::newRow("no xdg-open") << int(OpenerDesktop::Opener::none) << false;
        QTest::newRow("xdg-open fails") << int(OpenerDesktop::Opener::failing) << false;
        QTest::newRow("xdg-open opens") << int(OpenerDesktop::Opener::working) << true;
    }

    void revealTellsWhetherTheFolderOpened()
    {
        QFETCH(int, opener);
        QFETCH(bool, opened);
        OpenerDesktop desktop{OpenerDesktop::Opener(opener)};
        QList<bool> told;
        desktop.revealInFileManager(QUrl::fromLocalFile(QStringLiteral("/srv/書類 a/x.pdf")),
                                    [&](bool ok) { told << ok; });
        QVERIFY(told.isEmpty()); // never before the caller's turn ends
        QTRY_COMPARE(told, QList<bool>{opened});
        // The record holds the folder without the file name, and stays empty in the two rows that
        // report false.
        QCOMPARE(desktop.openedFolders(), opened ? QStringList{"/srv/書類 a"} : QStringList{});
        QTest::qWait(50);
        QCOMPARE(told.size(), 1);
    }

    void anOpenerStillRunningHasOpened()
    {
        // A handler run in the foreground keeps xdg-open until its window
        // closes; how it ends then says nothing about opening the folder.
        QTemporaryDir bin;
        QFile script(bin.path() + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The sleep is named by its full path because PATH will hold nothing but the temporary
        // folder. The script fails in the end, so a result taken from its exit code would be
        // false.
        script.write("#!/bin/sh\n/bin/sleep 1\nexit 1\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // PATH is replaced, not extended, so an xdg-open installed on the machine cannot be found
        // instead.
        qputenv("PATH", QFile::encodeName(bin.path()));
        QObject owner;
        QList<bool> told;
        FileManagerReveal::openWithXdgOpen(QUrl::fromLocalFile(QStringLiteral("/srv")), [&](bool ok) { told << ok; },
                                           &owner, 100);
        // Put back before the first check, which could leave the test early and let later tests
        // inherit the narrowed PATH.
        qputenv("PATH", path);
        QTRY_COMPARE(told, QList<bool>{true});
        // Outlasts the one-second script, so its failing exit happens while the list is watched; a
        // late second report would show.
        QTest::qWait(1500);
        QCOMPARE(told, QList<bool>{true});
    }

    void revealReportsTheFileManagerTookIt()
    {
        if (bus_->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        QDBusConnection desk = privateBus();
        FakeFileManager files;
        QVERIFY(offer(desk, &files, FileManagerReveal::path, FileManagerReveal::service));
        // The fallback reports false, so the true expected below can come only from the file
        // manager's answer.
        FileManagerReveal reveal(privateBus(), [](const QUrl&, FileManagerReveal::Done done) { done(false); });
        QList<bool> told;
        reveal.reveal(QUrl::fromLocalFile(QStringLiteral("/home/u/a.pdf")), [&](bool ok) { told << ok; });
        QTRY_COMPARE(told, QList<bool>{true});
        // Qt keeps `desk` open after the handle is gone. Without this the name would stay taken,
        // and offer() in the next test would fail.
        desk.unregisterService(FileManagerReveal::service);
    }

    void revealAsksTheFileManager()
    {
        if (bus_->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        QDBusConnection desk = privateBus();
        FakeFileManager files;
        QVERIFY(offer(desk, &files, FileManagerReveal::path, FileManagerReveal::service));

        QList<QUrl> opened;
        FileManagerReveal reveal(privateBus(), [&](const QUrl& folder, FileManagerReveal::Done) { opened.append(folder); });
        reveal.reveal(QUrl::fromLocalFile(QStringLiteral("/home/u/書類/請求書 1.pdf")));
        QTRY_COMPARE(files.shown.size(), 1);
        // The file itself is sent, not its folder, as a URI with percent-encoded UTF-8: 書 becomes
        // %E6%9B%B8 and the space %20.
        QCOMPARE(files.shown.first(),
                 QStringList{"file:///home/u/%E6%9B%B8%E9%A1%9E/%E8%AB%8B%E6%B1%82%E6%9B%B8%201.pdf"});
        // Time for a wrong fallback to show itself before its absence is checked.
        QTest::qWait(50);
        QVERIFY(opened.isEmpty());
        desk.unregisterService(FileManagerReveal::service);
    }
};

// The moc include that follows is needed because the Q_OBJECT classes are defined in a source
// file, not in a header.
ORISCA_TEST_MAIN(DesktopServicesTest)
#include "tst_desktop_services.moc"
