// The main window filing papers into a temporary vault with the real archive
// scripts and the real orisca-engine: a scanned PDF (and a two-photo paper
// when Plakett is built) lands as a note with its PDF, the rows say what
// happened, and cancelling in the middle leaves no half note and no process.

#include "app/job_row.h"
#include "app/main_window.h"
#include "app/main_window_widgets.h"
#include "archive/archive_runner.h"
#include "archive/obsidian_settings.h"
#include "common/dark_palette.h"
#include "common/test_env.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "engine/conversion_test_support.h"
#include "foundation/paths.h"

#include <QDirIterator>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// The wait that uses this returns as soon as the run ends, so three minutes are spent only when a
// run hangs.
constexpr int runTimeoutMs = 180000;

// The path is joined without a look at the disk, so callers test it with QFileInfo where a part
// may not be built.
QString built(const QString& relative)
{
    return OriscaTest::buildDir() + QStringLiteral("/resources/") + relative;
}

// Processes whose command line names `text`.
int processesNaming(const QString& text)
{
    int count = 0;
    // A cmdline file is raw bytes with NUL between the arguments, so the text is compared as UTF-8
    // and has to lie within one argument.
    const QByteArray needle = text.toUtf8();
    // Folders that stand for no process have no cmdline, and a process may end between the listing
    // and the open. Both fail to open and are not counted.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            ++count;
    }
    return count;
}

// Without ORISCA_SCREENSHOT_DIR this returns before the waits, so an ordinary run loses no time
// here.
void shoot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the checks that follow.
    const QPalette light = QApplication::palette();
    QTest::qWait(300); // the rows settle their layout
    window->grab().save(dir + u'/' + name + QStringLiteral("-light.png"));
    QApplication::setPalette(OriscaTest::darkPalette());
    QTest::qWait(300);
    window->grab().save(dir + u'/' + name + QStringLiteral("-dark.png"));
    QApplication::setPalette(light);
}

// Null when no job has exactly this input path. Callers look the job up again after steps that may
// change the list, instead of keeping the pointer across them.
const Job* jobFor(const ConversionViewModel& model, const QString& input)
{
    for (const Job& job : model.jobs.get())
        if (job.input == input)
            return &job;
    return nullptr;
}

} // namespace

