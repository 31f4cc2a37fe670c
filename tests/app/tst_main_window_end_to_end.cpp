// The main window driven from end to end with the real orisca-engine: a
// generated Japanese scan becomes "<stem>_orisca.pdf" beside it with text
// that can be searched, a PDF that already has text is skipped with its
// reason, and a cancelled run leaves the original untouched and no work
// folder behind.

#include "common/test_env.h"

#include "app/job_row.h"
#include "app/main_window.h"
#include "app/main_window_widgets.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/work_place.h"
#include "foundation/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>

#include <poppler-qt6.h>

namespace {

// An upper limit, not a delay: the waiting macro returns as soon as its condition holds. It is
// generous because real text recognition runs behind it.
constexpr int runTimeoutMs = 180000;

// A born-digital page: real text in the PDF.
void writeDigital(const QString& path)
{
    QPdfWriter w(path);
    w.setPageSize(QPageSize(QPageSize::A5));
    // The PDF is complete only when the painter has ended, which happens as the function returns.
    // Callers may take its digest after that.
    QPainter p(&w);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPointSize(12);
    p.setFont(font);
    // Positions are in the writer's units, 1200 to the inch by default. The lines run from 400 to
    // 4800, well inside an A5 page about 9900 units high.
    int y = 400;
    for (int i = 0; i < 12; ++i, y += 400)
        p.drawText(QPoint(300, y), QStringLiteral("この書類には最初から文字が入っています。第%1行").arg(i + 1));
}

// An unreadable file gives an empty array, which no real digest equals. An original that vanished
// during a run therefore fails the comparison with its earlier digest.
QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString pdfText(const QString& path)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc || doc->isLocked())
        return {};
    QString text;
    // The null rectangle asks for the text of the whole page. A page that cannot be loaded adds
    // nothing.
    for (int i = 0; i < doc->numPages(); ++i)
        if (std::unique_ptr<Poppler::Page> page = doc->page(i))
            text += page->text(QRectF());
    return text;
}

// The engine runs' work folders in the work place (the kept copies of
// finished outputs, "orisca-控え-…", stay until they are discarded).
QStringList leftoverWorkFolders()
{
    QStringList found = QDir(EngineRunner::作業場所の係::共有().置き場())
                            .entryList({QStringLiteral("orisca-*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    found.removeIf([](const QString& name) { return name.startsWith(QStringLiteral("orisca-控え-")); });
    return found;
}

// The pointer leads into the model's own list, so it holds only while the list does not change.
// The tests call this after the run has ended.
const Job* jobFor(const ConversionViewModel& model, const QString& input)
{
    for (const Job& job : model.jobs.get())
        if (job.input == input)
            return &job;
    return nullptr;
}

// Every job needs an answer from the probe, whichever way it went, so the scan has to count as
// probed too. An empty list gives true, so files have to be added first.
bool probed(const ConversionViewModel& model)
{
    for (const Job& job : model.jobs.get())
        if (!job.probedDigital)
            return false;
    return true;
}

// With ORISCA_SCREENSHOT_DIR set, a picture of the window.
void shoot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        window->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

} // namespace

class MainWindowEndToEndTest : public QObject {
    Q_OBJECT
    QString folder;

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before a model is created, since the test expects the model to know about
        // the engine right after construction.
        Paths::setResourcesFolder(OriscaTest::buildDir() + QStringLiteral("/resources"));
        // A skip in initTestCase() skips all tests of the class, so a build without the engine
        // does not count as a failure.
        if (!QFileInfo(Paths::resourcesFolder() + QStringLiteral("/engine/orisca-engine")).isExecutable())
            QSKIP("orisca-engine is not built (target orisca-engine)");
        folder = OriscaTest::home() + QStringLiteral("/書類");
        QVERIFY(QDir().mkpath(folder));
        AppSettings::shared().saveMode = SaveMode::newFile;
    }

    void scanIsConvertedAndDigitalPDFSkipped();
    void cancelLeavesOriginalAndNoWorkFolder();
};

void MainWindowEndToEndTest::scanIsConvertedAndDigitalPDFSkipped()
{
    const QString scan = folder + QStringLiteral("/水道料金.pdf");
    const QString digital = folder + QStringLiteral("/電子の書類.pdf");
    OriscaTest::writeScannedPage(scan, {QStringLiteral("水道料金のお支払い"), QStringLiteral("納期限 2025年4月30日"),
                     QStringLiteral("電話 03-1234-5678")});
    writeDigital(digital);
    const QByteArray scanBefore = digest(scan);
    const QByteArray digitalBefore = digest(digital);

    // Built without replaced services, so the real probe and the real engine are used.
    ConversionViewModel model;
    QVERIFY(model.engineAvailable);
    MainWindow window(model, AppSettings::shared());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    model.addFiles({QUrl::fromLocalFile(scan), QUrl::fromLocalFile(digital)});
    QCOMPARE(window.jobList()->rowsInOrder().size(), 2);
    // Probing goes on in the background after the files are added, so start is pressed only once
    // both answers are in.
    QTRY_VERIFY_WITH_TIMEOUT(probed(model), 30000);
    QTRY_VERIFY(window.startButton()->isEnabled());
    QCOMPARE(window.startButton()->text(), QStringLiteral("変換"));

    QTest::mouseClick(window.startButton(), Qt::LeftButton);
    QVERIFY(model.isRunning.get());
    QVERIFY(window.progressRow()->isVisible());
    QCOMPARE(window.cancelOrClearButton()->text(), QStringLiteral("キャンセル"));
    // Gives the run time to show some progress for the picture. No check depends on how far it
    // got.
    QTest::qWait(1500);
    shoot(&window, QStringLiteral("e2e-during-run"));
    QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), runTimeoutMs);
    shoot(&window, QStringLiteral("e2e-finished"));

    const Job* scanned = jobFor(model, scan);
    const Job* skipped = jobFor(model, digital);
    QVERIFY(scanned && skipped);
    // Looked at before the check for done, so that a failed conversion reports its own message and
    // not just a wrong state.
    if (const auto* failed = std::get_if<JobStates::failed>(&scanned->state))
        QFAIL(qPrintable(QStringLiteral("the scan failed: ") + failed->message));
    QVERIFY(std::holds_alternative<JobStates::done>(scanned->state));
    const QString output = folder + QStringLiteral("/水道料金_orisca.pdf");
    QCOMPARE(std::get<JobStates::done>(scanned->state).pdf, output);
    QVERIFY(QFileInfo::exists(output));
    const QString text = pdfText(output);
    // One of the two words is enough, because recognition may misread single characters. The text
    // found is printed if both are missing.
    QVERIFY2(text.contains(QStringLiteral("水道")) || text.contains(QStringLiteral("料金")), qPrintable(text));
    // The result goes to a new file, so the original has to stay the same byte for byte.
    QCOMPARE(digest(scan), scanBefore);

    const auto* skip = std::get_if<JobStates::skipped>(&skipped->state);
    QVERIFY(skip);
    QVERIFY(!skip->reason.isEmpty());
    QCOMPARE(digest(digital), digitalBefore);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/電子の書類_orisca.pdf")));

    // The rows say so.
    window.jobList()->scrollToJob(scanned->id);
    JobRow* doneRow = window.jobList()->row(scanned->id);
    QVERIFY(doneRow);
    QVERIFY(doneRow->statusTexts().contains(QStringLiteral("水道料金_orisca.pdf")));
    QVERIFY(doneRow->visibleActions().contains(JobRowTexts::preview));
    // The list is scrolled to each job before its row is examined.
    window.jobList()->scrollToJob(skipped->id);
    JobRow* skippedRow = window.jobList()->row(skipped->id);
    QVERIFY(skippedRow);
    QCOMPARE(skippedRow->statusTexts().first(), JobRowTexts::skippedHeadline);
    QCOMPARE(window.startButton()->text(), QStringLiteral("変換しました"));
    QVERIFY(!window.progressRow()->isVisible());
    // The folder may be removed slightly after isRunning turns false, so this check waits.
    QTRY_COMPARE(leftoverWorkFolders(), QStringList());
}

