// The engine under faults: outputs that cannot be written whole (a file size
// limit, a full disk), a parent that dies in the middle of a run, and input
// names so long that "<stem>_OCR.pdf" would not fit the file system.

#include "common/test_env.h"
#include "conversion_test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace ConversionTest;

namespace {

// A file that cannot be opened reads as empty, the same as an empty one. The orphan test relies on
// this when it polls a log that the shell may not have created yet.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stops the whole test program on failure: a QVERIFY in here would return from this helper only,
// and the test would go on with a missing file.
void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A small scan: two lines of text on a noisy grey strip, so that its
// searchable PDF is far larger than the size limit below.
QImage smallScan()
{
    QImage image(1000, 420, QImage::Format_Grayscale8);
    image.fill(235);
    QPainter p(&image);
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(44);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    p.drawText(QPoint(60, 150), QStringLiteral("請求書の控えを送ります。"));
    p.drawText(QPoint(60, 260), QStringLiteral("電話 03-1234-5678"));
    p.end();
    // The fixed seed gives the same noise on each run, so the size of the resulting PDF does not
    // vary by chance.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        // bounded(41) gives 0 to 40, so each pixel moves by -20 to +20. The background of 235
        // spreads over 215 to 255 and the ink stays far darker; the clamp keeps the sum from
        // wrapping around in a uchar.
        for (int x = 0; x < image.width(); ++x)
            row[x] = uchar(std::clamp(int(row[x]) + int(random.bounded(41)) - 20, 0, 255));
    }
    return image;
}

// Makes the page exactly as large as the image at 300 dpi, so that one pixel is one writer unit:
// 1000 × 420 pixels become 240 × 100.8 points. With pages above 1 the same image is repeated.
bool writeScanPdf(const QString& path, const QImage& page, int pages = 1)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QSizeF(page.width() * 72.0 / 300, page.height() * 72.0 / 300), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p;
    if (!p.begin(&writer))
        return false;
    // begin() has already opened the first page, so newPage() is called only from the second on;
    // calling it each time would leave a blank page in front.
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        p.drawImage(QRect(QPoint(0, 0), page.size()), page);
    }
    p.end();
    return QFile::exists(path);
}

// Hidden temporaries or anything else a failed write could have left.
QStringList leftovers(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).fileName().startsWith(QLatin1Char('.')) || f.endsWith(QStringLiteral(".part")))
            out << f;
    }
    return out;
}

// Must stay well below the size of a normal output, or the runs under the limit would succeed;
// initTestCase() checks this margin.
const rlim_t sizeLimit = 16 * 1024;

// The limit holds for each file separately, so small files can still be written. A write beyond it
// raises SIGXFSZ, which by default kills the process; a program gets a write error to report only
// if it ignores or handles that signal.
void limitFileSize()
{
    const rlimit limit{sizeLimit, sizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists.
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // An orphan's zombie stays until the new parent reaps it.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process may disappear between the probe above and this open, which also means that it is
    // gone.
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which is in parentheses and may itself contain
    // spaces or a ")". Searching from the end finds the right one: in "12 (a) b) Z 1" the last ")"
    // is followed by a space and then Z.
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) == "Z";
}

} // namespace

