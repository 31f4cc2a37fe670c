// Starting, cancelling and finishing runs around the job list: the gates of
// a start in their order (silent refusals and alerts), the Git check of the
// vault, cancelling a watcher's run, clearing the list, the start button's
// title and the sheet test.

#include "common/test_env.h"

#include "archive/git_vault.h"
#include "archive/obsidian_settings.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_run.h"
#include "conversion/conversion_view_model.h"
#include "foundation/atomic_file.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>

namespace {

using OriscaTest::writeFile;

// Keeps the launcher counts and does nothing for the other calls, so no test touches the real
// desktop.
class FakeDesktop : public DesktopServices {
public:
    // In the order of the calls; the tests look at the last entry. init() empties the list by
    // assigning a fresh FakeDesktop.
    QList<int> counts;
    ActivityToken beginKeepAwake(const QString&) override { return 1; }
    void endKeepAwake(ActivityToken) override {}
    void setLauncherCount(int count) override { counts << count; }
    void requestAttention() override {}
    void revealInFileManager(const QUrl&, RevealDone) override {}
};

// The defaults describe a machine that can convert but has no vault route; tests switch on what
// they need.
struct Setting {
    bool engine = true;
    bool tools = false;      // the archive tools are present
    bool canArchive = false; // ... and a vault is chosen
};

// The lambdas hold their own copies of the setting, because the model calls them long after this
// function has returned. Changing a Setting later therefore has no effect on a model that is
// already built. The probe answers at once that OCR is needed, whatever the file.
ConversionViewModel::Services servicesFor(Setting s)
{
    ConversionViewModel::Services services;
    services.archiveToolsPresent = [s] { return s.tools; };
    services.canArchive = [s] { return s.canArchive; };
    services.engineAvailable = [s] { return s.engine; };
    services.probeTextLayer = [](const QString&) {
        return QtFuture::makeReadyFuture(TextLayerProbe::Verdict::needsOCR({}));
    };
    return services;
}

Job jobFor(const QString& input, JobState state = JobStates::pending{})
{
    Job job;
    job.input = input;
    job.state = std::move(state);
    return job;
}

// The kind decides the text a job gets when a watcher's run is cancelled: converted again, or put
// into the vault again. The file name in the record is taken from the input path.
Job watched(const QString& input, 見張りの種類 kind, JobState state)
{
    Job job = jobFor(input, std::move(state));
    job.見張り = 見張りの控え{見えたファイル{QFileInfo(input).fileName(), 1, 2, 3, false}, std::nullopt, kind};
    return job;
}

// Each value has a row in the data function and a case in the test's switch; a new gate needs
// both.
enum class Gate {
    alreadyRunning,
    noEngine,
    nothingRunnable,
    untitledPhotoForTheVault,
    photoInRedaction,
    photoOnTheConversionRoute,
    vaultMissing,
    replaceWithoutOriginalsFolder,
};

} // namespace

// The data table stores a Gate in a QVariant, which needs the type declared to Qt's meta type
// system. The macro has to stand outside the unnamed namespace, after the complete enum.
Q_DECLARE_METATYPE(Gate)

class RunControlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    QString in;
    // The scripted engine gets this path through its plan and logs its starts here, which
    // engineStarts() counts.
    QString logFile;
    FakeDesktop desktop;

    // Unlike the photo paths in these tests, the file really exists, so a run that does start has
    // something to read.
    QString pdf(const QString& name)
    {
        const QString path = in + u'/' + name;
        writeFile(path, OriscaTest::tinyPdf("scan"));
        return path;
    }

    // Counts line ends, one for each start. A log that cannot be opened means no engine has run
    // yet, so that case is 0 and not an error.
    int engineStarts() const
    {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }

    // A vault folder inside a Git working tree whose configuration is `config`
    // (none: the configuration cannot be read).
    QString vaultInRepository(const std::optional<QByteArray>& config)
    {
        // The vault is a subfolder of the working tree: .git lies in notes, the vault is
        // notes/Vault. The Git check has to look above the vault to find it. Without a
        // configuration the .git folder is still created, so the place remains a repository whose
        // push destinations are unknown.
        const QString repository = root->path() + QStringLiteral("/notes");
        QDir().mkpath(repository + QStringLiteral("/.git"));
        if (config)
            writeFile(repository + QStringLiteral("/.git/config"), *config);
        const QString vault = repository + QStringLiteral("/Vault");
        QDir().mkpath(vault);
        ObsidianArchive::setVault(vault);
        return vault;
    }

