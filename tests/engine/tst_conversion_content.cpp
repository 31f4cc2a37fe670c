// What the searchable PDF carries: generated scan-like pages of Japanese text
// (horizontal, vertical, and a horizontal heading over vertical columns) go
// through the real engine; the text layer read back with pdftotext must give
// what recognition read, in reading order.

#include "common/test_env.h"
#include "conversion_test_support.h"

#include <poppler-qt6.h>

#include <QDir>
#include <QTemporaryDir>

#include <sched.h>

using namespace ConversionTest;

namespace {

const QStringList horizontalLines{
    QStringLiteral("本日は市民会館で説明会を開催いたします。"),
    QStringLiteral("受付は午前九時から正面玄関で行います。"),
    QStringLiteral("資料は会場でお一人様一部ずつお配りします。"),
    QStringLiteral("駐車場には限りがありますのでご注意ください。"),
    QStringLiteral("お問い合わせは総務課までお願いいたします。"),
    QStringLiteral("令和6年5月1日から受付を始めます。"),
    QStringLiteral("皆様のご参加を心よりお待ちしております。"),
};
const QStringList verticalColumns{
    QStringLiteral("春の訪れとともに桜が咲き始めました"),
    QStringLiteral("川沿いの道には多くの人が集まります"),
    QStringLiteral("子供たちは広場で元気に遊んでいます"),
    QStringLiteral("夕方になると空は赤く染まりました"),
    QStringLiteral("静かな夜に虫の声が聞こえてきます"),
    QStringLiteral("明日も良い天気になるでしょう"),
};
const QString heading = QStringLiteral("地域清掃活動のお知らせ");
const QStringList mixedColumns{
    QStringLiteral("来月の第一日曜日に清掃活動を行います"),
    QStringLiteral("集合場所は公民館の前の広場です"),
    QStringLiteral("軍手とごみ袋は町内会で用意します"),
    QStringLiteral("雨天の場合は翌週に延期いたします"),
};

// Columns whose Latin words (two letters or more) are set sideways, turned
// a quarter clockwise, and whose two-digit numbers are set upright across
// the column in one cell, as Japanese typesetting sets them.
const QStringList sidewaysColumns{
    QStringLiteral("設定はLinuxの画面から変更します"),
    QStringLiteral("詳しくはmanualの説明をご覧ください"),
    QStringLiteral("GNU tarで資料をまとめて送ります"),
    QStringLiteral("会議の記録はExcelで作成しました"),
    QStringLiteral("次の集まりは毎月15日に開きます"),
};

// Columns whose sideways words carry signs (options, paths, brackets, a
// manual section), and Japanese characters right before a word.
const QStringList sidewaysSignColumns{
    QStringLiteral("所属グループは(-Pオプションで変わります"),
    QStringLiteral("このモードでは/etc/inittabを参照します"),
    QStringLiteral("指定がない場合(つまりSECTIONSが空のとき"),
    QStringLiteral("これはgethostname(2)で決まります"),
    QStringLiteral("文書はTexinfoの形式で書かれています"),
    QStringLiteral("安全な方法としてxargsの代わりに使います"),
};

// A page of columns whose Latin words (two characters or more, with the
// signs inside them and a bracket before or after them) are set sideways.
QImage sidewaysLatinPage(const QStringList& columns)
{
    QImage page(QSize(1748, 2480), QImage::Format_Grayscale8);
    page.fill(236);
    QPainter p(&page);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(46);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    const QFontMetrics fm(font);
    static const QRegularExpression pieces(QStringLiteral("[(A-Za-z/\\-][A-Za-z0-9 /\\-._()]*[A-Za-z0-9)]|[0-9]{2}|."));
    for (int c = 0; c < columns.size(); ++c) {
        const int x = page.width() - 220 - c * 88;
        int y = 240;
        auto it = pieces.globalMatch(columns[c]);
        while (it.hasNext()) {
            const QString piece = it.next().captured();
            if (piece.size() == 1 && piece != QStringLiteral("(") && piece != QStringLiteral(")")) {
                p.drawText(QRect(x, y, 46, 46), Qt::AlignCenter, piece);
                y += 50;
                continue;
            }
            if (piece.at(0).isDigit()) {
                // Both digits side by side in one cell, a little narrowed.
                p.save();
                p.translate(x + 23, y + 23);
                p.scale(0.8, 1);
                p.drawText(QRect(-40, -23, 80, 46), Qt::AlignCenter, piece);
                p.restore();
                y += 50;
                continue;
            }
            p.save();
            p.translate(x + 23, y + 4);
            p.rotate(90);
            p.drawText(QPoint(0, (fm.ascent() - fm.descent()) / 2), piece);
            p.restore();
            y += fm.horizontalAdvance(piece) + 12;
        }
    }
    p.end();
    QRandomGenerator random(5);
    for (int y = 0; y < page.height(); ++y) {
        uchar* row = page.scanLine(y);
        for (int x = 0; x < page.width(); ++x)
            row[x] = uchar(std::clamp(int(row[x]) + int(random.bounded(25)) - 12, 0, 255));
    }
    return page;
}

} // namespace

class ConversionContentTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString pdf_;
    QString outdir_;
    Run run_;
    QList<QStringList> truth_; // per page, the printed lines in reading order

    QString outputPdf() const { return outdir_ + QStringLiteral("/紙面_OCR.pdf"); }
    QJsonObject record(int page) const
    {
        return readJson(outdir_ + QStringLiteral("/_work/紙面/ocr/page%1.json").arg(page));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(enginePath()));
        QVERIFY(dir_.isValid());
        pdf_ = dir_.filePath(QStringLiteral("紙面.pdf"));
        outdir_ = dir_.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(outdir_));
        const QList<QImage> pages{
            renderPage(PageSpec{horizontalLines, {}, {}}, true, 0.5, 1),
            renderPage(PageSpec{{}, verticalColumns, {}}, false, -0.4, 2),
            renderPage(PageSpec{{}, mixedColumns, heading}, true, 0.3, 3),
            sidewaysLatinPage(sidewaysColumns),
            sidewaysLatinPage(sidewaysSignColumns),
        };
        truth_ = {horizontalLines, verticalColumns, QStringList{heading} + mixedColumns, sidewaysColumns, sidewaysSignColumns};
        QVERIFY(writeImagePdf(pdf_, pages));
        run_ = runEngine({pdf_, QStringLiteral("--outdir"), outdir_, QStringLiteral("--keep-work"), QStringLiteral("--txt")});
        QVERIFY2(run_.exitCode == 0, run_.output.constData());
        QVERIFY(QFile::exists(outputPdf()));
    }

    void layerGivesBackWhatWasRecognised_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("recognitionBound"); // measured: 0.007 / 0.031 / 0.026 / see qInfo
        QTest::newRow("horizontal") << 1 << 0.05;
        QTest::newRow("vertical") << 2 << 0.08;
        QTest::newRow("heading over columns") << 3 << 0.08;
    }
    void layerGivesBackWhatWasRecognised()
    {
        QFETCH(int, page);
        QFETCH(double, recognitionBound);
        const QString truth = truth_[page - 1].join(QLatin1Char('\n'));
        const QString recognised = recordTexts(record(page)).join(QLatin1Char('\n'));
        const QString layer = pdftotext(outputPdf(), page);
        const double recognisedCer = cer(truth, recognised);
        const double layerCer = cer(truth, layer);
        qInfo("page %d: recognised CER %.4f, text layer CER %.4f", page, recognisedCer, layerCer);
        QVERIFY2(recognisedCer <= recognitionBound, qPrintable(recognised));
        // The layer loses nothing: at most 1.2 times the recognised error
        // (plus one character in 200 for a perfect reading).
        QVERIFY2(layerCer <= std::max(1.2 * recognisedCer, recognisedCer + 0.005), qPrintable(layer));
    }

    void correctlyReadLinesAreFoundInReadingOrder_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("horizontal") << 1;
        QTest::newRow("vertical") << 2;
        QTest::newRow("heading over columns") << 3;
    }
    void correctlyReadLinesAreFoundInReadingOrder()
    {
        QFETCH(int, page);
        const QString recognised = normalized(recordTexts(record(page)).join(QString()));
        const QString layer = normalized(pdftotext(outputPdf(), page));
        int readRight = 0, found = 0;
        qsizetype lastPosition = -1;
        for (const QString& line : truth_[page - 1]) {
            const QString l = normalized(line);
            if (!recognised.contains(l))
                continue;
            ++readRight;
            const qsizetype at = layer.indexOf(l);
            if (at < 0)
                continue;
            ++found;
            QVERIFY2(at > lastPosition, qPrintable(QStringLiteral("out of order: ") + line));
            lastPosition = at;
        }
        QVERIFY2(readRight >= truth_[page - 1].size() / 2, "recognition read too few lines right");
        QVERIFY(found * 10 >= readRight * 9);
    }

    // Latin words set sideways in a column are read, whole, where they are.
    void sidewaysLatinWordsAreRead()
    {
        const QString recognised = normalized(recordTexts(record(4)).join(QString()));
        qInfo("sideways page: recognised CER %.4f", cer(sidewaysColumns.join(QString()), recognised));
        for (const QString& word : {QStringLiteral("manual"), QStringLiteral("Excel")})
            QVERIFY2(recognised.contains(word), qPrintable(word + QStringLiteral(" not in ") + recognised));
        QVERIFY2(cer(sidewaysColumns.join(QString()), recognised) <= 0.25, qPrintable(recognised));
    }

    // Sideways words with signs inside them, and words right after a
    // Japanese character the vertical model reads late, over the word's
    // first letter, are read whole.
    void sidewaysWordsKeepTheirSigns_data()
    {
        QTest::addColumn<QString>("printed");
        QTest::newRow("path") << QStringLiteral("では/etc/inittabを");
        QTest::newRow("capital after a kana") << QStringLiteral("はTexinfoの");
    }
    void sidewaysWordsKeepTheirSigns()
    {
        QFETCH(QString, printed);
        const QString recognised = normalized(recordTexts(record(5)).join(QString()));
        QVERIFY2(recognised.contains(normalized(printed)), qPrintable(recognised));
    }

    // A number set across a column is read whole, in its place.
    void numbersAcrossAColumnAreRead()
    {
        const QString recognised = normalized(recordTexts(record(4)).join(QString()));
        QVERIFY2(recognised.contains(QStringLiteral("毎月15日")), qPrintable(recognised));
    }

    void eachRecordLineIsTheLayerTextInItsArea()
    {
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(outputPdf());
        QVERIFY(doc);
        for (int page = 1; page <= int(truth_.size()); ++page) {
            std::unique_ptr<Poppler::Page> pdfPage(doc->page(page - 1));
            QVERIFY(pdfPage);
            QCOMPARE(pdfPage->pageSizeF(), QPageSize(QPageSize::A5).size(QPageSize::Point));
            const QJsonObject rec = record(page);
            const QJsonObject info = rec.value(QStringLiteral("imginfo")).toObject();
            // round(size in points × 300 ÷ 72)
            const QSizeF points = QPageSize(QPageSize::A5).size(QPageSize::Point);
            QCOMPARE(info.value(QStringLiteral("img_width")).toInt(), qRound(points.width() * 300 / 72));
            QCOMPARE(info.value(QStringLiteral("img_height")).toInt(), qRound(points.height() * 300 / 72));
            for (const QJsonValue& block : rec.value(QStringLiteral("contents")).toArray()) {
                for (const QJsonValue& v : block.toArray()) {
                    const QJsonObject line = v.toObject();
                    double x0 = 1e9, y0 = 1e9, x1 = 0, y1 = 0;
                    for (const QJsonValue& pt : line.value(QStringLiteral("boundingBox")).toArray()) {
                        x0 = std::min(x0, pt.toArray()[0].toDouble());
                        x1 = std::max(x1, pt.toArray()[0].toDouble());
                        y0 = std::min(y0, pt.toArray()[1].toDouble());
                        y1 = std::max(y1, pt.toArray()[1].toDouble());
                    }
                    // The line's area in points, as the application reads it
                    // with poppler.
                    const QString inArea = normalized(pdfPage->text(QRectF(x0 * 72 / 300, y0 * 72 / 300, (x1 - x0) * 72 / 300, (y1 - y0) * 72 / 300)));
                    const QString text = normalized(line.value(QStringLiteral("text")).toString());
                    QVERIFY2(inArea.contains(text), qPrintable(QStringLiteral("page %1: %2 / %3").arg(page).arg(text, inArea)));
                }
            }
        }
    }

    void recordFlagsFollowTheDirection()
    {
        const QList<QPair<int, QString>> expected{{1, QStringLiteral("false")}, {2, QStringLiteral("true")}};
        for (const auto& [page, flag] : expected) {
            for (const QJsonValue& block : record(page).value(QStringLiteral("contents")).toArray())
                for (const QJsonValue& v : block.toArray())
                    QCOMPARE(v.toObject().value(QStringLiteral("isVertical")).toString(), flag);
        }
        // The heading is horizontal, the columns under it vertical, in that order.
        const QJsonArray blocks = record(3).value(QStringLiteral("contents")).toArray();
        QVERIFY(!blocks.isEmpty());
        QCOMPARE(blocks.first().toArray().first().toObject().value(QStringLiteral("isVertical")).toString(), QStringLiteral("false"));
        QCOMPARE(blocks.last().toArray().first().toObject().value(QStringLiteral("isVertical")).toString(), QStringLiteral("true"));
    }

    void textFileHoldsThePagesInOrder()
    {
        QFile f(outdir_ + QStringLiteral("/紙面.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        const QStringList pages = text.split(QChar(0x0C));
        QCOMPARE(pages.size(), truth_.size());
        QVERIFY(!text.contains(QLatin1Char('\r')));
        for (int i = 0; i < int(truth_.size()); ++i)
            QVERIFY2(cer(truth_[i].join(QString()), pages[i]) < (i < 3 ? 0.1 : 0.25), qPrintable(pages[i]));
    }

    // With several CPUs the workers left without pages read the others'
    // blocks, lines and columns on models of their own; on one CPU a single
    // worker reads everything on one model. The text is the same.
    void sharedReadingGivesTheSameTextAsOneWorker()
    {
        cpu_set_t all;
        QVERIFY(::sched_getaffinity(0, sizeof all, &all) == 0);
        if (CPU_COUNT(&all) < 2)
            QSKIP("one CPU: the first run was not shared");
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        const QString alone = dir_.filePath(QStringLiteral("alone"));
        QVERIFY(QDir().mkpath(alone));
        const Run run = runEngine({pdf_, QStringLiteral("--outdir"), alone, QStringLiteral("--txt")}, 170000, [first] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(first, &one);
            ::sched_setaffinity(0, sizeof one, &one);
        });
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QFile shared(outdir_ + QStringLiteral("/紙面.txt")), single(alone + QStringLiteral("/紙面.txt"));
        QVERIFY(shared.open(QIODevice::ReadOnly) && single.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(single.readAll()), QString::fromUtf8(shared.readAll()));
        for (int page = 1; page <= int(truth_.size()); ++page)
            QCOMPARE(pdftotext(alone + QStringLiteral("/紙面_OCR.pdf"), page, true), pdftotext(outputPdf(), page, true));
    }
};

ORISCA_TEST_MAIN(ConversionContentTest)
#include "tst_conversion_content.moc"
