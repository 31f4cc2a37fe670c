/*
 * Tests the queue that asks the user, one paper at a time, whether dates found in it should go
 * into the calendar. Requests come from a finished job, from JSON files in an inbox folder or from
 * the user by hand; they wait in a list, one is moved to the shown place, and an answer or a
 * dismissal takes it away again. The queue keeps no lists of its own here but works on the fields
 * of the small Model below, so the tests read its state from there. Showing the next request is
 * held back by a run, another sheet, a request already shown and a pause after the last one.
 * Answers are merged into the job, and inbox files are removed once they are dealt with.
 */
#include "common/private_bus.h"
#include "common/test_env.h"

#include "calendar/entry_log.h"
#include "conversion/calendar_queue.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace カレンダーの様子の場合;

// A fixed zone makes the expected days and hours the same on every machine.
const QTimeZone tokyo("Asia/Tokyo");

// Creates the missing parent folders too, so a test can write into an inbox or a log folder that
// does not exist yet. The file is closed on return, before the queue reads it.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// One inbox file: the name of the paper and a single deadline. The name becomes 紙の名前 of the
// request, which is what queuedNames() and shownName() compare.
QByteArray inboxFile(const QByteArray& name, const QByteArray& start = "2025-04-01")
{
    return "{\"紙の名前\":\"" + name + "\",\"予定\":[{\"種類\":\"期限\",\"件名\":\"支払い\",\"開始\":\"" + start + "\"}]}";
}

// The view model's fields the queue works on, and the queue over them.
struct Model : QObject {
    Observed<QList<Job>> jobs;
    Observed<bool> isRunning{false};
    Observed<std::optional<予定の確認>> 予定の確認中;
    Observed<QList<予定の確認>> 予定の待ち;
    // The request on screen, held a second time. When the sheet is dismissed without an answer,
    // this is what goes back into the queue.
    std::optional<予定の確認> 出したままの確認;
    // File names from the inbox that are queued or shown. A scan skips them, and an answer takes
    // the name out again.
    QSet<QString> 受け箱から積んだ;
    QList<QMetaObject::Connection> 受け箱の合図;
    // Set by a test to act as if some other sheet were open; isPresentingSheet() passes it on to
    // the queue.
    bool sheetUp = false;
    int badgeRefreshes = 0;
    bool isPresentingSheet() const { return sheetUp; }
    void updateDockBadge() { ++badgeRefreshes; }

    QTemporaryDir dir;
    bool ask = true;
    bool testHost = false;
    QString busAddress;
    CalendarQueue* queue = nullptr;

    QString inbox() const { return dir.filePath(QStringLiteral("Orisca/予定の受け箱")); }
    // Two logs of dates entered earlier, one written by this application and one by another. A
    // date found in either counts as entered before.
    QString ourLog() const { return dir.filePath(QStringLiteral("Orisca/入れた予定.jsonl")); }
    QString relayLog() const { return dir.filePath(QStringLiteral("Mirute/予定を入れた.jsonl")); }

    // The options are functions that read the fields when they are called, so a test can change
    // ask or testHost after construction. The short pause keeps the tests quick.
    explicit Model(std::chrono::milliseconds pause = 30ms, QString bus = {}) : busAddress(std::move(bus))
    {
        CalendarQueue::Options o;
        o.予定を聞く = [this] { return ask; };
        o.inboxFolder = [this] { return inbox(); };
        o.entryLogs = [this] { return QStringList{ourLog(), relayLog()}; };
        o.testHost = [this] { return testHost; };
        // With an address the queue joins the private bus. Without one it gets a connection under
        // a name nobody registered, which is not connected, so no signal from the real session can
        // start a scan.
        if (!busAddress.isEmpty())
            o.bus = [this] { return QDBusConnection::connectToBus(busAddress, QStringLiteral("queue")); };
        else
            o.bus = [] { return QDBusConnection(QStringLiteral("none")); };
        o.pause = pause;
        o.zone = tokyo;
        queue = new CalendarQueue(CalendarQueue::partsOf(*this), o, this);
    }

