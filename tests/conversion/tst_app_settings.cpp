/*
 * Checks the settings object against the stores behind it. Each test starts from an empty defaults
 * store and no Obsidian file, puts values in directly, builds an AppSettings and compares what it
 * reads; assignments are then checked by going back to the store or its JSON file. Building a
 * second AppSettings plays the part of a relaunch, since it can know only what was stored. The
 * last tests cover the raw names of the save modes, the check made before saving, and the folder
 * helpers, which touch real folders under the home folder.
 */
#include "common/test_env.h"

#include "archive/obsidian_settings.h"
#include "conversion/app_settings.h"
#include "engine_bridge/save_options.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "foundation/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Clears before writing, so a test sees just the values it passes. The defaults store is shared by
// all tests here, and a key left by an earlier one would otherwise be read as the user's choice.
void resetStore(const QVariantMap& values = {})
{
    auto store = openUserDefaults();
    store->clear();
    for (auto it = values.begin(); it != values.end(); ++it)
        store->setValue(it.key(), it.value());
}

// Goes to the store and not through an AppSettings, so it shows what was really written. A missing
// key gives an invalid QVariant.
QVariant storedValue(const QString& key)
{
    return openUserDefaults()->value(key);
}

// Reads the raw JSON behind the store, where the type of each value can be seen. A missing file,
// an unreadable one and text that does not parse all come back as an empty object.
QJsonObject defaultsFile()
{
    auto store = openUserDefaults();
    QFile f(store->fileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

class AppSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        resetStore();
        // The vault is kept in Obsidian's own file, which clearing the defaults store does not
        // reach.
        QFile::remove(ObsidianSettings::filePath());
    }

    void firstLaunchGivesTheDefaults()
    {
        AppSettings s;
        QCOMPARE(s.saveMode.get(), SaveMode::newFile);
        QVERIFY(!s.backupFolder.get());
        QVERIFY(!s.obsidianVault.get());
        QVERIFY(s.dictionaryEnabled.get());
        QVERIFY(s.予定を聞く.get());
        QVERIFY(defaultsFile().isEmpty()); // creation writes nothing
    }

    void storedValuesAreReadByTheirTypes_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<SaveMode>("mode");
        QTest::addColumn<QString>("folder"); // empty: none
        QTest::addColumn<bool>("dictionary");
        QTest::addColumn<bool>("ask");

        const QString f = QStringLiteral("/tmp/originals");
        QTest::newRow("replace with a folder")
            << QVariantMap{{"saveMode", "replace"}, {"backupFolder", f}} << SaveMode::replace << f << true << true;
        // "replace" needs a place for the originals. Without a folder the mode is read as newFile,
        // so no original could be replaced without a copy being kept.
        QTest::newRow("replace without a folder")
            << QVariantMap{{"saveMode", "replace"}} << SaveMode::newFile << QString() << true << true;
        // An empty text counts as no folder, so this ends like the row above it: newFile and
        // nullopt.
        QTest::newRow("replace with an empty folder text")
            << QVariantMap{{"saveMode", "replace"}, {"backupFolder", ""}} << SaveMode::newFile << QString() << true
            << true;
        // Raw names are matched exactly: "Replace" is unknown and gives newFile, while the valid
        // folder beside it is still read. Each key falls back on its own.
        QTest::newRow("letter case differs")
            << QVariantMap{{"saveMode", "Replace"}, {"backupFolder", f}} << SaveMode::newFile << f << true << true;
        QTest::newRow("empty mode text")
            << QVariantMap{{"saveMode", ""}, {"backupFolder", f}} << SaveMode::newFile << f << true << true;
        QTest::newRow("mode stored as a boolean")
            << QVariantMap{{"saveMode", true}, {"backupFolder", f}} << SaveMode::newFile << f << true << true;
        // The number 3 is not taken as a path. With the folder gone, the correct "replace" falls
        // back to newFile too.
        QTest::newRow("folder stored as a number")
            << QVariantMap{{"saveMode", "replace"}, {"backupFolder", 3}} << SaveMode::newFile << QString() << true
            << true;
        // Text and numbers are not converted to booleans: "false", "NO" and 0 all leave the
        // default true. Only a real boolean, as in the last row, switches something off.
        QTest::newRow("switches stored as text")
            << QVariantMap{{"dictionaryEnabled", "false"}, {"askToAddSchedulesToCalendar", "NO"}}
            << SaveMode::newFile << QString() << true << true;
        QTest::newRow("switches stored as numbers")
            << QVariantMap{{"dictionaryEnabled", 0}, {"askToAddSchedulesToCalendar", 0}} << SaveMode::newFile
            << QString() << true << true;
        QTest::newRow("switches off")
            << QVariantMap{{"dictionaryEnabled", false}, {"askToAddSchedulesToCalendar", false}}
            << SaveMode::newFile << QString() << false << false;
    }
    void storedValuesAreReadByTheirTypes()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(SaveMode, mode);
        QFETCH(QString, folder);
        QFETCH(bool, dictionary);
        QFETCH(bool, ask);
        // The store has to be filled before AppSettings is built, because the values are expected
        // right after construction.
        resetStore(stored);
        AppSettings s;
        QCOMPARE(s.saveMode.get(), mode);
        QCOMPARE(s.backupFolder.get(), folder.isEmpty() ? std::nullopt : std::optional<QString>(folder));
        QCOMPARE(s.dictionaryEnabled.get(), dictionary);
        QCOMPARE(s.予定を聞く.get(), ask);
        // Reading writes nothing back: a stored "replace" without a folder stays.
        QCOMPARE(storedValue("saveMode"), stored.value("saveMode"));
    }

    void everyAssignmentWritesAfterObserversWereTold()
    {
        AppSettings s;
        QObject view;
        QList<QVariant> storedWhenAnnounced;
        // The subscriber looks into the store at the moment it is told, which is the only way to
        // see whether the announcement or the write comes first.
        s.saveMode.subscribeWillSet(&view, [&](const SaveMode&) { storedWhenAnnounced.append(storedValue("saveMode")); });

        s.saveMode = SaveMode::replace;
        // Stored as given although no folder is set yet. The rule that "replace" needs a folder is
        // applied when reading, not when assigning.
        QCOMPARE(storedValue("saveMode"), QVariant("replace"));
        s.dictionaryEnabled = false;
        s.予定を聞く = false;
        s.backupFolder = QStringLiteral("/tmp/o");
        // One entry, and an invalid one: saveMode was assigned once, and its key did not exist yet
        // when the observer ran.
        QCOMPARE(storedWhenAnnounced, QList<QVariant>{QVariant()});

        // Typed in the file: booleans stay booleans, texts stay texts.
        const QJsonObject file = defaultsFile();
        QCOMPARE(file.value("saveMode"), QJsonValue("replace"));
        QCOMPARE(file.value("backupFolder"), QJsonValue("/tmp/o"));
        QCOMPARE(file.value("dictionaryEnabled"), QJsonValue(false));
        QCOMPARE(file.value("askToAddSchedulesToCalendar"), QJsonValue(false));

        // An equal value is written too.
        openUserDefaults()->setValue("dictionaryEnabled", "tampered");
        // Memory already holds false here, so an assignment that skipped equal values would leave
        // "tampered" in the store.
        s.dictionaryEnabled = false;
        QCOMPARE(storedValue("dictionaryEnabled"), QVariant(false));

        AppSettings relaunched;
        QCOMPARE(relaunched.saveMode.get(), SaveMode::replace);
        QVERIFY(!relaunched.dictionaryEnabled.get());
        QVERIFY(!relaunched.予定を聞く.get());
    }

    void clearingTheFolderRemovesTheKeySoTheNextLaunchReadsNewFile()
    {
        AppSettings s;
        s.backupFolder = QStringLiteral("/tmp/o");
        s.saveMode = SaveMode::replace;
        // Clearing the folder takes its key away but leaves "replace" stored. The next launch
        // finds a mode without a folder and falls back to newFile, as in the data rows above.
        s.backupFolder = std::nullopt;
        QVERIFY(!openUserDefaults()->contains("backupFolder"));
        QCOMPARE(storedValue("saveMode"), QVariant("replace"));
        AppSettings relaunched;
        QCOMPARE(relaunched.saveMode.get(), SaveMode::newFile);
    }

    void vaultComesFromObsidianJsonAndIsNeverWrittenByTheSettings()
    {
        ObsidianArchive::setVault(QStringLiteral("/srv/vault"));
        AppSettings s;
        QCOMPARE(s.obsidianVault.get(), std::optional<QString>("/srv/vault"));
        // The assignment stays with this object: Obsidian's file keeps /srv/vault, so the
        // relaunched settings read that again.
        s.obsidianVault = QStringLiteral("/elsewhere");
        QCOMPARE(ObsidianArchive::vaultPath(), std::optional<QString>("/srv/vault"));
        QVERIFY(!openUserDefaults()->contains("vault"));
        AppSettings relaunched;
        QCOMPARE(relaunched.obsidianVault.get(), std::optional<QString>("/srv/vault"));
    }

    void sharedIsOneInstance()
    {
        QCOMPARE(&AppSettings::shared(), &AppSettings::shared());
    }

    void saveModeRawValues()
    {
        QCOMPARE(rawValue(SaveMode::newFile), u"newFile"_qs);
        QCOMPARE(rawValue(SaveMode::replace), u"replace"_qs);
        QCOMPARE(saveModeFromRaw("replace"), std::optional(SaveMode::replace));
        QVERIFY(!saveModeFromRaw("NewFile"));
        QVERIFY(!saveModeFromRaw(""));
    }

    void validationOfSaveOptions()
    {
        const QString base = QDir::homePath() + "/validation";
        // Folders left by an earlier run would make the checks below pass without anything having
        // been created.
        QDir(base).removeRecursively();
        QVERIFY(QDir().mkpath(base));
        QFile plain(base + "/plain");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        // newFile never looks at the folder.
        QCOMPARE((SaveOptions{SaveMode::newFile, base + "/plain/sub"}.validationMessage()), std::nullopt);
        // The path does not exist and still passes, and the next line makes sure that the check
        // did not create it.
        QCOMPARE((SaveOptions{SaveMode::newFile, base + "/new"}.validationMessage()), std::nullopt);
        QVERIFY(!QFileInfo::exists(base + "/new"));

        QCOMPARE((SaveOptions{SaveMode::replace, std::nullopt}.validationMessage()),
                 std::optional(u"「元のPDFと置き換える」には、置き換える前の原本を移しておくフォルダが必要です。設定（Ctrl+,）で選んでください。"_qs));

        // In replace mode the check itself creates the folder with its parents, here a, b and c.
        // Calling it therefore changes the disk. The second call finds the folder present and
        // passes as well.
        QCOMPARE((SaveOptions{SaveMode::replace, base + "/a/b/c"}.validationMessage()), std::nullopt);
        QVERIFY(QFileInfo(base + "/a/b/c").isDir());
        QCOMPARE((SaveOptions{SaveMode::replace, base + "/a/b/c"}.validationMessage()), std::nullopt);

        // A folder cannot be made below a regular file, so creation fails on every system. The
        // message names the path so the user can see which choice to change.
        const QString impossible = base + "/plain/sub";
        QCOMPARE((SaveOptions{SaveMode::replace, impossible}.validationMessage()),
                 std::optional(u"原本の退避フォルダを用意できませんでした：\n"_qs + impossible
                               + u"\n設定（Ctrl+,）で選び直してください。"_qs));
    }

    void folderHelpers()
    {
        QCOMPARE(appDocumentsFolder(), Paths::documentsFolder() + u"/オリスカ"_qs);
        QVERIFY(!QFileInfo::exists(appDocumentsFolder())); // asking creates nothing
        QCOMPARE(defaultBackupFolder(), appDocumentsFolder() + u"/原本の控え"_qs);

        const QString deep = QDir::homePath() + "/ensure/x/y";
        QCOMPARE(ensureFolder(deep), deep);
        QVERIFY(QFileInfo(deep).isDir());

        QFile plain(QDir::homePath() + "/ensure/file");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The path comes back even when no folder could be made, so the return value does not tell
        // a caller whether the folder exists.
        QCOMPARE(ensureFolder(plain.fileName() + "/z"), plain.fileName() + "/z"); // failure swallowed
    }
};

ORISCA_TEST_MAIN(AppSettingsTest)
#include "tst_app_settings.moc"
