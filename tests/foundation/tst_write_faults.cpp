// Every writer meets a full disk (a tiny tmpfs, when the test may mount one)
// and a failing write(2) (injected, no privileges needed). After each failed
// write: the failure is reported, the files that were there are byte for
// byte as before, and nothing half-written is left.

#include "common/test_env.h"
#include "common/tiny_disk.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/file_identity.h"
#include "engine_bridge/output_placement.h"
#include "engine_bridge/save_options.h"
#include "engine_bridge/work_place.h"
#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "foundation/json_file.h"
#include "foundation/user_defaults.h"
#include "review/dictionary_store.h"

#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <map>

namespace {

using Snapshot = std::map<QString, QByteArray>;

// Every entry below `root` (hidden ones included, links not followed) with
// its bytes; the disk's filler is left out.
Snapshot snapshot(const QString& root)
{
    Snapshot out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        if (name == QLatin1String("filler"))
            continue;
        QByteArray bytes;
        if (it.fileInfo().isFile() && !it.fileInfo().isSymLink()) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                bytes = f.readAll();
        }
        // Folders and links are stored with empty bytes, so one that appears or vanishes still
        // makes two snapshots differ.
        out[name] = bytes;
    }
    return out;
}

// Creates the parent folders first, so a prepare step can name a nested path such as
// work/scan_OCR.pdf directly. A failed check marks the test as failed but returns only from this
// helper, not from the caller.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// size is a lower bound, since the filling grows in steps of 16 after a header of 9 bytes: asking
// for 2000 gives 9 + 125 * 16 = 2009.
QByteArray pdfLikeBytes(int size)
{
    QByteArray bytes("%PDF-1.4\n");
    while (bytes.size() < size)
        bytes.append("0123456789abcdef");
    return bytes;
}

// The errno a call reported through a FileSystemError; 0 when it returned.
int codeOf(const std::function<void()>& call)
{
    // Only FileSystemError is turned into a number; an exception of another type goes on to the
    // caller and is not mistaken for a reported errno.
    try {
        call();
    } catch (const FileSystemError& e) {
        return e.code();
    }
    return 0;
}

// One writer: `prepare` makes what must survive (in `target`, the folder
// that fills up, and `source`, an ordinary folder); `write` makes the write
// and returns the errno it reported, 0 for a reported success.
struct Writer {
    // Becomes the name of the data row, so a failure in the test output says which writer it was.
    const char* name;
    std::function<void(const QString& target, const QString& source)> prepare;
    std::function<int(const QString& target, const QString& source)> write;
};

