// The calendar page: the ask switch, and per target the store's folder and
// the user's consent, given and withdrawn here; the administrator's ban.

#include "common/test_env.h"

#include "calendar/calendar_store.h"
#include "calendar/calendar_store_settings.h"
#include "calendar/views/calendar_settings_view.h"
#include "conversion/app_settings.h"
#include "foundation/user_defaults.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>

namespace {

// Parses the file anew at each call, so a check sees what was written out and not what the
// settings objects hold in memory. Text that does not parse gives an empty object, in which a key
// simply looks absent.
QJsonObject storedDefaults()
{
    return QJsonDocument::fromJson(OriscaTest::readFile(userDefaultsPath())).object();
}

} // namespace

// Each test makes the settings, then the store, then the page. The page works on the first two,
// and reverse destruction takes it down before them.
class CalendarSettingsViewTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so the "never
    // asked" row starts without a stored consent.
    void init()
    {
        openUserDefaults()->clear();
        qputenv("XDG_CONFIG_DIRS", (OriscaTest::home() + u"/etc"_qs).toUtf8());
        // Takes away the ban one test writes, which would otherwise restrict the calendar row in
        // later tests. When there is no file, remove() just returns false.
        QFile::remove(OriscaTest::home() + u"/etc/Orisca/calendar-policy.json"_qs);
    }

    void askSwitchIsStoredAsABoolean()
    {
        AppSettings settings;
        CalendarStoreSettings store;
        CalendarSettingsView page(settings, store);
        page.show();
        QVERIFY(page.askSwitch()->isChecked());
        page.askSwitch()->click();
        QCOMPARE(settings.予定を聞く.get(), false);
        // An absent key would be an undefined value, which is not equal to false, so this checks
        // both that the key was written and that it is a JSON boolean.
        QCOMPARE(storedDefaults().value(u"askToAddSchedulesToCalendar"_qs), QJsonValue(false));
        settings.予定を聞く = true; // from elsewhere
        QVERIFY(page.askSwitch()->isChecked());
    }

    void consentButtonGrantsAndWithdraws_data()
    {
        QTest::addColumn<int>("before"); // 0 never asked, 1 granted, 2 refused
        QTest::addColumn<QString>("shownBefore");
        QTest::addColumn<QString>("button");
        // Same codes as "before", but a click leads only to 1 or 2: withdrawing from 1 gives 2,
        // refused, and not 0, never asked.
        QTest::addColumn<int>("after");
        using namespace CalendarSettingsTexts;
        QTest::newRow("never asked") << 0 << accessUndecided << grant << 1;
        QTest::newRow("granted") << 1 << accessGranted << withdraw << 2;
        QTest::newRow("refused") << 2 << accessDenied << grant << 1;
    }
    void consentButtonGrantsAndWithdraws()
    {
        QFETCH(int, before);
        QFETCH(QString, shownBefore);
        QFETCH(QString, button);
        QFETCH(int, after);
        AppSettings settings;
        CalendarStoreSettings store;
        // State 0 calls nothing and leaves the store as init() cleared it.
        const auto apply = [&](int state, 入れる先 先) {
            if (state == 1)
                store.grantAccess(先);
            else if (state == 2)
                store.withdrawAccess(先);
        };
        // Comes before the page is made, so the first texts must come from the state the page
        // finds and not from a change it hears of.
        apply(before, 入れる先::リマインダー);
        CalendarSettingsView page(settings, store);
        page.show();
        // Taken once and read again after the click: the page has to update these widgets in
        // place.
        const auto& row = page.row(入れる先::リマインダー);
        QCOMPARE(row.access->text(), shownBefore);
        QCOMPARE(row.accessButton->text(), button);
        row.accessButton->click();
        const 許可の様子 expected = after == 1 ? 許可の様子::全部 : 許可の様子::拒否;
        QCOMPARE(store.access(入れる先::リマインダー), expected);
        QCOMPARE(store.access(入れる先::カレンダー), 許可の様子::未定); // the other target untouched
        QCOMPARE(storedDefaults().value(CalendarStoreKeys::remindersAccess).toString(),
                 after == 1 ? u"granted"_qs : u"denied"_qs);
        QCOMPARE(row.accessButton->text(), after == 1 ? CalendarSettingsTexts::withdraw : CalendarSettingsTexts::grant);
    }

    void administratorsBanLeavesNoButton()
    {
        OriscaTest::writeFile(OriscaTest::home() + u"/etc/Orisca/calendar-policy.json"_qs,
                              R"({"カレンダーを使わせない": true})");
        AppSettings settings;
        CalendarStoreSettings store;
        // Consent is given although the ban is in force, so the restricted text below shows that
        // the ban outweighs a granted access.
        store.grantAccess(入れる先::カレンダー);
        CalendarSettingsView page(settings, store);
        page.show();
        QCOMPARE(page.row(入れる先::カレンダー).access->text(), CalendarSettingsTexts::accessRestricted);
        QVERIFY(!page.row(入れる先::カレンダー).accessButton->isVisible());
        // isVisible() is also false under a hidden parent. This second row proves the page is on
        // screen, so the button above is hidden by itself, and that the ban leaves reminders
        // alone.
        QVERIFY(page.row(入れる先::リマインダー).accessButton->isVisible());
    }

    void consentGivenElsewhereShowsAtOnce()
    {
        AppSettings settings;
        CalendarStoreSettings store;
        CalendarSettingsView page(settings, store);
        page.show();
        store.grantAccess(入れる先::カレンダー); // the consent question of the confirmation sheet
        QCOMPARE(page.row(入れる先::カレンダー).access->text(), CalendarSettingsTexts::accessGranted);
    }

    void folderIsChosenAndSetBack()
    {
        AppSettings settings;
        CalendarStoreSettings store;
        CalendarSettingsView page(settings, store);
        QString startedAt;
        // Captured by reference: empty plays a cancelled dialog, and a later assignment changes
        // what the same chooser returns.
        std::optional<QString> answer;
        page.setFolderChooser([&](入れる先, const QString& start, QWidget*) {
            startedAt = start;
            return answer;
        });
        page.show();
        const auto& row = page.row(入れる先::カレンダー);
        QVERIFY(!row.useDefault->isVisible());
        QVERIFY(!row.missing->isVisible());

        row.change->click(); // cancelled
        QCOMPARE(startedAt, CalendarStoreSettings::defaultFolder(入れる先::カレンダー));
        // Cancelling must leave the choice unset, not store the default folder that the dialog
        // started from.
        QCOMPARE(store.chosenFolder(入れる先::カレンダー), std::nullopt);

        const QString chosen = QDir::homePath() + u"/予定"_qs;
        answer = chosen; // not made yet: the page says it is missing
        row.change->click();
        QCOMPARE(store.chosenFolder(入れる先::カレンダー), std::optional<QString>(chosen));
        QCOMPARE(storedDefaults().value(CalendarStoreKeys::eventsFolder), QJsonValue(chosen));
        QCOMPARE(row.path->fullText(), u"~/予定"_qs);
        QVERIFY(row.useDefault->isVisible());
        QVERIFY(row.missing->isVisible());
        // Only the disk changes here and the store is told nothing, so the warning can go only
        // when the page looks again on being shown.
        QVERIFY(QDir().mkpath(chosen));
        page.hide();
        page.show(); // drawn again when it comes back on screen
        QVERIFY(!row.missing->isVisible());

        row.useDefault->click();
        QCOMPARE(store.chosenFolder(入れる先::カレンダー), std::nullopt);
        // Going back to the default removes the key instead of writing the default path as if it
        // were a choice.
        QVERIFY(!storedDefaults().contains(CalendarStoreKeys::eventsFolder));
        QVERIFY(!row.useDefault->isVisible());
        QCOMPARE(store.chosenFolder(入れる先::リマインダー), std::nullopt);
    }
};

ORISCA_TEST_MAIN(CalendarSettingsViewTest)
#include "tst_calendar_settings_view.moc"
