// Page pictures of the line review: drawn off the main thread with the long
// side asked for, in the media box's shape; the reasons a page cannot be
// drawn, their diagnostics (once each) and their explanations.

#include "common/test_env.h"

#include "review/page_backdrop_store.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

using Reason = 背景を出せない訳;
using Kind = enum 背景を出せない訳::種類;

namespace {

// A PDF whose pages have the given sizes in points.
void writePages(const QString& path, const QList<QSizeF>& sizes)
{
    // At 72 dots per inch one painter unit is one point, and without margins the origin is the
    // page corner.
    QPdfWriter w(path);
    w.setResolution(72);
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    // The first size has to be set before the painter starts, because starting it opens page one.
    // The list must not be empty.
    w.setPageSize(QPageSize(sizes.first(), QPageSize::Point));
    QPainter p(&w);
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        if (i > 0) {
            // The size applies to the page that newPage() opens, so it is set first.
            w.setPageSize(QPageSize(sizes[i], QPageSize::Point));
            w.newPage();
        }
        p.fillRect(QRectF(0, 0, 20, 20), Qt::black);
    }
}

// One page with the media box [0 0 width height], written with qpdf.
void writeMediaBox(const QString& path, double width, double height)
{
    QPDF pdf;
    pdf.emptyPDF();
    // The page dictionary is parsed from text, so a media box of height 0 can be written as it
    // stands.
    QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        QStringLiteral("<< /Type /Page /MediaBox [0 0 %1 %2] /Resources << >> >>").arg(width).arg(height).toStdString()));
    QPDFPageDocumentHelper(pdf).addPage(page, false);
    // Held in a named variable so that the pointer given to the writer stays valid through
    // write().
    const QByteArray writerPath = QFile::encodeName(path);
    QPDFWriter writer(pdf, writerPath.constData());
    writer.write();
}

// The result once it is known (pageReady follows 描いている).
PageBackdropStore::結果 settled(PageBackdropStore& store, int page, int longSide = 2000)
{
    // Asks again every 10 ms, for about five seconds at most. The wait runs the event loop, which
    // lets the store deliver its result. On a timeout the pending state is returned, and the
    // caller's comparison fails instead of hanging.
    PageBackdropStore::結果 r = store.image(page, longSide);
    for (int i = 0; i < 500 && std::holds_alternative<PageBackdropStore::描いている>(r); ++i) {
        QTest::qWait(10);
        r = store.image(page, longSide);
    }
    return r;
}

// Gives no value for a picture and also for a page still being drawn, so an unexpected success and
// a timeout both fail a comparison with a reason.
std::optional<Reason> reasonOf(const PageBackdropStore::結果& r)
{
    if (const auto* why = std::get_if<Reason>(&r))
        return *why;
    return std::nullopt;
}

} // namespace

// The folder is shared by all tests of the class, so each test file has its own name.
class PageBackdropStoreTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.path() + u'/' + name; }

