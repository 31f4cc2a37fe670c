// The conversion watcher hooked to the job list, with a scripted engine and
// a watcher on a clock the test moves: delivered PDFs become watched jobs and
// run without a click, one document at a time, beside the delivered PDF
// whatever the save mode; outcomes go into the ledger; pause reasons hold
// the files back; a cancelled watched run leaves its waiting files to the
// next launch.

#include "common/test_env.h"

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

namespace {

QString sha256Of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly)
        ? QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex())
        : QString();
}

} // namespace

class WatchHookupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    QString folder;
    QString logFile;
    double clock = 1000;
    フォルダの見張り* made = nullptr;
    int makes = 0;

    void plan(QJsonObject object)
    {
        object.insert(QStringLiteral("log"), logFile);
        const QString path = root->path() + QStringLiteral("/plan.json");
        OriscaTest::writeFile(path, QJsonDocument(object).toJson());
        qputenv("ORISCA_RUN_ENGINE_PLAN", QFile::encodeName(path));
    }

    QList<QJsonObject> starts() const { return OriscaTest::jsonLines(logFile); }

    ConversionViewModel::Services services()
    {
        ConversionViewModel::Services s = OriscaTest::runServices();
        s.makeWatcher = [this](見張りの種類 kind, 見張りのつなぎ口 ends) {
            FolderWatcher::道具 tools = FolderWatcher::道具::standard();
            tools.今 = [this] { return clock; };
            tools.間隔ms = 0;
            tools.変化を聞く = false;
            auto watcher = std::make_shared<FolderWatcher>(std::move(ends), kind, 変換の帳面の場所(), 20, 60, 600, tools);
            made = watcher.get();
            ++makes;
            return watcher;
        };
        return s;
    }

    void tick()
    {
        QSignalSpy ended(made, &FolderWatcher::tickEnded);
        made->tick();
        if (ended.isEmpty())
            QVERIFY(ended.wait(30000));
    }

    // Ticks every 4 seconds of the test's clock for `seconds`.
    void run(double seconds)
    {
        for (double passed = 0; passed < seconds; passed += 4) {
            clock += 4;
            tick();
        }
    }

    static void waitForTheRun(ConversionViewModel& model)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 30000);
    }

    static const Job* jobFor(const ConversionViewModel& model, const QString& input)
    {
        for (const Job& job : model.jobs.get())
            if (job.input == input)
                return &job;
        return nullptr;
    }

    static std::optional<帳面の状態> recorded(const QString& name)
    {
        const std::optional<見張りの帳面> ledger = 見張りの帳面::読む(変換の帳面の場所());
        if (!ledger || !ledger->紙.contains(name))
            return std::nullopt;
        return ledger->紙.value(name).状態;
    }

    // A model whose conversion watcher watches `folder` (chosen afresh, so
    // what is in it now stays alone).
    std::unique_ptr<ConversionViewModel> watchingModel()
    {
        変換の見張るフォルダを保存する(folder);
        auto model = std::make_unique<ConversionViewModel>(services());
        model->startWatchers();
        if (made)
            QTest::qWaitFor([this] { return made->帳面.has_value(); }, 10000);
        return model;
    }

