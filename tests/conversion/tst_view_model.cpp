// The view model's state: initial values, keep-awake, launcher count,
// attention request, remaining time, the general helpers and the small
// text helpers (typed file names, first line).

#include "common/test_env.h"

#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "conversion/file_names.h"
#include "conversion/preview_item.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Destination)
Q_DECLARE_METATYPE(SaveMode)
Q_DECLARE_METATYPE(JobState)
Q_DECLARE_METATYPE(std::optional<見張りの種類>)

namespace {

// Stands in for the desktop: apart from handing out tokens it only records calls, in order, so a
// test can check both how often and with what values the model called.
class FakeDesktop : public DesktopServices {
public:
    QList<QString> begun;
    QList<ActivityToken> ended;
    QList<int> counts;
    int attention = 0;
    QList<QUrl> revealed;
    // Starts at 1, so the first token of a test is 1; init() brings it back there.
    ActivityToken next = 1;

    ActivityToken beginKeepAwake(const QString& reason) override
    {
        begun << reason;
        // Post-increment returns the old value: the first call gives 1, the second 2, so two
        // unbalanced begins would be told apart in `ended`.
        return next++;
    }
    void endKeepAwake(ActivityToken token) override { ended << token; }
    void setLauncherCount(int count) override { counts << count; }
    void requestAttention() override { ++attention; }
    // The completion callback is ignored and never called, so code that waits for it would not go
    // on under this fake.
    void revealInFileManager(const QUrl& file, RevealDone) override { revealed << file; }
};

// Builds services that answer at once with fixed values. Only the presence of the archive tools
// can be chosen, because the archive rows of runnable() depend on it.
ConversionViewModel::Services quietServices(bool tools = false)
{
    ConversionViewModel::Services s;
    // Captured by value, since the lambda is called after this function has returned and its
    // parameter is gone.
    s.archiveToolsPresent = [tools] { return tools; };
    s.canArchive = [] { return false; };
    s.engineAvailable = [] { return false; };
    // The future is already finished when returned, so no worker thread has to run before a result
    // is there.
    s.probeTextLayer = [](const QString&) {
        return QtFuture::makeReadyFuture(TextLayerProbe::Verdict::needsOCR({}));
    };
    return s;
}

// A failed job that carries a 見張り record of kind 書庫. That record is what separates a watched job
// from one the user added; callers overwrite the state or input when they need another variant.
Job watchedFailed()
{
    Job j;
    j.input = QStringLiteral("/w/a.pdf");
    j.state = JobStates::failed{QStringLiteral("x")};
    j.見張り = 見張りの控え{見えたファイル{QStringLiteral("a.pdf"), 1, 2, 3, false}, std::nullopt, 見張りの種類::書庫};
    return j;
}

} // namespace

// Qt Test runs all slots on one instance, so `desktop` is shared between them and relies on init()
// for a fresh start.
class ViewModelTest : public QObject {
    Q_OBJECT
    FakeDesktop desktop;

private slots:
    void init()
    {
        // Assigning over the member clears every list and counter but keeps its address, which is
        // the one handed to setCurrent().
        desktop = FakeDesktop{};
        DesktopServices::setCurrent(&desktop);
    }
    // Qt Test calls this even after a failed check, so the pointer is withdrawn in that case too.
    void cleanup() { DesktopServices::setCurrent(nullptr); }