// initTestCase() prepares one scan, one finished conversion and one finished detection, and the
// later tests build on them. Each test runs the engine as a separate process and judges it by exit
// code, output lines and the files it leaves.
class EngineFaultsTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString input_;       // a small one-page scan
    QString converted_;   // a finished conversion of it (re-embedding materials)
    QString detected_;    // a finished detection of it (with an empty boxes.json)

    // Empties the folder if it exists already. The rows of a data-driven test use the same names
    // again, and a file from an earlier row could pass for the output of the current one.
    QString freshDir(const QString& name)
    {
        const QString dir = tmp_.filePath(name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        return dir;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(enginePath()).isExecutable());
        QVERIFY(tmp_.isValid());
        input_ = tmp_.filePath(QStringLiteral("控え.pdf"));
        QVERIFY(writeScanPdf(input_, smallScan()));

        converted_ = freshDir(QStringLiteral("converted"));
        // --keep-work is needed here: the re-embedding row later reads the ocr folder below _work.
        const Run c = runEngine({input_, QStringLiteral("--outdir"), converted_, QStringLiteral("--keep-work")});
        QVERIFY2(c.exitCode == 0, c.output.constData());
        // Proves that the limit bites: an unrestricted output is more than 32 KiB, twice what the
        // limited runs may write to one file.
        QVERIFY(QFileInfo(converted_ + QStringLiteral("/控え_OCR.pdf")).size() > qint64(sizeLimit) * 2);

        detected_ = freshDir(QStringLiteral("detected"));
        const Run d = runEngine({input_, QStringLiteral("--outdir"), detected_, QStringLiteral("--keep-work"),
                                 QStringLiteral("--redact"), QStringLiteral("detect")});
        QVERIFY2(d.exitCode == 0, d.output.constData());
        // The export row needs a boxes file that belongs to this very scan, so the hash is taken
        // from the input's bytes. The list is empty, as the row is about writing and not about
        // what gets blacked out.
        writeBytes(detected_ + QStringLiteral("/boxes.json"),
                   QJsonDocument(QJsonObject{{"version", 1}, {"dpi", 300}, {"boxes", QJsonArray{}}, {"src_sha256", sha256(fileBytes(input_))}})
                       .toJson(QJsonDocument::Compact));
    }

    // Every run whose files cannot be written whole fails with the reason,
    // leaves no output (whole or partial) and never touches its inputs.
    void outputsThatCannotBeWrittenWholeFailTheRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("single conversion") << QStringLiteral("single");
        QTest::newRow("batch conversion") << QStringLiteral("batch");
        QTest::newRow("redaction detection") << QStringLiteral("detect");
        QTest::newRow("redaction export") << QStringLiteral("apply");
        QTest::newRow("re-embedding") << QStringLiteral("reembed");
    }
    // Each branch sets the command line, the file that would mean success, a marker line that must
    // not be printed and the files that must stay as they are. The checks after the branches are
    // shared by all kinds.
    void outputsThatCannotBeWrittenWholeFailTheRun()
    {
        QFETCH(QString, kind);
        QString dir;
        QStringList args;
        QString output; // the file whose presence means success
        QString absentMarker;
        QStringList unchanged{input_};
        if (kind == QLatin1String("single")) {
            dir = freshDir(QStringLiteral("single"));
            args = QStringList{input_, QStringLiteral("--outdir"), dir, QStringLiteral("--keep-work"), QStringLiteral("--txt")};
            output = dir + QStringLiteral("/控え_OCR.pdf");
        } else if (kind == QLatin1String("batch")) {
            dir = freshDir(QStringLiteral("batch"));
            writeBytes(dir + QStringLiteral("/inputs.txt"), (input_ + QLatin1Char('\n')).toUtf8());
            args = QStringList{QStringLiteral("--inputs-file"), dir + QStringLiteral("/inputs.txt"), QStringLiteral("--outdir"), dir,
                               QStringLiteral("--keep-work")};
            output = dir + QStringLiteral("/控え_OCR.pdf");
            // A @@DOC@@ line names a finished document and its PDF, so printing one for a failed
            // document would announce a file that does not exist.
            absentMarker = QStringLiteral("@@DOC@@");
            unchanged << dir + QStringLiteral("/inputs.txt");
        } else if (kind == QLatin1String("detect")) {
            dir = freshDir(QStringLiteral("detect"));
            args = QStringList{input_, QStringLiteral("--outdir"), dir, QStringLiteral("--keep-work"), QStringLiteral("--redact"),
                               QStringLiteral("detect")};
            output = dir + QStringLiteral("/_work/控え/candidates.json");
            absentMarker = QStringLiteral("@@REDACT@@");
        } else if (kind == QLatin1String("apply")) {
            // Works in the folder of the finished detection instead of a fresh one, because the
            // export needs its candidates.json and boxes.json. These two are therefore among the
            // files that must not change.
            dir = detected_;
            args = QStringList{input_, QStringLiteral("--outdir"), dir, QStringLiteral("--keep-work"), QStringLiteral("--redact"),
                               QStringLiteral("apply"), QStringLiteral("--redact-boxes"), dir + QStringLiteral("/boxes.json")};
            output = dir + QStringLiteral("/控え_墨消し.pdf");
            unchanged << dir + QStringLiteral("/boxes.json") << dir + QStringLiteral("/_work/控え/candidates.json");
        } else {
            // Reads from the finished conversion and writes to its own folder, so the source PDF
            // can be checked for changes afterwards.
            dir = freshDir(QStringLiteral("reembed"));
            writeBytes(dir + QStringLiteral("/直し.json"), R"({"version":1,"fixes":[]})");
            args = QStringList{QStringLiteral("--reembed"), converted_ + QStringLiteral("/控え_OCR.pdf"), QStringLiteral("--ocr-dir"),
                               converted_ + QStringLiteral("/_work/控え/ocr"), QStringLiteral("--fixes"), dir + QStringLiteral("/直し.json"),
                               QStringLiteral("--out"), dir + QStringLiteral("/直した.pdf"), QStringLiteral("--txt-out"),
                               dir + QStringLiteral("/直した.txt")};
            output = dir + QStringLiteral("/直した.pdf");
            unchanged << converted_ + QStringLiteral("/控え_OCR.pdf") << dir + QStringLiteral("/直し.json");
        }
        // The contents are recorded before the run, since afterwards there would be nothing to
        // compare with.
        QMap<QString, QByteArray> before;
        for (const QString& f : unchanged)
            before.insert(f, fileBytes(f));

        const Run r = runEngine(args, 170000, limitFileSize);
        // An exit code of 1 means the engine noticed the failed write and ended by itself, instead
        // of being killed by the signal for the file size limit.
        QCOMPARE(r.exitCode, 1);
        const QStringList lines = r.lines();
        QVERIFY(!lines.isEmpty());
        // The reason has to be on the last line and must name the limit; a full disk has a
        // different wording, checked in the next test.
        QVERIFY2(lines.last().contains(QStringLiteral("書き込めませんでした")) && lines.last().contains(QStringLiteral("上限")),
                 qPrintable(lines.last()));
        if (!absentMarker.isEmpty())
            QVERIFY(!QString::fromUtf8(r.output).contains(absentMarker));
        QVERIFY2(!QFileInfo::exists(output), qPrintable(output));
        // The text of two short lines would fit under the limit by itself. It must still be
        // missing, because the PDF it belongs to could not be written.
        if (kind == QLatin1String("reembed"))
            QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/直した.txt")));
        QCOMPARE(leftovers(dir), QStringList());
        for (const QString& f : unchanged)
            QVERIFY2(fileBytes(f) == before.value(f), qPrintable(f));
    }

    // A real full disk: a tiny tmpfs as the run folder (needs root, as CI has).
    void aFullDiskFailsTheConversionAndLeavesNothing()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small tmpfs needs root; the size limit case covers the same path");
        const QString dir = freshDir(QStringLiteral("tiny-disk"));
        // Even root may be refused a mount, for example in a container, so this skips instead of
        // failing.
        if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=16k,mode=0700") != 0)
            QSKIP("this machine does not allow mounting a tmpfs here");
        const Run r = runEngine({input_, QStringLiteral("--outdir"), dir, QStringLiteral("--keep-work"), QStringLiteral("--txt")});
        // Both listings are taken while the tmpfs is mounted; after the unmount the path shows the
        // empty folder beneath, and the checks would pass whatever the engine left. The
        // comparisons wait until after the unmount, because a failing one returns at once and
        // would leave the mount behind.
        const QStringList entries = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        const QStringList left = leftovers(dir);
        ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.lines().last().contains(QStringLiteral("ディスクがいっぱい")), qPrintable(r.lines().last()));
        QCOMPARE(entries, QStringList());
        QCOMPARE(left, QStringList());
    }

    // Killing the program that started the engine ends the engine too, long
    // before its work would be done.
    void theEngineEndsWhenItsParentDies()
    {
        const QString many = tmp_.filePath(QStringLiteral("many.pdf"));
        const QImage page = renderPage(PageSpec{{QStringLiteral("春の訪れとともに桜が咲き始めました")}, {}, {}}, true, 0.2, 11);
        // The 24 pages keep the engine busy long enough for the kill to arrive in the middle of
        // its work.
        QVERIFY(writeScanPdf(many, page, 24));
        const QString dir = freshDir(QStringLiteral("orphan"));
        const QString log = dir + QStringLiteral("/../orphan.log");
        QProcess parent;
        // The shell takes the engine path as $0 and the remaining arguments as $@. It starts the
        // engine in the background, prints its process id with $! and then waits, which keeps it
        // alive as the engine's parent.
        parent.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" > \"%1\" 2>&1 & echo $!; wait").arg(log),
                                                  enginePath(), many, QStringLiteral("--outdir"), dir, QStringLiteral("--keep-work")});
        QVERIFY(parent.waitForReadyRead(10000));
        const qint64 engine = parent.readLine().trimmed().toLongLong();
        QVERIFY(engine > 0);
        // Waits until recognition has begun, so that the parent dies during the work and not while
        // the engine is still starting.
        QTRY_VERIFY_WITH_TIMEOUT(fileBytes(log).contains("@@PHASE@@ ocr"), 20000);
        // Without this check an engine that had already ended by itself would pass the test.
        QVERIFY(!processGone(engine));
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(parent.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the shell has no chance to pass anything on; the engine has
        // to notice the loss of its parent by itself.
        QVERIFY(parent.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(processGone(engine), 5000);
        qInfo("the orphaned engine ended %lld ms after its parent", clock.elapsed());
        // No output and no write phase in the log: the engine broke off its work and did not just
        // finish quickly.
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("/many_OCR.pdf")));
        QVERIFY(!fileBytes(log).contains("@@PHASE@@ write"));
    }

    // A huge page (5000 × 5000 points, 434 million pixels at 300 dpi) is
    // read at a resolution that keeps its image within the render budget,
    // and its record and text layer still fit the page.
    void hugePagesAreRenderedWithinTheBudget()
    {
        const QString huge = tmp_.filePath(QStringLiteral("huge.pdf"));
        {
            // The inner scope ends the painter and then the writer, which completes the file
            // before the engine opens it.
            QPdfWriter writer(huge);
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QSizeF(5000, 5000), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter p(&writer);
            // Stretches the 1000 × 420 scan fivefold; at 72 dpi one writer unit is one point, so
            // it spans the whole width of the page.
            p.drawImage(QRect(0, 0, 5000, 2100), smallScan());
        }
        const QString dir = freshDir(QStringLiteral("huge-run"));
        const Run r = runEngine({huge, QStringLiteral("--outdir"), dir, QStringLiteral("--keep-work")});
        QVERIFY2(r.exitCode == 0, r.output.constData());
        const QJsonObject info = readJson(dir + QStringLiteral("/_work/huge/ocr/page1.json")).value(QStringLiteral("imginfo")).toObject();
        const qint64 w = info.value(QStringLiteral("img_width")).toInteger(), h = info.value(QStringLiteral("img_height")).toInteger();
        // The upper bound is the budget, and the lower one catches a resolution reduced further
        // than needed. For this square page the side must lie between 4473 and 5000 pixels.
        QVERIFY2(w * h <= 25'000'000 && w * h >= 20'000'000, qPrintable(QStringLiteral("%1 × %2").arg(w).arg(h)));
        QCOMPARE(w, h); // the page's shape is kept
        QVERIFY(QString::fromUtf8(r.output).contains(QStringLiteral("@@STATS@@")));
        // The text must still be found in the finished PDF, so recognition and the text layer both
        // have to cope with the reduced resolution.
        QVERIFY(normalized(pdftotext(dir + QStringLiteral("/huge_OCR.pdf"))).contains(QStringLiteral("請求書")));
    }

    // Input names of up to 255 bytes: the outputs take a shortened stem, cut
    // between characters, that leaves room for every output suffix.
    void longInputNamesStillGiveOutputs_data()
    {
        QTest::addColumn<QString>("stem");
        // 251 letters and the 4 bytes of ".pdf" make 255, the longest file name that common Linux
        // file systems accept.
        QTest::newRow("Latin, 255 bytes") << QString(251, QLatin1Char('a'));
        // The character takes 3 bytes in UTF-8, so 83 of them and the suffix make 249 + 4 = 253
        // bytes.
        QTest::newRow("Japanese, 253 bytes") << QString(83, QChar(0x66F8));
        // か + combining voiced mark: a plain code point cut would split one.
        QString marks = QStringLiteral("aaaa");
        // Each pair takes 6 bytes, 3 for the letter and 3 for the mark, so the name has 4 + 41 × 6
        // + 4 = 254 bytes.
        for (int i = 0; i < 41; ++i)
            marks += QStringLiteral("\u304B\u3099");
        QTest::newRow("marks at the cut, 254 bytes") << marks;
    }
    void longInputNamesStillGiveOutputs()
    {
        QFETCH(QString, stem);
        const QString folder = freshDir(QStringLiteral("long"));
        const QString input = folder + QLatin1Char('/') + stem + QStringLiteral(".pdf");
        QVERIFY(QFile::copy(input_, input));
        const QString dir = freshDir(QStringLiteral("long-run"));
        const Run r = runEngine({input, QStringLiteral("--outdir"), dir, QStringLiteral("--keep-work"), QStringLiteral("--txt")});
        QVERIFY2(r.exitCode == 0, r.output.constData());
        const QStringList pdfs = QDir(dir).entryList({QStringLiteral("*_OCR.pdf")}, QDir::Files);
        QCOMPARE(pdfs.size(), 1);
        // Removes the 8 characters of "_OCR.pdf", which leaves the shortened stem that the other
        // outputs must share.
        const QString key = pdfs.first().chopped(8);
        QVERIFY(stem.startsWith(key));
        // "_墨消し.pdf" takes 14 bytes in UTF-8, so the stem may have at most 241.
        QVERIFY((key + QStringLiteral("_墨消し.pdf")).toUtf8().size() <= 255);
        // The stem must not be cut much shorter than necessary either: more than 225 bytes have to
        // remain.
        QVERIFY(key.toUtf8().size() > 255 - 30);
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
        // The finder counts in UTF-16 units, as QString::size() does, so the length of the key is
        // the position of the cut in the full stem.
        graphemes.setPosition(key.size());
        QVERIFY2(graphemes.isAtBoundary(), "cut inside a character");
        QVERIFY(QFileInfo(dir + QLatin1Char('/') + key + QStringLiteral(".txt")).isFile());
        QVERIFY(QFileInfo(dir + QStringLiteral("/_work/") + key + QStringLiteral("/ocr/page1.json")).isFile());

        // A batch of two such inputs keeps their outputs apart.
        const QString second = freshDir(QStringLiteral("long-2")) + QLatin1Char('/') + stem + QStringLiteral(".pdf");
        QVERIFY(QFile::copy(input_, second));
        const QString batch = freshDir(QStringLiteral("long-batch"));
        writeBytes(batch + QStringLiteral("/inputs.txt"), (input + QLatin1Char('\n') + second + QLatin1Char('\n')).toUtf8());
        const Run b = runEngine({QStringLiteral("--inputs-file"), batch + QStringLiteral("/inputs.txt"), QStringLiteral("--outdir"), batch,
                                 QStringLiteral("--keep-work")});
        QVERIFY2(b.exitCode == 0, b.output.constData());
        QStringList placed;
        for (const QString& line : b.lines())
            if (line.startsWith(QStringLiteral("@@DOC@@ ")))
                placed << QJsonDocument::fromJson(line.mid(8).toUtf8()).object().value(QStringLiteral("pdf")).toString();
        QCOMPARE(placed.size(), 2);
        QVERIFY(placed[0] != placed[1]);
        // Whatever sets the two names apart also takes up bytes, so the length is checked again
        // here.
        for (const QString& pdf : placed)
            QVERIFY2(QFileInfo(pdf).isFile() && QFileInfo(pdf).fileName().toUtf8().size() <= 255, qPrintable(pdf));

        // Redaction names its files from the same shortened stem.
        const QString redact = freshDir(QStringLiteral("long-redact"));
        const Run d = runEngine({input, QStringLiteral("--outdir"), redact, QStringLiteral("--keep-work"), QStringLiteral("--redact"),
                                 QStringLiteral("detect")});
        QVERIFY2(d.exitCode == 0, d.output.constData());
        // The key comes from the conversion above, so this fails if redaction shortens the same
        // name in another way.
        QVERIFY(QFileInfo(redact + QStringLiteral("/_work/") + key + QStringLiteral("/candidates.json")).isFile());
    }
};

ORISCA_TEST_MAIN(EngineFaultsTest)
#include "tst_engine_faults.moc"
