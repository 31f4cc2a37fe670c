// The Obsidian settings page: the vault row, the Git box with its one-time
// confirmation, the note box, which boxes show, and the missing-parts notice.

#include "common/test_env.h"
#include "common/archive_parts.h"

#include "archive/archive_runner.h"
#include "archive/obsidian_settings.h"
#include "archive/views/archive_layout_settings_view.h"
#include "archive/views/git_check_sheet.h"
#include "archive/views/obsidian_settings_view.h"
#include "conversion/app_settings.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace {

// Joins a path below the test run's home folder. The page shortens that home to "~", which the
// first test relies on when it checks the shown path.
QString home(const QString& rest)
{
    // The slash is added here, so callers pass a relative path without a leading one.
    return OriscaTest::home() + u'/' + rest;
}

// A folder in a Git repository pushing to `remotes` (none: a local repository).
QString repository(const QString& name, const QStringList& remotes)
{
    // No Git command runs. A folder counts as a repository here only because it holds a
    // .git/config file, so that file is all a test needs to write.
    const QString root = home(name);
    QByteArray config = "[core]\n\tbare = false\n";
    int i = 0;
    // Each remote gets its own numbered section: two remotes become "r0" and "r1", and an empty
    // list leaves only the core section, which makes the local repository.
    for (const QString& r : remotes)
        config += "[remote \"r" + QByteArray::number(i++) + "\"]\n\turl = " + r.toUtf8() + "\n";
    OriscaTest::writeFile(root + u"/.git/config"_qs, config);
    return root;
}

// A visible page with its own settings object. The view holds on to the settings, so they are
// declared first: members are built in that order and destroyed in reverse.
struct Page {
    AppSettings settings;
    ObsidianSettingsView view{settings};
    // What the replaced folder chooser returns; it stays empty until choose() fills it.
    std::optional<QString> answer;
    Page()
    {
        // Stands in for the folder dialog, which would block the test. The lambda captures this,
        // so a Page must stay where it was built.
        view.setVaultChooser([this](const std::optional<QString>&, QWidget*) { return answer; });
        view.resize(560, 460);
        // isVisible() is false for every child of a hidden window, so the visibility checks below
        // mean something only after this call.
        view.show();
    }
    void choose(const QString& folder)
    {
        // The answer must be set before the click, because the click handler asks the chooser for
        // it.
        answer = folder;
        view.chooseButton()->click();
    }
};

} // namespace

class ObsidianSettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The parts are installed once for the whole class, so a test that removes one has to put it
    // back.
    void initTestCase() { OriscaTest::installArchiveParts(home(u"resources"_qs)); }
    // Without the file no vault is stored, so each test starts from the unset state whatever the
    // previous one saved.
    void init() { QFile::remove(ObsidianSettings::filePath()); }
    void cleanup()
    {
        // Confirmation sheets are windows of their own, so one that a test leaves behind is found
        // among the top-level widgets and scheduled for deletion before the next test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<GitCheckSheet*>(w))
                w->deleteLater();
    }

    void noVaultThenAPlainFolderThenNone()
    {
        Page p;
        QCOMPARE(p.view.vaultPath()->fullText(), ObsidianSettingsTexts::unset);
        QCOMPARE(p.view.chooseButton()->text(), ObsidianSettingsTexts::choose);
        QVERIFY(!p.view.stopButton()->isVisible());
        QCOMPARE(p.view.noteText()->text(), ObsidianSettingsTexts::noVault);
        QVERIFY(!p.view.gitBox()->isVisible());
        // The layout box does not exist until a vault is usable. After the vault is dropped it is
        // only hidden, so the end of this test checks visibility and not the pointer.
        QVERIFY(!p.view.layoutBox());

        const QString vault = home(u"ふつうの保管庫"_qs);
        QVERIFY(QDir().mkpath(vault));
        p.choose(vault);
        // A choice must reach both places: the settings file, read through vaultPath(), and the
        // live setting that the page follows.
        QCOMPARE(ObsidianArchive::vaultPath(), std::optional(vault));
        QCOMPARE(p.settings.obsidianVault.get(), std::optional(vault));
        QCOMPARE(p.view.vaultPath()->fullText(), u"~/ふつうの保管庫"_qs);
        QCOMPARE(p.view.chooseButton()->text(), ObsidianSettingsTexts::change);
        QVERIFY(p.view.stopButton()->isVisible());
        QCOMPARE(p.view.noteText()->text(), ObsidianSettingsTexts::usableVault);
        QVERIFY(p.view.layoutBox() && p.view.layoutBox()->isVisible());
        QVERIFY(!p.view.gitBox()->isVisible());

        // Puts a second key in the same settings file, to show that stopping removes the vault
        // entry and does not delete the file.
        ObsidianArchive::setAddressees({u"山田花子"_qs});
        p.view.stopButton()->click();
        QVERIFY(!ObsidianArchive::vaultPath());
        QVERIFY(ObsidianArchive::loadSettings()->contains(ObsidianSettings::addresseesKey)); // the rest stays
        QCOMPARE(p.view.vaultPath()->fullText(), ObsidianSettingsTexts::unset);
        QVERIFY(!p.view.layoutBox()->isVisible());
    }

    void aLocalRepositoryNeedsNoConfirmation()
    {
        Page p;
        p.choose(repository(u"local"_qs, {}));
        QVERIFY(p.view.gitBox()->isVisible());
        // With no remote nothing leaves the computer, so the box only informs: it has no button
        // and does not call for attention.
        QCOMPARE(p.view.gitText()->text(), ObsidianSettingsTexts::gitLocalOnly);
        QVERIFY(!p.view.gitButton()->isVisible());
        QVERIFY(!p.view.gitBox()->attention());
    }

    void twoRemotesAreConfirmedOnceAndCanBeWithdrawn()
    {
        // One remote in SSH form and one in HTTPS form. Both are shown as host and path, without
        // the user, the scheme or the .git ending, joined by "、".
        const QString vault = repository(u"pushed"_qs, {u"git@github.com:hanako/notes.git"_qs,
                                                          u"https://gitlab.example.jp/hanako/notes"_qs});
        // The vault is stored in the file first. Assigning the setting on the page afterwards
        // makes the view work out its texts for that folder.
        ObsidianArchive::setVault(vault);
        Page p;
        p.settings.obsidianVault = vault;
        const QString list = u"github.com/hanako/notes、gitlab.example.jp/hanako/notes"_qs;
        QCOMPARE(p.view.gitText()->text(),
                 ObsidianSettingsTexts::gitPushesTo + list + ObsidianSettingsTexts::gitUnconfirmedTail);
        QVERIFY(p.view.gitBox()->attention());
        QCOMPARE(p.view.gitButton()->text(), ObsidianSettingsTexts::check);

        p.view.gitButton()->click();
        QVERIFY(p.view.gitSheet() && p.view.gitSheet()->isVisible());
        // Confirming in the sheet stores an acknowledgement in the settings file, and the same
        // button then changes from check to withdraw.
        p.view.gitSheet()->confirmButton()->click();
        QVERIFY(p.view.gitConfirmed());
        QVERIFY(ObsidianArchive::loadSettings()->contains(ObsidianSettings::gitAcknowledgementKey));
        QVERIFY(!p.view.gitBox()->attention());
        QCOMPARE(p.view.gitText()->text(),
                 ObsidianSettingsTexts::gitPushesTo + list + ObsidianSettingsTexts::gitConfirmedTail);
        QCOMPARE(p.view.gitButton()->text(), ObsidianSettingsTexts::withdraw);

        // Withdrawing needs no sheet: one click removes the stored key and the box asks for
        // attention again.
        p.view.gitButton()->click();
        QVERIFY(!ObsidianArchive::loadSettings()->contains(ObsidianSettings::gitAcknowledgementKey));
        QVERIFY(p.view.gitBox()->attention());
        QCOMPARE(p.view.gitButton()->text(), ObsidianSettingsTexts::check);
    }

    void unreadableDestinationsHaveTheirOwnTexts()
    {
        const QString vault = home(u"unreadable"_qs);
        // The config names no remote but includes another file, so the destinations cannot be
        // listed. That is not treated like a local repository: confirmation is still required,
        // with texts of its own.
        OriscaTest::writeFile(vault + u"/.git/config"_qs, "[include]\n\tpath = other\n");
        ObsidianArchive::setVault(vault);
        Page p;
        p.settings.obsidianVault = vault;
        QCOMPARE(p.view.gitText()->text(), ObsidianSettingsTexts::gitUnconfirmedUnreadable);
        p.view.gitButton()->click();
        p.view.gitSheet()->confirmButton()->click();
        QCOMPARE(p.view.gitText()->text(), ObsidianSettingsTexts::gitConfirmedUnreadable);
    }

    void anUnconfirmedNewVaultWaitsForTheSheet()
    {
        const QString old = home(u"old"_qs);
        QVERIFY(QDir().mkpath(old));
        ObsidianArchive::setVault(old);
        Page p;
        p.settings.obsidianVault = old;
        const QString next = repository(u"next"_qs, {u"https://github.com/hanako/next.git"_qs});

        // The chosen folder lies one level below the one holding .git, so the repository has to be
        // found from a parent folder.
        p.choose(next + u"/inner"_qs);
        QVERIFY(p.view.gitSheet() && p.view.gitSheet()->isVisible());
        p.view.gitSheet()->stopButton()->click(); // "やめる": the old vault stays
        QCOMPARE(ObsidianArchive::vaultPath(), std::optional(old));
        // Refusing also drops the pending request, so nothing is left that could switch the vault
        // later.
        QVERIFY(!p.view.gitRequest());

        p.choose(next + u"/inner"_qs);
        p.view.gitSheet()->confirmButton()->click();
        // Only now is the new folder stored; until the sheet is confirmed the old vault remains in
        // force.
        QCOMPARE(ObsidianArchive::vaultPath(), std::optional(next + u"/inner"_qs));
        QVERIFY(p.view.gitConfirmed());

        p.choose(next); // the same repository, confirmed: no sheet
        QVERIFY(!p.view.gitRequest());
        QCOMPARE(ObsidianArchive::vaultPath(), std::optional(next));
    }

    void aVaultThatMovedAwayIsNamed()
    {
        Page p;
        // This folder is never created, as with a drive that is not connected.
        const QString gone = home(u"外付け/保管庫"_qs);
        p.settings.obsidianVault = gone;
        QCOMPARE(p.view.noteText()->text(), ObsidianSettingsTexts::vaultMissing);
        QVERIFY(!p.view.gitBox()->isVisible());
        QVERIFY(!p.view.layoutBox() || !p.view.layoutBox()->isVisible());
        // The stop button stays available, so a vault that cannot be found can still be removed
        // from the settings.
        QVERIFY(p.view.stopButton()->isVisible());
    }

    void anUnreadableSettingsFileIsKept()
    {
        // JSON cut off in the middle. Saving over it would lose whatever else the file held, so
        // the choice is refused, the live setting stays empty and the bytes are unchanged.
        const QByteArray broken = "{\"vault\": ";
        OriscaTest::writeFile(ObsidianSettings::filePath(), broken);
        Page p;
        const QString vault = home(u"v"_qs);
        QVERIFY(QDir().mkpath(vault));
        p.choose(vault);
        QCOMPARE(p.view.failure(), std::optional(ObsidianSettings::unreadableFileMessage(ObsidianSettings::filePath())));
        QCOMPARE(p.settings.obsidianVault.get(), std::nullopt);
        QCOMPARE(OriscaTest::readFile(ObsidianSettings::filePath()), broken);

        QFile::remove(ObsidianSettings::filePath());
        p.choose(vault); // a successful save clears the text
        QCOMPARE(p.view.failure(), std::nullopt);
    }

    void missingPartsAreListedAndNothingElse()
    {
        // Takes away one part before the page is built, since the page is expected to show the
        // notice as soon as it appears.
        QFile::remove(home(u"resources/"_qs) + ObsidianArchive::Resources::noteMaker);
        Page p;
        QVERIFY(p.view.missingPartsBox()->isVisible());
        QVERIFY(!p.view.chooseButton()->isVisible());
        QStringList lines;
        for (QLabel* l : p.view.missingPartsBox()->findChildren<QLabel*>())
            lines << l->text();
        // Comparing the full list of labels also catches an extra line, such as a part named as
        // missing that is present.
        QCOMPARE(lines, (QStringList{ObsidianSettingsTexts::partsMissing, ObsidianSettingsTexts::missingPart + ObsidianArchive::Resources::noteMaker,
                                     ObsidianSettingsTexts::reinstall}));
        // Restores the removed part, because the installation is not repeated for each test.
        OriscaTest::installArchiveParts(home(u"resources"_qs));
    }
};

ORISCA_TEST_MAIN(ObsidianSettingsViewTest)
#include "tst_obsidian_settings_view.moc"
