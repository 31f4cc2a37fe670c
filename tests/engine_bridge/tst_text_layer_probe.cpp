/*
 * Checks how the probe decides whether a PDF already carries usable text or has to go through OCR.
 * Small PDFs are written into one temporary folder: qpdf builds those whose page dictionaries must
 * be exact, QPdfWriter those with scans or Japanese text. The path then goes to the probe,
 * directly or in the background, and the verdict is checked, often together with its Japanese
 * reason. The image rule, the character counting and the verdict from counts are also called on
 * their own, so their limits can be tested to the pixel and the character.
 */
#include "common/test_env.h"

// Page specifications below name only their first fields.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "engine_bridge/text_layer_probe.h"
#include "foundation/file_work_pool.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#ifndef POINTERHOLDER_TRANSITION
// Has to stand before the qpdf headers, which read it. A value given by the build takes precedence
// through the #ifndef.
#define POINTERHOLDER_TRANSITION 4 // qpdf: std::shared_ptr only
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <optional>
#include <sys/stat.h>

using TextLayerProbe::Verdict;

namespace TextLayerProbe {
// Lets QCOMPARE show verdicts.
char* toString(const Verdict& verdict)
{
    // The reason is shown next to the kind of verdict, because two verdicts that both ask for OCR
    // can differ in their reason alone.
    return QTest::toString((verdict.isDigital() ? QStringLiteral("digital: ") : QStringLiteral("needsOCR: ")) + verdict.reason);
}
} // namespace TextLayerProbe

namespace {

const QString unreadable = QStringLiteral("このPDFを読めませんでした（念のため読み取ります）");
const QString locked = QStringLiteral("このPDFには鍵が掛かっています");

// ---- PDFs written with qpdf: exact control over the page dictionaries ----

struct PageSpec {
    QList<long long> imageWidths;       // images in the page's own Resources
    double width = 612, height = 792;   // media box
    // Unset leaves /Rotate out of the page, so that a value on the page tree root can take effect.
    // An explicit 0 would override it.
    std::optional<int> rotate;
    QByteArray text;                    // ASCII text in Helvetica
    bool imagesInForm = false;          // images only inside a form XObject
    bool mediaBox = true;               // false: the page has no box of its own
};

// Attributes a page can inherit. They take effect where the page has no entry of its own, so a
// test pairs them with a PageSpec that leaves the same entry out.
struct TreeSpec {
    std::optional<int> rotate;              // on the page tree root
    std::optional<double> width;            // media box width on the page tree root
    QList<long long> inheritedImageWidths;  // Resources on the page tree root
};

// Builds an image one pixel high, so the file stays small while /Width can be as large as a test
// needs. At 8 bits of grey a row takes one byte per pixel: width 1020 gives 1020 bytes, which
// agrees with the dictionary. A width below 1 still gets one byte of data.
QPDFObjectHandle imageStream(QPDF& pdf, long long width)
{
    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, std::string(size_t(std::max(width, 1LL)), '\x80'));
    image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width)
                                              + " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
    return image;
}

// Names the images /Im0, /Im1 and so on in list order. The page contents in writeQpdf draw /Im0
// alone, so further images are listed in the resources without being painted.
QPDFObjectHandle xobjectsFor(QPDF& pdf, const QList<long long>& widths)
{
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    for (qsizetype i = 0; i < widths.size(); ++i)
        xobjects.replaceKey("/Im" + std::to_string(i), imageStream(pdf, widths[i]));
    return xobjects;
}

