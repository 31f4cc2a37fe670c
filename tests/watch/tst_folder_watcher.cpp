// The folder watcher on a steady clock the test moves by hand (no sleeping):
// what it hands over, when, and never twice: files copied, grown, renamed,
// removed, saved over, incomplete or only placeholders, five hundred at
// once, across a restart, with a second watcher of the same kind that
// stands for a second running instance, and with a second process. Also the
// states it reports and the ledger records after runs.

#include "common/test_env.h"
#include "common/tiny_pdf.h"

#include "foundation/atomic_file.h"
#include "watch/folder_watcher.h"
#include "watch/watch_settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

struct Delivery {
    QString path;
    見えたファイル file;
    std::optional<QString> print;
};

// One watcher's surroundings: the folder setting, the vault, the clock and
// everything the watcher reports.
struct Surroundings {
    double clock = 10000;
    std::optional<QString> folder;
    std::optional<QString> vault;
    QList<Delivery> received;
    QList<std::optional<見張りの様子>> states;
    int nudges = 0;
    QSet<QString> placeholders; // names that are only placeholders
};

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

class FolderWatcherTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    QString folder;
    QString ledgerPath;

    std::unique_ptr<FolderWatcher> watcher(Surroundings& s, 見張りの種類 kind = 見張りの種類::変換)
    {
        見張りのつなぎ口 ends;
        ends.フォルダ = [&s] { return s.folder; };
        ends.書庫 = [&s] { return s.vault; };
        ends.受け取る = [&s](const QString& path, const 見えたファイル& file, const std::optional<QString>& print) {
            s.received << Delivery{path, file, print};
        };
        ends.番を回す = [&s] { ++s.nudges; };
        ends.様子 = [&s](const std::optional<見張りの様子>& state) { s.states << state; };
        FolderWatcher::道具 tools = FolderWatcher::道具::standard();
        tools.今 = [&s] { return s.clock; };
        tools.間隔ms = 0;
        tools.変化を聞く = false;
        tools.置き場所 = [&s](const QString& path, const struct stat&) {
            return s.placeholders.contains(QFileInfo(path).fileName());
        };
        return std::make_unique<FolderWatcher>(ends, kind, ledgerPath, 20, 60, 600, tools);
    }

    static void tick(FolderWatcher& w)
    {
        QSignalSpy ended(&w, &FolderWatcher::tickEnded);
        w.tick();
        if (ended.isEmpty())
            QVERIFY(ended.wait(60000));
    }

    // Ticks every 4 seconds for `seconds`, the clock moving first.
    static void run(Surroundings& s, FolderWatcher& w, double seconds)
    {
        for (double passed = 0; passed < seconds; passed += 4) {
            s.clock += 4;
            tick(w);
        }
    }

    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder + u'/' + name;
        OriscaTest::writeFile(path, bytes);
        return path;
    }

    static QStringList receivedNames(const Surroundings& s)
    {
        QStringList list;
        for (const Delivery& d : s.received)
            list << d.file.名前;
        return list;
    }

    static std::optional<見張りの様子> lastState(const Surroundings& s)
    {
        return s.states.isEmpty() ? std::nullopt : s.states.last();
    }

    void startWatcherProcess(QProcess& process, const QString& log, const QString& stopFile)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORISCA_WATCHER_PROCESS"),
                   QStringList{folder, ledgerPath, log, stopFile}.join(u'\n'));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("watcherProcess")});
        QVERIFY(process.waitForStarted());
    }

    // Reports every delivery as done, as the job list does after its run.
    static void recordAllDone(FolderWatcher& w, const Surroundings& s)
    {
        for (const Delivery& d : s.received)
            w.結果を記す(d.path, d.file, d.print, true);
    }

