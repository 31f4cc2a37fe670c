/*
 * Runs the two real folder choosers against a live QFileDialog. Each chooser blocks in a modal
 * dialog, so a test first queues an answer with `answerNextDialog`, then calls the chooser; the
 * queued step fills a `Seen` for the checks that follow.
 */
#include "common/test_env.h"

#include "conversion/views/folder_choosers.h"
#include "foundation/folders.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

namespace {

struct Seen {
    QString title, prompt, directory;
    bool readOnly = false;
};

// Answers the next modal folder dialog: records what it shows, then picks
// `choose` (accept) or cancels when `choose` is empty.
void answerNextDialog(Seen& seen, const QString& choose)
{
    // The zero timer fires only once an event loop runs, which is the dialog's own. `seen` is held
    // by reference and must outlive that; `choose` is copied.
    QTimer::singleShot(0, [&seen, choose] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        seen.title = dialog->windowTitle();
        seen.prompt = dialog->labelText(QFileDialog::Accept);
        seen.directory = dialog->directory().absolutePath();
        seen.readOnly = dialog->testOption(QFileDialog::ReadOnly);
        if (choose.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(choose);
            // `accept` is protected in QFileDialog but public in QDialog; being virtual, the call
            // still runs QFileDialog's version.
            static_cast<QDialog*>(dialog)->accept();
        }
    });
}

} // namespace

class FolderChoosersTest : public QObject {
    Q_OBJECT
private slots:
    void backupChooserOpensAtTheDefaultFolderAndMakesIt()
    {
        // Without this the later isDir() check would prove nothing about who made the folder.
        QVERIFY(!QFileInfo::exists(defaultBackupFolder()));
        Seen seen;
        answerNextDialog(seen, {});
        QCOMPARE(chooseBackupFolder(std::nullopt), std::nullopt);
        QVERIFY(QFileInfo(defaultBackupFolder()).isDir()); // stays after cancelling
        QCOMPARE(seen.directory, defaultBackupFolder());
        QCOMPARE(seen.title, u"置き換える前の原本を移しておくフォルダを選びます。"_qs);
        QCOMPARE(seen.prompt, u"このフォルダにする"_qs);
        QVERIFY(!seen.readOnly);
    }

    void vaultChooserStartsWhereAskedAndReturnsTheChoice()
    {
        const QString start = QDir::homePath() + "/vaults";
        QVERIFY(QDir().mkpath(start + "/Mine"));
        Seen seen;
        answerNextDialog(seen, start + "/Mine");
        QCOMPARE(chooseVaultFolder(start), std::optional<QString>(start + "/Mine"));
        QCOMPARE(seen.directory, start);
        QCOMPARE(seen.title, u"Obsidianの保管庫（ヴォールト）のフォルダを選びます。"_qs);
        QCOMPARE(seen.prompt, u"この保管庫にする"_qs);
        QVERIFY(seen.readOnly); // no new folders

        // The timer is single-shot, so a second chooser call needs its own answer.
        answerNextDialog(seen, {});
        QCOMPARE(chooseVaultFolder(std::nullopt), std::nullopt);
        QCOMPARE(seen.directory, QDir::homePath());
    }
};

ORISCA_TEST_MAIN(FolderChoosersTest)
#include "tst_folder_choosers.moc"
