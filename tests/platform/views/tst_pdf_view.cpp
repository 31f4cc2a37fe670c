// The PDF view: pages fitted to its width, drawn off the main thread and
// kept only near the view, text selected by dragging (down the columns of
// vertical writing) and copied with Ctrl+C, the file opened again after it
// was replaced, and files that are not PDFs never blocking it.

#include "common/test_env.h"

#include "engine_bridge/engine_location.h"
#include "foundation/paths.h"
#include "platform/views/pdf_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMouseEvent>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// A PDF with real text: each page holds the given lines, 40 points apart.
void writeTextPDF(const QString& path, const QList<QStringList>& pages)
{
    QPdfWriter w(path);
    // At 72 dots per inch one painter unit is one PDF point, so the positions below are already in
    // the points that drag() takes.
    w.setResolution(72);
    // drag() divides by this width of 300; change both together.
    w.setPageSize(QPageSize(QSizeF(300, 200), QPageSize::Point));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    p.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The writer starts on its first page by itself. Asking for a new one at index 0 would
        // leave a blank page in front and shift every page number.
        if (i > 0)
            w.newPage();
        // The y given to drawText is the baseline: the first line stands on 40 and the second on
        // 80, with the 16-pixel letters above them.
        int y = 40;
        for (const QString& line : pages[i]) {
            p.drawText(QPoint(20, y), line);
            y += 40;
        }
    }
}

void send(QWidget* to, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    // `buttons` is the state after the event: left while pressed or moving, none on release. The
    // event is delivered directly, so the view has handled it when this function returns.
    QMouseEvent event(type, at, to->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// Drags across the view from one page point (in PDF points) to another.
void drag(PdfView& view, int fromPage, QPointF from, int toPage, QPointF to)
{
    // Scales both axes by the shown width over 300. On a page shown 360 wide the factor is 1.2, so
    // (150, 75) lands 180 right of and 90 below the page's corner. Only pages from writeTextPDF()
    // fit this.
    const auto at = [&](int page, QPointF p) {
        const QRectF r = view.pageRect(page);
        return r.topLeft() + p * (r.width() / 300.0);
    };
    send(view.viewport(), QEvent::MouseButtonPress, at(fromPage, from), Qt::LeftButton);
    send(view.viewport(), QEvent::MouseMove, at(toPage, to), Qt::LeftButton);
    send(view.viewport(), QEvent::MouseButtonRelease, at(toPage, to), Qt::NoButton);
}

} // namespace

class PdfViewTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.path() + u'/' + name; }

    static void open(PdfView& view, const QString& file)
    {
        view.setFile(file);
        // Opening and drawing both finish after setFile() has returned. Waiting for either outcome
        // keeps a refused file from using up the whole timeout.
        QTRY_VERIFY(view.isLoaded() || view.failedToOpen());
        QTRY_VERIFY(!view.isDrawing());
    }

