// The save page: the save mode picker (replace needs an originals folder and
// asks for one first), the originals-folder row and what reaches the user
// defaults.

#include "common/test_env.h"

#include "conversion/app_settings.h"
#include "conversion/views/save_settings_view.h"
#include "foundation/user_defaults.h"

#include <QButtonGroup>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

namespace {

// The chooser the page runs: records its start folder, answers `answer`.
struct FakeChooser {
    // One entry per call: nullopt means asked without a start folder, an empty list means never
    // asked.
    QList<std::optional<QString>> starts;
    // Unset by default, which the page takes as a cancelled dialog.
    std::optional<QString> answer;
    // The function captures `this`, so a test can change `answer` after handing it to the page,
    // and the FakeChooser must live as long as the page may call it.
    SaveSettingsView::FolderChooser fn()
    {
        return [this](const std::optional<QString>& start, QWidget*) {
            starts << start;
            return answer;
        };
    }
};

// Parses the file on disk instead of asking AppSettings, so a check here shows that a value was
// really written. Text that is not valid JSON gives an empty object.
QJsonObject storedDefaults()
{
    return QJsonDocument::fromJson(OriscaTest::readFile(userDefaultsPath())).object();
}

void clickMode(SaveSettingsView& page, SaveMode mode)
{
    // The picker's button ids are 0 for a new file and 1 for replace; click() goes through the
    // same signals as a user's click.
    page.modePicker()->button(mode == SaveMode::replace ? 1 : 0)->click();
}

} // namespace

class SaveSettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function, so no saved mode or folder leaks from one test into the
    // next.
    void init() { openUserDefaults()->clear(); }

    void replaceWithoutAFolderAsksAndFallsBackWhenCancelled()
    {
        AppSettings settings;
        SaveSettingsView page(settings);
        FakeChooser chooser;
        page.setFolderChooser(chooser.fn());
        page.show();

        clickMode(page, SaveMode::replace);
        QCOMPARE(chooser.starts, (QList<std::optional<QString>>{std::nullopt})); // the default place
        QCOMPARE(settings.saveMode.get(), SaveMode::newFile);
        // Clicking had already checked button 1, so the page has to move the mark back itself.
        QVERIFY(page.modePicker()->button(0)->isChecked());
        QCOMPARE(storedDefaults().value(u"saveMode"_qs), QJsonValue(u"newFile"_qs));
        // isVisible() is false for every child of a hidden window, so this check means something
        // only after page.show().
        QVERIFY(!page.folderRow()->isVisible());

        const QString folder = QDir::homePath() + u"/控え/原本"_qs;
        chooser.answer = folder;
        // The cancelled try left button 0 checked, so this click is a real change of mode on the
        // same page.
        clickMode(page, SaveMode::replace);
        QCOMPARE(settings.saveMode.get(), SaveMode::replace);
        QCOMPARE(settings.backupFolder.get(), std::optional<QString>(folder));
        QVERIFY(page.modePicker()->button(1)->isChecked());
        QVERIFY(page.folderRow()->isVisible());
        // Only the label shortens the home folder: with a home of /home/u, /home/u/控え/原本 shows as
        // ~/控え/原本, while the setting and the stored value keep the full path.
        QCOMPARE(page.folderPath()->fullText(), u"~/控え/原本"_qs);
        const QJsonObject stored = storedDefaults();
        QCOMPARE(stored.value(u"saveMode"_qs), QJsonValue(u"replace"_qs));
        QCOMPARE(stored.value(u"backupFolder"_qs), QJsonValue(folder));
    }

    void aFolderOnceChosenIsKeptAcrossModes()
    {
        AppSettings settings;
        settings.backupFolder = QDir::homePath() + u"/原本"_qs;
        SaveSettingsView page(settings);
        FakeChooser chooser;
        page.setFolderChooser(chooser.fn());
        page.show();

        clickMode(page, SaveMode::replace);
        clickMode(page, SaveMode::newFile);
        QCOMPARE(settings.backupFolder.get(), std::optional<QString>(QDir::homePath() + u"/原本"_qs));
        QVERIFY(!page.folderRow()->isVisible());
        QCOMPARE(page.modeCaption()->text(), SaveSettingsTexts::newFileCaption);
        clickMode(page, SaveMode::replace);
        // Checked after both clicks on replace, so it covers the first switch and the return from
        // newFile.
        QVERIFY(chooser.starts.isEmpty()); // never asked
        QCOMPARE(settings.saveMode.get(), SaveMode::replace);
        QCOMPARE(page.modeCaption()->text(), SaveSettingsTexts::replaceCaption);
    }

    void changeButtonPicksAnotherFolderOnly()
    {
        AppSettings settings;
        const QString first = QDir::homePath() + u"/一"_qs;
        settings.backupFolder = first;
        // Set before the page is built, so the page has to take its first state from the settings.
        settings.saveMode = SaveMode::replace;
        SaveSettingsView page(settings);
        FakeChooser chooser;
        page.setFolderChooser(chooser.fn());
        page.show();
        auto* change = page.findChild<QPushButton*>(u"changeBackupFolder"_qs);

        change->click(); // cancelled
        // The current folder is passed as the start, unlike the first switch to replace, which
        // passes nullopt.
        QCOMPARE(chooser.starts, (QList<std::optional<QString>>{first}));
        QCOMPARE(settings.backupFolder.get(), std::optional<QString>(first));

        chooser.answer = u"/srv/控え"_qs;
        change->click();
        QCOMPARE(settings.backupFolder.get(), std::optional<QString>(u"/srv/控え"_qs));
        QCOMPARE(settings.saveMode.get(), SaveMode::replace);
        QCOMPARE(page.folderPath()->fullText(), u"/srv/控え"_qs); // outside the home folder: as it is
    }

    void followsChangesMadeElsewhere()
    {
        AppSettings settings;
        SaveSettingsView page(settings);
        page.show();
        // The page already exists here, so it can learn of these values only by watching the
        // settings.
        settings.backupFolder = QDir::homePath() + u"/x"_qs;
        settings.saveMode = SaveMode::replace;
        QVERIFY(page.modePicker()->button(1)->isChecked());
        QVERIFY(page.folderRow()->isVisible());
        // The mode stays replace, so the row has to cope with having no folder to show.
        settings.backupFolder = std::nullopt;
        QCOMPARE(page.folderPath()->fullText(), SaveSettingsTexts::unset);
    }

    void longPathLosesItsBeginning()
    {
        AppSettings settings;
        // 5 + 12 × 8 + 8 = 109 characters, far wider than the 560 pixel page can show at an
        // ordinary font size.
        settings.backupFolder = u"/srv/"_qs + QString(u"とても長いフォルダの名前"_qs).repeated(8) + u"/最後のフォルダ"_qs;
        settings.saveMode = SaveMode::replace;
        SaveSettingsView page(settings);
        page.resize(560, 460);
        page.show();
        // The cut depends on the label's laid-out width, so the text is read only once the window
        // is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // text() is the shortened form as drawn; fullText(), used in the other tests, is the uncut
        // one.
        const QString shown = page.folderPath()->text();
        QVERIFY2(shown.startsWith(u'…') && shown.endsWith(u"/最後のフォルダ"_qs), qPrintable(shown));
    }
};

ORISCA_TEST_MAIN(SaveSettingsViewTest)
#include "tst_save_settings_view.moc"