    QUuid addJob(Job job = {})
    {
        jobs.modify([&](QList<Job>& list) { list << job; });
        return job.id;
    }
    // Looks the job up as it is now; a copy taken earlier would not show the merged answers. An
    // unknown id ends the program, since it can only be a mistake in the test.
    const Job& job(const QUuid& id) const
    {
        for (const Job& j : jobs.get())
            if (j.id == id)
                return j;
        qFatal("no such job");
    }
    QStringList queuedNames() const
    {
        QStringList out;
        for (const auto& r : 予定の待ち.get())
            out << r.紙の名前;
        return out;
    }
    // "-" stands for nothing shown, so a failed comparison prints the two names.
    QString shownName() const { return 予定の確認中.get() ? 予定の確認中.get()->紙の名前 : QStringLiteral("-"); }
};

// Builds a request as a conversion does, with one dentist's appointment for each start. Subject
// and start together form the key used in the logs, for example 歯医者|2025-04-01.
予定の確認 request(const QString& name, std::optional<QUuid> jobID = std::nullopt, QStringList starts = {"2025-04-01"})
{
    変換で読んだ予定 read;
    for (const QString& s : starts)
        read.予定 << 見つけた予定{QStringLiteral("予約"), QStringLiteral("歯医者"), s, std::nullopt, std::nullopt};
    auto r = 予定の確認を作る(read, jobID.value_or(QUuid()), name, tokyo);
    if (!r)
        qFatal("no request");
    // The builder takes a plain id, so a request without a job got a null one. The optional is put
    // back here, because the queue tells "no job" by nullopt.
    r->jobID = jobID;
    return *r;
}

// The identity is read from the file at this moment. A test that wants a renamed file to be found
// has to write it before calling this.
Job doneJob(const QString& pdf)
{
    Job job;
    job.input = pdf;
    job.state = JobStates::done{pdf, std::nullopt, nullptr, std::nullopt, 置いた記録{std::nullopt, ファイルの番号::調べる(pdf)}};
    return job;
}

} // namespace

class CalendarQueueTest : public QObject {
    Q_OBJECT

    std::unique_ptr<OriscaTest::PrivateSessionBus> bus_;

private slots:
    // One bus serves the whole class. Its address is empty when no daemon could be started, and
    // the bus test is then skipped.
    void initTestCase() { bus_ = std::make_unique<OriscaTest::PrivateSessionBus>(); }

    void cleanupTestCase() { bus_.reset(); }

    void defaultPauseIsThreeHundredFiftyMilliseconds()
    {
        QCOMPARE(CalendarQueue::Options{}.pause, 350ms);
    }

    // --- Watching and scanning the inbox ---------------------------------------------------

    void nothingStartsInsideTheTestHost()
    {
        Model m;
        // A file is waiting in the inbox, so a scan would be noticed: neither the observers nor
        // the first scan may start.
        m.testHost = true;
        write(m.inbox() + "/a.json", inboxFile("a"));
        m.queue->watchCalendarInbox();
        QVERIFY(m.受け箱の合図.isEmpty());
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        QVERIFY(m.予定の待ち->isEmpty());
    }

    void watchScansAtOnceInNameOrderAndRegistersOnce()
    {
        Model m;
        // b is written before a, so the order found below comes from the names and not from the
        // time of writing.
        write(m.inbox() + "/b.json", inboxFile("b"));
        write(m.inbox() + "/a.json", inboxFile("a"));
        // Not valid JSON. The file is passed over, is not noted as queued and stays on disk, so a
        // later scan can read it once it is complete.
        write(m.inbox() + "/broken.json", "{");
        m.queue->watchCalendarInbox();
        // Kept to compare with after the second call; registering twice would make every signal
        // scan twice.
        const qsizetype observers = m.受け箱の合図.size();
        QVERIFY(observers > 0);
        QCOMPARE(m.shownName(), QStringLiteral("a"));
        QCOMPARE(m.queuedNames(), QStringList{"b"});
        QCOMPARE(m.受け箱から積んだ, (QSet<QString>{"a.json", "b.json"}));
        // A paper from the inbox is treated as one of the archive and belongs to no job in the
        // list.
        QVERIFY(m.予定の確認中.get()->書庫の紙);
        QCOMPARE(m.予定の確認中.get()->jobID, std::nullopt);

        m.queue->watchCalendarInbox();
        QCOMPARE(m.受け箱の合図.size(), observers);
        // A rescan queues nothing twice: both names are queued or shown.
        m.queue->scanCalendarInbox(m.inbox());
        QCOMPARE(m.queuedNames(), QStringList{"b"});
        QVERIFY(QFileInfo::exists(m.inbox() + "/broken.json"));
    }

