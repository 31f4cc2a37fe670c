// The line review: page navigation, frames that select lines, the editor
// that writes pending corrections without fighting the typing, the read-only
// review, the candidate menu, the corrections panel's states and texts, the
// warning panels and the two arrangements of the controls.

#include "common/test_env.h"

#include "widgets/theme.h"

#include "review/corrections_model.h"
#include "review/page_backdrop_store.h"
#include "review/views/line_canvas.h"
#include "review/views/ocr_overlay_view.h"
#include "review/views/register_dictionary_window.h"
#include "review/views/warning_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The position goes into both readingOrder and 記録の位置, so a line's index in its page is also the
// second number of its 行の鍵. The id is random on each call: two results built by twoPages() share
// no ids, and a test must compare selections against the result it gave the view.
OCRLine line(qint64 position, const QRectF& rect, const QString& text, bool vertical = false)
{
    OCRLine l;
    l.id = QUuid::createUuid();
    l.readingOrder = position;
    l.記録の位置 = position;
    l.rect = rect;
    l.text = text;
    l.isVertical = vertical;
    return l;
}

// Two A4 pages at 300 dpi: two lines on the first, one on the second.
OCRResultRef twoPages()
{
    OCRPage first;
    // 2480 pixels is 210 mm at 300 dpi (210 / 25.4 × 300), so the 80-pixel lines below stand for
    // body text and their drawn height can be checked against a real screen size.
    first.imageSize = QSizeF(2480, 3508);
    first.lines = {line(0, QRectF(200, 300, 900, 80), QStringLiteral("ゆうちよ銀行")),
                   line(1, QRectF(2200, 300, 90, 1200), QStringLiteral("縦に書いた行"), true)};
    OCRPage second;
    second.imageSize = QSizeF(2480, 3508);
    // A single line, at position 0 again: positions restart on each page, so a key needs the page
    // number too.
    second.lines = {line(0, QRectF(200, 2000, 900, 80), QStringLiteral("二ページ目"))};
    return std::make_shared<const OCRResult>(QList<OCRPage>{first, second});
}

// Writes one black bar per page. The painter is declared after the writer and so is destroyed
// first, which ends the document before the writer goes; the file is complete when the function
// returns.
void writePDF(const QString& path, int pages)
{
    QPdfWriter w(path);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    for (int i = 0; i < pages; ++i) {
        // A new page is asked for only between pages, since the writer starts on its first one.
        // With pages = 2 this runs once; without the test the file would begin with a blank page.
        if (i > 0)
            w.newPage();
        p.fillRect(QRect(100, 100, 400, 40), Qt::black);
    }
}

} // namespace

class OCROverlayViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString pdf;

    // A corrections model that can correct (its materials exist).
    std::shared_ptr<直す係> correctable(const OCRResultRef& result)
    {
        // The folder is the same for each call, so models made by different tests share these
        // materials. The PDF in it is a four-byte stub: it has to exist, while the picture shown
        // in the view comes from the separate `pdf`. The nullopt at the end is the place where
        // readOnlyReview() passes a reason for not correcting.
        const QString folder = dir.path() + QStringLiteral("/orisca-控え-A/直しの材料");
        QDir().mkpath(folder + QStringLiteral("/読み取りの記録"));
        OriscaTest::writeFile(folder + QStringLiteral("/最初の出来上がり.pdf"), "%PDF");
        return std::make_shared<直す係>(QUuid::createUuid(), 直しの材料{folder}, result, std::nullopt);
    }

    // The line has to be on the page being shown. Any zoom under way is finished first, because
    // the frame's centre is worked out from where the page is drawn, and a moving page would leave
    // the click beside the frame.
    static void clickLine(OCROverlayView& view, const OCRLine& l)
    {
        view.canvas()->finishAnimation();
        QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, view.canvas()->frameOf(l).center().toPoint());
    }

    // Runs the event loop until the store holds an image for the current page. A time-out marks
    // the test as failed but returns only from this helper, so the calling test goes on to its
    // next line.
    static void waitForPicture(OCROverlayView& view)
    {
        QTRY_VERIFY(std::holds_alternative<QImage>(view.backdrop()->image(view.pageIndex(), 2000)));
    }

    // The review alone in a window of the preview's default size (827 × 720),
    // shown; `active` tells whether the window became the active one.
    struct ReviewInWindow {
        QWidget window;
        // Owned by `window` once the layout has taken it in; it goes away with the window and must
        // not be deleted here.
        OCROverlayView* view = nullptr;
        bool active = false;

        ReviewInWindow(const QString& pdf, const OCRResultRef& result, std::shared_ptr<直す係> model)
        {
            auto* layout = new QVBoxLayout(&window);
            // Without margins the view gets the full 827 × 720, which the size checks on the
            // canvas depend on.
            layout->setContentsMargins(0, 0, 0, 0);
            view = new OCROverlayView(pdf, result, std::move(model));
            layout->addWidget(view);
            window.resize(827, 720);
            window.show();
            // Waits for activation and keeps the answer instead of failing, as a constructor
            // cannot stop the test. Tests that send keys check it first, since keyboard focus
            // needs an active window.
            active = QTest::qWaitForWindowActive(&window);
        }
    };

