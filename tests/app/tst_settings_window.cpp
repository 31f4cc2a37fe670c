// The settings window as the user meets it: Ctrl+, in the main window opens
// it over the main window with its pages; a page can be asked for by its tab
// title; what is changed on each page is in its store, with its type, after
// the window was closed and opened again.

#include "common/test_env.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/settings_window.h"
#include "calendar/calendar_store_settings.h"
#include "calendar/views/calendar_settings_view.h"
#include "conversion/app_settings.h"
#include "conversion/views/save_settings_view.h"
#include "foundation/user_defaults.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTabWidget>

namespace {

QJsonObject storedDefaults()
{
    return QJsonDocument::fromJson(OriscaTest::readFile(userDefaultsPath())).object();
}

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
    QTest::keyClick(&main, Qt::Key_Comma, Qt::ControlModifier);
}

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shortcutOpensThePagesOverTheMainWindow()
    {
        OriscaShell shell;
        MainWindow& main = shell.window();
        main.move(300, 200);
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        SettingsWindow& settings = shell.settingsWindow();
        openWithShortcut(main);
        QTRY_VERIFY(settings.isVisible());
        QCOMPARE(tabTitles(settings).mid(0, 2), (QStringList{u"保存"_qs, u"予定"_qs}));
        QCOMPARE(settings.size(), QSize(560, 460));
        QVERIFY2(main.frameGeometry().contains(settings.geometry().center()),
                 "the window comes up over the main window, not at the screen's corner");

        settings.close();
        settings.present(CalendarSettingsTexts::tabTitle); // the calendar sheet's "設定を開く"
        QVERIFY(settings.isVisible());
        QVERIFY(qobject_cast<CalendarSettingsView*>(settings.tabs()->currentWidget()));
        settings.close();
    }

    void changesAreStoredWithTheirTypesAndShownAgain()
    {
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
        save->modePicker()->button(1)->click();
        auto* calendar = window.findChild<CalendarSettingsView*>();
        calendar->askSwitch()->click();
        calendar->row(入れる先::カレンダー).accessButton->click();
        window.close();

        const QJsonObject stored = storedDefaults();
        QCOMPARE(stored.value(u"saveMode"_qs), QJsonValue(u"replace"_qs));
        QCOMPARE(stored.value(u"backupFolder"_qs), QJsonValue(folder));
        QCOMPARE(stored.value(u"askToAddSchedulesToCalendar"_qs), QJsonValue(false));
        QCOMPARE(stored.value(CalendarStoreKeys::eventsAccess), QJsonValue(u"granted"_qs));
        AppSettings reread; // what the next launch reads
        QCOMPARE(reread.saveMode.get(), SaveMode::replace);
        QCOMPARE(reread.予定を聞く.get(), false);

        openWithShortcut(main);
        QTRY_VERIFY(window.isVisible());
        QVERIFY(save->modePicker()->button(1)->isChecked());
        QVERIFY(!calendar->askSwitch()->isChecked());
        QCOMPARE(calendar->row(入れる先::カレンダー).access->text(), CalendarSettingsTexts::accessGranted);
        window.close();

        // Back to the defaults for the other tests of this process.
        AppSettings::shared().saveMode = SaveMode::newFile;
        AppSettings::shared().予定を聞く = true;
    }
};

ORISCA_TEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