    void applicationBecomingActiveRescans()
    {
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (!app)
            QSKIP("no GUI application object");
        Model m;
        m.queue->watchCalendarInbox();
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        write(m.inbox() + "/new.json", inboxFile("new"));
        // Losing the focus must not scan. The wait of 50 ms is longer than the pause of 30 ms, so
        // a delayed request would have appeared by then.
        emit app->applicationStateChanged(Qt::ApplicationInactive);
        QTest::qWait(50);
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        emit app->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(m.shownName(), QStringLiteral("new"));
    }

    void inboxSignalOnTheBusRescans()
    {
        if (bus_->address().isEmpty())
            QSKIP("dbus-daemon is not available");
        Model m(30ms, bus_->address());
        m.queue->watchCalendarInbox();
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        write(m.inbox() + "/from-outside.json", inboxFile("from-outside"));
        // A second connection under its own name, so that the signal really travels over the bus
        // as it would from another process.
        QDBusConnection sender = QDBusConnection::connectToBus(bus_->address(), QStringLiteral("sender"));
        QVERIFY(sender.isConnected());
        QVERIFY(sender.send(QDBusMessage::createSignal(QStringLiteral("/com/corvenstead/orisca"),
                                                       QStringLiteral("com.corvenstead.orisca.CalendarInbox"),
                                                       QStringLiteral("Changed"))));
        // The signal is delivered by the event loop, which QTRY_COMPARE keeps running while it
        // waits.
        QTRY_COMPARE(m.shownName(), QStringLiteral("from-outside"));
        // Connections are kept by name for the whole process, so both are closed here and the
        // names are free again.
        QDBusConnection::disconnectFromBus(QStringLiteral("sender"));
        QDBusConnection::disconnectFromBus(QStringLiteral("queue"));
    }

    void askingSwitchedOffLeavesTheInboxAlone()
    {
        Model m;
        // The setting stops the scan only. The file is not even noted as queued, so it is found as
        // soon as asking is switched on again.
        m.ask = false;
        write(m.inbox() + "/a.json", inboxFile("a"));
        m.queue->scanCalendarInbox(m.inbox());
        QVERIFY(m.予定の待ち->isEmpty());
        QVERIFY(m.受け箱から積んだ.isEmpty());
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        // Requests queued otherwise are still shown.
        m.queue->enqueueCalendarConfirmations(request("queued before"));
        m.queue->showNextCalendarConfirmation();
        QCOMPARE(m.shownName(), QStringLiteral("queued before"));
    }

    // --- Entered before ----------------------------------------------------------------------

    void datesEnteredBeforeAreMarkedFromBothLogs()
    {
        Model m;
        const QUuid id = m.addJob();
        write(m.ourLog(), "{\"鍵\":\"歯医者|2025-04-01\",\"時刻\":\"2025-03-01T00:00:00Z\"}\n");
        // A start with a time is part of the key as a whole. Of the three dates below the first is
        // in our log, the second in the other log and the third in neither.
        write(m.relayLog(), "{\"鍵\":\"歯医者|2025-04-02T10:00\",\"時刻\":\"2025-03-01T00:00:00Z\"}\n");
        m.queue->enqueueCalendarConfirmations(request("p.pdf", id, {"2025-04-01", "2025-04-02T10:00", "2025-04-03"}));
        QCOMPARE(m.予定の待ち->size(), 1);
        const auto& drafts = m.予定の待ち->first().下書き;
        QCOMPARE(drafts.size(), 3);
        // A date entered before is still listed but no longer ticked, so it is entered twice only
        // if the user chooses so.
        QVERIFY(drafts[0].前に入れた && !drafts[0].入れる);
        QVERIFY(drafts[1].前に入れた && !drafts[1].入れる);
        QVERIFY(!drafts[2].前に入れた && drafts[2].入れる);
        // Counted with the marked ones; the launcher count refreshed.
        QVERIFY(m.job(id).カレンダー == std::optional(カレンダーの様子{聞く前{3}}));
        // Waiting requests are counted on the launcher icon, so queueing one has to refresh it.
        QVERIFY(m.badgeRefreshes > 0);
    }

