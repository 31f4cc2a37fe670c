// Corrections of finished jobs through the job-list model: the corrections
// object of a job and its reasons, the apply step's refusals, a run with a
// scripted engine (success, text outcomes, failure, cancellation) and the
// success notice built from its pieces.

#include "common/recording_desktop.h"
#include "common/test_env.h"

#include "conversion/apply_corrections.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/work_place.h"
#include "review/reembed_run.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

using OriscaTest::quietServices;

using OriscaTest::step;

// One plan step that makes the scripted engine write a file with the given text.
QJsonObject writeStep(const QString& name, const QString& text)
{
    return QJsonObject{{"write", name}, {"text", text}};
}

// A record of one page with two lines. Drafts address them as 行の鍵{1, 0} and 行の鍵{1, 1}: the page
// counts from 1, the position in the page from 0. The first text holds the misreading ゆうちよ that
// the tests correct to ゆうちょ.
OCRResultRef record()
{
    OCRLine a;
    a.id = QUuid::createUuid();
    a.text = QStringLiteral("ゆうちよ銀行");
    OCRLine b = a;
    // The copy brought the id of the first line with it, and each line needs its own.
    b.id = QUuid::createUuid();
    b.記録の位置 = 1;
    b.text = QStringLiteral("未払金額");
    OCRPage page;
    page.imageSize = QSizeF(1000, 1400);
    page.lines = {a, b};
    return std::make_shared<const OCRResult>(QList<OCRPage>{page});
}

using Notice = 直す係::知らせの中身;

} // namespace

// Each test lays out a finished job on disk and in the model, scripts what the engine will do, and
// applies drafts through the job's corrections object. The checks then look at the notice, the
// files and the state of the job.
class ApplyCorrectionsTest : public QObject {
    Q_OBJECT

    RecordingDesktop desktop;
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<ConversionViewModel> model;
    QString papers;
    QString keptFolder;

    // The placed files are what the user sees in the papers folder. The kept copy and its
    // materials lie in the work place and are what a later apply compares with and starts from.
    QString placed() const { return papers + QStringLiteral("/請求書_orisca.pdf"); }
    QString placedText() const { return papers + QStringLiteral("/請求書_orisca.txt"); }
    QString kept() const { return keptFolder + QStringLiteral("/請求書_orisca.pdf"); }
    QString materialsFolder() const { return keptFolder + QStringLiteral("/直しの材料"); }

    // The plan is written below root, where init() installed the engine, and has to be set before
    // the run starts.
    void plan(const QJsonArray& steps) { OriscaTest::setScriptedEnginePlan(root->path(), steps); }

    // A finished job as a conversion leaves it: the placed PDF and text, the
    // kept copy in the work place with its materials.
    Job finishedJob(bool withText = true)
    {
        OriscaTest::writeFile(placed(), "OLD PDF");
        OriscaTest::writeFile(kept(), "OLD PDF");
        OriscaTest::writeFile(materialsFolder() + QStringLiteral("/最初の出来上がり.pdf"), "OLD PDF");
        QDir().mkpath(materialsFolder() + QStringLiteral("/読み取りの記録"));
        if (withText) {
            OriscaTest::writeFile(placedText(), "old text");
            OriscaTest::writeFile(materialsFolder() + QStringLiteral("/書き出したテキスト.txt"), "old text");
        }
        // The files are written first because the identity recorded below is taken from the placed
        // PDF on disk.
        Job job;
        job.input = papers + QStringLiteral("/請求書.pdf");
        JobStates::done done;
        done.pdf = placed();
        // Without a text neither the file nor its path exists in the job, as after a conversion
        // that wrote only a PDF.
        if (withText)
            done.txt = placedText();
        done.ocr = record();
        done.記録.控え = kept();
        done.記録.番号 = ファイルの番号::調べる(placed());
        job.state = done;
        // The model gets its own copy. The returned job keeps its id but does not follow later
        // changes, so tests read the current state through doneOf().
        model->jobs.modify([&](QList<Job>& list) { list << job; });
        return job;
    }

    // Looks the job up afresh by id. std::get throws if the job is not done, and the reference
    // holds only until the list changes, so values needed later have to be copied.
    const JobStates::done& doneOf(const QUuid& id) const
    {
        return std::get<JobStates::done>(model->jobs->at(model->indexOfJob(id)).state);
    }

