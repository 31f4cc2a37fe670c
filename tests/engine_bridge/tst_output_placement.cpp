/*
 * Checks how finished engine outputs are moved out of the work folder, either beside the original
 * or into its place, and how placed outputs are renamed later. Each test starts from a fresh tree
 * with an original, an engine PDF and an engine text, calls placeOutputs or renameOutputs, and
 * compares file contents and names afterwards. A step hook lets tests fail a chosen move or slip
 * in another file just before it. The rules throughout are that existing files are not overwritten
 * and that a failure loses no content.
 */
#include "common/test_env.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/output_placement.h"
#include "foundation/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

using namespace EngineRunner;
using PlacementTesting::Step;

// Puts these types into Qt's meta-type system, which QTest columns use to store their values and
// QFETCH to read them back.
Q_DECLARE_METATYPE(SaveMode)
Q_DECLARE_METATYPE(QList<Step>)

namespace {

// Makes missing parent folders and replaces an existing file, so tests can also use it to rewrite
// an output or to plant a file under a taken name.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// The engine's searchable PDF in these tests.
QByteArray searchable()
{
    return OriscaTest::tinyPdf("SEARCHABLE");
}

// Returns the code of a FileSystemError, or 0 if the call throws nothing. Other exceptions pass
// through to the test.
int errnoOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const FileSystemError& e) {
        return e.code();
    }
    return 0;
}

// The marker for a file that cannot be opened keeps it apart from an empty file, which would read
// as an empty array. A link is followed to its target.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every regular file under `root` (relative path -> content).
QMap<QString, QByteArray> filesUnder(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), contentOf(path));
    }
    return files;
}

// Makes the steps in `failing` fail (each raises EIO) and records every step.
struct StepFailures {
    QList<Step> seen;
    explicit StepFailures(QList<Step> failing = {})
    {
        // The step is recorded before the throw, so seen also holds the steps that were made to
        // fail. The throw comes before the move itself, so a failed step leaves its file where it
        // was.
        PlacementTesting::setStepHook([this, failing](Step s, const QString&, const QString& to) {
            seen.append(s);
            if (failing.contains(s))
                throw FileSystemError(EIO, to, QStringLiteral("injected"));
        });
    }
    ~StepFailures() { PlacementTesting::setStepHook({}); }
};

} // namespace

class OutputPlacementTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<作業場所の係> keeper;
    // papers holds the original, work the engine's outputs, and backup is where replacing puts
    // originals. backup is just a path at first; init does not make that folder.
    QString papers, work, backup;

    QString original() const { return papers + "/a.pdf"; }
    QString enginePDF() const { return work + "/a_OCR.pdf"; }
    QString engineTXT() const { return work + "/a.txt"; }

    // The kept-copy folders that exist in the keeper's place.
    QStringList keptCopyFolders() const
    {
        return QDir(keeper->置き場()).entryList({QStringLiteral("orisca-控え-*")}, QDir::Dirs);
    }

