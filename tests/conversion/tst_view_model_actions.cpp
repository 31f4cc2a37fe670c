// The job row actions: renaming a finished or skipped output (also after the
// user moved it), the preview item, showing the output in the file manager,
// the re-run with OCR and removing jobs with their kept copies and queued
// calendar confirmations.

#include "common/recording_desktop.h"
#include "common/test_env.h"

#include "conversion/conversion_view_model.h"
#include "review/corrections_model.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/output_placement.h"
#include "engine_bridge/work_place.h"

#include <QDir>
#include <QThread>

#include <atomic>
#include <QFile>

#include <cerrno>

namespace {

using OriscaTest::quietServices;

// Makes the parent folder first, because QFile does not create directories when it opens a file.
// QVERIFY returns from this helper alone, so after a failed open the test is marked as failed but
// the caller carries on.
void write(const QString& path, const QByteArray& content = "%PDF-1.4\n")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Builds a finished job by hand, without running a conversion. With identity set, the PDF must
// already be on disk, because its identity is looked up during this call; the tests therefore call
// write() first. The input is a sibling named original.pdf, which is never created here.
Job doneJob(const QString& pdf, const std::optional<QString>& txt, bool identity,
            const std::optional<QString>& keptCopy = std::nullopt)
{
    Job job;
    job.input = QFileInfo(pdf).absolutePath() + QStringLiteral("/original.pdf");
    JobStates::done done;
    done.pdf = pdf;
    done.txt = txt;
    // An empty result is enough: the tests compare the shared pointer, which shows that the same
    // result object is carried along.
    done.ocr = std::make_shared<const OCRResult>(QList<OCRPage>{});
    done.記録.控え = keptCopy;
    // Leaving the identity out gives a job whose output cannot be recognised, even when the file
    // still lies at the recorded path.
    if (identity)
        done.記録.番号 = ファイルの番号::調べる(pdf);
    job.state = done;
    // A rename is accepted only for a job that has a proposed name, so it is set by default and
    // one test resets it.
    job.proposedName = QStringLiteral("提案された名前");
    return job;
}

// Throws std::bad_variant_access when the job is in another state. The reference points into the
// job passed in, so it is fetched again from the model after a change.
const JobStates::done& doneOf(const Job& job)
{
    return std::get<JobStates::done>(job.state);
}

} // namespace

// Each test builds its own model; the recording desktop and the papers folder are shared and are
// reset by init() before every test and data row.
class JobActionsTest : public QObject {
    Q_OBJECT
    RecordingDesktop desktop;
    QString base; // under the test home, where a moved output is searched for

    QString path(const QString& name) const { return base + u'/' + name; }

private slots:
    // The desktop is installed as a plain pointer to a member, so cleanupTestCase() takes it out
    // again before this object goes away.
    void initTestCase() { DesktopServices::setCurrent(&desktop); }
    void cleanupTestCase() { DesktopServices::setCurrent(nullptr); }
    void init()
    {
        // The desktop outlives the single test, and the checks compare the whole list or its size,
        // so earlier entries must go.
        desktop.revealed.clear();
        base = OriscaTest::home() + QStringLiteral("/papers");
        // Names such as out/a.pdf recur between tests, and a leftover file would upset the
        // existence checks.
        QDir(base).removeRecursively();
        QDir().mkpath(base);
    }
    // Runs after a failed check too, so a hook that throws cannot reach the next test.
    void cleanup() { PlacementTesting::setStepHook({}); }

