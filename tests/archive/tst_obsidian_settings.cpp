/*
 * Checks the settings functions against the real obsidian.json in the data folder. Tests plant raw
 * bytes or call a setter, then look at the result through the readers or by parsing the file
 * independently, so reading and writing are judged separately. The file is the state shared by the
 * tests, and init clears it before each one. Reading is lenient and treats damage as nothing set,
 * while a setter refuses to overwrite content it cannot parse. Later tests cover addressee
 * normalisation, note placement and path resolution through links.
 */
#include "common/test_env.h"

#include "archive/obsidian_settings.h"
#include "engine_bridge/engine_errors.h"
#include "foundation/errors.h"
#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using namespace ObsidianArchive;

namespace {

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Makes the parent folder first, since the data folder may not exist yet. A failed QVERIFY returns
// from this helper, not from the calling test.
void writeRaw(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Parses the file without going through loadSettings. Missing, unparseable or non-object content
// comes back as an empty object.
QJsonObject fileObject()
{
    return QJsonDocument::fromJson(readAll(ObsidianSettings::filePath())).object();
}

} // namespace

class ObsidianSettingsTest : public QObject {
    Q_OBJECT

    QString file() const { return ObsidianSettings::filePath(); }

private slots:
    // QtTest calls this before each test function and each data row. The path can be a folder,
    // because fileThatCannotBeOpenedIsRefused leaves one there and QFile::remove does not delete
    // folders.
    void init()
    {
        QFileInfo info(file());
        if (info.isDir())
            QDir(file()).removeRecursively();
        else
            QFile::remove(file());
    }

    void fileLivesInTheDataFolder()
    {
        QCOMPARE(file(), Paths::dataFolder() + QStringLiteral("/obsidian.json"));
    }

    void missingOrDamagedFileReadsAsNothingSet()
    {
        QVERIFY(!loadSettings());
        QVERIFY(!vaultPath());
        QVERIFY(addressees(loadSettings()).isEmpty());
        QVERIFY(!keepsOriginalNames(loadSettings()));
        QVERIFY(!placement(loadSettings()));

        // This is valid JSON, but its top level is not an object, so it counts as nothing set,
        // just like the broken text below.
        writeRaw(file(), "[1, 2]");
        QVERIFY(!loadSettings());
        writeRaw(file(), "{ not json");
        QVERIFY(!loadSettings());
        QVERIFY(!vaultPath());
    }

    void setterKeepsUnknownKeysAndWritesSortedPrettyJson()
    {
        // Nested values, a null and a non-ASCII key that the setter has no business with must all
        // survive its rewrite.
        writeRaw(file(), R"({"zz_future": {"b": 1, "a": [true, null]}, "vault": "/old",
                            "git_ok": {"root": "/v", "remotes": ["x"]}, "見張るフォルダ": "/w"})");
        setAddressees({QStringLiteral("山田太郎")});
        const QJsonObject o = fileObject();
        QCOMPARE(o.value("zz_future").toObject(), (QJsonObject{{"b", 1}, {"a", QJsonArray{true, QJsonValue()}}}));
        QCOMPARE(o.value("git_ok").toObject().value("root").toString(), QStringLiteral("/v"));
        QCOMPARE(o.value("見張るフォルダ").toString(), QStringLiteral("/w"));
        QCOMPARE(o.value("vault").toString(), QStringLiteral("/old"));
        QCOMPARE(o.value("宛名").toArray(), QJsonArray{"山田太郎"});

        // Pretty-printed, keys sorted (by UTF-16 code units), one member per line.
        const QByteArray text = readAll(file());
        const qsizetype git = text.indexOf("\"git_ok\""), vault = text.indexOf("\"vault\""),
                        zz = text.indexOf("\"zz_future\""), names = text.indexOf("\"宛名\"");
        // Testing git for -1 is enough, because the rising chain forces the other positions above
        // it. The order follows the first code units: g is 0x67, v is 0x76, z is 0x7A and 宛 is
        // 0x5B9B.
        QVERIFY(git >= 0 && git < vault && vault < zz && zz < names);
        // The input had b before a, so nested objects are sorted too.
        QVERIFY(text.indexOf("\"a\"") < text.indexOf("\"b\""));
        // The indent is two spaces, whereas QJsonDocument's own indented output uses four.
        QVERIFY(text.startsWith("{\n  \""));
        QVERIFY(text.endsWith("}\n"));
    }