private slots:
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
        QFile(engine).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Paths::setResourcesFolder(resources);
        AppSettings::shared().saveMode = SaveMode::newFile;
        AppSettings::shared().予定を聞く = false;
        plan({});
        made = nullptr;
        makes = 0;
    }

    void cleanup()
    {
        変換の見張るフォルダを保存する(std::nullopt);
        root.reset();
    }

    void watchersAreMadeOnceAndNeverInsideTheTestHost()
    {
        変換の見張るフォルダを保存する(folder);
        ConversionViewModel plain;
        plain.startWatchers();
        QVERIFY(!plain.変換の見張り役);

        ConversionViewModel model(services());
        model.startWatchers();
        model.startWatchers();
        QCOMPARE(makes, 1);
        QVERIFY(model.変換の見張り役.get() == made);
        QTRY_COMPARE(model.変換の見張りの見え方.get(),
                     std::optional<見張りの様子>(見張りの様子(見張りの様子の場合::見張り中{folder, 見張りの種類::変換})));
    }

    void deliveredPDFsRunOneAtATimeBesideTheirOriginalWithoutAClick()
    {
        AppSettings::shared().saveMode = SaveMode::replace;
        AppSettings::shared().backupFolder = root->path() + QStringLiteral("/kept");
        auto model = watchingModel();
        model->paperMode = PaperMode::book; // never the batch for watched files
        const QString a = folder + QStringLiteral("/a.pdf");
        const QString b = folder + QStringLiteral("/b.pdf");
        OriscaTest::writeScannedPage(a, {QStringLiteral("一枚目")});
        OriscaTest::writeScannedPage(b, {QStringLiteral("二枚目")});
        const QString printA = sha256Of(a);
        run(24);
        // Both were delivered in one round: the first started a run, the
        // second waits for it and starts when it ends.
        QCOMPARE(model->jobs->size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(starts().size() == 2 && !model->isRunning.get(), 30000);
        for (const QJsonObject& start : starts())
            QVERIFY(!start.value(QStringLiteral("argv")).toVariant().toStringList().contains(QStringLiteral("--inputs-file")));
        for (const QString& input : {a, b}) {
            const Job* job = jobFor(*model, input);
            QVERIFY(job && job->isWatched());
            const auto* done = std::get_if<JobStates::done>(&job->state);
            QVERIFY(done);
            QCOMPARE(done->pdf, input.chopped(4) + QStringLiteral("_orisca.pdf"));
            QVERIFY(QFileInfo::exists(input)); // the delivered PDF stays where it was
        }
        QCOMPARE(jobFor(*model, a)->見張り->指紋, printA);
        QCOMPARE(recorded(QStringLiteral("a.pdf")), 帳面の状態::入れた);
        QCOMPARE(recorded(QStringLiteral("b.pdf")), 帳面の状態::入れた);
        QVERIFY(見張りの帳面::読む(変換の帳面の場所())->指紋.contains(printA));
        QVERIFY(!model->今の回は見張りか);
        QVERIFY(model->jobs->at(0).入った回 > 0 && model->jobs->at(1).入った回 > model->jobs->at(0).入った回);

        // Nothing is delivered again, also not the outputs.
        run(60);
        QCOMPARE(model->jobs->size(), 2);
    }

    void pauseReasonsHoldTheFilesBack()
    {
        auto model = watchingModel();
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
        OriscaTest::writeTextPDF(digital);
        run(24);
        waitForTheRun(*model);
        QVERIFY(std::holds_alternative<JobStates::skipped>(model->jobs->at(0).state));
        QVERIFY(starts().isEmpty());
        QCOMPARE(recorded(QStringLiteral("電子.pdf")), 帳面の状態::入れた);
    }

    void aFailedConversionIsRecordedAsNotTaken()
    {
        plan(QJsonObject{{"fail", QJsonArray{QStringLiteral("だめ")}}});
        auto model = watchingModel();
        OriscaTest::writeScannedPage(folder + QStringLiteral("/だめ.pdf"), {QStringLiteral("だめ")});
        run(24);
        waitForTheRun(*model);
        QVERIFY(std::holds_alternative<JobStates::failed>(model->jobs->at(0).state));
        QCOMPARE(recorded(QStringLiteral("だめ.pdf")), 帳面の状態::入らなかった);
        QCOMPARE(model->Dockに出した数, 1);
    }

    void cancellingAWatchedRunLeavesTheRestToTheNextLaunch()
    {
        const QString pidFile = root->path() + QStringLiteral("/pids");
        plan(QJsonObject{{"hold", "2-second"}, {"pidfile", pidFile}});
        auto model = watchingModel();
        model->redactionMode = true; // gather the three into one run
        OriscaTest::writeScannedPage(folder + QStringLiteral("/1-first.pdf"), {QStringLiteral("1-first")});
        OriscaTest::writeScannedPage(folder + QStringLiteral("/2-second.pdf"), {QStringLiteral("2-second")});
        OriscaTest::writeScannedPage(folder + QStringLiteral("/3-third.pdf"), {QStringLiteral("3-third")});
        run(24);
        QCOMPARE(model->jobs->size(), 3);
        model->redactionMode = false;
        run(4);
        QVERIFY(model->isRunning.get());
        QCOMPARE(model->total.get(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(OriscaTest::readFile(pidFile).split(' ').size() == 2, 30000);
        model->cancelRun();
        waitForTheRun(*model);

        QVERIFY(std::holds_alternative<JobStates::done>(jobFor(*model, folder + QStringLiteral("/1-first.pdf"))->state));
        for (const char* name : {"2-second", "3-third"}) {
            const Job* job = jobFor(*model, folder + u'/' + QString::fromUtf8(name) + QStringLiteral(".pdf"));
            const auto* failed = std::get_if<JobStates::failed>(&job->state);
            QVERIFY2(failed, name);
            QCOMPARE(failed->message, ConversionRunTexts::cancelledWatchedConversion);
            QVERIFY(!recorded(QString::fromUtf8(name) + QStringLiteral(".pdf")));
        }
        QCOMPARE(recorded(QStringLiteral("1-first.pdf")), 帳面の状態::入れた);
        // Failed watched jobs are not started again in this run of the application.
        run(60);
        QCOMPARE(starts().size(), 2);
    }
};

ORISCA_TEST_MAIN(WatchHookupTest)
#include "tst_watch_hookup.moc"
