// The application's own files in the data and config folders when something
// else stands where a file should be: a FIFO never freezes a reader or a
// writer (nor the window during a run), a link is never followed, and the
// files that hold text read off papers are private.

#include "common/test_env.h"

#include "app/application.h"
#include "app/main_window.h"
#include "archive/obsidian_settings.h"
#include "calendar/calendar_inbox.h"
#include "calendar/entry_log.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_run.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/history.h"
#include "engine_bridge/work_place.h"
#include "foundation/json_file.h"
#include "foundation/paths.h"
#include "foundation/user_defaults.h"
#include "review/dictionary_store.h"
#include "watch/launch_at_login.h"
#include "watch/watch_ledger.h"
#include "watch/watch_settings.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QMessageBox>
#include <QtConcurrent>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every file of the data and config folders that the application reads or
// writes, by name, with what it does to it.
struct OwnFile {
    const char* name;
    std::function<QString()> path;
    std::function<void()> use; // reads (and, where it writes, writes) the file
};

QList<OwnFile> ownFiles()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {
        {"history", [] { return historyFileURL(); },
         [] {
             appendHistory(HistoryEntry::make(QStringLiteral("a.pdf"), DocStats{}));
             loadHistory();
         }},
        {"entry log", [] { return 入れた予定のログ(); },
         [now] {
             入れた鍵を記す({QStringLiteral("会費|2025-04-10")}, 入れた予定のログ(), now);
             入れた鍵を読む(calendarEntryLogURLs());
         }},
        {"relay's entry log", [] { return ミルテのログ(); }, [] { 入れた鍵を読む(calendarEntryLogURLs()); }},
        {"dictionary", [] { return DictionaryStore::fileURL(); }, [] { DictionaryStore store; }},
        {"obsidian.json", [] { return ObsidianSettings::filePath(); },
         [] {
             try {
                 ObsidianSettings::update([](QJsonObject& o) { o.insert(QStringLiteral("x"), 1); });
             } catch (...) {
             }
         }},
        {"settings", [] { return userDefaultsPath(); },
         [] {
             UserDefaults defaults(userDefaultsPath());
             defaults.value(QStringLiteral("saveMode"));
         }},
        {"conversion watch ledger", [] { return 変換の帳面の場所(); }, [] { 見張りの帳面::読む(変換の帳面の場所()); }},
        {"calendar inbox file", [] { return 受け箱のフォルダ() + QStringLiteral("/紙.json"); },
         [] { 受け箱のファイルを読む(受け箱のフォルダ() + QStringLiteral("/紙.json")); }},
        {"autostart entry", [] { return launchAtLoginEntryPath(); }, [] { isLaunchAtLoginOn(); }},
    };
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool isFifo(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

int modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Opens and closes the FIFO at `path` for writing and reading, so that a
// reader or writer blocked on it gets going again (the test then fails
// instead of hanging).
void unblock(const QString& path)
{
    const int r = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK);
    const int w = ::open(native(path).constData(), O_WRONLY | O_NONBLOCK);
    if (w >= 0)
        ::close(w);
    if (r >= 0)
        ::close(r);
}

} // namespace

class DataFileFaultsTest : public QObject {
    Q_OBJECT

    QString secret;

private Q_SLOTS:
    void init()
    {
        for (const OwnFile& file : ownFiles())
            ::unlink(native(file.path()).constData());
        QDir(Paths::dataFolder()).removeRecursively();
        secret = OriscaTest::home() + QStringLiteral("/secret.txt");
        OriscaTest::writeFile(secret, "SECRET\n");
    }