    // The PDF still lies where the job recorded it, so the text file beside it takes the same new
    // name.
    void renamingInPlaceTakesTheTextAlong()
    {
        write(path("out/a_orisca.pdf"));
        write(path("out/a_orisca.txt"), "text");
        ConversionViewModel model(quietServices());
        const Job job = doneJob(path("out/a_orisca.pdf"), path("out/a_orisca.txt"), true, QStringLiteral("/kept.pdf"));
        model.jobs = QList<Job>{job};
        model.focusedRenameJobID = job.id;

        // The typed name is tidied first: the outer spaces go, the line break becomes a space and
        // the typed .pdf is not doubled, which leaves 請求書 2024年 as the base for both files.
        model.renameOutput(job.id, QStringLiteral(" 請求書\n2024年.pdf "));
        QTRY_COMPARE(doneOf(model.jobs->at(0)).pdf, path("out/請求書 2024年.pdf")); // found off the main thread
        const Job& renamed = model.jobs->at(0);
        QCOMPARE(doneOf(renamed).pdf, path("out/請求書 2024年.pdf"));
        QCOMPARE(doneOf(renamed).txt, std::optional<QString>(path("out/請求書 2024年.txt")));
        QVERIFY(QFileInfo::exists(path("out/請求書 2024年.pdf")));
        QVERIFY(QFileInfo::exists(path("out/請求書 2024年.txt")));
        QVERIFY(!QFileInfo::exists(path("out/a_orisca.pdf")));
        // The record has to match the file under its new name, or the next action on this job
        // would not find it.
        QCOMPARE(doneOf(renamed).記録.番号, ファイルの番号::調べる(path("out/請求書 2024年.pdf")));
        QCOMPARE(doneOf(renamed).記録.控え, std::optional<QString>(u"/kept.pdf"_qs));
        QCOMPARE(doneOf(renamed).ocr, doneOf(job).ocr);
        QVERIFY(!renamed.proposedName);
        // A successful rename ends the naming: the proposal and the focus are both cleared, while
        // a failed one keeps them.
        QVERIFY(!model.focusedRenameJobID->has_value());
        QVERIFY(!model.renameMessage->has_value());
    }

    void aMovedOutputIsRenamedWhereItIsAndTheTextStays()
    {
        write(path("out/a_orisca.pdf"));
        write(path("out/a_orisca.txt"), "text");
        ConversionViewModel model(quietServices());
        const Job job = doneJob(path("out/a_orisca.pdf"), path("out/a_orisca.txt"), true);
        model.jobs = QList<Job>{job};
        QDir().mkpath(path("elsewhere"));
        // Moved behind the model's back: the job still records out/a_orisca.pdf, and only the
        // identity links it to elsewhere/b.pdf.
        QVERIFY(QFile::rename(path("out/a_orisca.pdf"), path("elsewhere/b.pdf")));

        model.showPreview(model.jobs->at(0));
        QTRY_VERIFY(model.previewItem->has_value());
        // The name shown comes from the place where the file was found, not from the recorded
        // path.
        QCOMPARE(model.previewItem.get()->名前, u"b.pdf"_qs);
        QCOMPARE(model.previewItem.get()->pdf, std::optional<QString>(path("elsewhere/b.pdf")));

        // The new name applies in the folder where the PDF now lies, and the .pdf ending is added.
        model.renameOutput(job.id, QStringLiteral("c"));
        QTRY_COMPARE(doneOf(model.jobs->at(0)).pdf, path("elsewhere/c.pdf"));
        QVERIFY(QFileInfo::exists(path("elsewhere/c.pdf")));
        // The text did not move with the PDF, so both its record and its file stay as they were.
        QCOMPARE(doneOf(model.jobs->at(0)).txt, std::optional<QString>(path("out/a_orisca.txt")));
        QVERIFY(QFileInfo::exists(path("out/a_orisca.txt")));
    }

    void withoutARecordedIdentityTheOutputIsNotFound()
    {
        // The PDF is exactly where the job says, yet without an identity it counts as missing: a
        // path alone does not prove that it is the same file.
        write(path("out/a.pdf"));
        ConversionViewModel model(quietServices());
        const Job job = doneJob(path("out/a.pdf"), std::nullopt, false);
        model.jobs = QList<Job>{job};

        model.renameOutput(job.id, QStringLiteral("b"));
        QTRY_COMPARE(model.renameMessage.get(), std::optional<QString>(ViewModelTexts::renameOutputMissing));
        QVERIFY(model.renameMessage.get()->startsWith(u"出来上がったPDFが見つからないため、名前を変更できませんでした。\n"_qs));
        // Compares the whole job, so the proposed name also survives the refusal.
        QCOMPARE(model.jobs->at(0), job);
        QVERIFY(QFileInfo::exists(path("out/a.pdf")));

        model.revealOutput(job);
        QTRY_COMPARE(model.見つからない知らせ.get(), std::optional<QString>(ViewModelTexts::outputMissingWhy));
        QVERIFY(desktop.revealed.isEmpty());
        // waitFor() runs an event loop until the task ends, so the answer can be checked directly.
        QVERIFY(!QCoro::waitFor(ConversionViewModel::revealOutputForPreview(job, &model, {})));
        QCOMPARE(model.previewPDF(job), std::optional<QString>());
        // The preview still opens, named after the recorded path but without a PDF to show.
        model.showPreview(job);
        QTRY_VERIFY(model.previewItem->has_value());
        QCOMPARE(model.previewItem.get()->名前, u"a.pdf"_qs);
        QCOMPARE(model.previewItem.get()->pdf, std::optional<QString>());
    }