    void everyDateEnteredBeforeStillQueues()
    {
        Model m;
        // The only date of the request is in the log. The request is queued all the same, leaving
        // the decision to the user.
        入れた鍵を記す({QStringLiteral("歯医者|2025-04-01")}, m.ourLog());
        m.queue->enqueueCalendarConfirmations(request("p.pdf"));
        QCOMPARE(m.予定の待ち->size(), 1);
        QVERIFY(m.予定の待ち->first().下書き[0].前に入れた);
        // A key set handed in is used instead of the logs.
        m.queue->enqueueCalendarConfirmations(request("q.pdf"), QSet<QString>{});
        // The handed-in set is empty, so nothing is marked, although the log still holds the same
        // key.
        QVERIFY(!m.予定の待ち->at(1).下書き[0].前に入れた);
        // The same paper twice gives two requests.
        m.queue->enqueueCalendarConfirmations(request("q.pdf"));
        QCOMPARE(m.予定の待ち->size(), 3);
    }

    // --- One at a time ----------------------------------------------------------------------

    void oneAtATimeWithAPauseBetween()
    {
        // A longer pause, so that the check made directly after the answer cannot run into the
        // next request.
        Model m(150ms);
        m.queue->enqueueCalendarConfirmations(request("first"));
        m.queue->enqueueCalendarConfirmations(request("second"));
        m.queue->showNextCalendarConfirmation();
        QCOMPARE(m.shownName(), QStringLiteral("first"));
        QCOMPARE(m.出したままの確認, m.予定の確認中.get());
        // Asking again while one is shown does nothing; otherwise the first request would be
        // replaced without an answer.
        m.queue->showNextCalendarConfirmation();
        QCOMPARE(m.shownName(), QStringLiteral("first"));
        QCOMPARE(m.queuedNames(), QStringList{"second"});

        // The answer clears the shown request and the copy held for a dismissal at once. Only the
        // next request waits for the pause.
        m.queue->finishCalendarConfirmation(*m.予定の確認中.get(), 入れなかった{});
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        QVERIFY(!m.出したままの確認);
        QCOMPARE(m.queuedNames(), QStringList{"second"}); // not before the pause
        QTRY_COMPARE(m.shownName(), QStringLiteral("second"));
        // A dismissal after an answer changes nothing.
        m.queue->finishCalendarConfirmation(*m.予定の確認中.get(), 入れなかった{});
        // An answer also closes the sheet, so a dismissal follows it. The held copy is already
        // gone, and therefore nothing is put back.
        m.queue->calendarSheetDismissed();
        QVERIFY(m.予定の待ち->isEmpty());
    }

    void waitsForARunAndForOtherSheets()
    {
        Model m;
        // A run and an open sheet each hold the request back on their own. It is not lost but
        // stays in the queue until it can be shown.
        m.isRunning = true;
        m.queue->enqueueCalendarConfirmations(request("p"));
        m.queue->showNextCalendarConfirmation();
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        m.isRunning = false;
        m.sheetUp = true;
        m.queue->showNextCalendarConfirmation();
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        m.sheetUp = false;
        m.queue->showNextCalendarConfirmation(); // as when the run ends or the sheet closes
        QCOMPARE(m.shownName(), QStringLiteral("p"));
    }

    void dismissedRequestComesBackFirst()
    {
        Model m;
        write(m.inbox() + "/a.json", inboxFile("a"));
        write(m.inbox() + "/b.json", inboxFile("b"));
        m.queue->scanCalendarInbox(m.inbox());
        QCOMPARE(m.shownName(), QStringLiteral("a"));
        // Closing the sheet is not an answer. The request goes back in front of b, and after the
        // pause it is shown again.
        m.queue->calendarSheetDismissed();
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        QCOMPARE(m.queuedNames(), (QStringList{"a", "b"}));
        QTRY_COMPARE(m.shownName(), QStringLiteral("a"));
        QVERIFY(QFileInfo::exists(m.inbox() + "/a.json")); // stays until answered
        // The name stays noted while the request waits, otherwise a scan would queue the same file
        // a second time.
        QVERIFY(m.受け箱から積んだ.contains("a.json"));

        // Only now is the file deleted and its name forgotten. b is still waiting, so its name
        // remains.
        m.queue->finishCalendarConfirmation(*m.予定の確認中.get(), 入れた{1, 0});
        QVERIFY(!QFileInfo::exists(m.inbox() + "/a.json"));
        QCOMPARE(m.受け箱から積んだ, QSet<QString>{"b.json"});
        QTRY_COMPARE(m.shownName(), QStringLiteral("b"));
    }

