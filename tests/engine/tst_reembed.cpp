// orisca-engine --reembed, run as the "PDFに反映" step runs it: a two-page
// scan is converted once by the built engine, its output and OCR record
// become the correction materials, and every case re-embeds a fix table
// into a fresh run folder.

#include "common/test_env.h"
#include "conversion_test_support.h"

#include <poppler-qt6.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

using namespace ConversionTest;

namespace {

// A file that cannot be opened gives an empty array, just as an empty file does, so callers cannot
// tell the two apart by the result.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // Truncate matters because the failure cases write over files that already have content.
    // qFatal stops the whole test program, since a failed check inside a helper would only return
    // from the helper and let the case run on without its input.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(data);
}

// Every file below `dir` with its hash, to show that nothing changed.
QMap<QString, QByteArray> snapshot(const QString& dir)
{
    // Keyed by the full path, so comparing two snapshots shows added and removed files as well as
    // changed bytes. Empty folders leave no trace in it.
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        out.insert(f, QCryptographicHash::hash(fileBytes(f), QCryptographicHash::Sha256));
    }
    return out;
}

// An empty array still gives a complete table, with "fixes" as an empty list.
QByteArray fixTable(const QJsonArray& fixes)
{
    return QJsonDocument(QJsonObject{{"version", 1}, {"fixes", fixes}}).toJson();
}

// `page` counts from 1, while `line` counts from 0 through the lines of that page's record.
// `before` is what the record is expected to hold at that position; the table built from these
// values decides whether a fix is applied or reported as stale.
QJsonObject fix(int page, int line, const QString& before, const QString& after)
{
    return QJsonObject{{"page", page}, {"line", line}, {"before", before}, {"after", after}};
}

// Here `page` counts from 0, unlike the page number in a fix. A document or page that does not
// load gives a null image, and two null images compare equal, so the caller has to check for null
// before comparing.
QImage renderPage(const QString& pdf, int page)
{
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdf);
    if (!doc)
        return {};
    std::unique_ptr<Poppler::Page> p(doc->page(page));
    return p ? p->renderToImage(100, 100) : QImage();
}

// A two-page scan: a few lines of Japanese per page.
void makeScan(const QString& path)
{
    const QStringList pages[] = {
        {QStringLiteral("ゆうちょ銀行の口座振替"), QStringLiteral("東京都新宿区西新宿"), QStringLiteral("お問い合わせ窓口")},
        {QStringLiteral("令和六年五月一日"), QStringLiteral("水道料金のお知らせ")},
    };
    QPdfWriter w(path);
    // At 300 dpi the 420 x 300 point page is 420 / 72 * 300 = 1750 by 300 / 72 * 300 = 1250 units,
    // the size of the image below, so with zero margins the scan fills the page without being
    // scaled.
    w.setResolution(300);
    w.setPageSize(QPageSize(QSizeF(420, 300), QPageSize::Point));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&w);
    bool first = true;
    for (const QStringList& lines : pages) {
        // The writer starts on its first page by itself; a newPage() before the first image would
        // put a blank page in front and shift every page number.
        if (!first)
            w.newPage();
        first = false;
        // The lines are painted as pixels and only the picture goes into the PDF. The file thus
        // has no text of its own, and what the tests later read as text has to come from the
        // engine's recognition.
        QImage img(1750, 1250, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        QFont f(QStringLiteral("Noto Sans CJK JP"));
        f.setPixelSize(80);
        p.setFont(f);
        p.setPen(Qt::black);
        // Baseline of the first line; with steps of 250 the three lines of page 1 sit at 250, 500
        // and 750 in an image 1250 high.
        int y = 250;
        for (const QString& l : lines) {
            p.drawText(QPoint(150, y), l);
            y += 250;
        }
        p.end();
        painter.drawImage(QRect(0, 0, w.width(), w.height()), img);
    }
}

} // namespace

