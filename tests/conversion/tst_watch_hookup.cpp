// Both folder watchers hooked to the job list, with a scripted engine, a
// scripted archive script and watchers on a clock the test moves: delivered
// PDFs become watched jobs and run without a click (converted one document
// at a time beside the delivered PDF whatever the save mode, or filed into
// the vault); outcomes go into the ledger of the watcher that delivered
// them; pause reasons hold the files back; a cancelled watched run leaves its
// waiting files to the next launch; a paper delivered during the other
// watcher's run starts when that run ends.

#include "common/test_env.h"

#include "archive/archive_runner.h"
#include "archive/git_vault.h"
#include "archive/obsidian_settings.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_run.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/work_place.h"
#include "foundation/paths.h"
#include "watch/folder_watcher.h"
#include "watch/watch_settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>

namespace {

// Hashes the whole file content and returns lower-case hex, the form the watched job's fingerprint
// is compared with. A file that cannot be opened gives a null QString instead of a failure.
QString sha256Of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly)
        ? QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
        : QString();
}

} // namespace

// Every test function works in its own temporary root, built by init() and removed by cleanup().
// The usual sequence is to write a plan, make a model with watchingModel(), put PDFs into a
// watched folder, move the clock with run(), and then read the job list, the engine's log and the
// ledgers on disk. Files must be written after watchingModel() returns, or they count as having
// been there before.
class WatchHookupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    // The folder of the conversion watcher; the vault watcher has its own, archiveFolder().
    QString folder;
    QString logFile;
    // Time in seconds as the watchers see it. run() moves it, and init() leaves it alone, so it
    // keeps rising from one test function to the next.
    double clock = 1000;
    std::map<見張りの種類, フォルダの見張り*> made; // in the order they are made
    int makes = 0;

    // Replaces the scripted engine's whole plan. The object is taken by value because the log path
    // is added to it, so even an empty plan leaves a record that starts() can read. The
    // environment variable hands the plan's path to the engine process.
    void plan(QJsonObject object)
    {
        object.insert(QStringLiteral("log"), logFile);
        const QString path = root->path() + QStringLiteral("/plan.json");
        OriscaTest::writeFile(path, QJsonDocument(object).toJson());
        qputenv("ORISCA_RUN_ENGINE_PLAN", QFile::encodeName(path));
    }

    // Reads the log afresh on each call. The tests take its length as the number of engine starts,
    // and an empty list as proof that nothing was converted.
    QList<QJsonObject> starts() const { return OriscaTest::jsonLines(logFile); }

    // The common run services with just the watcher factory replaced. The factory's lambdas
    // capture this object, so they read the current clock rather than a copy of it.
    ConversionViewModel::Services services()
    {
        ConversionViewModel::Services s = OriscaTest::runServices();
        s.makeWatcher = [this](見張りの種類 kind, 見張りのつなぎ口 ends) {
            FolderWatcher::道具 tools = FolderWatcher::道具::standard();
            tools.今 = [this] { return clock; };
            // No interval and no listening for folder changes, so the rounds follow the test's
            // calls to tick() and not real time.
            tools.間隔ms = 0;
            tools.変化を聞く = false;
            // Each kind gets its own ledger file, which lets the tests check that an outcome is
            // written by the watcher that delivered the paper and not by the other one.
            const QString ledger = kind == 見張りの種類::書庫 ? 書庫の帳面の場所() : 変換の帳面の場所();
            auto watcher = std::make_shared<FolderWatcher>(std::move(ends), kind, ledger, 20, 60, 600, tools);
            // A plain pointer for tick() to use; ownership goes to the caller through the returned
            // shared_ptr. It must not be used after the model is gone, and a later watcher of the
            // same kind takes its place in the map.
            made[kind] = watcher.get();
            ++makes;
            return watcher;
        };
        return s;
    }

    // One round of both watchers.
    void tick()
    {
        // The watchers take their rounds one after the other, in key order. The spy is connected
        // before tick() is called, so a round that ends inside the call is already counted and
        // only one that ends later is waited for.
        for (const auto& [kind, watcher] : made) {
            QSignalSpy ended(watcher, &FolderWatcher::tickEnded);
            watcher->tick();
            if (ended.isEmpty())
                QVERIFY(ended.wait(30000));
        }
    }

    // Ticks every 4 seconds of the test's clock for `seconds`.
    void run(double seconds)
    {
        // The clock moves before each round. run(4) is one round, run(24) is six and run(60) is
        // fifteen; a length that is no multiple of 4 is rounded up, so run(10) makes three rounds
        // and moves the clock by 12.
        for (double passed = 0; passed < seconds; passed += 4) {
            clock += 4;
            tick();
        }
    }

    // Returns at once when no run is active, so the run must already have been started, normally
    // by a round inside run(). The waiting keeps the event loop going, which the run needs to make
    // progress.
    static void waitForTheRun(ConversionViewModel& model)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 30000);
    }

    // Finds a job by the exact text of its input path, so callers must build the path the same way
    // the watcher reports it. The result points into the model's list: look it up again after the
    // list may have changed.
    static const Job* jobFor(const ConversionViewModel& model, const QString& input)
    {
        for (const Job& job : model.jobs.get())
            if (job.input == input)
                return &job;
        return nullptr;
    }

    // How `name` is recorded in the conversion watcher's ledger (or the one at `ledgerPath`).
    static std::optional<帳面の状態> recorded(const QString& name, const QString& ledgerPath = 変換の帳面の場所())
    {
        // Reads the ledger from disk, so it sees what was really saved and not what the watcher
        // holds in memory. An unreadable ledger and a name without an entry both give nullopt.
        const std::optional<見張りの帳面> ledger = 見張りの帳面::読む(ledgerPath);
        if (!ledger || !ledger->紙.contains(name))
            return std::nullopt;
        return ledger->紙.value(name).状態;
    }

    // A model whose conversion watcher watches `folder` (chosen afresh, so
    // what is in it now stays alone), and whose vault watcher watches its
    // folder when one is chosen.
    std::unique_ptr<ConversionViewModel> watchingModel(std::optional<ConversionViewModel::Services> s = {})
    {
        // The folder has to be saved before startWatchers(), because the watchers take it from the
        // settings.
        変換の見張るフォルダを保存する(folder);
        auto model = std::make_unique<ConversionViewModel>(s ? std::move(*s) : services());
        model->startWatchers();
        // Waits until each watcher with a folder has its ledger, so that files written afterwards
        // count as new. The vault watcher is passed over when it has no folder, which would
        // otherwise cost the full 10 seconds. The pointer is copied in the capture because a
        // structured binding cannot be captured directly before C++20.
        for (const auto& [kind, watcher] : made)
            if (kind == 見張りの種類::変換 || 書庫の見張るフォルダ())
                QTest::qWaitFor([w = watcher] { return w->帳面.has_value(); }, 10000);
        return model;
    }

    // The vault, the scripted archive script beside the scripted engine, and
    // the vault watcher's folder chosen afresh.
    void prepareVault()
    {
        // Must run after init(), which sets the resources folder, and before watchingModel(),
        // which starts the vault watcher on the folder saved here.
        const QString resources = Paths::resourcesFolder();
        OriscaTest::writeFile(resources + u'/' + ObsidianArchive::Resources::archiveScript,
                              OriscaTest::readFile(OriscaTest::fixturesDir()
                                                   + QStringLiteral("/archive/scripted_archive.py")));
        // The other parts of the archive tools are put in place as empty files; the work itself is
        // played by the scripted archive script.
        for (const QString& part : {ObsidianArchive::Resources::textReader, ObsidianArchive::Resources::structureScript,
                                    ObsidianArchive::Resources::noteMaker})
            OriscaTest::writeFile(resources + u'/' + part, {});
        ObsidianArchive::setPythonCandidates({QStringLiteral("/usr/bin/python3")});
        QVERIFY(QDir().mkpath(vault()));
        ObsidianArchive::setVault(vault());
        qputenv("ORISCA_SCRIPTED_ARCHIVE_PLAN", QFile::encodeName(root->path() + QStringLiteral("/archive-plan.json")));
        // Writes an empty list of steps, so the plan file the variable names exists before a test
        // sets its own steps.
        archivePlan({});
        QVERIFY(QDir().mkpath(archiveFolder()));
        書庫の見張るフォルダを保存する(archiveFolder());
    }

    QString vault() const { return root->path() + QStringLiteral("/vault"); }
    QString archiveFolder() const { return root->path() + QStringLiteral("/複合機"); }

    // The archive script's steps for every paper until the plan changes.
    void archivePlan(const QJsonArray& steps)
    {
        // Writes to the same path prepareVault() put into the environment, so a test can change
        // the steps between two papers without a new model.
        OriscaTest::writeFile(root->path() + QStringLiteral("/archive-plan.json"), QJsonDocument(steps).toJson());
    }

    // Steps that file the paper as `name`: its note and PDF in the vault,
    // then the result line; the script's arguments go to "archived.json".
    QJsonArray filing(const QString& name) const
    {
        // For the name 届いた請求書 the note is vault/2025/届いた請求書.md and the PDF is
        // vault/_添付/2025/届いた請求書.pdf. The finished job is expected to report that PDF path, which
        // it can only learn from the printed result.
        const QString note = vault() + QStringLiteral("/2025/") + name + QStringLiteral(".md");
        const QString pdf = vault() + QStringLiteral("/_添付/2025/") + name + QStringLiteral(".pdf");
        const QJsonObject result{{QStringLiteral("note"), note}, {QStringLiteral("pdf"), pdf}};
        // The result is printed as compact JSON because it has to fit on one line, and it comes
        // last, after both files have been written.
        return {QJsonObject{{QStringLiteral("record"), root->path() + QStringLiteral("/archived.json")}},
                QJsonObject{{QStringLiteral("write"), note}, {QStringLiteral("text"), QStringLiteral("---\n---\n")}},
                QJsonObject{{QStringLiteral("write"), pdf}, {QStringLiteral("text"), QStringLiteral("%PDF-1.4\n")}},
                QJsonObject{{QStringLiteral("print"),
                             QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact))}}};
    }

    // Reports the archive tools as present, while canArchive asks the real check at every call.
    // That is how a vault that disappears or comes back during a test is noticed.
    ConversionViewModel::Services vaultServices()
    {
        ConversionViewModel::Services s = services();
        s.archiveToolsPresent = [] { return true; };
        s.canArchive = [] { return ObsidianArchive::canArchive(); };
        return s;
    }

    static std::optional<帳面の状態> recordedInVaultLedger(const QString& name)
    {
        return recorded(name, 書庫の帳面の場所());
    }