private slots:
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        in = root->path() + QStringLiteral("/in");
        logFile = root->path() + QStringLiteral("/starts.jsonl");
        QDir().mkpath(in);
        const QString resources = root->path() + QStringLiteral("/resources");
        QDir().mkpath(resources + QStringLiteral("/engine"));
        const QString engine = resources + QStringLiteral("/engine/orisca-engine");
        QVERIFY(QFile::copy(OriscaTest::fixturesDir() + QStringLiteral("/run_engines/run_engine.py"), engine));
        // QFile::copy() takes over the permissions of the source file. They are set here so that
        // the copy can be started as a program even if the fixture lacks the execute bit.
        QFile(engine).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Paths::setResourcesFolder(resources);
        writeFile(root->path() + QStringLiteral("/plan.json"),
                  QJsonDocument(QJsonObject{{"log", logFile}}).toJson());
        qputenv("ORISCA_RUN_ENGINE_PLAN", QFile::encodeName(root->path() + QStringLiteral("/plan.json")));
        // Assigning keeps the object's address and clears its counts, so nothing from the last
        // test shows up in counts.last().
        desktop = FakeDesktop{};
        DesktopServices::setCurrent(&desktop);
        // The shared settings outlast a test: one row below switches to replacing files, and
        // without this reset later tests would no longer write a new file beside the input.
        AppSettings::shared().saveMode = SaveMode::newFile;
        AppSettings::shared().backupFolder = std::nullopt;
        // Removes the vault and the Git confirmations recorded by earlier tests; a leftover
        // confirmation would let a start pass where a question is expected.
        QFile::remove(ObsidianSettings::filePath());
    }

    void cleanup()
    {
        // The pointer is withdrawn between tests and set again by init().
        DesktopServices::setCurrent(nullptr);
        root.reset();
    }

    void refusedStartsChangeNothingButTheAlert_data()
    {
        // An empty optional in the alert column means the start is refused silently; otherwise the
        // exact text is compared.
        QTest::addColumn<Gate>("gate");
        QTest::addColumn<std::optional<QString>>("alert");
        QTest::newRow("already running") << Gate::alreadyRunning << std::optional<QString>();
        QTest::newRow("no engine") << Gate::noEngine << std::optional<QString>();
        QTest::newRow("nothing runnable") << Gate::nothingRunnable << std::optional<QString>();
        QTest::newRow("untitled photo for the vault") << Gate::untitledPhotoForTheVault << std::optional<QString>();
        QTest::newRow("photo in redaction")
            << Gate::photoInRedaction
            << std::optional<QString>(QStringLiteral("写真は墨消しできません（黒く塗れるのはPDFだけです）。\n"
                                                     "写真の行を消すか、「墨消しモード」を切ってください。"));
        QTest::newRow("photo on the conversion route")
            << Gate::photoOnTheConversionRoute
            << std::optional<QString>(QStringLiteral("写真は「Obsidian書庫に入れる」でだけ使えます。\n"
                                                     "行き先を「Obsidian書庫に入れる」に変えるか、写真の行を消してください。"));
        QTest::newRow("vault missing")
            << Gate::vaultMissing
            << std::optional<QString>(QStringLiteral("Obsidian書庫の場所が見つかりません。\n"
                                                     "設定（Ctrl+,）の「Obsidian書庫」で保管庫を選び直してください。"));
        QTest::newRow("replace without originals folder")
            << Gate::replaceWithoutOriginalsFolder << std::optional<QString>(SaveOptionsTexts::noBackupFolder);
    }
    void refusedStartsChangeNothingButTheAlert()
    {
        QFETCH(Gate, gate);
        QFETCH(std::optional<QString>, alert);
        Setting setting;
        setting.engine = gate != Gate::noEngine;
        // The vault tools are present only for the two vault gates, and canArchive stays false
        // throughout. The untitled photo row therefore fails the vault gate as well; that it
        // expects no alert shows that the title is checked before the vault.
        setting.tools = gate == Gate::untitledPhotoForTheVault || gate == Gate::vaultMissing;
        ConversionViewModel model(servicesFor(setting));
        // Two PDFs that could run, so a refusal comes from the condition the switch adds and not
        // from an empty list.
        QList<Job> list{jobFor(pdf(QStringLiteral("a.pdf"))), jobFor(pdf(QStringLiteral("b.pdf")))};
        Job photo = jobFor(in + QStringLiteral("/写真.jpg"));
        // The photo has a title by default, so in the redaction and conversion rows a missing
        // title cannot be the reason for the refusal.
        photo.confirmedTitle = QStringLiteral("領収書");
        switch (gate) {
        case Gate::alreadyRunning:
            model.isRunning = true;
            break;
        case Gate::noEngine:
            break;
        case Gate::nothingRunnable:
            // Neither a skipped nor a running job can be started, so the list is full but has
            // nothing to run.
            list = {jobFor(pdf(QStringLiteral("a.pdf")), JobStates::skipped{QStringLiteral("文字あり")}),
                    jobFor(pdf(QStringLiteral("b.pdf")), JobStates::running{})};
            break;
        case Gate::untitledPhotoForTheVault:
            // A title made of blanks and line breaks counts as none.
            photo.confirmedTitle = QStringLiteral(" \n\t");
            list << photo;
            model.destination = Destination::archive;
            break;
        case Gate::photoInRedaction:
            list << photo;
            model.redactionMode = true;
            break;
        case Gate::photoOnTheConversionRoute:
            list << photo;
            break;
        case Gate::vaultMissing:
            // The tools are there but no vault can be used, which raises the alert. With the tools
            // missing as well, the same destination converts instead, as the next test shows.
            model.destination = Destination::archive;
            break;
        case Gate::replaceWithoutOriginalsFolder:
            // init() has cleared the originals folder, so replacing files has nowhere to keep
            // them.
            AppSettings::shared().saveMode = SaveMode::replace;
            break;
        }
        model.jobs = list;
        // The first row sets the flag before the start, so the test compares with the earlier
        // value and not with false.
        const bool wasRunning = model.isRunning.get();
        model.startRun();
        QCOMPARE(model.isRunning.get(), wasRunning);
        QVERIFY(!model.runTask);
        QCOMPARE(model.alertMessage.get(), alert);
        // The whole list is compared, so a refused start may not change a job's state or any other
        // compared field.
        QCOMPARE(model.jobs.get(), list);
        QVERIFY(!model.git確かめ->has_value());
        QCOMPARE(model.total.get(), 0);
        // A process would be started in the background and log a moment later. The short wait
        // gives such a start time to show up before zero is accepted.
        QTest::qWait(50);
        QCOMPARE(engineStarts(), 0);
        // The first row set the flag by hand and no run exists that would clear it.
        model.isRunning = false;
    }

    void theVaultDestinationWithoutToolsConvertsAndPressingTwiceStartsOnce()
    {
        // The default Setting has no archive tools. The destination then changes the button's
        // wording, while the run itself takes the conversion route.
        ConversionViewModel model(servicesFor(Setting{}));
        model.destination = Destination::archive;
        model.jobs = QList<Job>{jobFor(pdf(QStringLiteral("a.pdf")))};
        QCOMPARE(model.runButtonTitle(), QStringLiteral("Obsidian書庫に入れる"));
        model.startRun();
        // Both are set before startRun() returns, which is what lets the second press below find a
        // run in progress and do nothing.
        QVERIFY(model.isRunning.get() && model.runTask);
        QCOMPARE(model.total.get(), 1);
        QVERIFY(model.startedAt);
        QCOMPARE(model.runButtonTitle(), QStringLiteral("実行中…"));
        model.startRun();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 20000);
        QCOMPARE(engineStarts(), 1);
        QVERIFY(std::holds_alternative<JobStates::done>(model.jobs->at(0).state));
        // With SaveMode::newFile the result lies beside the input: a.pdf gives a_orisca.pdf.
        QVERIFY(QFileInfo::exists(in + QStringLiteral("/a_orisca.pdf")));
        QCOMPARE(model.completed.get(), 1);
        QCOMPARE(model.total.get(), 1);
        QCOMPARE(model.runButtonTitle(), QStringLiteral("Obsidian書庫に入れました"));
        // The finished job is unchanged; the title is worked out afresh from the list and the
        // current destination.
        model.destination = Destination::save;
        QCOMPARE(model.runButtonTitle(), QStringLiteral("変換しました"));
    }

    void unconfirmedPushDestinationsAskForTheGitCheck_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("config");
        QTest::addColumn<QStringList>("destinations");
        QTest::newRow("GitHub remote")
            << std::optional<QByteArray>("[remote \"origin\"]\n\turl = git@github.com:Owner/Notes.git\n")
            << QStringList{QStringLiteral("github.com/Owner/Notes")};
        // Without a readable configuration the destination is shown as "?", and the question is
        // still asked.
        QTest::newRow("unreadable configuration") << std::optional<QByteArray>() << QStringList{QStringLiteral("?")};
    }
    void unconfirmedPushDestinationsAskForTheGitCheck()
    {
        QFETCH(std::optional<QByteArray>, config);
        QFETCH(QStringList, destinations);
        const QString vault = vaultInRepository(config);
        // Engine, tools and vault are all available, so only the open sheets and the Git check can
        // hold the start back.
        ConversionViewModel model(servicesFor(Setting{true, true, true}));
        model.destination = Destination::archive;
        model.jobs = QList<Job>{jobFor(pdf(QStringLiteral("a.pdf")))};

        // A sheet or a calendar confirmation on screen: nothing at all.
        model.showHistory = true;
        model.startRun();
        QVERIFY(!model.git確かめ->has_value() && !model.alertMessage->has_value());
        model.showHistory = false;
        model.予定の確認中 = 予定の確認{};
        model.startRun();
        QVERIFY(!model.git確かめ->has_value());
        model.予定の確認中 = std::nullopt;

        model.startRun();
        QVERIFY(!model.isRunning.get());
        QVERIFY(model.git確かめ->has_value());
        // Copied out of the model, since finishGitCheck() clears the model's request. The same
        // copy answers all three times below.
        const Git確かめの依頼 request = *model.git確かめ.get();
        QCOMPARE(request.様子.送り先, destinations);
        QVERIFY(std::holds_alternative<Git確かめの依頼::入れ始める>(request.続き));
        // The request itself counts as a sheet, so it blocks another start in the way the open
        // history did above.
        QVERIFY(model.isPresentingSheet());

        // Declined: nothing is recorded; the next start asks again.
        model.finishGitCheck(request, false);
        QVERIFY(!model.git確かめ->has_value());
        QVERIFY(Git保管庫::needsConfirmation(vault).has_value());
        model.startRun();
        QVERIFY(model.git確かめ->has_value());

        // Accepted on a full disk: the disk's text, nothing recorded, no run.
        const QByteArray settingsBefore = OriscaTest::readFile(ObsidianSettings::filePath());
        // Every atomic write now fails with ENOSPC, as on a full disk. The hook is global, so it
        // is removed right after the one call it is meant for; left in place it would break the
        // acceptance that follows and later tests.
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        model.finishGitCheck(request, true);
        AtomicFileFaults::setWriteFault({});
        QVERIFY(!model.git確かめ->has_value() && !model.isRunning.get());
        QVERIFY(model.alertMessage->value_or(QString()).contains(QStringLiteral("ディスクの空きが足りません")));
        QCOMPARE(OriscaTest::readFile(ObsidianSettings::filePath()), settingsBefore);
        QVERIFY(Git保管庫::needsConfirmation(vault).has_value());
        // Cleared so that the check after the successful acceptance would notice a new alert.
        model.alertMessage = std::nullopt;

        // Accepted: recorded, and the start runs its gates again and passes the check.
        model.finishGitCheck(request, true);
        QVERIFY(!model.git確かめ->has_value());
        QVERIFY(!model.alertMessage->has_value());
        QVERIFY(!Git保管庫::needsConfirmation(vault).has_value());
    }

    void acceptingTheGitCheckOfAVaultChoiceSetsTheVault()
    {
        // Another vault is in use at first, so the checks below prove that accepting replaced it.
        vaultInRepository(QByteArray("[remote \"origin\"]\n\turl = https://example.org/notes.git\n"));
        const QString other = root->path() + QStringLiteral("/other/Vault");
        QDir().mkpath(other);
        ConversionViewModel model(servicesFor(Setting{true, true, true}));
        // Built by hand with the continuation 保管庫にする, which carries the folder to take. Accepting
        // then sets the vault, where the continuation 入れ始める of the test above starts a run.
        Git確かめの依頼 request{Git保管庫::様子{root->path() + QStringLiteral("/other"), {QStringLiteral("example.org/x")}},
                                Git確かめの続き{Git確かめの依頼::保管庫にする{QUrl::fromLocalFile(other), true}}};
        model.git確かめ = request;
        model.finishGitCheck(request, true);
        // The stored vault and the value in the shared settings have to agree after the change.
        QCOMPARE(ObsidianArchive::vaultPath(), std::optional<QString>(other));
        QCOMPARE(AppSettings::shared().obsidianVault.get(), std::optional<QString>(other));
        QCOMPARE(model.destination.get(), Destination::archive);
        QVERIFY(!model.isRunning.get());
    }

    void cancellingAWatcherRunFailsItsWaitingWatchedJobs()
    {
        ConversionViewModel model(servicesFor(Setting{}));
        // One job for each case: waiting watched jobs of both kinds, a watched job that is
        // finished, and a job added by hand. Only the first two may change.
        model.jobs = QList<Job>{
            watched(pdf(QStringLiteral("w1.pdf")), 見張りの種類::変換, JobStates::pending{}),
            watched(pdf(QStringLiteral("w2.pdf")), 見張りの種類::書庫, JobStates::pending{}),
            watched(pdf(QStringLiteral("w3.pdf")), 見張りの種類::変換, JobStates::done{}),
            jobFor(pdf(QStringLiteral("m.pdf"))),
        };
        bool declined = false;
        // Stands for a redaction question still open at the time of the cancel. It has to be
        // answered with false, so that whoever waits for it can go on.
        model.redactionContinuation = [&](bool answer) { declined = !answer; };
        model.今の回は見張りか = true;
        model.cancelRun();
        QCOMPARE(model.jobs->at(0).state,
                 JobState(JobStates::failed{QStringLiteral("中止しました。次にオリスカを開いたときに、もう一度変換します。")}));
        QCOMPARE(model.jobs->at(1).state,
                 JobState(JobStates::failed{
                     QStringLiteral("中止しました。次にオリスカを開いたときに、もう一度Obsidian書庫に入れます。")}));
        QVERIFY(std::holds_alternative<JobStates::done>(model.jobs->at(2).state));
        QVERIFY(std::holds_alternative<JobStates::pending>(model.jobs->at(3).state));
        // The launcher shows 2, one for each of the two jobs that have just failed.
        QCOMPARE(desktop.counts.last(), 2);
        QVERIFY(declined);
        // Emptied after the answer, so the same question cannot be answered twice.
        QVERIFY(!model.redactionContinuation);

        // A manual run's waiting jobs keep their states; without a run nothing changes.
        model.今の回は見張りか = false;
        // Puts w1 back to waiting. With the watcher flag off, the same cancel that failed it
        // before now has to leave it alone.
        model.jobs.modify([](QList<Job>& l) { l[0].state = JobStates::pending{}; });
        const QList<Job> before = model.jobs.get();
        model.cancelRun();
        QCOMPARE(model.jobs.get(), before);
    }

    void finishingAWatcherRunResetsTheRunStateButKeepsTheCounts()
    {
        ConversionViewModel model(servicesFor(Setting{}));
        model.isRunning = true;
        // An engaged optional with a fresh Cancellation, as if a run were in progress; finishRun()
        // has to empty it.
        model.runTask = Cancellation();
        model.completed = 2;
        model.total = 3;
        model.phaseLabel = QStringLiteral("文字を読み取り中…");
        model.fraction = 0.5;
        model.etaText = QStringLiteral("まもなく完了");
        model.startedAt = ConversionViewModel::Clock::now();
        // If this flag stayed set, a later cancel of a run started by hand would fail the waiting
        // watched jobs, as the test above shows.
        model.今の回は見張りか = true;
        model.finishRun();
        QVERIFY(!model.isRunning.get() && !model.runTask && !model.startedAt && !model.今の回は見張りか);
        QVERIFY(model.phaseLabel->isEmpty() && !model.fraction->has_value() && !model.etaText->has_value());
        // The counts survive the reset, so the result of the last run can still be read: 2 of 3.
        QCOMPARE(model.completed.get(), 2);
        QCOMPARE(model.total.get(), 3);
    }

    void clearingKeepsOnlyWatchedJobsWaitingForTheirRun()
    {
        ConversionViewModel model(servicesFor(Setting{}));
        const Job waiting = watched(pdf(QStringLiteral("w1.pdf")), 見張りの種類::変換, JobStates::pending{});
        const Job failedWatched =
            watched(pdf(QStringLiteral("w2.pdf")), 見張りの種類::書庫, JobStates::failed{QStringLiteral("x")});
        const Job manual = jobFor(pdf(QStringLiteral("m.pdf")));
        model.jobs = QList<Job>{manual, waiting, failedWatched};
        予定の確認 question;
        // The waiting question and the open rename field both point at the manual job by its id.
        // Once that job is gone they would refer to nothing, so clearing has to drop them too.
        question.jobID = manual.id;
        model.予定の待ち = QList<予定の確認>{question};
        model.focusedRenameJobID = manual.id;

        // During a run clearing does nothing: all three jobs stay.
        model.isRunning = true;
        model.clearJobs();
        QCOMPARE(model.jobs->size(), 3);
        model.isRunning = false;

        model.clearJobs();
        // Being watched is not enough to stay: the failed watched job goes too, and only the one
        // still waiting remains.
        QCOMPARE(model.jobs.get(), QList<Job>{waiting});
        QVERIFY(model.予定の待ち->isEmpty());
        QVERIFY(!model.focusedRenameJobID->has_value());
        // The failed job was removed, so the launcher count goes back to 0.
        QCOMPARE(desktop.counts.last(), 0);
    }

    void buttonTitleFollowsTheListAndTheDestination_data()
    {
        QTest::addColumn<QList<Job>>("list");
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("vault");
        // These paths do not exist; the title is worked out from the states and not from the
        // files.
        const Job done = jobFor(QStringLiteral("/x/a.pdf"), JobStates::done{});
        const Job skipped = jobFor(QStringLiteral("/x/b.pdf"), JobStates::skipped{QStringLiteral("r")});
        Job watchedDone = done;
        // An empty record is enough to mark the job as watched. Its success then does not count
        // for the button, so the last row reads like an empty list.
        watchedDone.見張り = 見張りの控え{};
        QTest::newRow("empty") << QList<Job>{} << "変換" << "Obsidian書庫に入れる";
        QTest::newRow("runnable and done") << QList<Job>{done, jobFor(QStringLiteral("/x/c.pdf"))} << "変換"
                                           << "Obsidian書庫に入れる";
        QTest::newRow("only done and skipped") << QList<Job>{done, skipped} << "変換しました"
                                               << "Obsidian書庫に入れました";
        QTest::newRow("only a watched done") << QList<Job>{watchedDone, skipped} << "変換"
                                             << "Obsidian書庫に入れる";
    }
    void buttonTitleFollowsTheListAndTheDestination()
    {
        QFETCH(QList<Job>, list);
        QFETCH(QString, save);
        QFETCH(QString, vault);
        ConversionViewModel model(servicesFor(Setting{}));
        model.jobs = list;
        QCOMPARE(model.runButtonTitle(), save);
        // Redaction mode must not change the wording for the save destination.
        model.redactionMode = true;
        QCOMPARE(model.runButtonTitle(), save);
        model.destination = Destination::archive;
        QCOMPARE(model.runButtonTitle(), vault);
    }

    void sheetsThatCountAsPresenting()
    {
        ConversionViewModel model(servicesFor(Setting{}));
        QVERIFY(!model.isPresentingSheet());
        // Stays set during the whole loop below, so the checks after switching off also show that
        // it does not count. startRun() refuses to start during it all the same.
        model.予定の確認中 = 予定の確認{}; // not counted
        QVERIFY(!model.isPresentingSheet());
        // One function for each sheet that counts, turning it on or off. The loop closes each
        // before it opens the next, so a true answer can only come from the one just opened.
        const QList<std::function<void(bool)>> switches{
            [&](bool on) { model.showHistory = on; },
            [&](bool on) { model.showDictionary = on; },
            [&](bool on) { model.showUsage = on; },
            [&](bool on) { model.previewItem = on ? std::optional<PreviewItem>(PreviewItem{}) : std::nullopt; },
            [&](bool on) {
                // Both branches name the optional type, because a plain request and nullopt have
                // no common type for the conditional operator.
                model.git確かめ = on ? std::optional<Git確かめの依頼>(Git確かめの依頼{{}, Git確かめの続き{Git確かめの依頼::控えるだけ{}}}) : std::nullopt;
            },
        };
        for (const auto& flip : switches) {
            flip(true);
            QVERIFY(model.isPresentingSheet());
            flip(false);
            QVERIFY(!model.isPresentingSheet());
        }
    }

    void untitledPhotoJobs()
    {
        ConversionViewModel model(servicesFor(Setting{}));
        // The ending is in capitals, so the check for photos must not depend on case.
        Job photo = jobFor(QStringLiteral("/x/p.HEIC"));
        model.jobs = QList<Job>{photo};
        QVERIFY(model.hasUntitledPhotoJob());
        // The first character is the full-width space of Japanese text, which has to count as a
        // blank too.
        photo.confirmedTitle = QStringLiteral("　\n");
        model.jobs = QList<Job>{photo};
        QVERIFY(model.hasUntitledPhotoJob()); // blanks and line breaks only
        photo.confirmedTitle = QStringLiteral("題");
        model.jobs = QList<Job>{photo};
        QVERIFY(!model.hasUntitledPhotoJob());
        photo.confirmedTitle.reset();
        // A failed photo is no longer counted even without a title.
        photo.state = JobStates::failed{QStringLiteral("x")};
        model.jobs = QList<Job>{photo};
        QVERIFY(!model.hasUntitledPhotoJob());
    }
};

ORISCA_TEST_MAIN(RunControlTest)
#include "tst_run_control.moc"