    void renameNeedsAProposedNameAndAUsableName()
    {
        write(path("out/a.pdf"));
        ConversionViewModel model(quietServices());
        Job job = doneJob(path("out/a.pdf"), std::nullopt, true);
        job.proposedName.reset();
        // Both jobs point at the same file, so one existence check at the end covers both
        // refusals.
        Job other = doneJob(path("out/a.pdf"), std::nullopt, true);
        model.jobs = QList<Job>{job, other};
        model.renameOutput(job.id, QStringLiteral("b"));
        // Without the spaces and the .pdf ending only a dot is left, which is not accepted as a
        // name.
        model.renameOutput(other.id, QStringLiteral(" ..pdf "));
        model.renameOutput(QUuid::createUuid(), QStringLiteral("b"));
        // All three requests are dropped quietly: no job changes and no message appears.
        QCOMPARE(model.jobs.get(), (QList<Job>{job, other}));
        QVERIFY(QFileInfo::exists(path("out/a.pdf")));
        QVERIFY(!model.renameMessage->has_value());
    }

    // A skipped job has no output of its own, so the new name goes to the input. No search is
    // needed, and the result is there as soon as the call returns.
    void renamingASkippedFileRenamesTheInput()
    {
        write(path("in/scan.pdf"));
        ConversionViewModel model(quietServices());
        Job job;
        job.input = path("in/scan.pdf");
        job.state = JobStates::skipped{QStringLiteral("文字が入っています")};
        job.proposedName = QStringLiteral("x");
        model.jobs = QList<Job>{job};
        model.renameOutput(job.id, QStringLiteral("見積書"));
        QCOMPARE(model.jobs->at(0).input, path("in/見積書.pdf"));
        QVERIFY(QFileInfo::exists(path("in/見積書.pdf")));
        QVERIFY(!model.jobs->at(0).proposedName);
    }

    void aFailedRenameKeepsEverythingAndSaysWhy()
    {
        write(path("in/scan.pdf"));
        ConversionViewModel model(quietServices());
        Job job;
        job.input = path("in/scan.pdf");
        job.state = JobStates::skipped{};
        job.proposedName = QStringLiteral("x");
        model.jobs = QList<Job>{job};
        model.focusedRenameJobID = job.id;
        // Throwing from the step hook plays a refused move, so no real permissions need changing;
        // those would not stop a test run as root.
        PlacementTesting::setStepHook([](PlacementTesting::Step, const QString& from, const QString&) {
            throw FileSystemError(EACCES, from);
        });
        model.renameOutput(job.id, QStringLiteral("y"));
        // EACCES is turned into the text about missing permission.
        QCOMPARE(model.renameMessage.get(), std::optional<QString>(UserTexts::noPermission));
        QCOMPARE(model.jobs->at(0), job);
        // The focus stays on the job, so the user can try another name straight away.
        QCOMPARE(model.focusedRenameJobID.get(), std::optional<QUuid>(job.id));
        QVERIFY(QFileInfo::exists(path("in/scan.pdf")));
    }

    void revealShowsTheLocatedFile()
    {
        write(path("out/a.pdf"));
        ConversionViewModel model(quietServices());
        const Job job = doneJob(path("out/a.pdf"), std::nullopt, true);
        model.revealOutput(job);
        QTRY_COMPARE(desktop.revealed, QList<QUrl>{QUrl::fromLocalFile(path("out/a.pdf"))});
        QVERIFY(!model.見つからない知らせ->has_value());

        // This job has no finished output to look for and gets the same message as a lost file.
        Job pending;
        model.revealOutput(pending);
        QTRY_COMPARE(model.見つからない知らせ.get(), std::optional<QString>(ViewModelTexts::outputMissingWhy));
    }

