// What a watcher knows about its folder: which files count, the ledger file
// and its choice at a scan, how a listed file relates to the ledger, the
// lock of each watcher kind, and the completeness check of a new PDF.

#include "common/sanitizer.h"
#include "common/test_env.h"
#include "common/tiny_pdf.h"

#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "watch/completeness_check.h"
#include "watch/watch_ledger.h"
#include "watch/watch_lock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes a single byte unless told otherwise; the listing test relies on that when it expects a
// size of 1.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    OriscaTest::writeFile(path, bytes);
}

QStringList names(const QList<見えたファイル>& listing)
{
    QStringList list;
    for (const 見えたファイル& file : listing)
        list << file.名前;
    return list;
}

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The highest resident size so far, in KiB on Linux. It never falls, so a difference between two
// calls shows growth of the peak, not memory in use at the moment.
long maxResidentKiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class WatchLedgerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    QString folder;
    // Lies beside the watched folder and not in it. init() creates only the watched folder, so the
    // first write of a ledger has to make the "data" folder too.
    QString ledgerPath;

private slots:
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        folder = root->path() + QStringLiteral("/scans");
        ledgerPath = root->path() + QStringLiteral("/data/変換の見張りの札.json");
        QVERIFY(QDir().mkpath(folder));
    }

    void listingKeepsOnlyPDFsThatCountSortedByName()
    {
        // Of these names Scan.PDF, b.pdf, a.pdf and A.pdf are kept. The leading dot, "~$", the
        // .tmp ending and the suffix "_orisca" in either case rule out the rest.
        for (const char* name : {"Scan.PDF", ".Scan.pdf", "~$Scan.pdf", "Scan.pdf.tmp", "memo_orisca.pdf",
                                 "memo_ORISCA.PDF", "b.pdf", "a.pdf", "A.pdf"})
            touch(folder + u'/' + QString::fromUtf8(name));
        // This pair pins down a difference in case: "_墨消し.pdf" is left out, while the same name
        // with ".PDF" is listed. The "_orisca" suffix above is matched without regard to case.
        touch(folder + QStringLiteral("/memo_墨消し.pdf"));
        touch(folder + QStringLiteral("/memo_墨消し.PDF"));
        // Three things with a .pdf name that are not regular files: a folder, a link to a listed
        // PDF and a FIFO. The link would otherwise make a.pdf appear twice.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Box.pdf")));
        QVERIFY(QFile::link(folder + QStringLiteral("/a.pdf"), folder + QStringLiteral("/link.pdf")));
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.pdf")).constData(), 0600), 0);

        const QList<見えたファイル> listing = PDFの一覧(folder);
        // Sorted by character code, so capitals come first: "Scan.PDF" stands before "a.pdf". The
        // indexes used below depend on this order.
        QCOMPARE(names(listing), (QStringList{QStringLiteral("A.pdf"), QStringLiteral("Scan.PDF"), QStringLiteral("a.pdf"),
                                              QStringLiteral("b.pdf"), QStringLiteral("memo_墨消し.PDF")}));

        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder + QStringLiteral("/a.pdf")).constData(), &st), 0);
        const 見えたファイル& a = listing[2];
        QCOMPARE(a.番号, std::uint64_t(st.st_ino));
        QCOMPARE(a.大きさ, std::int64_t(1));
        QCOMPARE(a.更新, double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9);
        QVERIFY(!a.中身が手元に無い);

        // A placeholder test handed in marks what it says.
        const auto placeholder = [](const QString& path, const struct stat&) { return path.endsWith(u"b.pdf"); };
        // The check for a file whose content is not on this machine is passed in, so it can be
        // tested without such a file. Only b.pdf, at index 3, may be marked.
        const QList<見えたファイル> marked = PDFの一覧(folder, placeholder);
        QVERIFY(marked[3].中身が手元に無い);
        QVERIFY(!marked[2].中身が手元に無い);

        QVERIFY(!見えたファイルを調べる(folder + QStringLiteral("/link.pdf")));
        QVERIFY(!見えたファイルを調べる(folder + QStringLiteral("/Box.pdf")));
        QVERIFY(!見えたファイルを調べる(folder + QStringLiteral("/nothing.pdf")));
        // The lookup of a single file refuses links, folders and missing names like the listing
        // does, but applies no name rule: the .tmp file that the listing left out is found here.
        QCOMPARE(見えたファイルを調べる(folder + QStringLiteral("/Scan.pdf.tmp"))->名前, QStringLiteral("Scan.pdf.tmp"));

        try {
            // An empty result would look the same as a folder without PDFs, so a missing folder
            // has to raise, with the system's error code kept.
            PDFの一覧(folder + QStringLiteral("/missing"));
            QFAIL("a missing folder must raise");
        } catch (const FileSystemError& error) {
            QCOMPARE(error.code(), ENOENT);
        }
    }

    void ledgerFileRoundTripsAndIsWrittenPrettyAndSorted()
    {
        見張りの帳面 ledger;
        ledger.フォルダ = folder;
        ledger.始めた = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        // 2^60 + 7 lies above 2^53, beyond which a double cannot hold every whole number. The file
        // number comes back equal only if it passes through the JSON as an integer.
        ledger.紙.insert(QStringLiteral("b.pdf"), {(std::uint64_t(1) << 60) + 7, 123456789012, 1700000000.123456789,
                                                  帳面の状態::入らなかった});
        ledger.紙.insert(QStringLiteral("a.pdf"), {42, 0, 0.5, 帳面の状態::同じ中身});
        ledger.指紋 = {QString(64, u'f'), QString(64, u'0')};
        ledger.書く(ledgerPath);

        QCOMPARE(見張りの帳面::読む(ledgerPath), ledger);
        const QByteArray text = OriscaTest::readFile(ledgerPath);
        QVERIFY(text.startsWith("{\n  \"フォルダ\" : "));
        // b.pdf was inserted first, so this order in the text comes from sorting, not from
        // insertion. The fingerprints are checked for the same below.
        QVERIFY(text.indexOf("\"a.pdf\"") < text.indexOf("\"b.pdf\""));
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        // The start time is stored in seconds with 978307200 subtracted: 1700000000.123 is written
        // as 721692800.123. A reader has to add the same amount back.
        QCOMPARE(object.value(QStringLiteral("始めた")).toDouble(), 1700000000.123 - 978307200.0);
        QCOMPARE(object.value(QStringLiteral("指紋")).toArray().first().toString(), QString(64, u'0'));
    }

    void ledgerThatIsNotQuiteRightCountsAsNone_data()
    {
        QTest::addColumn<QByteArray>("json");
        const QByteArray paper = R"("a.pdf": {"番号": 1, "大きさ": 2, "更新": 3.5, "状態": "入れた"})";
        // Builds a ledger that is right except for the part passed in, so a rejected row can be
        // blamed on that part.
        const auto ledger = [&](const QByteArray& papers, const QByteArray& rest = R"("指紋": [])") {
            return R"({"フォルダ": "/x", "始めた": 1.5, "紙": {)" + papers + "}, " + rest + "}";
        };
        QTest::newRow("good") << ledger(paper); // the one that must decode
        // A missing key is not filled in with a default; the whole ledger counts as none.
        QTest::newRow("no fingerprints") << QByteArray(R"({"フォルダ": "/x", "始めた": 1, "紙": {}})");
        QTest::newRow("unknown state")
            << ledger(R"("a.pdf": {"番号": 1, "大きさ": 2, "更新": 3, "状態": "済み"})");
        QTest::newRow("fractional inode")
            << ledger(R"("a.pdf": {"番号": 1.5, "大きさ": 2, "更新": 3, "状態": "入れた"})");
        QTest::newRow("size as text")
            << ledger(R"("a.pdf": {"番号": 1, "大きさ": "2", "更新": 3, "状態": "入れた"})");
        QTest::newRow("fingerprint not text") << ledger(paper, R"("指紋": [1])");
        QTest::newRow("folder not text") << QByteArray(R"({"フォルダ": 1, "始めた": 1, "紙": {}, "指紋": []})");
        QTest::newRow("not JSON") << QByteArray("{\"フォルダ\": ");
        QTest::newRow("array") << QByteArray("[]");
    }
    void ledgerThatIsNotQuiteRightCountsAsNone()
    {
        QFETCH(QByteArray, json);
        OriscaTest::writeFile(ledgerPath, json);
        // The row name decides the expectation: "good" alone must load. The other rows give an
        // empty optional and no exception, so a damaged file is handled like an absent one.
        QCOMPARE(見張りの帳面::読む(ledgerPath).has_value(), QByteArray(QTest::currentDataTag()) == "good");
    }

    void choosingTheLedgerForAScan()
    {
        touch(folder + QStringLiteral("/one.pdf"));
        touch(folder + QStringLiteral("/two.pdf"));
        touch(folder + QStringLiteral("/three.pdf"));
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1800000000000, Qt::UTC);

        // No file: a fresh ledger with every PDF "前から", written at once.
        std::optional<帳面の版> version;
        const 見張りの帳面 fresh = 見張りの帳面::選ぶ(folder, std::nullopt, ledgerPath, PDFの一覧(folder), now, &version);
        QCOMPARE(fresh.紙.size(), 3);
        for (const auto& record : fresh.紙)
            QCOMPARE(record.状態, 帳面の状態::前から);
        QVERIFY(fresh.指紋.isEmpty());
        QCOMPARE(見張りの帳面::読む(ledgerPath), fresh);
        // The version reported back is that of the file just written, so a caller can later
        // compare it with the file on disk.
        QCOMPARE(version, 帳面の版を調べる(ledgerPath));
        QVERIFY(OriscaTest::readFile(ledgerPath).contains("\"指紋\" : []"));

        // The file of this folder is taken as it is.
        見張りの帳面 stored = fresh;
        stored.紙[QStringLiteral("one.pdf")].状態 = 帳面の状態::入れた;
        stored.書く(ledgerPath);
        // The listing passed is empty, yet the stored records all remain: an accepted ledger is
        // not trimmed to the files seen now.
        QCOMPARE(見張りの帳面::選ぶ(folder, std::nullopt, ledgerPath, {}, now), stored);

        // A ledger held in memory for the folder wins; the file is not read.
        OriscaTest::writeFile(ledgerPath, "broken");
        // "/./" at the end names the same folder, so paths are compared by meaning and not letter
        // by letter. The broken file would have forced a fresh ledger had it been read.
        QCOMPARE(見張りの帳面::選ぶ(folder + QStringLiteral("/./"), fresh, ledgerPath, {}, now), fresh);
        QCOMPARE(OriscaTest::readFile(ledgerPath), QByteArray("broken"));

        // Another folder's ledger (in memory or on file) is replaced by a fresh one.
        見張りの帳面 other = stored;
        other.フォルダ = root->path();
        other.書く(ledgerPath);
        touch(folder + QStringLiteral("/four.pdf"));
        // Both the ledger in memory and the one on file name another folder, so neither is used.
        // one.pdf was 入れた in the old one and starts again as 前から, together with the new four.pdf.
        const 見張りの帳面 renewed = 見張りの帳面::選ぶ(folder, other, ledgerPath, PDFの一覧(folder), now);
        QCOMPARE(renewed.紙.size(), 4);
        QCOMPARE(renewed.紙.value(QStringLiteral("one.pdf")).状態, 帳面の状態::前から);
        QCOMPARE(見張りの帳面::読む(ledgerPath), renewed);

        // A FIFO where the ledger should be is replaced without blocking.
        QVERIFY(QFile::remove(ledgerPath));
        // Opening a FIFO for reading waits until a writer appears, so a plain open here would hang
        // the test instead of failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(ledgerPath).constData(), 0600), 0);
        QCOMPARE(見張りの帳面::選ぶ(folder, std::nullopt, ledgerPath, PDFの一覧(folder), now).紙.size(), 4);
        QVERIFY(見張りの帳面::読む(ledgerPath).has_value());
    }

    void aFailedWriteKeepsTheOldFile()
    {
        見張りの帳面 ledger;
        ledger.フォルダ = folder;
        ledger.始めた = QDateTime::currentDateTimeUtc();
        ledger.書く(ledgerPath);
        const QByteArray before = OriscaTest::readFile(ledgerPath);
        // A change that was never saved. Without it the old and new bytes would be equal and the
        // comparison below would prove nothing.
        ledger.指紋.insert(QString(64, u'a'));
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        QVERIFY_THROWS_EXCEPTION(FileSystemError, ledger.書く(ledgerPath));
        AtomicFileFaults::setWriteFault({});
        QCOMPARE(OriscaTest::readFile(ledgerPath), before);
        // One entry, hidden ones included: the old ledger is there and no temporary file was left
        // by the failed write.
        QCOMPARE(QDir(QFileInfo(ledgerPath).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void classifyingAListedFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint64>("inode");
        QTest::addColumn<QStringList>("current");
        QTest::addColumn<qint64>("previous"); // -1: none
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("formerName");
        const QStringList both{QStringLiteral("a.pdf"), QStringLiteral("b.pdf")};
        const QStringList renamed{QStringLiteral("c.pdf"), QStringLiteral("b.pdf")};
        const int same = int(見分けの種類::同じ), replaced = int(見分けの種類::差し替わった),
                  moved = int(見分けの種類::名前が変わった), fresh = int(見分けの種類::新しい);
        // The file has size 5 where the ledger has 1, but name and inode 10 both match, so it is
        // the same file however its content changed.
        QTest::newRow("same inode, new size") << "a.pdf" << quint64(10) << both << qint64(-1) << same << "";
        // The ledger and the previous scan both have inode 10 under this name and now it is 11:
        // the file was replaced while being watched. The next two rows have no such previous
        // sighting and count as new.
        QTest::newRow("saved over between scans") << "a.pdf" << quint64(11) << both << qint64(10) << replaced << "";
        QTest::newRow("saved over while closed") << "a.pdf" << quint64(11) << both << qint64(-1) << fresh << "";
        QTest::newRow("other inode seen before") << "a.pdf" << quint64(11) << both << qint64(12) << fresh << "";
        // Inode 10 is recorded under a.pdf, and a.pdf is no longer in the folder, so this is that
        // file under a new name. In the next row a.pdf is still there, so the same inode makes
        // c.pdf a new file.
        QTest::newRow("renamed") << "c.pdf" << quint64(10) << renamed << qint64(-1) << moved << "a.pdf";
        QTest::newRow("copy beside the recorded one") << "c.pdf" << quint64(10) << (QStringList(renamed) << QStringLiteral("a.pdf")) << qint64(-1)
                                                      << fresh << "";
        QTest::newRow("unknown") << "d.pdf" << quint64(99) << both << qint64(-1) << fresh << "";
    }
    void classifyingAListedFile()
    {
        QFETCH(QString, name);
        QFETCH(quint64, inode);
        QFETCH(QStringList, current);
        QFETCH(qint64, previous);
        QFETCH(int, kind);
        QFETCH(QString, formerName);
        見張りの帳面 ledger;
        ledger.紙.insert(QStringLiteral("a.pdf"), {10, 1, 1, 帳面の状態::入れた});
        ledger.紙.insert(QStringLiteral("b.pdf"), {20, 1, 1, 帳面の状態::前から});
        const 見えたファイル file{name, inode, 5, 5, false};
        const QSet<QString> names(current.begin(), current.end());
        // The table cannot hold an optional, so -1 stands for "no previous scan" and is turned
        // into one here.
        const 見分け result = ledger.見分ける(file, names, previous < 0 ? std::nullopt : std::optional<std::uint64_t>(previous));
        QCOMPARE(int(result.種類), kind);
        QCOMPARE(result.前の名前, formerName);
    }

    void oneHolderOfEachKindsLock()
    {
        // The place of the lock follows from the ledger's path and the kind. The kinds have
        // different file names, so a watcher of one kind does not keep out one of the other.
        const QString path = 錠の場所(見張りの種類::変換, ledgerPath);
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("変換の見張りの錠"));
        QCOMPARE(QFileInfo(錠の場所(見張りの種類::書庫, ledgerPath)).fileName(), QStringLiteral("見張りの錠"));

        // Two opens of the lock file exclude each other as two processes do.
        見張りの錠 first(path), second(path);
        QVERIFY(first.取る());
        // Taking a lock already held succeeds and is not counted: the single release below is
        // enough to let the second object in.
        QVERIFY(first.取る());
        QVERIFY(!second.取る());
        QVERIFY(見張りの錠::この中で持っている(path));
        first.放す();
        QVERIFY(second.取る());
        second.放す();
        QVERIFY(!見張りの錠::この中で持っている(path));
        // Releasing does not delete the lock file. If it did, one process could lock the removed
        // file while another locks a new one under the same name.
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

        // Another process holding it (flock(1)) keeps us out until it lets go.
        QProcess holder;
        // The shell prints "held" only once flock has the lock, so the first output tells us that
        // it is taken. cat then waits on its input and holds the lock until the channel is closed
        // below.
        holder.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), path, QStringLiteral("-c"),
                                               QStringLiteral("echo held; exec cat")});
        QVERIFY(holder.waitForReadyRead());
        QVERIFY(!first.取る());
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        QVERIFY(first.取る());
        first.放す();

        // A lock file that is a link is not used.
        QVERIFY(QFile::remove(path));
        // Even a link to something that exists is refused, here one to the test's own folder;
        // taking the lock reports false and does not raise.
        QVERIFY(QFile::link(root->path(), path));
        QVERIFY(!first.取る());
    }

    void completenessOfANewPDF_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("verdict"); // "届いた", "壊れている" or the reason
        const QByteArray good = tinyPdf("good");
        QTest::newRow("complete") << good << "届いた";
        QTest::newRow("empty") << QByteArray() << 届き具合の理由::空;
        // The five bytes of "%PDF-" must fit in the first 1024. After 1020 blanks they end at byte
        // 1025, one too far; after 1019, as in the next row, they end exactly at 1024.
        QTest::newRow("header after the first KiB") << QByteArray(1020, ' ') + good << 届き具合の理由::頭;
        QTest::newRow("header at the end of the first KiB") << QByteArray(1019, ' ') + good << "届いた";
        QTest::newRow("still being written") << good.left(good.size() - 8) << 届き具合の理由::尻尾;
        // With 2044 blanks behind it the five-byte marker starts at least 2049 bytes from the end,
        // outside the last 2048. With 2040, as in the next row, it fits even if a line end follows
        // it.
        QTest::newRow("%%EOF before the last 2 KiB") << good + QByteArray(2044, ' ') << 届き具合の理由::尻尾;
        QTest::newRow("%%EOF inside the last 2 KiB") << good + QByteArray(2040, ' ') << "届いた";
        // Head and tail are in order here, so the file is not waiting for more bytes. It is judged
        // broken, not "not yet".
        QTest::newRow("no document") << QByteArray("%PDF-1.4\nnothing here\n%%EOF\n") << "壊れている";
    }
    void completenessOfANewPDF()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, verdict);
        const QString path = folder + QStringLiteral("/new.pdf");
        OriscaTest::writeFile(path, bytes);
        const 届き結果 result = 届き具合を確かめる(path);
        if (verdict == u"届いた") {
            QVERIFY(std::holds_alternative<届き具合の場合::届いた>(result.具合));
            // The fingerprint is the SHA-256 of the complete file in hex, and it exists only for a
            // file that has arrived; both other outcomes must leave it empty.
            QCOMPARE(result.指紋, sha256Of(bytes));
        } else if (verdict == u"壊れている") {
            QVERIFY(std::holds_alternative<届き具合の場合::壊れている>(result.具合));
            QVERIFY(!result.指紋);
        } else {
            QCOMPARE(result.具合, 届き具合(届き具合の場合::まだ{verdict}));
            QVERIFY(!result.指紋);
        }
    }

    void completenessRefusesWhatIsNotAFileWithoutBlocking()
    {
        const QString fifo = folder + QStringLiteral("/pipe.pdf");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // What cannot be read gives "not yet" with a reason, not "broken", and the same goes for a
        // missing file. Opening the FIFO in the ordinary way would block here for good.
        QCOMPARE(届き具合を確かめる(fifo).具合, 届き具合(届き具合の場合::まだ{届き具合の理由::読めない}));
        QCOMPARE(届き具合を確かめる(folder + QStringLiteral("/gone.pdf")).具合,
                 届き具合(届き具合の場合::まだ{届き具合の理由::読めない}));
    }

    void aHugePDFIsCheckedWithoutReadingItIntoMemory()
    {
        // 256 MiB of hole between the header and the page: the check reads
        // the head and the tail and hashes the rest in chunks.
        constexpr qint64 gap = qint64(256) << 20;
        const QString path = folder + QStringLiteral("/huge.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(tinyPdfHeader());
        // Seeking past the end and then writing leaves a hole that reads as zeros but takes no
        // disk space on file systems that support it, so the test stays quick.
        QVERIFY(file.seek(gap));
        // The body is told where it begins, since positions inside a PDF are counted from the
        // start of the file.
        file.write(tinyPdfBodyAt(gap));
        file.close();

        // Taken after the file is written, so memory used in preparing it is already part of the
        // peak and not charged to the check.
        const long before = maxResidentKiB();
        const 届き結果 result = 届き具合を確かめる(path);
        QVERIFY(std::holds_alternative<届き具合の場合::届いた>(result.具合));
        QVERIFY(result.指紋 && result.指紋->size() == 64);
        // The limit is 96 MiB, far below the 256 MiB a full read would need. AddressSanitizer adds
        // memory of its own and holds back freed blocks, so the figure says nothing in such a
        // build.
        if (!OriscaTest::underAddressSanitizer())
            QVERIFY2(maxResidentKiB() - before < 96 * 1024, "the check must not hold the file in memory");
    }
};

ORISCA_TEST_MAIN(WatchLedgerTest)
#include "tst_watch_ledger.moc"
