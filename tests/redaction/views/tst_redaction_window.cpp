// The redaction review window: the sheet's texts and controls, the canvas's
// clicks and drags going to the session, the window following the session
// (one at a time, quiet closes, the user's close reported once), its kept
// frame, and the main window's start button running a redaction through
// the window with each way out answering the run exactly once.

#include "common/test_env.h"

#include "app/main_window.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "conversion/redaction_run.h"
#include "foundation/user_defaults.h"
#include "redaction/redaction_geometry.h"
#include "redaction/redaction_session.h"
#include "redaction/views/redaction_page_canvas.h"
#include "redaction/views/redaction_sheet.h"
#include "redaction/views/redaction_window.h"
#include "widgets/elided_label.h"
#include "widgets/view_parts.h"

#include <QApplication>
#include <QCheckBox>
#include <QStyle>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

#include <memory>

namespace {

// The bbox is left, top, right, bottom in picture pixels, so {40, 90, 200, 115} is 160 wide and 25
// high. The text is the same for each kind, which is why a "tel" candidate's help shows
// 03-1234-5678.
QJsonObject candidate(const QString& id, const QString& kind, const QJsonArray& bbox)
{
    return QJsonObject{{"id", id}, {"kind", kind}, {"text", "03-1234-5678"}, {"bbox", bbox}};
}

// A candidates file of pages 400 × 300 pixels.
QJsonObject candidatesFile(const QList<QJsonArray>& pages)
{
    QJsonArray list;
    // Page numbers in the file start at 1, while the sheet and the canvas count from 0. An empty
    // array still makes a page, just one without candidates.
    for (int i = 0; i < pages.size(); ++i)
        list.append(QJsonObject{{"page", i + 1}, {"img_width", 400}, {"img_height", 300}, {"candidates", pages[i]}});
    return QJsonObject{{"version", 1}, {"dpi", 300}, {"src_sha256", "feed"}, {"pages", list}};
}

// The size has to match img_width and img_height in candidatesFile, because the boxes are given in
// pixels of this picture. drawText takes the baseline: the first line at y 60 falls in the box
// {40, 40, 120, 65}, the telephone line at y 110 in {40, 90, 200, 115}.
QImage pagePicture(const QString& line)
{
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(18);
    p.setFont(font);
    p.drawText(QPoint(40, 60), line);
    p.drawText(QPoint(40, 110), QStringLiteral("電話 03-1234-5678"));
    return picture;
}

// QTest's mouse calls take whole widget points, so the centre is rounded; the boxes used here are
// large enough for that to stay inside.
QPoint centreOf(const QRectF& r)
{
    return r.center().toPoint();
}

// Counts the answers a waiting review gets.
struct AnswerCounter {
    int count = 0;
    // Stays empty until the first answer, so "never answered" differs from "answered no".
    std::optional<bool> last;
    // Puts itself in front of the model's continuation and passes each answer on, so the run goes
    // on as usual. It has to be called while a review is already waiting, when the continuation is
    // in place, and the counter must live as long as that continuation can be called.
    void wrap(ConversionViewModel& model)
    {
        // Copied before the member is replaced; the wrapper would otherwise call itself.
        auto resume = model.redactionContinuation;
        model.redactionContinuation = [this, resume](bool answer) {
            ++count;
            last = answer;
            resume(answer);
        };
    }
};

} // namespace