    void startsWithTheInitialValuesAndBecomesCurrent()
    {
        QVERIFY(ConversionViewModel::current.isNull());
        {
            // The inner scope ends the model's life before the last check, which needs the
            // destructor to have cleared `current`.
            ConversionViewModel model(quietServices(true));
            QCOMPARE(ConversionViewModel::current.data(), &model);
            QVERIFY(model.jobs->isEmpty());
            QCOMPARE(model.入った回の数え, 0);
            QCOMPARE(model.paperMode.get(), PaperMode::doc);
            QCOMPARE(model.destination.get(), Destination::save);
            // True because quietServices(true) reports the tools as present; engineAvailable below
            // is false for the same kind of reason, its stub returning false.
            QVERIFY(model.archiveSupported);
            QVERIFY(!model.engineAvailable);
            QVERIFY(!model.isRunning.get() && !model.writeTxt.get() && !model.redactionMode.get());
            QVERIFY(!model.fraction->has_value() && !model.alertMessage->has_value());
            QVERIFY(!model.previewItem->has_value() && !model.git確かめ->has_value());
            QVERIFY(!model.noSleepToken && !model.startedAt && !model.runTask);
            QVERIFY(model.直す係たち.isEmpty() && model.予定の待ち->isEmpty());
            QVERIFY(model.Finderで開く);
        }
        QVERIFY(ConversionViewModel::current.isNull());
    }

    void keepsTheComputerAwakeOncePerRun()
    {
        ConversionViewModel model(quietServices());
        model.isRunning = false; // no token held: nothing
        QVERIFY(desktop.begun.isEmpty() && desktop.ended.isEmpty());
        model.isRunning = true;
        // Setting true twice must not begin a second time: a new token would replace the first,
        // which could then no longer be ended.
        model.isRunning = true;
        QCOMPARE(desktop.begun, QList<QString>{QStringLiteral("PDFの変換")});
        QCOMPARE(model.noSleepToken, std::optional<DesktopServices::ActivityToken>(1));
        // Ending passes back the token from the begin call and clears it. The cleared token is
        // what makes the next false a no-op, so `ended` stays at one entry.
        model.isRunning = false;
        QCOMPARE(desktop.ended, QList<DesktopServices::ActivityToken>{1});
        QVERIFY(!model.noSleepToken);
        model.isRunning = false;
        QCOMPARE(desktop.ended.size(), 1);
    }

    void launcherCountFollowsFailedWatchedJobs()
    {
        ConversionViewModel model(quietServices());
        Job manual;
        manual.state = JobStates::failed{QStringLiteral("y")};
        model.jobs = QList<Job>{manual};
        QVERIFY(desktop.counts.isEmpty()); // user-added failures never count

        const Job first = watchedFailed();
        model.jobs = QList<Job>{manual, first};
        const Job second = watchedFailed();
        // Changing the list in place has to update the count just as an assignment does; here it
        // goes from 1 to 2.
        model.jobs.modify([&](QList<Job>& l) { l << second; });
        model.jobs = model.jobs.get(); // same count again: not sent again
        QCOMPARE(desktop.counts, (QList<int>{1, 2}));
        QCOMPARE(model.Dockに出した数, 2);

        // Falling to zero is a change like any other and is sent, otherwise the launcher would go
        // on showing 2.
        model.jobs = QList<Job>{manual};
        QCOMPARE(desktop.counts, (QList<int>{1, 2, 0}));
    }