void MainWindowEndToEndTest::cancelLeavesOriginalAndNoWorkFolder()
{
    const QString scan = folder + QStringLiteral("/途中でやめる.pdf");
    OriscaTest::writeScannedPage(scan, {QStringLiteral("途中で取り消す書類"), QStringLiteral("令和7年5月1日")});
    const QByteArray before = digest(scan);

    ConversionViewModel model;
    MainWindow window(model, AppSettings::shared());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    model.addFiles({QUrl::fromLocalFile(scan)});
    QTRY_VERIFY_WITH_TIMEOUT(probed(model), 30000);
    QTRY_VERIFY(window.startButton()->isEnabled());
    QTest::mouseClick(window.startButton(), Qt::LeftButton);
    QVERIFY(model.isRunning.get());

    // Cancel once the engine has its work folder.
    QTRY_VERIFY_WITH_TIMEOUT(!leftoverWorkFolders().isEmpty() || !model.isRunning.get(), 30000);
    // The wait above also ends when the run does. This tells the two cases apart, since cancelling
    // a finished run would prove nothing.
    QVERIFY2(model.isRunning.get(), "the run ended before it could be cancelled");
    QCOMPARE(window.cancelOrClearButton()->text(), QStringLiteral("キャンセル"));
    QTest::mouseClick(window.cancelOrClearButton(), Qt::LeftButton);
    // Far less time than a whole run is allowed, because cancelling has to stop the engine and not
    // wait for its result.
    QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 30000);

    QCOMPARE(digest(scan), before);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/途中でやめる_orisca.pdf")));
    QTRY_COMPARE_WITH_TIMEOUT(leftoverWorkFolders(), QStringList(), 10000);
    const Job* job = jobFor(model, scan);
    QVERIFY(job);
    // Which state the job goes to is left open. It must only not claim a result, nor look as if it
    // were still being converted.
    QVERIFY(!std::holds_alternative<JobStates::done>(job->state));
    QVERIFY(!std::holds_alternative<JobStates::running>(job->state));
}

ORISCA_TEST_MAIN(MainWindowEndToEndTest)
#include "tst_main_window_end_to_end.moc"
