/*
 * Exercises the base layer that the rest of the program stands on: observed values, cancellation,
 * JSON and atomic file writing, user defaults and the private work folder. Most file tests work in
 * a temporary folder of their own, while the openUserDefaults and Paths tests use the shared test
 * home. Write failures come from a fault hook and notices arrive through a handler; both are
 * global, so the tests that set them clear them through scope guards. The last test swaps the work
 * folder for a link and must put a real folder back for whatever runs later.
 */
#include "common/test_env.h"

#include "foundation/atomic_file.h"
#include "foundation/cancellation.h"
#include "foundation/errors.h"
#include "foundation/json_file.h"
#include "foundation/observed.h"
#include "foundation/paths.h"
#include "foundation/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

class FoundationTest : public QObject {
    Q_OBJECT
private slots:
    void observedAnnouncesEveryAssignmentBeforeStoring()
    {
        Observed<int> field(1);
        QObject context;
        QList<QPair<int, int>> seen; // (announced new value, value stored at that time)
        // Reading the field inside the callback shows the order of events: the first assignment is
        // seen as {2, 1}, new value 2 while 1 is still stored, and the second as {2, 2}.
        field.subscribeWillSet(&context, [&](const int& v) { seen.append({v, field.get()}); });
        field = 2;
        field = 2; // an equal value is announced too
        QCOMPARE(seen, (QList<QPair<int, int>>{{2, 1}, {2, 2}}));
        QCOMPARE(field.get(), 2);
    }

    void observedSubscriptionEndsWithItsContext()
    {
        Observed<QString> field;
        int calls = 0;
        {
            QObject context;
            field.subscribe(&context, [&](const QString&) { ++calls; });
            field = QStringLiteral("a");
        }
        // The context object is gone by now, so this assignment must reach nobody and calls stays
        // at 1.
        field = QStringLiteral("b");
        QCOMPARE(calls, 1);
    }

    void cancellationRunsHandlersOnceAndRaises()
    {
        Cancellation c;
        int runs = 0;
        // Adds 100 so that one number tells the cases apart: 1 means the removed handler stayed
        // silent and the other ran once over two cancels, while 101 would mean the removal did
        // nothing.
        const int removed = c.onCancel([&] { runs += 100; });
        c.onCancel([&] { ++runs; });
        c.removeHandler(removed);
        c.cancel();
        c.cancel();
        QCOMPARE(runs, 1);
        QVERIFY_THROWS_EXCEPTION(CancellationError, c.throwIfCancelled());
        c.onCancel([&] { ++runs; }); // already cancelled: runs at once
        QCOMPARE(runs, 2);
    }

    void jsonIsWrittenPrettySortedAndAtomically()
    {
        QTemporaryDir dir;
        // The folder sub does not exist yet, so the writer has to create it.
        const QString path = dir.filePath(QStringLiteral("sub/a.json"));
        QJsonObject o{{QStringLiteral("b"), 1}, {QStringLiteral("a"), QJsonArray{true, QStringLiteral("日本")}},
                      {QStringLiteral("c"), QJsonObject{}}};
        writeJsonAtomically(path, o);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Compared byte for byte: keys sorted although given as b, a, c, two spaces of indent, a
        // space on both sides of the colon, unescaped UTF-8, an empty object kept on one line and
        // a newline at the end.
        QCOMPARE(QString::fromUtf8(f.readAll()),
                 QStringLiteral("{\n  \"a\" : [\n    true,\n    \"日本\"\n  ],\n  \"b\" : 1,\n  \"c\" : {}\n}\n"));
        QCOMPARE(readJsonObject(path), std::optional<QJsonObject>(o));
        // A missing file is an ordinary answer, not an error: it reads as nullopt.
        QCOMPARE(readJsonObject(dir.filePath(QStringLiteral("missing.json"))), std::nullopt);
    }