    // The counts kept with each change are those of the list, whatever
    // mix of one-job changes (a change made while another is announced
    // included) and whole assignments produced it.
    void tallyFollowsEveryKindOfChange()
    {
        ConversionViewModel model(quietServices());
        QList<Job> start;
        // Mixes the properties: jobs 0, 4 and 8 are watched failures, jobs 0, 3, 6 and 9 are
        // images, and job 0 is both.
        for (int i = 0; i < 12; ++i) {
            Job j = i % 4 == 0 ? watchedFailed() : Job{};
            j.input = i % 3 == 0 ? QStringLiteral("/in/p%1.jpg").arg(i) : QStringLiteral("/in/d%1.pdf").arg(i);
            start << j;
        }
        model.jobs = start;
        QCOMPARE(model.jobTally(), JobTally::of(model.jobs.get()));

        const QList<JobState> states{JobStates::pending{}, JobStates::running{}, JobStates::failed{u"x"_qs},
                                     JobStates::done{}, JobStates::skipped{u"y"_qs}};
        // An observer that answers some changes with a change of its own.
        bool answering = false;
        // Declared after the model and `answering`, so it is destroyed before the two objects that
        // the observer captures by reference.
        QObject context;
        model.jobs.subscribe(&context, [&](const QList<Job>& list) {
            // Reacts only while job 1 is running; the size check comes first because at(1) needs
            // two entries.
            if (answering || list.size() < 2 || !std::holds_alternative<JobStates::running>(list.at(1).state))
                return;
            // Without this flag the nested change would call the observer again with job 1 still
            // running, and the recursion would not end.
            answering = true;
            // Flipping the value makes this a real change to job 0 while the outer change is still
            // being announced.
            model.changeJobAt(0, [](Job& j) { j.forcedOCR = !j.forcedOCR; });
            answering = false;
        });
        for (int step = 0; step < 400; ++step) {
            const int n = int(model.jobs->size());
            // Steps of 7 spread the changes over the list: with 12 jobs, step 3 gives 21 % 12 = 9.
            // n is never 0, because case 3 removes nothing from a list of four or fewer.
            const int i = (step * 7) % n;
            switch (step % 5) {
            case 0:
                model.changeJobAt(i, [&](Job& j) { j.state = states.at(step % states.size()); });
                break;
            case 1:
                // Runs through all three values: step 1 sets true, step 6 clears it, step 16 sets
                // false.
                model.changeJobAt(i, [&](Job& j) { j.probedDigital = step % 3 ? std::optional<bool>(step % 2) : std::nullopt; });
                break;
            case 2:
                // Goes by id instead of index and changes two fields in one call, so the tally
                // must handle their combined effect. Titles are mostly blank: step 2 sets two
                // spaces, step 12 sets 題.
                model.changeJobWithID(model.jobs->at(i).id, [&](Job& j) {
                    j.confirmedTitle = step % 4 ? std::optional<QString>(u"  "_qs) : std::optional<QString>(u"題"_qs);
                    j.state = states.at((step / 5) % states.size());
                });
                break;
            case 3: // a whole assignment: a job removed or one added
                model.jobs.modify([&](QList<Job>& l) {
                    // Odd steps remove and even ones append, and this case comes up at 3, 8, 13
                    // and so on, so the length swings between 12 and 11.
                    if (step % 2 && l.size() > 4)
                        l.removeAt(i);
                    else
                        l << start.at(step % start.size());
                });
                break;
            default:
                // Parity alternates here as well: step 4 removes the watch record, step 9 puts one
                // on, turning the same job from manual to watched and back.
                model.changeJobAt(i, [&](Job& j) { j.見張り = step % 2 ? watchedFailed().見張り : std::nullopt; });
            }
            // Checked after each step, so a failure stops at the first change that broke the
            // tally.
            QCOMPARE(model.jobTally(), JobTally::of(model.jobs.get()));
        }
    }

    void attentionIsNeverRequestedInsideTheTestHost()
    {
        ConversionViewModel model(quietServices());
        model.requestAttentionIfInactive();
        QCOMPARE(desktop.attention, 0);
        // The variable belongs to the whole process, so it is put back before the next check: a
        // failing QCOMPARE returns at once and would leave it unset for later tests.
        qunsetenv("ORISCA_TEST_HOST");
        model.requestAttentionIfInactive();
        qputenv("ORISCA_TEST_HOST", "1");
        QCOMPARE(desktop.attention, 1);
    }

