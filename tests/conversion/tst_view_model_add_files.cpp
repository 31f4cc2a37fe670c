// Adding files: folders, duplicates, photos, add batches, the background
// probes and title proposals (with jobs removed and appended while they are
// awaited), splitting photo jobs, titles and the display order.

#include "common/recording_desktop.h"
#include "common/test_env.h"

#include "conversion/conversion_view_model.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <memory>

namespace {

// Probes and title proposals that answer when the test says so.
struct Answers {
    // Keyed by path: a second probe of the same file replaces the first promise, so an answer goes
    // to the latest one.
    std::map<QString, std::shared_ptr<QPromise<TextLayerProbe::Verdict>>> probes;
    // Keyed by the first photo of a job; the extra photos have no entry of their own.
    std::map<QString, std::shared_ptr<QPromise<QString>>> titles;
    QStringList probed; // in the order they were started

    // The probe must have been started, since at() throws for an unknown path. Finishing the
    // promise is what lets the waiting task continue, and a promise can be answered once.
    void answerProbe(const QString& path, bool digital)
    {
        auto& p = probes.at(path);
        p->addResult(digital ? TextLayerProbe::Verdict::digital({}) : TextLayerProbe::Verdict::needsOCR({}));
        p->finish();
    }
    // Works like answerProbe(): the proposal must have been asked for before it can be answered.
    void answerTitle(const QString& photo, const QString& title)
    {
        auto& p = titles.at(photo);
        p->addResult(title);
        p->finish();
    }
};

// Builds services whose slow parts wait for the test. The lambdas share ownership of the answers,
// so promises stay valid even when the model is destroyed first. With tools but no vault, the
// tools count as present while archiving is not possible.
ConversionViewModel::Services services(const std::shared_ptr<Answers>& answers, bool tools, bool vault)
{
    ConversionViewModel::Services s;
    s.archiveToolsPresent = [tools] { return tools; };
    s.canArchive = [tools, vault] { return tools && vault; };
    s.engineAvailable = [] { return true; };
    // High enough that small adds start all their probes at once; the tests about waiting in line
    // lower it.
    s.probesAtOnce = 100;
    s.probeTextLayer = [answers](const QString& path) {
        auto promise = std::make_shared<QPromise<TextLayerProbe::Verdict>>();
        // Marks the future as running, so that it counts as unfinished until the test answers.
        promise->start();
        answers->probes[path] = promise;
        answers->probed << path;
        return promise->future();
    };
    // The parameters are taken by value because the coroutine is suspended and outlives the
    // caller's arguments.
    s.proposePhotoName = [answers](QString photo, QStringList) -> QCoro::Task<QString> {
        auto promise = std::make_shared<QPromise<QString>>();
        promise->start();
        answers->titles[photo] = promise;
        QFuture<QString> future = promise->future();
        // Waiting on a void view avoids fetching a result that may not exist: a promise destroyed
        // without an answer ends its future with none. In that case the photo's base name is used,
        // for example p1 for p1.jpg.
        QFuture<void> finished(future);
        co_await finished;
        co_return future.resultCount() > 0 ? future.result() : QFileInfo(photo).completeBaseName();
    };
    return s;
}

// Photos get the same PDF header as everything else, because the adds in these tests sort files by
// their name ending and not by their content.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n");
}

// Turns plain paths into file URLs, the form in which addFiles() takes them.
QList<QUrl> urls(const QStringList& paths)
{
    QList<QUrl> list;
    for (const QString& p : paths)
        list << QUrl::fromLocalFile(p);
    return list;
}

// Keeps the list order, so one comparison checks both which files are listed and where.
QStringList inputs(const QList<Job>& jobs)
{
    QStringList list;
    for (const Job& j : jobs)
        list << j.input;
    return list;
}

} // namespace

// Every test creates files in the temporary folder, adds them to a model of its own and then
// answers the probes and proposals by hand. That makes it possible to change the list at a chosen
// moment in between.
class AddFilesTest : public QObject {
    Q_OBJECT
    RecordingDesktop desktop;
    QTemporaryDir dir;
    // Replaced before each test. services() copies the pointer, so a model keeps the answers it
    // was built with.
    std::shared_ptr<Answers> answers;

    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase() { DesktopServices::setCurrent(&desktop); }
    void cleanupTestCase() { DesktopServices::setCurrent(nullptr); }
    void init()
    {
        // This removes the temporary folder itself as well, so it has to be made again before
        // files can go into it.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        answers = std::make_shared<Answers>();
    }

