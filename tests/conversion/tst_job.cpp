/*
 * Pins down how a Job behaves as a value: what a fresh one holds, when two are equal, how its
 * enums turn into stored strings and back, and which jobs may be run. Slots ending in _data fill a
 * table, and the slot of the same name runs once per row, fetching the cells by column name. The
 * watched jobs come from one helper, while manual ones are plain Job objects. Each test builds its
 * own jobs, so the slots share no state and need no order.
 */
#include "common/test_env.h"

#include "conversion/job.h"

// QTest::addColumn accepts only types known to the meta-object system, so a new column type in a
// table below needs its own line here.
Q_DECLARE_METATYPE(JobState)
Q_DECLARE_METATYPE(std::optional<見張りの種類>)
Q_DECLARE_METATYPE(Destination)
Q_DECLARE_METATYPE(SaveMode)

namespace {

// Path and file record are fixed; only kind and state vary. Each call starts from a new Job and so
// gets a new id, which means two results are never copies of each other.
Job watchedJob(見張りの種類 kind, JobState state)
{
    Job j;
    j.input = QStringLiteral("/w/a.pdf");
    j.state = std::move(state);
    j.見張り = 見張りの控え{見えたファイル{u"a.pdf"_qs, 7, 100, 1.5, false}, std::nullopt, kind};
    return j;
}

} // namespace

class JobTest : public QObject {
    Q_OBJECT
private slots:
    void newJobIsPendingWithEmptyFields()
    {
        Job a, b;
        QVERIFY(std::holds_alternative<JobStates::pending>(a.state));
        QVERIFY(!a.id.isNull());
        QVERIFY(a.id != b.id);
        QVERIFY(!a.isWatched());
        QVERIFY(!a.probedDigital && !a.archive && !a.カレンダー && !a.読んだ予定 && !a.proposedName);
        QVERIFY(a.extraPhotos.isEmpty());
    }

    void jobsCompareFieldByField()
    {
        Job a;
        a.input = QStringLiteral("/p/a.pdf");
        // b has to be a copy: a second fresh Job would already differ in its id.
        Job b = a;
        QCOMPARE(a, b);
        b.カレンダー = カレンダーの様子{カレンダーの様子の場合::入れた{1, 0}};
        QVERIFY(!(a == b));
        // Starting again from a drops the calendar value, which would otherwise make the next
        // inequality hold by itself.
        b = a;
        b.見張り = watchedJob(見張りの種類::変換, JobStates::pending{}).見張り;
        QVERIFY(!(a == b));
    }

    void doneStatesCompareTheOcrRecordByIdentity()
    {
        // Two separately read records are different values even with equal
        // content; the same record is equal.
        const auto first = std::make_shared<const OCRResult>(QList<OCRPage>{});
        const auto second = std::make_shared<const OCRResult>(QList<OCRPage>{});
        JobState x = JobStates::done{u"/o.pdf"_qs, std::nullopt, first, std::nullopt, {}};
        JobState y = JobStates::done{u"/o.pdf"_qs, std::nullopt, first, std::nullopt, {}};
        JobState z = JobStates::done{u"/o.pdf"_qs, std::nullopt, second, std::nullopt, {}};
        // x and y hold the same pointer and z another one. std::shared_ptr compares addresses, so
        // the equal empty page lists do not count.
        QVERIFY(x == y);
        QVERIFY(!(x == z));
        QVERIFY(!(JobState(JobStates::failed{u"a"_qs}) == JobState(JobStates::failed{u"b"_qs})));
        QVERIFY(!(JobState(JobStates::pending{}) == JobState(JobStates::running{})));
    }

    void paperModeAndDestinationRawValues()
    {
        QCOMPARE(paperModeFromRaw("book"), std::optional(PaperMode::book));
        // Matching is exact. Wrong case and the empty string give no value instead of falling back
        // to a default mode.
        QVERIFY(!paperModeFromRaw("Book"));
        QVERIFY(!paperModeFromRaw(""));
        QStringList raws, labels;
        for (PaperMode m : allPaperModes) {
            raws << rawValue(m);
            labels << label(m);
            QCOMPARE(paperModeFromRaw(rawValue(m)), std::optional(m));
        }
        // The loop keeps the order of allPaperModes, so these lists fix order as well as spelling.
        // A new mode must be added to both.
        QCOMPARE(raws, (QStringList{"book", "receipt", "card", "doc"}));
        QCOMPARE(labels, (QStringList{u"本"_qs, u"レシート"_qs, u"名刺"_qs, u"書類"_qs}));

        QCOMPARE(destinationFromRaw("save"), std::optional(Destination::save));
        QCOMPARE(destinationFromRaw("archive"), std::optional(Destination::archive));
        QVERIFY(!destinationFromRaw("Save"));
        QCOMPARE(label(Destination::save), u"このパソコンに保存"_qs);
        QCOMPARE(label(Destination::archive), u"Obsidian書庫に入れる"_qs);

        QCOMPARE(rawValue(見張りの種類::書庫), u"書庫"_qs);
        QCOMPARE(見張りの種類FromRaw(u"変換"_qs), std::optional(見張りの種類::変換));
        // The trailing space is not trimmed away.
        QVERIFY(!見張りの種類FromRaw(u"変換 "_qs));
    }