// Built anew on each call. A data row carries only a position in this list, so the order must be
// the same in every call, or a row would run under another writer's name.
QList<Writer> writers()
{
    return {
        {"atomic file",
         [](const QString& t, const QString&) { writeBytes(t + "/a.json", "{\"old\": true}\n"); },
         [](const QString& t, const QString&) {
             return codeOf([&] { writeFileAtomically(t + "/a.json", QByteArray(20000, 'n')); });
         }},
        {"json file",
         [](const QString& t, const QString&) { writeBytes(t + "/obsidian.json", "{\"vault\": \"/v\"}\n"); },
         [](const QString& t, const QString&) {
             return codeOf([&] { writeJsonAtomically(t + "/obsidian.json", QJsonObject{{"vault", "/w"}}); });
         }},
        {"appended line",
         [](const QString& t, const QString&) { writeBytes(t + "/history.jsonl", "{\"n\":1}\n"); },
         [](const QString& t, const QString&) {
             // The line is long on purpose: a short one could still fit into the page the file
             // already occupies, and the append would succeed even on a full disk.
             return codeOf([&] { appendJsonLine(t + "/history.jsonl", QJsonObject{{"n", QString(20000, 'x')}}); });
         }},
        {"user defaults",
         [](const QString& t, const QString&) {
             QVERIFY(UserDefaults(t + "/defaults.json").setValue("saveMode", "replace"));
         },
         [](const QString& t, const QString&) {
             // setValue reports only true or false, so the errno is picked up from the writeFailed
             // notice. A failure without a notice would return 0 here and be caught by the
             // caller's comparison.
             int reported = 0;
             UserDefaultsNotices::setHandler([&](const UserDefaultsNotices::Notice& n) {
                 if (n.kind == UserDefaultsNotices::Notice::Kind::writeFailed && n.error)
                     reported = n.error->code();
             });
             auto unset = qScopeGuard([] { UserDefaultsNotices::setHandler({}); });
             const bool written = UserDefaults(t + "/defaults.json").setValue("saveMode", "newFile");
             return written ? 0 : reported;
         }},
        {"dictionary",
         [](const QString& t, const QString&) {
             // The store is given no path, so the variable must point to the target folder before
             // it is constructed; cleanup sets it back.
             qputenv("XDG_DATA_HOME", QFile::encodeName(t));
             DictionaryStore store;
             store.add("聖徳", "聖德");
             QVERIFY(!store.statusMessage->has_value());
         },
         [](const QString& t, const QString&) {
             qputenv("XDG_DATA_HOME", QFile::encodeName(t));
             DictionaryStore store;
             // Loading the entry from the prepare step comes first. The value -1 matches neither
             // ENOSPC nor EIO, so a lost entry fails both tests.
             if (store.entries->size() != 1)
                 return -1; // the earlier entry did not survive
             store.add("埼玉", "埼玉");
             if (!store.statusMessage->has_value())
                 return 0;
             // The store reports its failure as a text for the user, so that text is mapped back
             // to an errno: the disk-full text to ENOSPC, any other to EIO.
             return *store.statusMessage.get() == UserTexts::diskFull ? ENOSPC : EIO;
         }},
        {"copy",
         [](const QString&, const QString& s) { writeBytes(s + "/in.pdf", pdfLikeBytes(300000)); },
         [](const QString& t, const QString& s) {
             return codeOf([&] { copyFileExclusive(s + "/in.pdf", t + "/copy.pdf"); });
         }},
        {"move across disks",
         [](const QString&, const QString& s) { writeBytes(s + "/in.pdf", pdfLikeBytes(300000)); },
         [](const QString& t, const QString& s) {
             // With the tiny disk the two folders lie on different file systems, where a rename is
             // impossible and the bytes must be copied. The input has to survive a failed move,
             // which the comparison of the source folder checks.
             return codeOf([&] { moveFile(s + "/in.pdf", t + "/moved.pdf"); });
         }},
        {"placement beside the original",
         [](const QString& t, const QString& s) {
             writeBytes(t + "/scan.pdf", pdfLikeBytes(2000));
             writeBytes(s + "/work/scan_OCR.pdf", OriscaTest::tinyPdf(QByteArray(300000, 'x')));
             // Created here and not in the write step so that it is already in the snapshot;
             // anything the placement leaves inside it then shows as a difference.
             QDir().mkpath(s + "/place");
         },
         [](const QString& t, const QString& s) {
             EngineRunner::作業場所の係 keeper(s + "/place");
             return codeOf([&] {
                 EngineRunner::placeOutputs(s + "/work/scan_OCR.pdf", std::nullopt, t + "/scan.pdf",
                                            SaveOptions{SaveMode::newFile, std::nullopt}, keeper);
             });
         }},
        {"placement replacing the original",
         [](const QString& t, const QString& s) {
             writeBytes(t + "/scan.pdf", pdfLikeBytes(2000));
             // In replace mode the original scan.pdf and the folder for originals share the disk
             // that fails. The snapshot therefore proves both that the original keeps its bytes
             // and that nothing was left in originals.
             QDir().mkpath(t + "/originals");
             writeBytes(s + "/work/scan_OCR.pdf", OriscaTest::tinyPdf(QByteArray(300000, 'x')));
             QDir().mkpath(s + "/place");
         },
         [](const QString& t, const QString& s) {
             EngineRunner::作業場所の係 keeper(s + "/place");
             return codeOf([&] {
                 EngineRunner::placeOutputs(s + "/work/scan_OCR.pdf", std::nullopt, t + "/scan.pdf",
                                            SaveOptions{SaveMode::replace, t + "/originals"}, keeper);
             });
         }},
    };
}