    void folderGivesItsPDFsInPathOrder()
    {
        touch(path("in/b.pdf"));
        touch(path("in/A.PDF"));
        touch(path("in/note.txt"));
        touch(path("in/.x.pdf"));
        touch(path("in/sub/c.pdf"));
        touch(path("in/p.jpg"));
        ConversionViewModel model(services(answers, true, true));
        int scrolls = 0;
        // Counts the signal that follows an add; one add gives one signal, however many files it
        // lists.
        model.人が足した合図.subscribe(this, [&](const int&) { ++scrolls; });

        model.addFiles(urls({path("in")}));
        // Only the visible PDFs directly in the folder are listed: the text file, the hidden
        // .x.pdf, the subfolder and the photo are left out. The ending matches in either case, so
        // A.PDF is taken.
        QCOMPARE(inputs(model.jobs), (QStringList{path("in/A.PDF"), path("in/b.pdf")}));
        // Files from one add share its number, which later decides the display order.
        QCOMPARE(model.jobs->at(0).入った回, 1);
        QCOMPARE(model.jobs->at(1).入った回, 1);
        QCOMPARE(model.入った回の数え, 1);
        QCOMPARE(scrolls, 1);
        QVERIFY(!model.alertMessage->has_value()); // photos inside a folder are not refused aloud
        // The probes have already started when addFiles() returns, in the order of the list.
        QCOMPARE(answers->probed, (QStringList{path("in/A.PDF"), path("in/b.pdf")}));
    }

    void duplicatesAreSkippedButLinksAreOtherFiles()
    {
        touch(path("a.pdf"));
        // On Unix this is a symbolic link. It leads to the same content but has a path of its own,
        // and the path is what duplicates are judged by.
        QVERIFY(QFile::link(path("a.pdf"), path("link.pdf")));
        ConversionViewModel model(services(answers, false, false));
        // Three spellings of one path give one job. The folder x does not exist, so the /x/.. part
        // is resolved from the text of the path and not on disk.
        model.addFiles(urls({path("a.pdf"), dir.path() + "/./a.pdf", dir.path() + "/x/../a.pdf"}));
        QCOMPARE(model.jobs->size(), 1);

        int scrolls = 0;
        model.人が足した合図.subscribe(this, [&](const int&) { ++scrolls; });
        model.addFiles(urls({path("a.pdf")}));
        QCOMPARE(model.jobs->size(), 1);
        // An add that lists nothing uses up no number and sends no signal, which is why the link
        // below gets number 2 and not 3.
        QCOMPARE(model.入った回の数え, 1);
        QCOMPARE(scrolls, 0);

        model.addFiles(urls({path("link.pdf")}));
        QCOMPARE(inputs(model.jobs), (QStringList{path("a.pdf"), path("link.pdf")}));
        QCOMPARE(model.jobs->at(1).入った回, 2);
    }

