// Textrum: the PDF text-layer reader. The tests run the built program on PDFs
// made here (text drawn with QPdfWriter, images and boxes written with qpdf)
// and read its page records back with the application's own OCR record loader.

#include "common/test_env.h"
#include "tools/tool_run.h"
#include "engine_bridge/ocr_result.h"
#include "text_rules.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <functional>
#include <sys/stat.h>

namespace {

QString textrum()
{
    return ToolRun::toolPath(QStringLiteral("archive-drop/Textrum"));
}

ToolRun::Result run(const QStringList& args)
{
    return ToolRun::run(textrum(), args);
}

// Draws pages with a painter whose unit is the PDF point (origin top left).
void drawPdf(const QString& path, const QList<std::function<void(QPainter&)>>& pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(24);
    painter.setFont(font);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        pages[i](painter);
    }
}

// Text that runs downward, glyphs turned sideways: poppler reads it as one
// tall, narrow line.
void drawDownward(QPainter& painter, QPointF at, const QString& text)
{
    painter.save();
    painter.translate(at);
    painter.rotate(90);
    painter.drawText(QPointF(0, 0), text);
    painter.restore();
}

// Rewrites a PDF with qpdf, changing each page's dictionary.
void editPages(const QString& path, const std::function<void(QPDF&, QPDFPageObjectHelper&, int)>& edit)
{
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    int index = 0;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
        edit(pdf, page, index++);
    const QByteArray writerPath = QFile::encodeName(path) + ".new";
    QPDFWriter writer(pdf, writerPath.constData());
    writer.write();
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".new"), path);
}

// A PDF whose pages each show one image of the given pixel width, with
// optional /Rotate values; the page box is A4.
void imagePdf(const QString& path, const QList<QPair<long long, int>>& widthsAndRotations)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper pages(pdf);
    for (const auto& [width, rotation] : widthsAndRotations) {
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, std::string(3, '\0'));
        image.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width)
            + " /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 >>"));
        QPDFObjectHandle content = QPDFObjectHandle::newStream(&pdf, "q 595.28 0 0 10 0 0 cm /Im0 Do Q");
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 595.28 841.89] /Rotate " + std::to_string(rotation) + " >>"));
        page.replaceKey("/Contents", content);
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        page.replaceKey("/Resources", resources);
        pages.addPage(QPDFPageObjectHelper(page), false);
    }
    const QByteArray writerPath = QFile::encodeName(path);
    QPDFWriter writer(pdf, writerPath.constData());
    writer.write();
}