    // Lists the folders that apply runs work in. The kept copies lie in the same place but begin
    // with orisca-控え-, so the pattern leaves them out.
    QStringList workFolders() const
    {
        return QDir(EngineRunner::作業場所の係::共有().置き場())
            .entryList(QStringList{QStringLiteral("orisca-直し-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Applies and waits until the run has ended.
    void applyAndWait(直す係& helper)
    {
        // Both flags have to be down before the results are read: one belongs to the corrections
        // object, the other to the model's run.
        helper.PDFに反映する();
        QTRY_VERIFY_WITH_TIMEOUT(!helper.反映中.get() && !model->isRunning.get(), 20000);
    }

private slots:
    void initTestCase() { DesktopServices::setCurrent(&desktop); }
    // The services hold a pointer to a member of this object, so it is withdrawn before the object
    // goes away.
    void cleanupTestCase() { DesktopServices::setCurrent(nullptr); }

    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(!OriscaTest::installEngine(root->path(),
                                           OriscaTest::fixturesDir() + QStringLiteral("/engines/scripted_engine.py"))
                     .isEmpty());
        papers = OriscaTest::home() + QStringLiteral("/papers");
        QDir(papers).removeRecursively();
        // A new UUID for each test keeps the kept copies of two tests apart in the shared work
        // place.
        keptFolder = EngineRunner::作業場所の係::共有().置き場() + QStringLiteral("/orisca-控え-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        model = std::make_unique<ConversionViewModel>(quietServices());
    }

    void cleanup()
    {
        // Runs after every test, so it also proves that failed and cancelled runs remove their
        // work folder.
        QCOMPARE(workFolders(), QStringList());
        // The model goes first, while the folders it works on still exist.
        model.reset();
        QDir(keptFolder).removeRecursively();
        root.reset();
    }

    void theCorrectionsObjectOfAJob()
    {
        const Job job = finishedJob();
        const auto helper = model->correctionHelper(job);
        QVERIFY(helper->直せる());
        QVERIFY(helper->依頼先); // the job list applies the corrections
        // Drafts live in this object. A second one for the same job would start without them.
        QCOMPARE(model->correctionHelper(job), helper); // the same object every time
        QCOMPARE(helper->並び.size(), 2);

        // Without materials: a new object each time, with the reason.
        const auto check = [&](Job j, const QString& reason) {
            const auto h = model->correctionHelper(j);
            QVERIFY(!h->直せる());
            QCOMPARE(h->直せない訳, std::optional<QString>(reason));
            QVERIFY(model->correctionHelper(j) != h);
        };
        // A new id, so this job is not taken for the first one, whose object is already known. It
        // is never added to the list: the helper is made from the job handed in.
        Job other = job;
        other.id = QUuid::createUuid();
        auto& done = std::get<JobStates::done>(other.state);
        // Three reasons follow from two fields. A recorded copy that cannot be found gives
        // notHere, no recorded copy gives notHereOtherDisk, and an archived job without a copy
        // gives notHereArchived, which wins over the reason before it.
        done.記録.控え = root->path() + QStringLiteral("/nowhere/copy.pdf");
        check(other, ApplyTexts::notHere);
        done.記録.控え.reset();
        check(other, ApplyTexts::notHereOtherDisk);
        other.archive = ObsidianArchive::Outcome{};
        check(other, ApplyTexts::notHereArchived);

        // The preview carries the job's object.
        model->showPreview(job);
        // The preview item may arrive later, and value() would throw on an empty one.
        QTRY_VERIFY(model->previewItem->has_value());
        QCOMPARE(model->previewItem->value().直す, helper);
    }

    void refusalsChangeNothing()
    {
        const Job job = finishedJob();
        const auto helper = model->correctionHelper(job);
        // A draft has to exist, both to give the apply something to do and to show that a refusal
        // does not lose it.
        helper->下書きにする(行の鍵{1, 0}, QStringLiteral("ゆうちょ銀行"));
        // Checks one refusal: the notice is a warning, no run is started and the draft is still
        // there. The notice is cleared at the end, otherwise the next refusal could pass on the
        // old text.
        const auto refused = [&](const QString& text) {
            QTRY_VERIFY(!helper->反映中.get());
            QCOMPARE(helper->知らせ.get(), std::optional<Notice>(Notice{Notice::種類::注意, text}));
            QVERIFY(!model->isRunning.get());
            QCOMPARE(helper->下書き->size(), 1);
            helper->知らせ = std::nullopt;
        };

        // The flag is up only during the call, so the refusal must be decided inside PDFに反映する()
        // itself. It goes down before the check, which expects no run.
        model->isRunning = true;
        helper->PDFに反映する();
        model->isRunning = false;
        refused(ApplyTexts::busy);

        // The placed PDF now differs from the kept copy. Going on would overwrite what another
        // application saved, so the apply stops and the new bytes stay.
        OriscaTest::writeFile(placed(), "SAVED BY ANOTHER APP");
        helper->PDFに反映する();
        refused(ReembedTexts::changedElsewhere);
        QCOMPARE(OriscaTest::readFile(placed()), QByteArray("SAVED BY ANOTHER APP"));

        QFile::remove(placed());
        helper->PDFに反映する();
        refused(ReembedTexts::outputMissing + ViewModelTexts::outputMissingWhy);

        // With the job gone from the list the request is made to the model directly. The object
        // itself still lives, because the test holds it.
        model->removeJob(job.id);
        model->applyCorrections(helper.get());
        refused(CorrectionTexts::jobGone);
    }

    void aSuccessfulApplyReplacesThePDFAndRecordsTheTable()
    {
        const Job job = finishedJob();
        // A copy and not a reference: the state of the job is replaced during the run, and the old
        // identity is compared afterwards.
        const auto oldIdentity = doneOf(job.id).記録.番号;
        // The engine records its arguments, reports step 1 of 2, writes both results and ends with
        // the line of counts. The fraction 0.5 expected below comes from that 1 / 2.
        plan({step("record", root->path() + "/argv.json"), step("print", "@@PROGRESS@@ embed 1 2"),
              writeStep("出来上がり.pdf", "NEW PDF"), writeStep("出来上がり.txt", "new text"),
              step("print", R"(@@REEMBED@@ {"fixed": 1, "stale": 0})")});
        const auto helper = model->correctionHelper(job);
        helper->下書きにする(行の鍵{1, 0}, QStringLiteral("ゆうちょ銀行"));
        // Progress is passing: it is gone when the run has ended, so the values are collected
        // while they are announced.
        QList<std::optional<double>> fractions;
        QObject context;
        model->fraction.subscribe(&context, [&](const std::optional<double>& f) { fractions << f; });
        QList<QString> phases;
        model->phaseLabel.subscribe(&context, [&](const QString& p) { phases << p; });

        applyAndWait(*helper);

        QCOMPARE(helper->知らせ.get(),
                 std::optional<Notice>(Notice{Notice::種類::済んだ, "PDFに直しを入れました（直した行は全部で1行です）。"}));
        QVERIFY(fractions.contains(std::optional<double>(0.5)));
        QVERIFY(phases.contains(ApplyTexts::working));
        QCOMPARE(OriscaTest::readFile(placed()), QByteArray("NEW PDF"));
        // The kept copy and the recorded text are renewed along with the placed files. If they
        // stayed old, the next apply would take our own result for a change made by another
        // application.
        QCOMPARE(OriscaTest::readFile(kept()), QByteArray("NEW PDF"));
        QCOMPARE(OriscaTest::readFile(placedText()), QByteArray("new text"));
        QCOMPARE(OriscaTest::readFile(materialsFolder() + "/書き出したテキスト.txt"), QByteArray("new text"));
        QCOMPARE(OriscaTest::readFile(materialsFolder() + "/最初の出来上がり.pdf"), QByteArray("OLD PDF")); // never touched
        // The table stores the text as it was read beside the corrected one, with the same page
        // and position as the draft.
        QCOMPARE(直しの表::読む(materialsFolder() + "/直し.json").fixes,
                 (QList<行の直し>{行の直し{1, 0, "ゆうちよ銀行", "ゆうちょ銀行"}}));
        // The draft has become an applied correction: it leaves the drafts, and its line reports
        // 入れた.
        QVERIFY(helper->下書き->isEmpty());
        QCOMPARE(helper->様子(行の鍵{1, 0}), 直す係::行の様子::入れた);
        QCOMPARE(helper->入れ直した回数.get(), 1);
        // The replaced file is a new inode: the job's identity follows it.
        QVERIFY(doneOf(job.id).記録.番号 != oldIdentity);
        QCOMPARE(doneOf(job.id).記録.番号, ファイルの番号::調べる(placed()));
        QCOMPARE(ConversionViewModel::locateOutput(model->jobs->at(0)), std::optional<QString>(placed()));
        const QStringList argv =
            QJsonDocument::fromJson(OriscaTest::readFile(root->path() + "/argv.json")).object().value("argv").toVariant().toStringList();
        // The engine is asked for a text because the placed text file exists. The next test shows
        // the opposite case.
        QVERIFY(argv.contains(QStringLiteral("--txt-out")));

        // A fresh object (as after the application had dropped it) restores
        // the applied fixes from the materials.
        直す係 again(job.id, 直しの材料::探す(kept()), record(), std::nullopt);
        // Nothing was drafted in this object, so the corrected text can come only from the table
        // written next to the kept copy.
        QCOMPARE(again.PDFの文字(行の鍵{1, 0}), QStringLiteral("ゆうちょ銀行"));
    }

    void theNoticeSaysWhatBecameOfTheText()
    {
        // The text deleted by the user: only the PDF is corrected, and the
        // engine is not asked for a text.
        const Job job = finishedJob();
        QFile::remove(placedText());
        // The counts are what the script prints, not a result of comparing the drafts: 2 lines put
        // in and 1 that did not match.
        plan({step("record", root->path() + "/argv.json"), writeStep("出来上がり.pdf", "NEW PDF"),
              step("print", R"(@@REEMBED@@ {"fixed": 2, "stale": 1})")});
        const auto helper = model->correctionHelper(job);
        helper->下書きにする(行の鍵{1, 0}, QStringLiteral("ゆうちょ銀行"));
        helper->下書きにする(行の鍵{1, 1}, QStringLiteral("末払金額"));
        // The record holds positions 0 and 1 only, so this line cannot match. The draft is
        // accepted all the same and is left to the engine to report.
        helper->下書きにする(行の鍵{1, 7}, QStringLiteral("どこか"));
        applyAndWait(*helper);
        // The total of 3 includes the stale line: 2 put in + 1 not matched. Each thing the user
        // should know adds a sentence on its own line and turns the notice into a warning.
        QCOMPARE(helper->知らせ.get(),
                 std::optional<Notice>(Notice{Notice::種類::注意,
                                              "PDFに直しを入れました（直した行は全部で3行です）。\n"
                                              "1行は、読み取りの記録と合わなかったので入れていません。\n"
                                              "テキストのファイルが見つからなかったので、PDFだけ直しました。"}));
        QCOMPARE(OriscaTest::readFile(placed()), QByteArray("NEW PDF"));
        const QStringList argv =
            QJsonDocument::fromJson(OriscaTest::readFile(root->path() + "/argv.json")).object().value("argv").toVariant().toStringList();
        QVERIFY(!argv.contains(QStringLiteral("--txt-out")));
    }

    void aFailedEngineLeavesEverythingAsItWas()
    {
        const Job job = finishedJob();
        // The engine ends with exit code 1 and without a line of counts or any result file.
        plan({step("print", "something broke"), step("exit", 1)});
        const auto helper = model->correctionHelper(job);
        helper->下書きにする(行の鍵{1, 0}, QStringLiteral("ゆうちょ銀行"));
        applyAndWait(*helper);
        QCOMPARE(helper->知らせ.get(), std::optional<Notice>(Notice{Notice::種類::注意, ReembedTexts::failed}));
        QCOMPARE(OriscaTest::readFile(placed()), QByteArray("OLD PDF"));
        QCOMPARE(OriscaTest::readFile(placedText()), QByteArray("old text"));
        // The table is written only for a run that succeeded. The draft stays as well, so the user
        // can try again without typing it anew.
        QVERIFY(!QFile::exists(materialsFolder() + "/直し.json"));
        QCOMPARE(helper->下書き->size(), 1);
        QCOMPARE(helper->入れ直した回数.get(), 0);
    }

    void cancellingStopsTheRun()
    {
        const Job job = finishedJob();
        // The engine stays up until it is told to end, so the run cannot finish before the
        // cancellation.
        plan({step("wait_for_term", QJsonArray{})});
        const auto helper = model->correctionHelper(job);
        helper->下書きにする(行の鍵{1, 0}, QStringLiteral("ゆうちょ銀行"));
        helper->PDFに反映する();
        QTRY_VERIFY(model->isRunning.get());
        // The work folder shows that the run has got as far as preparing its files. The short wait
        // after it lets the engine get going, so that cancelling meets a running process.
        QTRY_COMPARE(workFolders().size(), 1);
        QTest::qWait(200);
        model->cancelRun();
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRunning.get(), 10000);
        // The user's own cancellation has its own text and is not reported as a failure of the
        // engine.
        QCOMPARE(helper->知らせ.get(), std::optional<Notice>(Notice{Notice::種類::注意, ApplyTexts::cancelled}));
        QVERIFY(!helper->反映中.get());
        QCOMPARE(OriscaTest::readFile(placed()), QByteArray("OLD PDF"));
    }

    void successNotice_data()
    {
        QTest::addColumn<int>("fixes");
        QTest::addColumn<int>("stale");
        // What became of the text file, as the rows show: 0 not handled, 1 replaced, 2 could not
        // be replaced, 3 left alone because it had been changed since the conversion.
        QTest::addColumn<int>("text");
        // False in every row here; the sentence for a missing text is covered by
        // theNoticeSaysWhatBecameOfTheText().
        QTest::addColumn<bool>("textMissing");
        QTest::addColumn<bool>("textRecorded");
        QTest::addColumn<bool>("keptStale");
        QTest::addColumn<bool>("attention");
        QTest::addColumn<QString>("message");

        const QString three = QStringLiteral("PDFに直しを入れました（直した行は全部で3行です）。");
        const QString back = QStringLiteral("PDFを、読み取ったときの文字に戻しました。");
        QTest::newRow("all in, text replaced") << 3 << 0 << 1 << false << true << false << false << three;
        // Zero corrections means that earlier ones were taken back, so the notice speaks of
        // restoring the text as read.
        QTest::newRow("no fixes, no text") << 0 << 0 << 0 << false << false << false << false << back;
        // Differs from the row above only in that a text was recorded. That is enough for a
        // warning, although no sentence is added.
        QTest::newRow("recorded text not handled") << 0 << 0 << 0 << false << true << false << true << back;
        // The sentences keep a fixed order: the total, then the stale lines, then the text file.
        QTest::newRow("stale and text changed")
            << 3 << 1 << 3 << false << true << false << true
            << three + "\n1行は、読み取りの記録と合わなかったので入れていません。"
                       "\nテキストのファイルは、変換したあとに書き換えられていたので、そのままにしました（PDFは直っています）。";
        QTest::newRow("text not replaced") << 3 << 0 << 2 << false << true << false << true
                                           << three + "\nテキストのファイルは書き換えられませんでした（PDFは直っています）。";
        QTest::newRow("kept copy stale")
            << 3 << 0 << 1 << false << true << true << true
            << three + "\n控えのファイルを新しくできませんでした。次に直すときは、ほかのアプリで書き換えたかどうかを確かめられません（PDFは直っています）。";
    }
    void successNotice()
    {
        QFETCH(int, fixes);
        QFETCH(int, stale);
        QFETCH(int, text);
        QFETCH(bool, textMissing);
        QFETCH(bool, textRecorded);
        QFETCH(bool, keptStale);
        QFETCH(bool, attention);
        QFETCH(QString, message);
        // The values go in by position, in the order of the columns above.
        const Notice n = ApplyCorrections::成功の知らせ({fixes, stale, text, textMissing, textRecorded, keptStale});
        QCOMPARE(n.文, message);
        QCOMPARE(n.種類 == Notice::種類::注意, attention);
    }
};

ORISCA_TEST_MAIN(ApplyCorrectionsTest)
#include "tst_apply_corrections.moc"