    void updateIsOneWholeReadModifyWrite()
    {
        writeRaw(file(), R"({"keep": 1})");
        // The callback edits the object already loaded from the file, so "keep" is still there
        // when the whole is written back.
        ObsidianSettings::update([](QJsonObject& o) { o.insert("git_ok", QJsonObject{{"root", "/r"}}); });
        QCOMPARE(fileObject(), (QJsonObject{{"keep", 1}, {"git_ok", QJsonObject{{"root", "/r"}}}}));
    }

    void unreadableOrUnparseableFileIsRefusedAndKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("broken JSON") << QByteArray("{\"vault\": \"/v\", \"宛名\": [");
        QTest::newRow("not JSON at all") << QByteArray("vault=/v\n");
        // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the text is refused although its
        // braces and quotes balance.
        QTest::newRow("bad UTF-8 in a string") << QByteArray("{\"vault\": \"\xff\xfe\"}");
    }
    void unreadableOrUnparseableFileIsRefusedAndKept()
    {
        QFETCH(QByteArray, content);
        writeRaw(file(), content);
        try {
            setVault(QStringLiteral("/new"));
            QFAIL("the damaged file was replaced");
        } catch (const EngineError& e) {
            // The message must say the file was left as it was and name its path. userMessage then
            // has to pass that text on instead of the fallback.
            QVERIFY(e.message.contains(QStringLiteral("書き換えずにそのまま残しました")));
            QVERIFY(e.message.contains(file()));
            QCOMPARE(userMessage(e, QStringLiteral("fallback")), e.message);
        }
        QCOMPARE(readAll(file()), content);
    }

    void fileThatCannotBeOpenedIsRefused()
    {
        QVERIFY(QDir().mkpath(file())); // a folder where the file should be
        // An entry that exists but cannot be read must not be taken for a missing file, which a
        // setter would simply create.
        QVERIFY_THROWS_EXCEPTION(EngineError, setKeepOriginalNames(true));
        QVERIFY(QFileInfo(file()).isDir());
    }

    void emptyFileOrNonObjectJsonIsReplacedByAnObject_data()
    {
        // Unlike the refused rows above, these contents are blank or parse cleanly without being
        // an object. The setter starts from an empty object, so the array's "a" is gone
        // afterwards.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("white space") << QByteArray(" \n");
        QTest::newRow("array") << QByteArray("[\"a\"]");
    }
    void emptyFileOrNonObjectJsonIsReplacedByAnObject()
    {
        QFETCH(QByteArray, content);
        writeRaw(file(), content);
        setKeepOriginalNames(true);
        QCOMPARE(fileObject(), (QJsonObject{{"名前の付け方", "元のまま"}}));
    }

    void writeFailureIsRaisedAndNothingIsWritten()
    {
        // The data folder is a plain file: its folder cannot be made.
        const QString data = Paths::dataFolder();
        QDir(data).removeRecursively();
        writeRaw(data, "x");
        QVERIFY_THROWS_EXCEPTION(FileSystemError, setVault(QStringLiteral("/v")));
        QCOMPARE(readAll(data), QByteArray("x"));
        // Clears the plain file so that later tests can create the data folder at this path again.
        QFile::remove(data);
    }

    void vaultWithTildeNamesAFolderInTheHome()
    {
        QVERIFY(QDir().mkpath(QDir::homePath() + "/Vault"));
        writeRaw(file(), R"({"vault": "~/Vault"})");
        QCOMPARE(vaultPath(), std::optional<QString>(QDir::homePath() + "/Vault"));
        QCOMPARE(vaultURL(), std::optional<QString>(QDir::homePath() + "/Vault"));

        writeRaw(QDir::homePath() + "/plain.txt", "x");
        writeRaw(file(), R"({"vault": "~/plain.txt"})");
        // vaultPath expands the tilde whatever the path points to, while vaultURL gives nothing
        // for a plain file.
        QCOMPARE(vaultPath(), std::optional<QString>(QDir::homePath() + "/plain.txt"));
        QVERIFY(!vaultURL());

        // An empty string, a non-string and a missing key all read as no vault.
        for (const char* bad : {R"({"vault": ""})", R"({"vault": 3})", R"({"other": 1})"}) {
            writeRaw(file(), bad);
            QVERIFY2(!vaultPath(), bad);
        }
    }

    void setVaultNoneRemovesOnlyTheVault()
    {
        setVault(QStringLiteral("/home/u/Vault"));
        setAddressees({QStringLiteral("佐藤花子")});
        QCOMPARE(vaultPath(), std::optional<QString>("/home/u/Vault"));
        // Passing nullopt removes the key instead of storing a null; comparing the whole object
        // proves it.
        setVault(std::nullopt);
        QCOMPARE(fileObject(), (QJsonObject{{"宛名", QJsonArray{"佐藤花子"}}}));
    }

    // Widths are folded and blanks and invisible characters dropped before the result is judged.
    // It then needs 2 to 20 letters and none of the forbidden characters.
    void addresseeNormalisation_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored"); // empty: refused

        QTest::newRow("full-width letters, ideographic space") << u"ＹＡＭＡＤＡ　Ｔａｒｏ"_qs << u"YAMADATaro"_qs;
        QTest::newRow("full-width digits") << u"田中１２"_qs << u"田中12"_qs;
        // The half-width ﾀ and its separate voicing mark ﾞ must merge into the single letter ダ.
        QTest::newRow("half-width katakana") << u"ﾔﾏﾀﾞ ﾀﾛｳ"_qs << u"ヤマダタロウ"_qs;
        QTest::newRow("blank between family and given name") << u"山田 太郎"_qs << u"山田太郎"_qs;
        QTest::newRow("blanks at the ends and tabs") << u" \t山田\n"_qs << u"山田"_qs;
        QTest::newRow("zero-width joiner and direction mark") << u"山\u200D田\u200E"_qs << u"山田"_qs;
        QTest::newRow("no-break and thin spaces") << u"A\u00A0B\u2009C"_qs << u"ABC"_qs;
        QTest::newRow("two scalars outside the BMP") << u"😀😀"_qs << u"😀😀"_qs;
        QTest::newRow("one letter") << u"A"_qs << QString();
        // Three characters go in but one is left after removal, so the minimum applies to the
        // cleaned name.
        QTest::newRow("one letter after removal") << u"山\u200B "_qs << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("20 letters") << QString(20, u'あ') << QString(20, u'あ');
        QTest::newRow("21 letters") << QString(21, u'あ') << QString();
        QTest::newRow("21 letters with blanks inside") << QString(21, u'あ').insert(5, u' ') << QString();
        QTest::newRow("slash") << u"山田/太郎"_qs << QString();
        QTest::newRow("hash") << u"#山田"_qs << QString();
        // Folding turns ／ into /, which is then refused, so the character check has to come after
        // the folding.
        QTest::newRow("full-width slash becomes slash") << u"山田／太郎"_qs << QString();
        QTest::newRow("brackets") << u"[[山田]]"_qs << QString();
        QTest::newRow("pipe") << u"山|田"_qs << QString();
        QTest::newRow("caret") << u"山^田"_qs << QString();
        QTest::newRow("backslash") << u"山\\田"_qs << QString();
        QTest::newRow("colon") << u"様:田"_qs << QString();
        QTest::newRow("star") << u"山*田"_qs << QString();
        QTest::newRow("question mark") << u"山田?"_qs << QString();
        QTest::newRow("angle brackets") << u"<山田>"_qs << QString();
        QTest::newRow("double quote") << u"\"山田\""_qs << QString();
        QTest::newRow("single quote is fine") << u"O'Neil"_qs << u"O'Neil"_qs;
    }
    void addresseeNormalisation()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        const std::optional<QString> n = normalizedAddressee(given);
        if (stored.isEmpty())
            QVERIFY2(!n, qPrintable(n.value_or(QString())));
        else
            QCOMPARE(n, std::optional<QString>(stored));
    }

    void storingAddresseesDropsRepeatsAndKeepsTwenty()
    {
        QStringList names;
        for (int i = 0; i < 25; ++i)
            names.append(QStringLiteral("名前%1").arg(i));
        // 名前０ folds to 名前0, which also recurs in the list, and x is too short. That leaves 名前0 to
        // 名前24, cut to the first twenty, ending at 名前19. Cutting the raw list first would end at
        // 名前16.
        setAddressees(QStringList{u"名前0"_qs, u"名前０"_qs, u"x"_qs} + names);
        const QStringList stored = addressees(loadSettings());
        QCOMPARE(stored.size(), 20);
        QCOMPARE(stored.first(), u"名前0"_qs);
        QCOMPARE(stored.last(), u"名前19"_qs);

        setAddressees({});
        QVERIFY(!fileObject().contains("宛名"));
    }

    void readingAddresseesNormalisesWithoutDeduplicating()
    {
        writeRaw(file(), R"({"宛名": ["山田 太郎", "x", "山田太郎"]})");
        // Reading drops the refused x but keeps both equal names; repeats are removed when
        // storing.
        QCOMPARE(addressees(loadSettings()), (QStringList{u"山田太郎"_qs, u"山田太郎"_qs}));
        // One non-string entry voids the whole list, and a bare string below is not taken as a
        // list of one.
        writeRaw(file(), R"({"宛名": ["山田太郎", 3]})");
        QVERIFY(addressees(loadSettings()).isEmpty());
        writeRaw(file(), R"({"宛名": "山田太郎"})");
        QVERIFY(addressees(loadSettings()).isEmpty());
    }

    void namingRule()
    {
        setKeepOriginalNames(true);
        QVERIFY(keepsOriginalNames(loadSettings()));
        QCOMPARE(fileObject().value("名前の付け方").toString(), u"元のまま"_qs);
        // False is stored as the absence of the key, and an unknown word reads as false too.
        setKeepOriginalNames(false);
        QVERIFY(!fileObject().contains("名前の付け方"));
        writeRaw(file(), R"({"名前の付け方": "題から"})");
        QVERIFY(!keepsOriginalNames(loadSettings()));
    }

    void placementReadsMissingPartsAndRoundTrips()
    {
        auto read = [](const QByteArray& json) { return placement(QJsonDocument::fromJson(json).object()); };
        // A missing PDF folder takes the note folder's value. The reverse does not hold: a missing
        // note folder stays empty in the next check.
        QCOMPARE(read(R"({"置き場所": {"ノート": "紙/ノート"}})"), std::optional<Placement>({u"紙/ノート"_qs, u"紙/ノート"_qs}));
        QCOMPARE(read(R"({"置き場所": {"PDF": "添付"}})"), std::optional<Placement>({QString(), u"添付"_qs}));
        // Parts of the wrong type become empty strings and a placement still results, but a 置き場所
        // that is not an object gives none.
        QCOMPARE(read(R"({"置き場所": {"ノート": 1, "PDF": 2}})"), std::optional<Placement>({QString(), QString()}));
        QVERIFY(!read(R"({"置き場所": "紙"})"));
        QVERIFY(!read("{}"));

        setPlacement(Placement{u"ノート"_qs, u"PDF/添付"_qs});
        QCOMPARE(fileObject().value("置き場所").toObject(), (QJsonObject{{"ノート", "ノート"}, {"PDF", "PDF/添付"}}));
        QCOMPARE(placement(loadSettings()), std::optional<Placement>({u"ノート"_qs, u"PDF/添付"_qs}));
        setPlacement(std::nullopt);
        QVERIFY(!fileObject().contains("置き場所"));
    }

    void folderURLSkipsEmptyPieces()
    {
        // The leading, doubled and trailing slashes yield empty pieces, which are skipped, so the
        // leading slash does not make the folder absolute.
        QCOMPARE(folderURL(u"/紙//2024/"_qs, u"/v/Vault"_qs), u"/v/Vault/紙/2024"_qs);
        QCOMPARE(folderURL(QString(), u"/v/Vault"_qs), u"/v/Vault"_qs);
    }

    void resolvedComponentsFollowLinks()
    {
        const QString home = QDir::homePath();
        QVERIFY(QDir().mkpath(home + "/real/inner"));
        // QFile::link fails when the name is already taken, so a link left in the home folder has
        // to go first.
        QFile::remove(home + "/link");
        QVERIFY(QFile::link(home + "/real", home + "/link"));
        // The link resolves to real, the dot disappears, and the last component is kept although
        // nothing exists there.
        const QStringList viaLink = resolvedPathComponents(home + "/link/inner/./not-yet");
        QCOMPARE(viaLink, resolvedPathComponents(home + "/real/inner/not-yet"));
        QCOMPARE(viaLink.last(), u"not-yet"_qs);
        QVERIFY(!viaLink.contains(u"link"_qs));
        QVERIFY(liesInside(home + "/link/inner", home + "/real"));
        QVERIFY(!liesInside(home + "/real", home + "/link/inner"));
        // Containment goes by whole components; a plain prefix test would put realm inside real.
        QVERIFY(!liesInside(home + "/realm", home + "/real"));
        QCOMPARE(linkBreakingCharacters().size(), 5);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its generated moc code has to be included after
// the class.
ORISCA_TEST_MAIN(ObsidianSettingsTest)
#include "tst_obsidian_settings.moc"