    void photoAndPdfFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("photo");
        QTest::addColumn<bool>("pdf");
        QTest::newRow(".pdf") << "/a/scan.pdf" << false << true;
        QTest::newRow(".PDF") << "/a/scan.PDF" << false << true;
        QTest::newRow(".HEIC") << "/a/IMG_1.HEIC" << true << false;
        QTest::newRow(".jpeg") << "/a/x.jpeg" << true << false;
        QTest::newRow(".Tiff") << "/a/x.Tiff" << true << false;
        QTest::newRow(".png") << "/a/x.png" << true << false;
        QTest::newRow(".heif") << "/a/x.heif" << true << false;
        QTest::newRow(".gif") << "/a/x.gif" << false << false;
        QTest::newRow("no extension") << "/a/jpg" << false << false;
        QTest::newRow("dot in the folder only") << "/a.jpg/readme" << false << false;
        // A leading dot starts the name, not an extension. QFileInfo::suffix() would return "png"
        // here, so it cannot decide this alone.
        QTest::newRow("hidden file without extension") << "/a/.png" << false << false;
        QTest::newRow("last extension counts") << "/a/x.jpg.pdf" << false << true;
    }
    void photoAndPdfFiles()
    {
        QFETCH(QString, path);
        QFETCH(bool, photo);
        QFETCH(bool, pdf);
        QCOMPARE(isPhotoFile(path), photo);
        QCOMPARE(isPDFFile(path), pdf);
        Job j;
        j.input = path;
        // The extra photo is a .jpg on every row, yet /a/scan.pdf must still give false: the
        // answer follows input alone.
        j.extraPhotos = {u"/a/second.jpg"_qs};
        QCOMPARE(j.isPhoto(), photo);
    }

    // A manual job runs when pending or failed, whatever the settings. A watched one runs only
    // after failing, and only if the settings fit its kind: vault needs archive, its tools and no
    // redaction; convert needs save, a new file and no redaction.
    void runnability_data()
    {
        QTest::addColumn<std::optional<見張りの種類>>("watcher");
        QTest::addColumn<JobState>("state");
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<bool>("redaction");
        QTest::addColumn<bool>("archiveSupported");
        QTest::addColumn<SaveMode>("mode");
        QTest::addColumn<bool>("runnable");

        // manual stays an empty optional, which the test reads as no watcher.
        const std::optional<見張りの種類> manual, vault(見張りの種類::書庫), convert(見張りの種類::変換);
        const JobState pending = JobStates::pending{}, failed = JobStates::failed{u"x"_qs};
        const auto save = Destination::save, archive = Destination::archive;
        const auto nf = SaveMode::newFile, rp = SaveMode::replace;

        // Redaction, replace and missing archive support would each stop some watched job, but not
        // a manual one.
        QTest::newRow("manual pending") << manual << pending << save << true << false << rp << true;
        QTest::newRow("manual failed") << manual << failed << archive << false << false << nf << true;
        QTest::newRow("manual running") << manual << JobState(JobStates::running{}) << save << false << true << nf << false;
        QTest::newRow("manual done") << manual << JobState(JobStates::done{}) << save << false << true << nf << false;
        QTest::newRow("manual skipped") << manual << JobState(JobStates::skipped{u"r"_qs}) << save << false << true << nf << false;
        QTest::newRow("manual confirming") << manual << JobState(JobStates::confirming{}) << save << false << true << nf << false;

        QTest::newRow("vault watched pending") << vault << pending << archive << false << true << nf << false;
        // Replace does not matter for the vault kind, whereas the last convert row is refused for
        // that alone.
        QTest::newRow("vault watched failed") << vault << failed << archive << false << true << rp << true;
        QTest::newRow("vault watched failed, save") << vault << failed << save << false << true << nf << false;
        QTest::newRow("vault watched failed, no tools") << vault << failed << archive << false << false << nf << false;
        QTest::newRow("vault watched failed, redaction") << vault << failed << archive << true << true << nf << false;

        QTest::newRow("convert watched pending") << convert << pending << save << false << true << nf << false;
        QTest::newRow("convert watched failed") << convert << failed << save << false << false << nf << true;
        QTest::newRow("convert watched failed, archive") << convert << failed << archive << false << true << nf << false;
        QTest::newRow("convert watched failed, redaction") << convert << failed << save << true << true << nf << false;
        QTest::newRow("convert watched failed, replace") << convert << failed << save << false << true << rp << false;
    }
    void runnability()
    {
        QFETCH(std::optional<見張りの種類>, watcher);
        QFETCH(JobState, state);
        QFETCH(Destination, destination);
        QFETCH(bool, redaction);
        QFETCH(bool, archiveSupported);
        QFETCH(SaveMode, mode);
        QFETCH(bool, runnable);
        Job j;
        // Counts for manual rows only; a watcher replaces the whole job, so the state is passed
        // again there.
        j.state = state;
        if (watcher)
            j = watchedJob(*watcher, state);
        QCOMPARE(isRunnable(j, destination, redaction, archiveSupported, mode), runnable);
    }

    void finishedManualJob()
    {
        // The done job is watched and the manual one still pending, so neither counts.
        QList<Job> jobs{watchedJob(見張りの種類::変換, JobStates::done{}), Job{}};
        QVERIFY(!hasFinishedManualJob(jobs));
        // A failed manual job is not finished either; only the done one appended next turns the
        // answer to true.
        jobs[1].state = JobStates::failed{u"x"_qs};
        QVERIFY(!hasFinishedManualJob(jobs));
        jobs.append(Job{});
        jobs.last().state = JobStates::done{};
        QVERIFY(hasFinishedManualJob(jobs));
        QVERIFY(!hasFinishedManualJob({}));
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a .cpp needs its
// generated code in the same translation unit.
ORISCA_TEST_MAIN(JobTest)
#include "tst_job.moc"
