// The settings window as the user meets it: Ctrl+, in the main window opens
// it over the main window with its pages; a page can be asked for by its tab
// title; what is changed on each page is in its store, with its type, after
// the window was closed and opened again.

#include "common/test_env.h"
#include "common/archive_parts.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/settings_window.h"
#include "archive/archive_runner.h"
#include "archive/obsidian_settings.h"
#include "archive/views/addressee_settings_view.h"
#include "archive/views/archive_layout_settings_view.h"
#include "archive/views/obsidian_settings_view.h"
#include "archive/views/property_names_settings_view.h"
#include "calendar/calendar_store_settings.h"
#include "calendar/views/calendar_settings_view.h"
#include "conversion/app_settings.h"
#include "conversion/views/save_settings_view.h"
#include "foundation/paths.h"
#include "foundation/user_defaults.h"
#include "watch/launch_at_login.h"
#include "watch/views/watch_settings_view.h"
#include "watch/watch_settings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QJsonObject>
#include <QPushButton>
#include <QTabWidget>

namespace {

// Drives the real application shell through its settings window and then checks both what the
// window shows and what lies on disk. Changes go in through the controls, with folder choosers
// replaced by functions that return a fixed path; results are read back from the user defaults,
// from obsidian.json and from the autostart entry. The files and the shared AppSettings outlive a
// single test. The test that changes them therefore clears the defaults before it builds its shell
// and puts values back at the end.
QJsonObject storedDefaults()
{
    return QJsonDocument::fromJson(OriscaTest::readFile(userDefaultsPath())).object();
}

// The titles come in tab order, so comparing the list also checks the order of the pages.
QStringList tabTitles(SettingsWindow& window)
{
    QStringList titles;
    for (int i = 0; i < window.tabs()->count(); ++i)
        titles << window.tabs()->tabText(i);
    return titles;
}

// Ctrl+, typed in the main window.
void openWithShortcut(MainWindow& main)
{
    // The key goes to the main window itself, so it is that window's shortcut that has to open the
    // settings.
    QTest::keyClick(&main, Qt::Key_Comma, Qt::ControlModifier);
}

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { OriscaTest::installArchiveParts(OriscaTest::home() + u"/resources"_qs); }

    void shortcutOpensThePagesOverTheMainWindow()
    {
        OriscaShell shell;
        MainWindow& main = shell.window();
        // Away from the corner, so the check on the position means something: a 560 by 460 window
        // left at the origin has its centre near (279, 229), which is left of 300 and so outside
        // the main window.
        main.move(300, 200);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        SettingsWindow& settings = shell.settingsWindow();
        openWithShortcut(main);
        QTRY_VERIFY(settings.isVisible());
        QCOMPARE(tabTitles(settings), (QStringList{u"保存"_qs, u"予定"_qs, u"Obsidian書庫"_qs}));
        QCOMPARE(settings.size(), QSize(560, 460));
        QVERIFY2(main.frameGeometry().contains(settings.geometry().center()),
                 "the window comes up over the main window, not at the screen's corner");

        settings.close();
        settings.present(CalendarSettingsTexts::tabTitle); // the calendar sheet's "設定を開く"
        QVERIFY(settings.isVisible());
        // The cast checks the kind of page, so a tab with the right title but another page in it
        // would fail.
        QVERIFY(qobject_cast<CalendarSettingsView*>(settings.tabs()->currentWidget()));
        settings.close();
    }

