/*
 * Checks hexByteStrings(), which turns bytes into a list of two-digit hex strings, and
 * hardwareModelFrom(), which tries two files in turn before it falls back to the CPU architecture.
 * The model cases write their files into a temporary folder, so the results do not depend on the
 * machine; the last check asks hardwareModel() about the real one.
 */
#include "common/test_env.h"

#include "engine_bridge/fingerprint.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

class FingerprintTest : public QObject {
    Q_OBJECT

private slots:
    void digestOfEmptyInput()
    {
        const QStringList pieces = hexByteStrings(QCryptographicHash::hash({}, QCryptographicHash::Sha256));
        QCOMPARE(pieces.size(), 32);
        QCOMPARE(pieces.join(QString()),
                 QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    void everyByteHasTwoLowercaseDigits()
    {
        // The length is passed because the data starts with a zero byte, where a plain C string
        // would end.
        QCOMPARE(hexByteStrings(QByteArray("\x00\x0a\xff\x10", 4)), (QStringList { "00", "0a", "ff", "10" }));
    }

    void modelComesFromTheFirstReadableSource_data()
    {
        QTest::addColumn<QByteArray>("dmi");        // empty: no file
        QTest::addColumn<QByteArray>("deviceTree");
        QTest::addColumn<QString>("model");
        const QString cpu = QSysInfo::currentCpuArchitecture();
        QTest::newRow("dmi") << QByteArray("ThinkPad X1 Carbon Gen 9\n") << QByteArray("Pi\0", 3)
                             << QStringLiteral("ThinkPad X1 Carbon Gen 9");
        QTest::newRow("device tree") << QByteArray() << QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31)
                                     << QStringLiteral("Raspberry Pi 4 Model B Rev 1.4");
        // A first source of only white space does not count, so the second one is used. Its text
        // stops at the zero byte and is trimmed, which drops "junk".
        QTest::newRow("blank dmi") << QByteArray(" \n") << QByteArray("  Board\t\n\0junk", 15) << QStringLiteral("Board");
        QTest::newRow("neither") << QByteArray() << QByteArray() << cpu;
        QTest::newRow("invalid utf-8") << QByteArray("Model \xff X") << QByteArray() << QStringLiteral("Model \uFFFD X");
    }
    void modelComesFromTheFirstReadableSource()
    {
        QFETCH(QByteArray, dmi);
        QFETCH(QByteArray, deviceTree);
        QFETCH(QString, model);
        QTemporaryDir dir;
        const auto write = [&](const QString& name, const QByteArray& bytes) {
            // An empty value leaves the file out, so the row tests a missing source, not an empty
            // one.
            if (bytes.isEmpty())
                return;
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write("product_name", dmi);
        write("model", deviceTree);
        QCOMPARE(hardwareModelFrom(dir.filePath("product_name"), dir.filePath("model")), model);
    }

    void modelIsNeverEmpty()
    {
        QVERIFY(!hardwareModel().isEmpty());
    }
};

ORISCA_TEST_MAIN(FingerprintTest)
#include "tst_fingerprint.moc"
