/*
 * Checks the keeper that creates the engine's work folders, reports what earlier runs left behind
 * and manages kept copies of finished output. The tests mostly give a keeper its own temporary
 * base folder and then look at the disk to see what was created, removed or left alone. Order
 * matters within a keeper: leftovers are reported until it first tries to create a work folder,
 * and from then on the answer is empty. Several tests put links, look-alike folders or other
 * people's files next to the keeper's own and require them to survive.
 */
#include "common/test_env.h"

#include "engine_bridge/work_place.h"
#include "foundation/errors.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using EngineRunner::作業場所の係;

namespace {

using OriscaTest::writeFile;
using OriscaTest::readFile;
using OriscaTest::entryExists;

} // namespace

// Tests that build a keeper on a QTemporaryDir are independent of one another. The first two use
// the private base below the test home, so they clean up after themselves.
class WorkPlaceTest : public QObject {
    Q_OBJECT

private slots:
    void sharedKeeperUsesThePrivateFolder()
    {
        auto& keeper = 作業場所の係::共有();
        // Compares addresses, because the folders and copies a keeper remembers would be split if
        // each call returned a new object.
        QCOMPARE(&keeper, &作業場所の係::共有());
        QCOMPARE(keeper.置き場(), QDir::cleanPath(OriscaTest::home() + "/.cache/Orisca/work"));
        const QString folder = keeper.作業場所を作る(QString());
        QVERIFY(folder.startsWith(keeper.置き場() + "/orisca-"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(keeper.置き場()).constData(), &st), 0);
        // The mask drops the file type bits from st_mode. The mode 0700 keeps other users from
        // listing or entering the folder that holds the documents.
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QVERIFY(EngineRunner::removeItemNoFollow(folder));
    }

    void aLinkedWorkPlaceIsNeverUsed()
    {
        // Another keeper on the private base, so that no work has begun yet.
        作業場所の係 keeper;
        const QString base = keeper.置き場();
        QTemporaryDir elsewhere;
        QDir(elsewhere.path()).mkdir("orisca-VICTIM");
        // The real folder has to go first, as QFile::link does not replace an existing entry. The
        // base then points to a folder whose content looks just like a leftover.
        QDir(base).removeRecursively();
        QVERIFY(QFile::link(elsewhere.path(), base));
        // Asked before the attempt to create a folder, since that attempt would empty the list by
        // itself and prove nothing about the link.
        QVERIFY(keeper.残り物を探す().isEmpty());
        QVERIFY_THROWS_EXCEPTION(FileSystemError, keeper.作業場所を作る(QString()));
        // Removes the link and not its target, so the private base is free again for whoever uses
        // it next.
        QVERIFY(QFile::remove(base));
        QVERIFY(entryExists(elsewhere.path() + "/orisca-VICTIM"));
    }

