// From a converted paper to the user's reminders, through the main window:
// a scripted engine reports a payment deadline, the confirmation sheet
// appears when the run ends, "この内容で入れる" writes one .ics file, the
// menus that waited for the sheet are enabled again, and the same date on
// another paper is offered only as entered before.

#include "common/test_env.h"

#include "app/main_window.h"
#include "app/menus.h"
#include "app/update_check.h"
#include "calendar/calendar_store_settings.h"
#include "calendar/views/confirmation_sheet.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "widgets/alerts.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

ConversionViewModel::Services services()
{
    return OriscaTest::runServices();
}

QStringList icsFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files);
}

} // namespace

class CalendarEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void convertedDeadlineBecomesOneReminder()
    {
        QTemporaryDir root;
        QVERIFY(!OriscaTest::installEngine(root.path(), OriscaTest::fixturesDir() + QStringLiteral("/run_engines/run_engine.py"))
                     .isEmpty());
        const QString plan = root.filePath(QStringLiteral("plan.json"));
        OriscaTest::writeFile(plan, QJsonDocument(QJsonObject{
                                        {"log", root.filePath(QStringLiteral("starts.jsonl"))},
                                        {"fields", QJsonObject{{"タイトル", "水道料金のお支払い"},
                                                               {"予定", QJsonArray{QJsonObject{{"種類", "期限"}, {"開始", "2025-04-30"}}}}}}})
                                        .toJson());
        qputenv("ORISCA_RUN_ENGINE_PLAN", QFile::encodeName(plan));
        AppSettings::shared().saveMode = SaveMode::newFile;
        AppSettings::shared().予定を聞く = true;
        CalendarStoreSettings::shared().grantAccess(入れる先::リマインダー);
        const QString reminders = CalendarStoreSettings::defaultFolder(入れる先::リマインダー);

        ConversionViewModel model(services());
        MainWindow window(model, AppSettings::shared());
        UpdateCheckAction update;
        update.makeClient = [] { return UpdateCheck::Client{}; };
        AppMenus* menus = installMenus(&window, model, update, MenuActions{});
        auto menuEnabled = [menus](const char* name) { return menus->item(QString::fromLatin1(name))->isEnabled(); };
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto convert = [&](const QString& name) {
            const QString input = root.filePath(name);
            OriscaTest::writeScannedPage(input, {QStringLiteral("水道料金のお支払い 4月30日まで")});
            model.addFiles({QUrl::fromLocalFile(input)});
            QTRY_VERIFY(model.hasRunnableJobs());
            window.startButton()->click();
            QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 30000);
        };
        auto shownSheet = [&]() -> CalendarConfirmationSheet* {
            return qobject_cast<CalendarConfirmationSheet*>(window.calendarSheet()->dialog());
        };

        // The first paper: the sheet comes up after the run; the menus wait for it.
        convert(QStringLiteral("水道.pdf"));
        QTRY_VERIFY(shownSheet() && shownSheet()->isVisible());
        CalendarConfirmationSheet* sheet = shownSheet();
        QCOMPARE(sheet->cards().size(), 1);
        QCOMPARE(sheet->model().確認().紙の名前, QStringLiteral("水道_orisca.pdf"));
        for (const char* name : {"history", "dictionary", "help"})
            QVERIFY(!menuEnabled(name));
        sheet->enterButton()->click();
        QTRY_VERIFY(!model.予定の確認中->has_value());
        QTRY_VERIFY(window.calendarSheet()->dialog() == nullptr);
        QCOMPARE(icsFiles(reminders).size(), 1);
        QCOMPARE(model.jobs->at(0).カレンダー, std::optional<カレンダーの様子>(カレンダーの様子の場合::入れた{0, 1}));
        for (const char* name : {"history", "dictionary", "help"})
            QVERIFY2(menuEnabled(name), name);

        // Another paper with the same date: offered as entered before, unchecked.
        convert(QStringLiteral("水道の控え.pdf"));
        QTRY_VERIFY(shownSheet() && shownSheet()->isVisible());
        sheet = shownSheet();
        QVERIFY(sheet->model().下書き->at(0).前に入れた);
        QVERIFY(!sheet->cards().at(0)->chosenBox()->isChecked());
        QVERIFY(!sheet->enterButton()->isEnabled());
        sheet->cancelButton()->click();
        QTRY_VERIFY(window.calendarSheet()->dialog() == nullptr);
        QVERIFY(!model.予定の確認中->has_value());
        QTest::qWait(500); // the pause before a next request: nothing comes back
        QVERIFY(!model.予定の確認中->has_value());
        QCOMPARE(icsFiles(reminders).size(), 1);
        for (const char* name : {"history", "dictionary", "help"})
            QVERIFY(menuEnabled(name));
    }
};

ORISCA_TEST_MAIN(CalendarEndToEndTest)
#include "tst_calendar_end_to_end.moc"
