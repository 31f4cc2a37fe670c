/*
 * Pins which texts count as a version, how two of them compare, and how the program's own version
 * and build stamp are derived from the build's constants. validVersion passes a good text on
 * unchanged and gives nothing for a bad one; isVersion(a, b) is true only when both are valid and
 * a is the newer. versionNumbers is looser and takes texts that validVersion refuses.
 */
#include "common/test_env.h"

#include "app/version.h"
#include "build_config.h"

#include <QtConcurrent>

class VersionTest : public QObject {
    Q_OBJECT
private slots:
    // The rows mark out the rule: one to four groups of one to four ASCII digits, with single full
    // stops between them and nothing around them. The longest valid text thus has 4 × 4 digits and
    // 3 stops, 19 characters.
    void versionTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("1.2") << "1.2" << true;
        QTest::newRow("leading zeros") << "01.002" << true;
        QTest::newRow("four groups of four digits (19 chars)") << "1234.5678.9012.3456" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("1..2") << "1..2" << false;
        QTest::newRow("starts with a full stop") << ".1.2" << false;
        QTest::newRow("ends with a full stop") << "1.2." << false;
        QTest::newRow("five groups") << "1.2.3.4.5" << false;
        QTest::newRow("five digits") << "10000.1" << false;
        QTest::newRow("blank before") << " 1.2" << false;
        QTest::newRow("blank after") << "1.2 " << false;
        QTest::newRow("letter before") << "v1.2" << false;
        QTest::newRow("suffix") << "1.2-beta" << false;
        QTest::newRow("comma") << "1,2" << false;
        // Unicode counts these and the Arabic-Indic ones below as digits, so a check by
        // QChar::isDigit would let them through.
        QTest::newRow("full-width digits") << u"１.２"_qs << false;
        QTest::newRow("Arabic-Indic digits") << u"\u0661.\u0662"_qs << false;
        QTest::newRow("sign") << "+1.2" << false;
        QTest::newRow("build in brackets") << "1.2 (34)" << false;
        QTest::newRow("20 characters") << "1234.5678.9012.34567" << false;
        QTest::newRow("many characters") << QString(40, u'1') << false;
    }
    void versionTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(validVersion(text), valid ? std::optional<QString>(text) : std::nullopt);
        // A text that is not a version is never newer nor older than anything.
        if (!valid) {
            // 0 is the lowest version and 9999 is above the numbers in most rows, so a comparison
            // that read a number out of the bad text would tend to show up on one side or the
            // other.
            QVERIFY(!isVersion(text, u"0"_qs));
            QVERIFY(!isVersion(u"9999"_qs, text));
        }
    }

    void noneIsNoVersion()
    {
        QVERIFY(!validVersion(std::nullopt));
        QVERIFY(!isVersion(std::nullopt, u"1"_qs));
        QVERIFY(!isVersion(u"1"_qs, std::nullopt));
    }

    void numbers()
    {
        QCOMPARE(versionNumbers("01.2.0030"), (QList<qint64>{1, 2, 30}));
        // Empty groups are dropped, not counted as zero.
        QCOMPARE(versionNumbers("1..2."), (QList<qint64>{1, 2}));
        // Signs are read as part of the number, and a group that is no number becomes 0.
        QCOMPARE(versionNumbers("+3.-4.x"), (QList<qint64>{3, -4, 0}));
    }

    void comparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("newer");
        QTest::newRow("1.2 vs 1.2.0") << "1.2" << "1.2.0" << false;
        QTest::newRow("1.2.0 vs 1.2") << "1.2.0" << "1.2" << false;
        QTest::newRow("1.10 vs 1.9") << "1.10" << "1.9" << true;
        QTest::newRow("1.9 vs 1.10") << "1.9" << "1.10" << false;
        QTest::newRow("2 vs 1.9.9.9") << "2" << "1.9.9.9" << true;
        QTest::newRow("1.0.1 vs 1") << "1.0.1" << "1" << true;
        QTest::newRow("01.2 vs 1.2") << "01.2" << "1.2" << false;
        QTest::newRow("1.2 vs 01.2") << "1.2" << "01.2" << false;
        QTest::newRow("same") << "3.1" << "3.1" << false;
    }
    void comparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, newer);
        QCOMPARE(isVersion(a, b), newer);
    }

    void currentVersionAndStampComeFromTheBuild()
    {
        QCOMPARE(currentAppVersion(), validVersion(QString::fromUtf8(BuildConfig::appVersion)));
        // Without this line the comparison above would also pass with no version on both sides.
        QVERIFY(currentAppVersion());
        // A text with a build number is refused as a whole, not cut down to 1.2.
        QCOMPARE(VersionTesting::versionFrom("1.2 (34)"), std::nullopt);
        QCOMPARE(VersionTesting::versionFrom(nullptr), std::nullopt);
        QCOMPARE(VersionTesting::versionFrom("2.0.1"), std::optional<QString>("2.0.1"));

        QCOMPARE(buildStamp(), VersionTesting::stampFrom(BuildConfig::buildStamp, BuildConfig::buildNumber));
        // The stamp comes first, the build number stands in when the stamp is empty, and with
        // neither the result is an empty string.
        QCOMPARE(VersionTesting::stampFrom("2026-01-02", "7"), u"2026-01-02"_qs);
        QCOMPARE(VersionTesting::stampFrom("", "7"), u"7"_qs);
        QCOMPARE(VersionTesting::stampFrom("", ""), QString());
        QCOMPARE(VersionTesting::stampFrom(nullptr, nullptr), QString());
    }

    void stampIsComputedOnceForAllThreads()
    {
        QList<QFuture<const QString*>> futures;
        for (int i = 0; i < 8; ++i)
            futures.append(QtConcurrent::run([] { return &buildStamp(); }));
        // result() waits for the task. Addresses are compared because equal text could also come
        // from separate copies.
        for (auto& f : futures)
            QCOMPARE(f.result(), &buildStamp());
    }
};

ORISCA_TEST_MAIN(VersionTest)
#include "tst_version.moc"
