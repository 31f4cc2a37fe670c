// Where the two watched folders are stored, how choosing or clearing one
// renews its ledger and announces the change, what is refused (overlapping
// folders, an obsidian.json we cannot read) and how a path is shortened for
// display.

#include "common/test_env.h"
#include "common/tiny_pdf.h"

#include "archive/obsidian_settings.h"
#include "engine_bridge/engine_errors.h"
#include "foundation/atomic_file.h"
#include "foundation/user_defaults.h"
#include "watch/watch_ledger.h"
#include "watch/watch_lock.h"
#include "watch/watch_settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

// Runs the settings functions against real files. init() builds a new temporary root before each
// test and each data row, so what outlives it is the user defaults store, from which init()
// removes the one key used here. A save is judged by its traces taken together: the stored
// setting, the ledger on disk and the number of announcements a QSignalSpy counted. Ledger and
// settings paths are passed in as arguments, which keeps those files inside the root.
class WatchSettingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    // init() creates only this scans folder. The data directory of the other two paths is not made
    // there, so a first save has to work without it.
    QString folder;
    QString ledgerPath;
    QString settingsPath;

private slots:
    void init()
    {
        // Assigning a new QTemporaryDir destroys the earlier one, which deletes its directory and
        // whatever the last test left in it, such as the FIFO.
        root = std::make_unique<QTemporaryDir>();
        folder = root->path() + QStringLiteral("/scans");
        ledgerPath = root->path() + QStringLiteral("/data/見張りの札.json");
        settingsPath = root->path() + QStringLiteral("/data/obsidian.json");
        QVERIFY(QDir().mkpath(folder));
        // Both PDFs exist before any save, which is why later ledger checks expect two papers,
        // already there from the start.
        OriscaTest::writeFile(folder + QStringLiteral("/old1.pdf"), tinyPdf("1"));
        OriscaTest::writeFile(folder + QStringLiteral("/old2.pdf"), tinyPdf("2"));
        // The defaults store lies outside the root, so the key is removed by hand. Otherwise the
        // "absent" row, which writes nothing, would read what an earlier row stored.
        openUserDefaults()->remove(WatchSettingsKeys::変換で見張るフォルダ);
    }

    void readingTheConversionFolder_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("absolute") << QVariant(QStringLiteral("/srv/scans")) << "/srv/scans";
        QTest::newRow("tilde") << QVariant(QStringLiteral("~/スキャン")) << OriscaTest::home() + "/スキャン";
        QTest::newRow("empty") << QVariant(QString()) << "";
        QTest::newRow("not text") << QVariant(true) << "";
        // An invalid QVariant means the key is never written, whereas QVariant(QString()) is valid
        // and is stored as empty text.
        QTest::newRow("absent") << QVariant() << "";
    }
    void readingTheConversionFolder()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        if (stored.isValid())
            openUserDefaults()->setValue(WatchSettingsKeys::変換で見張るフォルダ, stored);
        // value_or maps "no folder" to the empty text that the rows use for it.
        QCOMPARE(変換で見張るフォルダを読む().value_or(QString()), expected);
    }

    void readingTheArchiveFolder_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path") << QByteArray(R"({"見張るフォルダ": "/srv/in"})") << "/srv/in";
        QTest::newRow("tilde") << QByteArray(R"({"見張るフォルダ": "~/in"})") << OriscaTest::home() + "/in";
        QTest::newRow("number") << QByteArray(R"({"見張るフォルダ": 3})") << "";
        QTest::newRow("empty") << QByteArray(R"({"見張るフォルダ": ""})") << "";
        QTest::newRow("missing") << QByteArray(R"({"vault": "/v"})") << "";
    }
    void readingTheArchiveFolder()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(見張るフォルダを読む(QJsonDocument::fromJson(json).object()).value_or(QString()), expected);
        // Having no settings object at all also reads as no folder.
        QVERIFY(!見張るフォルダを読む(std::nullopt));
    }

    void savingTheConversionFolderRenewsItsLedgerAndAnnounces()
    {
        const QString convLedger = root->path() + QStringLiteral("/data/変換の見張りの札.json");
        QSignalSpy announced(&見張るフォルダの知らせ(), &WatchFolderSignal::changed);
        // The trailing slash is deliberate: setting and ledger must both come out as the same path
        // without it, since both are compared with the plain folder.
        変換の見張るフォルダを保存する(folder + QStringLiteral("/"), convLedger);
        QCOMPARE(announced.size(), 1);
        QCOMPARE(変換で見張るフォルダを読む(), folder);
        const std::optional<見張りの帳面> ledger = 見張りの帳面::読む(convLedger);
        QVERIFY(ledger);
        QCOMPARE(ledger->フォルダ, folder);
        QCOMPARE(ledger->紙.size(), 2);
        QCOMPARE(ledger->紙.value(QStringLiteral("old2.pdf")).状態, 帳面の状態::前から);

        // A folder that cannot be listed stops the save before the setting changes.
        QVERIFY_THROWS_EXCEPTION(FileSystemError,
                                 変換の見張るフォルダを保存する(root->path() + QStringLiteral("/none"), convLedger));
        QCOMPARE(変換で見張るフォルダを読む(), folder);
        // Still 1: the refused save announced nothing.
        QCOMPARE(announced.size(), 1);

        変換の見張るフォルダを保存する(std::nullopt, convLedger);
        QVERIFY(!変換で見張るフォルダを読む());
        QVERIFY(!QFileInfo::exists(convLedger));
        変換の見張るフォルダを保存する(std::nullopt, convLedger); // no ledger to delete: fine
        // One choice and two clears make 3, so clearing announces even when nothing was being
        // watched.
        QCOMPARE(announced.size(), 3);
    }

    void savingTheArchiveFolder()
    {
        QSignalSpy announced(&見張るフォルダの知らせ(), &WatchFolderSignal::changed);
        // No obsidian.json yet: made with the one member.
        書庫の見張るフォルダを保存する(folder, ledgerPath, settingsPath);
        QCOMPARE(ObsidianSettings::objectToChange(settingsPath),
                 QJsonObject({{QStringLiteral("見張るフォルダ"), folder}}));
        QCOMPARE(見張りの帳面::読む(ledgerPath)->紙.size(), 2);
        QCOMPARE(announced.size(), 1);

        // Other members stay; clearing removes the member and the ledger.
        OriscaTest::writeFile(settingsPath, R"({"vault": "/v", "見張るフォルダ": "/x"})");
        // The "/x" written by hand goes too: clearing removes the member whatever folder it names,
        // and only the vault member is left.
        書庫の見張るフォルダを保存する(std::nullopt, ledgerPath, settingsPath);
        QCOMPARE(ObsidianSettings::objectToChange(settingsPath), QJsonObject({{QStringLiteral("vault"), QStringLiteral("/v")}}));
        QVERIFY(!QFileInfo::exists(ledgerPath));
        書庫の見張るフォルダを保存する(std::nullopt, ledgerPath, settingsPath);
        // One save and two clears, the second of which found neither member nor ledger.
        QCOMPARE(announced.size(), 3);
    }

    void anObsidianJsonWeCannotReadIsNeverReplaced()
    {
        // A good save first, so that there is a ledger whose bytes can be compared after each
        // refusal.
        書庫の見張るフォルダを保存する(folder, ledgerPath, settingsPath);
        const QByteArray ledgerBefore = OriscaTest::readFile(ledgerPath);
        // Created after the good save, so the expected count is 0 rather than 1.
        QSignalSpy announced(&見張るフォルダの知らせ(), &WatchFolderSignal::changed);

        // Cut off after the comma, so it does not parse as JSON although a vault can be made out
        // in it.
        OriscaTest::writeFile(settingsPath, "{\"vault\": \"/v\",");
        // Caught by hand because the message is checked as well as the exception type.
        try {
            書庫の見張るフォルダを保存する(std::nullopt, ledgerPath, settingsPath);
            QFAIL("a broken obsidian.json must refuse the save");
        } catch (const EngineError& error) {
            QCOMPARE(error.message, ObsidianSettings::unreadableFileMessage(settingsPath));
        }
        QCOMPARE(OriscaTest::readFile(settingsPath), QByteArray("{\"vault\": \"/v\","));
        // Clearing would normally delete the ledger, so equal bytes show that the refusal left it
        // alone.
        QCOMPARE(OriscaTest::readFile(ledgerPath), ledgerBefore);

        // A FIFO in its place is refused at once, not waited on.
        QVERIFY(QFile::remove(settingsPath));
        // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so a
        // plain open would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(settingsPath).constData(), 0600), 0);
        QVERIFY_THROWS_EXCEPTION(EngineError, 書庫の見張るフォルダを保存する(std::nullopt, ledgerPath, settingsPath));
        QCOMPARE(OriscaTest::readFile(ledgerPath), ledgerBefore);
        QCOMPARE(announced.size(), 0);
    }

    void aSettingThatCannotBeWrittenLeavesTheEarlierFolderAndLedger()
    {
        書庫の見張るフォルダを保存する(folder, ledgerPath, settingsPath);
        const QByteArray ledgerBefore = OriscaTest::readFile(ledgerPath);
        const QByteArray settingsBefore = OriscaTest::readFile(settingsPath);
        const QString other = root->path() + QStringLiteral("/other");
        QVERIFY(QDir().mkpath(other));
        QSignalSpy announced(&見張るフォルダの知らせ(), &WatchFolderSignal::changed);
        // The first write gets 0 and succeeds, the second gets ENOSPC, and the third and later
        // succeed again. The failure thus falls between two files, and restoring the old ledger by
        // another write remains possible.
        int writes = 0;
        AtomicFileFaults::setWriteFault([&writes] { return ++writes == 2 ? ENOSPC : 0; }); // the settings file
        QVERIFY_THROWS_EXCEPTION(FileSystemError, 書庫の見張るフォルダを保存する(other, ledgerPath, settingsPath));
        // An empty function switches the fault off, so that it does not reach the writes of later
        // tests.
        AtomicFileFaults::setWriteFault({});
        QCOMPARE(OriscaTest::readFile(settingsPath), settingsBefore);
        QCOMPARE(OriscaTest::readFile(ledgerPath), ledgerBefore);
        QCOMPARE(announced.size(), 0);
    }

    void ledgerWritesHappenUnderTheKindsLock()
    {
        const QString lockPath = 錠の場所(見張りの種類::書庫, ledgerPath);
        QCOMPARE(QFileInfo(lockPath).fileName(), QStringLiteral("見張りの錠"));

        // Free: taken for the write and given back.
        bool heldDuringWrite = false;
        // The result tells whether the write ran under the lock: true here, false further down
        // where another process holds it. The write itself is done in both cases.
        QVERIFY(錠の下で書く(lockPath, [&] { heldDuringWrite = 見張りの錠::この中で持っている(lockPath); }));
        QVERIFY(heldDuringWrite);
        QVERIFY(!見張りの錠::この中で持っている(lockPath));

        // Held by a watcher of this process: written under its hold.
        見張りの錠 watcherHold(lockPath);
        QVERIFY(watcherHold.取る());
        int written = 0;
        QVERIFY(錠の下で書く(lockPath, [&] { ++written; }));
        // The helper must not give back a lock it did not take, or the watcher would lose its hold
        // midway.
        QVERIFY(watcherHold.持っている());
        // Released so that the child process below can get the lock.
        watcherHold.放す();

        // Held by another process: the save still goes through.
        QProcess holder;
        // The shell prints "held" only once flock has the lock, so waiting for output is enough to
        // know it is taken. cat then keeps the process, and with it the lock, alive until its
        // input closes.
        holder.start(QStringLiteral("flock"), {QStringLiteral("--exclusive"), lockPath, QStringLiteral("-c"),
                                               QStringLiteral("echo held; exec cat")});
        QVERIFY(holder.waitForReadyRead());
        QVERIFY(!錠の下で書く(lockPath, [&] { ++written; }));
        書庫の見張るフォルダを保存する(folder, ledgerPath, settingsPath);
        QCOMPARE(見張りの帳面::読む(ledgerPath)->フォルダ, folder);
        // End of input ends cat, which frees the lock.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished());
        // One write under the watcher's hold and one beside the other process.
        QCOMPARE(written, 2);
    }

    void choosingAFolderForConversion_data()
    {
        QTest::addColumn<QString>("chosen"); // relative to the root
        QTest::addColumn<QString>("vault");  // empty: none
        QTest::addColumn<QString>("backup"); // empty: none
        QTest::addColumn<QString>("refusal");
        const QString vaultText = WatchSettingsTexts::書庫と重なる;
        const QString backupText = WatchSettingsTexts::原本の退避先と重なる;
        QTest::newRow("the vault itself") << "vault" << "vault" << "" << vaultText;
        QTest::newRow("inside the vault") << "vault/in" << "vault" << "" << vaultText;
        // An empty choice is the root itself, the parent of the vault.
        QTest::newRow("holding the vault") << "" << "vault" << "" << vaultText;
        QTest::newRow("a link to the vault") << "link" << "vault" << "" << vaultText;
        // When both overlap, the vault's text is the one given.
        QTest::newRow("vault and backup both") << "vault/in" << "vault" << "vault/in" << vaultText;
        QTest::newRow("backup only") << "keep/old" << "vault" << "keep" << backupText;
        // "vault2" begins with "vault" as text but is no part of it, so comparing bare prefixes
        // would refuse it wrongly.
        QTest::newRow("a sibling with a longer name") << "vault2" << "vault" << "keep" << "";
        QTest::newRow("nothing set") << "vault" << "" << "" << "";
    }
    void choosingAFolderForConversion()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, vault);
        QFETCH(QString, backup);
        QFETCH(QString, refusal);
        const QString base = root->path();
        for (const char* sub : {"vault/in", "vault2", "keep/old"})
            QVERIFY(QDir().mkpath(base + u'/' + QLatin1String(sub)));
        // The link and its target really exist, so the overlap can be found only by resolving the
        // link.
        QFile::link(base + QStringLiteral("/vault"), base + QStringLiteral("/link"));
        // Only the chosen folder reaches this with empty text. Vault and backup are tested for
        // emptiness first and become nullopt instead.
        const auto at = [&](const QString& rel) { return rel.isEmpty() ? base : base + u'/' + rel; };
        const std::optional<QString> result = 見張るフォルダを選べるか(
            at(chosen), vault.isEmpty() ? std::nullopt : std::optional<QString>(at(vault)),
            backup.isEmpty() ? std::nullopt : std::optional<QString>(at(backup)));
        QCOMPARE(result.value_or(QString()), refusal);
    }

    void abbreviatingAPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("home") << "/home/al" << "~";
        QTest::newRow("below home") << "/home/al/scans" << "~/scans";
        // "/home/alice" starts with the characters of "/home/al" but lies beside it, so it stays
        // whole.
        QTest::newRow("a longer name beside home") << "/home/alice/scans" << "/home/alice/scans";
        QTest::newRow("elsewhere") << "/media/usb/scans" << "/media/usb/scans";
    }
    void abbreviatingAPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", "/home/al");
        const QString result = abbreviatedPath(path);
        // HOME is put back before the comparison, because a failing QCOMPARE returns from the
        // function at once.
        qputenv("HOME", home);
        QCOMPARE(result, shown);
    }
};

ORISCA_TEST_MAIN(WatchSettingsTest)
#include "tst_watch_settings.moc"
