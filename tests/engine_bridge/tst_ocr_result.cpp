/*
 * Checks how OCRResult::load turns a folder of JSON page files into pages and lines. The helpers
 * build JSON text from the inside out: line makes one object, page wraps objects into blocks and
 * adds the image size, and writeFile or loadOne puts the bytes into a temporary folder that load
 * then reads. The tests separate two outcomes: a page that does not decode voids the whole record,
 * while a well-formed object that is no usable line is skipped and still counts in the positions.
 */
#include "common/test_env.h"

#include "engine_bridge/ocr_result.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// A failing QVERIFY in here returns from this helper and marks the test as failed, but does not
// return from the calling test. The file is closed, and so flushed, when f goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A page file with the given line objects in one block each list.
QByteArray page(const QList<QByteArray>& blocks, const QByteArray& info = R"("imginfo": {"img_width": 100, "img_height": 200})")
{
    QByteArray out = R"({"contents": [)";
    for (qsizetype i = 0; i < blocks.size(); ++i)
        out += (i ? "," : "") + ("[" + blocks[i] + "]");
    return out + "], " + info + "}";
}

// A null text leaves the "text" key out, while an empty one writes "text": "", so both cases can
// be tested. Text is not escaped for JSON, so it must not hold quotes or backslashes. The default
// box spans x 10 to 50 and y 20 to 30.
QByteArray line(const QByteArray& text, const QByteArray& extra = {},
                const QByteArray& box = "[[10,20],[50,20],[50,30],[10,30]]")
{
    QByteArray out = R"({"boundingBox": )" + box + R"(, "isTextline": "true")";
    if (!text.isNull())
        out += R"(, "text": ")" + text + "\"";
    if (!extra.isEmpty())
        out += ", " + extra;
    return out + "}";
}

// Loads a one-page record made of `bytes`.
OCRResultRef loadOne(const QByteArray& bytes)
{
    // The folder is deleted on return, so the record has to hold its data in memory by then. The
    // file is closed before loading so that its bytes are on disk.
    QTemporaryDir dir;
    QFile f(dir.path() + "/page1.json");
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    f.write(bytes);
    f.close();
    return OCRResult::load(dir.path());
}

} // namespace

class OCRResultTest : public QObject {
    Q_OBJECT

private slots:
    void loadsAnEngineRecord()
    {
        const auto record = OCRResult::load(OriscaTest::fixturesDir() + "/ocr/record");
        QVERIFY(record);
        QCOMPARE(record->pages.size(), 2);
        const OCRPage& first = record->pages[0];
        QCOMPARE(first.imageSize, QSizeF(1654, 2339.5));
        QCOMPARE(first.lines.size(), 3);
        QCOMPARE(first.lines[0].text, QStringLiteral("請求書"));
        QCOMPARE(first.lines[0].rect, QRectF(120, 80, 860, 52));
        QCOMPARE(first.lines[0].記録の位置, 0);
        QCOMPARE(first.lines[1].text, QStringLiteral("令和六年五月一日"));
        QVERIFY(first.lines[1].isVertical);
        // The index among the kept lines would be 1, so this 2 comes from the record's id. The
        // next line has no usable id and falls back to its index 2, not to its position 4. Two
        // lines can therefore share one reading order.
        QCOMPARE(first.lines[1].readingOrder, 2);
        QCOMPARE(first.lines[1].記録の位置, 3);
        // null "id" and "isVertical" count as absent
        QCOMPARE(first.lines[2].readingOrder, 2);
        QVERIFY(!first.lines[2].isVertical);
        QCOMPARE(first.lines[2].記録の位置, 4);
        QVERIFY(record->pages[1].lines.isEmpty());
        QVERIFY(record->hasLines());
    }