    // The file may be deleted only if everything was written and it is still the file that was
    // read. The other two rows keep it, so that no date is lost.
    void inboxFileIsKeptAfterAPartialWriteOrWhenReplaced_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("partial");
        QTest::addColumn<bool>("kept");
        QTest::newRow("answered") << false << false << false;
        QTest::newRow("partial write") << false << true << true;
        QTest::newRow("replaced since it was read") << true << false << true;
    }
    void inboxFileIsKeptAfterAPartialWriteOrWhenReplaced()
    {
        QFETCH(bool, replaced);
        QFETCH(bool, partial);
        Model m;
        const QString file = m.inbox() + "/a.json";
        write(file, inboxFile("a", "2025-04-01"));
        m.queue->scanCalendarInbox(m.inbox());
        QCOMPARE(m.shownName(), QStringLiteral("a"));
        if (replaced) {
            // The outside writer puts a new file in its place (a new inode).
            write(file + ".new", inboxFile("a", "2025-05-01"));
            // Renaming a second file over the first gives the path another inode. Writing into the
            // old file would have kept the inode, and the replacement would not be noticed.
            QVERIFY(::rename(QFile::encodeName(file + ".new"), QFile::encodeName(file)) == 0);
        }
        // A write that stopped halfway is reported as 入れられなかった, so it counts as not done.
        const カレンダーの様子 result = partial ? カレンダーの様子(入れられなかった{QStringLiteral("途中まで")})
                                                : カレンダーの様子(入れた{1, 0});
        m.queue->finishCalendarConfirmation(*m.予定の確認中.get(), result);
        QTEST(QFileInfo::exists(file), "kept");
        // A kept file is offered again at the next scan.
        QVERIFY(m.受け箱から積んだ.isEmpty());
        // The name was forgotten in all three cases, so the scan depends on the disk alone: a kept
        // file is asked about again, and a deleted one gives nothing.
        m.queue->scanCalendarInbox(m.inbox());
        QTRY_COMPARE(m.shownName(), QFileInfo::exists(file) ? QStringLiteral("a") : QStringLiteral("-"));
    }

    void dismissedRequestOfARemovedJobIsDropped()
    {
        Model m;
        const QUuid id = m.addJob();
        m.queue->enqueueCalendarConfirmations(request("p", id));
        m.queue->showNextCalendarConfirmation();
        // The job is removed while its request is on screen. Putting the request back would ask
        // about a paper that is no longer in the list.
        m.jobs = QList<Job>{};
        m.queue->calendarSheetDismissed();
        QVERIFY(m.予定の待ち->isEmpty());
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        // An answer for a job that is gone changes no job.
        m.queue->finishCalendarConfirmation(request("p", id), 入れた{1, 1});
        QVERIFY(m.jobs->isEmpty());
    }

    void shownRequestNamesTheOutputWhereItIsNow()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("水道_orisca.pdf");
        // Written before doneJob() reads the identity, since this is what finds the file again
        // after the renaming.
        write(pdf, "%PDF-1.4\n");
        Model m;
        const QUuid id = m.addJob(doneJob(pdf));
        // The job still records 水道_orisca.pdf. The identity leads to the new name, and the request
        // changes from 水道.pdf to that name before it is shown.
        QVERIFY(QFile::rename(pdf, dir.filePath("水道料金4月.pdf")));
        m.queue->enqueueCalendarConfirmations(request("水道.pdf", id));
        m.queue->showNextCalendarConfirmation();
        // Looked for off the main thread; shown once found.
        QCOMPARE(m.shownName(), QStringLiteral("-"));
        // The result comes back through the event loop, so the name is not there at once but has
        // to be waited for.
        QTRY_COMPARE(m.shownName(), QStringLiteral("水道料金4月.pdf"));
        QCOMPARE(CalendarQueue::currentOutputFileName(m.job(id)), std::optional(QStringLiteral("水道料金4月.pdf")));
        // Gone without a trace: the recorded name. Not done: none.
        QVERIFY(QFile::remove(dir.filePath("水道料金4月.pdf")));
        QCOMPARE(CalendarQueue::currentOutputFileName(m.job(id)), std::optional(QStringLiteral("水道_orisca.pdf")));
        QCOMPARE(CalendarQueue::currentOutputFileName(Job{}), std::nullopt);
    }

    // --- Answers merged into the job --------------------------------------------------------

    void merge_data()
    {
        // `before` none is written as an empty list (one element otherwise).
        QTest::addColumn<QList<カレンダーの様子>>("before");
        QTest::addColumn<カレンダーの様子>("result");
        QTest::addColumn<カレンダーの様子>("after");
        using S = QList<カレンダーの様子>;
        const カレンダーの様子 failed = 入れられなかった{QStringLiteral("書けませんでした")};
        // The two counts are added separately: {1, 0} and {0, 2} give {1, 2}. This is the only
        // pair that is added up.
        QTest::newRow("entered + entered adds") << S{入れた{1, 0}} << カレンダーの様子(入れた{0, 2}) << カレンダーの様子(入れた{1, 2});
        // Declining a later request does not undo what is already in the calendar, so the earlier
        // counts stay.
        QTest::newRow("entered + declined keeps") << S{入れた{1, 2}} << カレンダーの様子(入れなかった{}) << カレンダーの様子(入れた{1, 2});
        // A failure has to be seen by the user and replaces the counts. In this and the following
        // rows the newer state simply wins.
        QTest::newRow("entered + failed replaces") << S{入れた{1, 2}} << failed << failed;
        QTest::newRow("entered + asking replaces") << S{入れた{1, 2}} << カレンダーの様子(聞く前{2}) << カレンダーの様子(聞く前{2});
        QTest::newRow("none") << S{} << カレンダーの様子(入れなかった{}) << カレンダーの様子(入れなかった{});
        QTest::newRow("asking") << S{聞く前{3}} << カレンダーの様子(入れた{2, 1}) << カレンダーの様子(入れた{2, 1});
        QTest::newRow("failed") << S{failed} << カレンダーの様子(入れた{1, 0}) << カレンダーの様子(入れた{1, 0});
        QTest::newRow("declined") << S{入れなかった{}} << failed << failed;
    }

    void merge()
    {
        QFETCH(QList<カレンダーの様子>, before);
        QFETCH(カレンダーの様子, result);
        QFETCH(カレンダーの様子, after);
        const std::optional<カレンダーの様子> had = before.isEmpty() ? std::nullopt : std::optional(before.first());
        QVERIFY(CalendarQueue::mergedCalendarStatus(had, result) == after);
    }

    void answersAccumulateOnTheJob()
    {
        // Three pauses lie between the four requests, so the pause is made as short as possible.
        Model m(1ms);
        const QUuid id = m.addJob(doneJob(QStringLiteral("/nowhere/p.pdf")));
        // Adding by hand works only for a job whose dates were read, and an empty reading is
        // enough for that.
        m.jobs.modify([&](QList<Job>& l) { l[0].読んだ予定 = 変換で読んだ予定{}; });
        // Waits first: for a finished job the output is looked for before the request appears, and
        // after an answer the pause has to pass.
        auto answer = [&](const カレンダーの様子& result) {
            QTRY_VERIFY(m.予定の確認中.get().has_value());
            m.queue->finishCalendarConfirmation(*m.予定の確認中.get(), result);
        };
        m.queue->enqueueCalendarConfirmations(request("p", id));
        m.queue->showNextCalendarConfirmation();
        answer(入れた{1, 0});
        // The job is fetched anew for each request, so the call gets it with the answers merged so
        // far.
        m.queue->addSchedulesByHand(m.job(id));
        answer(入れた{0, 2});
        QVERIFY(m.job(id).カレンダー == std::optional(カレンダーの様子{入れた{1, 2}}));
        m.queue->addSchedulesByHand(m.job(id));
        answer(入れなかった{});
        // 1 + 0 and 0 + 2 gave {1, 2}, and the refusal in between changed nothing. Only the
        // failure below replaces the counts.
        QVERIFY(m.job(id).カレンダー == std::optional(カレンダーの様子{入れた{1, 2}}));
        m.queue->addSchedulesByHand(m.job(id));
        answer(入れられなかった{QStringLiteral("だめ")});
        QVERIFY(m.job(id).カレンダー == std::optional(カレンダーの様子{入れられなかった{QStringLiteral("だめ")}}));
    }

    // --- By hand --------------------------------------------------------------------------------

    void byHandForAnArchivedPaper()
    {
        Model m;
        m.ask = false; // adding by hand does not look at the setting
        Job job;
        ObsidianArchive::Outcome outcome;
        // The name of the paper is this note name without .md, and the suggested subject is the
        // part before the first underscore, 水道料金.
        outcome.noteName = QStringLiteral("水道料金_市役所_2025.md");
        outcome.要約文 = QStringLiteral("4月分の請求。");
        job.archive = outcome;
        const QUuid id = m.addJob(job);
        m.queue->enqueueCalendarConfirmations(request("queued"));
        m.isRunning = true; // keeps it queued, so its place shows
        m.queue->addSchedulesByHand(m.job(id));
        // The user asked for this one just now, so it goes in front of the request that was
        // already waiting.
        QCOMPARE(m.queuedNames(), (QStringList{"水道料金_市役所_2025", "queued"}));
        const 予定の確認& r = m.予定の待ち->first();
        QCOMPARE(r.jobID, std::optional(id));
        QVERIFY(r.書庫の紙);
        QCOMPARE(r.要約, std::optional(QStringLiteral("4月分の請求。")));
        // The job carries no reading of a conversion, so there is no title to pass on; the summary
        // comes from the archive outcome.
        QCOMPARE(r.紙の題, std::nullopt);
        QCOMPARE(r.下書き.size(), 1);
        const 予定の下書き& d = r.下書き[0];
        QCOMPARE(d.件名, QStringLiteral("水道料金"));
        // The note of the entry ends with the name of the paper, so that it can be found in the
        // archive from the calendar.
        QVERIFY(d.メモ.endsWith(QStringLiteral("\n\nObsidian書庫のPDF：水道料金_市役所_2025")));
        QCOMPARE(d.種類, QStringLiteral("手で足した予定"));
        QCOMPARE(d.入れる先, 入れる先::カレンダー);
        QVERIFY(d.終日 && d.入れる && !d.終わりあり && !d.前に入れた);
        // No date was read from the paper, so there is no key to compare with the logs.
        QCOMPARE(d.元の鍵, std::nullopt);
        QCOMPARE(d.通知, 予定の通知::前日);
        const QDate today = QDateTime::currentDateTime().toTimeZone(tokyo).date();
        // The draft starts as an all-day entry for today, at midnight in Tokyo. The hours from 9
        // to 10 are filled in as well, ready for when the user turns all-day off.
        QCOMPARE(d.日, QDateTime(today, QTime(0, 0), tokyo));
        QCOMPARE(d.開始時刻, QDateTime(today, QTime(9, 0), tokyo));
        QCOMPARE(d.終了時刻, QDateTime(today, QTime(10, 0), tokyo));
        // The entry logs are not consulted: the job's state is untouched too.
        QVERIFY(!m.job(id).カレンダー);
    }

    void byHandForAConvertedPaper_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("subject");
        QTest::newRow("title read") << std::optional(QStringLiteral("水道料金のお知らせ")) << QStringLiteral("水道料金のお知らせ");
        // Without a title the subject is the file name without .pdf, while the request itself is
        // shown under the full name.
        QTest::newRow("no title: the file name") << std::optional<QString>() << QStringLiteral("水道_orisca");
    }

    void byHandForAConvertedPaper()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, subject);
        Model m;
        Job job = doneJob(QStringLiteral("/nowhere/水道_orisca.pdf"));
        job.読んだ予定 = 変換で読んだ予定{{}, title};
        m.queue->addSchedulesByHand(m.job(m.addJob(job)));
        // Shown within the call, with no waiting, unlike a request for a finished job that comes
        // through the queue.
        QCOMPARE(m.shownName(), QStringLiteral("水道_orisca.pdf"));
        const 予定の確認& r = *m.予定の確認中.get();
        QVERIFY(!r.書庫の紙);
        QCOMPARE(r.紙の題, title);
        QCOMPARE(r.下書き[0].件名, subject);
        // The paper is not in the archive, so no line about an archived PDF is added and the note
        // stays empty.
        QCOMPARE(r.下書き[0].メモ, QString());
    }

    void byHandDoesNothingWithoutDates()
    {
        Model m;
        // Dates were read, but the job is not done. The second call is the reverse, done but
        // without a reading. For a job that is not archived both are needed, so neither queues
        // anything.
        Job pendingWithDates;
        pendingWithDates.読んだ予定 = 変換で読んだ予定{};
        m.queue->addSchedulesByHand(pendingWithDates);
        m.queue->addSchedulesByHand(doneJob(QStringLiteral("/nowhere/a.pdf")));
        QVERIFY(m.予定の待ち->isEmpty());
        QCOMPARE(m.shownName(), QStringLiteral("-"));
    }
};

ORISCA_TEST_MAIN(CalendarQueueTest)
#include "tst_calendar_queue.moc"