// initTestCase() fills the shared paths and the recognised lines once, and the data functions and
// cases depend on it having run. After that the shared materials are only read: each run writes to
// its own folder, and cases that need damaged input work on copies. This keeps the cases
// independent of their order.
class ReembedTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString materials_;
    QString first_;   // materials/最初の出来上がり.pdf
    QString record_;  // materials/読み取りの記録
    QString dict_;
    QString firstTxt_; // the conversion's text file
    QVector<QStringList> lines_; // record text by page and position
    int runs_ = 0;

    // The counter goes up with each call, so every data row gets a new folder and no output of an
    // earlier row can satisfy a check.
    QString newRunFolder()
    {
        const QString dir = tmp_.path() + QStringLiteral("/work/orisca-直し-%1").arg(++runs_);
        QDir().mkpath(dir);
        return dir;
    }

    // The order is relied on: failures() replaces index 1 (the PDF) and index 3 (the record
    // folder), cuts out 6 and 7 (--out and its path), and overwrites the last element as the
    // dictionary path. Adding or moving an option here means adjusting those positions.
    QStringList args(const QString& run, bool txt = true, bool dict = true) const
    {
        QStringList a{"--reembed", first_, "--ocr-dir", record_, "--fixes", run + "/直し.json", "--out", run + "/出来上がり.pdf"};
        if (txt)
            a << "--txt-out" << run + "/出来上がり.txt";
        if (dict)
            a << "--dict" << dict_;
        return a;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(enginePath()).isExecutable());
        const QString scan = tmp_.path() + QStringLiteral("/お知らせ.pdf");
        makeScan(scan);
        const QString conv = tmp_.path() + QStringLiteral("/work/orisca-conv");
        QDir().mkpath(conv);
        // --keep-work is needed because the OCR record is copied from the _work folder below, and
        // --txt because the text file is the reference for the run with an empty table.
        const Run r = runEngine({scan, "--outdir", conv, "--keep-work", "--mode", "doc", "--txt"});
        QVERIFY2(r.exitCode == 0, r.output.constData());

        materials_ = tmp_.path() + QStringLiteral("/work/orisca-控え-1/直しの材料");
        record_ = materials_ + QStringLiteral("/読み取りの記録");
        first_ = materials_ + QStringLiteral("/最初の出来上がり.pdf");
        dict_ = materials_ + QStringLiteral("/変換したときの辞書.json");
        // Creating the record folder also creates its parent, the materials folder, which the copy
        // of the PDF needs.
        QVERIFY(QDir().mkpath(record_));
        QVERIFY(QFile::copy(conv + QStringLiteral("/お知らせ_OCR.pdf"), first_));
        for (const QString& name : QDir(conv + QStringLiteral("/_work/お知らせ/ocr")).entryList(QDir::Files))
            QVERIFY(QFile::copy(conv + QStringLiteral("/_work/お知らせ/ocr/") + name, record_ + QLatin1Char('/') + name));
        // This dictionary was not used in the conversion. It replaces a word that the verbatim row
        // puts in its new text, so applying it to a correction would show.
        writeBytes(dict_, R"({"置換":[{"誤":"口座","正":"講座"}],"版":1})");
        firstTxt_ = QString::fromUtf8(fileBytes(conv + QStringLiteral("/お知らせ.txt")));

        // The record nests lines in blocks, and this loop flattens them: blocks of two and one
        // lines give positions 0, 1 and 2, without restarting at the second block. Fixes address
        // lines by this running position.
        for (int page = 1; page <= 2; ++page) {
            const QJsonObject o = QJsonDocument::fromJson(fileBytes(record_ + QStringLiteral("/page%1.json").arg(page))).object();
            QStringList texts;
            for (const QJsonValue& b : o.value("contents").toArray())
                for (const QJsonValue& l : b.toArray())
                    texts << l.toObject().value("text").toString();
            lines_.append(texts);
        }
        // fixes_data() indexes the first two lines of page 1 and the first of page 2 without
        // checking, so too short a reading has to stop the test here.
        QVERIFY2(lines_[0].size() >= 2 && lines_[1].size() >= 1, qPrintable(lines_[0].join(u'|')));
    }

    // Fixes applied or stale, and what the new PDF and text file carry.
    void fixes_data()
    {
        QTest::addColumn<QJsonArray>("table");
        QTest::addColumn<int>("fixed");
        QTest::addColumn<int>("stale");
        QTest::addColumn<QStringList>("present"); // in the PDF text and the text file
        QTest::addColumn<QStringList>("absent");

        // The rows start from what the engine read, not from what was printed, so a misread
        // character does not turn a valid fix into a stale one.
        const QString l0 = lines_[0][0], l1 = lines_[0][1], p2 = lines_[1][0];
        QTest::newRow("empty table") << QJsonArray{} << 0 << 0 << QStringList{l0, l1, p2} << QStringList{};
        QTest::newRow("one fix") << QJsonArray{fix(1, 0, l0, "直した一行目")} << 1 << 0
                                 << QStringList{"直した一行目", l1, p2} << QStringList{l0};
        QTest::newRow("after empty removes the line") << QJsonArray{fix(1, 1, l1, "")} << 1 << 0
                                                      << QStringList{l0, p2} << QStringList{l1};
        QTest::newRow("fix on page 2") << QJsonArray{fix(2, 0, p2, "令和7年5月1日")} << 1 << 0
                                       << QStringList{"令和7年5月1日", l0} << QStringList{p2};
        QTest::newRow("wrong before is stale") << QJsonArray{fix(1, 0, l0 + "x", "直した")} << 0 << 1
                                               << QStringList{l0} << QStringList{"直した"};
        // Three ways to miss: a line past the end, a page the scan lacks and a negative line. Each
        // counts as stale, and the run still has to succeed.
        QTest::newRow("missing line and page are stale")
            << QJsonArray{fix(1, 99, l0, "A"), fix(9, 0, l0, "B"), fix(1, -1, l0, "C")} << 0 << 3
            << QStringList{l0} << QStringList{};
        // Both fixes name the recorded text as `before`. If the second were checked against the
        // result of the first, it would be stale; the expected counts of 1 and 0 rule that out.
        QTest::newRow("duplicate: the later wins, counted once")
            << QJsonArray{fix(1, 0, l0, "甲案です"), fix(1, 0, l0, "乙案です")} << 1 << 0
            << QStringList{"乙案です"} << QStringList{"甲案です", l0};
        QTest::newRow("applied and stale together")
            << QJsonArray{fix(1, 0, l0, "直した一行目"), fix(1, 1, "別の文字", "x")} << 1 << 1
            << QStringList{"直した一行目", l1} << QStringList{l0};
        // NFKC would turn the full-width letters into ASCII and the half-width kana into
        // full-width ones, and the dictionary would swap the word between them. Either change
        // makes the expected string disappear.
        QTest::newRow("after is taken verbatim (no NFKC, no dictionary)")
            << QJsonArray{fix(1, 0, l0, "ＡＢＣ口座ｶﾅ")} << 1 << 0 << QStringList{"ＡＢＣ口座ｶﾅ"} << QStringList{};
    }
    void fixes()
    {
        QFETCH(QJsonArray, table);
        QFETCH(int, fixed);
        QFETCH(int, stale);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);

        const QString run = newRunFolder();
        writeBytes(run + QStringLiteral("/直し.json"), fixTable(table));
        const auto materialsBefore = snapshot(materials_);
        // The table lies in the run folder, outside the snapshot of the materials, so it is
        // compared separately.
        const QByteArray tableBefore = fileBytes(run + QStringLiteral("/直し.json"));

        const Run r = runEngine(args(run));
        QVERIFY2(r.exitCode == 0, r.output.constData());
        QVERIFY(!r.output.contains('\r'));
        const QStringList lines = r.lines();
        QCOMPARE(lines.filter(QStringLiteral("@@PROGRESS@@ embed")),
                 (QStringList{"@@PROGRESS@@ embed 1 2", "@@PROGRESS@@ embed 2 2"}));
        QVERIFY(lines.last().startsWith(u"@@REEMBED@@ "));
        // The prefix "@@REEMBED@@ " is 12 characters long, so what remains is the JSON object
        // alone.
        const QJsonObject counts = QJsonDocument::fromJson(lines.last().mid(12).toUtf8()).object();
        // A missing or non-numeric count becomes -1, which no row expects; a default of 0 would
        // pass unnoticed in rows that expect 0.
        QCOMPARE(counts.value("fixed").toInteger(-1), fixed);
        QCOMPARE(counts.value("stale").toInteger(-1), stale);

        // Materials and the table are read only; nothing but the outputs appear.
        QCOMPARE(snapshot(materials_), materialsBefore);
        QCOMPARE(fileBytes(run + QStringLiteral("/直し.json")), tableBefore);
        // Hidden entries are listed too, so a leftover temporary file fails the comparison. The
        // expected names are in the name order that entryList() returns.
        QCOMPARE(QDir(run).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"出来上がり.pdf", "出来上がり.txt", "直し.json"}));

        const QString out = run + QStringLiteral("/出来上がり.pdf");
        const QString pdfText = pdftotext(out);
        const QString txt = QString::fromUtf8(fileBytes(run + QStringLiteral("/出来上がり.txt")));
        for (const QString& s : present) {
            QVERIFY2(pdfText.contains(s), qPrintable(s + " not in PDF: " + pdfText));
            QVERIFY2(txt.contains(s), qPrintable(s + " not in text file: " + txt));
        }
        for (const QString& s : absent) {
            QVERIFY2(!pdfText.contains(s), qPrintable(s + " still in PDF: " + pdfText));
            QVERIFY2(!txt.contains(s), qPrintable(s + " still in text file"));
        }
        if (table.isEmpty()) {
            // Back to the first text: the old layer is replaced, not doubled.
            QCOMPARE(pdfText, pdftotext(first_));
            QCOMPARE(txt, firstTxt_);
        }
        // Only the text changed: the pages look exactly as before.
        for (int page = 0; page < 2; ++page) {
            const QImage a = renderPage(first_, page), b = renderPage(out, page);
            QVERIFY(!a.isNull());
            QCOMPARE(b, a);
        }
    }

    // A re-embedding run never exits 2, and a failed one leaves no output.
    void failures_data()
    {
        // The value selects a branch in failures(). A name without a branch there leaves the input
        // intact, so the run would succeed and the case fail on its exit code.
        QTest::addColumn<QString>("setup");
        QTest::newRow("fix table is not JSON") << "table-garbage";
        QTest::newRow("fix without after") << "table-no-after";
        QTest::newRow("fix with a text page number") << "table-text-page";
        QTest::newRow("fixes is not an array") << "table-no-array";
        QTest::newRow("fix table missing") << "table-missing";
        QTest::newRow("--out missing") << "args-no-out";
        QTest::newRow("unknown option") << "args-unknown";
        QTest::newRow("option without value") << "args-no-value";
        QTest::newRow("record folder missing") << "record-missing";
        QTest::newRow("record page not JSON") << "record-garbage";
        QTest::newRow("record flag as JSON boolean") << "record-bool-flag";
        QTest::newRow("record with an extra page") << "record-extra-page";
        QTest::newRow("first output not a PDF") << "pdf-garbage";
        QTest::newRow("dictionary missing") << "dict-missing";
    }
    void failures()
    {
        QFETCH(QString, setup);
        const QString run = newRunFolder();
        // The table starts out valid, so the one thing spoiled below is the only reason for the
        // run to fail.
        writeBytes(run + QStringLiteral("/直し.json"), fixTable({fix(1, 0, lines_[0][0], "x")}));
        QStringList a = args(run);
        // A private copy of the materials for the cases that spoil them.
        const QString mat = run + QStringLiteral("-materials");
        QDir().mkpath(mat + QStringLiteral("/読み取りの記録"));
        for (const QString& name : QDir(record_).entryList(QDir::Files))
            QFile::copy(record_ + QLatin1Char('/') + name, mat + QStringLiteral("/読み取りの記録/") + name);
        QFile::copy(first_, mat + QStringLiteral("/最初の出来上がり.pdf"));
        a[1] = mat + QStringLiteral("/最初の出来上がり.pdf");
        a[3] = mat + QStringLiteral("/読み取りの記録");
        const QString page1 = a[3] + QStringLiteral("/page1.json");

        // Each branch spoils one input. "args-no-value" leaves a second --txt-out at the end with
        // nothing after it, and "record-extra-page" adds a third record page to a two-page PDF.
        // "record-bool-flag" depends on the record spelling the flag without a space after the
        // colon; with other spacing the replacement finds nothing and the run succeeds.
        if (setup == u"table-garbage")
            writeBytes(run + "/直し.json", "{\"fixes\": [");
        else if (setup == u"table-no-after")
            writeBytes(run + "/直し.json", R"({"fixes":[{"page":1,"line":0,"before":"a"}],"version":1})");
        else if (setup == u"table-text-page")
            writeBytes(run + "/直し.json", R"({"fixes":[{"page":"1","line":0,"before":"a","after":"b"}],"version":1})");
        else if (setup == u"table-no-array")
            writeBytes(run + "/直し.json", R"({"fixes":{},"version":1})");
        else if (setup == u"table-missing")
            QFile::remove(run + "/直し.json");
        else if (setup == u"args-no-out")
            a = a.mid(0, 6) + a.mid(8);
        else if (setup == u"args-unknown")
            a << "--outdir" << run;
        else if (setup == u"args-no-value")
            a << "--txt-out";
        else if (setup == u"record-missing")
            a[3] = run + "/nowhere";
        else if (setup == u"record-garbage")
            writeBytes(page1, "{\"contents\":");
        else if (setup == u"record-bool-flag")
            writeBytes(page1, fileBytes(page1).replace("\"isTextline\":\"true\"", "\"isTextline\":true"));
        else if (setup == u"record-extra-page")
            QFile::copy(page1, a[3] + "/page3.json");
        else if (setup == u"pdf-garbage")
            writeBytes(a[1], "%PDF-1.7\nnot really");
        else if (setup == u"dict-missing")
            a.last() = mat + "/無い辞書.json";

        const Run r = runEngine(a);
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.output.isEmpty());
        // The report line marks success, so a failed run must not print it even if it has already
        // shown progress.
        QVERIFY(!r.output.contains("@@REEMBED@@"));
        QVERIFY(!QFile::exists(run + QStringLiteral("/出来上がり.pdf")));
        QVERIFY(!QFile::exists(run + QStringLiteral("/出来上がり.txt")));
    }

    // Without --txt-out no text file is written; --dict is optional.
    void withoutTextFileOrDictionary()
    {
        const QString run = newRunFolder();
        writeBytes(run + QStringLiteral("/直し.json"), fixTable({}));
        // With both switches off the arguments end after the --out path, the shortest form these
        // tests expect to succeed.
        const Run r = runEngine(args(run, false, false));
        QVERIFY2(r.exitCode == 0, r.output.constData());
        QVERIFY(QFile::exists(run + QStringLiteral("/出来上がり.pdf")));
        QVERIFY(!QFile::exists(run + QStringLiteral("/出来上がり.txt")));
    }
};

ORISCA_TEST_MAIN(ReembedTest)
#include "tst_reembed.moc"