    // Escape and Ctrl+W close the window like the others; it can be made
    // larger than its first size, not smaller; Ctrl+Q quits from it; a
    // refusal told before it was closed is gone when it opens again.
    void keyboardSizeAndFreshReopening()
    {
        OriscaShell shell;
        MainWindow& main = shell.window();
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        SettingsWindow& settings = shell.settingsWindow();
        // Each key closes the window, so every round presents it again and waits until it is
        // active before typing.
        for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), Qt::CTRL | Qt::Key_W}) {
            settings.present();
            QVERIFY(QTest::qWaitForWindowActive(&settings));
            // The key goes where a typed one would go, to the widget with the focus, and to the
            // window when nothing has it.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &settings, keys.key(),
                            keys.keyboardModifiers());
            QTRY_VERIFY(!settings.isVisible());
        }

        settings.present();
        QVERIFY(QTest::qWaitForWindowActive(&settings));
        // The minimum equals the first size, and the larger size set next must be kept as it is.
        QCOMPARE(settings.minimumSize(), QSize(560, 460));
        settings.resize(720, 640);
        QCOMPARE(settings.size(), QSize(720, 640));

        auto* names = settings.findChild<AddresseeSettingsView*>();
        QVERIFY(names);
        names->field()->setText(u"山"_qs); // too short for a name
        names->add();
        QCOMPARE(names->notice(), std::optional(AddresseeTexts::refused));
        settings.close();
        settings.present();
        // The same view is asked again, not a new one, so the notice must really have been cleared
        // between closing and presenting.
        QCOMPARE(names->notice(), std::nullopt);

        // Ctrl+Q with the settings in front quits.
        QObject::disconnect(&main, &MainWindow::closed, qApp, nullptr); // the test goes on
        QVERIFY(QTest::qWaitForWindowActive(&settings));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &settings, Qt::Key_Q,
                        Qt::ControlModifier);
        QTRY_VERIFY(!main.isVisible());
        settings.close();
    }

    void changesAreStoredWithTheirTypesAndShownAgain()
    {
        // Cleared before the shell is built, so that the pages start from the defaults and one
        // click on a switch has a known result.
        openUserDefaults()->clear();
        OriscaShell shell;
        MainWindow& main = shell.window();
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        SettingsWindow& window = shell.settingsWindow();
        const QString folder = OriscaTest::home() + u"/原本の置き場"_qs;

        openWithShortcut(main);
        QTRY_VERIFY(window.isVisible());
        auto* save = window.findChild<SaveSettingsView*>();
        save->setFolderChooser([folder](const std::optional<QString>&, QWidget*) { return folder; });
        // Button 1 is the replace mode. The click leads to two stored values, the mode "replace"
        // and the folder returned by the chooser set just above.
        save->modePicker()->button(1)->click();
        auto* calendar = window.findChild<CalendarSettingsView*>();
        // The switch is on by default, so one click stores false.
        calendar->askSwitch()->click();
        calendar->row(入れる先::カレンダー).accessButton->click();
        auto* obsidian = window.findChild<ObsidianSettingsView*>();
        const QString vault = OriscaTest::home() + u"/保管庫"_qs;
        QVERIFY(QDir().mkpath(vault + u"/ノート"_qs));
        // The vault is chosen before the layout, because the folder picked for the placement lies
        // inside it.
        obsidian->setVaultChooser([vault](const std::optional<QString>&, QWidget*) { return vault; });
        obsidian->chooseButton()->click();
        ArchiveLayoutSettingsView* layout = obsidian->layoutBox();
        layout->namingPicker()->button(1)->click();
        layout->setFolderChooser([vault](const QString&, QWidget*) { return vault + u"/ノート"_qs; });
        layout->placePicker()->button(1)->click();
        // Typed with a full-width space between the two parts of the name; the store and the list
        // must both hold it without the space.
        obsidian->addresseeBox()->field()->setText(u"山田　花子"_qs);
        obsidian->addresseeBox()->addButton()->click();
        obsidian->propertyNamesBox()->changeButton()->click();
        obsidian->propertyNamesBox()->sheet()->sampleButton()->click();
        obsidian->propertyNamesBox()->sheet()->saveButton()->click();
        const QString scans = OriscaTest::home() + u"/スキャナー"_qs;
        // The two pages get different folders, so a value saved under the other page's key would
        // be noticed.
        const QString archiveScans = OriscaTest::home() + u"/書庫へのスキャナー"_qs;
        QVERIFY(QDir().mkpath(scans) && QDir().mkpath(archiveScans));
        auto* watchConvert = window.findChild<WatchConvertSettingsView*>();
        watchConvert->setFolderChooser([scans](const std::optional<QString>&, QWidget*) { return scans; });
        watchConvert->chooseButton()->click();
        // Switched on from this page only. The archive page has a switch of its own, which must
        // show the same state later on.
        watchConvert->launchSwitch()->click();
        auto* watchArchive = window.findChild<WatchFolderSettingsView*>();
        watchArchive->setFolderChooser([archiveScans](const std::optional<QString>&, QWidget*) { return archiveScans; });
        watchArchive->chooseButton()->click();
        window.close();

        const QJsonObject stored = storedDefaults();
        // Comparing QJsonValue checks the type as well as the content: the text "false" would not
        // equal the boolean false expected below.
        QCOMPARE(stored.value(u"saveMode"_qs), QJsonValue(u"replace"_qs));
        QCOMPARE(stored.value(u"backupFolder"_qs), QJsonValue(folder));
        QCOMPARE(stored.value(u"askToAddSchedulesToCalendar"_qs), QJsonValue(false));
        QCOMPARE(stored.value(CalendarStoreKeys::eventsAccess), QJsonValue(u"granted"_qs));
        // Settings that cannot be loaded become an empty object here, so the comparisons below
        // fail with a message.
        const QJsonObject archive = ObsidianArchive::loadSettings().value_or(QJsonObject());
        QCOMPARE(archive.value(u"vault"_qs), QJsonValue(vault));
        QCOMPARE(archive.value(u"名前の付け方"_qs), QJsonValue(u"元のまま"_qs));
        // One chosen folder sets both places, and it is stored relative to the vault: the absolute
        // path ending in /ノート becomes just ノート.
        QCOMPARE(archive.value(u"置き場所"_qs), QJsonValue(QJsonObject{{u"ノート"_qs, u"ノート"_qs}, {u"PDF"_qs, u"ノート"_qs}}));
        QCOMPARE(archive.value(u"宛名"_qs), QJsonValue(QJsonArray{u"山田花子"_qs}));
        QVERIFY(archive.value(u"プロパティの名前"_qs).isObject());
        // The two watched folders live in different files: the one for conversion in the user
        // defaults, the one for the archive in obsidian.json.
        QCOMPARE(stored.value(WatchSettingsKeys::変換で見張るフォルダ), QJsonValue(scans));
        QCOMPARE(archive.value(u"見張るフォルダ"_qs), QJsonValue(archiveScans));
        QVERIFY(QFileInfo::exists(変換の帳面の場所()) && QFileInfo::exists(書庫の帳面の場所()));
        // The leading line break demands that Exec= starts a line, so a TryExec= line alone would
        // not be enough.
        QVERIFY(OriscaTest::readFile(launchAtLoginEntryPath()).contains("\nExec="));
        QVERIFY(isLaunchAtLoginOn());
        // A new object and not the shared one, so the values come from the store and not from what
        // the window left in memory.
        AppSettings reread; // what the next launch reads
        QCOMPARE(reread.saveMode.get(), SaveMode::replace);
        QCOMPARE(reread.予定を聞く.get(), false);

        openWithShortcut(main);
        QTRY_VERIFY(window.isVisible());
        QVERIFY(save->modePicker()->button(1)->isChecked());
        QVERIFY(!calendar->askSwitch()->isChecked());
        QCOMPARE(calendar->row(入れる先::カレンダー).access->text(), CalendarSettingsTexts::accessGranted);
        // Paths under the home folder are shown with ~ in its place, while the store keeps them in
        // full.
        QCOMPARE(obsidian->vaultPath()->fullText(), u"~/保管庫"_qs);
        QVERIFY(obsidian->layoutBox()->keep());
        QCOMPARE(obsidian->addresseeBox()->names(), QStringList{u"山田花子"_qs});
        // The sample set changes three names, and the summary counts them.
        QCOMPARE(obsidian->propertyNamesBox()->summary()->text(), PropertyNamesTexts::changed(3));
        QCOMPARE(watchConvert->folderPath()->fullText(), u"~/スキャナー"_qs);
        QCOMPARE(watchArchive->folderPath()->fullText(), u"~/書庫へのスキャナー"_qs);
        window.tabs()->setCurrentWidget(obsidian);
        QVERIFY(watchArchive->launchSwitch()->isChecked()); // the other page's switch, read from the file

        // Closing the window closes a sheet it shows, as if cancelled.
        obsidian->propertyNamesBox()->changeButton()->click();
        // Checked first, since the check after closing would prove nothing if the sheet had never
        // opened.
        QVERIFY(obsidian->propertyNamesBox()->editing());
        window.close();
        QVERIFY(!obsidian->propertyNamesBox()->editing());
        // An empty folder ends the watching. The folders, the autostart entry and the vault are
        // stored outside this test's objects, so they are taken back one by one.
        watchConvert->saveFolder(std::nullopt);
        watchArchive->saveFolder(std::nullopt);
        setLaunchAtLogin(false);
        ObsidianArchive::setVault(std::nullopt);
        AppSettings::shared().obsidianVault = std::nullopt;

        // Back to the defaults for the other tests of this process.
        AppSettings::shared().saveMode = SaveMode::newFile;
        AppSettings::shared().予定を聞く = true;
    }
};

ORISCA_TEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