// Writes one page per PageSpec and then sets the inheritable attributes on the page tree root. An
// empty list gives a valid PDF with no pages, which unreadableFilesAskForOCR relies on.
void writeQpdf(const QString& path, const QList<PageSpec>& pages, const TreeSpec& tree = {})
{
    QPDF pdf;
    pdf.emptyPDF();
    // One indirect font object is shared by the pages, so even the 300-page file holds it once.
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFPageDocumentHelper helper(pdf);
    for (const PageSpec& spec : pages) {
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", QPDFObjectHandle::parse("<< >>"));
        // getKey returns a handle to the same dictionary, so the font lands inside resources
        // without being stored back.
        resources.getKey("/Font").replaceKey("/F1", font);
        std::string content;
        // The text goes into a PDF literal string unescaped, so it must not hold unbalanced
        // parentheses or backslashes.
        if (!spec.text.isEmpty())
            content += "BT /F1 10 Tf 36 700 Td (" + spec.text.toStdString() + ") Tj ET\n";
        if (!spec.imageWidths.isEmpty()) {
            QPDFObjectHandle images = xobjectsFor(pdf, spec.imageWidths);
            // Here the page lists just the form /Fm0, and the images sit one level deeper in the
            // form's own resources. A search that looks only at the page's direct images does not
            // meet them.
            if (spec.imagesInForm) {
                QPDFObjectHandle form = QPDFObjectHandle::newStream(&pdf, "q 612 0 0 792 0 0 cm /Im0 Do Q");
                form.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] >>"));
                QPDFObjectHandle formResources = QPDFObjectHandle::newDictionary();
                formResources.replaceKey("/XObject", images);
                form.getDict().replaceKey("/Resources", formResources);
                QPDFObjectHandle own = QPDFObjectHandle::newDictionary();
                own.replaceKey("/Fm0", form);
                resources.replaceKey("/XObject", own);
                content += "/Fm0 Do\n";
            } else {
                resources.replaceKey("/XObject", images);
                content += "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
            }
        }
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page >>"));
        if (spec.mediaBox)
            page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(
                                             QPDFObjectHandle::Rectangle(0, 0, spec.width, spec.height)));
        if (spec.rotate)
            page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*spec.rotate));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        // The false appends the page at the end. Passing true would put it in front and reverse
        // the page numbers the tests expect.
        helper.addPage(QPDFPageObjectHelper(page), false);
    }
    // Inheritable attributes go on the root only after every page is in, so
    // that adding pages does not push them down.
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (tree.rotate)
        root.replaceKey("/Rotate", QPDFObjectHandle::newInteger(*tree.rotate));
    if (tree.width)
        root.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, *tree.width, 792)));
    if (!tree.inheritedImageWidths.isEmpty()) {
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjectsFor(pdf, tree.inheritedImageWidths));
        root.replaceKey("/Resources", resources);
        // A page's own /Resources would hide the inherited ones, even without any images in it, so
        // it is taken out of each page.
        for (QPDFPageObjectHelper& page : helper.getAllPages())
            page.getObjectHandle().removeKey("/Resources");
    }
    // The encoded path is kept in a variable so that the pointer given to the writer stays valid
    // until write() is done.
    const QByteArray writerPath = QFile::encodeName(path);
    QPDFWriter writer(pdf, writerPath.constData());
    writer.write();
}

// Copies a PDF under encryption. The two paths must differ, because qpdf still reads objects from
// the source while it writes the target.
void lockPdf(const QString& from, const QString& to)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(from).constData());
    const QByteArray writerPath = QFile::encodeName(to);
    QPDFWriter writer(pdf, writerPath.constData());
    // The user password is not empty, so the file cannot be opened without it. Every permission is
    // granted, which leaves the password as the sole obstacle.
    writer.setR6EncryptionParameters("secret", "owner-secret", true, true, true, true, true, true, qpdf_r3p_full, true);
    writer.write();
}

// ---- PDFs written with QPdfWriter: real scans and real Japanese text ----