    // Large adds make their jobs on the pool and may finish in any order;
    // adds land in the order asked for, each keeps the order given, and each
    // is de-duplicated against what landed before it.
    void overlappingAddsLandInOrderWithoutRepeats()
    {
        // Exactly the threshold, the smallest size meant to take the pool route.
        const int big = int(ConversionViewModel::addOnPoolFrom);
        QStringList bigFiles;
        for (int i = 0; i < big; ++i) {
            // Padding to five digits makes path order equal number order: b00009 comes before
            // b00010, whereas b9 would sort after b10.
            bigFiles << path(QStringLiteral("big/b%1.pdf").arg(i, 5, 10, QLatin1Char('0')));
            touch(bigFiles.last());
        }
        QStringList newFiles; // given newest name first: kept in that order
        for (int i = 9; i >= 0; --i) {
            newFiles << path(QStringLiteral("new/c%1.pdf").arg(i));
            touch(newFiles.last());
        }
        touch(path("x.pdf"));
        touch(path("y.pdf"));
        // The same files in the opposite order. If this add landed first, the list would come out
        // reversed and the counts below would change.
        QStringList reversed = bigFiles;
        std::reverse(reversed.begin(), reversed.end());

        ConversionViewModel model(services(answers, false, false));
        QList<qsizetype> landed;
        // Called once for each add, with the number of jobs that were really listed.
        auto record = [&](qsizetype added) { landed << added; };
        model.addFiles(urls({path("big")}), record);              // folder, on the pool
        model.addFiles(urls(reversed + newFiles), record);        // list, on the pool
        model.addFiles(urls({path("x.pdf"), bigFiles.at(5), path("x.pdf")}), record); // small, waits its turn
        model.addFiles(urls({path("y.pdf"), path("x.pdf")}), record);
        QVERIFY(model.isAdding());
        // Even the two small adds are held back, because one that overtook the folder would break
        // the order.
        QVERIFY(model.jobs->isEmpty());
        QTRY_VERIFY(!model.isAdding());

        // The folder brings all its files. The list repeats them and adds its 10 new ones. The
        // third add has x.pdf twice and one file from the folder, so 1 is left, and the fourth has
        // only y.pdf new.
        QCOMPARE(landed, (QList<qsizetype>{big, 10, 1, 1}));
        const QStringList expected = bigFiles + newFiles + QStringList{path("x.pdf"), path("y.pdf")};
        QCOMPARE(inputs(model.jobs), expected);
        QCOMPARE(model.jobs->at(0).入った回, 1);
        // The first job after the folder's files is the first of the new ones, so it carries the
        // number of the second add.
        QCOMPARE(model.jobs->at(big).入った回, 2);
        QCOMPARE(model.jobs->last().入った回, 4);

        // With nothing under way a small add lands at once; a large one that
        // only repeats lands nothing.
        touch(path("z.pdf"));
        model.addFiles(urls({path("z.pdf")}), record);
        // Checked without waiting: a small add with nothing ahead of it is listed before the call
        // returns.
        QCOMPARE(model.jobs->last().input, path("z.pdf"));
        model.addFiles(urls({path("big")}), record);
        QTRY_VERIFY(!model.isAdding());
        QCOMPARE(landed, (QList<qsizetype>{big, 10, 1, 1, 1, 0}));
        // On top of the folder come 10 + 1 + 1 new files and z.pdf, which makes 13.
        QCOMPARE(model.jobs->size(), big + 13);
    }

    void onlyLocalFilesThatExistAreTaken()
    {
        touch(path("a.pdf"));
        touch(path("a.gif"));
        ConversionViewModel model(services(answers, true, true));
        // The ftp address contains the path of a file that does exist, so it has to be refused for
        // its scheme and not because the file is missing.
        model.addFiles({QUrl(QStringLiteral("https://example.com/a.pdf")),
                        QUrl(QStringLiteral("ftp://host/") + path("a.pdf")), QUrl(), QUrl::fromLocalFile(path("gone.pdf")),
                        QUrl::fromLocalFile(path("a.gif"))});
        QVERIFY(model.jobs->isEmpty());
        QCOMPARE(model.入った回の数え, 0);
        // Nothing listed: the alert names the real cause, a missing file first.
        QCOMPARE(model.alertMessage.get(), std::optional(ViewModelTexts::missingFiles({path("gone.pdf")})));
        QVERIFY(model.alertMessage->value().contains(QStringLiteral("gone.pdf")));
        // Cleared by hand, so that the next check cannot pass on the earlier alert.
        model.alertMessage = std::nullopt;
        model.addFiles({QUrl::fromLocalFile(path("a.gif"))});
        // With no missing file in the add, the unsuitable type becomes the reason given.
        QCOMPARE(model.alertMessage.get(), std::optional(ViewModelTexts::notPDFFiles({path("a.gif")})));
        // Something listed: no alert for the rest.
        model.alertMessage = std::nullopt;
        model.addFiles({QUrl::fromLocalFile(path("a.pdf")), QUrl::fromLocalFile(path("gone.pdf"))});
        QCOMPARE(model.jobs->size(), 1);
        QVERIFY(!model.alertMessage->has_value());
    }

