// The result preview: its modes with their symbols and hints, the picker
// only for records with lines, the missing-PDF panel and alert, closing, the
// reload after corrections, its smallest size; and the whole road with the
// real engine: a converted page is opened from its row, a line is corrected
// in the line review and put into the PDF, and closing the sheet clears the
// model's field. With ORISCA_SCREENSHOT_DIR set it saves pictures (light,
// and dark with ORISCA_SCREENSHOT_DARK=1).

#include "common/dark_palette.h"
#include "common/recording_desktop.h"
#include "common/test_env.h"

#include "app/job_row.h"
#include "app/main_window.h"
#include "app/main_window_widgets.h"
#include "app/preview_sheet.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "foundation/paths.h"
#include "platform/views/pdf_view.h"
#include "review/corrections_model.h"
#include "review/page_backdrop_store.h"
#include "review/views/line_canvas.h"
#include "review/views/ocr_overlay_view.h"
#include "review/views/register_dictionary_window.h"
#include "review/views/warning_panel.h"
#include "widgets/alerts.h"
#include "widgets/or_segmented.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTemporaryDir>

namespace {

// The painter is declared after the writer and so ends first, which leaves a complete file on
// return.
void writePDF(const QString& path, int pages)
{
    QPdfWriter w(path);
    w.setPageSize(QPageSize(QPageSize::A6));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    for (int i = 0; i < pages; ++i) {
        // QPdfWriter opens with a page already there, so newPage() is called between pages only:
        // two pages need one call.
        if (i > 0)
            w.newPage();
        p.drawText(QPoint(200, 300), QStringLiteral("page"));
    }
}

// A record with one page and one line, the least that gives the sheet a picker. The rectangle
// reaches from (100, 100) to (500, 160), well inside the 1240 x 1748 image.
OCRResultRef oneLine()
{
    OCRLine l;
    l.id = QUuid::createUuid();
    l.rect = QRectF(100, 100, 400, 60);
    l.text = QStringLiteral("一行");
    OCRPage page;
    page.imageSize = QSizeF(1240, 1748);
    page.lines = {l};
    return std::make_shared<const OCRResult>(QList<OCRPage>{page});
}

// Reads the PDF's text with an outside program, independently of the app's own code. All
// whitespace is removed, so a line that comes out with gaps or breaks still matches; the text
// searched for must therefore contain none. If pdftotext cannot start, the result is empty.
QString textLayer(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s+")));
}

void shoot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
    QTest::qWait(100); // layouts settle as they would before the next frame
    if (!dir.isEmpty())
        w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

} // namespace

class PreviewSheetTest : public QObject {
    Q_OBJECT
    RecordingDesktop desktop;
    // Shared by the test functions, which is why each of them uses its own file names.
    QTemporaryDir dir;

    // The helper may be null, as in aMissingPDF; the name shown is taken from the path.
    PreviewItem item(const QString& pdf, OCRResultRef ocr, std::shared_ptr<直す係> helper)
    {
        PreviewItem i;
        i.pdf = pdf;
        i.名前 = QFileInfo(pdf).fileName();
        i.ocr = std::move(ocr);
        i.直す = std::move(helper);
        // Looks for the file at each call, so the answer is false once the PDF is gone. The path
        // is captured by copy and does not depend on the caller's string.
        i.Finderで見せる = [pdf](auto) -> QCoro::Task<bool> { co_return QFileInfo::exists(pdf); };
        return i;
    }

private slots:
    void initTestCase()
    {
        DesktopServices::setCurrent(&desktop);
        if (qEnvironmentVariable("ORISCA_SCREENSHOT_DARK") == u"1") {
            // Fusion draws its controls from the application palette, so the dark colours set next
            // reach them.
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
            QApplication::setPalette(OriscaTest::darkPalette());
        }
    }
    // The recorder is a member of this object, so the global pointer to it is cleared before the
    // object goes.
    void cleanupTestCase() { DesktopServices::setCurrent(nullptr); }

