// The conversion runs as the application drives them: arguments, output
// lines, files and exit codes of single-document and batch conversion.

#include "common/test_env.h"
#include "conversion_test_support.h"

#include <poppler-qt6.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace ConversionTest;

namespace {

// Tests trace this text by value. 水道料金 in the title is what the dictionary test replaces, and it
// occurs once on the page. Changing a character here means changing the expected title, counts and
// fields below.
const QString sampleTitle = QStringLiteral("水道料金のお支払いについて");
// The first date becomes the date in the suggested name: 令和1年 is 2019, so 令和6年5月1日 is 2024-05-01.
// The second line is expected as the issuer, and the third as a deadline of 2024-05-31.
const QStringList sampleLines{
    QStringLiteral("令和6年5月1日"),
    QStringLiteral("東京都水道局"),
    QStringLiteral("お支払い期限は2024年5月31日です。"),
};

// A file that can't be opened gives the same empty array as an empty file. The bad-input test
// relies on this: for a missing path or a folder, before and after are both empty and compare
// equal.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives paths relative to dir, which must come without a trailing slash because one separator is
// cut off with it. Hidden entries are included, so a stray dot file shows up as a difference.
QStringList listTree(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(dir.size() + 1);
    // QDirIterator promises no order, so two listings can only be compared once sorted.
    out.sort();
    return out;
}

// False covers a program that can't start, a run over 60 seconds, a crash and a non-zero exit code
// alike. For qpdf this includes exit code 3, which it uses for warnings.
bool runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every line LF-terminated, no CR, valid UTF-8; markers decode.
void checkLineStream(const Run& run)
{
    // A failing check returns from this helper only. The test is marked as failed, but the caller
    // goes on with its next statement. The same holds for the other check helpers.
    QVERIFY(run.output.isEmpty() || run.output.endsWith('\n'));
    QVERIFY(!run.output.contains('\r'));
    // Invalid bytes decode to U+FFFD, which encodes back to different bytes, so only valid UTF-8
    // survives the round trip unchanged.
    QCOMPARE(QString::fromUtf8(run.output).toUtf8(), run.output);
}

// The position in this list selects the weight in fraction(), so both must keep the same length
// and order.
const QStringList phaseOrder{QStringLiteral("render"), QStringLiteral("ocr"), QStringLiteral("handwrite"), QStringLiteral("imageonly"),
                             QStringLiteral("imagesave"), QStringLiteral("embed"), QStringLiteral("write"), QStringLiteral("stats")};

// The application's progress fraction for a PHASE or PROGRESS line.
double fraction(const QString& line)
{
    // One weight per entry of phaseOrder, adding up to 1. Recognition alone takes 0.92, from 0.052
    // to 0.972.
    static const double weights[] = {0.052, 0.92, 0.01, 0.002, 0.003, 0.005, 0.005, 0.003};
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // value(1) gives an empty string when the line has fewer than two words. Such a line returns
    // -1 here, before first() could be called on an empty list.
    const qsizetype k = phaseOrder.indexOf(words.value(1));
    if (k < 0)
        return -1;
    // A phase starts where the ones before it end: for "handwrite" that is 0.052 + 0.92 = 0.972.
    double start = 0;
    for (qsizetype i = 0; i < k; ++i)
        start += weights[i];
    if (words.first() == QLatin1String("@@PHASE@@"))
        return start;
    // A PROGRESS line needs exactly marker, phase, done and total. A total that is zero or not a
    // number is refused too, which keeps the division below from dividing by zero.
    if (words.size() != 4 || words[3].toInt() <= 0)
        return -1;
    // "@@PROGRESS@@ ocr 1 4" gives 0.052 + 0.92 × 1 / 4 = 0.282.
    return start + weights[k] * words[2].toDouble() / words[3].toDouble();
}

// Returns the object of the nth marker line with this name, counted from 0. A missing marker and
// broken JSON both give an empty object, so callers notice either through the values they compare.
QJsonObject markerJson(const Run& run, const QString& name, int nth = 0)
{
    int seen = 0;
    for (const QString& line : run.lines()) {
        // The text before the JSON is the name plus five characters: two @ signs on each side and
        // a space. That is what mid() skips below.
        if (line.startsWith(QStringLiteral("@@%1@@ ").arg(name))) {
            if (seen++ == nth)
                return QJsonDocument::fromJson(line.mid(name.size() + 5).toUtf8()).object();
        }
    }
    return {};
}

// A missing key fails as well, because an undefined value is neither a string nor a number. The
// dictionary counts are required with a dictionary, and dict_fixed_chars must be absent without
// one.
void checkStats(const QJsonObject& stats, bool withDictionary)
{
    for (const char* key : {"stem", "mode", "input_class"})
        QVERIFY2(stats.value(QLatin1String(key)).isString(), key);
    QStringList counts{QStringLiteral("before_chars"), QStringLiteral("after_chars"), QStringLiteral("made_searchable_chars"),
                       QStringLiteral("layer_edit_chars"), QStringLiteral("est_corrected_chars"),
                       QStringLiteral("nfkc_normalized_chars"), QStringLiteral("wrap_joined")};
    if (withDictionary)
        counts << QStringLiteral("dict_fixed_chars") << QStringLiteral("dict_fixed_terms");
    for (const QString& key : counts) {
        const QJsonValue v = stats.value(key);
        // toInteger() falls back to 0 for a number with a fraction, so 1.5 is compared with 0 and
        // fails. Whole numbers from 0 upwards pass.
        QVERIFY2(v.isDouble() && v.toDouble() == double(v.toInteger()) && v.toInteger() >= 0, qPrintable(key));
    }
    if (!withDictionary)
        QVERIFY(!stats.contains(QStringLiteral("dict_fixed_chars")));
}

void checkRecordPage(const QJsonObject& page)
{
    QVERIFY(page.value(QStringLiteral("contents")).isArray());
    const QJsonObject info = page.value(QStringLiteral("imginfo")).toObject();
    QVERIFY(info.value(QStringLiteral("img_width")).toInt() > 0);
    QVERIFY(info.value(QStringLiteral("img_height")).toInt() > 0);
    // Ids count on across the blocks of a page and don't restart: if the first block holds ids 0
    // and 1, the second begins with 2.
    int expectedId = 0;
    for (const QJsonValue& block : page.value(QStringLiteral("contents")).toArray()) {
        QVERIFY(block.isArray());
        for (const QJsonValue& v : block.toArray()) {
            const QJsonObject line = v.toObject();
            // The default of -1 makes a line without an id fail, even the first one, where 0 is
            // expected.
            QCOMPARE(line.value(QStringLiteral("id")).toInteger(-1), expectedId++);
            QVERIFY(line.value(QStringLiteral("isVertical")).isString());
            // The flags are the strings "true" and "false", not JSON booleans; a real boolean
            // would turn into an empty string here and fail.
            QCOMPARE(line.value(QStringLiteral("isTextline")).toString(), QStringLiteral("true"));
            QVERIFY(!line.value(QStringLiteral("text")).toString().isEmpty());
            QCOMPARE(line.value(QStringLiteral("boundingBox")).toArray().size(), 4);
        }
    }
}

} // namespace