private slots:
    void dragSelectsTextAndCtrlCCopiesIt()
    {
        writeTextPDF(path("text.pdf"), {{"Hello World", "second line"}});
        PdfView view;
        view.resize(400, 400);
        view.show();
        open(view, path("text.pdf"));
        QCOMPARE(view.pageCount(), 1);
        // Fitted to the width: 400 less the margins.
        QCOMPARE(view.pageRect(0).width(), 400.0 - 2 * PdfView::margin);

        // With baselines at 40 and 80, a y of 30 falls among the letters of the first line and 75
        // among those of the second.
        drag(view, 0, QPointF(20, 30), 0, QPointF(150, 75));
        QTRY_COMPARE(view.selectedText(), QStringLiteral("Hello World\nsecond line"));
        // Emptied first, so text left by something else cannot satisfy the comparison.
        QApplication::clipboard()->clear();
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Hello World\nsecond line"));

        // Only the first word, dragged backwards.
        drag(view, 0, QPointF(55, 32), 0, QPointF(21, 32));
        // The drag ran from x 55 back to 21, yet the text must come out in reading order.
        QTRY_COMPARE(view.selectedText(), QStringLiteral("Hello"));
        // A click clears the selection.
        send(view.viewport(), QEvent::MouseButtonPress, view.pageRect(0).center(), Qt::LeftButton);
        // Compared without polling: the press alone, with no release, has to clear the selection.
        QCOMPARE(view.selectedText(), QString());
    }

    void selectionRunsAcrossPages()
    {
        writeTextPDF(path("two.pdf"), {{"last page end"}, {"second page start"}});
        PdfView view;
        // Tall enough for both pages: a 300 × 200 page at most 400 wide is at most 267 high.
        view.resize(400, 800);
        view.show();
        open(view, path("two.pdf"));
        // From the "e" of "end" (glyphs carry no blanks) to the "d" of "second".
        const auto pages = PdfPages::open(path("two.pdf"));
        // Without blanks the first page counts "lastpage" as glyphs 0 to 7, so 8 is the "e" of
        // "end"; in "second" the "d" is glyph 5.
        drag(view, 0, pages->glyphs(0)[8].box.center(), 1, pages->glyphs(1)[5].box.center());
        QTRY_COMPARE(view.selectedText(), QStringLiteral("end\nsecond"));
    }

    void verticalWritingIsSelectedDownItsColumn()
    {
        Paths::setResourcesFolder(OriscaTest::buildDir() + QStringLiteral("/resources"));
        const auto engine = EngineRunner::engineExecutableURL();
        if (!engine)
            QSKIP("orisca-engine is not built");
        // Two vertical columns, converted by the engine.
        QImage scan(874, 1240, QImage::Format_RGB32);
        scan.fill(Qt::white);
        {
            QPainter p(&scan);
            QFont f(QStringLiteral("Noto Sans CJK JP"));
            f.setPixelSize(48);
            p.setFont(f);
            p.setPen(Qt::black);
            // Columns of vertical writing follow each other from right to left, so x falls from
            // 700 to 600 while y runs down in steps of 60.
            int x = 700;
            for (const QString& column : {QStringLiteral("縦書きの文章です"), QStringLiteral("二行目も縦に読む")}) {
                int y = 120;
                for (const QChar c : column) {
                    p.drawText(QRect(x, y, 60, 60), Qt::AlignCenter, QString(c));
                    y += 60;
                }
                x -= 100;
            }
        }
        {
            QPdfWriter w(path("vertical.pdf"));
            w.setResolution(150);
            w.setPageSize(QPageSize(QPageSize::A6));
            w.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter p(&w);
            // The page holds nothing but a picture, so any text found in the converted file was
            // put there by the engine.
            p.drawImage(QRect(0, 0, w.width(), w.height()), scan);
        }
        QDir().mkpath(path("out"));
        QProcess engineRun;
        engineRun.start(*engine, {path("vertical.pdf"), "--outdir", path("out"), "--mode", "doc"});
        // Allows the engine two minutes.
        QVERIFY(engineRun.waitForFinished(120000));
        const QString output = path("out/vertical_OCR.pdf");
        const QList<PdfGlyph> glyphs = PdfPages::open(output)->glyphs(0);
        QVERIFY(glyphs.size() >= 8);
        QVERIFY(glyphs.first().vertical);

        PdfView view;
        view.resize(400, 700);
        view.show();
        open(view, output);
        // From the first column's first character down to its fourth: the
        // four characters of that column, none of the next.
        const double k = view.pageRect(0).width() / PdfPages::open(output)->pageSize(0).width();
        const QRectF top = glyphs[0].box, fourth = glyphs[3].box;
        const QPointF origin = view.pageRect(0).topLeft();
        // Sent by hand because drag() assumes pages 300 points wide; k is the scale from this
        // page's own width.
        send(view.viewport(), QEvent::MouseButtonPress, origin + top.center() * k, Qt::LeftButton);
        send(view.viewport(), QEvent::MouseMove, origin + fourth.center() * k, Qt::LeftButton);
        // Both ends of the range count: glyphs 0 to 3 are four characters.
        QTRY_COMPARE(view.selectedText(), PdfText::text(glyphs, 0, 3));
        QCOMPARE(view.selectedText().size(), 4);
    }

    void aLongDocumentKeepsOnlyPagesNearTheView()
    {
        QList<QStringList> pages;
        for (int i = 1; i <= 40; ++i)
            pages << QStringList{QStringLiteral("page %1").arg(i)};
        writeTextPDF(path("long.pdf"), pages);
        PdfView view;
        view.resize(400, 500);
        view.show();
        open(view, path("long.pdf"));
        QScrollBar* bar = view.verticalScrollBar();
        int most = 0;
        // Steps of half a view leave no page out on the way down.
        for (int value = 0; value <= bar->maximum(); value += bar->pageStep() / 2) {
            bar->setValue(value);
            // Counting waits until drawing has settled, otherwise pages still on their way into
            // the cache would be missed.
            QTRY_VERIFY(!view.isDrawing());
            most = std::max(most, view.cachedPages());
        }
        // Two or three pages on screen, two more on each side.
        QVERIFY2(most <= 3 + 2 * PdfView::keepAround, qPrintable(QString::number(most)));
        // Measured at the end of the document, when all 40 pages have been passed.
        QVERIFY(view.cachedBytes() < 16 * 1024 * 1024);
    }

    void aReplacedFileIsShownAfterReload()
    {
        writeTextPDF(path("result.pdf"), {{"before"}});
        PdfView view;
        view.resize(400, 400);
        view.show();
        open(view, path("result.pdf"));
        writeTextPDF(path("new.pdf"), {{"after"}, {"and more"}});
        // Renaming swaps the directory entry in one step: the path now leads to a different file,
        // while a handle opened earlier would still read the old one.
        QVERIFY(::rename(QFile::encodeName(path("new.pdf")).constData(), QFile::encodeName(path("result.pdf")).constData()) == 0);
        view.reload();
        // The count going from one page to two shows that the new document is in place. Dragging
        // sooner could select from the old page.
        QTRY_COMPARE(view.pageCount(), 2);
        drag(view, 0, QPointF(20, 32), 0, QPointF(60, 32));
        QTRY_COMPARE(view.selectedText(), QStringLiteral("after"));
    }

    void whatIsNotAPDFShowsNothing()
    {
        OriscaTest::writeFile(path("plain.pdf"), "plain text");
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
        QVERIFY(::mkfifo(QFile::encodeName(path("pipe.pdf")).constData(), 0600) == 0);
        for (const QString name : {"plain.pdf", "pipe.pdf", "missing.pdf"}) {
            PdfView view;
            view.setFile(path(name));
            // Text, a pipe and a missing file must all end in the same state: failed, with no
            // pages.
            QTRY_VERIFY(view.failedToOpen());
            QCOMPARE(view.pageCount(), 0);
        }
    }
};

ORISCA_TEST_MAIN(PdfViewTest)
#include "tst_pdf_view.moc"