    void previewPrefersTheKeptCopyAndRevealsThroughTheModel()
    {
        write(path("out/a.pdf"));
        write(path("kept/a.pdf"));
        // Held by pointer so that it can be destroyed while a copied preview item lives on.
        auto model = std::make_unique<ConversionViewModel>(quietServices());
        QStringList shown;
        // Takes the place of the desktop call: the path is noted and the completion callback is
        // left uncalled.
        model->Finderで開く = [&](const QString& file, DesktopServices::RevealDone) { shown << file; };
        const Job job = doneJob(path("out/a.pdf"), std::nullopt, true, path("kept/a.pdf"));
        model->jobs = QList<Job>{job};

        model->showPreview(job);
        QTRY_VERIFY(model->previewItem->has_value());
        // A copy, because the next showPreview() replaces the item and the model itself is
        // destroyed further down.
        const PreviewItem first = *model->previewItem.get();
        // The pages come from the kept copy, while the name and the reveal below belong to the
        // real output.
        QCOMPARE(first.pdf, std::optional<QString>(path("kept/a.pdf")));
        QCOMPARE(first.名前, u"a.pdf"_qs);
        QCOMPARE(first.ocr, doneOf(job).ocr);
        QVERIFY(first.直す && !first.直す->直せる()); // no materials beside this kept copy
        QVERIFY(QCoro::waitFor(first.Finderで見せる({})));
        QCOMPARE(shown, QStringList{path("out/a.pdf")});
        model->showPreview(job);
        // An item is already set, so the wait looks for a new id: previewing the same job again
        // makes a fresh item.
        QTRY_VERIFY(model->previewItem.get()->id != first.id);

        // A missing kept copy: the located output.
        QFile::remove(path("kept/a.pdf"));
        QCOMPARE(model->previewPDF(job), std::optional<QString>(path("out/a.pdf")));

        model.reset();
        // The copied item notices that its model is gone and answers false instead of reaching
        // into it.
        QVERIFY(!QCoro::waitFor(first.Finderで見せる({})));

        // Only done jobs have a preview.
        ConversionViewModel other(quietServices());
        Job skipped;
        skipped.state = JobStates::skipped{};
        other.showPreview(skipped);
        QVERIFY(!other.previewItem->has_value());
    }

    void findingAMovedOutputLeavesTheMainThreadFree_data()
    {
        // The numbers select the branch in both switches of the test: 0 reveal, 1 preview,
        // anything else rename.
        QTest::addColumn<int>("action");
        QTest::newRow("reveal") << 0;
        QTest::newRow("preview") << 1;
        QTest::newRow("rename") << 2;
    }

    void findingAMovedOutputLeavesTheMainThreadFree()
    {
        QFETCH(int, action);
        write(path("out/a_orisca.pdf"));
        ConversionViewModel model(quietServices());
        const Job job = doneJob(path("out/a_orisca.pdf"), std::nullopt, true);
        model.jobs = QList<Job>{job};
        // The identity check of the search waits here until released.
        std::atomic<bool> release = false;
        // Written on the searching thread and read here, hence atomic. A non-null value also tells
        // that the search has reached the lookup.
        std::atomic<QThread*> where = nullptr;
        FileIdentityTesting::setVolumeUuidLookup([&](const QString&) -> std::optional<QString> {
            where = QThread::currentThread();
            while (!release)
                QThread::msleep(2);
            return std::nullopt;
        });
        // The visible result of each action, used both to show that nothing has happened yet and
        // to wait for the end.
        auto done = [&] {
            switch (action) {
            case 0: return desktop.revealed.size() == 1;
            case 1: return model.previewItem->has_value();
            default: return QFileInfo::exists(path("out/b.pdf"));
            }
        };
        switch (action) {
        case 0: model.revealOutput(job); break;
        case 1: model.showPreview(job); break;
        default: model.renameOutput(job.id, u"b"_qs); break;
        }
        QTRY_VERIFY(where.load() != nullptr);
        // A lookup on this thread would block the event loop until release is set, which happens
        // further down on this same thread.
        QVERIFY(where.load() != QThread::currentThread());
        QTest::qWait(20); // the event loop runs meanwhile
        QVERIFY(!done());
        // The second request for the job is dropped while the first is still searching, so b.pdf
        // appears and c.pdf does not.
        if (action == 2)
            model.renameOutput(job.id, u"c"_qs); // the same request, still being looked for
        release = true;
        QTRY_VERIFY(done());
        // Taken out once the action has finished, because the lookup refers to locals of this
        // test.
        FileIdentityTesting::setVolumeUuidLookup({});
        QVERIFY(!QFileInfo::exists(path("out/c.pdf")));
    }