QJsonObject pageRecord(const QString& folder, int number)
{
    QFile file(folder + QStringLiteral("/page%1.json").arg(number));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TextrumTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(textrum()).isExecutable());
        QVERIFY(dir_.isValid());
    }

    void foldSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("folded");
        QTest::newRow("between kanji") << u"請 求 書"_qs << u"請求書"_qs;
        QTest::newRow("ideographic space and tab") << u"請\u3000求\t書"_qs << u"請求書"_qs;
        QTest::newRow("latin words") << u"Total   amount"_qs << u"Total amount"_qs;
        QTest::newRow("kanji then digits") << u"合計 1,000円"_qs << u"合計1,000円"_qs;
        QTest::newRow("ends") << u"  \u3000abc def\t "_qs << u"abc def"_qs;
        QTest::newRow("blanks only") << u" \u3000\t "_qs << QString();
        QTest::newRow("half-width katakana is narrow") << u"ｱ ｲ"_qs << u"ｱ ｲ"_qs;
        QTest::newRow("no-break space trimmed at the ends") << u"\u00a0x y\u00a0"_qs << u"x y"_qs;
    }
    void foldSpaces()
    {
        QFETCH(QString, text);
        QFETCH(QString, folded);
        QCOMPARE(Textrum::foldSpaces(text), folded);
    }

    void verticalAndReadingOrder()
    {
        QVERIFY(!Textrum::looksVertical(u"縦"_qs, 12, 100));
        QVERIFY(Textrum::looksVertical(u"縦書"_qs, 12, 30));
        QVERIFY(!Textrum::looksVertical(u"縦書"_qs, 12, 18));

        using Textrum::Line;
        // Two vertical columns and a heading, given in a scrambled order.
        QList<Line> lines {
            { u"left column"_qs, 100, 200, 150, 600, true },
            { u"right lower"_qs, 300, 500, 350, 700, true },
            { u"right upper"_qs, 305, 200, 355, 480, true },
            { u"same row, right"_qs, 500, 104, 700, 150, false },
            { u"heading"_qs, 100, 100, 400, 150, false },
        };
        Textrum::sortInReadingOrder(lines);
        QStringList order;
        for (const Line& line : lines)
            order << line.text;
        QCOMPARE(order, (QStringList { u"heading"_qs, u"same row, right"_qs, u"right upper"_qs, u"right lower"_qs,
                                       u"left column"_qs }));
    }

    // Horizontal lines, two vertical columns: records the loader accepts, in
    // reading order, with boxes where the text was drawn, and counts that match.
    void textPageIsRecorded()
    {
        const QString pdf = path(QStringLiteral("text.pdf"));
        drawPdf(pdf, { [](QPainter& p) {
            p.drawText(QPointF(72, 100), u"請 求 書"_qs);
            drawDownward(p, QPointF(400, 200), u"右の列です"_qs);
            drawDownward(p, QPointF(300, 200), u"左の列"_qs);
            p.drawText(QPointF(72, 700), u"Total   amount"_qs);
        } });
        const QString out = path(QStringLiteral("text-out/deeper"));
        const ToolRun::Result r = run({ pdf, out, u"ignored"_qs });
        QCOMPARE(r.status, 0);
        QVERIFY(r.out.endsWith('\n'));
        QCOMPARE(r.out.count('\n'), 1);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        const QJsonObject summary = r.json();
        QCOMPARE(summary.value(u"頁"_qs).toInt(), 1);
        QCOMPARE(summary.value(u"行"_qs).toInt(), 4);
        QCOMPARE(summary.value(u"縦書き行"_qs).toInt(), 2);
        QCOMPARE(summary.value(u"字"_qs).toInt(), 3 + 5 + 3 + 12);
        QCOMPARE(summary.value(u"漢字"_qs).toInt(), 3 + 2 + 2);
        QCOMPARE(summary.value(u"かな"_qs).toInt(), 3 + 1);
        QCOMPARE(summary.value(u"英字"_qs).toInt(), 11);
        QCOMPARE(summary.value(u"画像の頁"_qs).toInt(), 0);
        QCOMPARE(summary.value(u"最大画像dpi"_qs).toInt(), 0);
        QCOMPARE(summary.value(u"回転あり"_qs).toBool(), false);

        const QJsonObject info = pageRecord(out, 1).value(u"imginfo"_qs).toObject();
        QCOMPARE(info.value(u"img_width"_qs).toInt(), 2479);  // 595 pt × 300/72
        QCOMPARE(info.value(u"img_height"_qs).toInt(), 3508); // 842 pt
        QCOMPARE(info.value(u"img_name"_qs).toString(), u"page1.png"_qs);
        QCOMPARE(info.value(u"img_path"_qs).toString(), QString());

        const OCRResultRef record = OCRResult::load(out);
        QVERIFY(record);
        QCOMPARE(record->pages.size(), 1);
        const QList<OCRLine>& lines = record->pages[0].lines;
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0].text, u"請求書"_qs);
        QCOMPARE(lines[1].text, u"Total amount"_qs);
        QCOMPARE(lines[2].text, u"右の列です"_qs);
        QCOMPARE(lines[3].text, u"左の列"_qs);
        QCOMPARE(lines[0].isVertical, false);
        QCOMPARE(lines[2].isVertical, true);
        for (qsizetype k = 0; k < lines.size(); ++k) {
            QCOMPARE(lines[k].readingOrder, k);
            QCOMPARE(lines[k].記録の位置, k);
        }
        // The heading's baseline is at 100 pt, its left edge at 72 pt: 300 and
        // 417 pixels.
        const QRectF heading = lines[0].rect;
        QVERIFY2(qAbs(heading.left() - 300) <= 4, qPrintable(QString::number(heading.left())));
        QVERIFY(heading.top() < 417 && heading.bottom() > 400);
        // The right column starts 200 pt down and lies around x = 400 pt.
        const QRectF column = lines[2].rect;
        QVERIFY2(qAbs(column.top() - 833) <= 6, qPrintable(QString::number(column.top())));
        QVERIFY(column.left() < 1700 && column.right() > 1640);
        QVERIFY2(column.height() > 3 * column.width(), qPrintable(QStringLiteral("%1 %2 %3 %4").arg(column.left()).arg(column.top()).arg(column.width()).arg(column.height())));
    }

    // A page turned by /Rotate 90 and a crop box inside the media box: the
    // record measures the displayed media box, turned.
    void rotatedPageUsesTheDisplayedMediaBox()
    {
        const QString pdf = path(QStringLiteral("rotated.pdf"));
        drawPdf(pdf, { [](QPainter& p) { p.drawText(QPointF(72, 100), u"回転した頁"_qs); },
                       [](QPainter& p) { p.drawText(QPointF(72, 100), u"切り取った紙"_qs); } });
        editPages(pdf, [](QPDF&, QPDFPageObjectHelper& page, int index) {
            if (index == 0)
                page.getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
            else
                page.getObjectHandle().replaceKey("/CropBox", QPDFObjectHandle::parse("[50 100 545 742]"));
        });
        const QString out = path(QStringLiteral("rotated-out"));
        const ToolRun::Result r = run({ pdf, out });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(u"回転あり"_qs).toBool(), true);

        const OCRResultRef record = OCRResult::load(out);
        QVERIFY(record);
        QCOMPARE(record->pages.size(), 2);
        // Turned clockwise, the page is 842 × 595 pt and the line, drawn near
        // the top left, runs down near the right-hand edge.
        QCOMPARE(record->pages[0].imageSize, QSizeF(3508, 2479));
        QCOMPARE(record->pages[0].lines.size(), 1);
        const OCRLine turned = record->pages[0].lines[0];
        QVERIFY(turned.isVertical);
        QVERIFY2(qAbs(turned.rect.top() - 300) <= 4, qPrintable(QString::number(turned.rect.top())));
        QVERIFY2(turned.rect.left() > 3040 && turned.rect.right() < 3210, qPrintable(QString::number(turned.rect.left())));
        // The crop box changes nothing: boxes stay in media-box pixels.
        QCOMPARE(record->pages[1].imageSize, QSizeF(2479, 3508));
        const OCRLine cropped = record->pages[1].lines.value(0);
        QCOMPARE(cropped.text, u"切り取った紙"_qs);
        QVERIFY2(qAbs(cropped.rect.left() - 300) <= 4, qPrintable(QString::number(cropped.rect.left())));
        QVERIFY(cropped.rect.top() < 417 && cropped.rect.bottom() > 400);
    }

    // Pages that only hold an image: resolutions against the page width (the
    // media box height on a page turned sideways), and empty records.
    void scannedPagesCountTheirImages()
    {
        const QString pdf = path(QStringLiteral("scan.pdf"));
        imagePdf(pdf, { { 2480, 0 }, { 800, 0 }, { 2480, 270 } });
        const QString out = path(QStringLiteral("scan-out"));
        const ToolRun::Result r = run({ pdf, out });
        QCOMPARE(r.status, 0);
        const QJsonObject summary = r.json();
        QCOMPARE(summary.value(u"頁"_qs).toInt(), 3);
        QCOMPARE(summary.value(u"行"_qs).toInt(), 0);
        QCOMPARE(summary.value(u"画像の頁"_qs).toInt(), 2); // 299.9 and 212 dpi; 96.8 is below 120
        QCOMPARE(summary.value(u"最大画像dpi"_qs).toInt(), 299);
        QCOMPARE(summary.value(u"回転あり"_qs).toBool(), true);
        const QJsonArray contents = pageRecord(out, 2).value(u"contents"_qs).toArray();
        QCOMPARE(contents, QJsonArray { QJsonArray {} });
        const OCRResultRef record = OCRResult::load(out);
        QVERIFY(record);
        QCOMPARE(record->pages.size(), 3);
        QVERIFY(!record->hasLines());
        QCOMPARE(record->pages[2].imageSize, QSizeF(3507, 2480));
    }

    // Absurd numbers in a crafted file give sane integers, no undefined
    // behaviour.
    void absurdNumbersAreClamped()
    {
        const QString pdf = path(QStringLiteral("absurd.pdf"));
        imagePdf(pdf, { { 9000000000000000000LL, 0 } });
        editPages(pdf, [](QPDF&, QPDFPageObjectHelper& page, int) {
            page.getObjectHandle().replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 100000000000000000000000000000.0 -100000000000000000000000000000.5]"));
        });
        const ToolRun::Result r = run({ pdf, path(QStringLiteral("absurd-out")) });
        QCOMPARE(r.status, 0);
        const QJsonObject summary = r.json();
        QVERIFY(summary.value(u"最大画像dpi"_qs).toDouble() >= 0);
        const QJsonObject info = pageRecord(path(QStringLiteral("absurd-out")), 1).value(u"imginfo"_qs).toObject();
        QVERIFY(info.value(u"img_width"_qs).toDouble() > 0);
        QVERIFY(info.value(u"img_width"_qs).toDouble() < 1e13);
    }

    // A damaged file that poppler still reads (its cross-reference offset
    // is wrong) makes poppler complain; none of that reaches standard error.
    void libraryComplaintsStayOffStandardError()
    {
        const QString pdf = path(QStringLiteral("damaged.pdf"));
        drawPdf(pdf, { [](QPainter& p) { p.drawText(QPointF(72, 100), u"請求書"_qs); } });
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        const qsizetype at = bytes.lastIndexOf("startxref");
        QVERIFY(at > 0);
        bytes = bytes.left(at) + "startxref\n99999\n%%EOF\n";
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const ToolRun::Result r = run({ pdf, path(QStringLiteral("damaged-out")) });
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
    }

    void failures()
    {
        // Usage: nothing on standard output, the usage text on standard error.
        for (const QStringList& args : { QStringList {}, QStringList { path(QStringLiteral("x.pdf")) } }) {
            const ToolRun::Result r = run(args);
            QCOMPARE(r.status, 2);
            QVERIFY(r.out.isEmpty());
            QCOMPARE(QString::fromUtf8(r.err), u"使い方: Textrum <PDF> <出力ディレクトリ>\n"_qs);
        }

        // Not a PDF, missing, a FIFO: no folder is made.
        QFile junk(path(QStringLiteral("junk.pdf")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a pdf at all");
        junk.close();
        const QString fifo = path(QStringLiteral("fifo.pdf"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        for (const QString& input : { junk.fileName(), path(QStringLiteral("missing.pdf")), fifo }) {
            const QString out = path(QStringLiteral("never"));
            const ToolRun::Result r = run({ input, out });
            QCOMPARE(r.status, 1);
            QCOMPARE(r.out, QByteArray(R"({"error":"PDFを開けない"})"
                                       "\n"));
            QVERIFY(!QFileInfo::exists(out));
        }

        // A document without pages.
        const QString empty = path(QStringLiteral("empty.pdf"));
        {
            QPDF pdf;
            pdf.emptyPDF();
            const QByteArray writerPath = QFile::encodeName(empty);
            QPDFWriter writer(pdf, writerPath.constData());
            writer.write();
        }
        ToolRun::Result r = run({ empty, path(QStringLiteral("empty-out")) });
        QCOMPARE(r.status, 1);
        QCOMPARE(r.json(), QJsonObject({ { u"error"_qs, u"ページが無い"_qs } }));

        // The output folder is a file.
        const QString pdf = path(QStringLiteral("two.pdf"));
        drawPdf(pdf, { [](QPainter& p) { p.drawText(QPointF(72, 100), u"一"_qs); },
                       [](QPainter& p) { p.drawText(QPointF(72, 100), u"二"_qs); } });
        r = run({ pdf, junk.fileName() });
        QCOMPARE(r.status, 1);
        QCOMPARE(r.json(), QJsonObject({ { u"error"_qs, u"出力先を作れない"_qs } }));

        // Page 2 cannot be written (a folder holds its name): page 1 stays,
        // the error is the only output, and no temporary file is left.
        const QString out = path(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(out + QStringLiteral("/page2.json")));
        r = run({ pdf, out });
        QCOMPARE(r.status, 1);
        QCOMPARE(r.json(), QJsonObject({ { u"error"_qs, u"JSONを書けない"_qs } }));
        QCOMPARE(pageRecord(out, 1).value(u"contents"_qs).toArray().at(0).toArray().size(), 1);
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList { u"page1.json"_qs, u"page2.json"_qs }));
    }
};

ORISCA_TEST_MAIN(TextrumTest)
#include "tst_textrum.moc"