private slots:
    // Builds the resources folder with the scripted engine in the engine's place. The folder and
    // log paths are set before plan(), which writes the log path into the plan.
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        folder = root->path() + QStringLiteral("/scanner");
        logFile = root->path() + QStringLiteral("/starts.jsonl");
        QVERIFY(QDir().mkpath(folder));
        const QString resources = root->path() + QStringLiteral("/resources");
        const QString engine = resources + QStringLiteral("/engine/orisca-engine");
        QVERIFY(QDir().mkpath(resources + QStringLiteral("/engine")));
        QVERIFY(QFile::copy(OriscaTest::fixturesDir() + QStringLiteral("/run_engines/run_engine.py"), engine));
        // The copy must be executable whatever permissions the fixture has, because it is started
        // as a program.
        QFile(engine).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Paths::setResourcesFolder(resources);
        // The settings object is shared by all test functions in the process, so a mode set by an
        // earlier one, such as replace, is put back here.
        AppSettings::shared().saveMode = SaveMode::newFile;
        AppSettings::shared().予定を聞く = false;
        plan({});
        // The pointers belong to watchers of the previous function's model, which has been
        // destroyed by now; tick() would otherwise follow them.
        made.clear();
        makes = 0;
    }

    // Takes the folders and the vault out of the settings before the temporary root is deleted, so
    // that no setting is left naming a folder that is gone.
    void cleanup()
    {
        変換の見張るフォルダを保存する(std::nullopt);
        書庫の見張るフォルダを保存する(std::nullopt);
        ObsidianArchive::setVault(std::nullopt);
        root.reset();
    }

    void watchersAreMadeOnceAndNeverInsideTheTestHost()
    {
        変換の見張るフォルダを保存する(folder);
        // A model without the test's services gets no watcher even though a folder is chosen.
        ConversionViewModel plain;
        plain.startWatchers();
        QVERIFY(!plain.変換の見張り役);

        ConversionViewModel model(services());
        model.startWatchers();
        // The second call must add nothing: the count stays at 2, one watcher of each kind, and
        // the model holds the very objects the factory returned.
        model.startWatchers();
        QCOMPARE(makes, 2);
        QVERIFY(model.変換の見張り役.get() == made[見張りの種類::変換]);
        QVERIFY(model.見張り役.get() == made[見張りの種類::書庫]);
        // The state reaches the model through the event loop, hence the waiting comparison.
        QTRY_COMPARE(model.変換の見張りの見え方.get(),
                     std::optional<見張りの様子>(見張りの様子(見張りの様子の場合::見張り中{folder, 見張りの種類::変換})));
    }

    void deliveredPDFsRunOneAtATimeBesideTheirOriginalWithoutAClick()
    {
        // Replace mode with a backup folder is set on purpose: a watched conversion must ignore it
        // and leave the delivered PDF where it is.
        AppSettings::shared().saveMode = SaveMode::replace;
        AppSettings::shared().backupFolder = root->path() + QStringLiteral("/kept");
        auto model = watchingModel();
        model->paperMode = PaperMode::book; // never the batch for watched files
        const QString a = folder + QStringLiteral("/a.pdf");
        const QString b = folder + QStringLiteral("/b.pdf");
        OriscaTest::writeScannedPage(a, {QStringLiteral("一枚目")});
        OriscaTest::writeScannedPage(b, {QStringLiteral("二枚目")});
        // The fingerprint is taken before the run, to be compared with the one on the job and in
        // the ledger afterwards.
        const QString printA = sha256Of(a);
        run(24);
        // Both were delivered in one round: the first started a run, the
        // second waits for it and starts when it ends.
        QCOMPARE(model->jobs->size(), 2);
        // Both conditions are needed. isRunning alone can be false between the two runs, and two
        // starts alone would leave the second run unfinished.
        QTRY_VERIFY_WITH_TIMEOUT(starts().size() == 2 && !model->isRunning.get(), 30000);
        // The batch option must be missing from both command lines, which shows that each document
        // had an engine start of its own.
        for (const QJsonObject& start : starts())
            QVERIFY(!start.value(QStringLiteral("argv")).toVariant().toStringList().contains(QStringLiteral("--inputs-file")));
        for (const QString& input : {a, b}) {
            const Job* job = jobFor(*model, input);
            QVERIFY(job && job->isWatched());
            const auto* done = std::get_if<JobStates::done>(&job->state);
            QVERIFY(done);
            // chopped(4) removes ".pdf", so scanner/a.pdf is expected to become
            // scanner/a_orisca.pdf.
            QCOMPARE(done->pdf, input.chopped(4) + QStringLiteral("_orisca.pdf"));
            QVERIFY(QFileInfo::exists(input)); // the delivered PDF stays where it was
        }
        QCOMPARE(jobFor(*model, a)->見張り->指紋, printA);
        QCOMPARE(recorded(QStringLiteral("a.pdf")), 帳面の状態::入れた);
        QCOMPARE(recorded(QStringLiteral("b.pdf")), 帳面の状態::入れた);
        QVERIFY(見張りの帳面::読む(変換の帳面の場所())->指紋.contains(printA));
        QVERIFY(!model->今の回は見張りか);
        // The second job carries a higher number than the first, so the two did not go into the
        // same run.
        QVERIFY(model->jobs->at(0).入った回 > 0 && model->jobs->at(1).入った回 > model->jobs->at(0).入った回);

        // Nothing is delivered again, also not the outputs.
        run(60);
        // The outputs were written into the watched folder itself, so fifteen more rounds would
        // turn them into jobs if the watcher took them for new papers.
        QCOMPARE(model->jobs->size(), 2);
    }

    void pauseReasonsHoldTheFilesBack()
    {
        auto model = watchingModel();
        // Set before the PDF arrives. The watcher still delivers it, and the job is listed but
        // stays pending.
        model->redactionMode = true;
        const QString a = folder + QStringLiteral("/墨消し中.pdf");
        OriscaTest::writeScannedPage(a, {QStringLiteral("待つ紙")});
        run(24);
        QCOMPARE(model->jobs->size(), 1);
        QVERIFY(std::holds_alternative<JobStates::pending>(model->jobs->at(0).state));
        QVERIFY(!model->isRunning.get());
        QCOMPARE(model->変換の見張りを止めている理由.get(),
                 QStringLiteral("「墨消しモード」を入れている間は、届いたPDFを変換せずに待っています。墨消しモードを切ると、変換を始めます。"));
        // A watched job waiting for its start is not the start button's.
        QVERIFY(!model->hasRunnableJobs());

        // Switching the mode off does not have to start anything by itself; one round is enough to
        // start the waiting job.
        model->redactionMode = false;
        run(4); // the next round starts it
        waitForTheRun(*model);
        QVERIFY(std::holds_alternative<JobStates::done>(model->jobs->at(0).state));
        QVERIFY(!model->変換の見張りを止めている理由->has_value());
    }

    void aPDFThatHasTextIsSkippedAndCountsAsTaken()
    {
        auto model = watchingModel();
        const QString digital = folder + QStringLiteral("/電子.pdf");
        // This page has a text layer, unlike the scanned ones. The job is skipped without an
        // engine start, yet the ledger counts the paper as taken.
        OriscaTest::writeTextPDF(digital);
        run(24);
        waitForTheRun(*model);
        QVERIFY(std::holds_alternative<JobStates::skipped>(model->jobs->at(0).state));
        QVERIFY(starts().isEmpty());
        QCOMPARE(recorded(QStringLiteral("電子.pdf")), 帳面の状態::入れた);
    }

    void aFailedConversionIsRecordedAsNotTaken()
    {
        // The plan names the document by its file name without the extension, and the engine fails
        // for that one.
        plan(QJsonObject{{"fail", QJsonArray{QStringLiteral("だめ")}}});
        auto model = watchingModel();
        OriscaTest::writeScannedPage(folder + QStringLiteral("/だめ.pdf"), {QStringLiteral("だめ")});
        run(24);
        waitForTheRun(*model);
        QVERIFY(std::holds_alternative<JobStates::failed>(model->jobs->at(0).state));
        QCOMPARE(recorded(QStringLiteral("だめ.pdf")), 帳面の状態::入らなかった);
        // One failure gives a count of one.
        QCOMPARE(model->Dockに出した数, 1);
    }

    void cancellingAWatchedRunLeavesTheRestToTheNextLaunch()
    {
        const QString pidFile = root->path() + QStringLiteral("/pids");
        // The engine stops at the second document, which leaves one finished, one in progress and
        // one waiting at the moment of the cancel.
        plan(QJsonObject{{"hold", "2-second"}, {"pidfile", pidFile}});
        auto model = watchingModel();
        model->redactionMode = true; // gather the three into one run
        OriscaTest::writeScannedPage(folder + QStringLiteral("/1-first.pdf"), {QStringLiteral("1-first")});
        OriscaTest::writeScannedPage(folder + QStringLiteral("/2-second.pdf"), {QStringLiteral("2-second")});
        OriscaTest::writeScannedPage(folder + QStringLiteral("/3-third.pdf"), {QStringLiteral("3-third")});
        run(24);
        QCOMPARE(model->jobs->size(), 3);
        // With the pause lifted, a single round starts all three jobs as one run, which the total
        // of 3 confirms. Without the pause the first could have started alone.
        model->redactionMode = false;
        run(4);
        QVERIFY(model->isRunning.get());
        QCOMPARE(model->total.get(), 3);
        // Waits until the file holds two entries separated by a space, so the cancel reaches a run
        // whose engine is up. An empty file splits into one element and does not pass.
        QTRY_VERIFY_WITH_TIMEOUT(OriscaTest::readFile(pidFile).split(' ').size() == 2, 30000);
        model->cancelRun();
        waitForTheRun(*model);

        QVERIFY(std::holds_alternative<JobStates::done>(jobFor(*model, folder + QStringLiteral("/1-first.pdf"))->state));
        for (const char* name : {"2-second", "3-third"}) {
            const Job* job = jobFor(*model, folder + u'/' + QString::fromUtf8(name) + QStringLiteral(".pdf"));
            const auto* failed = std::get_if<JobStates::failed>(&job->state);
            QVERIFY2(failed, name);
            QCOMPARE(failed->message, ConversionRunTexts::cancelledWatchedConversion);
            // No ledger entry at all, neither taken nor failed. That is what lets the next launch
            // deliver these files again.
            QVERIFY(!recorded(QString::fromUtf8(name) + QStringLiteral(".pdf")));
        }
        QCOMPARE(recorded(QStringLiteral("1-first.pdf")), 帳面の状態::入れた);
        // Failed watched jobs are not started again in this run of the application.
        run(60);
        // Two starts are the finished first document and the held second one. The third never
        // reached the engine, and the later rounds added none.
        QCOMPARE(starts().size(), 2);
    }

    void papersDeliveredByTheVaultWatcherAreFiledWithoutAClick()
    {
        prepareVault();
        // This paper must lie in the folder before the folder is saved again below; the ledger
        // then lists it as there from before, and it never becomes a job.
        const QString before = archiveFolder() + QStringLiteral("/前から.pdf");
        OriscaTest::writeScannedPage(before, {QStringLiteral("前から")});
        書庫の見張るフォルダを保存する(archiveFolder()); // chosen afresh: 前から.pdf stays alone
        archivePlan(filing(QStringLiteral("届いた請求書")));
        auto model = watchingModel(vaultServices());
        // Waits for the vault watcher to report that it is watching, so the next paper counts as
        // newly delivered.
        QTRY_COMPARE(model->見張りの見え方.get(),
                     std::optional<見張りの様子>(見張りの様子(見張りの様子の場合::見張り中{archiveFolder(), 見張りの種類::書庫})));

        const QString paper = archiveFolder() + QStringLiteral("/scan0001.pdf");
        OriscaTest::writeScannedPage(paper, {QStringLiteral("ご請求書")});
        const QString print = sha256Of(paper);
        run(24);
        QCOMPARE(model->jobs->size(), 1);
        waitForTheRun(*model);
        const Job& job = model->jobs->at(0);
        QCOMPARE(job.input, paper);
        QCOMPARE(job.見張り->種類, 見張りの種類::書庫);
        const auto* done = std::get_if<JobStates::done>(&job.state);
        QVERIFY(done);
        QCOMPARE(done->pdf, vault() + QStringLiteral("/_添付/2025/届いた請求書.pdf"));
        const QJsonObject archived =
            QJsonDocument::fromJson(OriscaTest::readFile(root->path() + QStringLiteral("/archived.json"))).object();
        // The script recorded its own arguments, which shows that it was given the delivered
        // paper's path.
        QVERIFY(archived.value(QStringLiteral("argv")).toVariant().toStringList().contains(paper));
        QVERIFY(starts().isEmpty()); // filed, not converted
        QCOMPARE(recordedInVaultLedger(QStringLiteral("scan0001.pdf")), 帳面の状態::入れた);
        QVERIFY(見張りの帳面::読む(書庫の帳面の場所())->指紋.contains(print));
        QCOMPARE(recordedInVaultLedger(QStringLiteral("前から.pdf")), 帳面の状態::前から);
        // The vault paper has an entry in its own watcher's ledger and none in the other.
        QVERIFY(!recorded(QStringLiteral("scan0001.pdf"))); // not the conversion watcher's
        QVERIFY(!model->今の回は見張りか);

        // A paper the script cannot file: failed, recorded as not taken, counted.
        archivePlan({QJsonObject{{QStringLiteral("exit"), 1}}});
        // The plan was changed first, so this second paper meets a script that exits with 1 and
        // files nothing.
        OriscaTest::writeScannedPage(archiveFolder() + QStringLiteral("/scan0002.pdf"), {QStringLiteral("読めない")});
        run(24);
        waitForTheRun(*model);
        QCOMPARE(model->jobs->size(), 2);
        QVERIFY(std::holds_alternative<JobStates::failed>(model->jobs->at(1).state));
        QCOMPARE(recordedInVaultLedger(QStringLiteral("scan0002.pdf")), 帳面の状態::入らなかった);
        QCOMPARE(model->Dockに出した数, 1);

        // Nothing is delivered again.
        run(60);
        QCOMPARE(model->jobs->size(), 2);
    }

    // Each row gives a cause, which selects the setup and the remedy in the test, and the exact
    // sentence the model must show for it.
    void vaultPauseReasons_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no archive tools") << QStringLiteral("tools") << QStringLiteral(
            "このパソコンでは Obsidian書庫の機能を動かせないので、届いたPDFを入れずに待っています。アプリを入れ直すと直ることがあります。");
        QTest::newRow("vault gone") << QStringLiteral("vault") << QStringLiteral(
            "Obsidian書庫の場所が見つからないので、届いたPDFを入れずに待っています。設定（Ctrl+,）の「Obsidian書庫」で保管庫を選び直してください。");
        QTest::newRow("Git destinations not confirmed") << QStringLiteral("git") << QStringLiteral(
            "Obsidian書庫の Git の送り先を、まだ確かめていないので、届いたPDFを入れずに待っています。設定（Ctrl+,）の「Obsidian書庫」で「確かめる…」を押してください。");
        QTest::newRow("redaction mode") << QStringLiteral("redaction") << QStringLiteral(
            "「墨消しモード」を入れている間は、黒く塗らずに入ってしまわないよう、届いたPDFを入れずに待っています。墨消しモードを切ると、入り始めます。");
    }

    // Each reason holds the delivered paper back until its cause is gone;
    // then the next round (or the Git answer) files it.
    void vaultPauseReasons()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        prepareVault();
        archivePlan(filing(QStringLiteral("待った紙")));
        ConversionViewModel::Services s = vaultServices();
        // Declared before the model, because the service refers to this local variable and must
        // not outlive it.
        bool tools = cause != u"tools";
        s.archiveToolsPresent = [&tools] { return tools; };
        const QString gitConfig = vault() + QStringLiteral("/.git/config");
        // A repository with a remote is enough to make the vault ask for confirmation; nothing is
        // sent there by this setup.
        if (cause == u"git")
            OriscaTest::writeFile(gitConfig, "[remote \"origin\"]\n\turl = https://github.com/someone/notes.git\n");
        const QString elsewhere = root->path() + QStringLiteral("/外した書庫");
        // The vault is moved away before the model is made and moved back later, so its content
        // and path are the same as before.
        if (cause == u"vault")
            QVERIFY(QDir().rename(vault(), elsewhere));
        auto model = watchingModel(s);
        if (cause == u"redaction")
            model->redactionMode = true;

        OriscaTest::writeScannedPage(archiveFolder() + QStringLiteral("/a.pdf"), {QStringLiteral("待つ")});
        run(24);
        QCOMPARE(model->jobs->size(), 1);
        QVERIFY(std::holds_alternative<JobStates::pending>(model->jobs->at(0).state));
        QVERIFY(!model->isRunning.get());
        QCOMPARE(model->見張りを止めている理由.get(), reason);
        // Redaction mode also holds back the conversion watcher, so that row is left out. The
        // other causes concern the vault alone and must not pause conversions.
        if (cause != u"redaction")
            QVERIFY(!model->変換の見張りを止めている理由->has_value());
        QVERIFY(!model->hasRunnableJobs());

        if (cause == u"tools") {
            // Read once at creation: a later model finds the tools.
            return;
        }
        if (cause == u"git") {
            // Empty when there is nothing to confirm; here it must hold the state that the answer
            // below is given for.
            const auto state = Git保管庫::needsConfirmation(vault());
            QVERIFY(state);
            // The positive answer starts the waiting paper by itself, so this branch needs no
            // further round.
            model->finishGitCheck(Git確かめの依頼{*state, Git確かめの続き{Git確かめの依頼::控えるだけ{}}}, true);
        } else {
            if (cause == u"vault")
                QVERIFY(QDir().rename(elsewhere, vault()));
            // Changes nothing in the row where the vault was moved; there the rename above removes
            // the cause.
            model->redactionMode = false;
            run(4);
        }
        waitForTheRun(*model);
        QVERIFY(std::holds_alternative<JobStates::done>(model->jobs->at(0).state));
        QVERIFY(!model->見張りを止めている理由->has_value());
        QCOMPARE(recordedInVaultLedger(QStringLiteral("a.pdf")), 帳面の状態::入れた);
    }

    // One run at a time: what one watcher delivers during the other's run
    // starts when that run ends, without a click.
    void aPDFDeliveredDuringTheOtherWatchersRunStartsWhenItEnds()
    {
        prepareVault();
        const QString release = root->path() + QStringLiteral("/release");
        QJsonArray steps = filing(QStringLiteral("長い紙"));
        // The waiting step goes in front of the filing steps, so the script files nothing until
        // the release file exists and the vault run stays open as long as the test needs.
        steps.prepend(QJsonObject{{QStringLiteral("wait_file"), release}});
        archivePlan(steps);
        auto model = watchingModel(vaultServices());
        OriscaTest::writeScannedPage(archiveFolder() + QStringLiteral("/長い.pdf"), {QStringLiteral("長い")});
        run(24);
        QVERIFY(model->isRunning.get());
        // The flag is true while a watched run is going on; the other tests check that it is false
        // again afterwards.
        QVERIFY(model->今の回は見張りか);

        const QString scan = folder + QStringLiteral("/変換する.pdf");
        OriscaTest::writeScannedPage(scan, {QStringLiteral("変換する")});
        // The rounds go on during the run: the PDF is delivered and listed, but it stays pending
        // and the engine is not started.
        run(24);
        QCOMPARE(model->jobs->size(), 2);
        QVERIFY(std::holds_alternative<JobStates::pending>(jobFor(*model, scan)->state));
        QVERIFY(starts().isEmpty());

        OriscaTest::writeFile(release, {});
        // Waits for this job's own state and not for isRunning, which can be false for a moment
        // between the vault run and the conversion run.
        QTRY_VERIFY_WITH_TIMEOUT(std::holds_alternative<JobStates::done>(jobFor(*model, scan)->state), 30000);
        waitForTheRun(*model);
        QVERIFY(std::holds_alternative<JobStates::done>(model->jobs->at(0).state));
        QCOMPARE(recordedInVaultLedger(QStringLiteral("長い.pdf")), 帳面の状態::入れた);
        QCOMPARE(recorded(QStringLiteral("変換する.pdf")), 帳面の状態::入れた);
        // The conversion output lies in the conversion folder, recorded by that watcher only.
        QCOMPARE(recorded(QStringLiteral("変換する_orisca.pdf")), 帳面の状態::入れた);
        // Together with the line above, this shows that an output is entered by the watcher whose
        // folder it lies in.
        QVERIFY(!recordedInVaultLedger(QStringLiteral("変換する_orisca.pdf")));
    }
};

ORISCA_TEST_MAIN(WatchHookupTest)
#include "tst_watch_hookup.moc"