    void modesSymbolsAndHints()
    {
        const QString pdf = dir.path() + QStringLiteral("/結果.pdf");
        writePDF(pdf, 1);
        const OCRResultRef ocr = oneLine();
        // No materials folder is given, so the lines can be looked at but not corrected. This
        // decides the hint for the boxes mode below; correctionsReloadThePDF passes a folder and
        // gets the other hint.
        auto readOnly = std::make_shared<直す係>(QUuid::createUuid(), std::nullopt, ocr, std::nullopt);
        PreviewSheet sheet(item(pdf, ocr, readOnly), {});
        sheet.show();
        QCOMPARE(sheet.mode(), PreviewSheet::Mode::pdf);
        QVERIFY(sheet.modePicker());
        QCOMPARE(sheet.hintLabel()->text(), QStringLiteral("文字をドラッグで選択し、Ctrl+C でコピーできます"));
        QTRY_VERIFY(sheet.pdfView()->isLoaded());
        QVERIFY(sheet.pdfView()->isVisible());
        // Goes through the picker as a click would, to prove that it drives the sheet's mode. The
        // cast is unchecked and relies on the picker being an OrSegmented of this Mode.
        static_cast<OrSegmented<PreviewSheet::Mode>*>(sheet.modePicker())->select(PreviewSheet::Mode::boxes);
        QCOMPARE(sheet.mode(), PreviewSheet::Mode::boxes);
        QVERIFY(sheet.overlay() && sheet.overlay()->isVisible());
        QCOMPARE(sheet.hintLabel()->text(), QStringLiteral("OCR が認識した領域と読み順を、紙面に重ねて見せます。"));
        // Back to the PDF: the line review starts afresh next time.
        sheet.setMode(PreviewSheet::Mode::pdf);
        QTRY_VERIFY(!sheet.overlay());

        // Without lines: no picker, no line review.
        const auto empty = std::make_shared<const OCRResult>(QList<OCRPage>{OCRPage{}});
        // There is a record with a page, but the page has no lines: that counts as nothing to
        // review, and the request for the boxes mode below leaves the sheet in pdf.
        PreviewSheet plain(item(pdf, empty, nullptr), {});
        QVERIFY(!plain.modePicker());
        plain.setMode(PreviewSheet::Mode::boxes);
        QCOMPARE(plain.mode(), PreviewSheet::Mode::pdf);
        QCOMPARE(plain.minimumSize(), QSize(620, 560));
    }

    void aMissingPDF()
    {
        // The file is never written, so the sheet finds it missing from the start.
        const QString pdf = dir.path() + QStringLiteral("/消えた.pdf");
        PreviewSheet sheet(item(pdf, oneLine(), nullptr), {});
        sheet.show();
        QVERIFY(sheet.missingPanel()->isVisible());
        QVERIFY(sheet.missingPanel()->message().startsWith(QStringLiteral("出来上がったPDFが見つかりません。")));
        // The item's callback finds no file and answers false, and that answer brings up the
        // alert.
        sheet.revealButton()->click();
        QTRY_VERIFY(sheet.missingAlert()->box());
        QCOMPARE(sheet.missingAlert()->box()->windowTitle(), QStringLiteral("出来上がったPDFが見つかりません"));
        // Dismissing the alert must close only the alert, not the sheet under it.
        sheet.missingAlert()->box()->buttons().first()->click();
        QTRY_VERIFY(!sheet.missingAlert()->box());
        QVERIFY(sheet.isVisible());
    }