private slots:
    // One two-page PDF serves all the tests, which only read it.
    void initTestCase()
    {
        pdf = dir.path() + QStringLiteral("/out.pdf");
        writePDF(pdf, 2);
    }

    void pagesAndToggles()
    {
        const OCRResultRef result = twoPages();
        OCROverlayView view(pdf, result, correctable(result));
        view.resize(900, 700);
        view.show();
        waitForPicture(view);
        QVERIFY(view.pageLabel()->isVisibleTo(&view));
        QCOMPARE(view.pageLabel()->text(), QStringLiteral("1 / 2"));
        QVERIFY(!view.previousButton()->isEnabled());
        QCOMPARE(view.hintLabel()->text(), QStringLiteral("2 個の認識領域。枠をクリックすると読み取った内容が出ます。"));

        clickLine(view, result->pages[0].lines[0]);
        QVERIFY(view.selected());
        view.nextButton()->click();
        QCOMPARE(view.pageLabel()->text(), QStringLiteral("2 / 2"));
        QVERIFY(!view.nextButton()->isEnabled());
        QCOMPARE(view.selected(), std::nullopt); // changing the page clears the selection

        // Hiding the frames also takes away the order toggle and makes them deaf to the mouse:
        // frameOf() still gives the line's place, but lineAt() finds nothing there.
        view.boxesToggle()->setChecked(false);
        QVERIFY(!view.orderToggle()->isEnabled());
        QCOMPARE(view.canvas()->lineAt(view.canvas()->frameOf(result->pages[1].lines[0]).center()), std::nullopt);

        // A one-page record has no page controls.
        OCRPage only = result->pages[0];
        // The PDF behind this view still has two pages. The controls vanish because the record has
        // one, so it is the record that decides how many pages can be visited.
        const auto single = std::make_shared<const OCRResult>(QList<OCRPage>{only});
        OCROverlayView one(pdf, single, correctable(single));
        one.show();
        QVERIFY(!one.pageLabel()->isVisibleTo(&one));
    }

    // The keyboard alone: the page takes the focus, the arrows move between
    // the lines in reading order, Return edits the selected one, Escape goes
    // back to the page, Tab reaches "PDFに反映" and Space applies.
    void keyboardWalk()
    {
        const OCRResultRef result = twoPages();
        const auto model = correctable(result);
        ReviewInWindow shown(pdf, result, model);
        QVERIFY(shown.active);
        OCROverlayView* view = shown.view;
        waitForPicture(*view);
        LineCanvas* canvas = view->canvas();
        // The focus arrives through the event loop after the window is shown, hence the retrying
        // check.
        QTRY_VERIFY(canvas->hasFocus());
        const OCRPage& page = result->pages[0];

        QTest::keyClick(canvas, Qt::Key_Down);
        QCOMPARE(view->selected(), page.lines[0].id);
        QVERIFY(canvas->hasFocus());
        QTest::keyClick(canvas, Qt::Key_Right);
        QCOMPARE(view->selected(), page.lines[1].id);
        QTest::keyClick(canvas, Qt::Key_Down); // the last line stays
        QCOMPARE(view->selected(), page.lines[1].id);
        QTest::keyClick(canvas, Qt::Key_Up);
        QCOMPARE(view->selected(), page.lines[0].id);

        QTest::keyClick(canvas, Qt::Key_Return);
        QTRY_VERIFY(view->lineField()->hasFocus());
        // Return selects the whole text, so the text committed next replaces the line. With a bare
        // cursor it would be inserted beside the old reading.
        QCOMPARE(view->lineField()->selectedText(), QStringLiteral("ゆうちよ銀行"));
        // Typed through the input method, as Japanese is.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("ゆうちょ銀行"));
        QApplication::sendEvent(view->lineField(), &typed);
        QCOMPARE(view->lineField()->text(), QStringLiteral("ゆうちょ銀行"));
        // The commit replaces all six characters at once and still counts as one draft, since
        // drafts are kept per line.
        QCOMPARE(model->下書き->size(), 1);
        QTest::keyClick(view->lineField(), Qt::Key_Escape);
        QTRY_VERIFY(canvas->hasFocus());
        QVERIFY(shown.window.isVisible());
        QTest::keyClick(canvas, Qt::Key_Down);
        QCOMPARE(view->selected(), page.lines[1].id);

        // On to the apply button with Tab.
        for (int i = 0; i < 20 && QApplication::focusWidget() != view->applyButton(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The loop gives up after 20 presses, so a Tab chain that misses the button fails here
        // instead of running for ever.
        QCOMPARE(QApplication::focusWidget(), view->applyButton());
        QTest::keyClick(view->applyButton(), Qt::Key_Space);
        QTRY_VERIFY(model->知らせ->has_value()); // handed over (here no run takes it: the job is gone)
    }

    // At the preview's default size the page fills the width: a line of body
    // text (80 pixels of a 300 dpi page) is drawn at least 14 pixels high.
    // Ctrl+wheel, Ctrl++, Ctrl+− and Ctrl+0 zoom; a page still being drawn
    // says so.
    void pageFillsTheWidthAndZooms()
    {
        const OCRResultRef result = twoPages();
        ReviewInWindow shown(pdf, result, correctable(result));
        QVERIFY(shown.active);
        OCROverlayView* view = shown.view;
        waitForPicture(*view);
        LineCanvas* canvas = view->canvas();
        canvas->finishAnimation();
        const OCRLine& body = result->pages[0].lines[0];
        // The line is 80 of the page's 2480 pixels, so 14 pixels of height need the page drawn at
        // least 434 pixels wide (14 × 2480 / 80).
        QVERIFY2(canvas->frameOf(body).height() >= 14, qPrintable(QString::number(canvas->frameOf(body).height())));
        QCOMPARE(canvas->shownRect().width(), double(canvas->width() - 2 * LineCanvas::padding));

        const double width = canvas->shownRect().width();
        QTest::keyClick(canvas, Qt::Key_Plus, Qt::ControlModifier);
        canvas->finishAnimation();
        // The bound of 1.2 leaves the exact zoom step open. What is fixed is that one step out
        // undoes one step in, checked just below by comparing with the starting width.
        QVERIFY(canvas->shownRect().width() > width * 1.2);
        QTest::keyClick(canvas, Qt::Key_Minus, Qt::ControlModifier);
        canvas->finishAnimation();
        QCOMPARE(canvas->shownRect().width(), width);
        // An angle delta of 120 is one notch of an ordinary wheel. The zoom is back at the
        // starting width here, so the same 1.2 bound applies as for the key.
        QWheelEvent in(QPointF(50, 50), canvas->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &in);
        canvas->finishAnimation();
        QVERIFY(canvas->shownRect().width() > width * 1.2);
        QTest::keyClick(canvas, Qt::Key_0, Qt::ControlModifier);
        canvas->finishAnimation();
        // Ctrl+0 does not return to the starting view, which fills the width; it makes the page
        // fit in height as well. The half pixel allows for rounding.
        QVERIFY(canvas->shownRect().height() <= canvas->height() - 2 * LineCanvas::padding + 0.5); // the whole page

        // The second page, asked for now, is being drawn.
        view->nextPage();
        // The drawing may already be done by now, so the loading state is checked only while the
        // store has no image for page index 1.
        if (!std::holds_alternative<QImage>(view->backdrop()->image(1, 2000)))
            QVERIFY(canvas->isLoading());
        waitForPicture(*view);
        QTRY_VERIFY(!canvas->isLoading());
    }

    void editingALine()
    {
        const OCRResultRef result = twoPages();
        const auto model = correctable(result);
        OCROverlayView view(pdf, result, model);
        view.resize(900, 700);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        waitForPicture(view);
        const OCRLine& first = result->pages[0].lines[0];
        // targetRect() is where the page will rest when its animation ends, so the zoom can be
        // compared straight after the click without waiting for the movement.
        const QRectF fitted = view.canvas()->targetRect();
        clickLine(view, first);

        QCOMPARE(view.lineField()->text(), QStringLiteral("ゆうちよ銀行"));
        QTRY_VERIFY(view.lineField()->hasFocus());
        QVERIFY(view.canvas()->targetRect().width() > fitted.width()); // zoomed to the line
        QVERIFY(!view.revertButton()->isEnabled());
        QVERIFY(!view.engineTextLabel()->isVisible());

        // Typing: every edit is a pending correction, and the field keeps
        // what and where the user types.
        view.lineField()->setCursorPosition(3);
        // Cursor position 3 stands between ち and よ, so this removes the full-size よ alone. The
        // small ょ then goes in at 3 and leaves the cursor at 4.
        view.lineField()->del();
        // A press with key code 0 and only text: the field inserts the text of the event, so no
        // real key for ょ is needed.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ょ"));
        QApplication::sendEvent(view.lineField(), &typed);
        QCOMPARE(view.lineField()->text(), QStringLiteral("ゆうちょ銀行"));
        // Each edit changes the model, and the model's change comes back to the view. Writing the
        // text into the field again would throw the cursor to the end, at 6; position 4 shows that
        // typing in mid-line is left alone.
        QCOMPARE(view.lineField()->cursorPosition(), 4);
        // In a key the page counts from 1 and the line from 0, so {1, 0} is pages[0].lines[0].
        QCOMPARE(model->下書き->value(行の鍵{1, 0}), QStringLiteral("ゆうちょ銀行"));
        QCOMPARE(view.canvas()->colourOf(first), overlayFrameColour(直す係::行の様子::まだ入れていない, false));
        QVERIFY(view.revertButton()->isEnabled());
        QCOMPARE(view.engineTextLabel()->text(), QStringLiteral("読み取った文字：ゆうちよ銀行"));
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("直した行が1行あります。まだPDFには入っていません（紫の枠）。"));
        QVERIFY(view.applyButton()->isEnabled());

        // Reverting removes the draft altogether instead of storing the engine's text as a new
        // one, so the line no longer counts as corrected.
        view.revertButton()->click();
        QVERIFY(model->下書き->isEmpty());
        QCOMPARE(view.lineField()->text(), QStringLiteral("ゆうちよ銀行"));

        // A click on the picture between frames clears the selection.
        view.canvas()->finishAnimation();
        QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, view.canvas()->shownRect().bottomLeft().toPoint() + QPoint(LineCanvas::padding + 5, LineCanvas::padding - 5));
        QCOMPARE(view.selected(), std::nullopt);
    }

    void readOnlyReview()
    {
        const OCRResultRef result = twoPages();
        // No materials, but a reason: the model cannot correct, and the reason takes the place of
        // the status text.
        const auto model = std::make_shared<直す係>(QUuid::createUuid(), std::nullopt, result,
                                                   QStringLiteral("この紙は、ここでは直せません。"));
        OCROverlayView view(pdf, result, model);
        view.resize(900, 700);
        view.show();
        waitForPicture(view);
        const QRectF fitted = view.canvas()->targetRect();
        clickLine(view, result->pages[0].lines[1]);
        QCOMPARE(view.readOnlyText()->text(), QStringLiteral("縦に書いた行"));
        QVERIFY(view.readOnlyText()->isVisible());
        QCOMPARE(view.canvas()->targetRect().size(), fitted.size()); // no zoom (a line out of view is scrolled to)
        QVERIFY(!view.lineField()->hasFocus());
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("この紙は、ここでは直せません。"));
        QVERIFY(!view.applyButton()->isVisible());

        // Without a reason and without materials: no corrections panel.
        OCROverlayView bare(pdf, result, nullptr);
        bare.show();
        QVERIFY(!bare.statusLabel()->isVisible());
    }

    void candidatesMenu()
    {
        const OCRResultRef result = twoPages();
        const auto model = correctable(result);
        OCROverlayView view(pdf, result, model);
        view.resize(900, 700);
        view.show();
        // nullopt means the count is not finished, which the button's text tells apart from a
        // finished list.
        model->候補たち = std::nullopt;
        QCOMPARE(view.candidateMenuButton()->text(), QStringLiteral("読み違いの候補（数えています）"));
        QVERIFY(!view.candidateMenuButton()->isEnabled());

        QList<読み違いの候補> many;
        for (int i = 0; i < 120; ++i)
            many << 読み違いの候補{QStringLiteral("少%1").arg(i), QStringLiteral("多%1").arg(i), 1, 2, 3, 行の鍵{2, 0}};
        // The view follows the assignment at once; the checks below run without the event loop
        // turning in between.
        model->候補たち = many;
        QCOMPARE(view.candidateMenuButton()->text(), QStringLiteral("読み違いの候補（120）"));
        // The button counts all 120 candidates while the menu stops at menuLimit entries.
        QCOMPARE(view.candidateMenu()->actions().size(), OCROverlayView::menuLimit);
        QCOMPARE(view.candidateMenu()->actions().first()->text(), QStringLiteral("少0 → 多0（2ページ）"));
        view.candidateMenu()->actions().first()->trigger();
        // The candidate's key is {2, 0}, and page 2 of the key is page index 1. Choosing it
        // changes the page first and then selects the line there.
        QCOMPARE(view.pageIndex(), 1);
        QCOMPARE(view.selected(), std::optional<QUuid>(result->pages[1].lines[0].id));
        QCOMPARE(view.lineField()->text(), QStringLiteral("二ページ目"));
        // A key the record does not have changes nothing.
        view.jumpTo(行の鍵{1, 7});
        // Page 1 exists but holds only positions 0 and 1. The view stays on index 1, so the line
        // is looked up before any page change is made.
        QCOMPARE(view.pageIndex(), 1);
    }

    void whileApplyingTheControlsWait()
    {
        const OCRResultRef result = twoPages();
        const auto model = correctable(result);
        OCROverlayView view(pdf, result, model);
        view.show();
        clickLine(view, result->pages[0].lines[0]);
        model->下書きにする(行の鍵{1, 0}, QStringLiteral("ゆうちょ銀行"));
        model->反映済みにする({行の直し{1, 1, "縦に書いた行", "縦書きの行"}});
        // The draft is set again after the applied correction, so there is pending work for the
        // apply button whatever the call between did to the drafts.
        model->下書きにする(行の鍵{1, 0}, QStringLiteral("ゆうちょ銀行"));
        model->候補たち = QList<読み違いの候補>{読み違いの候補{"a", "b", 1, 2, 2, 行の鍵{1, 0}}};
        // Both buttons are usable before 反映中 is set, so their being disabled below comes from that
        // flag and not from a lack of work.
        QVERIFY(view.applyButton()->isEnabled() && view.registerButton()->isEnabled());
        model->反映中 = true;
        for (QWidget* w : QList<QWidget*>{view.lineField(), view.revertButton(), view.candidateMenuButton(),
                                          view.registerButton(), view.clearButton(), view.applyButton()})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("直しをPDFに入れています…"));
        QVERIFY(view.nextButton()->isEnabled()); // navigation stays usable
        model->反映中 = false;
        model->知らせ = 直す係::知らせの中身{直す係::知らせの中身::種類::注意, QStringLiteral("注意の文")};
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("注意の文"));
        QCOMPARE(view.statusLabel()->palette().color(QPalette::WindowText), Theme::caution());

        view.clearButton()->click();
        QVERIFY(model->下書き->isEmpty());
        // Clearing drops the drafts, and the register window can still be opened with none left.
        view.registerButton()->click();
        QVERIFY(view.registerWindow());
        view.registerWindow()->reject();
        // The window is let go in the event loop after it is rejected, so the pointer becomes null
        // a little later.
        QTRY_VERIFY(!view.registerWindow());
    }

    void warningsInPlaceOfThePicture()
    {
        const OCRResultRef result = twoPages();
        OCROverlayView missing(dir.path() + QStringLiteral("/gone.pdf"), result, correctable(result));
        missing.show();
        QTRY_VERIFY(missing.pictureWarning()->isVisible());
        // Only the opening sentence is compared; what follows it is left open.
        QVERIFY(missing.pictureWarning()->message().startsWith(QStringLiteral("出来上がったPDFが見つかりません。")));
        QVERIFY(!missing.boxesToggle()->isEnabled());
        QVERIFY(!missing.hintLabel()->isVisible());

        const auto empty = std::make_shared<const OCRResult>(QList<OCRPage>{});
        OCROverlayView noRecord(pdf, empty, nullptr);
        noRecord.show();
        // The PDF is fine here and the record is empty, so the warning can come from the record
        // alone. It is there right after show(), unlike the missing file, which has to be waited
        // for.
        QCOMPARE(noRecord.pictureWarning()->message(), QStringLiteral("1ページ目の読み取りの記録がありません。"));
    }

    void controlsTakeOneRowOrTwo()
    {
        const OCRResultRef result = twoPages();
        OCROverlayView view(pdf, result, correctable(result));
        view.resize(1000, 700);
        view.show();
        QTRY_VERIFY(view.controlsAreWide());
        view.resize(420, 700);
        QTRY_VERIFY(!view.controlsAreWide());
        // geometry() is relative to the parent. If both buttons share a parent their own tops tell
        // the rows apart; if each row is a widget of its own, the tops of the parents do.
        QVERIFY(view.applyButton()->geometry().top() > view.candidateMenuButton()->geometry().top()
                || view.applyButton()->parentWidget()->geometry().top()
                       > view.candidateMenuButton()->parentWidget()->geometry().top());
    }
};

ORISCA_TEST_MAIN(OCROverlayViewTest)
#include "tst_ocr_overlay_view.moc"
