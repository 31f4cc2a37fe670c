// Every control of the settings window that writes obsidian.json, with a
// file there that cannot be read (cut-off JSON, or a FIFO): the control shows
// the store's refusal text and the file stays exactly as it was.

#include "common/archive_parts.h"
#include "common/test_env.h"

#include "app/settings_window.h"
#include "archive/git_vault.h"
#include "archive/obsidian_settings.h"
#include "archive/views/addressee_settings_view.h"
#include "archive/views/archive_layout_settings_view.h"
#include "archive/views/git_check_sheet.h"
#include "archive/views/obsidian_settings_view.h"
#include "archive/views/property_names_settings_view.h"
#include "conversion/app_settings.h"
#include "watch/views/watch_settings_view.h"
#include "watch/watch_settings.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <sys/stat.h>

namespace {

// Opens the settings window on good settings, spoils obsidian.json underneath it, works one
// control and compares the text that control then shows with the store's refusal. The data method
// pairs the controls with both kinds of spoiled file, and one test body serves all the rows. Each
// run writes readable settings through the archive's own setters, builds the window, swaps the
// file and only then clicks. That order matters: the refusal has to come from the click, not from
// loading the window. The rows share one file path, so a run clears it at the start and at the
// end.
const QByteArray cutOff = "{\"vault\": \"/x\", cut";

QString home(const QString& relative)
{
    return OriscaTest::home() + u'/' + relative;
}

// A vault in a repository that pushes to one destination.
QString gitVault()
{
    const QString vault = home(u"保管庫"_qs);
    // A config file with one remote is all there is of the repository. The two Git rows depend on
    // it, because they expect the Git button to offer a check or a withdrawal.
    OriscaTest::writeFile(vault + u"/.git/config"_qs, "[remote \"origin\"]\n\turl = git@github.com:hanako/notes.git\n");
    QDir().mkpath(vault + u"/ノート"_qs);
    return vault;
}

bool isFifo(const QString& path)
{
    struct stat st {};
    // lstat looks at the entry itself without opening it. Opening a FIFO for reading would wait
    // for a writer and hang the test.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace

class SettingsObsidianJsonTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { OriscaTest::installArchiveParts(home(u"resources"_qs)); }

    void unreadableFileIsRefusedAndKept_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("fifo");
        // Ten controls times two kinds of file give twenty rows, named for instance "naming,
        // FIFO". The control's name is also the key the test body branches on, so a name changed
        // here has to change there too.
        for (const char* control : {"vault", "stop using the vault", "confirm Git", "withdraw Git", "naming",
                                    "placement", "property names", "addressee", "watch folder", "stop watching"})
            for (bool fifo : {false, true})
                QTest::addRow("%s, %s", control, fifo ? "FIFO" : "cut-off JSON") << QString::fromUtf8(control) << fifo;
    }
    void unreadableFileIsRefusedAndKept()
    {
        QFETCH(QString, control);
        QFETCH(bool, fifo);
        const QString file = ObsidianSettings::filePath();
        // A run that failed halfway has not reached its own clean-up, so the file it spoiled may
        // still be here. The setters below need a readable file or none.
        QFile::remove(file);
        const QString vault = gitVault();
        const QString scans = home(u"スキャナー"_qs);
        QVERIFY(QDir().mkpath(scans));
        ObsidianArchive::setVault(vault);
        // The acknowledged destination is written as host and path, without the user and the .git
        // ending of the remote's address. It has to be stored before the window is built, so that
        // the Git button offers the withdrawal.
        if (control == u"withdraw Git")
            Git保管庫::saveAcknowledgement(vault, {u"github.com/hanako/notes"_qs});
        if (control == u"stop watching")
            書庫の見張るフォルダを保存する(scans);

        AppSettings settings;
        // The vault is held in two places, obsidian.json and these settings, and the window gets
        // its settings object from here.
        settings.obsidianVault = vault;
        SettingsWindow window;
        addSettingsPages(window, settings);
        auto* page = window.findChild<ObsidianSettingsView*>();
        // A widget on a tab that is not current does not count as visible, and the "stop watching"
        // row checks isVisible() on its button.
        window.tabs()->setCurrentWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The file goes bad while the window is open.
        QFile::remove(file);
        // The file was removed just before because mkfifo fails when the path already exists.
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else
            OriscaTest::writeFile(file, cutOff);

        // Each branch stores how to read its control's message, and the call comes after the
        // click. A control name without a branch would leave this empty, and calling it would
        // throw.
        std::function<std::optional<QString>()> shown;
        ArchiveLayoutSettingsView* layout = page->layoutBox();
        auto* watch = window.findChild<WatchFolderSettingsView*>();
        if (control == u"vault") {
            // The chooser is replaced before the click, so the test supplies the path itself and
            // no folder dialog has to be answered.
            page->setVaultChooser([](const std::optional<QString>&, QWidget*) { return home(u"別の保管庫"_qs); });
            QDir().mkpath(home(u"別の保管庫"_qs));
            page->chooseButton()->click();
            shown = [page] { return page->failure(); };
        } else if (control == u"stop using the vault") {
            page->stopButton()->click();
            shown = [page] { return page->failure(); };
        } else if (control == u"confirm Git") {
            // The same button opens the check or withdraws it, so its text is compared first.
            // Confirming takes a second click, on the sheet's own button.
            QCOMPARE(page->gitButton()->text(), ObsidianSettingsTexts::check);
            page->gitButton()->click();
            QVERIFY(page->gitSheet());
            page->gitSheet()->confirmButton()->click();
            shown = [page] { return page->failure(); };
        } else if (control == u"withdraw Git") {
            QCOMPARE(page->gitButton()->text(), ObsidianSettingsTexts::withdraw);
            page->gitButton()->click();
            shown = [page] { return page->failure(); };
        } else if (control == u"naming") {
            layout->namingPicker()->button(1)->click();
            shown = [layout] { return layout->notice(); };
        } else if (control == u"placement") {
            layout->setFolderChooser([vault](const QString&, QWidget*) { return vault + u"/ノート"_qs; });
            layout->placePicker()->button(1)->click();
            shown = [layout] { return layout->notice(); };
        } else if (control == u"property names") {
            PropertyNamesSettingsView* names = page->propertyNamesBox();
            // The sample button fills in changed names and the save button tries to write them.
            // The refusal is read from the sheet, not from the page.
            names->changeButton()->click();
            names->sheet()->sampleButton()->click();
            names->sheet()->saveButton()->click();
            shown = [names] { return names->sheet()->problem(); };
        } else if (control == u"addressee") {
            page->addresseeBox()->field()->setText(u"山田花子"_qs);
            page->addresseeBox()->addButton()->click();
            shown = [page] { return page->addresseeBox()->notice(); };
        } else if (control == u"watch folder") {
            watch->setFolderChooser([scans](const std::optional<QString>&, QWidget*) { return scans; });
            watch->chooseButton()->click();
            shown = [watch] { return watch->notice(); };
        } else if (control == u"stop watching") {
            QVERIFY(watch->stopButton()->isVisible());
            watch->stopButton()->click();
            shown = [watch] { return watch->notice(); };
        }

        // A control that stayed silent returns an empty optional, which differs from the expected
        // text and fails here.
        QCOMPARE(shown(), std::optional(ObsidianSettings::unreadableFileMessage(file)));
        if (fifo)
            QVERIFY2(isFifo(file), "the FIFO is left in place");
        else
            QCOMPARE(OriscaTest::readFile(file), cutOff);
        // The pattern asks for at least one more character after "obsidian.json", so the file
        // itself does not match, but a leftover such as "obsidian.json.tmp" would.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList({u"obsidian.json?*"_qs}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
        window.close();
        QFile::remove(file);
        settings.obsidianVault = std::nullopt;
    }
};

ORISCA_TEST_MAIN(SettingsObsidianJsonTest)
#include "tst_settings_obsidian_json.moc"