    void correctionsReloadThePDF()
    {
        const QString pdf = dir.path() + QStringLiteral("/直る.pdf");
        writePDF(pdf, 1);
        const OCRResultRef ocr = oneLine();
        const QString folder = dir.path() + QStringLiteral("/orisca-控え-B/直しの材料");
        QDir().mkpath(folder + QStringLiteral("/読み取りの記録"));
        // Four bytes will do as the first output, because this test only reports a correction and
        // never makes one.
        OriscaTest::writeFile(folder + QStringLiteral("/最初の出来上がり.pdf"), "%PDF");
        auto helper = std::make_shared<直す係>(QUuid::createUuid(), 直しの材料{folder}, ocr, std::nullopt);
        // Declared before the sheet, whose closing callback holds a reference to it, so it
        // outlives the sheet.
        bool closed = false;
        PreviewSheet sheet(item(pdf, ocr, helper), [&] { closed = true; });
        sheet.show();
        // Starts with one page, so that a count of two later can only come from the replaced file.
        QTRY_COMPARE(sheet.pdfView()->pageCount(), 1);
        sheet.setMode(PreviewSheet::Mode::boxes);
        QCOMPARE(sheet.hintLabel()->text(), QStringLiteral("枠を選ぶと、読み取った文字を直せます。"));
        sheet.setMode(PreviewSheet::Mode::pdf);
        // The file is replaced in place, then the counter moves.
        writePDF(dir.path() + QStringLiteral("/new.pdf"), 2);
        // QFile::rename does not overwrite an existing file, so the old PDF has to be removed
        // first.
        QVERIFY(QFile::remove(pdf) && QFile::rename(dir.path() + QStringLiteral("/new.pdf"), pdf));
        // Tells the sheet that the corrections are in. The counter is moved only after the new
        // file is in place, so that the reload reads the two-page version.
        helper->反映済みにする({});
        QTRY_COMPARE(sheet.pdfView()->pageCount(), 2);
        // Exactly one reload: the earlier switches between the modes must not count as one.
        QCOMPARE(sheet.reloads(), 1);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(closed);
    }

    void theWholeRoadWithTheRealEngine()
    {
        // Set before the check below, which looks for the engine inside this folder. Without a
        // built engine the test is skipped, not failed.
        Paths::setResourcesFolder(OriscaTest::buildDir() + QStringLiteral("/resources"));
        if (!QFileInfo(Paths::resourcesFolder() + QStringLiteral("/engine/orisca-engine")).isExecutable())
            QSKIP("orisca-engine is not built");
        // Set before the conversion starts. The settings object is shared by the process, so the
        // value outlasts this test.
        AppSettings::shared().saveMode = SaveMode::newFile;
        const QString folder = OriscaTest::home() + QStringLiteral("/見る");
        QDir().mkpath(folder);
        const QString scan = folder + QStringLiteral("/お知らせ.pdf");
        OriscaTest::writeScannedPage(scan, {QStringLiteral("水道料金のお支払い"), QStringLiteral("ゆうちょ銀行の口座")});

        ConversionViewModel model;
        MainWindow window(model, AppSettings::shared());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        model.addFiles({QUrl::fromLocalFile(scan)});
        // The probe of the text layer runs in the background after the file is added, so its
        // answer is awaited before the start button is tried.
        QTRY_VERIFY_WITH_TIMEOUT(model.jobs->first().probedDigital.has_value(), 30000);
        QTRY_VERIFY(window.startButton()->isEnabled());
        window.startButton()->click();
        // Real recognition can be slow, hence a limit of four minutes in place of the usual five
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 240000);
        // A copy, not a reference: the record and the line taken from it below stay valid while
        // the model's own list changes during the correction.
        const Job job = model.jobs->first();
        QVERIFY(std::holds_alternative<JobStates::done>(job.state));
        const QString output = std::get<JobStates::done>(job.state).pdf;

