// The application entry: the quit question during a run, the leftover
// clean-up, the windows it builds, files handed in before the window existed,
// and closing the main window while a run is going on.

#include "common/test_env.h"

#include "app/application.h"
#include "app/main_window.h"
#include "app/settings_window.h"
#include "conversion/conversion_view_model.h"
#include "conversion/app_settings.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/process.h"
#include "engine_bridge/work_place.h"
#include "foundation/atomic_file.h"
#include "foundation/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>

class ApplicationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void leftoversAreRemovedInTheBackground();
    void quitQuestion();
    void shellBuildsTheWindows();
    void filesHandedInEarlyJoinTheListWhenTheWindowShows();
    void closingDuringARunAsks();
    void settingsFileProblemsAreShown();
    void quittingEndsChildrenAndRemovesWorkFolders();
};

void ApplicationTest::leftoversAreRemovedInTheBackground()
{
    const QString base = EngineRunner::作業場所の係::共有().置き場();
    QVERIFY(QDir().mkpath(base + QStringLiteral("/orisca-single-OLD/inner")));
    QFile file(base + QStringLiteral("/orisca-stray.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QDir().mkpath(base + QStringLiteral("/keep-me")));

    QFuture<void> cleanup = startLeftoverCleanup();
    cleanup.waitForFinished();
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/orisca-single-OLD")));
    QVERIFY(!QFileInfo::exists(base + QStringLiteral("/orisca-stray.txt")));
    QVERIFY(QFileInfo::exists(base + QStringLiteral("/keep-me")));
}

void ApplicationTest::quitQuestion()
{
    ConversionViewModel::Services s;
    s.archiveToolsPresent = [] { return false; };
    s.canArchive = [] { return false; };
    s.engineAvailable = [] { return false; };
    ConversionViewModel model(s);
    int asked = 0;
    auto answer = [&](bool yes) {
        return [&asked, yes] {
            ++asked;
            return yes;
        };
    };

    QVERIFY(confirmQuit(nullptr, answer(false)));
    QVERIFY(confirmQuit(&model, answer(false)));
    QCOMPARE(asked, 0); // nothing runs: no question

    Cancellation token;
    model.runTask = token;
    model.isRunning = true;
    QVERIFY(!confirmQuit(&model, answer(false))); // "続ける"
    QCOMPARE(asked, 1);
    QVERIFY(!token.isCancelled());
    QVERIFY(confirmQuit(&model, answer(true))); // "終了する" cancels the run first
    QVERIFY(token.isCancelled());
}

void ApplicationTest::shellBuildsTheWindows()
{
    OriscaShell shell;
    QCOMPARE(ConversionViewModel::current.data(), &shell.model());
    MainWindow& window = shell.window();
    QCOMPARE(window.objectName(), QStringLiteral("main"));
    QCOMPARE(window.windowTitle(), QStringLiteral("オリスカ"));
    QCOMPARE(window.minimumSize(), QSize(640, 560));
    QCOMPARE(window.size(), QSize(760, 680));
    QCOMPARE(window.font().pixelSize(), 18);
    QCOMPARE(shell.settingsWindow().font().pixelSize(), 18);
    QCOMPARE(shell.settingsWindow().windowTitle(), QStringLiteral("設定"));
}

void ApplicationTest::filesHandedInEarlyJoinTheListWhenTheWindowShows()
{
    const QString pdf = OriscaTest::home() + QStringLiteral("/届いた.pdf");
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\n%%EOF\n");
    f.close();

    外からの入口::届ける({QUrl::fromLocalFile(pdf)}, false);
    QCOMPARE(外からの入口::溜まり().size(), 1);
    OriscaShell shell;
    QVERIFY(shell.model().jobs->isEmpty());
    shell.window().show();
    QVERIFY(外からの入口::溜まり().isEmpty());
    QCOMPARE(shell.model().jobs->size(), 1);
    QCOMPARE(shell.model().jobs->first().input, pdf);
    QVERIFY(!shell.model().isRunning.get());
}

void ApplicationTest::closingDuringARunAsks()
{
    OriscaShell shell;
    shell.window().show();
    QSignalSpy closed(&shell.window(), &MainWindow::closed);
    bool answer = false;
    int asked = 0;
    shell.askToQuit = [&] {
        ++asked;
        return answer;
    };
    Cancellation token;
    shell.model().runTask = token;
    shell.model().isRunning = true;

    QVERIFY(!shell.quit());
    QCOMPARE(asked, 1);
    QVERIFY(shell.window().isVisible());
    QCOMPARE(closed.size(), 0);
    QVERIFY(!token.isCancelled());

    answer = true;
    QVERIFY(shell.quit());
    QVERIFY(token.isCancelled());
    QCOMPARE(closed.size(), 1);
    shell.model().isRunning = false;
}

ORISCA_TEST_MAIN(ApplicationTest)
#include "tst_application.moc"

void ApplicationTest::settingsFileProblemsAreShown()
{
    // A settings file cut off mid-write is kept aside and named in an alert.
    const QString path = userDefaultsPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"saveMode\": ");
    }
    OriscaShell shell;
    QVERIFY(!openUserDefaults()->contains(QStringLiteral("saveMode")));
    QTRY_VERIFY(shell.settingsNotice->has_value());
    QVERIFY(shell.settingsNotice.get()->startsWith(SettingsFileTexts::brokenFileKeptLead + path + ".broken-"));
    shell.settingsNotice = std::nullopt;

    // A setting that cannot be written is an alert with the reason.
    AtomicFileFaults::setWriteFault([] { return ENOSPC; });
    AppSettings::shared().dictionaryEnabled = false;
    AtomicFileFaults::setWriteFault({});
    QTRY_COMPARE(shell.settingsNotSaved.get(), SettingsFileTexts::notSavedLead + UserTexts::diskFull);
    QVERIFY(!shell.settingsNotice->has_value());
    QVERIFY(!shell.model().alertMessage->has_value());
    // Its alert, titled with what happened (not as a broken file), clears the notice with OK.
    QMessageBox* box = shell.window().findChild<QMessageBox*>(QStringLiteral("alert"));
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), SettingsFileTexts::notSavedTitle);
    box->buttons().first()->click();
    QTRY_VERIFY(!shell.settingsNotSaved->has_value());
}

void ApplicationTest::quittingEndsChildrenAndRemovesWorkFolders()
{
    // A child that ignores SIGTERM, working in a run's folder.
    const QString work = EngineRunner::作業場所の係::共有().作業場所を作る(QStringLiteral("quit-"));
    const QString script = work + QStringLiteral("/stubborn.sh");
    OriscaTest::writeScript(script, "#!/bin/sh\ntrap '' TERM\necho $$ > \"$1\"\nexec sleep 60\n");
    const QString note = OriscaTest::home() + QStringLiteral("/quit-note");
    bool ended = false;
    auto run = [&]() -> QCoro::Task<> {
        LineFunction onLine = [](const QString&) {};
        try {
            auto task = runProcess(script, {note}, onLine, Cancellation(), {}, work);
            co_await std::move(task);
        } catch (...) {
        }
        ended = true;
    };
    auto task = run();
    QTRY_VERIFY(QFileInfo(note).size() > 0);
    const qint64 child = OriscaTest::readFile(note).trimmed().toLongLong();

    finishQuitting(300);
    QVERIFY(!ChildProcesses::groupAlive(child));
    QVERIFY(!QFileInfo::exists(work));
    QTRY_VERIFY(ended);
}