// The tests share one RedactionWindow, so each starts from a removed frame setting and an empty
// folder in init() and leaves no window behind in cleanup(). Most work through session(), which
// builds the files of a detection, and openSheet(), which puts that session on screen. Only the
// start button test gets its session from a real run of the model.
class RedactionWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;

    // A session over a detection folder with one picture per page (none for
    // the pages in `missing`).
    std::shared_ptr<RedactionSession> session(const QList<QJsonArray>& pages, const QList<int>& missing = {})
    {
        // The counter gives each session its own folder, so a test that opens two sessions never
        // mixes their pictures or candidates.
        const QString temp = root->path() + QStringLiteral("/orisca-redact-") + QString::number(++made);
        // The folder under _work carries the base name of the PDF handed to load() below. The PDF
        // itself is not written here; only the pictures and the candidates file are.
        const QString img = temp + QStringLiteral("/_work/請求書/img");
        QDir().mkpath(img);
        for (int i = 1; i <= pages.size(); ++i)
            if (!missing.contains(i))
                pagePicture(QStringLiteral("%1ページ目").arg(i)).save(img + QStringLiteral("/page%1.png").arg(i));
        // The file lists all the pages, also those in `missing`, so such a page exists in the
        // session and lacks only its picture.
        const QString file = temp + QStringLiteral("/candidates.json");
        OriscaTest::writeFile(file, QJsonDocument(candidatesFile(pages)).toJson());
        return RedactionSession::load(root->path() + QStringLiteral("/請求書.pdf"), temp, file);
    }
    int made = 0;

    // Does nothing unless ORISCA_SCREENSHOT_DIR is set, so normal runs skip the wait. The result
    // of save() is ignored: a screenshot that can't be written doesn't fail a test.
    static void shoot(QWidget* window, const QString& name)
    {
        const QString folder = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        // Runs the event loop for a moment so that layout, palette changes and pictures are
        // painted before the grab.
        QTest::qWait(300);
        window->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    // Waits for the window to become active because the tests send shortcuts, and Qt matches those
    // against the active window. Returns null when the window doesn't activate in time or when
    // there is no sheet.
    static RedactionSheet* openSheet(const std::shared_ptr<RedactionSession>& s, std::function<void()> onCancel = {},
                                     std::function<void()> onConfirm = {}, std::function<void()> onClosed = {})
    {
        RedactionWindow::shared().show(s, std::move(onCancel), std::move(onConfirm), std::move(onClosed));
        RedactionSheet* sheet = RedactionWindow::shared().sheet();
        if (sheet && !QTest::qWaitForWindowActive(RedactionWindow::shared().window()))
            return nullptr;
        return sheet;
    }

private slots:
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        // A frame saved by an earlier test would otherwise decide the window's size, and
        // theFrameIsKeptForTheNextReview expects the default one first.
        openUserDefaults()->remove(RedactionWindow::frameKey);
    }

    void cleanup()
    {
        // Showing no session closes the window quietly. QtTest calls cleanup() after a failed test
        // as well, so a check that returned early doesn't leave its window to the next test. The
        // pointer may clear only once events have run, hence the retry.
        RedactionWindow::shared().show(nullptr, {}, {}, {});
        QTRY_VERIFY(!RedactionWindow::shared().window());
        // sheetTextsFollowTheSession sets a dark palette on the whole application, which would
        // stay for the tests after it.
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    void sheetTextsFollowTheSession()
    {
        const auto two = session({{candidate("a", "tel", {40, 90, 200, 115}), candidate("b", "name", {40, 40, 120, 65})}, {}});
        // Added before the sheet opens and on the page that isn't shown. The total must still
        // count it: 2 candidates + 1 box = 3, and undo must be enabled from the start.
        two->addManualBox(2, QRectF(10, 10, 20, 20));
        RedactionSheet* sheet = openSheet(two);
        QVERIFY(sheet);
        QCOMPARE(RedactionWindow::shared().window()->windowTitle(), QStringLiteral("黒く塗る場所の確認"));
        QCOMPARE(sheet->findChild<ElidedLabel*>(QStringLiteral("fileName"))->fullText(), QStringLiteral("請求書.pdf"));
        QCOMPARE(sheet->totalLabel()->text(), QStringLiteral("黒く塗る所 3か所"));
        QCOMPARE(sheet->detailLabel()->text(), QStringLiteral("自動で見つけた所 2 / 2・手で囲んだ所 1"));
        QVERIFY(sheet->noneFoundLabel()->isHidden());
        QVERIFY(sheet->pageNavigator()->isVisible());
        QCOMPARE(sheet->pageLabel()->text(), QStringLiteral("1 / 2 ページ"));
        QVERIFY(!sheet->previousButton()->isEnabled() && sheet->nextButton()->isEnabled());
        QCOMPARE(sheet->footerLabel()->text(),
                 QStringLiteral("書き出したPDFの黒塗りは元に戻せません。ほかのページも確かめてください。元のPDFはそのまま残ります。"));
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("黒く塗って書き出す"));
        QCOMPARE(sheet->undoButton()->toolTip(), QStringLiteral("直前の操作を取り消します（Ctrl+Z）"));
        QVERIFY(sheet->undoButton()->isEnabled() && !sheet->redoButton()->isEnabled());
        shoot(RedactionWindow::shared().window(), QStringLiteral("redaction_light"));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(235, 235, 235));
        dark.setColor(QPalette::Button, QColor(60, 60, 60));
        dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
        // Setting a role without a group fills the active, inactive and disabled groups alike, so
        // the greyed colours have to come after the general ones.
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
        QApplication::setPalette(dark);
        shoot(RedactionWindow::shared().window(), QStringLiteral("redaction_dark"));

        // One page into the vault, nothing found.
        const auto one = session({{}});
        // Set before the sheet is opened; it changes both the footer and the confirm button's text
        // from those checked above.
        one->書庫へ = true;
        // A new session gets a new window and sheet, so the old pointer must not be used after
        // this.
        sheet = openSheet(one);
        QVERIFY(sheet->noneFoundLabel()->isVisible());
        QVERIFY(sheet->pageNavigator()->isHidden());
        QCOMPARE(sheet->totalLabel()->text(), QStringLiteral("黒く塗る所 0か所"));
        QCOMPARE(sheet->footerLabel()->text(),
                 QStringLiteral("Obsidian書庫には、黒く塗ったPDFだけが入ります。ノートの文も、塗ったあとのPDFから読み直して作ります。"
                                "元のPDFはそのまま残ります。"));
        QCOMPARE(sheet->confirmButton()->text(), QStringLiteral("黒く塗ってObsidian書庫に入れる"));
    }

    void zoomControlsFollowTheZoom()
    {
        RedactionSheet* sheet = openSheet(session({{}}));
        // The fit zoom follows the page area once it has its size.
        auto fitNow = [sheet] {
            // Worked out afresh at each retry, since the page area keeps changing until the layout
            // has settled. The width of the scroller is taken into account too.
            return RedactionGeometry::fitWidthZoom(QSizeF(sheet->pageArea()->size()), QSizeF(400, 300),
                                                   sheet->scrollerWidth());
        };
        // A fit above 1 is needed for the steps below: only then is going to 100% a real change
        // that leaves the fit width button enabled.
        QTRY_VERIFY(fitNow() > 1 && qFuzzyCompare(sheet->effectiveZoom(), fitNow()));
        const double fit = sheet->effectiveZoom();
        // The figure is the zoom rounded to a whole percent, so a fit of 1.534 reads 153%.
        QCOMPARE(sheet->zoomFigure()->text(), QString::number(std::lround(fit * 100)) + u'%');
        QVERIFY(!sheet->fitWidthButton()->isEnabled());
        // A button's shortcut clicks it a moment later.
        QTest::keyClick(RedactionWindow::shared().window(), Qt::Key_0, Qt::ControlModifier);
        // An empty choice means "fit the width"; a number is a zoom picked by the user. 1 is the
        // lowest step, where zooming out is disabled.
        QTRY_COMPARE(sheet->zoomChoice(), std::optional<double>(1));
        QVERIFY(!sheet->zoomOutButton()->isEnabled() && !sheet->wholePageButton()->isEnabled());
        QVERIFY(sheet->fitWidthButton()->isEnabled());
        // Each step is awaited before the next key, because the shortcut's click comes later and a
        // second press could find the button still down.
        for (const double step : {1.5, 2.0, 3.0, 4.0}) {
            QTest::keyClick(RedactionWindow::shared().window(), Qt::Key_Equal, Qt::ControlModifier);
            QTRY_COMPARE(sheet->zoomChoice(), std::optional<double>(step));
        }
        QVERIFY(!sheet->zoomInButton()->isEnabled());
        QCOMPARE(sheet->zoomFigure()->text(), QStringLiteral("400%"));
        // The canvas grows with the zoom, in whole points.
        const QSizeF fitted = RedactionGeometry::fittedSize(QSizeF(400, 300), QSizeF(sheet->pageArea()->size()));
        // Zoom counts from the size at which the whole page fits the area, not from the picture's
        // 400 pixels: 400% is four times that fitted width, rounded down.
        QCOMPARE(sheet->canvas()->width(), int(std::floor(4 * fitted.width())));
        // At 4 this press must have no effect, so the one step down that follows lands on 3.
        QTest::keyClick(RedactionWindow::shared().window(), Qt::Key_Equal, Qt::ControlModifier); // disabled
        QTest::keyClick(RedactionWindow::shared().window(), Qt::Key_Minus, Qt::ControlModifier);
        QTRY_COMPARE(sheet->zoomChoice(), std::optional<double>(3));
        sheet->fitWidthButton()->click();
        // Fitting the width clears the choice instead of storing the figure, so the zoom can
        // follow the area again.
        QCOMPARE(sheet->zoomChoice(), std::nullopt);
    }

    void canvasEditsGoToTheSession()
    {
        const auto s = session({{candidate("a", "tel", {40, 90, 200, 115})}, {candidate("c", "zip", {40, 40, 120, 60})}});
        RedactionSheet* sheet = openSheet(s);
        RedactionPageCanvas* canvas = sheet->canvas();
        // The boxes have no usable place on the canvas until the picture's scale is known, so
        // nothing may be clicked before this.
        QTRY_VERIFY(canvas->pointsPerPixel() > 0);
        const QPoint a = centreOf(canvas->candidateBox(0));
        QCOMPARE(canvas->helpAt(a), QStringLiteral("電話番号: 03-1234-5678（クリックで外す）"));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, a);
        QVERIFY(!s->pages->at(0).candidates.at(0).adopted);
        // One click is one undo step.
        QCOMPARE(s->undoStack->size(), 1);
        QCOMPARE(canvas->helpAt(a), QStringLiteral("電話番号: 03-1234-5678（クリックで戻す）"));
        QCOMPARE(sheet->totalLabel()->text(), QStringLiteral("黒く塗る所 1か所")); // c on page 2

        // A press that moves less than 4 points is a click.
        QTest::mousePress(canvas, Qt::LeftButton, {}, a);
        // The move is 2 points each way, about 2.8 in a straight line. It must put the candidate
        // back and not draw a box.
        QTest::mouseMove(canvas, a + QPoint(2, 2));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, a + QPoint(2, 2));
        QVERIFY(s->pages->at(0).candidates.at(0).adopted);

        // A drag over the picture adds a box in pixels; a narrow one adds none.
        const QRectF frame = canvas->pictureFrame();
        const double k = canvas->pointsPerPixel();
        // Takes picture pixels and turns them into canvas points: the frame's corner plus pixel
        // times k. The stop halfway lets the drag rectangle appear before the release, which must
        // clear it again.
        auto drag = [&](QPointF fromPixel, QPointF toPixel) {
            const QPoint from = (frame.topLeft() + fromPixel * k).toPoint();
            const QPoint to = (frame.topLeft() + toPixel * k).toPoint();
            QTest::mousePress(canvas, Qt::LeftButton, {}, from);
            QTest::mouseMove(canvas, (from + to) / 2);
            QVERIFY(sheet->dragRect().has_value());
            QTest::mouseMove(canvas, to);
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
            QVERIFY(!sheet->dragRect().has_value());
        };
        drag({250, 150}, {300, 200});
        QCOMPARE(s->manualBoxes->size(), 1);
        const QRectF box = s->manualBoxes->at(0).rect;
        // Both ends were rounded to whole points, so the box may differ from 250 and 50 by a
        // little under 2 points, which is 2 / k pixels. At k = 2 that allows 1.01 pixels.
        QVERIFY(std::abs(box.left() - 250) < 2 / k + 0.01 && std::abs(box.width() - 50) < 2 / k + 0.01);
        // The height of 70 pixels doesn't help: one side that is too small is enough to drop the
        // box.
        drag({250, 220}, {256, 290}); // 6 pixels wide
        QCOMPARE(s->manualBoxes->size(), 1);
        const QPoint manual = centreOf(canvas->manualBox(0));
        QCOMPARE(canvas->helpAt(manual), QStringLiteral("手で囲んだ所（クリックで外す）"));

        // On page 2 the box of page 1 is neither drawn nor hit.
        sheet->nextButton()->click();
        QCOMPARE(sheet->pageIndex(), 1);
        // The sheet changes its page at once; the canvas may follow later, so the hit test waits
        // for it.
        QTRY_COMPARE(canvas->pageIndex(), 1);
        QVERIFY(!canvas->hitAt(manual) || canvas->hitAt(manual)->kind != RedactionPageCanvas::Hit::manual);
        // Undo of the box drawn on page 1 goes back to page 1; redo keeps it there.
        QTest::keyClick(RedactionWindow::shared().window(), Qt::Key_Z, Qt::ControlModifier);
        // The undo was given on page 2 but changes page 1, so the sheet moves to where the change
        // can be seen.
        QTRY_COMPARE(sheet->pageIndex(), 0);
        QVERIFY(s->manualBoxes->isEmpty());
        QTest::keyClick(RedactionWindow::shared().window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(s->manualBoxes->size(), 1);
        // Clicking the box removes it; a box above a candidate takes the click.
        QTRY_COMPARE(canvas->pageIndex(), 0);
        // Covers x 40 to 70 of candidate a, which runs from 40 to 200, so a click at its centre
        // lies in both. The box must go, taking the count from 2 to 1, and a must stay adopted.
        s->addManualBox(1, QRectF(40, 90, 30, 25));
        QTest::mouseClick(canvas, Qt::LeftButton, {}, centreOf(canvas->manualBox(1)));
        QCOMPARE(s->manualBoxes->size(), 1);
        QVERIFY(s->pages->at(0).candidates.at(0).adopted);
    }

    void aPageWithoutPictureShowsTheWarning()
    {
        // `missing` counts from 1, so this is the page that goToPage(1) shows.
        const auto s = session({{}, {}}, {2});
        RedactionSheet* sheet = openSheet(s);
        QTRY_VERIFY(!sheet->showsWarning() && sheet->canvas()->pageIndex() == 0);
        sheet->goToPage(1);
        QTRY_VERIFY(sheet->showsWarning());
        // A page that can't be shown warns the user but doesn't block either way out.
        QVERIFY(sheet->confirmButton()->isEnabled() && sheet->cancelButton()->isEnabled());
        shoot(RedactionWindow::shared().window(), QStringLiteral("redaction_no_picture"));
        // The drag rectangle stays for the page already shown and goes with a page change.
        sheet->canvas()->setDragRect(QRectF(1, 1, 5, 5));
        sheet->goToPage(1);
        QVERIFY(sheet->dragRect());
        sheet->goToPage(0);
        QVERIFY(!sheet->dragRect());
    }

    void theWindowFollowsTheSession()
    {
        int cancels = 0, confirms = 0, closes = 0, laterCloses = 0;
        const auto first = session({{candidate("a", "tel", {40, 90, 200, 115})}, {}});
        RedactionSheet* sheet = openSheet(first, [&] { ++cancels; }, [&] { ++confirms; }, [&] { ++closes; });
        QWidget* window = RedactionWindow::shared().window();
        // Moves page and zoom away from their defaults, so the check that a second session starts
        // afresh has something to find.
        sheet->goToPage(1);
        sheet->stepZoom(1);
        // The same session again: one window, the first actions kept.
        RedactionWindow::shared().show(first, {}, {}, [&] { ++laterCloses; });
        QCOMPARE(RedactionWindow::shared().window(), window);
        sheet->cancelButton()->click();
        QTest::keyClick(window, Qt::Key_Escape);
        // One from the button and one from Escape; both call the first cancel action even though
        // the second show() passed an empty one.
        QTRY_COMPARE(cancels, 2);
        sheet->confirmButton()->click();
        QCOMPARE(confirms, 1);
        // A new session closes the old window quietly and starts afresh.
        const auto second = session({{}, {}});
        // Both sessions report to the same counter. It must still be 0 after the swap, so the 1
        // further down can only come from the user's close of the second window.
        sheet = openSheet(second, {}, {}, [&] { ++closes; });
        QVERIFY(RedactionWindow::shared().window() != window);
        QCOMPARE(sheet->pageIndex(), 0);
        QCOMPARE(sheet->zoomChoice(), std::nullopt);
        QCOMPARE(closes, 0);
        // The user's close is reported once; no session closes quietly.
        RedactionWindow::shared().window()->close();
        QCOMPARE(closes, 1);
        QVERIFY(!RedactionWindow::shared().window());
        RedactionWindow::shared().show(nullptr, {}, {}, {});
        QCOMPARE(closes, 1);
        QCOMPARE(laterCloses, 0);
    }

    void theFrameIsKeptForTheNextReview()
    {
        openSheet(session({{}}));
        QWidget* window = RedactionWindow::shared().window();
        // With the saved frame removed in init(), the size comes from the default for the visible
        // screen.
        QCOMPARE(window->size(),
                 RedactionGeometry::defaultWindowFrame(RedactionWindow::visibleScreenFrame()).size().toSize());
        QCOMPARE(window->minimumSize(), QSize(760, 640));
        QTest::keyClick(window, Qt::Key_F11);
        QTRY_VERIFY(window->isFullScreen());
        QTest::keyClick(window, Qt::Key_F11);
        // Full screen has to be over before the resize, so that 900 × 700 is applied to the normal
        // window. That size is above the minimum of 760 × 640 and therefore isn't widened.
        QTRY_VERIFY(!window->isFullScreen());
        window->resize(900, 700);
        // Gives the resize time to reach the window before it closes and its frame is kept.
        QTest::qWait(50);
        RedactionWindow::shared().show(nullptr, {}, {}, {});
        QTRY_VERIFY(!RedactionWindow::shared().window());
        QVERIFY(openUserDefaults()->contains(RedactionWindow::frameKey));
        openSheet(session({{}}));
        QCOMPARE(RedactionWindow::shared().window()->size(), QSize(900, 700));
    }

    void theStartButtonRunsTheReviewThroughTheWindow_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("confirm") << "confirm";
        QTest::newRow("cancel button") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("window closed") << "close";
        // Has no branch of its own in the test: it falls to the last else, which uses the main
        // window's cancel button.
        QTest::newRow("run cancelled") << "cancelRun";
    }
    void theStartButtonRunsTheReviewThroughTheWindow()
    {
        QFETCH(QString, way);
        const QString log = root->path() + QStringLiteral("/starts.jsonl");
        const QString image = root->path() + QStringLiteral("/page.png");
        pagePicture(QStringLiteral("申込書")).save(image);
        const QString output = root->path() + QStringLiteral("/exported.pdf");
        OriscaTest::writeScannedPage(output, {QStringLiteral("申込書")});
        OriscaTest::writeFile(root->path() + QStringLiteral("/plan.json"),
                              QJsonDocument(QJsonObject{{"log", log},
                                                        {"image", image},
                                                        {"output", output},
                                                        {"candidates", candidatesFile({{candidate("a", "tel", {40, 90, 200, 115}),
                                                                                        candidate("b", "name", {40, 40, 120, 65})}})}})
                                  .toJson());
        // The engine finds its plan through the environment. Each row writes a plan in its own
        // folder, so the path is set again every time.
        qputenv("ORISCA_REDACT_ENGINE_PLAN", QFile::encodeName(root->path() + QStringLiteral("/plan.json")));
        QVERIFY(!OriscaTest::installEngine(root->path(), OriscaTest::fixturesDir() + QStringLiteral("/run_engines/redact_engine.py"))
                     .isEmpty());
        const QString input = root->path() + QStringLiteral("/申込書.pdf");
        OriscaTest::writeScannedPage(input, {QStringLiteral("申込書")});

        ConversionViewModel model(OriscaTest::runServices());
        MainWindow main(model, AppSettings::shared());
        installRedactionReview(main);
        main.show();
        Job job;
        job.input = input;
        model.jobs = QList<Job>{job};
        main.redactionBox()->click();
        QVERIFY(model.redactionMode.get());
        main.startButton()->click();
        // The engine has to start and deliver the candidates before the review can open, hence the
        // long limit.
        QTRY_VERIFY_WITH_TIMEOUT(RedactionWindow::shared().window(), 20000);
        AnswerCounter answers;
        // Only now is a review waiting, so there is a continuation to wrap. It must happen before
        // any of the ways out is taken.
        answers.wrap(model);
        RedactionSheet* sheet = RedactionWindow::shared().sheet();
        QTRY_VERIFY(sheet->canvas()->pointsPerPixel() > 0);
        QWidget* window = RedactionWindow::shared().window();

        if (way == QStringLiteral("confirm")) {
            // Take b out, draw one box, undo and redo it, then confirm.
            RedactionPageCanvas* canvas = sheet->canvas();
            // Index 1 is b, in the order of the plan. This leaves a as the only adopted candidate.
            QTest::mouseClick(canvas, Qt::LeftButton, {}, centreOf(canvas->candidateBox(1)));
            const QRectF frame = canvas->pictureFrame();
            const double k = canvas->pointsPerPixel();
            const QPoint from = (frame.topLeft() + QPointF(300, 200) * k).toPoint();
            const QPoint to = (frame.topLeft() + QPointF(350, 250) * k).toPoint();
            QTest::mousePress(canvas, Qt::LeftButton, {}, from);
            QTest::mouseMove(canvas, (from + to) / 2);
            QTest::mouseMove(canvas, to);
            QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
            // Undo takes back only the last step, the drawn box; b stays out. After the redo the
            // session holds a and the box, the two boxes expected at the end.
            QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
            QTRY_VERIFY(model.redactionSession.get()->manualBoxes->isEmpty());
            QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_COMPARE(model.redactionSession.get()->manualBoxes->size(), 1);
            sheet->confirmButton()->click();
        } else if (way == QStringLiteral("cancel")) {
            sheet->cancelButton()->click();
        } else if (way == QStringLiteral("escape")) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else if (way == QStringLiteral("close")) {
            window->close();
        } else {
            main.cancelOrClearButton()->click();
        }
        QTRY_VERIFY(!RedactionWindow::shared().window());
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 20000);
        // Answering also closes the window, and that close must not count as a second answer.
        QCOMPARE(answers.count, 1);
        QCOMPARE(answers.last, std::optional<bool>(way == QStringLiteral("confirm")));
        const QList<QJsonObject> starts = OriscaTest::jsonLines(log);
        // Each way except confirm puts the job back to pending, and the engine has been started
        // only once, for the detection.
        if (way != QStringLiteral("confirm")) {
            QVERIFY(std::holds_alternative<JobStates::pending>(model.jobs->at(0).state));
            QCOMPARE(starts.size(), 1);
            return;
        }
        QVERIFY(std::holds_alternative<JobStates::done>(model.jobs->at(0).state));
        // The second start is the one that blacks out; it carries the boxes the user settled on.
        QCOMPARE(starts.size(), 2);
        const QJsonArray boxes = starts[1].value("boxes").toObject().value("boxes").toArray();
        QCOMPARE(boxes.size(), 2);
        // The adopted candidate comes first with its bbox unchanged, then the drawn box.
        QCOMPARE(boxes[0].toObject().value("bbox").toArray(), (QJsonArray{40, 90, 200, 115}));
        const QJsonArray drawn = boxes[1].toObject().value("bbox").toArray();
        // Checks the left edge near 300 and the bottom near 250; the 2 pixels allow for the mouse
        // positions being rounded to whole points.
        QVERIFY(std::abs(drawn[0].toDouble() - 300) <= 2 && std::abs(drawn[3].toDouble() - 250) <= 2);
    }
};

// The moc file is included after this because the Q_OBJECT class is defined in the .cpp itself,
// not in a header.
ORISCA_TEST_MAIN(RedactionWindowTest)
#include "tst_redaction_window.moc"