    void fifosAndLinksAtOwnFiles_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("link");
        const QList<OwnFile> files = ownFiles();
        for (int i = 0; i < files.size(); ++i) {
            QTest::addRow("FIFO at %s", files[i].name) << i << false;
            QTest::addRow("link at %s", files[i].name) << i << true;
        }
    }
    void fifosAndLinksAtOwnFiles()
    {
        QFETCH(int, index);
        QFETCH(bool, link);
        const OwnFile file = ownFiles().at(index);
        const QString path = file.path();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile::remove(path);
        if (link)
            QCOMPARE(::symlink(native(secret).constData(), native(path).constData()), 0);
        else
            QCOMPARE(::mkfifo(native(path).constData(), 0600), 0);

        QFuture<void> use = QtConcurrent::run(file.use);
        QDeadlineTimer deadline(10000);
        while (!use.isFinished() && !deadline.hasExpired())
            QTest::qWait(20);
        const bool finished = use.isFinished();
        while (!use.isFinished()) {
            unblock(path);
            QTest::qWait(20);
        }
        QVERIFY2(finished, "the file was waited on");
        // The link was not followed: its target is as it was.
        QCOMPARE(OriscaTest::readFile(secret), QByteArray("SECRET\n"));
        if (!link)
            QVERIFY(isFifo(path) || !QFileInfo::exists(path) || QFileInfo(path).isFile());
    }

    // A run with a FIFO at the history: the paper is done, the window keeps
    // answering, and the alert says the history line could not be written.
    void aRunWithAFifoAtTheHistoryFinishes_data()
    {
        QTest::addColumn<bool>("link");
        QTest::newRow("FIFO") << false;
        QTest::newRow("link") << true;
    }
    void aRunWithAFifoAtTheHistoryFinishes()
    {
        QFETCH(bool, link);
        QTemporaryDir root;
        const QString in = root.path() + QStringLiteral("/in");
        QVERIFY(QDir().mkpath(in));
        OriscaTest::writeFile(root.path() + QStringLiteral("/plan.json"), "{}");
        qputenv("ORISCA_RUN_ENGINE_PLAN", native(root.path() + QStringLiteral("/plan.json")));
        QVERIFY(!OriscaTest::installEngine(root.path(), OriscaTest::fixturesDir() + QStringLiteral("/run_engines/run_engine.py"))
                     .isEmpty());
        AppSettings::shared().saveMode = SaveMode::newFile;
        QVERIFY(QDir().mkpath(Paths::dataFolder()));
        const QString history = historyFileURL();
        if (link)
            QCOMPARE(::symlink(native(secret).constData(), native(history).constData()), 0);
        else
            QCOMPARE(::mkfifo(native(history).constData(), 0600), 0);
        const QString input = in + QStringLiteral("/水道.pdf");
        OriscaTest::writeScannedPage(input, {QStringLiteral("水道料金")});

        OriscaShell shell;
        shell.window().show();
        外からの入口::届ける({QUrl::fromLocalFile(input)}, true);
        QTRY_VERIFY_WITH_TIMEOUT(shell.model().isRunning.get(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!shell.model().isRunning.get(), 30000);
        QVERIFY(std::holds_alternative<JobStates::done>(shell.model().jobs->at(0).state));
        QVERIFY(shell.model().alertMessage->has_value());
        QVERIFY2(shell.model().alertMessage->value().contains(QStringLiteral("「効果の履歴」に書き込めませんでした")),
                 qPrintable(shell.model().alertMessage->value()));
        QCOMPARE(OriscaTest::readFile(secret), QByteArray("SECRET\n"));
        if (!link)
            QVERIFY(isFifo(history));
        shell.model().alertMessage = std::nullopt;
        const auto& done = std::get<JobStates::done>(shell.model().jobs->at(0).state);
        if (done.記録.控え)
            EngineRunner::作業場所の係::共有().控えを捨てる(*done.記録.控え);
        unblock(history);
    }

    // Files that hold text read off papers are 0600 in 0700 folders: new ones
    // are made so, and older ones are tightened when the application starts.
    void privateFilesStayPrivate()
    {
        const QString data = Paths::dataFolder();
        QVERIFY(QDir().mkpath(data + QStringLiteral("/予定の受け箱")));
        QCOMPARE(::chmod(native(data).constData(), 0755), 0);
        const QString oldLog = 入れた予定のログ();
        OriscaTest::writeFile(oldLog, "{\"鍵\":\"a\"}\n");
        QCOMPARE(::chmod(native(oldLog).constData(), 0644), 0);
        const QString linked = data + QStringLiteral("/link");
        QCOMPARE(::chmod(native(secret).constData(), 0644), 0);
        QCOMPARE(::symlink(native(secret).constData(), native(linked).constData()), 0);

        {
            OriscaShell shell; // the application tightens them as it starts
            QTRY_COMPARE(modeOf(oldLog), 0600);
            QTRY_COMPARE(modeOf(data), 0700);
            QCOMPARE(modeOf(data + QStringLiteral("/予定の受け箱")), 0700);
            QCOMPARE(modeOf(secret), 0644); // a link's target is not ours to change
        }

        QDir(data).removeRecursively();
        appendHistory(HistoryEntry::make(QStringLiteral("a.pdf"), DocStats{}));
        入れた鍵を記す({QStringLiteral("k")}, 入れた予定のログ(), QDateTime::currentDateTimeUtc());
        ObsidianSettings::update([](QJsonObject& o) { o.insert(QStringLiteral("x"), 1); });
        QCOMPARE(modeOf(data), 0700);
        for (const QString& file : {historyFileURL(), 入れた予定のログ(), ObsidianSettings::filePath()})
            QCOMPARE(modeOf(file), 0600);
    }
};

ORISCA_TEST_MAIN(DataFileFaultsTest)
#include "tst_data_file_faults.moc"