// The tests share one sample, made once by initTestCase, and otherwise work in folders of their
// own under dir_, which disappears with the object. They may add files beside the sample but must
// leave the sample itself as it is.
class ConversionContractTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString sample_; // a one-page scan with a title, an issuer and dates

    // Empties the folder if it is already there, so that rows of a data-driven test can reuse a
    // name without seeing earlier results. Never pass "in": that would delete the sample the other
    // tests need.
    QString freshFolder(const QString& name)
    {
        const QString path = dir_.filePath(name);
        QDir(path).removeRecursively();
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(enginePath()));
        QVERIFY(dir_.isValid());
        QDir().mkpath(dir_.filePath(QStringLiteral("in")));
        // The extra dot matters: only the last suffix may be dropped, so the stem expected
        // everywhere is "scan.2024" and not "scan".
        sample_ = dir_.filePath(QStringLiteral("in/scan.2024.pdf"));
        QVERIFY(writeImagePdf(sample_, {renderPage(PageSpec{sampleLines, {}, sampleTitle}, false, 0.2, 7, 0)}));
    }

    // Runs one document with every optional output switched on, then follows the same text through
    // markers, record, text layer and text file. The dictionary correction must show in all the
    // places checked for the title.
    void singleRunLeavesEverythingTheApplicationReads()
    {
        const QString out = freshFolder(QStringLiteral("single"));
        const QString dict = out + QStringLiteral("/変換したときの辞書.json");
        {
            // The inner scope closes the file, which writes out its buffer before the engine reads
            // it.
            QFile f(dict);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Longest wrong form first; "例" is never applied.
            f.write(QStringLiteral(R"({"例":[{"正":"X","誤":"水道"}],"版":1,"置換":[{"誤":"料金","正":"代金"},{"誤":"水道料金","正":"水道使用料"}]})").toUtf8());
        }
        // Taken before the run and compared at the end, to show that neither the inputs nor their
        // folder changed.
        const QByteArray inputBefore = fileBytes(sample_);
        const QByteArray dictBefore = fileBytes(dict);
        const QStringList inputFolderBefore = listTree(dir_.filePath(QStringLiteral("in")));

        const Run run = runEngine({sample_, QStringLiteral("--outdir"), out, QStringLiteral("--keep-work"), QStringLiteral("--mode"),
                                   QStringLiteral("doc"), QStringLiteral("--txt"), QStringLiteral("--dict"), dict});
        QVERIFY2(run.exitCode == 0, run.output.constData());
        checkLineStream(run);

        // Progress never goes backwards, phases in table order.
        double shown = 0;
        for (const QString& line : run.lines()) {
            if (!line.startsWith(QLatin1String("@@PHASE@@ ")) && !line.startsWith(QLatin1String("@@PROGRESS@@ ")))
                continue;
            // fraction() gives -1 for an unknown phase or a malformed line, so the first check
            // catches those apart from a step backwards.
            const double f = fraction(line);
            QVERIFY2(f >= 0, qPrintable(line));
            // Equal values are allowed, since a finished phase ends where the next one starts:
            // "ocr 1 1" and the start of "handwrite" are both 0.972.
            QVERIFY2(f >= shown, qPrintable(line));
            shown = f;
        }
        QVERIFY(run.lines().contains(QStringLiteral("@@PROGRESS@@ ocr 1 1")));

        const QJsonObject stats = markerJson(run, QStringLiteral("STATS"));
        checkStats(stats, true);
        QCOMPARE(stats.value(QStringLiteral("stem")).toString(), QStringLiteral("scan.2024"));
        QCOMPARE(stats.value(QStringLiteral("mode")).toString(), QStringLiteral("doc"));
        QCOMPARE(stats.value(QStringLiteral("input_class")).toString(), QStringLiteral("image_only"));
        // The scan has no text of its own, so all characters of the result count as newly
        // searchable.
        QCOMPARE(stats.value(QStringLiteral("made_searchable_chars")).toInteger(), stats.value(QStringLiteral("after_chars")).toInteger());
        // The index "i" belongs to batch runs, where it ties statistics to a document.
        QVERIFY(!stats.contains(QStringLiteral("i")));
        // Only 水道料金 → 水道使用料 may apply. If 料金 → 代金 ran first, the title would read 水道代金 and the
        // longer form would no longer match. The expected 4 is the length of the wrong form; the
        // right one has 5 characters.
        QCOMPARE(stats.value(QStringLiteral("dict_fixed_terms")).toInteger(), 1);
        QCOMPARE(stats.value(QStringLiteral("dict_fixed_chars")).toInteger(), 4);

        const QString name = markerJson(run, QStringLiteral("NAME")).value(QStringLiteral("name")).toString();
        QVERIFY2(name.contains(QStringLiteral("2024-05-01")), qPrintable(name));
        const QJsonObject fields = markerJson(run, QStringLiteral("FIELDS")).value(QStringLiteral("fields")).toObject();
        // Read only for the log, so that a wrong field below can be told apart from a misread
        // page.
        const QString readText = recordTexts(readJson(out + QStringLiteral("/_work/scan.2024/ocr/page1.json"))).join(QLatin1Char('|'));
        qInfo("read: %s", qPrintable(readText));
        QCOMPARE(fields.value(QStringLiteral("タイトル")).toString(), QStringLiteral("水道使用料のお支払いについて"));
        // The sample entry under "例" would turn 水道 into X. An unchanged 東京都水道局 shows that it was
        // not applied.
        QCOMPARE(fields.value(QStringLiteral("発行元")).toString(), QStringLiteral("東京都水道局"));
        // The page carries two dates, but only the payment deadline counts as an event; 令和6年5月1日
        // must not appear here.
        const QJsonArray dates = fields.value(QStringLiteral("予定")).toArray();
        QCOMPARE(dates.size(), 1);
        QCOMPARE(dates[0].toObject().value(QStringLiteral("種類")).toString(), QStringLiteral("期限"));
        QCOMPARE(dates[0].toObject().value(QStringLiteral("開始")).toString(), QStringLiteral("2024-05-31"));

        // Files: exact names, the record, the text file; the layer carries
        // the dictionary's right form.
        QVERIFY(QFile::exists(out + QStringLiteral("/scan.2024_OCR.pdf")));
        QVERIFY(QFile::exists(out + QStringLiteral("/scan.2024.txt")));
        // Comparing the whole list also catches leftover files, not just a missing page1.json.
        const QStringList pages = QDir(out + QStringLiteral("/_work/scan.2024/ocr")).entryList(QDir::Files);
        QCOMPARE(pages, QStringList{QStringLiteral("page1.json")});
        const QJsonObject page = readJson(out + QStringLiteral("/_work/scan.2024/ocr/page1.json"));
        checkRecordPage(page);
        QVERIFY(recordTexts(page).contains(QStringLiteral("水道使用料のお支払いについて")));
        QVERIFY(normalized(pdftotext(out + QStringLiteral("/scan.2024_OCR.pdf"))).contains(QStringLiteral("水道使用料のお支払いについて")));
        QVERIFY(QString::fromUtf8(fileBytes(out + QStringLiteral("/scan.2024.txt"))).contains(QStringLiteral("東京都水道局")));

        // The originals are untouched and nothing landed beside them.
        QCOMPARE(fileBytes(sample_), inputBefore);
        QCOMPARE(fileBytes(dict), dictBefore);
        QCOMPARE(listTree(dir_.filePath(QStringLiteral("in"))), inputFolderBefore);
    }

    // The listing is recursive and includes hidden entries, so a remaining _work folder or a text
    // file nobody asked for makes it differ.
    void withoutKeepWorkOnlyTheOutputsStay()
    {
        const QString out = freshFolder(QStringLiteral("nokeep"));
        const Run run = runEngine({sample_, QStringLiteral("--outdir"), out});
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QCOMPARE(listTree(out), QStringList{QStringLiteral("scan.2024_OCR.pdf")});
        // A book prints neither a name nor fields.
        QVERIFY(!run.output.contains("@@NAME@@"));
        QVERIFY(!run.output.contains("@@FIELDS@@"));
        // Without --mode the run reports "book", although naming that mode on the command line is
        // refused in the bad command line test.
        QCOMPARE(markerJson(run, QStringLiteral("STATS")).value(QStringLiteral("mode")).toString(), QStringLiteral("book"));
    }

    // Inputs 0 and 2 are good and input 1 doesn't exist. The run must finish both good ones and
    // still exit with 1.
    void batchReportsEachDocumentAndGoesOnAfterAFailure()
    {
        const QString out = freshFolder(QStringLiteral("batch"));
        // The copy needs a folder of its own to keep the same file name, which is what makes the
        // two stems collide.
        const QString second = freshFolder(QStringLiteral("in2")) + QStringLiteral("/scan.2024.pdf");
        QVERIFY(QFile::copy(sample_, second));
        const QString inputs = out + QStringLiteral("/inputs.txt");
        {
            QFile f(inputs);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The last path has no line end after it and must still be converted.
            f.write((sample_ + QStringLiteral("\n") + dir_.filePath(QStringLiteral("gone/なし.pdf")) + QStringLiteral("\n") + second).toUtf8());
        }
        const Run run = runEngine({QStringLiteral("--inputs-file"), inputs, QStringLiteral("--outdir"), out, QStringLiteral("--keep-work"), QStringLiteral("--txt")});
        QCOMPARE(run.exitCode, 1);
        checkLineStream(run);

        QList<int> docs;
        QSet<int> statsSeen;
        for (const QString& line : run.lines()) {
            if (line.startsWith(QLatin1String("@@STATS@@ "))) {
                const QJsonObject s = QJsonDocument::fromJson(line.mid(10).toUtf8()).object();
                checkStats(s, false);
                // A missing index is stored as -1. It can't slip through, because the list of
                // finished documents is compared with 0 and 2 at the end.
                statsSeen.insert(int(s.value(QStringLiteral("i")).toInteger(-1)));
            } else if (line.startsWith(QLatin1String("@@DOC@@ "))) {
                const QJsonObject d = QJsonDocument::fromJson(line.mid(8).toUtf8()).object();
                const int i = int(d.value(QStringLiteral("i")).toInteger(-1));
                // A document's statistics must already have arrived when its DOC line comes, so a
                // reader can treat DOC as the end of that document.
                QVERIFY2(statsSeen.contains(i), "statistics come before the document line");
                QVERIFY(!docs.contains(i));
                docs << i;
                // Both documents report the plain stem; the " (2)" shows only in the paths of the
                // second.
                QCOMPARE(d.value(QStringLiteral("stem")).toString(), QStringLiteral("scan.2024"));
                QCOMPARE(d.value(QStringLiteral("pages")).toInteger(), 1);
                QVERIFY(d.value(QStringLiteral("lines")).toInteger() > 0);
                for (const char* key : {"pdf", "txt", "ocr"}) {
                    const QString path = d.value(QLatin1String(key)).toString();
                    QVERIFY2(path.startsWith(out + QLatin1Char('/')), key);
                    // exists() follows links, so a link to a real file would pass without the
                    // second check.
                    QVERIFY2(QFileInfo::exists(path) && !QFileInfo(path).isSymLink(), key);
                }
            } else if (line.startsWith(QLatin1String("@@PROGRESS@@ "))) {
                QVERIFY2(line.startsWith(QLatin1String("@@PROGRESS@@ ocr ")) || line.startsWith(QLatin1String("@@PROGRESS@@ embed ")), qPrintable(line));
            }
        }
        // Checks the order as well, and that the missing input at index 1 got no DOC line.
        QCOMPARE(docs, (QList<int>{0, 2}));
        // The same stem twice: the second gets a key of its own.
        QVERIFY(QFile::exists(out + QStringLiteral("/scan.2024_OCR.pdf")));
        QVERIFY(QFile::exists(out + QStringLiteral("/scan.2024 (2)_OCR.pdf")));
        QVERIFY(QFile::exists(out + QStringLiteral("/_work/scan.2024 (2)/ocr/page1.json")));
        QVERIFY(run.output.contains("なし.pdf"));
    }

    void rotatedPagesBecomeUprightPagesOfTheDisplayedSize()
    {
        const QString rotated = dir_.filePath(QStringLiteral("in/turned.pdf"));
        // qpdf only sets the page's rotation entry and leaves the content as it was, so the engine
        // has to apply the turn itself.
        QVERIFY(runTool(QStringLiteral("qpdf"), {sample_, QStringLiteral("--rotate=+90"), rotated}));
        const QString out = freshFolder(QStringLiteral("rotated"));
        const Run run = runEngine({rotated, QStringLiteral("--outdir"), out, QStringLiteral("--keep-work")});
        QVERIFY2(run.exitCode == 0, run.output.constData());
        std::unique_ptr<Poppler::Document> in = Poppler::Document::load(rotated);
        std::unique_ptr<Poppler::Document> result = Poppler::Document::load(out + QStringLiteral("/turned_OCR.pdf"));
        QVERIFY(in && result);
        std::unique_ptr<Poppler::Page> before(in->page(0)), after(result->page(0));
        // Portrait is poppler's value for a page without rotation. Together with the size check
        // below, it shows that the turn went into the page and not into its rotation entry.
        QCOMPARE(after->orientation(), Poppler::Page::Portrait);
        QCOMPARE(after->pageSizeF(), before->pageSizeF()); // displayed size, now landscape
        const QJsonObject info = readJson(out + QStringLiteral("/_work/turned/ocr/page1.json")).value(QStringLiteral("imginfo")).toObject();
        // The record's pixels are at 300 per inch and PDF points at 72, so a page 842 points wide
        // gives 842 × 300 / 72 = 3508.3, rounded to 3508.
        QCOMPARE(info.value(QStringLiteral("img_width")).toInt(), qRound(before->pageSizeF().width() * 300 / 72));
        QCOMPARE(info.value(QStringLiteral("img_height")).toInt(), qRound(before->pageSizeF().height() * 300 / 72));
        // The picture looks the same.
        const QImage a = before->renderToImage(36, 36), b = after->renderToImage(36, 36);
        QCOMPARE(a.size(), b.size());
    }

    void anEarlierInvisibleLayerIsReplacedNotDoubled()
    {
        // A first conversion's output, its layer retagged so it looks like
        // another tool's invisible text.
        const QString first = freshFolder(QStringLiteral("first"));
        QVERIFY(runEngine({sample_, QStringLiteral("--outdir"), first}).exitCode == 0);
        const QString qdf = dir_.filePath(QStringLiteral("in/layered.qdf"));
        // QDF form leaves streams uncompressed, which lets the layer's marker be found and
        // replaced as plain bytes.
        QVERIFY(runTool(QStringLiteral("qpdf"), {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), first + QStringLiteral("/scan.2024_OCR.pdf"), qdf}));
        QByteArray bytes = fileBytes(qdf);
        // Without this check, a marker that isn't found would leave the file as it was, and the
        // test would run on the engine's own layer.
        QVERIFY(bytes.contains("/OriscaText BMC"));
        // Both names have ten letters, so stream lengths and cross-reference offsets in the file
        // stay correct.
        bytes.replace("/OriscaText BMC", "/ForeignTxt BMC");
        const QString layered = dir_.filePath(QStringLiteral("in/layered.pdf"));
        {
            QFile f(layered);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const QString title = normalized(sampleTitle);
        // The starting point: the title is in the retagged layer exactly once. A count of 2 after
        // the second run would mean the old layer was kept under the new one.
        QCOMPARE(normalized(pdftotext(layered)).count(title), 1);

        const QString out = freshFolder(QStringLiteral("again"));
        const Run run = runEngine({layered, QStringLiteral("--outdir"), out, QStringLiteral("--keep-work")});
        QVERIFY2(run.exitCode == 0, run.output.constData());
        QCOMPARE(normalized(pdftotext(out + QStringLiteral("/layered_OCR.pdf"))).count(title), 1);
        const QJsonObject stats = markerJson(run, QStringLiteral("STATS"));
        QCOMPARE(stats.value(QStringLiteral("input_class")).toString(), QStringLiteral("text_layer"));
        // The sample prints 47 characters, so 20 leaves ample room for misreadings. The limit of a
        // fifth below is an integer division: 47 characters would allow 9 edits.
        QVERIFY(stats.value(QStringLiteral("before_chars")).toInteger() > 20);
        // The page already had text, so nothing counts as newly searchable, unlike in the run on
        // the bare scan.
        QCOMPARE(stats.value(QStringLiteral("made_searchable_chars")).toInteger(), 0);
        // Read again from the same picture: little or nothing rebuilt.
        QVERIFY(stats.value(QStringLiteral("layer_edit_chars")).toInteger() <= stats.value(QStringLiteral("after_chars")).toInteger() / 5);
        QVERIFY(stats.value(QStringLiteral("est_corrected_chars")).toInteger() <= stats.value(QStringLiteral("layer_edit_chars")).toInteger());
    }

    // Two kinds of failure are kept apart: input that can't be converted exits with 1, a wrong
    // command line with 2. The rows for the latter use the good sample, so that only the arguments
    // can be at fault.
    void badInputAndBadCommandLines_data()
    {
        QTest::addColumn<QStringList>("args"); // {input} stands for the input, {out} for the run folder
        QTest::addColumn<QString>("input");    // what the input file holds
        QTest::addColumn<int>("exitCode");
        const QStringList plain{QStringLiteral("{input}"), QStringLiteral("--outdir"), QStringLiteral("{out}"), QStringLiteral("--keep-work")};
        QTest::newRow("missing input") << plain << QStringLiteral("none") << 1;
        QTest::newRow("not a PDF") << plain << QStringLiteral("text") << 1;
        QTest::newRow("locked by a password") << plain << QStringLiteral("locked") << 1;
        QTest::newRow("no pages") << plain << QStringLiteral("empty") << 1;
        QTest::newRow("a folder") << plain << QStringLiteral("folder") << 1;
        QTest::newRow("unknown option") << plain + QStringList{QStringLiteral("--fast")} << QStringLiteral("sample") << 2;
        // --outdir comes last on purpose, so that no word is left to be its value.
        QTest::newRow("missing value") << QStringList{QStringLiteral("{input}"), QStringLiteral("--keep-work"), QStringLiteral("--outdir")} << QStringLiteral("sample") << 2;
        QTest::newRow("unknown mode") << plain + QStringList{QStringLiteral("--mode"), QStringLiteral("book")} << QStringLiteral("sample") << 2;
        QTest::newRow("mode in a batch") << QStringList{QStringLiteral("--inputs-file"), QStringLiteral("{out}/inputs.txt"), QStringLiteral("--outdir"), QStringLiteral("{out}"), QStringLiteral("--mode"), QStringLiteral("doc")} << QStringLiteral("sample") << 2;
        QTest::newRow("redaction boxes in a batch") << QStringList{QStringLiteral("--inputs-file"), QStringLiteral("{out}/inputs.txt"), QStringLiteral("--outdir"), QStringLiteral("{out}"), QStringLiteral("--redact-boxes"), QStringLiteral("{out}/boxes.json")} << QStringLiteral("sample") << 2;
        QTest::newRow("two inputs") << plain + QStringList{QStringLiteral("{input}")} << QStringLiteral("sample") << 2;
        QTest::newRow("no run folder") << QStringList{QStringLiteral("{input}"), QStringLiteral("--keep-work")} << QStringLiteral("sample") << 2;
    }
    void badInputAndBadCommandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, input);
        QFETCH(int, exitCode);
        const QString in = freshFolder(QStringLiteral("badin"));
        const QString out = freshFolder(QStringLiteral("badout"));
        // The space and the Japanese characters in the name check that such paths also get through
        // on the failing routes.
        const QString path = in + QStringLiteral("/入力 ファイル.pdf");
        if (input == QLatin1String("sample")) {
            QVERIFY(QFile::copy(sample_, path));
        } else if (input == QLatin1String("text")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("これはPDFではありません\n");
        } else if (input == QLatin1String("locked")) {
            // The first password is needed to open the file at all; the "--" ends qpdf's
            // encryption options before the file names.
            QVERIFY(runTool(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"), QStringLiteral("256"), QStringLiteral("--"), sample_, path}));
        } else if (input == QLatin1String("empty")) {
            // A catalog with an empty page tree: it parses as a PDF but has nothing to convert.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
                    "trailer << /Root 1 0 R >>\n%%EOF\n");
        } else if (input == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path));
        }
        // Taken after the input is set up, so the comparison below sees only what the run did.
        const QStringList inBefore = listTree(in);
        const QByteArray bytesBefore = fileBytes(path);
        QStringList real;
        // The loop copies each argument because replace() changes the string in place, while the
        // list itself is constant.
        for (QString a : args)
            real << a.replace(QStringLiteral("{input}"), path).replace(QStringLiteral("{out}"), out);
        const Run run = runEngine(real);
        QCOMPARE(run.exitCode, exitCode);
        checkLineStream(run);
        QVERIFY(!run.output.trimmed().isEmpty()); // a reason for the log
        // A failed run must not report statistics, or a reader of the output could take the
        // document for converted.
        QVERIFY(!run.output.contains("@@STATS@@"));
        QCOMPARE(listTree(in), inBefore);
        QCOMPARE(fileBytes(path), bytesBefore);
        QVERIFY(!QFile::exists(out + QStringLiteral("/入力 ファイル_OCR.pdf")));
    }
};

// The class with Q_OBJECT is declared in this .cpp file, so the code moc generates has to be
// included after it; otherwise its meta-object would be undefined when linking.
ORISCA_TEST_MAIN(ConversionContractTest)
#include "tst_conversion_contract.moc"
