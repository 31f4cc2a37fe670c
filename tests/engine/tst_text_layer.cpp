// The invisible text layer as PDF readers see it: poppler (pdftotext and its
// library, as the application and most Linux viewers use it), mupdf (whose
// text comes from the glyphs it draws) and pdf.js (the reader inside web
// browsers). Generated scan-like pages, horizontal, vertical and a heading
// over columns, go through the real engine; the readers must give the
// recorded text in reading order, put every character on ink, and highlight
// a searched word where it is printed.

#include "common/test_env.h"
#include "conversion_test_support.h"

#include <poppler-qt6.h>

#include <QDir>
#include <QFontMetrics>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace ConversionTest;

namespace {

const QStringList horizontalLines{
    QStringLiteral("設定ファイルはLinuxの/etc以下にあります。"),
    QStringLiteral("GNU tarのオプションを三つの形で指定します。"),
    QStringLiteral("会議は午後三時から第二会議室で行います。"),
    QStringLiteral("詳しくはmanualの第4章をご覧ください。"),
    QStringLiteral("皆様のご参加を心よりお待ちしております。"),
};
const QStringList verticalColumns{
    QStringLiteral("春の訪れとともに桜が咲き始めました"),
    QStringLiteral("川沿いの道には多くの人が集まります"),
    QStringLiteral("子供たちは広場で元気に遊んでいます"),
    QStringLiteral("夕方になると空は赤く染まりました"),
};
const QString heading = QStringLiteral("地域清掃活動のお知らせ");
const QStringList mixedColumns{
    QStringLiteral("来月の第一日曜日に清掃活動を行います"),
    QStringLiteral("集合場所は公民館の前の広場です"),
    QStringLiteral("雨天の場合は翌週に延期いたします"),
};

// Where renderPage() prints things (no tilt): the ink box of `word` in
// horizontal line `line`, and the cells of column `column` from `first`
// for `count` characters; page-image pixels.
QRect horizontalWordInk(const QString& text, const QString& word, int line, bool serif)
{
    QFont font(serif ? QStringLiteral("Noto Serif CJK JP") : QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(46);
    const QFontMetrics fm(font);
    const int x = 170 + fm.horizontalAdvance(text.left(text.indexOf(word)));
    return fm.tightBoundingRect(word).translated(x, 220 + 60 + line * 84);
}

QRect verticalCells(int column, int first, int count)
{
    const int x = 1748 - 220 - column * 88, y = 220 + 20 + first * 50;
    return QRect(x, y, 46, count * 50 - 4);
}

QRectF toPixels(const QRectF& points)
{
    return QRectF(points.topLeft() * 300.0 / 72.0, points.size() * 300.0 / 72.0);
}

double inkShare(const QImage& image, const QRectF& pixels)
{
    const QRect r = pixels.toAlignedRect().intersected(image.rect());
    if (r.isEmpty())
        return 0;
    long long dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            dark += row[x] < 128;
    }
    return double(dark) / double(r.width() * r.height());
}

// How much two ranges overlap, relative to their union.
double rangeOverlap(double a0, double a1, double b0, double b1)
{
    const double inter = std::min(a1, b1) - std::max(a0, b0);
    const double uni = std::max(a1, b1) - std::min(a0, b0);
    return uni > 0 ? std::max(0.0, inter) / uni : 0;
}

std::vector<PlacedChar> popplerChars(Poppler::Page& page)
{
    std::vector<PlacedChar> out;
    for (const std::unique_ptr<Poppler::TextBox>& box : page.textList()) {
        const QString text = box->text();
        for (qsizetype i = 0; i < text.size(); ++i)
            out.push_back(PlacedChar{text.mid(i, 1), box->charBoundingBox(int(i))});
    }
    return out;
}

// The box a reader gives the first run of characters that spells `word`.
QRectF readerHit(const std::vector<PlacedChar>& chars, const QString& word)
{
    QString all;
    std::vector<size_t> at;
    for (size_t i = 0; i < chars.size(); ++i) {
        for (QChar c : chars[i].text.normalized(QString::NormalizationForm_KC)) {
            if (c.isSpace())
                continue;
            all += c;
            at.push_back(i);
        }
    }
    QString key = word.normalized(QString::NormalizationForm_KC);
    key.remove(QLatin1Char(' '));
    const qsizetype start = all.indexOf(key);
    if (start < 0)
        return {};
    QRectF hit;
    for (qsizetype k = start; k < start + key.size(); ++k)
        hit = hit.united(chars[at[size_t(k)]].box);
    return hit;
}

// What pdf.js finds on a page: its text as its search sees it (items in
// order, a line break after each item that ends a line) and every character
// with the box the browser's text layer gives it: the item's box, shared out
// among its characters as a browser font sets them (a full-width character
// takes one em, a Latin letter about half, a narrow one less); across the
// line the box reaches 0.8 of the font size above the baseline, or, in
// vertical writing, right of it.
struct PdfJsPage {
    QString text;
    std::vector<PlacedChar> chars;
};

PdfJsPage pdfjsPage(const QString& pdf, int page)
{
    QProcess p;
    p.start(QStringLiteral("node"), {QStringLiteral(ORISCA_SOURCE_DIR "/tests/engine/pdfjs_text.js"), pdf});
    p.waitForFinished(120000);
    const QJsonObject pageObject = QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("pages")).toArray().at(page - 1).toObject();
    const double pageHeight = pageObject.value(QStringLiteral("height")).toDouble();
    PdfJsPage out;
    for (const QJsonValue& v : pageObject.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = v.toObject();
        const QString str = item.value(QStringLiteral("str")).toString();
        const QJsonArray t = item.value(QStringLiteral("transform")).toArray();
        const double fontHeight = std::hypot(t[2].toDouble(), t[3].toDouble());
        const double x = t[4].toDouble(), y = pageHeight - t[5].toDouble();
        const bool vertical = item.value(QStringLiteral("vertical")).toBool();
        const QRectF box = vertical ? QRectF(x - 0.2 * fontHeight, y, fontHeight, item.value(QStringLiteral("height")).toDouble())
                                    : QRectF(x, y - 0.8 * fontHeight, item.value(QStringLiteral("width")).toDouble(), fontHeight);
        out.text += str;
        if (item.value(QStringLiteral("hasEOL")).toBool())
            out.text += QLatin1Char('\n');
        const QList<uint> characters = str.toUcs4();
        std::vector<double> ends{0.0};
        for (uint c : characters) {
            const bool wide = (c >= 0x2E80 && c < 0xA000) || (c >= 0xF900 && c < 0xFB00) || (c >= 0xFF00 && c < 0xFF61);
            const bool narrow = c < 0x80 && QByteArrayView("ijlrtf/.,:;'!|()[] ").contains(char(c));
            ends.push_back(ends.back() + (wide ? 1.0 : narrow ? 0.3 : 0.55));
        }
        for (qsizetype i = 0; i < characters.size(); ++i) {
            const double a = ends[size_t(i)] / ends.back(), b = ends[size_t(i + 1)] / ends.back();
            const QRectF cell = vertical ? QRectF(box.left(), box.top() + a * box.height(), box.width(), (b - a) * box.height())
                                         : QRectF(box.left() + a * box.width(), box.top(), (b - a) * box.width(), box.height());
            out.chars.push_back(PlacedChar{QString::fromUcs4(reinterpret_cast<const char32_t*>(&characters[i]), 1), cell});
        }
    }
    return out;
}

} // namespace

class TextLayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString outdir_;
    QList<QImage> pages_;

    QString outputPdf() const { return outdir_ + QStringLiteral("/層_OCR.pdf"); }
    QJsonObject record(int page) const { return readJson(outdir_ + QStringLiteral("/_work/層/ocr/page%1.json").arg(page)); }

    // The record's line boxes of a page, in points.
    std::vector<QRectF> lineBoxes(int page) const
    {
        std::vector<QRectF> out;
        for (const QJsonValue& block : record(page).value(QStringLiteral("contents")).toArray()) {
            for (const QJsonValue& v : block.toArray()) {
                double x0 = 1e9, y0 = 1e9, x1 = 0, y1 = 0;
                for (const QJsonValue& pt : v.toObject().value(QStringLiteral("boundingBox")).toArray()) {
                    x0 = std::min(x0, pt.toArray()[0].toDouble());
                    x1 = std::max(x1, pt.toArray()[0].toDouble());
                    y0 = std::min(y0, pt.toArray()[1].toDouble());
                    y1 = std::max(y1, pt.toArray()[1].toDouble());
                }
                out.push_back(QRectF(QPointF(x0, y0) * 72 / 300, QPointF(x1, y1) * 72 / 300));
            }
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(enginePath()));
        QVERIFY(dir_.isValid());
        const QString pdf = dir_.filePath(QStringLiteral("層.pdf"));
        outdir_ = dir_.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outdir_));
        pages_ = {
            renderPage(PageSpec{horizontalLines, {}, {}}, false, 0, 21),
            renderPage(PageSpec{{}, verticalColumns, {}}, true, 0, 22),
            renderPage(PageSpec{{}, mixedColumns, heading}, false, 0, 23),
        };
        QVERIFY(writeImagePdf(pdf, pages_));
        const Run run = runEngine({pdf, QStringLiteral("--outdir"), outdir_, QStringLiteral("--keep-work")});
        QVERIFY2(run.exitCode == 0, run.output.constData());
    }

    void pages_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("horizontal") << 1;
        QTest::newRow("vertical") << 2;
        QTest::newRow("heading over columns") << 3;
    }

    // The same text from both readers, and in it the record's lines in
    // reading order.
    void bothReadersGiveTheRecordedTextInOrder_data() { pages_data(); }
    void bothReadersGiveTheRecordedTextInOrder()
    {
        QFETCH(int, page);
        const QString poppler = normalized(pdftotext(outputPdf(), page));
        const QString mupdf = normalized(mupdfText(outputPdf(), page));
        const QStringList lines = recordTexts(record(page));
        QVERIFY(!lines.isEmpty());
        QVERIFY2(cer(poppler, mupdf) <= 0.01, qPrintable(poppler + QStringLiteral("\n") + mupdf));
        for (const QString& text : {poppler, mupdf}) {
            qsizetype at = 0;
            for (const QString& line : lines) {
                const qsizetype found = text.indexOf(normalized(line), at);
                QVERIFY2(found >= at, qPrintable(QStringLiteral("missing or out of order: ") + line));
                at = found + normalized(line).size();
            }
        }
    }

    // pdf.js reads the same text as poppler, in vertical writing too (where
    // readers disagree on which way character spacing moves a glyph).
    void pdfjsGivesPopplersText_data() { pages_data(); }
    void pdfjsGivesPopplersText()
    {
        QFETCH(int, page);
        const QString poppler = pdftotext(outputPdf(), page);
        const QString pdfjs = pdfjsPage(outputPdf(), page).text;
        qInfo("pdf.js against poppler: CER %.3f", cer(poppler, pdfjs));
        QVERIFY2(cer(poppler, pdfjs) <= 0.02, qPrintable(normalized(poppler) + QStringLiteral("\n") + normalized(pdfjs)));
    }

    // Every character the readers find lies inside a recognised line and
    // on printed ink.
    void everyCharacterLiesOnTheInk_data() { pages_data(); }
    void everyCharacterLiesOnTheInk()
    {
        QFETCH(int, page);
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(outputPdf());
        QVERIFY(doc);
        std::unique_ptr<Poppler::Page> pdfPage(doc->page(page - 1));
        const std::vector<QRectF> lines = lineBoxes(page);
        const QList<std::pair<QString, std::vector<PlacedChar>>> readers{
            {QStringLiteral("poppler"), popplerChars(*pdfPage)},
            {QStringLiteral("mupdf"), mupdfChars(outputPdf(), page)},
            {QStringLiteral("pdf.js"), pdfjsPage(outputPdf(), page).chars},
        };
        for (const auto& [reader, chars] : readers) {
            int counted = 0, onInk = 0;
            QStringList off;
            for (const PlacedChar& c : chars) {
                if (c.text.trimmed().isEmpty())
                    continue;
                ++counted;
                const QPointF centre = c.box.center();
                const bool inLine = std::any_of(lines.begin(), lines.end(), [&](const QRectF& l) { return l.adjusted(-1, -1, 1, 1).contains(centre); });
                if (inLine && inkShare(pages_[page - 1], toPixels(c.box)) >= 0.03)
                    ++onInk;
                else if (off.size() < 5)
                    off << QStringLiteral("%1 at %2,%3").arg(c.text).arg(centre.x()).arg(centre.y());
            }
            qInfo("%s: %d of %d characters on the ink", qPrintable(reader), onInk, counted);
            QVERIFY(counted > 0);
            QVERIFY2(onInk * 100 >= counted * 90, qPrintable(reader + QStringLiteral(": ") + off.join(QStringLiteral(", "))));
        }
    }

    // A search highlights the printed word: along the line the hit covers
    // the word's ink, and across it the hit holds the word's middle.
    void searchHitsCoverThePrintedWord_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QRect>("ink");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("Latin word in a line") << 1 << QStringLiteral("Linux") << horizontalWordInk(horizontalLines[0], QStringLiteral("Linux"), 0, false) << false;
        QTest::newRow("path after Japanese") << 1 << QStringLiteral("/etc") << horizontalWordInk(horizontalLines[0], QStringLiteral("/etc"), 0, false) << false;
        QTest::newRow("line start") << 1 << QStringLiteral("GNU") << horizontalWordInk(horizontalLines[1], QStringLiteral("GNU"), 1, false) << false;
        QTest::newRow("Latin word mid line") << 1 << QStringLiteral("manual") << horizontalWordInk(horizontalLines[3], QStringLiteral("manual"), 3, false) << false;
        QTest::newRow("Japanese word") << 1 << QStringLiteral("第二会議室") << horizontalWordInk(horizontalLines[2], QStringLiteral("第二会議室"), 2, false) << false;
        QTest::newRow("column middle") << 2 << QStringLiteral("訪れとともに") << verticalCells(0, 2, 6) << true;
        QTest::newRow("column the layout missed") << 2 << QStringLiteral("多くの人") << verticalCells(1, 7, 4) << true;
        QTest::newRow("column start") << 2 << QStringLiteral("子供たち") << verticalCells(2, 0, 4) << true;
    }
    void searchHitsCoverThePrintedWord()
    {
        QFETCH(int, page);
        QFETCH(QString, word);
        QFETCH(QRect, ink);
        QFETCH(bool, vertical);
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(outputPdf());
        QVERIFY(doc);
        std::unique_ptr<Poppler::Page> pdfPage(doc->page(page - 1));
        const QList<QRectF> found = pdfPage->search(word, Poppler::Page::IgnoreCase);
        QVERIFY2(!found.isEmpty(), qPrintable(QStringLiteral("poppler does not find ") + word));
        QList<std::pair<QString, QRectF>> hits{
            {QStringLiteral("poppler"), toPixels(found.first())},
            {QStringLiteral("mupdf"), toPixels(readerHit(mupdfChars(outputPdf(), page), word))},
        };
        // Where pdf.js highlights part of a horizontal line depends on the
        // browser's font more than on the layer; down a column the layer
        // decides it.
        if (vertical)
            hits.append({QStringLiteral("pdf.js"), toPixels(readerHit(pdfjsPage(outputPdf(), page).chars, word))});
        for (const auto& [reader, hit] : hits) {
            QVERIFY2(!hit.isEmpty(), qPrintable(reader + QStringLiteral(" does not find ") + word));
            const double along = vertical ? rangeOverlap(hit.top(), hit.bottom(), ink.top(), ink.bottom() + 1)
                                          : rangeOverlap(hit.left(), hit.right(), ink.left(), ink.right() + 1);
            const double middle = vertical ? ink.center().x() : ink.center().y();
            const bool across = vertical ? hit.left() <= middle && middle <= hit.right() : hit.top() <= middle && middle <= hit.bottom();
            qInfo("%s, %s: overlap along the line %.2f", qPrintable(word), qPrintable(reader), along);
            QVERIFY2(along >= 0.7 && across, qPrintable(QStringLiteral("%1: hit %2,%3 %4x%5, ink %6,%7 %8x%9")
                                                           .arg(reader).arg(hit.x()).arg(hit.y()).arg(hit.width()).arg(hit.height())
                                                           .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())));
        }
    }

    // Re-embedding a correction rebuilds the layer from the record: the
    // characters of untouched lines land exactly where the conversion put
    // them, and a fixed line keeps its unchanged words on their ink.
    void reembeddingPutsCharactersBackInPlace()
    {
        const QJsonArray lines = record(1).value(QStringLiteral("contents")).toArray().first().toArray();
        int position = -1;
        QString before;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString text = lines[i].toObject().value(QStringLiteral("text")).toString();
            if (text.contains(QStringLiteral("manual"))) {
                position = int(i);
                before = text;
            }
        }
        QVERIFY2(position >= 0, "the line with \"manual\" was not read");
        QString after = before;
        after.replace(QStringLiteral("第4章"), QStringLiteral("第五章"));
        const QString run = dir_.filePath(QStringLiteral("reembed"));
        QVERIFY(QDir().mkpath(run));
        QFile fixes(run + QStringLiteral("/直し.json"));
        QVERIFY(fixes.open(QIODevice::WriteOnly));
        fixes.write(QJsonDocument(QJsonObject{{"version", 1},
                                              {"fixes", QJsonArray{QJsonObject{{"page", 1}, {"line", position}, {"before", before}, {"after", after}}}}})
                        .toJson());
        fixes.close();
        const QString out = run + QStringLiteral("/直した.pdf");
        const Run r = runEngine({QStringLiteral("--reembed"), outputPdf(), QStringLiteral("--ocr-dir"), outdir_ + QStringLiteral("/_work/層/ocr"),
                                 QStringLiteral("--fixes"), fixes.fileName(), QStringLiteral("--out"), out});
        QVERIFY2(r.exitCode == 0, r.output.constData());
        QVERIFY(r.output.contains(R"("fixed":1)"));

        for (int page = 2; page <= 3; ++page) {
            const std::vector<PlacedChar> first = mupdfChars(outputPdf(), page), again = mupdfChars(out, page);
            QCOMPARE(again.size(), first.size());
            for (size_t i = 0; i < first.size(); ++i) {
                QCOMPARE(again[i].text, first[i].text);
                QVERIFY(std::abs(again[i].box.left() - first[i].box.left()) < 0.01 && std::abs(again[i].box.top() - first[i].box.top()) < 0.01);
            }
        }
        QVERIFY(normalized(mupdfText(out, 1)).contains(normalized(after)));
        const QRectF hit = toPixels(readerHit(mupdfChars(out, 1), QStringLiteral("manual")));
        const QRect ink = horizontalWordInk(horizontalLines[3], QStringLiteral("manual"), 3, false);
        QVERIFY2(rangeOverlap(hit.left(), hit.right(), ink.left(), ink.right() + 1) >= 0.7, "the unchanged word moved off its ink");
    }
};

ORISCA_TEST_MAIN(TextLayerTest)
#include "tst_text_layer.moc"