    void specialFilesAreRefusedAloudWithoutBeingOpened()
    {
        // Opening a FIFO for reading would block until a writer comes.
        QVERIFY(QDir().mkpath(path("in")));
        // mkfifo() takes the name as bytes, so the path goes through the file name encoding first.
        QCOMPARE(::mkfifo(QFile::encodeName(path("pipe.pdf")).constData(), 0600), 0);
        QCOMPARE(::mkfifo(QFile::encodeName(path("in/q.pdf")).constData(), 0600), 0);
        // The check follows links: s.pdf is refused because its target is a FIFO.
        QVERIFY(QFile::link(path("in/q.pdf"), path("in/s.pdf")));
        // Not named like a PDF, so the folder search passes over it and the alert leaves it out.
        QCOMPARE(::mkfifo(QFile::encodeName(path("in/other.txt")).constData(), 0600), 0);
        touch(path("in/r.pdf"));
        ConversionViewModel model(services(answers, false, false));

        model.addFiles(urls({path("pipe.pdf"), path("in")}));
        QCOMPARE(inputs(model.jobs), QStringList{path("in/r.pdf")});
        // A probe would open the file, so the FIFOs must be sorted out before any probe starts.
        QCOMPARE(answers->probed, QStringList{path("in/r.pdf")});
        // Unlike missing files, these are reported even though r.pdf was listed. The one given
        // directly comes first, then those from the folder in path order.
        QCOMPARE(model.alertMessage.get(),
                 ViewModelTexts::notRegularFiles({path("pipe.pdf"), path("in/q.pdf"), path("in/s.pdf")}));
        QVERIFY(model.alertMessage->value().contains(QStringLiteral("・pipe.pdf\n・q.pdf\n・s.pdf")));
    }

    void refusedPhotos_data()
    {
        QTest::addColumn<bool>("tools");
        QTest::addColumn<bool>("vault");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("alert");
        // Missing tools are named first, whatever the destination: without them, choosing the
        // archive would not help.
        QTest::newRow("no tools") << false << true << int(Destination::save) << ViewModelTexts::photosNeedArchiveTools;
        QTest::newRow("no tools, archive chosen")
            << false << true << int(Destination::archive) << ViewModelTexts::photosNeedArchiveTools;
        // Here just the destination is in the way, so the user is told to change it. The text is
        // written out to pin its wording.
        QTest::newRow("vault usable") << true << true << int(Destination::save)
                                      << u"写真は「Obsidian書庫に入れる」を選んでいるときだけ受け取れます。\n"
                                         "行き先を「Obsidian書庫に入れる」に変えてから、もう一度落としてください。"_qs;
        QTest::newRow("no vault") << true << false << int(Destination::save) << ViewModelTexts::photosNeedVault;
    }
    void refusedPhotos()
    {
        QFETCH(bool, tools);
        QFETCH(bool, vault);
        QFETCH(int, destination);
        QFETCH(QString, alert);
        touch(path("p1.jpg"));
        // The capital letters check that photo endings are recognised in either case.
        touch(path("p2.HEIC"));
        touch(path("d.pdf"));
        ConversionViewModel model(services(answers, tools, vault));
        model.destination = Destination(destination);

        model.addFiles(urls({path("p1.jpg"), path("p2.HEIC")}));
        QVERIFY(model.jobs->isEmpty());
        QCOMPARE(model.alertMessage.get(), std::optional<QString>(alert));

        model.alertMessage = std::nullopt;
        // Once a PDF from the same add is listed, the refused photos are dropped without an alert.
        model.addFiles(urls({path("p1.jpg"), path("d.pdf"), path("p2.HEIC")}));
        QCOMPARE(inputs(model.jobs), QStringList{path("d.pdf")});
        QVERIFY(!model.alertMessage->has_value());
    }