// A Letter page (8.5 inches wide) holding a grey "scan" of `dpi` across the
// page width, and optionally a line of text above it.
void writeScan(const QString& path, int dpi, const QString& text = {})
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dpi one painter unit is one point, so a Letter page without margins is 612 units wide
    // and the sizes below can be read as points. It has to be set before the painter starts on the
    // writer.
    writer.setResolution(72);
    // A quarter of the page height is enough, since the tests depend on the pixels across the
    // width. 150 dpi gives 1275 x 412 pixels, 100 dpi gives 850 x 275.
    QImage scan(int(8.5 * dpi), 11 * dpi / 4, QImage::Format_Grayscale8);
    // A new QImage holds uninitialised memory, so without the fill the page would show random
    // pixels.
    scan.fill(200);
    // Declared after the writer, the painter is destroyed first, which ends the painting and
    // completes the PDF before the writer goes away. A caller can read the file as soon as this
    // function returns.
    QPainter painter(&writer);
    painter.drawImage(QRectF(0, 100, writer.width(), writer.width() * scan.height() / double(scan.width())), scan);
    if (!text.isEmpty()) {
        QFont font(QStringLiteral("Noto Serif CJK JP"));
        font.setPixelSize(12);
        painter.setFont(font);
        painter.drawText(QRectF(36, 36, writer.width() - 72, 60), Qt::TextWordWrap, text);
    }
}

// Pages of Japanese text, one string per page.
void writeText(const QString& path, const QStringList& pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("Noto Serif CJK JP"));
    font.setPixelSize(11);
    painter.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // The writer already starts on a first page. Calling newPage for the first string too
        // would leave a blank page in front and raise the page count that appears in the reasons.
        if (i > 0)
            writer.newPage();
        painter.drawText(QRectF(40, 40, writer.width() - 80, writer.height() - 80), Qt::TextWordWrap, pages[i]);
    }
}