private slots:
    // Qt Test runs init before each test function and each data row, so rows cannot see one
    // another's files.
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        papers = root->path() + "/papers";
        work = root->path() + "/work";
        backup = root->path() + "/backup/originals";
        keeper = std::make_unique<作業場所の係>(root->path() + "/place");
        QVERIFY(QDir().mkpath(keeper->置き場()));
        // A kept copy is made when this says yes. Fixing the answer makes the tests independent of
        // the disk that holds the temporary folder.
        keeper->set同じディスクか判定([](const QString&) { return true; });
        writeFile(original(), "ORIGINAL");
        writeFile(enginePDF(), searchable());
        writeFile(engineTXT(), "TEXT");
    }
    // Runs after a failed test too, so a hook set by hand cannot reach the next test. The keeper
    // goes before root because its folder lies inside root.
    void cleanup()
    {
        PlacementTesting::setStepHook({});
        keeper.reset();
        root.reset();
    }

    void freeNames()
    {
        const QString dir = root->path();
        QCOMPARE(uniqueFileURL(dir + "/new.pdf"), dir + "/new.pdf");
        writeFile(dir + "/x_orisca.pdf", "1");
        QCOMPARE(uniqueFileURL(dir + "/x_orisca.pdf"), dir + "/x_orisca 2.pdf");
        writeFile(dir + "/x_orisca 2.pdf", "2");
        QCOMPARE(uniqueFileURL(dir + "/x_orisca.pdf"), dir + "/x_orisca 3.pdf");
        writeFile(dir + "/report", "r");
        // The number goes in front of the last dot, and a name without a suffix still gets that
        // dot.
        QCOMPARE(uniqueFileURL(dir + "/report"), dir + "/report 2.");
        writeFile(dir + "/arch.tar.gz", "t");
        // Just the last suffix is split off, so the number lands after arch.tar.
        QCOMPARE(uniqueFileURL(dir + "/arch.tar.gz"), dir + "/arch.tar 2.gz");
        // The link points to nothing, and an existence check that follows links would call the
        // name free. The name is taken all the same.
        QVERIFY(QFile::link(dir + "/nowhere", dir + "/dangling.pdf"));
        QCOMPARE(uniqueFileURL(dir + "/dangling.pdf"), dir + "/dangling 2.pdf");
    }

    void newFilePlacesBesideTheOriginalWithAKeptCopy()
    {
        // The empty braces stand for the default options, which place the outputs beside the
        // original.
        const PlacedOutputs placed = placeOutputs(enginePDF(), engineTXT(), original(), {}, *keeper);
        QCOMPARE(placed.pdf, papers + "/a_orisca.pdf");
        QCOMPARE(placed.txt, std::optional<QString>(papers + "/a_orisca.txt"));
        QCOMPARE(contentOf(placed.pdf), searchable());
        QCOMPARE(contentOf(*placed.txt), QByteArray("TEXT"));
        QCOMPARE(contentOf(original()), QByteArray("ORIGINAL"));
        // The work folder is empty afterwards, so the outputs were moved out of it and not left
        // behind as duplicates.
        QVERIFY(filesUnder(work).isEmpty()); // moved, not copied

        QVERIFY(placed.記録.控え);
        QCOMPARE(QFileInfo(*placed.記録.控え).fileName(), u"a_orisca.pdf"_qs);
        QVERIFY(QFileInfo(*placed.記録.控え).dir().dirName().startsWith(u"orisca-控え-"_qs));
        QCOMPARE(contentOf(*placed.記録.控え), searchable());
        QCOMPARE(placed.記録.番号, ファイルの番号::調べる(placed.pdf));
        // Two empty values would also compare equal above, so this makes sure that there is a
        // value.
        QVERIFY(placed.記録.番号);
    }

    void newFileTakesTheNextFreeNames()
    {
        writeFile(papers + "/a_orisca.pdf", "OLD1");
        writeFile(papers + "/a_orisca 2.pdf", "OLD2");
        writeFile(papers + "/a_orisca.txt", "OLDT");
        const PlacedOutputs placed = placeOutputs(enginePDF(), engineTXT(), original(), {}, *keeper);
        // The PDF and the text look for a free name separately: two PDFs are in the way but one
        // text, so the numbers are 3 and 2. The kept copy takes the PDF's final name.
        QCOMPARE(placed.pdf, papers + "/a_orisca 3.pdf");
        QCOMPARE(placed.txt, std::optional<QString>(papers + "/a_orisca 2.txt"));
        QCOMPARE(QFileInfo(*placed.記録.控え).fileName(), u"a_orisca 3.pdf"_qs);
        QCOMPARE(contentOf(papers + "/a_orisca.pdf"), QByteArray("OLD1"));
        QCOMPARE(contentOf(papers + "/a_orisca 2.pdf"), QByteArray("OLD2"));
        QCOMPARE(contentOf(papers + "/a_orisca.txt"), QByteArray("OLDT"));
    }

    void newFileWithoutTextAndOnAnotherDisk()
    {
        keeper->set同じディスクか判定([](const QString&) { return false; });
        const PlacedOutputs placed = placeOutputs(enginePDF(), std::nullopt, original(), {}, *keeper);
        QCOMPARE(placed.pdf, papers + "/a_orisca.pdf");
        QVERIFY(!placed.txt);
        // With the original on another disk no kept copy is made, but the placement itself still
        // succeeds.
        QVERIFY(!placed.記録.控え);
        QVERIFY(keptCopyFolders().isEmpty());
        QCOMPARE(contentOf(engineTXT()), QByteArray("TEXT")); // not asked for: left alone
    }

    void aNameTakenMeanwhileIsChosenAgainAndNeverOverwritten()
    {
        bool intruded = false;
        PlacementTesting::setStepHook([&](Step s, const QString&, const QString& to) {
            // The hook runs after the name was chosen and before the move, so the target is taken
            // at the last moment. The move must then refuse to overwrite and a new name must be
            // looked for. The flag limits this to the first try; otherwise each new name would be
            // taken as well.
            if (s == Step::movePDF && !intruded) {
                intruded = true;
                writeFile(to, "SOMEONE ELSE");
            }
        });
        const PlacedOutputs placed = placeOutputs(enginePDF(), std::nullopt, original(), {}, *keeper);
        // The hook refers to local variables of this test, so it is removed once the call is done.
        PlacementTesting::setStepHook({});
        QCOMPARE(placed.pdf, papers + "/a_orisca 2.pdf");
        QCOMPARE(contentOf(papers + "/a_orisca.pdf"), QByteArray("SOMEONE ELSE"));
        QCOMPARE(contentOf(placed.pdf), searchable());
    }

    void untrustworthyOutputsAreNeverPlaced_data()
    {
        QTest::addColumn<SaveMode>("mode");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // Both modes run the same five faults, because replacing would also move the original away
        // if a fault were noticed too late.
        for (const SaveMode mode : {SaveMode::newFile, SaveMode::replace}) {
            const QByteArray m = mode == SaveMode::newFile ? "beside: " : "replacing: ";
            QTest::newRow(m + "PDF is a link") << mode << "pdf link" << outputNotPlainMessage;
            QTest::newRow(m + "PDF is a FIFO") << mode << "pdf fifo" << outputNotPlainMessage;
            QTest::newRow(m + "text is a link") << mode << "txt link" << outputNotPlainMessage;
            QTest::newRow(m + "PDF cut off") << mode << "pdf cut" << outputBrokenMessage;
            QTest::newRow(m + "PDF with another page count") << mode << "pdf pages" << outputBrokenMessage;
        }
    }
    void untrustworthyOutputsAreNeverPlaced()
    {
        QFETCH(SaveMode, mode);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        const QString secret = root->path() + "/secret.pdf";
        // The link leads to a valid PDF, so the link itself is the one thing wrong with the
        // output.
        writeFile(secret, OriscaTest::tinyPdf("SECRET"));
        // The page count can be compared only with an original that is a PDF; the plain word from
        // init has none.
        writeFile(original(), OriscaTest::tinyPdf("ORIGINAL"));
        // The good output has to go first, since neither a link nor a FIFO can be made under a
        // name that exists.
        QFile::remove(fault.startsWith("pdf") ? enginePDF() : engineTXT());
        if (fault.endsWith("link"))
            QVERIFY(QFile::link(secret, fault.startsWith("pdf") ? enginePDF() : engineTXT()));
        else if (fault == "pdf fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(enginePDF()).constData(), 0600), 0);
        else if (fault == "pdf cut")
            writeFile(enginePDF(), OriscaTest::tinyPdf("CUT").left(60));
        else if (fault == "pdf pages")
            writeFile(enginePDF(), OriscaTest::tinyPdf("TWO", 2));
        // Only papers and backup are read in full here. The work folder may hold a FIFO, and
        // opening it would wait for a writer.
        const auto papersBefore = filesUnder(papers);

        try {
            placeOutputs(enginePDF(), engineTXT(), original(), {mode, backup}, *keeper);
            QFAIL("placed");
        } catch (const EngineError& e) {
            QCOMPARE(e.message, message);
        }
        // The checks come before the first step: no output is placed, the original has not gone to
        // the backup folder, and no kept copy is left.
        QCOMPARE(filesUnder(papers), papersBefore);
        QCOMPARE(contentOf(secret), OriscaTest::tinyPdf("SECRET"));
        QVERIFY(keptCopyFolders().isEmpty());
        QVERIFY(filesUnder(backup).isEmpty());
    }

    void aSwapAfterTheLookMovesNothing()
    {
        // The PDF is opened and checked; then its name is given to another file.
        const int fd = ::open(QFile::encodeName(enginePDF()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // A rename does not affect the descriptor, so fd still refers to the checked file while
        // the old name now belongs to another one.
        QVERIFY(QFile::rename(enginePDF(), work + "/checked.pdf"));
        writeFile(enginePDF(), "SWAPPED IN");
        // Both ways of moving, by rename and by copying, have to compare the name with the opened
        // file. On a mismatch they report EINVAL and leave nothing at the target.
        for (const bool copying : {false, true}) {
            FileIdentityTesting::setForceCopyingMove(copying);
            QCOMPARE(errnoOf([&] { moveOpenedFile(fd, enginePDF(), papers + "/out.pdf"); }), EINVAL);
            QVERIFY(!QFileInfo::exists(papers + "/out.pdf"));
        }
        FileIdentityTesting::setForceCopyingMove(false);
        // Back under its name, the opened file moves, across disks too.
        QVERIFY(QFile::remove(enginePDF()));
        QVERIFY(QFile::rename(work + "/checked.pdf", enginePDF()));
        FileIdentityTesting::setForceCopyingMove(true);
        // A copying move also has to remove the source afterwards, as a rename would.
        moveOpenedFile(fd, enginePDF(), papers + "/out.pdf");
        FileIdentityTesting::setForceCopyingMove(false);
        ::close(fd);
        QCOMPARE(contentOf(papers + "/out.pdf"), searchable());
        QVERIFY(!QFileInfo::exists(enginePDF()));
    }

    void outputsTakeTheOriginalsPermissions_data()
    {
        QTest::addColumn<SaveMode>("mode");
        QTest::newRow("beside") << SaveMode::newFile;
        QTest::newRow("replacing") << SaveMode::replace;
    }
    void outputsTakeTheOriginalsPermissions()
    {
        QFETCH(SaveMode, mode);
        // The original is readable and writable by its owner alone, which is 0600. The outputs
        // must not end up open to others, whatever mode the engine gave them.
        QVERIFY(QFile::setPermissions(original(), QFile::ReadOwner | QFile::WriteOwner));
        const PlacedOutputs placed = placeOutputs(enginePDF(), engineTXT(), original(), {mode, backup}, *keeper);
        for (const QString& output : {placed.pdf, *placed.txt}) {
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(output).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 0777), 0600);
        }
    }

    void longNamesAreCutBeforeTheirSuffix_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<bool>("secondNumbered"); // the second output is "… 2", not a shorter name
        // Adding _orisca.pdf to 246 bytes gives 257, over the limit of 255, so the stem is cut in
        // the first round already. The cut name leaves room for the number in the second round.
        QTest::newRow("Latin, 250 bytes with .pdf") << QString(246, QLatin1Char('a')) << true;
        QTest::newRow("Japanese, 253 bytes with .pdf") << QString(83, QChar(0x66F8)) << true;
        // A cut between か and its voiced mark would be valid UTF-8 but would change the last
        // letter, so this row tests more than byte boundaries.
        QString marks = QStringLiteral("aa");
        for (int i = 0; i < 41; ++i)
            marks += QStringLiteral("\u304B\u3099"); // か with its voiced mark: never split
        QTest::newRow("marks, 250 bytes with .pdf") << marks << true;
        // 248 bytes: the first output has exactly 255, the second must be shorter.
        QTest::newRow("Japanese, output fits exactly") << QString(81, QChar(0x66F8)) + QLatin1Char('a') << false;
        // The first name takes 243 + 11 = 254 bytes. With " 2" it would take 256, so the second
        // output gets a shorter stem and no number.
        QTest::newRow("Latin, output one byte short") << QString(243, QLatin1Char('a')) << false;
        // 239 + 11 is 250, and 252 with the number, so the stem stays whole in both rounds.
        QTest::newRow("Latin, room for a number") << QString(239, QLatin1Char('a')) << true;
    }
    void longNamesAreCutBeforeTheirSuffix()
    {
        QFETCH(QString, stem);
        QFETCH(bool, secondNumbered);
        const QString longOriginal = papers + "/" + stem + ".pdf";
        writeFile(longOriginal, "ORIGINAL");
        QStringList placedNames;
        for (int round = 0; round < 2; ++round) {
            // Placing moves the outputs away, so each round needs new ones. The first round's
            // results stay and are in the way of the second.
            writeFile(enginePDF(), searchable());
            writeFile(engineTXT(), "TEXT");
            const PlacedOutputs placed = placeOutputs(enginePDF(), engineTXT(), longOriginal, {}, *keeper);
            for (const QString& path : {placed.pdf, *placed.txt}) {
                const QString name = QFileInfo(path).fileName();
                // The limit counts UTF-8 bytes, not characters; 83 Japanese characters alone take
                // 249.
                QVERIFY2(name.toUtf8().size() <= 255, qPrintable(name));
                // These checks look at the part before _orisca: it must be an unchanged beginning
                // of the stem, without a torn character and without a か that has lost its mark.
                QVERIFY(stem.startsWith(name.left(name.indexOf(u"_orisca"))));
                QVERIFY(!name.contains(QChar(0xFFFD)));
                QVERIFY(QStringView(name).left(name.indexOf(u"_orisca")).right(1) != QStringLiteral("\u304B"));
            }
            const bool numbered = round == 1 && secondNumbered;
            QVERIFY(placed.pdf.endsWith(numbered ? "_orisca 2.pdf" : "_orisca.pdf"));
            QVERIFY(placed.txt->endsWith(numbered ? "_orisca 2.txt" : "_orisca.txt"));
            // A shortened name must differ from the first round's name as well, or the earlier
            // output would be overwritten.
            QVERIFY(!placedNames.contains(placed.pdf));
            placedNames << placed.pdf;
        }
        QCOMPARE(contentOf(longOriginal), QByteArray("ORIGINAL"));
        QCOMPARE(contentOf(placedNames[1]), searchable());
    }

    void replacePutsTheOutputInTheOriginalsPlace()
    {
        QVERIFY(!QFileInfo::exists(backup)); // made with its parents
        const PlacedOutputs placed =
            placeOutputs(enginePDF(), engineTXT(), original(), {SaveMode::replace, backup}, *keeper);
        // When replacing, neither output gets _orisca: the PDF takes the original's own name, the
        // text takes a.txt beside it, and the original goes to the backup folder under its old
        // name.
        QCOMPARE(placed.pdf, original());
        QCOMPARE(contentOf(original()), searchable());
        QCOMPARE(contentOf(backup + "/a.pdf"), QByteArray("ORIGINAL"));
        QCOMPARE(placed.txt, std::optional<QString>(papers + "/a.txt"));
        QCOMPARE(contentOf(papers + "/a.txt"), QByteArray("TEXT"));
        QCOMPARE(QFileInfo(*placed.記録.控え).fileName(), u"a.pdf"_qs);
        // This path held the original before, so the number has to belong to the file that lies
        // there now.
        QCOMPARE(placed.記録.番号, ファイルの番号::調べる(original()));
        QVERIFY(filesUnder(work).isEmpty());
    }

    void replaceTakesFreeNamesInTheOriginalsFolderAndForTheText()
    {
        writeFile(backup + "/a.pdf", "EARLIER ORIGINAL");
        writeFile(papers + "/a.txt", "EARLIER TEXT");
        const PlacedOutputs placed =
            placeOutputs(enginePDF(), engineTXT(), original(), {SaveMode::replace, backup}, *keeper);
        QCOMPARE(contentOf(backup + "/a.pdf"), QByteArray("EARLIER ORIGINAL"));
        // The backup folder may hold originals of the same name from earlier runs or other
        // folders, so the new one is numbered and the earlier one stays.
        QCOMPARE(contentOf(backup + "/a 2.pdf"), QByteArray("ORIGINAL"));
        QCOMPARE(placed.txt, std::optional<QString>(papers + "/a 2.txt"));
        QCOMPARE(contentOf(papers + "/a.txt"), QByteArray("EARLIER TEXT"));
        QCOMPARE(contentOf(original()), searchable());
    }

    void replaceWithoutOriginalsFolderTouchesNothing()
    {
        // The snapshot covers the whole tree, including the keeper's place, so even a kept copy
        // made too early would show.
        const auto before = filesUnder(root->path());
        try {
            placeOutputs(enginePDF(), engineTXT(), original(), {SaveMode::replace, std::nullopt}, *keeper);
            QFAIL("placed without an originals folder");
        } catch (const EngineError& e) {
            QCOMPARE(e.message, u"原本の退避フォルダが設定されていません。設定（Ctrl+,）で選んでください。"_qs);
        }
        QCOMPARE(filesUnder(root->path()), before);
    }

    void originalsFolderThatCannotBeMadeTouchesNothing()
    {
        // A regular file stands where a parent folder is needed, so the originals folder cannot be
        // made below it.
        writeFile(root->path() + "/blocker", "B");
        const auto before = filesUnder(root->path());
        QVERIFY_THROWS_EXCEPTION(FileSystemError, placeOutputs(enginePDF(), engineTXT(), original(),
                                                               {SaveMode::replace, root->path() + "/blocker/o"},
                                                               *keeper));
        QCOMPARE(filesUnder(root->path()), before);
        QVERIFY(keptCopyFolders().isEmpty());
    }

    // A failure at any step loses no file: each of the three contents is found
    // exactly once where the outcome says, and no kept copy is left behind.
    void failureAtEachStepLosesNothing_data()
    {
        QTest::addColumn<SaveMode>("mode");
        QTest::addColumn<QList<Step>>("failing");
        QTest::addColumn<QString>("originalAt");   // relative to the root
        QTest::addColumn<QString>("pdfAt");
        QTest::addColumn<QString>("txtAt");
        QTest::addColumn<bool>("saysWhere");       // the message names where the original is
        QTest::addColumn<bool>("textOnly");        // replace: only the text could not be placed

        const auto nf = SaveMode::newFile, rp = SaveMode::replace;
        QTest::newRow("newFile: PDF") << nf << QList<Step>{Step::movePDF} << "papers/a.pdf" << "work/a_OCR.pdf"
                                      << "work/a.txt" << false << false;
        // The PDF is placed before the text, and it stays placed when the text fails, although the
        // call throws. The text waits in the work folder.
        QTest::newRow("newFile: text") << nf << QList<Step>{Step::moveText} << "papers/a.pdf"
                                       << "papers/a_orisca.pdf" << "work/a.txt" << false << false;
        QTest::newRow("replace: originals folder")
            << rp << QList<Step>{Step::makeBackupFolder} << "papers/a.pdf" << "work/a_OCR.pdf" << "work/a.txt" << false << false;
        QTest::newRow("replace: original") << rp << QList<Step>{Step::moveOriginal} << "papers/a.pdf"
                                           << "work/a_OCR.pdf" << "work/a.txt" << false << false;
        // By this step the original is already in the backup folder. It is moved back after the
        // failure, so it is found in papers again.
        QTest::newRow("replace: PDF") << rp << QList<Step>{Step::movePDF} << "papers/a.pdf" << "work/a_OCR.pdf"
                                      << "work/a.txt" << false << false;
        // With the way back failing too, the original stays in the backup folder, and the message
        // must say so because the user no longer finds it in its place.
        QTest::newRow("replace: PDF, original cannot go back")
            << rp << QList<Step>{Step::movePDF, Step::moveOriginalBack} << "backup/originals/a.pdf"
            << "work/a_OCR.pdf" << "work/a.txt" << true << false;
        // The PDF stays in the original's place, the original in the originals folder.
        QTest::newRow("replace: text") << rp << QList<Step>{Step::moveText} << "backup/originals/a.pdf"
                                       << "papers/a.pdf" << "work/a.txt" << true << true;
    }
    void failureAtEachStepLosesNothing()
    {
        QFETCH(SaveMode, mode);
        QFETCH(QList<Step>, failing);
        QFETCH(QString, originalAt);
        QFETCH(QString, pdfAt);
        QFETCH(QString, txtAt);
        QFETCH(bool, saysWhere);
        QFETCH(bool, textOnly);

        StepFailures failures(failing);
        QString message;
        bool fileSystemError = false;
        try {
            placeOutputs(enginePDF(), engineTXT(), original(), {mode, backup}, *keeper);
            QFAIL("the placement succeeded");
        } catch (const EngineError& e) {
            message = e.message;
        } catch (const FileSystemError& e) {
            fileSystemError = e.code() == EIO;
        }
        // Makes sure that the injected failures were reached; without this a row could pass on an
        // error from somewhere else.
        for (Step s : failing)
            QVERIFY(failures.seen.contains(s));

        if (textOnly) {
            // Just the start is compared, with an empty first argument, since more text may follow
            // it in the message.
            QVERIFY2(message.startsWith(textNotPlacedMessage(QString(), root->path() + "/" + originalAt)),
                     qPrintable(message));
        } else if (saysWhere) {
            QCOMPARE(message, originalNotRestoredMessage(root->path() + "/" + originalAt));
        } else {
            QVERIFY2(fileSystemError, qPrintable(message)); // the step's own error
            // ...and then the usual "original untouched" text is true:
            QCOMPARE(originalAt, u"papers/a.pdf"_qs);
        }

        QMap<QString, QByteArray> files = filesUnder(root->path());
        // Drops the keeper's own files, which are checked separately below. erase returns the next
        // entry, so the loop must not step forward after it.
        for (auto it = files.begin(); it != files.end();)
            it = it.key().startsWith("place/") ? files.erase(it) : std::next(it);
        // Equality of the whole map shows that each content exists once, at the expected path,
        // with no duplicate or half-moved file beside it.
        QCOMPARE(files, (QMap<QString, QByteArray>{
                            {originalAt, "ORIGINAL"}, {pdfAt, searchable()}, {txtAt, "TEXT"}}));
        QVERIFY(keptCopyFolders().isEmpty());
        QVERIFY(keeper->控えの一覧().isEmpty());
    }

    void renaming_data()
    {
        QTest::addColumn<QStringList>("present");     // other files in the folder
        QTest::addColumn<bool>("withText");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("pdfName");
        QTest::addColumn<QString>("txtName");

        // The files must not count as being in their own way; otherwise the result would be
        // numbered 2.
        QTest::newRow("same name moves nothing") << QStringList() << true << "Scan_orisca" << "Scan_orisca.pdf"
                                                 << "Scan_orisca.txt";
        // On a file system that ignores case, the wanted name already seems taken by the file
        // itself, which must not lead to a number.
        QTest::newRow("case only: exactly the wanted name")
            << QStringList() << true << "scan_orisca" << "scan_orisca.pdf" << "scan_orisca.txt";
        QTest::newRow("new name") << QStringList() << true << "Report" << "Report.pdf" << "Report.txt";
        // The text follows the PDF's number although Report.txt is free, so the pair keeps one
        // stem. In the next row the text alone is in the way, and the PDF keeps its plain name.
        QTest::newRow("PDF name taken") << QStringList{"Report.pdf"} << true << "Report" << "Report 2.pdf"
                                        << "Report 2.txt";
        QTest::newRow("text name taken") << QStringList{"Report.txt"} << true << "Report" << "Report.pdf"
                                         << "Report 2.txt";
        QTest::newRow("taken twice") << QStringList{"Report.pdf", "Report 2.pdf"} << false << "Report"
                                     << "Report 3.pdf" << QString();
        // The new name is a stem, so its dot starts no suffix, and .pdf is added after the whole
        // name.
        QTest::newRow("name with a dot") << QStringList() << true << "2024.05 請求書" << "2024.05 請求書.pdf"
                                         << "2024.05 請求書.txt";
    }
    void renaming()
    {
        QFETCH(QStringList, present);
        QFETCH(bool, withText);
        QFETCH(QString, newName);
        QFETCH(QString, pdfName);
        QFETCH(QString, txtName);
        const QString dir = papers;
        writeFile(dir + "/Scan_orisca.pdf", "PDF");
        if (withText)
            writeFile(dir + "/Scan_orisca.txt", "TXT");
        for (const QString& p : present)
            writeFile(dir + "/" + p, "OTHER");
        const std::optional<QString> txt = withText ? std::optional<QString>(dir + "/Scan_orisca.txt") : std::nullopt;

        const RenamedOutputs r = renameOutputs(dir + "/Scan_orisca.pdf", txt, newName);
        QCOMPARE(r.pdf, dir + "/" + pdfName);
        QCOMPARE(r.txt, withText ? std::optional<QString>(dir + "/" + txtName) : std::nullopt);
        QCOMPARE(contentOf(r.pdf), QByteArray("PDF"));
        if (withText)
            QCOMPARE(contentOf(*r.txt), QByteArray("TXT"));
        for (const QString& p : present)
            QCOMPARE(contentOf(dir + "/" + p), QByteArray("OTHER"));
        // The old names are gone unless nothing moved.
        const QStringList names = QDir(dir).entryList(QDir::Files);
        // The folder listing shows names as they are spelled on disk, so a change of case alone
        // also has to make the old name disappear.
        QCOMPARE(names.contains("Scan_orisca.pdf"), pdfName == "Scan_orisca.pdf");
    }

    void renameWhoseTextCannotMoveKeepsTheOldText()
    {
        writeFile(papers + "/Scan_orisca.pdf", "PDF");
        writeFile(papers + "/Scan_orisca.txt", "TXT");
        StepFailures failures({Step::renameText});
        const RenamedOutputs r =
            renameOutputs(papers + "/Scan_orisca.pdf", papers + "/Scan_orisca.txt", QStringLiteral("Report"));
        QCOMPARE(r.pdf, papers + "/Report.pdf");
        // A text that cannot be renamed raises no error, because the PDF already has its new name.
        // The result carries the old text path, so callers have to use the returned paths and not
        // work them out from the new name.
        QCOMPARE(r.txt, std::optional<QString>(papers + "/Scan_orisca.txt"));
        QCOMPARE(contentOf(papers + "/Scan_orisca.txt"), QByteArray("TXT"));
    }

    void renameWhosePDFCannotMoveChangesNothing()
    {
        writeFile(papers + "/Scan_orisca.pdf", "PDF");
        writeFile(papers + "/Scan_orisca.txt", "TXT");
        const auto before = filesUnder(papers);
        {
            // The block ends the injected failure, so the missing file below is tested with the
            // steps running normally.
            StepFailures failures({Step::renamePDF});
            QVERIFY_THROWS_EXCEPTION(FileSystemError, renameOutputs(papers + "/Scan_orisca.pdf",
                                                                    papers + "/Scan_orisca.txt", u"Report"_qs));
            // The PDF goes first and its failure ends the call, so the text is not tried and the
            // pair stays together under the old name.
            QVERIFY(!failures.seen.contains(Step::renameText));
        }
        QCOMPARE(filesUnder(papers), before);

        try {
            // A missing PDF is reported as ENOENT, and Report is not left behind as an empty or
            // reserved file.
            renameOutputs(papers + "/gone.pdf", std::nullopt, u"Report"_qs);
            QFAIL("renamed a missing file");
        } catch (const FileSystemError& e) {
            QCOMPARE(e.code(), ENOENT);
        }
        QCOMPARE(filesUnder(papers), before);
    }
};

ORISCA_TEST_MAIN(OutputPlacementTest)
#include "tst_output_placement.moc"