    void photosAreGatheredIntoOneJobOnTheVaultRoute()
    {
        touch(path("old.pdf"));
        touch(path("p1.jpg"));
        touch(path("d.pdf"));
        touch(path("p2.png"));
        // No vault is usable here, yet the photos are taken: with the tools present, the chosen
        // destination decides.
        ConversionViewModel model(services(answers, true, false));
        model.addFiles(urls({path("old.pdf")}));
        model.destination = Destination::archive;
        model.addFiles(urls({path("p1.jpg"), path("d.pdf"), path("p2.png")}));

        QCOMPARE(model.jobs->size(), 3);
        // The two photos become one job although a PDF lies between them, and that job follows the
        // PDFs of the same add. The list is then old.pdf, d.pdf, p1.jpg.
        const Job photo = model.jobs->at(2);
        QCOMPARE(photo.input, path("p1.jpg"));
        QCOMPARE(photo.extraPhotos, QStringList{path("p2.png")});
        QCOMPARE(photo.入った回, 2);
        QCOMPARE(model.jobs->at(1).入った回, 2);
        QVERIFY(photo.titleProposalRunning);
        QVERIFY(!model.alertMessage->has_value());
        const QList<Job> shown = ConversionViewModel::jobsInDisplayOrder(model.jobs);
        // The later add is shown first, and within it the list order holds, so old.pdf moves to
        // the end.
        QCOMPARE(inputs(shown), (QStringList{path("d.pdf"), path("p1.jpg"), path("old.pdf")}));

        // The same photo again is a duplicate, also as a second photo.
        model.addFiles(urls({path("p2.png")}));
        QCOMPARE(model.jobs->size(), 3);

        answers->answerTitle(path("p1.jpg"), QStringLiteral("家族写真"));
        QTRY_VERIFY(!model.jobs->at(2).titleProposalRunning);
        // Nothing was typed in the meantime, so the proposal becomes the title.
        QCOMPARE(model.jobs->at(2).confirmedTitle, std::optional<QString>(u"家族写真"_qs));
    }

    void probeVerdictsLandOnTheirJobsByIdWhileTheListChanges()
    {
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"})
            touch(path(name));
        ConversionViewModel model(services(answers, false, false));
        model.addFiles(urls({path("a.pdf"), path("b.pdf"), path("c.pdf")}));
        // Ids and not positions are kept, because the removal below moves c from index 2 to index
        // 1.
        const QUuid a = model.jobs->at(0).id, c = model.jobs->at(2).id;
        QCOMPARE(answers->probed.size(), 3);

        // While the probes are awaited: b is removed, d is appended.
        model.removeJob(model.jobs->at(1).id);
        model.addFiles(urls({path("d.pdf")}));
        QCOMPARE(inputs(model.jobs), (QStringList{path("a.pdf"), path("c.pdf"), path("d.pdf")}));

        // Answered out of order: a verdict must find its job by id, not by its place in the queue
        // or in the list.
        answers->answerProbe(path("c.pdf"), true);
        QTRY_COMPARE(model.jobs->at(model.indexOfJob(c)).probedDigital, std::optional<bool>(true));
        answers->answerProbe(path("b.pdf"), true); // its job is gone: dropped
        answers->answerProbe(path("a.pdf"), false);
        QTRY_COMPARE(model.jobs->at(model.indexOfJob(a)).probedDigital, std::optional<bool>(false));
        // Gives the verdict of the removed job time to arrive, so that landing on a wrong job
        // would show.
        QTest::qWait(20);
        QCOMPARE(inputs(model.jobs), (QStringList{path("a.pdf"), path("c.pdf"), path("d.pdf")}));
        // d.pdf now stands at c's old index 2 and must still be without a verdict.
        QCOMPARE(model.jobs->at(2).probedDigital, std::optional<bool>());
        answers->answerProbe(path("d.pdf"), true);
        QTRY_COMPARE(model.jobs->at(2).probedDigital, std::optional<bool>(true));
        QCOMPARE(model.jobs->at(1).probedDigital, std::optional<bool>(true));
    }

