// Front-matter property names: which names are refused, the problem texts,
// and the sparse form kept in obsidian.json.

#include "archive/obsidian_settings.h"
#include "archive/property_names.h"
#include "common/test_env.h"
#include "engine_bridge/engine_errors.h"

#include <QFile>
#include <QJsonDocument>

using namespace ObsidianArchive;

// Checks property names at three levels: a single typed name, a whole map of choices, and the JSON
// kept on disk. The name rows go straight to validatedPropertyName, while the problem test edits
// one map step by step, each edit clearing or replacing the trouble of the step before. The
// storage test writes through setPropertyChoices and reads the file back. The tests share one
// settings file, which init() removes before every test function and data row, so none depends on
// the order of the others.
class PropertyNamesTest : public QObject {
    Q_OBJECT

    static QJsonObject fileObject()
    {
        // An empty result becomes an empty object, so a check that a key is absent also holds when
        // there is no file at all.
        return ObsidianArchive::loadSettings().value_or(QJsonObject());
    }

private slots:
    void init() { QFile::remove(ObsidianSettings::filePath()); }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // empty: refused
        // YAML readers can take yes, Null, 0x1F, .inf, 12 and 1e3 for something other than text. "
        // -x" loses its blank and then begins with a hyphen, and the Japanese entry ends in an
        // invisible zero-width space.
        for (const char* refused : {"yes", "Null", "2024-05-01 memo", "0x1F", ".inf", "12", "1e3", " -x", "a:b",
                                    "a#b", "タグ\u200b", "", "   "})
            QTest::newRow(refused) << QString::fromUtf8(refused) << QString();
        // Digits at the head are accepted as long as the whole name is not a number or date; in
        // the next row the hyphen is inside the name, not at its head.
        QTest::newRow("2024年") << QStringLiteral("2024年") << QStringLiteral("2024年");
        QTest::newRow("ID-1") << QStringLiteral("ID-1") << QStringLiteral("ID-1");
        QTest::newRow("trimmed") << QStringLiteral("  created ") << QStringLiteral("created");
        // The limit is inclusive: 40 characters pass and 41 are refused.
        QTest::newRow("40 scalars") << QString(40, QLatin1Char('a')) << QString(40, QLatin1Char('a'));
        QTest::newRow("41 scalars") << QString(41, QLatin1Char('a')) << QString();
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        // A refusal arrives as nullopt and is compared as an empty string, which no accepted row
        // expects.
        QCOMPARE(validatedPropertyName(name).value_or(QString()), stored);
    }

    void problems()
    {
        PropertyChoices choices = defaultPropertyChoices();
        QCOMPARE(propertyNamesProblem(choices), std::nullopt);

        // Blanks alone count as an empty name, not as a forbidden one, and the text names the
        // property by its long label instead of its id.
        choices[QStringLiteral("種類")].名前 = QStringLiteral("  ");
        QCOMPARE(propertyNamesProblem(choices),
                 QStringLiteral("「紙の種類（請求書・領収書など）」の名前が空です。名前を入れるか、「入れる」を外してください。"));
        // The blank name is still in the map, so the next check reaches the duplicate only because
        // this property is switched off.
        choices[QStringLiteral("種類")].入れる = false; // left out: not looked at

        // Names clash without regard to case: "Date" and "date" are one name, and the text quotes
        // the second spelling.
        choices[QStringLiteral("発行日")].名前 = QStringLiteral("Date");
        choices[QStringLiteral("取込日")].名前 = QStringLiteral("date");
        QCOMPARE(propertyNamesProblem(choices),
                 QStringLiteral("「date」が「紙に書かれた発行日」と「取り込んだ日」の2つに付いています。別の名前にしてください。"));

        // This edit also ends the clash with "Date", leaving the colon as the one problem to
        // report.
        choices[QStringLiteral("取込日")].名前 = QStringLiteral("a:b");
        QCOMPARE(propertyNamesProblem(choices),
                 QStringLiteral("「a:b」は名前に使えません。使えない字は : # [ ] { } , & * ! | > ' \" % @ ` \\ です。"
                                "名前の頭に - ? ~ も使えません。true・null・数字だけ・日付だけの名前も使えません。"
                                "長さは40字までです。"));
    }

    void storedFormRoundTrips()
    {
        // Everything at its default stores nothing.
        setPropertyChoices(defaultPropertyChoices());
        // The key itself must be gone; an empty object under it would fail here.
        QVERIFY(!fileObject().contains(ObsidianSettings::propertyNamesKey));

        PropertyChoices choices = defaultPropertyChoices();
        choices[QStringLiteral("説明")].入れる = true;
        choices[QStringLiteral("取込日")].入れる = false;
        // The trailing blank is trimmed, which gives the default name again, so this property is
        // missing from the stored object below.
        choices[QStringLiteral("タイトル")].名前 = QStringLiteral("タイトル ");
        choices[QStringLiteral("tags")].名前 = QStringLiteral("labels");
        setPropertyChoices(choices);
        const QJsonObject stored = fileObject().value(ObsidianSettings::propertyNamesKey).toObject();
        // A switched property is stored as a bare true or false and a renamed one as its new name.
        QCOMPARE(stored, (QJsonObject{{QStringLiteral("説明"), true},
                                      {QStringLiteral("取込日"), false},
                                      {QStringLiteral("tags"), QStringLiteral("labels")}}));
        const PropertyChoices read = propertyChoices(fileObject());
        // Only true was stored; the name is filled in from the default, which equals the id.
        QCOMPARE(read[QStringLiteral("説明")], (PropertyChoice{true, QStringLiteral("説明")}));
        QCOMPARE(read[QStringLiteral("取込日")], (PropertyChoice{false, QStringLiteral("取込日")}));
        QCOMPARE(storedPropertyNames(read), stored);
        QCOMPARE(changedPropertyCount(read), 3);
        QVERIFY(!propertyNamesUnusable(fileObject()));

        // A refused choice map leaves the file as it was.
        choices[QStringLiteral("tags")].名前 = QStringLiteral("true");
        // The name "true" is refused before anything is written, as the unchanged object in the
        // next check shows.
        QVERIFY_THROWS_EXCEPTION(EngineError, setPropertyChoices(choices));
        QCOMPARE(fileObject().value(ObsidianSettings::propertyNamesKey).toObject(), stored);
    }

    void sampleNamesCountAsThreeChanges()
    {
        PropertyChoices choices = defaultPropertyChoices();
        for (auto it = samplePropertyNames().cbegin(); it != samplePropertyNames().cend(); ++it)
            choices[it.key()] = PropertyChoice{true, it.value()};
        QCOMPARE(changedPropertyCount(choices), 3); // tags keeps its own name
    }

    void unusableStoredKeys_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("unusable");
        QTest::addColumn<bool>("取込日入れる"); // as read
        // A JSON null counts as no stored choices, so the defaults apply without a complaint.
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false << true;
        QTest::newRow("an array") << QJsonValue(QJsonArray{1}) << true << true;
        // A known id takes a truth value or a name here, so the number makes the stored value
        // unusable and 取込日 falls back to its default, on.
        QTest::newRow("a number under an id")
            << QJsonValue(QJsonObject{{QStringLiteral("取込日"), 1}}) << true << true;
        QTest::newRow("a refused name")
            << QJsonValue(QJsonObject{{QStringLiteral("取込日"), QStringLiteral("null")}}) << true << true;
        // The same number under an unknown id does no harm, and the false beside it is still read.
        QTest::newRow("unknown ids are ignored")
            << QJsonValue(QJsonObject{{QStringLiteral("ほか"), 1}, {QStringLiteral("取込日"), false}}) << false
            << false;
    }
    void unusableStoredKeys()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, unusable);
        QFETCH(bool, 取込日入れる);
        // The object is built in memory, so these malformed values reach the readers without
        // passing through the store.
        const QJsonObject settings{{ObsidianSettings::propertyNamesKey, value}};
        QCOMPARE(propertyNamesUnusable(settings), unusable);
        QCOMPARE(propertyChoices(settings)[QStringLiteral("取込日")].入れる, 取込日入れる);
    }
};

// The Q_OBJECT class is declared in this source file, so its moc output is included after it.
ORISCA_TEST_MAIN(PropertyNamesTest)
#include "tst_property_names.moc"
