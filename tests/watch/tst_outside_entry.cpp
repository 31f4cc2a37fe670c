// The outside entry: which URLs are taken, queueing before the model exists,
// draining in order, and when a delivery starts a run or leaves a notice.

#include "common/test_env.h"

#include "watch/outside_entry.h"

#include <QSet>

namespace {

// A job list that records what the entry does to it.
class FakeModel : public 入口の相手 {
public:
    QList<QUrl> rows;
    int pendingRows = 0; // rows that a run would take
    bool sheet = false;
    bool calendar = false;
    QString alert;
    bool engine = true;
    bool running = false;
    bool untitledPhoto = false;
    // Counts startRun() calls, so a test can tell one start from two; `running` alone could not.
    int starts = 0;
    // One inner list per addFiles() call, duplicates included. It shows the order of the
    // deliveries and that they were not merged, which `rows` cannot.
    QList<QList<QUrl>> added;

    qsizetype 行の数() const override { return rows.size(); }
    bool hasRunnableJobs() const override { return pendingRows > 0; }
    bool landLater = false;          // the add lands when `land` is called
    // Holds only the latest add. A second addFiles() with `landLater` set would overwrite a first
    // one that has not landed yet.
    std::function<void()> land;
    void addFiles(const QList<QUrl>& urls, std::function<void(qsizetype)> whenAdded) override
    {
        added.append(urls);
        // `urls` and `whenAdded` are captured by copy because a test may call `land` long after
        // addFiles() has returned. The model itself is captured as a pointer and must still be
        // alive then.
        land = [this, urls, whenAdded] {
            qsizetype count = 0;
            // A URL already in the list is skipped and not counted. With a.pdf listed, adding
            // a.pdf and b.pdf reports 1, and adding a.pdf alone reports 0.
            for (const QUrl& u : urls)
                if (!rows.contains(u)) {
                    rows.append(u);
                    ++pendingRows;
                    ++count;
                }
            // The callback comes after the rows are in place, so a decision made inside it sees
            // the new rows and the raised `pendingRows`.
            whenAdded(count);
        };
        if (!landLater)
            land();
    }
    bool isPresentingSheet() const override { return sheet; }
    bool 予定の確認中がある() const override { return calendar; }
    bool alertMessageがある() const override { return !alert.isEmpty(); }
    void setAlertMessage(const QString& text) override { alert = text; }
    bool engineAvailable() const override { return engine; }
    bool isRunning() const override { return running; }
    bool hasUntitledPhotoJob() const override { return untitledPhoto; }
    // Marks the model as running for good; no call here ends a run. A later delivery to the same
    // fake therefore meets a run in progress.
    void startRun() override
    {
        ++starts;
        running = true;
    }
};

QUrl file(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

} // namespace

class OutsideEntryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The queue and the model finder are reached without an object and outlive a test function.
    // The finder is dropped first, since it may refer to a model local to the finished test, then
    // leftovers are drained into a throwaway model.
    void cleanup()
    {
        外からの入口::相手の探し方を決める({});
        FakeModel sink;
        外からの入口::溜まった分を渡す(sink, {}, {});
    }