    void probesWaitInLineAndRemovedJobsAreNotProbed()
    {
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"})
            touch(path(name));
        auto s = services(answers, false, false);
        // Two places for four files: a and b start, while c and d wait.
        s.probesAtOnce = 2;
        ConversionViewModel model(s);
        model.addFiles(urls({path("a.pdf"), path("b.pdf"), path("c.pdf"), path("d.pdf")}));
        QCOMPARE(answers->probed, (QStringList{path("a.pdf"), path("b.pdf")}));

        model.removeJob(model.jobs->at(2).id); // c waits: never probed
        answers->answerProbe(path("b.pdf"), true);
        // The answer for b frees one place. The next in line is c, whose job is gone, so d starts
        // instead.
        QTRY_COMPARE(answers->probed, (QStringList{path("a.pdf"), path("b.pdf"), path("d.pdf")}));
        answers->answerProbe(path("a.pdf"), false);
        answers->answerProbe(path("d.pdf"), true);
        // With c removed the list is a, b, d, which puts d at index 2.
        QTRY_COMPARE(model.jobs->at(2).probedDigital, std::optional<bool>(true));
        QCOMPARE(model.jobs->at(0).probedDigital, std::optional<bool>(false));
        QCOMPARE(model.jobs->at(1).probedDigital, std::optional<bool>(true));
        QCOMPARE(answers->probed.size(), 3);
    }

    void probesThatAnswerAtOnceDoNotPileUp()
    {
        // Ready verdicts resume their tasks inside the add's landing:
        // thousands of them must neither recurse nor be lost.
        QDir().mkpath(path("many"));
        for (int i = 0; i < 3000; ++i)
            touch(path(QStringLiteral("many/%1.pdf").arg(i, 4, 10, QLatin1Char('0'))));
        auto s = services(answers, false, false);
        // With a single place, every verdict starts the next probe. Answers that are ready at once
        // would nest one call in another 3000 times if each started the next directly.
        s.probesAtOnce = 1;
        s.probeTextLayer = [](const QString&) {
            return QtFuture::makeReadyFuture(TextLayerProbe::Verdict::digital({}));
        };
        ConversionViewModel model(s);
        model.addFiles(urls({path("many")}));
        QTRY_COMPARE(model.jobs->size(), 3000);
        // A verdict lost on the way would leave its job without a value and the wait would time
        // out.
        QTRY_VERIFY(std::all_of(model.jobs->begin(), model.jobs->end(),
                                [](const Job& j) { return j.probedDigital == std::optional<bool>(true); }));
    }

    void verdictsForAGoneModelAreDropped()
    {
        touch(path("a.pdf"));
        touch(path("p.jpg"));
        // Held by pointer so that the model can be destroyed before its answers arrive.
        auto model = std::make_unique<ConversionViewModel>(services(answers, true, true));
        model->destination = Destination::archive;
        model->addFiles(urls({path("a.pdf"), path("p.jpg")}));
        // The promises live on in the answers, so both waiting tasks can still be resumed after
        // this.
        model.reset();
        answers->answerProbe(path("a.pdf"), true);
        answers->answerTitle(path("p.jpg"), QStringLiteral("x"));
        QTest::qWait(20); // nothing to write to, and nothing crashes
    }

    void theRealProbeAnswersForAnUnreadableFile()
    {
        touch(path("broken.pdf"));
        // Default services, so the real probe reads the file. It holds just a header line, and the
        // job must still get a verdict: false, not an empty value.
        ConversionViewModel model(ConversionViewModel::Services{});
        model.addFiles(urls({path("broken.pdf")}));
        QTRY_COMPARE(model.jobs->at(0).probedDigital, std::optional<bool>(false));
    }

    void aTitleTypedBeforeTheProposalIsKept()
    {
        touch(path("p.jpg"));
        ConversionViewModel model(services(answers, true, true));
        model.destination = Destination::archive;
        model.addFiles(urls({path("p.jpg")}));
        const QUuid id = model.jobs->at(0).id;
        // Typed while the proposal is still awaited. Its arrival ends the running state but does
        // not replace a title that is already there.
        model.setConfirmedTitle(QStringLiteral("自分で付けた"), id);
        answers->answerTitle(path("p.jpg"), QStringLiteral("提案"));
        QTRY_VERIFY(!model.jobs->at(0).titleProposalRunning);
        QCOMPARE(model.jobs->at(0).confirmedTitle, std::optional<QString>(u"自分で付けた"_qs));

        // An empty optional takes the title away again, which is not the same as an empty text.
        model.setConfirmedTitle(std::nullopt, id);
        QCOMPARE(model.jobs->at(0).confirmedTitle, std::optional<QString>());
        model.setConfirmedTitle(QStringLiteral("x"), QUuid::createUuid()); // unknown id: nothing
    }

