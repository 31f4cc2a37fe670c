// The line review: page navigation, frames that select lines, the editor
// that writes pending corrections without fighting the typing, the read-only
// review, the candidate menu, the corrections panel's states and texts, the
// warning panels and the two arrangements of the controls.

#include "common/test_env.h"

#include "app/theme.h"

#include "review/corrections_model.h"
#include "review/page_backdrop_store.h"
#include "review/views/line_canvas.h"
#include "review/views/ocr_overlay_view.h"
#include "review/views/register_dictionary_window.h"
#include "review/views/warning_panel.h"

#include <QApplication>
#include <QCheckBox>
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

namespace {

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
    first.imageSize = QSizeF(2480, 3508);
    first.lines = {line(0, QRectF(200, 300, 900, 80), QStringLiteral("ゆうちよ銀行")),
                   line(1, QRectF(2200, 300, 90, 1200), QStringLiteral("縦に書いた行"), true)};
    OCRPage second;
    second.imageSize = QSizeF(2480, 3508);
    second.lines = {line(0, QRectF(200, 2000, 900, 80), QStringLiteral("二ページ目"))};
    return std::make_shared<const OCRResult>(QList<OCRPage>{first, second});
}

void writePDF(const QString& path, int pages)
{
    QPdfWriter w(path);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    for (int i = 0; i < pages; ++i) {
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
        const QString folder = dir.path() + QStringLiteral("/orisca-控え-A/直しの材料");
        QDir().mkpath(folder + QStringLiteral("/読み取りの記録"));
        OriscaTest::writeFile(folder + QStringLiteral("/最初の出来上がり.pdf"), "%PDF");
        return std::make_shared<直す係>(QUuid::createUuid(), 直しの材料{folder}, result, std::nullopt);
    }

    static void clickLine(OCROverlayView& view, const OCRLine& l)
    {
        view.canvas()->finishAnimation();
        QTest::mouseClick(view.canvas(), Qt::LeftButton, {}, view.canvas()->frameOf(l).center().toPoint());
    }

    static void waitForPicture(OCROverlayView& view)
    {
        QTRY_VERIFY(std::holds_alternative<QImage>(view.backdrop()->image(view.pageIndex(), 2000)));
    }

private slots:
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

        view.boxesToggle()->setChecked(false);
        QVERIFY(!view.orderToggle()->isEnabled());
        QCOMPARE(view.canvas()->lineAt(view.canvas()->frameOf(result->pages[1].lines[0]).center()), std::nullopt);

        // A one-page record has no page controls.
        OCRPage only = result->pages[0];
        const auto single = std::make_shared<const OCRResult>(QList<OCRPage>{only});
        OCROverlayView one(pdf, single, correctable(single));
        one.show();
        QVERIFY(!one.pageLabel()->isVisibleTo(&one));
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
        view.lineField()->del();
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ょ"));
        QApplication::sendEvent(view.lineField(), &typed);
        QCOMPARE(view.lineField()->text(), QStringLiteral("ゆうちょ銀行"));
        QCOMPARE(view.lineField()->cursorPosition(), 4);
        QCOMPARE(model->下書き->value(行の鍵{1, 0}), QStringLiteral("ゆうちょ銀行"));
        QCOMPARE(view.canvas()->colourOf(first), overlayFrameColour(直す係::行の様子::まだ入れていない, false));
        QVERIFY(view.revertButton()->isEnabled());
        QCOMPARE(view.engineTextLabel()->text(), QStringLiteral("読み取った文字：ゆうちよ銀行"));
        QCOMPARE(view.statusLabel()->text(), QStringLiteral("直した行が1行あります。まだPDFには入っていません（紫の枠）。"));
        QVERIFY(view.applyButton()->isEnabled());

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
        QCOMPARE(view.canvas()->targetRect(), fitted); // no zoom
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
        model->候補たち = std::nullopt;
        QCOMPARE(view.candidateMenuButton()->text(), QStringLiteral("読み違いの候補（数えています）"));
        QVERIFY(!view.candidateMenuButton()->isEnabled());

        QList<読み違いの候補> many;
        for (int i = 0; i < 120; ++i)
            many << 読み違いの候補{QStringLiteral("少%1").arg(i), QStringLiteral("多%1").arg(i), 1, 2, 3, 行の鍵{2, 0}};
        model->候補たち = many;
        QCOMPARE(view.candidateMenuButton()->text(), QStringLiteral("読み違いの候補（120）"));
        QCOMPARE(view.candidateMenu()->actions().size(), OCROverlayView::menuLimit);
        QCOMPARE(view.candidateMenu()->actions().first()->text(), QStringLiteral("少0 → 多0（2ページ）"));
        view.candidateMenu()->actions().first()->trigger();
        QCOMPARE(view.pageIndex(), 1);
        QCOMPARE(view.selected(), std::optional<QUuid>(result->pages[1].lines[0].id));
        QCOMPARE(view.lineField()->text(), QStringLiteral("二ページ目"));
        // A key the record does not have changes nothing.
        view.jumpTo(行の鍵{1, 7});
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
        model->下書きにする(行の鍵{1, 0}, QStringLiteral("ゆうちょ銀行"));
        model->候補たち = QList<読み違いの候補>{読み違いの候補{"a", "b", 1, 2, 2, 行の鍵{1, 0}}};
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
        view.registerButton()->click();
        QVERIFY(view.registerWindow());
        view.registerWindow()->reject();
        QTRY_VERIFY(!view.registerWindow());
    }

    void warningsInPlaceOfThePicture()
    {
        const OCRResultRef result = twoPages();
        OCROverlayView missing(dir.path() + QStringLiteral("/gone.pdf"), result, correctable(result));
        missing.show();
        QTRY_VERIFY(missing.pictureWarning()->isVisible());
        QVERIFY(missing.pictureWarning()->message().startsWith(QStringLiteral("出来上がったPDFが見つかりません。")));
        QVERIFY(!missing.boxesToggle()->isEnabled());
        QVERIFY(!missing.hintLabel()->isVisible());

        const auto empty = std::make_shared<const OCRResult>(QList<OCRPage>{});
        OCROverlayView noRecord(pdf, empty, nullptr);
        noRecord.show();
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
        QVERIFY(view.applyButton()->geometry().top() > view.candidateMenuButton()->geometry().top()
                || view.applyButton()->parentWidget()->geometry().top()
                       > view.candidateMenuButton()->parentWidget()->geometry().top());
    }
};

ORISCA_TEST_MAIN(OCROverlayViewTest)
#include "tst_ocr_overlay_view.moc"