    void keepsOnlyLocalAbsoluteFiles_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kept"); // empty: dropped
        QTest::newRow("absolute file") << "file:///tmp/a.pdf" << "file:///tmp/a.pdf";
        // The percent escapes are UTF-8: %E7%B4%99 is 紙 and %20 a blank. The name must arrive
        // decoded once, as a local path.
        QTest::newRow("encoded name") << "file:///tmp/%E7%B4%99%20a.pdf" << "file:///tmp/紙 a.pdf";
        QTest::newRow("localhost") << "file://localhost/tmp/b.pdf" << "file:///tmp/b.pdf";
        QTest::newRow("other host") << "file://server/share/c.pdf" << "";
        QTest::newRow("relative") << "file:c.pdf" << "";
        QTest::newRow("web") << "https://example.com/d.pdf" << "";
        // %00 decodes to a NUL character, which a Unix path cannot contain, since system calls
        // would end the name there.
        QTest::newRow("nul in path") << "file:///tmp/e%00.pdf" << "";
        QTest::newRow("empty") << "" << "";
    }
    void keepsOnlyLocalAbsoluteFiles()
    {
        QFETCH(QString, url);
        QFETCH(QString, kept);
        const QList<QUrl> result = 外からの入口::ファイルだけ({QUrl(url)});
        if (kept.isEmpty()) {
            QVERIFY(result.isEmpty());
        } else {
            QCOMPARE(result.size(), 1);
            // Compared as local paths, so that a different spelling of the same URL, encoded or
            // not, does not matter.
            QCOMPARE(result.first().toLocalFile(), QUrl(kept).toLocalFile());
            // The localhost row needs this: the host is accepted as local but must not remain in
            // the URL that is passed on.
            QVERIFY(result.first().host().isEmpty());
        }
    }

    void queuesUntilTheModelExistsAndDrainsInOrder()
    {
        外からの入口::届ける({file("/tmp/1.pdf"), QUrl("https://x.invalid/2.pdf")}, false);
        外からの入口::届ける({QUrl("mailto:a@b.c")}, true); // nothing left: nothing queued
        外からの入口::届ける({file("/tmp/3.pdf")}, true);
        // Three deliveries leave two items. The web address is taken out of the first, the second
        // has nothing left after filtering, and each remaining item keeps its own run flag.
        QCOMPARE(外からの入口::溜まり().size(), 2);
        QCOMPARE(外からの入口::溜まり().at(0), (外からの入口::届け物{{file("/tmp/1.pdf")}, false}));
        QCOMPARE(外からの入口::溜まり().at(1), (外からの入口::届け物{{file("/tmp/3.pdf")}, true}));

        FakeModel model;
        int starts = 0;
        // The start test and the start action are passed in as functions, so the local `starts`
        // counts uses of the action itself, apart from the model's own counter.
        外からの入口::溜まった分を渡す(model, 外からの入口::今始められるか, [&](入口の相手& m) {
            ++starts;
            m.startRun();
        });
        QVERIFY(外からの入口::溜まり().isEmpty());
        // Two separate adds in the order of arrival, although both were waiting when the drain
        // began.
        QCOMPARE(model.added, (QList<QList<QUrl>>{{file("/tmp/1.pdf")}, {file("/tmp/3.pdf")}}));
        // The second delivery asked for a run, but the first left a pending row.
        QCOMPARE(starts, 0);
        QCOMPARE(model.alert, 外からの入口::ほかが待つ知らせ);
    }

    void deliversAtOnceWhenTheModelExists()
    {
        FakeModel model;
        // The finder returns a pointer to a model on this function's stack; cleanup() removes it
        // before another test can deliver anything.
        外からの入口::相手の探し方を決める([&] { return &model; });
        外からの入口::届ける({file("/tmp/new.pdf")}, true);
        QVERIFY(外からの入口::溜まり().isEmpty());
        QCOMPARE(model.rows, QList<QUrl>{file("/tmp/new.pdf")});
        QCOMPARE(model.starts, 1); // empty list, Services request: the run starts at once
        QVERIFY(model.alert.isEmpty());

        // Once a run is going on, later deliveries only add rows.
        外からの入口::届ける({file("/tmp/later.pdf")}, true);
        QCOMPARE(model.rows.size(), 2);
        QCOMPARE(model.starts, 1);
        QVERIFY(model.alert.isEmpty());
    }

    void startDecisionAndNotice_data()
    {
        QTest::addColumn<bool>("askRun");
        QTest::addColumn<QStringList>("listed");   // rows before
        // Given apart from the listed rows because a listed row need not be runnable: a row with 0
        // here is listed but has nothing left to run.
        QTest::addColumn<int>("pendingBefore");     // of those, runnable
        QTest::addColumn<QStringList>("delivered");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("engine");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("notice");

        const QString listedNotice = 外からの入口::一覧にある知らせ;
        const QString waitingNotice = 外からの入口::ほかが待つ知らせ;
        QTest::newRow("services, empty list: starts")
            << true << QStringList{} << 0 << QStringList{"/p/a.pdf"} << false << true << true << QString();
        QTest::newRow("services, already listed")
            << true << QStringList{"/p/a.pdf"} << 0 << QStringList{"/p/a.pdf"} << false << true << false
            << listedNotice;
        // After this add three rows are runnable but only two of them are new. The surplus of one
        // is the waiting row that a run would also take, so a notice appears in place of a start.
        QTest::newRow("services, two new while one waits")
            << true << QStringList{"/p/old.pdf"} << 1 << QStringList{"/p/a.pdf", "/p/b.pdf"} << false << true
            << false << waitingNotice;
        QTest::newRow("services during a run: silent")
            << true << QStringList{"/p/old.pdf"} << 0 << QStringList{"/p/a.pdf"} << true << true << false
            << QString();
        // With no engine a run cannot start, yet the delivery leaves no message of its own.
        QTest::newRow("services, engine missing: no notice")
            << true << QStringList{} << 0 << QStringList{"/p/a.pdf"} << false << false << false << QString();
        QTest::newRow("open with, empty list: never starts")
            << false << QStringList{} << 0 << QStringList{"/p/a.pdf"} << false << true << false << QString();
        // The same list and delivery as "services, already listed", with only the request for a
        // run missing. The notice belongs to that request, not to the duplicate.
        QTest::newRow("open with, already listed: no notice")
            << false << QStringList{"/p/a.pdf"} << 0 << QStringList{"/p/a.pdf"} << false << true << false
            << QString();
    }
    void startDecisionAndNotice()
    {
        QFETCH(bool, askRun);
        QFETCH(QStringList, listed);
        QFETCH(int, pendingBefore);
        QFETCH(QStringList, delivered);
        QFETCH(bool, running);
        QFETCH(bool, engine);
        QFETCH(bool, started);
        QFETCH(QString, notice);

        FakeModel model;
        for (const QString& p : listed)
            model.rows.append(file(p));
        // Set directly, as the rows above were appended without addFiles() and so did not raise
        // the count.
        model.pendingRows = pendingBefore;
        model.running = running;
        model.engine = engine;
        QList<QUrl> urls;
        for (const QString& p : delivered)
            urls.append(file(p));

        // Goes straight to the delivery step, past the URL filter, the queue and the model finder,
        // so a row tests only the decision.
        外からの入口::渡す(urls, askRun, model, 外からの入口::今始められるか,
                        [](入口の相手& m) { m.startRun(); });
        QCOMPARE(model.starts, started ? 1 : 0);
        QCOMPARE(model.alert, notice);
    }

    // A large add lands a moment later: the run starts (or the notice is
    // chosen) once its rows are in the list, never on the rows before it.
    void theRunStartWaitsForTheAddToLand()
    {
        FakeModel model;
        model.landLater = true;
        外からの入口::渡す({file("/p/new.pdf")}, true, model, 外からの入口::今始められるか,
                        [](入口の相手& m) { m.startRun(); });
        // Before landing there is neither a start nor a notice. A decision taken now would see an
        // empty list with nothing to run.
        QCOMPARE(model.starts, 0);
        QVERIFY(model.alert.isEmpty());
        model.land();
        QCOMPARE(model.starts, 1);
        QVERIFY(model.alert.isEmpty());

        // The other outcome of a late add: the file is already listed, so landing reports 0 new
        // rows and the notice may appear only then.
        FakeModel listed;
        listed.landLater = true;
        listed.rows.append(file("/p/a.pdf"));
        外からの入口::渡す({file("/p/a.pdf")}, true, listed, 外からの入口::今始められるか,
                        [](入口の相手& m) { m.startRun(); });
        QVERIFY(listed.alert.isEmpty());
        listed.land();
        QCOMPARE(listed.alert, 外からの入口::一覧にある知らせ);
    }

    // The listed file would normally bring the "already listed" notice, as in the table above. A
    // text still on show must survive, or its reader would lose it.
    void anEarlierAlertIsNotReplaced()
    {
        FakeModel model;
        model.rows.append(file("/p/a.pdf"));
        model.alert = QStringLiteral("前の知らせ");
        外からの入口::渡す({file("/p/a.pdf")}, true, model, 外からの入口::今始められるか,
                        [](入口の相手& m) { m.startRun(); });
        QCOMPARE(model.alert, QStringLiteral("前の知らせ"));
    }

    void startTest_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::newRow("nothing blocks") << "";
        QTest::newRow("sheet") << "sheet";
        QTest::newRow("calendar") << "calendar";
        QTest::newRow("alert") << "alert";
        QTest::newRow("no engine") << "engine";
        QTest::newRow("nothing runnable") << "runnable";
        QTest::newRow("running") << "running";
        QTest::newRow("untitled photo") << "photo";
    }
    void startTest()
    {
        QFETCH(QString, blocker);
        FakeModel m;
        // The starting point is a model that can run: one listed row, one runnable, nothing in the
        // way. A data row then changes one condition, so a false answer can be traced to that
        // condition.
        m.rows.append(file("/p/a.pdf"));
        m.pendingRows = 1;
        m.sheet = blocker == "sheet";
        m.calendar = blocker == "calendar";
        m.alert = blocker == "alert" ? QStringLiteral("x") : QString();
        m.engine = blocker != "engine";
        m.pendingRows = blocker == "runnable" ? 0 : 1;
        m.running = blocker == "running";
        m.untitledPhoto = blocker == "photo";
        // Only the row with an empty blocker expects true; one obstacle is enough to prevent a
        // start.
        QCOMPARE(外からの入口::今始められるか(m), blocker.isEmpty());
    }
};

ORISCA_TEST_MAIN(OutsideEntryTest)
#include "tst_outside_entry.moc"