        // From the row.
        auto* preview = window.jobList()->row(job.id)->findChild<QPushButton*>(QStringLiteral("previewButton"));
        QVERIFY(preview && preview->isEnabled());
        preview->click();
        PreviewSheet* sheet = nullptr;
        // The assignment sits inside the retried condition, so the search is repeated until the
        // sheet exists and is visible; the pointer is then ready for the steps below.
        QTRY_VERIFY((sheet = window.findChild<PreviewSheet*>()) && sheet->isVisible());
        QTRY_VERIFY(sheet->pdfView()->isLoaded());
        shoot(sheet, QStringLiteral("preview-pdf"));
        sheet->setMode(PreviewSheet::Mode::boxes);
        OCROverlayView* overlay = sheet->overlay();
        QVERIFY(overlay);
        // The result holds a QImage only once the page picture is ready, so the screenshots are
        // not taken over an empty background.
        QTRY_VERIFY(std::holds_alternative<QImage>(overlay->backdrop()->image(0, 2000)));
        overlay->setShowOrder(true);
        shoot(sheet, QStringLiteral("preview-review-frames"));

        // Select the first line's frame, type a fix, put it into the PDF.
        const OCRLine& first = std::get<JobStates::done>(job.state).ocr->pages[0].lines[0];
        // Ends the movement first, so that frameOf() gives the frame's final place and the click
        // lands on the line.
        overlay->canvas()->finishAnimation();
        QTest::mouseClick(overlay->canvas(), Qt::LeftButton, {}, overlay->canvas()->frameOf(first).center().toPoint());
        QTRY_VERIFY(overlay->lineField()->hasFocus());
        // With everything selected, the typed text replaces the recognised line and is not added
        // to it.
        overlay->lineField()->selectAll();
        // One event with no key code carries the whole string as its text. QLineEdit inserts that
        // text, so Japanese can be entered without an input method.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("検算済みの行"));
        QApplication::sendEvent(overlay->lineField(), &typed);
        // Return in the field does nothing more: the sheet, page and line stay.
        QTest::keyClick(overlay->lineField(), Qt::Key_Return);
        QVERIFY(sheet->isVisible());
        QCOMPARE(overlay->selected(), std::optional<QUuid>(first.id));
        overlay->canvas()->finishAnimation();
        shoot(sheet, QStringLiteral("preview-review-editing"));
        QVERIFY(overlay->applyButton()->isEnabled());
        overlay->applyButton()->click();
        // Waits for both signs: the model is idle again, and the button is off because no
        // unapplied change is left.
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get() && !overlay->applyButton()->isEnabled(), 60000);
        QTRY_VERIFY(overlay->statusLabel()->text().startsWith(QStringLiteral("PDFに直しを入れました")));
        // Checks the file on disk and not the view, so the corrected words must really be in the
        // PDF's text layer.
        QVERIFY2(textLayer(output).contains(QStringLiteral("検算済みの行")), qPrintable(textLayer(output)));
        shoot(sheet, QStringLiteral("preview-review-applied"));
        overlay->registerButton()->click();
        QTRY_VERIFY(overlay->registerWindow());
        shoot(overlay->registerWindow(), QStringLiteral("register-window"));
        // Rejected, because only the window's opening and its picture matter here.
        overlay->registerWindow()->reject();

        // The PDF view shows the corrected file.
        sheet->setMode(PreviewSheet::Mode::pdf);
        QTRY_VERIFY(sheet->pdfView()->isLoaded());
        // The correction was put in while the boxes were showing, and it must count as one reload
        // even so.
        QCOMPARE(sheet->reloads(), 1);
        // The smallest allowed size, where cut-off or overlapping controls would show in the
        // picture.
        sheet->resize(PreviewSheet::minimumWidth, PreviewSheet::minimumHeight);
        QTest::qWait(300);
        shoot(sheet, QStringLiteral("preview-minimum"));

        // Closing clears the model's field.
        QTest::keyClick(sheet, Qt::Key_Escape);
        // The field is cleared before the widget is necessarily gone, so the two are awaited one
        // after the other.
        QTRY_VERIFY(!model.previewItem->has_value());
        QTRY_VERIFY(!window.findChild<PreviewSheet*>());
        model.clearJobs();
    }
};

ORISCA_TEST_MAIN(PreviewSheetTest)
#include "tst_preview_sheet.moc"
