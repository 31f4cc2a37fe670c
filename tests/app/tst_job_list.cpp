// The job list with many jobs: rows exist only for the jobs in view, a
// change to one job reaches that job's row (also when a second change is
// made while the first is being announced), rows handed to other jobs give
// back each job's own state, a focused row stays, the list follows the
// running job and takes the height it is given; and tinted symbols are
// drawn once.

#include "common/test_env.h"

#include "app/job_row.h"
#include "app/main_window.h"
#include "app/main_window_widgets.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "widgets/icons.h"

#include <QLineEdit>
#include <QScrollBar>

namespace {

ConversionViewModel::Services services()
{
    return OriscaTest::runServices();
}

QList<Job> pendingJobs(int count)
{
    QList<Job> jobs;
    for (int i = 0; i < count; ++i) {
        Job job;
        job.input = QStringLiteral("/tmp/scan_%1.pdf").arg(i, 5, 10, QLatin1Char('0'));
        jobs << job;
    }
    return jobs;
}

QString shownName(JobRow* row)
{
    return QFileInfo(row->job().input).fileName();
}

struct Window {
    ConversionViewModel model{services()};
    MainWindow window{model, AppSettings::shared()};
    JobList& list = *window.jobList();

    explicit Window(int jobs)
    {
        window.resize(760, 900);
        model.jobs = pendingJobs(jobs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    int indexOf(int n) const { return model.indexOfJob(model.jobs->at(n).id); }
};

} // namespace

class JobListTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsExistOnlyInView();
    void oneChangeReachesItsRow_data();
    void oneChangeReachesItsRow();
    void aChangeMadeWhileAnotherIsAnnouncedIsShown();
    void handedOnRowsGiveBackEachJobsOwnState();
    void aFocusedRowStaysWhenScrolledAway();
    void followsTheRunningJob();
    void takesTheHeightItIsGiven();
    void tintedSymbolsAreDrawnOnce();
};

void JobListTest::rowsExistOnlyInView()
{
    Window w(2000);
    const QList<JobRow*> rows = w.list.rowsInOrder();
    QVERIFY(!rows.isEmpty());
    QVERIFY2(w.window.findChildren<JobRow*>().size() < 40, "rows were made for jobs out of view");
    // Newest add first and stable within an add: the first job on top.
    QCOMPARE(shownName(rows.first()), u"scan_00000.pdf"_qs);

    // Scrolled to the end, the last jobs show, with their own texts.
    w.list.verticalScrollBar()->setValue(w.list.verticalScrollBar()->maximum());
    QCOMPARE(shownName(w.list.rowsInOrder().last()), u"scan_01999.pdf"_qs);
    QVERIFY(w.window.findChildren<JobRow*>().size() < 40);
    QCOMPARE(w.list.order().size(), 2000);
}

void JobListTest::oneChangeReachesItsRow_data()
{
    // A run names the job it changes; other changes are found by comparing.
    QTest::addColumn<bool>("named");
    QTest::newRow("named by the model") << true;
    QTest::newRow("found by comparing") << false;
}

void JobListTest::oneChangeReachesItsRow()
{
    QFETCH(bool, named);
    Window w(500);
    auto fail = [&](int n, const QString& message) {
        const int at = w.indexOf(n);
        auto change = [&](Job& job) { job.state = JobStates::failed{message}; };
        if (named)
            w.model.changeJobAt(at, change);
        else
            w.model.jobs.modify([&](QList<Job>& list) { change(list[at]); });
    };
    JobRow* first = w.list.row(w.model.jobs->at(0).id);
    JobRow* second = w.list.row(w.model.jobs->at(1).id);
    QVERIFY(first && second);
    fail(1, u"読めませんでした"_qs);
    QCOMPARE(w.list.row(w.model.jobs->at(1).id), second);
    QCOMPARE(second->statusTexts(), QStringList{u"読めませんでした"_qs});
    QCOMPARE(first->statusTexts(), QStringList{JobRowTexts::waiting});

    // A job out of view changes: its row shows the change when it comes in.
    fail(450, u"壊れています"_qs);
    QVERIFY(!w.list.row(w.model.jobs->at(450).id));
    w.list.scrollToJob(w.model.jobs->at(450).id);
    QVERIFY(w.list.row(w.model.jobs->at(450).id));
    QCOMPARE(w.list.row(w.model.jobs->at(450).id)->statusTexts(), QStringList{u"壊れています"_qs});
}

void JobListTest::aChangeMadeWhileAnotherIsAnnouncedIsShown()
{
    // Subscribed before the window: it answers job 0's change by changing job 1.
    ConversionViewModel model(services());
    bool answered = false;
    QObject context;
    model.jobs.subscribe(&context, [&](const QList<Job>& jobs) {
        if (!answered && std::holds_alternative<JobStates::running>(jobs.at(0).state)) {
            answered = true;
            model.jobs.modify([](QList<Job>& list) { list[1].state = JobStates::skipped{u"文字あり"_qs}; });
        }
    });
    MainWindow window(model, AppSettings::shared());
    window.resize(760, 900);
    model.jobs = pendingJobs(3);
    window.show();
    model.changeJobAt(0, [](Job& job) { job.state = JobStates::running{}; });
    QVERIFY(answered);
    JobList& list = *window.jobList();
    QCOMPARE(list.row(model.jobs->at(0).id)->statusTexts(), QStringList{JobRowTexts::runningConversion});
    QCOMPARE(list.row(model.jobs->at(1).id)->statusTexts().first(), JobRowTexts::skippedHeadline);
}

void JobListTest::handedOnRowsGiveBackEachJobsOwnState()
{
    Window w(300);
    // Two finished jobs with proposals at the top.
    w.model.jobs.modify([](QList<Job>& list) {
        for (int i = 0; i < 2; ++i) {
            JobStates::done done;
            done.pdf = u"/tmp/out_%1.pdf"_qs.arg(i);
            list[i].state = done;
            list[i].proposedName = u"提案_%1"_qs.arg(i);
        }
    });
    JobRow* typedIn = w.list.row(w.model.jobs->at(0).id);
    QCOMPARE(typedIn->nameField()->text(), u"提案_0"_qs);
    typedIn->nameField()->setText(u"請求書_直した"_qs);
    QCOMPARE(w.list.row(w.model.jobs->at(1).id)->nameField()->text(), u"提案_1"_qs);

    // Away and back: the rows were handed to other jobs meanwhile.
    w.list.verticalScrollBar()->setValue(w.list.verticalScrollBar()->maximum());
    QVERIFY(!w.list.row(w.model.jobs->at(0).id));
    for (JobRow* row : w.list.rowsInOrder())
        QVERIFY(row->nameField()->text().isEmpty() || row->job().proposedName);
    w.list.verticalScrollBar()->setValue(0);
    QCOMPARE(w.list.row(w.model.jobs->at(0).id)->nameField()->text(), u"請求書_直した"_qs);
    QCOMPARE(w.list.row(w.model.jobs->at(1).id)->nameField()->text(), u"提案_1"_qs);
}

void JobListTest::aFocusedRowStaysWhenScrolledAway()
{
    Window w(300);
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.model.changeJobAt(0, [](Job& job) {
        JobStates::done done;
        done.pdf = u"/tmp/out.pdf"_qs;
        job.state = done;
        job.proposedName = u"提案"_qs;
    });
    JobRow* row = w.list.row(w.model.jobs->at(0).id);
    row->nameField()->setFocus();
    QTRY_VERIFY(row->nameField()->hasFocus());
    w.list.verticalScrollBar()->setValue(w.list.verticalScrollBar()->maximum());
    QCOMPARE(w.list.row(w.model.jobs->at(0).id), row);
    QVERIFY(row->nameField()->hasFocus());
    QVERIFY(!w.list.rowsInOrder().contains(row));
    QCOMPARE(w.model.focusedRenameJobID.get(), std::optional<QUuid>(w.model.jobs->at(0).id));
}

void JobListTest::followsTheRunningJob()
{
    Window w(400);
    const QUuid far = w.model.jobs->at(350).id;
    QVERIFY(!w.list.row(far));
    w.model.changeJobAt(350, [](Job& job) { job.state = JobStates::running{}; });
    JobRow* row = w.list.row(far);
    QVERIFY(row);
    QVERIFY(w.list.rowsInOrder().contains(row));
    QVERIFY(w.list.viewport()->rect().contains(row->geometry()));
    // Each next job of a run is followed as well.
    w.model.changeJobAt(350, [](Job& job) { job.state = JobStates::failed{u"x"_qs}; });
    w.model.changeJobAt(351, [](Job& job) { job.state = JobStates::running{}; });
    QVERIFY(w.list.rowsInOrder().contains(w.list.row(w.model.jobs->at(351).id)));
}

void JobListTest::takesTheHeightItIsGiven()
{
    // Many jobs in a tall window: the list fills what the window has.
    Window many(400);
    many.window.resize(760, 1400);
    QTRY_VERIFY(many.list.height() > 1400 - 560);
    // Two jobs: the list is as tall as its rows, and no taller.
    Window two(2);
    QTRY_COMPARE(two.list.height(), two.list.contentHeight());
}

void JobListTest::tintedSymbolsAreDrawnOnce()
{
    const QPixmap a = Icons::tinted(u"folder"_qs, 20, Qt::red, 1.0);
    QVERIFY(!a.isNull());
    QCOMPARE(Icons::tinted(u"folder"_qs, 20, Qt::red, 1.0).cacheKey(), a.cacheKey());
    QVERIFY(Icons::tinted(u"folder"_qs, 20, Qt::blue, 1.0).cacheKey() != a.cacheKey());
    QCOMPARE(Icons::tinted(u"folder"_qs, 20, Qt::blue, 2.0).devicePixelRatio(), 2.0);
}

ORISCA_TEST_MAIN(JobListTest)
#include "tst_job_list.moc"