    // A failed write leaves the old file whole and no temporary file
    // behind; the failure is raised, never reported as done.
    void atomicWriteFailureKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("settings.json"));
        writeFileAtomically(path, "old");
        // The hook returns the errno that the write is to fail with.
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        // A failed QCOMPARE returns from the function at once, so the hook is cleared by a guard;
        // otherwise later writes in this process would fail as well.
        auto clear = qScopeGuard([] { AtomicFileFaults::setWriteFault({}); });
        try {
            writeFileAtomically(path, "new");
            QFAIL("the failed write was not raised");
        } catch (const FileSystemError& e) {
            QCOMPARE(e.code(), ENOSPC);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("old"));
        // Hidden entries are listed too, so a leftover temporary file is found even if its name
        // starts with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("settings.json")});
    }

    void atomicWriteSetsTheRequestedMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("private.json"));
        writeFileAtomically(path, "{}", 0600);
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask 07777 also covers the setuid, setgid and sticky bits, so the mode must be
        // exactly 0600 with nothing added.
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }

    void appendedLinesNeverTruncate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.jsonl"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old line\n");
        f.close();
        appendJsonLine(path, QJsonObject{{QStringLiteral("k"), 1}});
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old line\n{\"k\":1}\n"));
        // log.jsonl is a regular file, so no path can exist below it and the append has to raise.
        QVERIFY_THROWS_EXCEPTION(FileSystemError,
                                 appendJsonLine(dir.filePath(QStringLiteral("log.jsonl/x")), QJsonObject{}));
    }

    void userDefaultsKeepTypes()
    {
        {
            auto d = openUserDefaults();
            d->setValue(QStringLiteral("flag"), true);
            // The text "true" is stored beside the boolean true to show that reading back keeps
            // them apart by type and does not convert one into the other.
            d->setValue(QStringLiteral("text"), QStringLiteral("true"));
            QVERIFY(d->fileName().startsWith(OriscaTest::home()));
            QVERIFY(d->fileName().endsWith(QStringLiteral("/Orisca/defaults.json")));
        }
        auto d = openUserDefaults();
        QCOMPARE(d->value(QStringLiteral("flag")).typeId(), QMetaType::Bool);
        QCOMPARE(d->value(QStringLiteral("text")).typeId(), QMetaType::QString);
    }

    void brokenUserDefaultsAreKeptAsideAndToldOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        const QByteArray broken = "{\"saveMode\": \"repl"; // cut off mid-write
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(broken);
        }
        QList<UserDefaultsNotices::Notice> notices;
        // Set before the object is created, so a notice is caught whether the broken file is
        // noticed in the constructor or at the first access.
        UserDefaultsNotices::setHandler([&](const UserDefaultsNotices::Notice& n) { notices << n; });
        // Declared after notices and so destroyed before it; the handler refers to that list and
        // must not outlive it.
        auto guard = qScopeGuard([] { UserDefaultsNotices::setHandler({}); });

        UserDefaults d(path);
        QVERIFY(!d.contains(QStringLiteral("saveMode")));
        QVERIFY(d.setValue(QStringLiteral("dictionaryEnabled"), false));
        QVERIFY(!d.value(QStringLiteral("saveMode")).isValid());

        // One construction and three accesses may tell of the broken file only once.
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0].kind, UserDefaultsNotices::Notice::Kind::brokenFileKept);
        QVERIFY(notices[0].path.startsWith(path + QStringLiteral(".broken-")));
        QFile kept(notices[0].path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), broken);
        // A fresh object reads the file again, which shows that the new value was really written
        // and that the path holds valid JSON once more.
        QCOMPARE(UserDefaults(path).value(QStringLiteral("dictionaryEnabled")), QVariant(false));
    }

    void userDefaultsFollowChangesOnDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.json"));
        UserDefaults d(path);
        QVERIFY(d.setValue(QStringLiteral("a"), QStringLiteral("mine")));
        // Stands for an edit made outside while d is still alive.
        writeFileAtomically(path, R"({"a": "edited", "b": true})");
        QCOMPARE(d.value(QStringLiteral("a")), QVariant(QStringLiteral("edited")));
        QVERIFY(d.setValue(QStringLiteral("c"), 1));
        // Storing c must keep b, which d never set itself: the outside edit is carried over and
        // not overwritten with an older copy.
        QCOMPARE(readJsonObject(path)->value(QStringLiteral("b")), QJsonValue(true));
    }

    void workPlaceIsPrivateAndInTheTestHome()
    {
        const QString base = Paths::workPlaceBase();
        QVERIFY(base.startsWith(OriscaTest::home()));
        struct stat st {};
        // lstat does not follow links, so the mode belongs to the entry at this path and not to
        // something it points to.
        QCOMPARE(::lstat(QFile::encodeName(base).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QVERIFY(Paths::dataFolder().startsWith(OriscaTest::home()));
    }

    void workPlaceThatIsALinkIsRefused()
    {
        const QString base = Paths::workPlaceBase();
        QTemporaryDir elsewhere;
        // The real folder has to go first, because QFile::link does not replace an existing entry.
        QVERIFY(QDir(base).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), base));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, Paths::workPlaceBase());
        // Removes the link only, not the folder it points to. The call after it must create a
        // proper folder again, or later users of the test home would find none.
        QVERIFY(QFile::remove(base));
        QVERIFY(!Paths::workPlaceBase().isEmpty());
    }
};

ORISCA_TEST_MAIN(FoundationTest)
#include "tst_foundation.moc"