    void folderNamesCarryKindAndUpperCaseUuid_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("single") << QString();
        QTest::newRow("batch") << QStringLiteral("batch-");
        QTest::newRow("redact") << QStringLiteral("redact-");
        QTest::newRow("kept") << QStringLiteral("控え-");
        QTest::newRow("corrections") << QStringLiteral("直し-");
    }
    void folderNamesCarryKindAndUpperCaseUuid()
    {
        QFETCH(QString, prefix);
        QTemporaryDir base;
        作業場所の係 keeper(base.path());
        const QString folder = keeper.作業場所を作る(prefix);
        const QString name = QFileInfo(folder).fileName();
        // The prefix stands between "orisca-" and the UUID and is escaped to be matched literally.
        // The anchors and the upper-case classes reject lower-case digits, braces and trailing
        // text.
        const QRegularExpression shape("^orisca-" + QRegularExpression::escape(prefix)
                                       + "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        QVERIFY2(shape.match(name).hasMatch(), qPrintable(name));
        QCOMPARE(QFileInfo(folder).absolutePath(), keeper.置き場());
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(QDir(folder).isEmpty());
    }

    // Once the keeper has begun work, folders with the same name pattern may be its own, so
    // reporting them as leftovers could get live work deleted.
    void leftoversAreReportedOnlyBeforeOwnWork()
    {
        QTemporaryDir base;
        QDir(base.path()).mkdir("orisca-OLD");
        QDir(base.path()).mkdir("orisca-控え-OLD");
        // A plain file with the right beginning is reported too, as the name decides and not the
        // type. "other" lacks the beginning and must outlast the removal below.
        writeFile(base.path() + "/orisca-a-file", "x");
        writeFile(base.path() + "/other", "x");
        作業場所の係 keeper(base.path());
        QStringList found = keeper.残り物を探す();
        // Both lists are sorted, so the test does not depend on the order in which the folder is
        // listed.
        found.sort();
        QStringList expected { base.path() + "/orisca-OLD", base.path() + "/orisca-a-file",
                               base.path() + "/orisca-控え-OLD" };
        expected.sort();
        QCOMPARE(found, expected);

        keeper.作業場所を作る("batch-");
        // The three old entries are still on the disk at this point. The answer is empty because
        // work has begun, not because they are gone.
        QVERIFY(keeper.残り物を探す().isEmpty());

        EngineRunner::removeLeftoverWorkFolders(expected);
        for (const QString& path : expected)
            QVERIFY(!entryExists(path));
        QVERIFY(entryExists(base.path() + "/other"));
    }

    void aFailedFolderStillMarksWorkAsBegun()
    {
        QTemporaryDir temp;
        const QString baseAsFile = temp.path() + "/base";
        writeFile(baseAsFile, "not a folder");
        // A path below a regular file cannot be created by any user, root included, so the failure
        // does not depend on permissions.
        作業場所の係 keeper(baseAsFile + "/inside");
        QVERIFY_THROWS_EXCEPTION(FileSystemError, keeper.作業場所を作る(QString()));
        QVERIFY(keeper.残り物を探す().isEmpty());
    }

    void unlistableWorkPlaceReportsNoLeftovers()
    {
        QTemporaryDir temp;
        作業場所の係 keeper(temp.path() + "/missing");
        QVERIFY(keeper.残り物を探す().isEmpty());
    }

    // A path that does not exist yet is judged by its parent folder, which suits an output still
    // to be written. If the parent is absent as well, the answer is no.
    void sameDiskComparesDevicesOrTheParentOfAMissingPath()
    {
        QTemporaryDir base;
        作業場所の係 keeper(base.path());
        QVERIFY(keeper.同じディスクか(base.path()));
        QVERIFY(keeper.同じディスクか(base.path() + "/not-yet.pdf"));
        QVERIFY(!keeper.同じディスクか(base.path() + "/no-folder/not-yet.pdf"));

        struct stat a {}, b {};
        // Runs just where /dev/shm exists and lies on another device than the temporary folder.
        // Elsewhere the comparison would say nothing, so it is skipped.
        if (::stat("/dev/shm", &b) == 0 && ::stat(QFile::encodeName(base.path()).constData(), &a) == 0
            && a.st_dev != b.st_dev)
            QVERIFY(!keeper.同じディスクか("/dev/shm/not-yet.pdf"));

        keeper.set同じディスクか判定([](const QString&) { return false; });
        QVERIFY(!keeper.同じディスクか(base.path()));
        // An empty function brings the real device comparison back.
        keeper.set同じディスクか判定({});
        QVERIFY(keeper.同じディスクか(base.path()));
    }

    void keptCopiesAreMadeOnlyForTheSameDisk()
    {
        QTemporaryDir base, outputs;
        const QString output = outputs.path() + "/paper_orisca.pdf";
        writeFile(output, "%PDF-1.7 searchable");
        作業場所の係 keeper(base.path());

        keeper.set同じディスクか判定([](const QString&) { return false; });
        // The refusal must come before a folder is made, which the check for an empty base
        // confirms.
        QVERIFY(!keeper.控えを作る(output, "paper_orisca.pdf", output));
        QVERIFY(QDir(base.path()).isEmpty());

        keeper.set同じディスクか判定({});
        const auto copy = keeper.控えを作る(output, "paper_orisca.pdf", output);
        QVERIFY(copy);
        QCOMPARE(readFile(*copy), QByteArray("%PDF-1.7 searchable"));
        const QString folder = QFileInfo(*copy).absolutePath();
        QVERIFY(QFileInfo(folder).fileName().startsWith("orisca-控え-"));
        // The list holds the folders of the copies, not the paths of the copied files.
        QCOMPARE(keeper.控えの一覧(), QSet<QString> { folder });
        QVERIFY(entryExists(output)); // the output itself stays
    }

    // The source does not exist but its parent does, so the path passes the same-disk question and
    // the failure comes from the copying. No empty folder may stay behind, on the disk or in the
    // list.
    void aFailedCopyLeavesNoFolder()
    {
        QTemporaryDir base, outputs;
        作業場所の係 keeper(base.path());
        QVERIFY(!keeper.控えを作る(outputs.path() + "/gone.pdf", "gone.pdf", outputs.path() + "/gone.pdf"));
        QVERIFY(QDir(base.path()).isEmpty());
        QVERIFY(keeper.控えの一覧().isEmpty());
    }

    // Dropping takes the path of a copied file but removes the whole folder around it, so a wrong
    // match would delete far more than one file. Location and kind both have to fit.
    void droppingTouchesOnlyOurKeptCopyFolders()
    {
        QTemporaryDir base, elsewhere, outputs;
        作業場所の係 keeper(base.path());
        const QString output = outputs.path() + "/a.pdf";
        writeFile(output, "a");
        // The same output is kept twice to show that each copy gets its own folder. Otherwise
        // dropping the first would take the second with it.
        const auto first = keeper.控えを作る(output, "a.pdf", output);
        const auto second = keeper.控えを作る(output, "b.pdf", output);
        QVERIFY(first && second);
        QVERIFY(QFileInfo(*first).absolutePath() != QFileInfo(*second).absolutePath());

        // A look-alike outside the work place is left alone.
        QDir(elsewhere.path()).mkdir("orisca-控え-X");
        writeFile(elsewhere.path() + "/orisca-控え-X/a.pdf", "a");
        keeper.控えを捨てる(elsewhere.path() + "/orisca-控え-X/a.pdf");
        QVERIFY(entryExists(elsewhere.path() + "/orisca-控え-X/a.pdf"));

        // A run's work folder is not a kept copy.
        const QString batch = keeper.作業場所を作る("batch-");
        writeFile(batch + "/doc.pdf", "d");
        keeper.控えを捨てる(batch + "/doc.pdf");
        QVERIFY(entryExists(batch + "/doc.pdf"));

        keeper.控えを捨てる(*first);
        QVERIFY(!entryExists(QFileInfo(*first).absolutePath()));
        QVERIFY(entryExists(*second));
        QCOMPARE(keeper.控えの一覧().size(), 1);

        keeper.控えを全部捨てる();
        QVERIFY(!entryExists(QFileInfo(*second).absolutePath()));
        QVERIFY(keeper.控えの一覧().isEmpty());
        QVERIFY(entryExists(output));
    }

    // Links sit at different depths and point to a folder, to a file and to nothing. The tree must
    // disappear with them while their targets stay whole, down to the subfolder.
    void removalNeverFollowsLinks()
    {
        QTemporaryDir temp, outside;
        writeFile(outside.path() + "/precious.pdf", "keep me");
        QDir(outside.path()).mkdir("sub");
        writeFile(outside.path() + "/sub/also.pdf", "keep me too");

        const QString tree = temp.path() + "/orisca-TREE";
        QDir().mkpath(tree + "/deep/deeper");
        writeFile(tree + "/deep/deeper/file", "x");
        QVERIFY(QFile::link(outside.path(), tree + "/link-to-folder"));
        QVERIFY(QFile::link(outside.path() + "/precious.pdf", tree + "/deep/link-to-file"));
        QVERIFY(QFile::link(outside.path() + "/missing", tree + "/dangling"));

        QVERIFY(EngineRunner::removeItemNoFollow(tree));
        QVERIFY(!entryExists(tree));
        QCOMPARE(readFile(outside.path() + "/precious.pdf"), QByteArray("keep me"));
        QCOMPARE(readFile(outside.path() + "/sub/also.pdf"), QByteArray("keep me too"));

        // A link given directly is removed as a link.
        const QString link = temp.path() + "/orisca-LINK";
        QVERIFY(QFile::link(outside.path(), link));
        QVERIFY(EngineRunner::removeItemNoFollow(link));
        QVERIFY(!entryExists(link));
        QVERIFY(entryExists(outside.path() + "/sub/also.pdf"));
    }
};

ORISCA_TEST_MAIN(WorkPlaceTest)
#include "tst_work_place.moc"