    void remainingTime_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<std::optional<QString>>("expected");
        // Rows need a value of exactly the column type, so the empty case is a typed optional and
        // not std::nullopt.
        const std::optional<QString> none;
        // Each of the first two rows misses one threshold and clears the other by far: 14 % after
        // 10000 s, then 90 % after 14.9 s.
        QTest::newRow("below 15 %") << 0.14 << 10000.0 << none;
        QTest::newRow("before 15 s") << 0.9 << 14.9 << none;
        QTest::newRow("half after 20 s") << 0.5 << 20.0 << std::optional<QString>(u"まもなく完了"_qs);
        // The estimate is elapsed * (1 - fraction) / fraction, here 100 * 0.8 / 0.2 = 400 s, or
        // 6.67 minutes, rounded to 7.
        QTest::newRow("400 s rounds to 7") << 0.2 << 100.0 << std::optional<QString>(u"残り 約7分"_qs);
        QTest::newRow("150 s rounds up to 3") << 0.5 << 150.0 << std::optional<QString>(u"残り 約3分"_qs);
        QTest::newRow("89 s gives 1") << 0.5 << 89.0 << std::optional<QString>(u"残り 約1分"_qs);
        // The lower edge of the minute texts: 60 s left still reads as one minute, while the 20 s
        // above reads as nearly done.
        QTest::newRow("exactly 60 s") << 0.5 << 60.0 << std::optional<QString>(u"残り 約1分"_qs);
        // Comparisons with NaN are false, so a plain "below 15 %" test would let it through.
        QTest::newRow("not a number") << qQNaN() << 100.0 << none;
    }
    void remainingTime()
    {
        QFETCH(double, fraction);
        QFETCH(double, elapsed);
        QFETCH(std::optional<QString>, expected);
        ConversionViewModel model(quietServices());
        // One time point serves both the start and the query, so the elapsed time is the row's
        // value however slowly the test runs.
        const auto now = ConversionViewModel::Clock::now();
        QVERIFY(!model.remainingTimeText(fraction, now)); // no start time
        // Fractional seconds do not convert implicitly to a clock's integer ticks, hence the cast.
        model.startedAt = now - std::chrono::duration_cast<ConversionViewModel::Clock::duration>(
                                    std::chrono::duration<double>(elapsed));
        QCOMPARE(model.remainingTimeText(fraction, now), expected);
    }

    void resetsOnlyJobsThatAreStillRunning()
    {
        ConversionViewModel model(quietServices());
        Job running, done, running2;
        running.state = JobStates::running{};
        done.state = JobStates::skipped{QStringLiteral("r")};
        running2.state = JobStates::running{};
        model.jobs = QList<Job>{running, done, running2};
        int stores = 0;
        // Subscribed after the list is filled, so only the stores made by the reset are counted.
        model.jobs.subscribe(this, [&](const QList<Job>&) { ++stores; });
        // Index 7 lies outside the three jobs and must be ignored, and job 1 is not running. That
        // leaves jobs 0 and 2, with one store each.
        model.resetStillRunningJobs({0, 1, 2, 7}, JobStates::pending{});
        QCOMPARE(stores, 2);
        QVERIFY(std::holds_alternative<JobStates::pending>(model.jobs->at(0).state));
        QVERIFY(std::holds_alternative<JobStates::skipped>(model.jobs->at(1).state));
        QVERIFY(std::holds_alternative<JobStates::pending>(model.jobs->at(2).state));
    }

    void removesQuietlyWithoutFollowingLinks()
    {
        QTemporaryDir dir;
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QDir().mkpath(outside);
        QFile keep(outside + QStringLiteral("/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        const QString tree = dir.filePath(QStringLiteral("tree"));
        QDir().mkpath(tree + QStringLiteral("/sub"));
        // The link sits one level down, so it is met during the recursion. Were it followed,
        // keep.txt in the sibling directory would be deleted too.
        QVERIFY(QFile::link(outside, tree + QStringLiteral("/sub/link")));

        ConversionViewModel::removeItemQuietly(tree);
        QVERIFY(!QFileInfo::exists(tree));
        QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
        ConversionViewModel::removeItemQuietly(tree); // missing: no failure
        ConversionViewModel::removeItemQuietly(QString());
    }

    void runnable_data()
    {
        QTest::addColumn<JobState>("state");
        QTest::addColumn<std::optional<見張りの種類>>("watcher");
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<bool>("redaction");
        QTest::addColumn<bool>("tools");
        QTest::addColumn<SaveMode>("saveMode");
        QTest::addColumn<bool>("expected");
        // Declared as JobState, not as the alternative itself, because the value's type must match
        // the column; the rows below wrap their states for the same reason.
        const JobState pending = JobStates::pending{};
        const JobState failed = JobStates::failed{QStringLiteral("x")};
        const std::optional<見張りの種類> manual;
        const auto vault = std::optional<見張りの種類>(見張りの種類::書庫);
        const auto convert = std::optional<見張りの種類>(見張りの種類::変換);
        const auto save = Destination::save;
        const auto archive = Destination::archive;
        // A manual job depends on its state alone: pending and failed can run, the other three
        // cannot. The next row sets archive without tools, redaction and replace together, and is
        // still runnable.
        QTest::newRow("manual pending") << pending << manual << save << false << false << SaveMode::newFile << true;
        QTest::newRow("manual failed, redaction") << failed << manual << archive << true << false << SaveMode::replace << true;
        QTest::newRow("manual done") << JobState(JobStates::done{}) << manual << save << false << true << SaveMode::newFile << false;
        QTest::newRow("manual skipped") << JobState(JobStates::skipped{}) << manual << save << false << true << SaveMode::newFile << false;
        QTest::newRow("manual running") << JobState(JobStates::running{}) << manual << save << false << true << SaveMode::newFile << false;
        // A watched job can be run by hand only after it has failed; a pending one is refused even
        // with fitting settings.
        QTest::newRow("watched pending") << pending << convert << save << false << true << SaveMode::newFile << false;
        // Kind 書庫 needs the archive destination, the tools and redaction off; replace does no
        // harm. The three rows that follow each break one of these conditions.
        QTest::newRow("vault failed, archive") << failed << vault << archive << false << true << SaveMode::replace << true;
        QTest::newRow("vault failed, no tools") << failed << vault << archive << false << false << SaveMode::newFile << false;
        QTest::newRow("vault failed, save") << failed << vault << save << false << true << SaveMode::newFile << false;
        QTest::newRow("vault failed, redaction") << failed << vault << archive << true << true << SaveMode::newFile << false;
        // Kind 変換 needs the save destination, newFile and redaction off, but not the tools. Again
        // the next three rows each break one condition.
        QTest::newRow("convert failed, newFile") << failed << convert << save << false << false << SaveMode::newFile << true;
        QTest::newRow("convert failed, replace") << failed << convert << save << false << false << SaveMode::replace << false;
        QTest::newRow("convert failed, archive") << failed << convert << archive << false << true << SaveMode::newFile << false;
        QTest::newRow("convert failed, redaction") << failed << convert << save << true << false << SaveMode::newFile << false;
    }
    void runnable()
    {
        QFETCH(JobState, state);
        QFETCH(std::optional<見張りの種類>, watcher);
        QFETCH(Destination, destination);
        QFETCH(bool, redaction);
        QFETCH(bool, tools);
        QFETCH(SaveMode, saveMode);
        QFETCH(bool, expected);
        ConversionViewModel model(quietServices(tools));
        model.destination = destination;
        model.redactionMode = redaction;
        // This setting outlives the row, so each row sets it before use; a test that depends on
        // the save mode should do the same.
        AppSettings::shared().saveMode = saveMode;
        Job job;
        job.state = state;
        // Without a record the job counts as manual. The rows vary only the kind, so the file part
        // keeps its defaults.
        if (watcher)
            job.見張り = 見張りの控え{見えたファイル{}, std::nullopt, *watcher};
        QCOMPARE(model.isRunnable(job), expected);
    }

    void finishedManualJobIgnoresWatchedOnes()
    {
        ConversionViewModel model(quietServices());
        Job watched = watchedFailed();
        // Only the state changes; the 見張り record stays, so the job is finished but still not a
        // manual one.
        watched.state = JobStates::done{};
        model.jobs = QList<Job>{watched};
        QVERIFY(!model.hasFinishedManualJob());
        Job manual;
        manual.state = JobStates::done{};
        model.jobs = QList<Job>{watched, manual};
        QVERIFY(model.hasFinishedManualJob());
    }

    void sanitizedNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("expected");
        const std::optional<QString> none;
        auto some = [](const char16_t* s) { return std::optional<QString>(QString::fromUtf16(s)); };
        // Control characters cut the text into pieces, which are trimmed, emptied of blanks and
        // joined by one space: 請求書, an empty piece and 2024年 become two words.
        QTest::newRow("break and tab") << u"請求書\n\t2024年"_qs << some(u"請求書 2024年");
        QTest::newRow("slash and colon") << u"a/b:c"_qs << some(u"a-b-c");
        QTest::newRow("extension any case") << u"report.PDF"_qs << some(u"report");
        QTest::newRow("extension only once") << u"a.pdf.pdf"_qs << some(u"a.pdf");
        QTest::newRow("leading dots") << u"..hidden"_qs << some(u"hidden");
        // Shows the order: the extension goes before the leading dots. Stripping dots first would
        // leave "pdf" as a name.
        QTest::newRow("only extension") << u".pdf"_qs << none;
        QTest::newRow("only dots") << u"..."_qs << none;
        QTest::newRow("only blanks") << u" \u3000 \n"_qs << none;
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("outer white space") << u"  \u3000名刺 \n"_qs << some(u"名刺");
        QTest::newRow("control characters") << u"a\u0001b\u007fc\u0085d"_qs << some(u"a b c d");
        QTest::newRow("pieces trimmed, empties dropped") << u"a \r\n\r\n  b"_qs << some(u"a b");
        QTest::newRow("line separator") << u"a\u2028b"_qs << some(u"a b");
        // Removing the extension leaves "a ", so the end has to be trimmed once more.
        QTest::newRow("blank before extension kept off") << u"a .pdf"_qs << some(u"a");
        QTest::newRow("inner blanks kept") << u"a  b"_qs << some(u"a  b");
        QTest::newRow("dot after extension drop") << u".x.pdf"_qs << some(u"x");
    }
    void sanitizedNames()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(ConversionViewModel::sanitizedFileName(typed), expected);
    }

    void controlCharacterSet()
    {
        const auto& set = ConversionViewModel::fileNameControlCharacters();
        // Covers the edges of the ranges: 0x1F and 0x9F are inside, while 0x20 and 0xA0, their
        // next neighbours, are tested as outside below.
        for (char32_t c : {0x00, 0x0A, 0x0D, 0x1F, 0x7F, 0x85, 0x9F, 0x2028, 0x2029})
            QVERIFY(set.contains(c));
        // Blanks such as U+3000 are not in the set: they are trimmed at the ends of a name but do
        // not split it. The last value lies above U+FFFF.
        for (char32_t c : {0x20, 0x41, 0xA0, 0x3000, 0x1F600})
            QVERIFY(!set.contains(c));
    }

    void firstLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no line feed") << u"一行だけ"_qs << u"一行だけ"_qs;
        QTest::newRow("two lines") << u"上\n下"_qs << u"上"_qs;
        QTest::newRow("leading line feed") << u"\n下"_qs << QString();
        // Only a line feed without a carriage return before it ends the line, so the cut comes
        // after b and the result still holds a CRLF.
        QTest::newRow("CRLF does not split") << u"a\r\nb\nc"_qs << u"a\r\nb"_qs;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("lone CR") << u"a\rb"_qs << u"a\rb"_qs;
    }
    void firstLines()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // QString compares null and empty as equal, so the rows expecting QString() accept either.
        QCOMPARE(firstLine(text), expected);
    }
};

// The include that follows brings in moc's code for this class; it needs the complete declaration
// and so has to come after it.
ORISCA_TEST_MAIN(ViewModelTest)
#include "tst_view_model.moc"