// The tests share one temporary folder, which is prepared once and removed with the object. The
// vault is not emptied between them, so the cancelling test may start with the notes of the one
// before it.
class ArchiveEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString vault_;
    // Lies beside the vault and not in it, so the source papers never show up in a listing of the
    // vault.
    QString papers_;

    // Draws the same text on every page and wraps the images into one PDF, which gives a paper
    // with no text of its own to read. Returns the path, or an empty string when the PDF could not
    // be written.
    QString scan(const QString& name, const QStringList& lines, const QString& heading, int pages = 1)
    {
        const QString pdf = papers_ + QLatin1Char('/') + name;
        QList<QImage> images;
        for (int i = 0; i < pages; ++i)
            images << ConversionTest::renderPage({lines, {}, heading}, false, 0.3, 11 + i, 60);
        return ConversionTest::writeImagePdf(pdf, images) ? pdf : QString();
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class, not only this function.
        if (!QFileInfo(built(QStringLiteral("engine/orisca-engine"))).isExecutable())
            QSKIP("orisca-engine is not built (target orisca-engine)");
        QVERIFY(dir_.isValid());
        // The resources: the built engine, scripts and tools; Textrum's place
        // holds an empty file when it is not built, so the scripts read
        // through the engine.
        const QString resources = dir_.path() + QStringLiteral("/resources");
        for (const QString& part :
             {QStringLiteral("engine/orisca-engine"), ObsidianArchive::Resources::archiveScript,
              ObsidianArchive::Resources::structureScript, ObsidianArchive::Resources::noteMaker,
              ObsidianArchive::Resources::shrinker, ObsidianArchive::Resources::photoTool,
              ObsidianArchive::Resources::summariser, ObsidianArchive::Resources::textReader}) {
            // The folder is made even for a part that is not built, because the empty text reader
            // may have to be written there after the loop.
            QDir().mkpath(QFileInfo(resources + QLatin1Char('/') + part).absolutePath());
            if (QFileInfo::exists(built(part)))
                QVERIFY(QFile::link(built(part), resources + QLatin1Char('/') + part));
        }
        if (!QFileInfo::exists(resources + QLatin1Char('/') + ObsidianArchive::Resources::textReader))
            OriscaTest::writeFile(resources + QLatin1Char('/') + ObsidianArchive::Resources::textReader, {});
        Paths::setResourcesFolder(resources);
        ObsidianArchive::setPythonCandidates({});
        vault_ = dir_.path() + QStringLiteral("/保管庫");
        papers_ = dir_.path() + QStringLiteral("/紙");
        QVERIFY(QDir().mkpath(vault_) && QDir().mkpath(papers_));
        ObsidianArchive::setVault(vault_);
        AppSettings::shared().obsidianVault = vault_;
        // These papers carry dates, and with this on a confirmation sheet can open when a run
        // ends.
        AppSettings::shared().予定を聞く = false;
    }

    void scanAndPhotosLandInTheVault()
    {
        const QString pdf = scan(QStringLiteral("scan_0001.pdf"),
                                 {QStringLiteral("株式会社さくら電機"), QStringLiteral("発行日 2025年4月1日"),
                                  QStringLiteral("ご請求金額 12,345円")},
                                 QStringLiteral("請求書"));
        ConversionViewModel model;
        QVERIFY(model.archiveSupported);
        MainWindow window(model, AppSettings::shared());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        model.destination = Destination::archive;
        model.addFiles({QUrl::fromLocalFile(pdf)});
        const bool photos = QFileInfo::exists(built(ObsidianArchive::Resources::photoTool));
        QString photo1;
        if (photos) {
            const QImage page = ConversionTest::renderPage({{QStringLiteral("ネコソギ粒剤")}, {}, {}}, false, 0.5, 3, 40);
            photo1 = papers_ + QStringLiteral("/IMG_1.jpg");
            QVERIFY(page.save(photo1) && page.save(papers_ + QStringLiteral("/IMG_2.jpg")));
            model.addFiles({QUrl::fromLocalFile(photo1), QUrl::fromLocalFile(papers_ + QStringLiteral("/IMG_2.jpg"))});
            // The title is proposed in the background once the photos are added. Waiting for its
            // end keeps the proposal and the confirmed title from crossing.
            QTRY_VERIFY_WITH_TIMEOUT(!jobFor(model, photo1)->titleProposalRunning, 60000);
            // The space is not in the text on the photo, so a note name that begins with this
            // title shows that the confirmed title was used.
            model.setConfirmedTitle(QStringLiteral("ネコソギ 粒剤"), jobFor(model, photo1)->id);
        }
        QTRY_VERIFY(window.startButton()->isEnabled());
        QCOMPARE(window.startButton()->text(), QStringLiteral("Obsidian書庫に入れる"));
        QTest::mouseClick(window.startButton(), Qt::LeftButton);
        // The flag must already be set when the click returns. Otherwise the wait for the end of
        // the run could pass before the run had begun.
        QVERIFY(model.isRunning.get());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), runTimeoutMs);

        const Job* filed = jobFor(model, pdf);
        // Reports the reason of a failed paper. Without this, std::get for the done state would
        // only throw.
        if (const auto* failed = std::get_if<JobStates::failed>(&filed->state))
            QFAIL(qPrintable(failed->message));
        QVERIFY(filed->archive);
        // Heading, company and issue date of the scan, joined by underscores: 2025年4月1日 becomes
        // 2025-04-01, and its year also names the folders of the note and the PDF.
        const QString stem = QStringLiteral("請求書_株式会社さくら電機_2025-04-01");
        QCOMPARE(std::get<JobStates::done>(filed->state).pdf,
                 vault_ + QStringLiteral("/_添付/2025/") + stem + QStringLiteral(".pdf"));
        QVERIFY(OriscaTest::filesUnder(vault_).contains(QStringLiteral("2025/") + stem + QStringLiteral(".md")));

        // The row: filed, read with OCR and why, no summary here, the status line and the note.
        window.jobList()->scrollToJob(filed->id);
        JobRow* row = window.jobList()->row(filed->id);
        QVERIFY(row);
        shoot(&window, QStringLiteral("archive-finished"));
        const QStringList texts = row->statusTexts();
        QCOMPARE(texts.value(0), JobRowTexts::archived);
        QCOMPARE(texts.value(1), JobRowTexts::didOCR + QStringLiteral("（紙を撮った画像のPDFでした）"));
        QCOMPARE(texts.value(2), QStringLiteral("要約なし（このパソコンでは作れません）"));
        // The middle of this line depends on the run, so only its start and its closing unit of
        // seconds are compared.
        QVERIFY2(texts.value(3).startsWith(filed->archive->why + QStringLiteral("／圧縮")), qPrintable(texts.value(3)));
        QVERIFY(texts.value(3).endsWith(QStringLiteral("秒")));
        QCOMPARE(texts.value(4), stem + QStringLiteral(".md"));
        QCOMPARE(window.startButton()->text(), QStringLiteral("Obsidian書庫に入れました"));

        if (photos) {
            const Job* photoJob = jobFor(model, photo1);
            QVERIFY(std::holds_alternative<JobStates::done>(photoJob->state));
            QCOMPARE(photoJob->archive->verdict, QStringLiteral("写真"));
            QVERIFY(photoJob->archive->noteName.startsWith(QStringLiteral("ネコソギ 粒剤")));
        }
    }

    void cancellingLeavesNoHalfNoteAndNoProcess()
    {
        // Taken before the run, so the comparison holds whether or not another test has already
        // filed notes here.
        const QStringList before = OriscaTest::filesUnder(vault_);
        // Six pages make the reading last longer, which leaves time to cancel in the middle of it.
        const QString pdf = scan(QStringLiteral("長い紙.pdf"),
                                 {QStringLiteral("お知らせ"), QStringLiteral("工事は2025年6月2日に行います")},
                                 QStringLiteral("工事のお知らせ"), 6);
        ConversionViewModel model;
        MainWindow window(model, AppSettings::shared());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        model.destination = Destination::archive;
        model.addFiles({QUrl::fromLocalFile(pdf)});
        QTRY_VERIFY(window.startButton()->isEnabled());
        QTest::mouseClick(window.startButton(), Qt::LeftButton);
        // Cancel while the engine reads the pages.
        QTRY_VERIFY_WITH_TIMEOUT(model.phaseLabel->startsWith(QStringLiteral("文字を読み取り")), 60000);
        shoot(&window, QStringLiteral("archive-during-run"));
        // The shortcut belongs to the active window (no window manager activates it on a bare X server).
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Period, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 20000);
        // A cancelled paper goes back to waiting; it counts neither as failed nor as done.
        QVERIFY(std::holds_alternative<JobStates::pending>(jobFor(model, pdf)->state));
        QCOMPARE(OriscaTest::filesUnder(vault_), before);
        // Processes may outlive the running flag for a moment, so the count is polled for up to
        // seven seconds. The vault's path is a fresh temporary one, so processes of other programs
        // do not match.
        QTRY_COMPARE_WITH_TIMEOUT(processesNaming(vault_), 0, 7000);
    }
};

ORISCA_TEST_MAIN(ArchiveEndToEndTest)
#include "tst_archive_end_to_end.moc"