private slots:
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        folder = root->path() + QStringLiteral("/scans");
        ledgerPath = root->path() + QStringLiteral("/data/変換の見張りの札.json");
        QVERIFY(QDir().mkpath(folder));
    }

    void filesPresentWhenWatchingBeginsAreNeverHandedOver()
    {
        put(QStringLiteral("old1.pdf"), tinyPdf("1"));
        put(QStringLiteral("old2.pdf"), tinyPdf("2"));
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        tick(*w);
        const std::optional<見張りの帳面> ledger = 見張りの帳面::読む(ledgerPath);
        QVERIFY(ledger);
        QCOMPARE(ledger->紙.size(), 2);
        QCOMPARE(ledger->紙.value(QStringLiteral("old1.pdf")).状態, 帳面の状態::前から);
        QCOMPARE(lastState(s), 見張りの様子(見張りの様子の場合::見張り中{folder, 見張りの種類::変換}));
        QVERIFY(s.nudges >= 2);
        run(s, *w, 700);
        QVERIFY(s.received.isEmpty());
    }

    void aCopiedPDFIsHandedOverOnceAfterItsQuietTime()
    {
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        tick(*w);
        const QByteArray bytes = tinyPdf("copied");
        const QString path = put(QStringLiteral("new.pdf"), bytes);
        s.clock += 4;
        tick(*w); // first seen
        run(s, *w, 16);
        QVERIFY(s.received.isEmpty()); // 16 s of quiet is not enough
        run(s, *w, 4);
        QCOMPARE(receivedNames(s), QStringList{QStringLiteral("new.pdf")});
        QCOMPARE(s.received[0].path, path);
        QCOMPARE(s.received[0].print, sha256Of(bytes));
        QCOMPARE(s.received[0].file, *見えたファイルを調べる(path));

        run(s, *w, 60); // handed over, outcome not known yet: nothing more
        QCOMPARE(s.received.size(), 1);
        w->結果を記す(path, s.received[0].file, s.received[0].print, true);
        const 見張りの帳面 ledger = *見張りの帳面::読む(ledgerPath);
        QCOMPARE(ledger.紙.value(QStringLiteral("new.pdf")).状態, 帳面の状態::入れた);
        QVERIFY(ledger.指紋.contains(sha256Of(bytes)));
        run(s, *w, 60);
        QCOMPARE(s.received.size(), 1);
    }

    void aGrowingFileIsTakenOnceWhenItStopsGrowing()
    {
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        tick(*w);
        const QByteArray bytes = tinyPdf("slow scanner");
        const QString path = folder + QStringLiteral("/slow.pdf");
        // Written a little every 8 seconds for a minute.
        for (int part = 1; part <= 8; ++part) {
            OriscaTest::writeFile(path, bytes.left(bytes.size() * part / 8));
            run(s, *w, 8);
            QVERIFY(s.received.isEmpty());
        }
        run(s, *w, 12);
        QVERIFY(s.received.isEmpty());
        run(s, *w, 12);
        QCOMPARE(receivedNames(s), QStringList{QStringLiteral("slow.pdf")});
        QCOMPARE(s.received[0].print, sha256Of(bytes));
        run(s, *w, 60);
        QCOMPARE(s.received.size(), 1);
    }

    void renamesRemovalsAndSavingOver()
    {
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        tick(*w);

        // Written under a name that does not count, then renamed into place.
        put(QStringLiteral("scan.part"), tinyPdf("renamed in"));
        run(s, *w, 8);
        QVERIFY(QFile::rename(folder + QStringLiteral("/scan.part"), folder + QStringLiteral("/scan.pdf")));
        // Removed before it settled.
        put(QStringLiteral("short.pdf"), tinyPdf("short-lived"));
        run(s, *w, 8);
        QVERIFY(QFile::remove(folder + QStringLiteral("/short.pdf")));
        run(s, *w, 40);
        QCOMPARE(receivedNames(s), QStringList{QStringLiteral("scan.pdf")});
        QVERIFY(!w->待ち.観察.contains(QStringLiteral("short.pdf")));
        recordAllDone(*w, s);

        // A recorded file given a new name: its record follows, nothing is handed over.
        QVERIFY(QFile::rename(folder + QStringLiteral("/scan.pdf"), folder + QStringLiteral("/2024-請求書.pdf")));
        run(s, *w, 40);
        QCOMPARE(s.received.size(), 1);
        const 見張りの帳面 ledger = *見張りの帳面::読む(ledgerPath);
        QVERIFY(!ledger.紙.contains(QStringLiteral("scan.pdf")));
        QCOMPARE(ledger.紙.value(QStringLiteral("2024-請求書.pdf")).状態, 帳面の状態::入れた);

        // Saved over between two scans (a new inode under the same name): the
        // record takes the new identity.
        const QString saved = folder + QStringLiteral("/2024-請求書.pdf");
        const QString temp = folder + QStringLiteral("/.tmp");
        OriscaTest::writeFile(temp, tinyPdf("edited elsewhere"));
        QVERIFY(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(saved).constData()) == 0);
        run(s, *w, 40);
        QCOMPARE(s.received.size(), 1);
        QCOMPARE(見張りの帳面::読む(ledgerPath)->紙.value(QStringLiteral("2024-請求書.pdf")).番号,
                 見えたファイルを調べる(saved)->番号);

        // Rewritten in place (same inode, new size): nothing either.
        QFile same(saved);
        QVERIFY(same.open(QIODevice::Append));
        same.write("% appended\n");
        same.close();
        run(s, *w, 40);
        QCOMPARE(s.received.size(), 1);
    }

    void aHandedOverFileSavedOverBeforeItsOutcomeIsRecordedUnderItsNewIdentity()
    {
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        tick(*w);
        const QString path = put(QStringLiteral("doc.pdf"), tinyPdf("first"));
        run(s, *w, 28);
        QCOMPARE(s.received.size(), 1);
        const 見えたファイル handed = s.received[0].file;
        const QString temp = folder + QStringLiteral("/.tmp");
        OriscaTest::writeFile(temp, tinyPdf("output in its place"));
        QVERIFY(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0);
        run(s, *w, 60);
        QCOMPARE(s.received.size(), 1);
        w->結果を記す(path, handed, s.received[0].print, true);
        QCOMPARE(見張りの帳面::読む(ledgerPath)->紙.value(QStringLiteral("doc.pdf")).番号, 見えたファイルを調べる(path)->番号);
        run(s, *w, 60);
        QCOMPARE(s.received.size(), 1);
    }

    void incompleteFilesAndPlaceholdersWait()
    {
        Surroundings s;
        s.folder = folder;
        s.placeholders = {QStringLiteral("cloud.pdf")};
        auto w = watcher(s);
        tick(*w);
        const QByteArray cut = tinyPdf("never finished").chopped(7); // no %%EOF
        put(QStringLiteral("cut.pdf"), cut);
        put(QStringLiteral("cloud.pdf"), cut);
        run(s, *w, 24); // first failed check
        QVERIFY(s.received.isEmpty());
        QVERIFY(std::holds_alternative<見張りの様子の場合::見張り中>(*lastState(s)));
        run(s, *w, 60); // 60 s after the first failure both are named in turn
        const std::optional<見張りの様子> state = lastState(s);
        const auto* waiting = state ? std::get_if<見張りの様子の場合::待っている>(&*state) : nullptr;
        QVERIFY(waiting);
        QVERIFY(waiting->ファイル名 == u"cut.pdf" || waiting->ファイル名 == u"cloud.pdf");
        run(s, *w, 540);
        // Handed over without a fingerprint at the first check 600 s after the first failure.
        QCOMPARE(receivedNames(s), QStringList{QStringLiteral("cut.pdf")});
        QVERIFY(!s.received[0].print);
        // The placeholder is never given up on and stays named.
        run(s, *w, 700);
        QCOMPARE(s.received.size(), 1);
        QCOMPARE(lastState(s), 見張りの様子(見張りの様子の場合::待っている{folder, QStringLiteral("cloud.pdf")}));
    }

    // Byte-identical copies: one rule whatever their timing. The first is
    // handed over; a copy waits until that outcome is recorded and is then
    // recorded as the same content, never handed over.
    void identicalCopiesAreHandedOverOnce_data()
    {
        QTest::addColumn<bool>("together");
        QTest::addColumn<bool>("firstTakenIn");
        QTest::newRow("together, taken in") << true << true;
        QTest::newRow("together, not taken in") << true << false;
        QTest::newRow("apart, taken in") << false << true;
        QTest::newRow("apart, not taken in") << false << false;
    }
    void identicalCopiesAreHandedOverOnce()
    {
        QFETCH(bool, together);
        QFETCH(bool, firstTakenIn);
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        tick(*w);
        const QByteArray bytes = tinyPdf("same paper");
        QStringList copies;
        for (int i = 0; i < 6; ++i) {
            copies << QStringLiteral("copy-%1.pdf").arg(i);
            put(copies.last(), bytes);
            if (!together)
                run(s, *w, 8);
        }
        run(s, *w, 28);
        QCOMPARE(s.received.size(), 1);
        const QString first = s.received[0].file.名前;
        w->結果を記す(s.received[0].path, s.received[0].file, s.received[0].print, firstTakenIn);
        run(s, *w, 28);
        put(QStringLiteral("again.pdf"), bytes);
        run(s, *w, 28);
        QCOMPARE(s.received.size(), 1);
        const std::optional<見張りの帳面> ledger = 見張りの帳面::読む(ledgerPath);
        QVERIFY(ledger);
        QCOMPARE(ledger->紙.value(first).状態, firstTakenIn ? 帳面の状態::入れた : 帳面の状態::入らなかった);
        for (const QString& name : copies + QStringList{QStringLiteral("again.pdf")})
            if (name != first)
                QCOMPARE(ledger->紙.value(name).状態, 帳面の状態::同じ中身);
    }

    void whatTheApplicationPlacedIsRecordedAndNeverArrives()
    {
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        tick(*w);
        const QString output = put(QStringLiteral("scan_orisca 2.pdf"), tinyPdf("our output"));
        w->置いたものを記す(output);
        w->置いたものを記す(root->path() + QStringLiteral("/elsewhere.pdf")); // outside: nothing
        w->結果を記す(output, *見えたファイルを調べる(output), std::nullopt, std::nullopt); // no outcome: nothing
        const 見張りの帳面 ledger = *見張りの帳面::読む(ledgerPath);
        QCOMPARE(ledger.紙.size(), 1);
        QCOMPARE(ledger.紙.value(QStringLiteral("scan_orisca 2.pdf")).状態, 帳面の状態::入れた);
        run(s, *w, 60);
        QVERIFY(s.received.isEmpty());
    }

    void fiveHundredFilesAtOnceAreEachHandedOverOnce()
    {
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        tick(*w);
        for (int i = 0; i < 500; ++i)
            put(QStringLiteral("batch-%1.pdf").arg(i, 3, 10, QLatin1Char('0')), tinyPdf(QByteArray::number(i)));
        run(s, *w, 28);
        QCOMPARE(s.received.size(), 500);
        recordAllDone(*w, s);
        run(s, *w, 28);
        QCOMPARE(s.received.size(), 500);
        QSet<QString> once;
        for (const Delivery& d : s.received)
            once.insert(d.file.名前);
        QCOMPARE(once.size(), 500);
        QCOMPARE(見張りの帳面::読む(ledgerPath)->指紋.size(), 500);
    }

    void aRestartHandsOverNothingTwiceAndLosesNothing()
    {
        Surroundings s;
        s.folder = folder;
        auto before = watcher(s);
        tick(*before);
        put(QStringLiteral("done.pdf"), tinyPdf("done"));
        put(QStringLiteral("running.pdf"), tinyPdf("running"));
        run(s, *before, 28);
        QCOMPARE(s.received.size(), 2);
        // done.pdf finished; running.pdf was still converting when the
        // application quit, so its outcome never came.
        before->結果を記す(s.received[0].path, s.received[0].file, s.received[0].print, true);
        put(QStringLiteral("waiting.pdf"), tinyPdf("waiting"));
        run(s, *before, 8);
        before.reset();

        put(QStringLiteral("while-closed.pdf"), tinyPdf("while closed"));
        Surroundings t;
        t.folder = folder;
        t.clock = 50; // a new process: its own clock
        auto after = watcher(t);
        run(t, *after, 60);
        QCOMPARE(receivedNames(t), (QStringList{QStringLiteral("running.pdf"), QStringLiteral("waiting.pdf"),
                                                QStringLiteral("while-closed.pdf")}));
        recordAllDone(*after, t);
        run(t, *after, 60);
        QCOMPARE(t.received.size(), 3);
        // Every file has exactly one recorded outcome.
        const 見張りの帳面 ledger = *見張りの帳面::読む(ledgerPath);
        for (const QString& name : {QStringLiteral("done.pdf"), QStringLiteral("running.pdf"),
                                    QStringLiteral("waiting.pdf"), QStringLiteral("while-closed.pdf")})
            QCOMPARE(ledger.紙.value(name).状態, 帳面の状態::入れた);
    }

    void aSecondInstanceWaitsAndTakesOverWithoutRepeats()
    {
        Surroundings first, second;
        first.folder = second.folder = folder;
        auto a = watcher(first);
        auto b = watcher(second);
        tick(*a);
        tick(*b);
        QCOMPARE(lastState(second), 見張りの様子(見張りの様子の場合::止めている{WatcherTexts::busy}));
        for (int i = 0; i < 20; ++i)
            put(QStringLiteral("p%1.pdf").arg(i), tinyPdf("p" + QByteArray::number(i)));
        for (int round = 0; round < 10; ++round) {
            first.clock += 4;
            second.clock += 4;
            tick(*a);
            tick(*b);
        }
        QCOMPARE(first.received.size(), 20);
        QVERIFY(second.received.isEmpty());
        recordAllDone(*a, first);

        // The first instance quits; the second takes over at its next tick.
        a.reset();
        put(QStringLiteral("later.pdf"), tinyPdf("later"));
        run(second, *b, 60);
        QCOMPARE(receivedNames(second), QStringList{QStringLiteral("later.pdf")});
        QCOMPARE(lastState(second), 見張りの様子(見張りの様子の場合::見張り中{folder, 見張りの種類::変換}));
    }

    // Two running processes of the application on one folder, each with its
    // own watcher of the same kind on the real clock: only the one holding
    // the lock hands files over; when it quits, the other takes over, and
    // every file is handed over exactly once between them.
    void twoProcessesOnOneFolderHandEachFileOverOnce()
    {
        const QString log = root->path() + QStringLiteral("/handed-over.log");
        const QString stopFirst = root->path() + QStringLiteral("/stop-first");
        const QString stopSecond = root->path() + QStringLiteral("/stop-second");
        QProcess first, second;
        startWatcherProcess(first, log, stopFirst);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ledgerPath), 30000); // the first one watches
        startWatcherProcess(second, log, stopSecond);
        const QString firstID = QString::number(first.processId()), secondID = QString::number(second.processId());

        auto handedOver = [&log] { return QString::fromUtf8(OriscaTest::readFile(log)).split(u'\n', Qt::SkipEmptyParts); };
        for (int i = 0; i < 30; ++i)
            put(QStringLiteral("first-%1.pdf").arg(i, 2, 10, QLatin1Char('0')), tinyPdf("a" + QByteArray::number(i)));
        QTRY_COMPARE_WITH_TIMEOUT(handedOver().size(), 30, 60000);
        OriscaTest::writeFile(stopFirst, {});
        QVERIFY(first.waitForFinished(30000));
        for (int i = 0; i < 30; ++i)
            put(QStringLiteral("second-%1.pdf").arg(i, 2, 10, QLatin1Char('0')), tinyPdf("b" + QByteArray::number(i)));
        QTRY_COMPARE_WITH_TIMEOUT(handedOver().size(), 60, 60000);
        QTest::qWait(1000); // room for a repeat to show
        OriscaTest::writeFile(stopSecond, {});
        QVERIFY(second.waitForFinished(30000));

        QHash<QString, QString> byName; // file → process that took it
        for (const QString& line : handedOver()) {
            const QStringList parts = line.split(u' ');
            QVERIFY2(!byName.contains(parts[0]), qPrintable(QStringLiteral("twice: ") + line));
            byName.insert(parts[0], parts[1]);
        }
        QCOMPARE(byName.size(), 60);
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            QCOMPARE(it.value(), it.key().startsWith(u"first") ? firstID : secondID);
        const 見張りの帳面 ledger = *見張りの帳面::読む(ledgerPath);
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            QCOMPARE(ledger.紙.value(it.key()).状態, 帳面の状態::入れた);
    }

    // The other process of twoProcessesOnOneFolderHandEachFileOverOnce: a
    // watcher that records every file it takes (name and process id) and
    // reports it done at once, until its stop file appears.
    void watcherProcess()
    {
        const QStringList given = qEnvironmentVariable("ORISCA_WATCHER_PROCESS").split(u'\n');
        if (given.size() != 4)
            QSKIP("runs only as the other process of twoProcessesOnOneFolderHandEachFileOverOnce");
        const QString watched = given[0], ledger = given[1], log = given[2], stopFile = given[3];
        FolderWatcher* self = nullptr;
        見張りのつなぎ口 ends;
        ends.フォルダ = [watched] { return std::optional<QString>(watched); };
        ends.受け取る = [&](const QString& path, const 見えたファイル& file, const std::optional<QString>& print) {
            QFile out(log);
            QVERIFY(out.open(QIODevice::Append));
            out.write((file.名前 + u' ' + QString::number(QCoreApplication::applicationPid()) + u'\n').toUtf8());
            out.close();
            self->結果を記す(path, file, print, true);
        };
        FolderWatcher::道具 tools = FolderWatcher::道具::standard();
        tools.間隔ms = 50;
        tools.変化を聞く = false;
        FolderWatcher w(ends, 見張りの種類::変換, ledger, 0.3, 60, 600, tools);
        self = &w;
        w.始める();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(stopFile), 170000);
    }

    void aLedgerReplacedByAnotherWriterWins()
    {
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        tick(*w);
        put(QStringLiteral("arrived.pdf"), tinyPdf("arrived"));
        run(s, *w, 8); // waiting for its quiet time
        // Another instance's settings page chooses the folder afresh: what
        // is in it now belongs to the fresh ledger.
        見張りの帳面::作る(folder, QDateTime::currentDateTimeUtc()).書く(ledgerPath);
        run(s, *w, 60);
        QVERIFY(s.received.isEmpty());
        QCOMPARE(見張りの帳面::読む(ledgerPath)->紙.value(QStringLiteral("arrived.pdf")).状態, 帳面の状態::前から);
    }

    void stoppedStatesAndSwitchingOff()
    {
        Surroundings s;
        auto w = watcher(s, 見張りの種類::書庫);
        tick(*w);
        QCOMPARE(lastState(s), std::optional<見張りの様子>());
        QCOMPARE(s.nudges, 0);

        s.folder = root->path() + QStringLiteral("/gone");
        tick(*w);
        QCOMPARE(lastState(s), 見張りの様子(見張りの様子の場合::止めている{WatcherTexts::missingFolder(見張りの種類::書庫, *s.folder)}));
        QVERIFY(WatcherTexts::missingFolder(見張りの種類::書庫, *s.folder).contains(u"「Obsidian書庫」"));
        QVERIFY(w->錠を取る()); // held while a folder is set, even a missing one

        s.folder = folder;
        s.vault = root->path();
        tick(*w);
        QCOMPARE(lastState(s), 見張りの様子(見張りの様子の場合::止めている{WatcherTexts::overlapsVault(見張りの種類::書庫)}));

        s.vault = std::nullopt;
        QVERIFY(QFile::setPermissions(folder, QFileDevice::WriteOwner));
        const bool unreadable = !QDir(folder).isReadable();
        if (unreadable) {
            tick(*w);
            QCOMPARE(lastState(s), 見張りの様子(見張りの様子の場合::止めている{WatcherTexts::unreadable}));
        }
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        tick(*w);
        QCOMPARE(lastState(s), 見張りの様子(見張りの様子の場合::見張り中{folder, 見張りの種類::書庫}));

        // Clearing the folder: no state, the ledger dropped, the lock free again.
        s.folder = std::nullopt;
        tick(*w);
        QCOMPARE(lastState(s), std::optional<見張りの様子>());
        QVERIFY(!w->帳面);
        見張りの錠 other(w->錠の場所());
        QVERIFY(other.取る());
    }

    void aFolderChangeStartsAfresh()
    {
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        w->始める();
        QTRY_VERIFY(w->帳面.has_value());
        put(QStringLiteral("x.pdf"), tinyPdf("x"));
        run(s, *w, 8);
        QVERIFY(w->待ち.観察.contains(QStringLiteral("x.pdf")));
        // The settings page saved a folder: a fresh ledger and the announcement.
        const QString other = root->path() + QStringLiteral("/other");
        QVERIFY(QDir().mkpath(other));
        s.folder = other;
        見張りの帳面::作る(other, QDateTime::currentDateTimeUtc()).書く(ledgerPath);
        QSignalSpy ended(w.get(), &FolderWatcher::tickEnded);
        見張るフォルダが変わったと知らせる();
        QVERIFY(w->待ち.観察.isEmpty());
        QVERIFY(ended.wait(10000) || !ended.isEmpty());
        QCOMPARE(w->帳面->フォルダ, other);
    }

    void aLedgerThatCannotBeWrittenIsLoggedAndKeptInMemory()
    {
        Surroundings s;
        s.folder = folder;
        auto w = watcher(s);
        tick(*w);
        const QByteArray before = OriscaTest::readFile(ledgerPath);
        const QString path = put(QStringLiteral("n.pdf"), tinyPdf("n"));
        run(s, *w, 28);
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        w->結果を記す(path, s.received[0].file, s.received[0].print, true);
        AtomicFileFaults::setWriteFault({});
        QCOMPARE(OriscaTest::readFile(ledgerPath), before);
        QCOMPARE(w->帳面->紙.value(QStringLiteral("n.pdf")).状態, 帳面の状態::入れた);
        w->置いたものを記す(put(QStringLiteral("m_orisca.pdf"), "x")); // the next change writes both
        QCOMPARE(見張りの帳面::読む(ledgerPath)->紙.value(QStringLiteral("n.pdf")).状態, 帳面の状態::入れた);

        // Without a further change, the next round writes what is left.
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        w->置いたものを記す(put(QStringLiteral("o_orisca.pdf"), "x"));
        AtomicFileFaults::setWriteFault({});
        QVERIFY(!見張りの帳面::読む(ledgerPath)->紙.contains(QStringLiteral("o_orisca.pdf")));
        run(s, *w, 4);
        QCOMPARE(見張りの帳面::読む(ledgerPath)->紙.value(QStringLiteral("o_orisca.pdf")).状態, 帳面の状態::入れた);
    }
};

ORISCA_TEST_MAIN(FolderWatcherTest)
#include "tst_folder_watcher.moc"