// The table carries an index because a column type has to be known to Qt's meta-type system, which
// int is and Writer is not.
void addWriterRows()
{
    QTest::addColumn<int>("row");
    const QList<Writer> all = writers();
    for (int i = 0; i < all.size(); ++i)
        QTest::newRow(all[i].name) << i;
}

} // namespace

class WriteFaultsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each data row, also when a check ended the test early. All three
    // settings hold for the whole process, so one left behind would change the next row.
    void cleanup()
    {
        AtomicFileFaults::setWriteFault({});
        FileIdentityTesting::setForceCopyingMove(false);
        qputenv("XDG_DATA_HOME", QFile::encodeName(OriscaTest::home() + "/.local/share"));
    }

    void aFullDiskFailsEveryWriterCleanly_data() { addWriterRows(); }
    void aFullDiskFailsEveryWriterCleanly()
    {
        QFETCH(int, row);
        const Writer writer = writers().at(row);
        TinyDisk disk;
        // Without the right to mount a disk the row is skipped; the injected EIO test below covers
        // the same writers without it.
        MOUNT_TINY_DISK_OR_SKIP(disk, 256);
        QTemporaryDir source;

        // Must come before fill, since the files that have to survive need room themselves. The
        // snapshots follow both steps and so describe the state just before the write under test.
        writer.prepare(disk.path(), source.path());
        disk.fill();
        const Snapshot target = snapshot(disk.path());
        const Snapshot sources = snapshot(source.path());

        // Requires the exact errno: 0 would be a failure reported as success, and another code a
        // wrong reason given to the caller.
        QCOMPARE(writer.write(disk.path(), source.path()), ENOSPC);
        QCOMPARE(snapshot(disk.path()), target);
        QCOMPARE(snapshot(source.path()), sources);
    }

    void aFailingWriteFailsEveryWriterCleanly_data() { addWriterRows(); }
    void aFailingWriteFailsEveryWriterCleanly()
    {
        QFETCH(int, row);
        const Writer writer = writers().at(row);
        QTemporaryDir target;
        QTemporaryDir source;
        // Runs before the fault is set, because the prepare steps of the defaults and the
        // dictionary use the real writers and would fail too.
        writer.prepare(target.path(), source.path());
        const Snapshot targets = snapshot(target.path());
        const Snapshot sources = snapshot(source.path());

        // Every write(2) fails; moves within one disk take the copying path.
        FileIdentityTesting::setForceCopyingMove(true);
        // Unlike on the full disk, the very first write fails here, whatever its size.
        AtomicFileFaults::setWriteFault([] { return EIO; });
        // Kept in a variable so that the fault can be cleared before a failing comparison leaves
        // the function.
        const int reported = writer.write(target.path(), source.path());
        AtomicFileFaults::setWriteFault({});

        QCOMPARE(reported, EIO);
        QCOMPARE(snapshot(target.path()), targets);
        QCOMPARE(snapshot(source.path()), sources);
    }

    void aWriteThatFailsHalfwayLeavesNoPartFile()
    {
        // The first chunk reaches the disk, the second fails.
        QTemporaryDir dir;
        // 3 << 20 is 3145728 bytes, enough that the copy needs more than one write; if it were
        // done in one, codeOf would return 0 and the check below would fail.
        writeBytes(dir.filePath("in.pdf"), pdfLikeBytes(3 << 20));
        int calls = 0;
        // The first call gives 1 > 1, false, so 0 lets the write through; the second gives 2 > 1
        // and fails with ENOSPC, when out.pdf already has some of its bytes.
        AtomicFileFaults::setWriteFault([&] { return ++calls > 1 ? ENOSPC : 0; });
        QCOMPARE(codeOf([&] { copyFileExclusive(dir.filePath("in.pdf"), dir.filePath("out.pdf")); }), ENOSPC);
        QVERIFY(!QFile::exists(dir.filePath("out.pdf")));

    }
};

ORISCA_TEST_MAIN(WriteFaultsTest)
#include "tst_write_faults.moc"