private slots:
    void picturesHaveTheLongSideAskedForAndStay()
    {
        writePages(path("pages.pdf"), {QSizeF(595, 842), QSizeF(842, 595)});
        PageBackdropStore store(path("pages.pdf"));
        QSignalSpy ready(&store, &PageBackdropStore::pageReady);
        // The first request cannot hold the picture yet; it starts the drawing. The event loop has
        // not run in between, so the signal has not been counted either.
        QVERIFY(std::holds_alternative<PageBackdropStore::描いている>(store.image(0, 2000)));
        QTRY_COMPARE(ready.size(), 1);
        const QImage portrait = std::get<QImage>(store.image(0, 2000));
        // 2000 × 595 / 842 is about 1413.3, hence 1413. The landscape page below gives the same
        // numbers the other way round.
        QCOMPARE(portrait.size(), QSize(1413, 2000));
        QCOMPARE(std::get<QImage>(settled(store, 1)).size(), QSize(2000, 1413));
        // A cached page is returned as it is, whatever long side is asked.
        QCOMPARE(std::get<QImage>(store.image(0, 500)).size(), QSize(1413, 2000));
    }

    void reasonsAndTheirDiagnostics()
    {
        // Missing: one line for the store's life.
        {
            // The capture starts before the store exists, so a line written while the store is
            // being built would be counted too.
            OriscaTest::StandardErrorCapture capture;
            PageBackdropStore store(path("nothing.pdf"));
            QCOMPARE(reasonOf(settled(store, 0)), std::optional<Reason>(Reason{Kind::見つからない}));
            // Another page of the same missing file gives the same reason but no second line: the
            // diagnostic belongs to the file, not to the page.
            QCOMPARE(reasonOf(settled(store, 3)), std::optional<Reason>(Reason{Kind::見つからない}));
            QCOMPARE(capture.text(), QStringLiteral("[診断] 認識結果: 出来上がったPDFが、開こうとした場所に無い\n"));
        }
        // Not a PDF, and a FIFO (never blocks).
        OriscaTest::writeFile(path("text.pdf"), "not a pdf");
        // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang. The
        // result has to arrive within the limit of settled().
        QVERIFY(::mkfifo(QFile::encodeName(path("fifo.pdf")).constData(), 0600) == 0);
        for (const QString name : {"text.pdf", "fifo.pdf"}) {
            OriscaTest::StandardErrorCapture capture;
            // A new store for each name, so each one has its own line to record.
            PageBackdropStore store(path(name));
            QCOMPARE(reasonOf(settled(store, 0)), std::optional<Reason>(Reason{Kind::PDFを開けない}));
            QCOMPARE(capture.text(), QStringLiteral("[診断] 認識結果: 出来上がったPDFを開けない\n"));
        }
        // A page beyond the PDF: recorded once, with the PDF's page count.
        writePages(path("two.pdf"), {QSizeF(595, 842), QSizeF(595, 842)});
        {
            OriscaTest::StandardErrorCapture capture;
            PageBackdropStore store(path("two.pdf"));
            // Pages are counted from 0 here and from 1 in the message: page 4 is reported as the
            // fifth. The 2 in the reason is the PDF's own page count.
            QCOMPARE(reasonOf(settled(store, 4)), std::optional<Reason>(Reason{Kind::そのページが無い, 2}));
            QCOMPARE(reasonOf(settled(store, 4)), std::optional<Reason>(Reason{Kind::そのページが無い, 2}));
            // A page that could not be drawn does not spoil the store; a page that exists is still
            // drawn afterwards.
            QVERIFY(std::holds_alternative<QImage>(settled(store, 1)));
            QCOMPARE(capture.text(), QStringLiteral("[診断] 認識結果: 5ページ目が出力PDFに無い（出力PDFは 2ページ）\n"));
        }
        // A media box without height.
        writeMediaBox(path("flat.pdf"), 612, 0);
        {
            OriscaTest::StandardErrorCapture capture;
            PageBackdropStore store(path("flat.pdf"));
            // The file opens and the page exists, so the reason concerns the size alone. The
            // message gives both sides, and the zero height can be seen there.
            QCOMPARE(reasonOf(settled(store, 0)), std::optional<Reason>(Reason{Kind::ページの大きさが取れない}));
            QCOMPARE(capture.text(), QStringLiteral("[診断] 認識結果: 1ページ目の大きさが取れない（612.0x0.0）\n"));
        }
    }

    void explanations_data()
    {
        // The kind travels as an int and is cast back in explanations(), so the enumeration needs
        // no registration as a column type.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("pdfPages");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("recordPages");
        QTest::addColumn<QString>("text");

        // The page and record counts are filled in although the text does not use them: a missing
        // file is explained the same way for every page.
        QTest::newRow("missing") << int(Kind::見つからない) << 0 << 3 << 9
                                 << QStringLiteral(
                                        "出来上がったPDFが見つかりません。そのため、ここにページの絵を出せません。\n"
                                        "別のディスクへ移したときや、ほかのアプリに取り込んで元のファイルを消したとき、"
                                        "消したときに、こうなります。ディスクを取り外したときも同じです。\n"
                                        "ファイルそのものは、移した先で開けば、ふつうに見られます。");
        QTest::newRow("cannot open") << int(Kind::PDFを開けない) << 0 << 0 << 1
                                     << QStringLiteral(
                                            "出来上がったPDFを開けませんでした。そのため、ここにページの絵を出せません。\n"
                                            "直らないときは、メニューの「ヘルプ」→「ご意見・不具合を送る…」からお知らせください。");
        QTest::newRow("no size") << int(Kind::ページの大きさが取れない) << 0 << 1 << 3
                                 << QStringLiteral("2ページ目の絵を出せませんでした。ページの大きさが取れませんでした。");
        QTest::newRow("no record page") << int(Kind::読み取りの記録が無い) << 0 << 0 << 0
                                        << QStringLiteral("1ページ目の読み取りの記録がありません。");
        // The row where all three numbers count: page 4 is shown as 5, the record has 12 pages and
        // the PDF has 10.
        QTest::newRow("no such page") << int(Kind::そのページが無い) << 10 << 4 << 12
                                      << QStringLiteral("5ページ目の絵を出せませんでした。\n読み取った記録は 12ページぶんありますが、"
                                                        "出来上がったPDFは 10ページでした。");
    }
    void explanations()
    {
        QFETCH(int, kind);
        QFETCH(int, pdfPages);
        QFETCH(int, page);
        QFETCH(int, recordPages);
        QFETCH(QString, text);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((Reason{Kind(kind), pdfPages}.説明(page, recordPages)), text);
    }
};

ORISCA_TEST_MAIN(PageBackdropStoreTest)
#include "tst_page_backdrop_store.moc"