QString repeated(const QString& piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

// Lets the page lists travel through QTest::addColumn and QFETCH, which store their values as meta
// types.
Q_DECLARE_METATYPE(PageSpec)

class TextLayerProbeTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // One folder serves the whole test object, so files stay until the end of the run. A name must
    // therefore not clash with what another test expects: missing.pdf has to remain unwritten.
    QString file(const QString& name) const { return dir.filePath(name); }

private slots:
    // Four different failures share one verdict: content that is no PDF, zero bytes, a path that
    // does not exist, and a well-formed PDF without pages.
    void unreadableFilesAskForOCR()
    {
        QFile notPdf(file("notes.pdf"));
        QVERIFY(notPdf.open(QIODevice::WriteOnly));
        notPdf.write("just some text, no PDF");
        notPdf.close();
        QFile empty(file("empty.pdf"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        writeQpdf(file("no-pages.pdf"), {});

        for (const char* name : { "notes.pdf", "empty.pdf", "missing.pdf", "no-pages.pdf" })
            QCOMPARE(TextLayerProbe::probe(file(QString::fromLatin1(name))), Verdict::needsOCR(unreadable));
    }

    void specialFilesAreAnsweredWithoutBlocking()
    {
        // Opening a FIFO for reading blocks until somebody opens it for writing, which nobody does
        // here. A probe that simply opened the path would hang, and through the symbolic link as
        // well.
        QCOMPARE(::mkfifo(QFile::encodeName(file("pipe.pdf")).constData(), 0600), 0);
        QVERIFY(QFile::link(file("pipe.pdf"), file("link-to-pipe.pdf")));
        QVERIFY(QDir().mkpath(file("folder.pdf")));
        for (const char* name : { "pipe.pdf", "link-to-pipe.pdf", "folder.pdf" }) {
            QFutureWatcher<Verdict> watcher;
            // The watcher reports through this thread's event loop, which wait() runs. The spy is
            // connected before setFuture so that even an immediate answer is recorded.
            QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
            watcher.setFuture(TextLayerProbe::probeInBackground(file(QString::fromLatin1(name))));
            QVERIFY2(finished.wait(10000), name);
            QCOMPARE(watcher.result(), Verdict::needsOCR(unreadable));
        }
    }

    // Covers the time limit: a stuck probe is answered with timedOutReason, and it must not keep a
    // pool thread from the probes that come after it.
    void aProbeThatHangsIsGivenUpAndTheOthersGoOn()
    {
        writeScan(file("fine.pdf"), 150);
        QSemaphore release;
        TextLayerProbeTesting::setTimeLimit(300);
        // The hook holds up the probes of hang.pdf on the semaphore, while other paths pass
        // straight through. The 30 seconds are an upper bound, so a blocked thread comes free even
        // if nothing is released.
        TextLayerProbeTesting::setBeforeOpen([&](const QString& path) {
            if (path.endsWith(QStringLiteral("hang.pdf")))
                release.tryAcquire(1, 30000);
        });
        // Runs on early returns from a failed check too, so the short limit and the hook do not
        // leak into later tests. It is declared after the semaphore and therefore runs while that
        // still exists.
        auto restore = qScopeGuard([&] {
            release.release(100);
            TextLayerProbeTesting::setTimeLimit(0);
            TextLayerProbeTesting::setBeforeOpen({});
        });

        // More hanging probes than the pool has threads, then one that answers.
        QList<QFuture<Verdict>> hanging;
        // With two more than maxThreadCount, stuck probes could fill the whole pool. If they kept
        // their threads, fine.pdf would get no turn until the hook let go.
        for (int i = 0; i < fileWorkPool()->maxThreadCount() + 2; ++i)
            hanging << TextLayerProbe::probeInBackground(file("hang.pdf"));
        QFuture<Verdict> fine = TextLayerProbe::probeInBackground(file("fine.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(fine.isFinished(), 20000);
        QVERIFY(!fine.result().isDigital());
        QCOMPARE(fine.result().reason, QStringLiteral("紙を撮った画像が入っています（1頁目）"));
        for (const auto& h : hanging) {
            QTRY_VERIFY_WITH_TIMEOUT(h.isFinished(), 20000);
            QCOMPARE(h.result(), Verdict::needsOCR(TextLayerProbe::timedOutReason));
        }
    }

    // A cut file loses its end, where a PDF keeps its cross-reference data. Whether a reader gives
    // up or rebuilds part of the file depends on the cut, so the loop fixes no reason. It can
    // demand OCR for each cut because the scan holds no text at any length.
    void truncatedFileNeverCrashes()
    {
        writeScan(file("whole.pdf"), 150);
        QFile whole(file("whole.pdf"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        for (double share : { 0.02, 0.3, 0.6, 0.95 }) {
            QFile cut(file("cut.pdf"));
            QVERIFY(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
            cut.write(bytes.left(qsizetype(bytes.size() * share)));
            cut.close();
            const Verdict verdict = TextLayerProbe::probe(file("cut.pdf"));
            QVERIFY2(!verdict.isDigital(), qPrintable(verdict.reason));
        }
        QFile head(file("cut.pdf"));
        QVERIFY(head.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Twelve bytes reach hardly past the PDF header line, so there is no object left to
        // recover and the exact reason can be compared.
        head.write(bytes.left(12));
        head.close();
        QCOMPARE(TextLayerProbe::probe(file("cut.pdf")), Verdict::needsOCR(unreadable));
    }

    void lockedPdfIsReportedEvenWithImages()
    {
        // The image is 2000 pixels across 8.5 inches, about 235 dpi, and would count as a scan if
        // the file could be read. The expected verdict shows that the lock is reported instead.
        writeQpdf(file("plain.pdf"), { { { 2000 }, 612, 792, {}, "Hello" } });
        lockPdf(file("plain.pdf"), file("locked.pdf"));
        QCOMPARE(TextLayerProbe::probe(file("locked.pdf")), Verdict::needsOCR(locked));
    }

    // The two scans lie on either side of 120 dpi, the limit imageRule_data pins down. The 100 dpi
    // one passes the image rule and then fails for having 0 characters on its page.
    void scansAreFoundByTheirResolution_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("150 dpi") << 150 << Verdict::needsOCR(QStringLiteral("紙を撮った画像が入っています（1頁目）"));
        QTest::newRow("100 dpi, no text")
            << 100 << Verdict::needsOCR(QStringLiteral("もともとの文字がほとんど入っていません（1頁・0字）"));
    }
    void scansAreFoundByTheirResolution()
    {
        QFETCH(int, dpi);
        QFETCH(Verdict, verdict);
        writeScan(file("scan.pdf"), dpi);
        QCOMPARE(TextLayerProbe::probe(file("scan.pdf")), verdict);
    }

    // The expected page is the first one with a fine enough image, counted from 1, or 0 for none.
    // The limit is 120 dpi across the width of the page as displayed: 612 points are 8.5 inches,
    // and 1020 / 8.5 is exactly 120, while 1019 falls just short.
    void imageRule_data()
    {
        QTest::addColumn<QList<PageSpec>>("pages");
        QTest::addColumn<int>("tree"); // 0 none, 1 rotate 90, 2 box 612, 3 inherited images
        QTest::addColumn<int>("page");
        const auto one = [](PageSpec p) { return QList<PageSpec> { p }; };
        QTest::newRow("1020 px on 8.5 in") << one({ { 1020 } }) << 0 << 1;
        QTest::newRow("1019 px on 8.5 in") << one({ { 1019 } }) << 0 << 0;
        // The 1300 pixel image decides although it is neither first in the list nor drawn by the
        // page, so the resources are examined and not the drawing commands.
        QTest::newRow("best of several") << one({ { 300, 1300, 10 } }) << 0 << 1;
        // On a page 792 points wide, 11 inches, the same 1020 pixels give about 93 dpi. A quarter
        // turn in either direction makes the 612 point side the width and brings back 120, whereas
        // 180 degrees changes nothing.
        QTest::newRow("landscape upright") << one({ { 1020 }, 792, 612 }) << 0 << 0;
        QTest::newRow("rotated 90") << one({ { 1020 }, 792, 612, 90 }) << 0 << 1;
        QTest::newRow("rotated 270") << one({ { 1020 }, 792, 612, 270 }) << 0 << 1;
        QTest::newRow("rotated -90") << one({ { 1020 }, 792, 612, -90 }) << 0 << 1;
        QTest::newRow("rotated 180") << one({ { 1020 }, 792, 612, 180 }) << 0 << 0;
        QTest::newRow("rotation inherited") << one({ { 1020 }, 792, 612 }) << 1 << 1;
        QTest::newRow("media box inherited") << one({ { 1020 }, 792, 612, {}, {}, false, false }) << 2 << 1;
        // A box of zero width must not lead to a division by zero. Counted as one point, 2 pixels
        // make 144 dpi and 1 pixel makes 72, on either side of the limit.
        QTest::newRow("no width, 2 px") << one({ { 2 }, 0, 792 }) << 0 << 1;
        QTest::newRow("no width, 1 px") << one({ { 1 }, 0, 792 }) << 0 << 0;
        // Even 5000 pixels do not count inside a form, nor two rows below when the image comes
        // from the page tree root. The rule covers images in the page's own resources.
        QTest::newRow("inside a form") << one({ { 5000 }, 612, 792, {}, {}, true }) << 0 << 0;
        QTest::newRow("resources inherited") << one({ {} }) << 3 << 0;
        // The pages reach about 59, 129 and 235 dpi. Page 2 is expected because the first hit
        // wins, not the finest image.
        QTest::newRow("second page") << QList<PageSpec> { { { 500 } }, { { 1100 } }, { { 2000 } } } << 0 << 2;
    }
    void imageRule()
    {
        QFETCH(QList<PageSpec>, pages);
        QFETCH(int, tree);
        QFETCH(int, page);
        TreeSpec treeSpec;
        if (tree == 1)
            treeSpec.rotate = 90;
        if (tree == 2)
            treeSpec.width = 612;
        if (tree == 3)
            treeSpec.inheritedImageWidths = { 5000 };
        writeQpdf(file("images.pdf"), pages, treeSpec);
        QCOMPARE(TextLayerProbe::firstFineImagePage(file("images.pdf")), page);
        // Rows with page 0 are not probed, since the verdict would then come from the character
        // rules and not from the images.
        if (page > 0)
            QCOMPARE(TextLayerProbe::probe(file("images.pdf")).reason,
                     QStringLiteral("紙を撮った画像が入っています（%1頁目）").arg(page));
    }

    // The strings sit on the edges of the ranges, so a limit moved by one changes a count.
    // Counting goes by character and not by UTF-16 unit.
    void characterClasses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("nonSpace");
        QTest::addColumn<qint64>("kanji");
        QTest::addColumn<qint64>("kana");
        // Eleven kinds of blank, among them the no-break and the ideographic space, are followed
        // by one letter, which alone is counted.
        QTest::newRow("spaces and line ends")
            << QStringLiteral(" \t\n\r\v\f\u0085\u00A0\u3000\u2028\u2029a") << qint64(1) << qint64(0) << qint64(0);
        QTest::newRow("kanji ranges") << QStringLiteral("\u4E00\u9FFF\u3400\u4DBF\u9FA0") << qint64(5) << qint64(5) << qint64(0);
        QTest::newRow("kana ranges") << QStringLiteral("\u3040\u30FF\u30FC\u30FB\uFF66\uFF9D") << qint64(6) << qint64(0) << qint64(6);
        // U+FF9E comes directly after the last half-width kana that counts. U+20000 takes two
        // UTF-16 units but adds one to nonSpace, which makes five, and it is not counted as kanji.
        QTest::newRow("neither") << QStringLiteral("\uFF9E\u3002A1\U00020000") << qint64(5) << qint64(0) << qint64(0);
    }
    void characterClasses()
    {
        QFETCH(QString, text);
        QFETCH(qint64, nonSpace);
        QFETCH(qint64, kanji);
        QFETCH(qint64, kana);
        TextLayerProbe::CharacterCounts counts;
        TextLayerProbe::countCharacters(text, counts);
        QCOMPARE(counts.nonSpace, nonSpace);
        QCOMPARE(counts.kanji, kanji);
        QCOMPARE(counts.kana, kana);
    }

    // Calls the decision with bare numbers, which reaches limits that would be hard to hit exactly
    // with a rendered page.
    void countRules_data()
    {
        QTest::addColumn<qint64>("nonSpace");
        QTest::addColumn<qint64>("kanji");
        QTest::addColumn<qint64>("kana");
        QTest::addColumn<int>("pages");
        QTest::addColumn<Verdict>("verdict");
        // With 3 pages the step lies between 59 and 60 characters, an average of 20 per page.
        QTest::newRow("59 on 3 pages") << qint64(59) << qint64(0) << qint64(0) << 3
                                       << Verdict::needsOCR(QStringLiteral("もともとの文字がほとんど入っていません（3頁・59字）"));
        QTest::newRow("60 on 3 pages") << qint64(60) << qint64(0) << qint64(0) << 3
                                       << Verdict::digital(QStringLiteral("もともと文字が入っています（3頁・60字）"));
        // The kanji share is taken of kanji plus kana, not of the 100 characters: 8 / 60 is 13.3%
        // and counts as broken, 9 / 60 is 15% and passes.
        QTest::newRow("8 kanji of 60") << qint64(100) << qint64(8) << qint64(52) << 1
                                       << Verdict::needsOCR(QStringLiteral("もともと入っている文字が壊れています（漢字が13%）"));
        QTest::newRow("9 kanji of 60") << qint64(100) << qint64(9) << qint64(51) << 1
                                       << Verdict::digital(QStringLiteral("もともと文字が入っています（1頁・100字）"));
        // 1 of 200 is 0.5%, which has to be shown as 1%. Rounding half to even would print 0%.
        QTest::newRow("half rounds away") << qint64(200) << qint64(1) << qint64(199) << 1
                                          << Verdict::needsOCR(QStringLiteral("もともと入っている文字が壊れています（漢字が1%）"));
        // No kanji at all, yet digital: 59 kana among 300 characters are too small a part for the
        // kanji share to matter. In the next row 49 Japanese characters are too few to judge by.
        QTest::newRow("mostly Latin") << qint64(300) << qint64(0) << qint64(59) << 1
                                      << Verdict::digital(QStringLiteral("もともと文字が入っています（1頁・300字）"));
        QTest::newRow("under 50 Japanese") << qint64(60) << qint64(0) << qint64(49) << 1
                                           << Verdict::digital(QStringLiteral("もともと文字が入っています（1頁・60字）"));
        QTest::newRow("clean two pages") << qint64(1500) << qint64(500) << qint64(700) << 2
                                         << Verdict::digital(QStringLiteral("もともと文字が入っています（2頁・1500字）"));
        QTest::newRow("big numbers ungrouped") << qint64(123456) << qint64(0) << qint64(0) << 1
                                               << Verdict::digital(QStringLiteral("もともと文字が入っています（1頁・123456字）"));
    }
    void countRules()
    {
        QFETCH(qint64, nonSpace);
        QFETCH(qint64, kanji);
        QFETCH(qint64, kana);
        QFETCH(int, pages);
        QFETCH(Verdict, verdict);
        QCOMPARE(TextLayerProbe::verdictFromCounts({ nonSpace, kanji, kana }, pages), verdict);
    }

    // Takes the same rules through real rendering and text extraction, where fonts and line
    // wrapping come into play.
    void realTextLayers()
    {
        // A digital page with a normal share of kanji.
        const QString clean = repeated(QStringLiteral("本日の会議では来年度の予算案について検討しました。"), 8);
        writeText(file("digital.pdf"), { clean, clean });
        const Verdict digital = TextLayerProbe::probe(file("digital.pdf"));
        QVERIFY2(digital.isDigital(), qPrintable(digital.reason));
        QVERIFY2(digital.reason.startsWith(QStringLiteral("もともと文字が入っています（2頁・")), qPrintable(digital.reason));

        // A broken layer: few kanji among many kana (8 of 58).
        const QString broken = repeated(QStringLiteral("あいうえおかきくけこ"), 5) + QStringLiteral("請求書類計算機械");
        writeText(file("broken.pdf"), { broken });
        QCOMPARE(TextLayerProbe::probe(file("broken.pdf")),
                 Verdict::needsOCR(QStringLiteral("もともと入っている文字が壊れています（漢字が14%）")));

        // A 100 dpi scan with a text layer over it is digital.
        writeScan(file("scan-with-text.pdf"), 100, clean);
        QVERIFY(TextLayerProbe::probe(file("scan-with-text.pdf")).isDigital());
    }

    // The probe must work away from the calling thread. The timer fires in this thread's event
    // loop, which wait() keeps running, so ticks show that the loop turned while the answer was
    // pending.
    void longProbeLeavesTheGuiThreadFree()
    {
        QList<PageSpec> pages;
        // A line has 37 characters besides spaces and the page number, so the average stays
        // clearly above 20 and the file counts as digital.
        for (int i = 0; i < 300; ++i)
            pages.append({ {}, 612, 792, {}, "The quarterly report of the committee, page " + QByteArray::number(i) });
        writeQpdf(file("long.pdf"), pages);

        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(1);
        QFutureWatcher<Verdict> watcher;
        QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
        watcher.setFuture(TextLayerProbe::probeInBackground(file("long.pdf")));
        QVERIFY(finished.wait(60000));
        QVERIFY(ticks > 0);
        const Verdict verdict = watcher.result();
        QVERIFY2(verdict.isDigital(), qPrintable(verdict.reason));
        QVERIFY(verdict.reason.startsWith(QStringLiteral("もともと文字が入っています（300頁・")));
    }

    // Alternates two files with opposite verdicts, so results mixed up between concurrent probes
    // would show.
    void probesRunSideBySide()
    {
        writeScan(file("a.pdf"), 150);
        writeText(file("b.pdf"), { repeated(QStringLiteral("本日の会議では予算案を検討しました。"), 4) });
        QList<QFuture<Verdict>> futures;
        for (int i = 0; i < 8; ++i)
            futures << TextLayerProbe::probeInBackground(file(i % 2 ? "b.pdf" : "a.pdf"));
        for (int i = 0; i < 8; ++i) {
            // waitForFinished runs no event loop, so the background probes have to finish without
            // help from this thread.
            futures[i].waitForFinished();
            QCOMPARE(futures[i].result().isDigital(), i % 2 == 1);
        }
    }
};

ORISCA_TEST_MAIN(TextLayerProbeTest)
#include "tst_text_layer_probe.moc"
