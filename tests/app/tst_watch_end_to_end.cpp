// Folder watching from end to end in the main window, with the real
// orisca-engine: a scan copied into the watched folder becomes
// "<stem>_orisca.pdf" beside it without a click, the PDF that was there
// before stays alone, and the watch notice appears while a folder is set
// and goes when it is cleared.
//
// The watcher here waits half a second instead of twenty and ticks five
// times a second, so the test runs in seconds; everything else is the
// application's own.

#include "common/dark_palette.h"
#include "common/test_env.h"

#include "app/main_window.h"
#include "app/main_window_widgets.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "foundation/paths.h"
#include "watch/folder_watcher.h"
#include "watch/watch_ledger.h"
#include "watch/watch_settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

constexpr int runTimeoutMs = 180000;

// With ORISCA_SCREENSHOT_DIR set, pictures of the window in the light
// palette and in a dark one.
void shoot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    window->grab().save(dir + u'/' + name + QStringLiteral(".png"));
    const QPalette light = QApplication::palette();
    QApplication::setPalette(OriscaTest::darkPalette());
    QCoreApplication::processEvents();
    window->grab().save(dir + u'/' + name + QStringLiteral("-dark.png"));
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
}

} // namespace

class WatchEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Paths::setResourcesFolder(OriscaTest::buildDir() + QStringLiteral("/resources"));
        if (!QFileInfo(Paths::resourcesFolder() + QStringLiteral("/engine/orisca-engine")).isExecutable())
            QSKIP("orisca-engine is not built (target orisca-engine)");
        AppSettings::shared().saveMode = SaveMode::newFile;
        AppSettings::shared().予定を聞く = false;
    }

    void aScanCopiedIntoTheWatchedFolderIsConvertedWithoutAClick()
    {
        const QString folder = OriscaTest::home() + QStringLiteral("/スキャナー");
        QVERIFY(QDir().mkpath(folder));
        const QString before = folder + QStringLiteral("/前からある.pdf");
        OriscaTest::writeScannedPage(before, {QStringLiteral("前からある書類")});
        変換の見張るフォルダを保存する(folder);

        ConversionViewModel::Services services;
        services.makeWatcher = [](見張りの種類 kind, 見張りのつなぎ口 ends) {
            FolderWatcher::道具 tools = FolderWatcher::道具::standard();
            tools.間隔ms = 200;
            const QString ledger = kind == 見張りの種類::書庫 ? 書庫の帳面の場所() : 変換の帳面の場所();
            return std::make_shared<FolderWatcher>(std::move(ends), kind, ledger, 0.5, 60, 600, tools);
        };
        ConversionViewModel model(services);
        QVERIFY(model.engineAvailable);
        MainWindow window(model, AppSettings::shared());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        WatchNotice* notice = window.notices()[1];
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("フォルダを見張っています：スキャナー（新しく届いたPDFを自動で変換して、同じフォルダに保存します）"));
        QVERIFY(!notice->stopped());
        QVERIFY(!window.notices()[0]->isVisible());
        shoot(&window, QStringLiteral("watch-notice"));

        // Copied in from elsewhere.
        const QString outside = OriscaTest::home() + QStringLiteral("/請求書.pdf");
        OriscaTest::writeScannedPage(outside, {QStringLiteral("ご請求書"), QStringLiteral("お支払い期限 2025年6月30日")});
        const QString arrived = folder + QStringLiteral("/請求書.pdf");
        QVERIFY(QFile::copy(outside, arrived));
        const QString output = folder + QStringLiteral("/請求書_orisca.pdf");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(output) && !model.isRunning.get(), runTimeoutMs);
        shoot(&window, QStringLiteral("watch-converted"));

        QCOMPARE(model.jobs->size(), 1);
        const Job& job = model.jobs->first();
        QCOMPARE(job.input, arrived);
        if (const auto* failed = std::get_if<JobStates::failed>(&job.state))
            QFAIL(qPrintable(failed->message));
        QCOMPARE(std::get<JobStates::done>(job.state).pdf, output);
        QCOMPARE(OriscaTest::readFile(arrived), OriscaTest::readFile(outside));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/前からある_orisca.pdf")));
        const std::optional<見張りの帳面> ledger = 見張りの帳面::読む(変換の帳面の場所());
        QVERIFY(ledger);
        QCOMPARE(ledger->紙.value(QStringLiteral("請求書.pdf")).状態, 帳面の状態::入れた);
        QCOMPARE(ledger->紙.value(QStringLiteral("前からある.pdf")).状態, 帳面の状態::前から);

        // Nothing more arrives: the output is not taken for a new paper.
        QTest::qWait(1500);
        QCOMPARE(model.jobs->size(), 1);

        // A folder that went away: the stopped notice.
        const QString gone = OriscaTest::home() + QStringLiteral("/外したディスク");
        変換で見張るフォルダを書く(gone);
        QTRY_VERIFY(notice->stopped());
        QCOMPARE(notice->text(), WatcherTexts::missingFolder(見張りの種類::変換, gone));
        QCOMPARE(notice->text(), QStringLiteral("見張るフォルダが見つかりません。設定（Ctrl+,）の「保存」で選び直してください（~/外したディスク）。"));
        shoot(&window, QStringLiteral("watch-stopped"));

        // Clearing the folder takes the notice away.
        変換の見張るフォルダを保存する(std::nullopt);
        QTRY_VERIFY(!notice->isVisible());
        QVERIFY(!model.変換の見張りの見え方->has_value());
    }
};

ORISCA_TEST_MAIN(WatchEndToEndTest)
#include "tst_watch_end_to_end.moc"
