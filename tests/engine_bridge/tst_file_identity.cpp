/*
 * Checks that a file is recognised again after it was renamed, moved or replaced, and that moving
 * a file never overwrites another. The identity tests record a number from a file, rearrange the
 * folders and ask that number where the file is now. The move tests run moveFile as a plain rename
 * or as a forced copy and then look at both ends. Failures arrive as FileSystemError, which
 * moveError turns into a code and a path. The FileIdentityTesting overrides outlive a single test,
 * so cleanup puts them back each time.
 */
#include "common/test_env.h"
#include "common/tiny_disk.h"

#include "engine_bridge/file_identity.h"
#include "foundation/errors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using OriscaTest::writeFile;
using OriscaTest::readFile;
using OriscaTest::entryExists;

// stat follows symbolic links, so a link gives the inode of its target. 0 stands for a path that
// cannot be examined.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The error code a move raises, or 0.
int moveError(const QString& from, const QString& to, QString* path = nullptr)
{
    try {
        moveFile(from, to);
    } catch (const FileSystemError& e) {
        // The path tells which end failed: the source if it has vanished, the destination if its
        // name is taken or its folder is missing. It is left untouched when the move succeeds.
        if (path)
            *path = e.path();
        return e.code();
    }
    return 0;
}

// QDir::Hidden adds hidden files to the listing but does not leave out the ordinary ones, hence
// the filter on a leading dot. An empty result after a move shows that no dot-named leftover
// stayed in the folder.
QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).filter(QRegularExpression("^\\."));
}

// A folder on another device than the test home, where the machine has one.
QString otherDeviceFolder()
{
    // Different st_dev values mean different file systems, which rename cannot cross. An empty
    // result sends the caller to the forced copy instead.
    struct stat a {}, b {};
    if (::stat("/dev/shm", &b) != 0 || ::stat(QFile::encodeName(OriscaTest::home()).constData(), &a) != 0
        || a.st_dev == b.st_dev || ::access("/dev/shm", W_OK) != 0)
        return {};
    return QStringLiteral("/dev/shm");
}

// Builds a number without touching the disk. Both disk fields are fixed and the inode defaults to
// 7, so two results differ only in what a row of sameFileRules_data spells out.
ファイルの番号 identity(std::int64_t s, std::int64_t ns, std::optional<QString> uuid = {}, std::uint64_t ino = 7)
{
    ファイルの番号 id;
    id.ディスク1 = 11;
    id.ディスク2 = 22;
    id.番号 = ino;
    id.生まれた秒 = s;
    id.生まれたナノ秒 = ns;
    id.ディスクの名札 = uuid;
    return id;
}

} // namespace

// Lets Qt Test carry the type in a data column and fetch it with QFETCH. The macro has to stand
// outside any namespace, hence its place after the anonymous one.
Q_DECLARE_METATYPE(ファイルの番号)

class FileIdentityTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test also calls this after a failed test, so an override set halfway through cannot reach
    // the next one.
    void cleanup()
    {
        FileIdentityTesting::setForceCopyingMove(false);
        FileIdentityTesting::setBeforeFinalRename({});
        FileIdentityTesting::setVolumeUuidLookup({});
        FileIdentityTesting::setSearchBudget(20000, 2000);
    }

    // --- identity -----------------------------------------------------------

    void sameFileRules_data()
    {
        QTest::addColumn<ファイルの番号>("stored");
        QTest::addColumn<ファイルの番号>("fresh");
        QTest::addColumn<bool>("same");
        const QString u = QStringLiteral("UUID-A");
        QTest::newRow("identical") << identity(100, 500) << identity(100, 500) << true;
        // 50500 − 500 is 50000 ns, or 50 µs, and still counts as the same birth; the 100 µs of the
        // next row does not. The limit must lie between the two.
        QTest::newRow("50 µs apart") << identity(100, 500) << identity(100, 50500) << true;
        QTest::newRow("100 µs apart") << identity(100, 500) << identity(100, 100500) << false;
        // The gap is 1 s + 10000 ns − 999990000 ns = 20000 ns. Seconds and nanoseconds have to be
        // compared as one time, since the seconds alone differ.
        QTest::newRow("across a second") << identity(100, 999990000) << identity(101, 10000) << true;
        // An inode number can be reused after a file is deleted, so an equal inode does not
        // outweigh a different birth time. The next row is the reverse: an equal birth time
        // outweighs a different inode.
        QTest::newRow("new birth, same inode") << identity(100, 0) << identity(200, 0) << false;
        QTest::newRow("same birth, new inode") << identity(100, 1, {}, 7) << identity(100, 1, {}, 8) << true;
        // Zero seconds and nanoseconds stand for an unknown birth time. The inode and the disk
        // fields then decide, as this row and the next two show.
        QTest::newRow("no birth time, same inode") << identity(0, 0) << identity(0, 0) << true;
        QTest::newRow("no birth time, new inode") << identity(0, 0, {}, 7) << identity(0, 0, {}, 8) << false;
        ファイルの番号 otherVolume = identity(0, 0);
        otherVolume.ディスク2 = 23;
        QTest::newRow("no birth time, other volume") << identity(0, 0) << otherVolume << false;
        QTest::newRow("uuid both") << identity(100, 0, u) << identity(100, 0, u) << true;
        QTest::newRow("uuid differs") << identity(100, 0, u) << identity(100, 0, QStringLiteral("UUID-B")) << false;
        // A name tag on one side only counts as a difference, whichever side has it. A file
        // recorded with a tag is therefore not matched while the volume query gives none.
        QTest::newRow("uuid only stored") << identity(100, 0, u) << identity(100, 0) << false;
        QTest::newRow("uuid only fresh") << identity(100, 0) << identity(100, 0, u) << false;
    }
    void sameFileRules()
    {
        QFETCH(ファイルの番号, stored);
        QFETCH(ファイルの番号, fresh);
        QFETCH(bool, same);
        QCOMPARE(stored.同じファイルか(fresh), same);
    }

    void onlyRegularFilesHaveAnIdentity()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + "/a.pdf";
        writeFile(file, "a");
        QVERIFY(!ファイルの番号::調べる(dir.path()));
        QVERIFY(!ファイルの番号::調べる(dir.path() + "/missing"));
        // A character device: it exists and can be examined, but it is not a regular file.
        QVERIFY(!ファイルの番号::調べる("/dev/null"));
        QVERIFY(!ファイルの番号::調べる(QString()));
        const auto id = ファイルの番号::調べる(file);
        QVERIFY(id);
        QCOMPARE(id->番号, std::uint64_t(inodeOf(file)));
        QVERIFY(QFile::link(file, dir.path() + "/link.pdf"));
        // The link is followed, so it yields the identity of the file it points to.
        QCOMPARE(ファイルの番号::調べる(dir.path() + "/link.pdf"), id);
        QVERIFY(id->同じファイルか(*ファイルの番号::調べる(file)));
    }

    void aFailedVolumeQueryLeavesTheNameTagEmpty()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/a.pdf", "a");
        // The lookup finds nothing, yet the file must still get a number, only without the tag.
        FileIdentityTesting::setVolumeUuidLookup([](const QString&) { return std::optional<QString>(); });
        const auto plain = ファイルの番号::調べる(dir.path() + "/a.pdf");
        QVERIFY(plain && !plain->ディスクの名札);
        FileIdentityTesting::setVolumeUuidLookup([](const QString&) { return std::optional<QString>("VOL"); });
        const auto tagged = ファイルの番号::調べる(dir.path() + "/a.pdf");
        QVERIFY(tagged && tagged->ディスクの名札 == QStringLiteral("VOL"));
        // Checked in both directions, because either number may be the stored one.
        QVERIFY(!tagged->同じファイルか(*plain));
        QVERIFY(!plain->同じファイルか(*tagged));
    }

    void replacedFileIsNoLongerTheSame()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + "/out.pdf";
        writeFile(path, "first");
        const auto stored = ファイルの番号::調べる(path);
        QVERIFY(stored);
        // An edited copy saved over it: a new file renamed into place.
        QTest::qWait(5);
        // The pause above sets the two birth times well apart: 5 ms against a limit that
        // sameFileRules puts below 100 µs.
        writeFile(dir.path() + "/edited.tmp", "second");
        // The plain rename call replaces an existing target, which moveFile refuses to do.
        QVERIFY(::rename(QFile::encodeName(dir.path() + "/edited.tmp").constData(), QFile::encodeName(path).constData()) == 0);
        QVERIFY(!stored->同じファイルか(*ファイルの番号::調べる(path)));
        // A file exists at the given path, but it has another identity, so the path must not be
        // returned.
        QVERIFY(!stored->今の場所(path));
    }

    void movedOutputIsFoundWhateverThePreviousPathSays()
    {
        // Under the home folder, so that the search there can reach it.
        const QString root = OriscaTest::home() + "/Documents/find";
        QDir().mkpath(root + "/a");
        QDir().mkpath(root + "/b/c");
        const QString placed = root + "/a/paper_orisca.pdf";
        writeFile(placed, "output");
        const auto stored = ファイルの番号::調べる(placed);
        QVERIFY(stored);
        // Nothing has moved yet, so the recorded path itself is the answer.
        QCOMPARE(stored->今の場所(placed), std::optional<QString>(placed));

        // Renamed in the same folder.
        const QString renamed = root + "/a/請求書.pdf";
        moveFile(placed, renamed);
        QCOMPARE(stored->今の場所(placed), std::optional<QString>(renamed));

        // Moved elsewhere under the home folder, another file now at the old path.
        const QString moved = root + "/b/c/請求書.pdf";
        moveFile(renamed, moved);
        writeFile(placed, "an impostor");
        QCOMPARE(stored->今の場所(placed), std::optional<QString>(moved));
        // Without a previous path the search of the home folder alone has to find the file.
        QCOMPARE(stored->今の場所(std::nullopt), std::optional<QString>(moved));

        // Named folders are looked at first, whatever the budget.
        FileIdentityTesting::setSearchBudget(0, 0);
        // With no budget, the folder of the old path holds only the impostor and the file in b/c
        // stays out of reach.
        QCOMPARE(stored->今の場所(placed), std::nullopt);
        QCOMPARE(stored->今の場所(placed, { root + "/b/c" }), std::optional<QString>(moved));

        // Gone: nothing, even with another file at the old path.
        FileIdentityTesting::setSearchBudget(20000, 2000);
        QVERIFY(QFile::remove(moved));
        QCOMPARE(stored->今の場所(placed), std::nullopt);
        QCOMPARE(stored->今の場所(std::nullopt), std::nullopt);
    }

    // Outside the home folder the search starts at the mount point of the
    // disk that held the output (moved within the same disk).
    void movedOutputIsFoundOnItsOwnDiskOutsideTheHomeFolder()
    {
        TinyDisk disk;
        // Ends the test as skipped where such a disk cannot be mounted.
        MOUNT_TINY_DISK_OR_SKIP(disk, 1024);
        QDir().mkpath(disk.path() + "/scans/2025");
        QDir().mkpath(disk.path() + "/filed/bills/water");
        const QString placed = disk.path() + "/scans/2025/paper_orisca.pdf";
        writeFile(placed, "output");
        const auto stored = ファイルの番号::調べる(placed);
        QVERIFY(stored);
        const QString moved = disk.path() + "/filed/bills/water/水道.pdf";
        moveFile(placed, moved);
        // "filed" is a sibling of "scans", so looking in and below the recorded folder is not
        // enough; the search has to reach their common parent, the mount point.
        QCOMPARE(stored->今の場所(placed), std::optional<QString>(moved));
        // The recorded folder is gone too: its nearest remaining parent on that disk leads there.
        QVERIFY(QDir(disk.path() + "/scans").removeRecursively());
        QCOMPARE(stored->今の場所(placed), std::optional<QString>(moved));
        // Within the budget only.
        FileIdentityTesting::setSearchBudget(0, 0);
        QCOMPARE(stored->今の場所(placed), std::nullopt);
    }

    // --- moving ---------------------------------------------------------

    void moveOnTheSameDiskKeepsTheFile()
    {
        QTemporaryDir dir;
        const QString from = dir.path() + "/a.pdf", to = dir.path() + "/b.pdf";
        writeFile(from, "content");
        const ino_t before = inodeOf(from);
        moveFile(from, to);
        QVERIFY(!entryExists(from));
        QCOMPARE(readFile(to), QByteArray("content"));
        // The unchanged inode proves a rename; a copy would have received a new one.
        QCOMPARE(inodeOf(to), before);
    }

    // These two rows send a test through both ways of moving. The two tests that follow borrow
    // them.
    void moveNeverOverwrites_data()
    {
        QTest::addColumn<bool>("copying");
        QTest::newRow("rename") << false;
        QTest::newRow("copy") << true;
    }
    void moveNeverOverwrites()
    {
        QFETCH(bool, copying);
        FileIdentityTesting::setForceCopyingMove(copying);
        QTemporaryDir dir;
        const QString from = dir.path() + "/a.pdf", to = dir.path() + "/b.pdf";
        writeFile(from, "mine");
        writeFile(to, "theirs");
        QString path;
        // Both ways must report the same code and name the destination, with both files unchanged
        // and no leftover in the folder.
        QCOMPARE(moveError(from, to, &path), EEXIST);
        QCOMPARE(path, to);
        QCOMPARE(readFile(from), QByteArray("mine"));
        QCOMPARE(readFile(to), QByteArray("theirs"));
        QVERIFY(hiddenEntries(dir.path()).isEmpty());
    }

    // Qt Test finds the rows by the test's name plus "_data", so sharing them takes a forwarding
    // function for each test.
    void moveOfAVanishedSourceFails_data() { moveNeverOverwrites_data(); }
    void moveOfAVanishedSourceFails()
    {
        QFETCH(bool, copying);
        FileIdentityTesting::setForceCopyingMove(copying);
        QTemporaryDir dir;
        const QString from = dir.path() + "/gone.pdf", to = dir.path() + "/b.pdf";
        QString path;
        QCOMPARE(moveError(from, to, &path), ENOENT);
        QCOMPARE(path, from);
        QVERIFY(!entryExists(to));
    }

    void moveIntoAMissingFolderNamesTheDestination_data() { moveNeverOverwrites_data(); }
    void moveIntoAMissingFolderNamesTheDestination()
    {
        QFETCH(bool, copying);
        FileIdentityTesting::setForceCopyingMove(copying);
        QTemporaryDir dir;
        const QString from = dir.path() + "/a.pdf", to = dir.path() + "/missing/a.pdf";
        writeFile(from, "mine");
        QString path;
        // A missing target folder gives ENOENT just like a vanished source; only the reported path
        // tells the two apart.
        QCOMPARE(moveError(from, to, &path), ENOENT);
        QCOMPARE(path, to);
        QCOMPARE(readFile(from), QByteArray("mine"));
    }

    void moveAcrossDisksCopiesSyncsAndRemovesTheSource()
    {
        QTemporaryDir source;
        QString target = otherDeviceFolder();
        std::unique_ptr<QTemporaryDir> targetDir;
        if (target.isEmpty()) {
            // Without a second file system, the forced copy takes the same route on a single disk.
            FileIdentityTesting::setForceCopyingMove(true);
            targetDir = std::make_unique<QTemporaryDir>();
        } else {
            // QTemporaryDir replaces the XXXXXX with random characters, so parallel runs do not
            // share a folder.
            targetDir = std::make_unique<QTemporaryDir>(target + "/orisca-test-XXXXXX");
        }
        QVERIFY(targetDir->isValid());
        const QString from = source.path() + "/scan.pdf", to = targetDir->path() + "/scan.pdf";
        // 3 × 1048576 + 17 = 3145745 bytes, which is no multiple of a usual buffer size, so the
        // copy has to handle a short last block. The single 'y' makes part of the content
        // distinguishable.
        QByteArray big(3 * 1024 * 1024 + 17, 'x');
        big[12345] = 'y';
        writeFile(from, big);
        QVERIFY(QFile::setPermissions(from, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        struct stat before {};
        ::stat(QFile::encodeName(from).constData(), &before);

        moveFile(from, to);
        QVERIFY(!entryExists(from));
        QCOMPARE(readFile(to), big);
        struct stat after {};
        ::stat(QFile::encodeName(to).constData(), &after);
        // 0640 is read and write for the owner and read for the group, as set on the source above.
        // A new file does not get this mode by itself under the common umask of 022, so the copy
        // has to carry it over.
        QCOMPARE(int(after.st_mode & 0777), 0640);
        // Only whole seconds are compared, since file systems may store the fraction with
        // different precision.
        QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        QVERIFY(hiddenEntries(targetDir->path()).isEmpty());
    }

    void nameTakenAtTheLastMomentIsNotOverwritten()
    {
        FileIdentityTesting::setForceCopyingMove(true);
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("out");
        const QString from = dir.path() + "/a.pdf", to = dir.path() + "/out/a.pdf";
        writeFile(from, "mine");
        // The hook runs just before the copy gets its final name, so the other file appears after
        // any earlier check for a free name. The last step itself must refuse to replace it.
        FileIdentityTesting::setBeforeFinalRename([&] { writeFile(to, "arrived meanwhile"); });
        QCOMPARE(moveError(from, to), EEXIST);
        QCOMPARE(readFile(to), QByteArray("arrived meanwhile"));
        QCOMPARE(readFile(from), QByteArray("mine"));
        // The refused copy has to be cleared away too, not left under a hidden name.
        QVERIFY(hiddenEntries(dir.path() + "/out").isEmpty());
    }

    void sourceRemovedDuringTheCopyKeepsTheCopy()
    {
        FileIdentityTesting::setForceCopyingMove(true);
        QTemporaryDir dir;
        const QString from = dir.path() + "/a.pdf", to = dir.path() + "/b.pdf";
        writeFile(from, "mine");
        // The same hook removes the source once its content has been copied, so only the removal
        // at the end finds it gone.
        FileIdentityTesting::setBeforeFinalRename([&] { QFile::remove(from); });
        // Removing a source that is already gone is fine: the file now sits at `to`.
        moveFile(from, to);
        QCOMPARE(readFile(to), QByteArray("mine"));
    }

    void copyRefusesAnExistingTarget()
    {
        QTemporaryDir dir;
        writeFile(dir.path() + "/a", "a");
        writeFile(dir.path() + "/b", "b");
        QVERIFY_THROWS_EXCEPTION(FileSystemError, copyFileExclusive(dir.path() + "/a", dir.path() + "/b"));
        QCOMPARE(readFile(dir.path() + "/b"), QByteArray("b"));
        // A folder is no valid source, and the failed attempt must not leave an empty "c" behind.
        QVERIFY_THROWS_EXCEPTION(FileSystemError, copyFileExclusive(dir.path(), dir.path() + "/c"));
        QVERIFY(!entryExists(dir.path() + "/c"));
    }
};

ORISCA_TEST_MAIN(FileIdentityTest)
#include "tst_file_identity.moc"