    void splittingAPhotoJob()
    {
        for (const char* name : {"x.pdf", "p1.jpg", "p2.png", "p3.tiff"})
            touch(path(name));
        ConversionViewModel model(services(answers, true, true));
        model.destination = Destination::archive;
        model.addFiles(urls({path("p1.jpg"), path("p2.png"), path("p3.tiff")}));
        model.addFiles(urls({path("x.pdf")}));
        // Answered before the split, so the job has a title whose removal can be seen afterwards.
        answers->answerTitle(path("p1.jpg"), QStringLiteral("三枚"));
        QTRY_VERIFY(model.jobs->at(0).confirmedTitle.has_value());
        const QUuid photoJob = model.jobs->at(0).id;

        // Splitting is refused during a run, because it would replace a job in the list being
        // worked on.
        model.isRunning = true;
        model.splitPhotoJob(photoJob);
        QCOMPARE(model.jobs->size(), 2);
        model.isRunning = false;

        model.splitPhotoJob(photoJob);
        // The three new jobs take the place of the old one, ahead of x.pdf, instead of going to
        // the end.
        QCOMPARE(inputs(model.jobs), (QStringList{path("p1.jpg"), path("p2.png"), path("p3.tiff"), path("x.pdf")}));
        for (int i = 0; i < 3; ++i) {
            const Job& j = model.jobs->at(i);
            // The number of the original add is kept, so the photos do not jump to the top of the
            // display.
            QCOMPARE(j.入った回, 1);
            // New ids mean that an answer still under way for the old job finds no job to land on.
            QVERIFY(j.id != photoJob);
            QVERIFY(j.extraPhotos.isEmpty());
            // The title described the three photos together, so it is dropped and a proposal is
            // started for each photo.
            QVERIFY(!j.confirmedTitle);
            QVERIFY(j.titleProposalRunning);
            QVERIFY(std::holds_alternative<JobStates::pending>(j.state));
        }
        // p3.tiff was an extra photo before and had no proposal; as the first photo of its own job
        // it now has one to answer.
        answers->answerTitle(path("p3.tiff"), QStringLiteral("三枚目"));
        QTRY_COMPARE(model.jobs->at(2).confirmedTitle, std::optional<QString>(u"三枚目"_qs));

        // A single photo, or a job that is not pending, is not split.
        const QUuid single = model.jobs->at(0).id;
        model.splitPhotoJob(single);
        QCOMPARE(model.jobs->size(), 4);
    }

    void aPhotoJobThatIsNotPendingIsNotSplit()
    {
        touch(path("p1.jpg"));
        touch(path("p2.jpg"));
        ConversionViewModel model(services(answers, true, true));
        model.destination = Destination::archive;
        model.addFiles(urls({path("p1.jpg"), path("p2.jpg")}));
        // The job has two photos and no run is under way, so its failed state is the one reason
        // left to refuse the split.
        model.jobs.modify([](QList<Job>& l) { l[0].state = JobStates::failed{QStringLiteral("x")}; });
        model.splitPhotoJob(model.jobs->at(0).id);
        QCOMPARE(model.jobs->size(), 1);
    }

    void displayOrderIsNewestAddFirstAndStable()
    {
        QList<Job> list;
        for (int batch : {1, 2, 1, 3, 2}) {
            Job j;
            j.入った回 = batch;
            // The size before appending is the job's position, so the inputs read 0 to 4 in list
            // order.
            j.input = QString::number(list.size());
            list << j;
        }
        // The adds are 1, 2, 1, 3, 2. Number 3 is job 3, number 2 covers jobs 1 and 4, and number
        // 1 covers jobs 0 and 2; jobs with equal numbers keep their list order.
        QCOMPARE(inputs(ConversionViewModel::jobsInDisplayOrder(list)), (QStringList{"3", "1", "4", "0", "2"}));
    }
};

ORISCA_TEST_MAIN(AddFilesTest)
#include "tst_view_model_add_files.moc"