    void pageOrderFollowsTheNumberInTheName_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<qint64>>("widthsInOrder");
        // Sorted as text, page10 would come before page2.
        QTest::newRow("numeric not textual")
            << QStringList { "page10.json", "page2.json", "page1.json" } << QList<qint64> { 1, 2, 10 };
        QTest::newRow("no digits is page 0")
            << QStringList { "page1.json", "cover.json" } << QList<qint64> { 0, 1 };
        // Taking the last run of digits would give 2 and 9 and so reverse these two files.
        QTest::newRow("first run only")
            << QStringList { "p1-2.json", "p0-9.json" } << QList<qint64> { 0, 1 };
    }
    void pageOrderFollowsTheNumberInTheName()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<qint64>, widthsInOrder);
        QTemporaryDir dir;
        for (const QString& name : names) {
            // The width carries the page number, to see the order.
            const qint64 n = OCRRecordFormat::pageNumberOf(name);
            writeFile(dir.filePath(name), page({}, QByteArray(R"("imginfo": {"img_width": )") + QByteArray::number(n)
                                                       + R"(, "img_height": 1})"));
        }
        const auto record = OCRResult::load(dir.path());
        QVERIFY(record);
        QList<qint64> widths;
        for (const OCRPage& p : record->pages)
            widths << qint64(p.imageSize.width());
        QCOMPARE(widths, widthsInOrder);
    }

    void pageNumbers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("number");
        QTest::newRow("plain") << "page12.json" << qint64(12);
        QTest::newRow("leading zeros") << "page_007.json" << qint64(7);
        QTest::newRow("none") << "cover.json" << qint64(0);
        QTest::newRow("first run") << "p1-2.json" << qint64(1);
        QTest::newRow("full-width digits") << "ページ１２.json" << qint64(0);
        // The full-width digit belongs to the run, and the run then fails to convert as a whole;
        // it is not cut short to give 3.
        QTest::newRow("mixed run") << "p3１.json" << qint64(0);
        // Twenty nines do not fit into qint64, so the number falls back to 0 instead of wrapping.
        // The next row is the largest value that still fits.
        QTest::newRow("overflow") << "p99999999999999999999.json" << qint64(0);
        QTest::newRow("largest") << "p9223372036854775807.json" << std::numeric_limits<qint64>::max();
        QTest::newRow("digits in extension only") << "page.json2" << qint64(0);
    }
    void pageNumbers()
    {
        QFETCH(QString, name);
        QFETCH(qint64, number);
        QCOMPARE(OCRRecordFormat::pageNumberOf(name), number);
    }

    void equalNumbersKeepTheListingOrder()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("a1.json"), page({ line("A") }));
        writeFile(dir.filePath("b1.json"), page({ line("B") }));
        // Both names carry the number 1, so the sort has to be stable. The file system decides the
        // unsorted order, so the test reads it here and does not assume that a1 comes first.
        const QStringList listed = QDir(dir.path()).entryList(QDir::Files, QDir::Unsorted);
        const auto record = OCRResult::load(dir.path());
        QVERIFY(record);
        QCOMPARE(record->pages.size(), 2);
        QCOMPARE(record->pages[0].lines[0].text, listed[0].left(1).toUpper());
        QCOMPARE(record->pages[1].lines[0].text, listed[1].left(1).toUpper());
    }

    void hiddenAndOtherFilesAreNotRead()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("page1.JSON"), page({ line("one") }));
        writeFile(dir.filePath("page2.json"), page({ line("two") }));
        // The hidden file and the one in the subfolder hold text that would void the record if it
        // were read, so getting a record at all shows they were passed over. The suffix matches in
        // either case, as page1.JSON counts.
        writeFile(dir.filePath(".page3.json"), "broken");
        writeFile(dir.filePath("page4.png"), "png");
        QDir(dir.path()).mkpath("sub");
        writeFile(dir.filePath("sub/page5.json"), "broken");
        const auto record = OCRResult::load(dir.path());
        QVERIFY(record);
        QCOMPARE(record->pages.size(), 2);
    }

    void noRecordWithoutPageFiles()
    {
        QTemporaryDir dir;
        QVERIFY(!OCRResult::load(dir.path()));
        writeFile(dir.filePath("notes.txt"), "x");
        QVERIFY(!OCRResult::load(dir.path()));
        QVERIFY(!OCRResult::load(dir.path() + "/missing"));
        QVERIFY(!OCRResult::load(QString()));
    }

    void oneUndecodablePageVoidsTheRecord_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("broken json") << QByteArray(R"({"contents": [)");
        QTest::newRow("not an object") << QByteArray("[]");
        QTest::newRow("no imginfo") << QByteArray(R"({"contents": []})");
        QTest::newRow("no contents") << QByteArray(R"({"imginfo": {"img_width": 1, "img_height": 1}})");
        QTest::newRow("null contents") << QByteArray(R"({"contents": null, "imginfo": {"img_width": 1, "img_height": 1}})");
        QTest::newRow("no height") << page({}, R"("imginfo": {"img_width": 1})");
        QTest::newRow("width as text") << page({}, R"("imginfo": {"img_width": "1", "img_height": 1})");
        // isTextline and isVertical have to be JSON strings; a real boolean does not decode.
        QTest::newRow("textline boolean") << page({ R"({"boundingBox": [[0,0],[1,1]], "isTextline": true, "text": "a"})" });
        QTest::newRow("vertical boolean") << page({ line("a", R"("isVertical": false)") });
        // An id has to be a whole JSON number. A fraction, a string and a boolean each void the
        // record, although a null id is accepted as absent.
        QTest::newRow("id fraction") << page({ line("a", R"("id": 1.5)") });
        QTest::newRow("id text") << page({ line("a", R"("id": "1")") });
        QTest::newRow("id boolean") << page({ line("a", R"("id": true)") });
        // The null text keeps line from writing its own "text" key, so the number is the single
        // value under that key.
        QTest::newRow("text number") << page({ line({}, R"("text": 5)") });
        QTest::newRow("no box") << page({ R"({"isTextline": "true", "text": "a"})" });
        QTest::newRow("box of texts") << page({ line("a", {}, R"([["1","2"],["3","4"]])") });
        QTest::newRow("block not array") << QByteArray(R"({"contents": [{}], "imginfo": {"img_width": 1, "img_height": 1}})");
        // The object would be skipped as no text line, yet its numeric isVertical still voids the
        // record: types are checked before anything is skipped.
        QTest::newRow("skipped object wrongly typed")
            << page({ R"({"boundingBox": [[0,0],[1,1]], "isTextline": "false", "isVertical": 1})" });
    }
    void oneUndecodablePageVoidsTheRecord()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        writeFile(dir.filePath("page1.json"), page({ line("fine") }));
        writeFile(dir.filePath("page2.json"), bytes);
        QVERIFY(!OCRResult::load(dir.path()));
    }

    void aPageThatIsAFifoVoidsTheRecordWithoutBlocking()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("page1.json"), page({ line("fine") }));
        // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain
        // open would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("page2.json")).constData(), 0600), 0);
        QVERIFY(!OCRResult::load(dir.path()));
    }

    void skippedObjectsStillCountInThePosition()
    {
        // Eight blocks of one object each take positions 0 to 7. Not usable are b (no text line),
        // the missing and the empty text, c (a single point), d (width 0) and e (height 0). That
        // leaves a at 0 and f at 7.
        const auto record = loadOne(page({
            line("a"),
            line("b", R"("isTextline": "false")").replace(R"("isTextline": "true", )", ""),
            line(QByteArray()),
            line(""),
            line("c", {}, "[[10,20]]"),
            line("d", {}, "[[10,20],[10,40]]"),
            line("e", {}, "[[10,20],[50,20]]"),
            line("f", {}, "[[],[5],[10,20],[50,30]]"),
        }));
        QVERIFY(record);
        const auto& lines = record->pages[0].lines;
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].記録の位置, 0);
        QCOMPARE(lines[1].text, QStringLiteral("f"));
        QCOMPARE(lines[1].記録の位置, 7);
        // The empty point adds nothing and [5] adds an x without a y. So x runs from 5 to 50 and y
        // from 20 to 30, which gives width 45 and height 10.
        QCOMPARE(lines[1].rect, QRectF(5, 20, 45, 10));
    }

    void positionsRunAcrossBlocks()
    {
        const auto record = loadOne(page({ line("a") + "," + line("b") + "," + line("c"), line("d") + "," + line("e") }));
        QVERIFY(record);
        const auto& lines = record->pages[0].lines;
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[3].記録の位置, 3);
        QCOMPARE(lines[4].記録の位置, 4);
    }

    void readingOrderAndFlags()
    {
        const auto record = loadOne(page({
            line("a") + "," + line("b", R"("id": 7)") + "," + line("c") + "," + line("d", R"("isVertical": "TRUE")")
            + "," + line("  e  ", R"("isVertical": "true")"),
        }));
        QVERIFY(record);
        const auto& lines = record->pages[0].lines;
        QCOMPARE(lines[0].readingOrder, 0);
        QCOMPARE(lines[1].readingOrder, 7);
        // The id 7 before it does not shift the count: c takes its own index 2, not 8.
        QCOMPARE(lines[2].readingOrder, 2);
        // The comparison is case-sensitive, and a string other than "true" counts as not vertical
        // without voiding the record.
        QVERIFY(!lines[3].isVertical);
        QVERIFY(lines[4].isVertical);
        QCOMPARE(lines[4].text, QStringLiteral("  e  "));
        QVERIFY(!lines[0].id.isNull());
        QVERIFY(lines[0].id != lines[1].id);
    }

    void pagesWithoutLinesHaveNoLines()
    {
        const auto record = loadOne(page({ line("") + "," + line("x", {}, "[[1,1]]") }));
        QVERIFY(record);
        // A page without usable lines stays in the record, so page indexes still match the files;
        // hasLines tells whether there is any text.
        QCOMPARE(record->pages.size(), 1);
        QVERIFY(record->pages[0].lines.isEmpty());
        QVERIFY(!record->hasLines());
        QVERIFY(!OCRResult(QList<OCRPage>()).hasLines());
    }

    void everyLoadIsANewRecord()
    {
        const QString folder = OriscaTest::fixturesDir() + "/ocr/record";
        const auto a = OCRResult::load(folder);
        const auto b = OCRResult::load(folder);
        QVERIFY(a && b);
        QVERIFY(a != b);
        // Line ids are made anew at each load, so an id from one record cannot find the line in
        // another record of the same folder.
        QVERIFY(a->pages[0].lines[0].id != b->pages[0].lines[0].id);
    }
};

ORISCA_TEST_MAIN(OCRResultTest)
#include "tst_ocr_result.moc"