    void rerunWithOCRReturnsASkippedJobToPending()
    {
        ConversionViewModel model(quietServices());
        Job skipped, done;
        skipped.state = JobStates::skipped{QStringLiteral("r")};
        done.state = JobStates::done{};
        model.jobs = QList<Job>{skipped, done};

        // During a run the request is ignored and the job stays as it was.
        model.isRunning = true;
        model.rerunWithOCR(skipped.id);
        QCOMPARE(model.jobs->at(0), skipped);
        model.isRunning = false;

        QList<Job> seen;
        // Notes the first job at every change of the list, which makes the order of the steps
        // visible.
        model.jobs.subscribe(this, [&](const QList<Job>& l) { seen << l.at(0); });
        model.rerunWithOCR(done.id);
        model.rerunWithOCR(skipped.id);
        QVERIFY(seen.size() >= 2); // then the run start (refused here: no engine)
        // The first change already has OCR forced, so the earlier call for the done job changed
        // nothing. The flag is set while the job is still skipped and the state follows, so no
        // observer sees it pending without the flag.
        QVERIFY(seen.at(0).forcedOCR);
        QVERIFY(std::holds_alternative<JobStates::skipped>(seen.at(0).state));
        QVERIFY(std::holds_alternative<JobStates::pending>(seen.at(1).state));
        QCOMPARE(model.jobs->at(1), done);
    }

    void removingAJobDropsItsKeptCopyAndItsCalendarConfirmation()
    {
        write(path("out/a.pdf"));
        auto& keeper = EngineRunner::作業場所の係::共有();
        // A real kept copy is made, so that its removal from disk can be checked.
        const std::optional<QString> kept = keeper.控えを作る(path("out/a.pdf"), QStringLiteral("a.pdf"), path("out"));
        QVERIFY(kept);
        ConversionViewModel model(quietServices());
        const Job gone = doneJob(path("out/a.pdf"), std::nullopt, true, kept);
        Job stays;
        model.jobs = QList<Job>{gone, stays};
        // A null value will do, since only the disappearance of the key is checked.
        model.直す係たち.insert(gone.id, nullptr);

        // fromInbox gets no job id and must survive the removal of any job.
        予定の確認 ofGone, ofStays, fromInbox;
        ofGone.jobID = gone.id;
        ofStays.jobID = stays.id;
        model.予定の待ち = QList<予定の確認>{ofGone, fromInbox, ofStays};

        // Removal is refused while a run is under way; both jobs are still listed.
        model.isRunning = true;
        model.removeJob(gone.id);
        QCOMPARE(model.jobs->size(), 2);
        model.isRunning = false;

        model.removeJob(gone.id);
        QCOMPARE(model.jobs.get(), QList<Job>{stays});
        QVERIFY(!QFileInfo::exists(*kept));
        // The folder made for the kept copy goes too, while the user's own output stays.
        QVERIFY(!QFileInfo::exists(QFileInfo(*kept).absolutePath()));
        QVERIFY(QFileInfo::exists(path("out/a.pdf")));
        QVERIFY(model.直す係たち.isEmpty());
        // Only the entry of the removed job is dropped, and the others keep their order.
        QCOMPARE(model.予定の待ち.get(), (QList<予定の確認>{fromInbox, ofStays}));
    }
};

ORISCA_TEST_MAIN(JobActionsTest)
#include "tst_view_model_actions.moc"
