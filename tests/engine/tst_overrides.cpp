// The engine's replacements of library functions (outside/engine/overrides)
// against the libraries installed here: libtesseract still calls each one
// through its PLT, imports exactly the OpenMP entry points the engine
// defines, and binds every one to the engine at run time; and the engine's
// text is byte for byte that of the plain engine built without any
// replacement and without its own 8-bit matrix routine.

#include "common/test_env.h"
#include "conversion_test_support.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace ConversionTest;

namespace {

const QString loadUniversal = QStringLiteral("_ZN9tesseract13UnicharAmbigs13LoadUniversalERKNS_10UNICHARSETEPS1_");

QString output(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAll());
}

// The file the engine loads libtesseract from.
QString tesseractLibrary()
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("libtesseract\\S* => (\\S+)")).match(output(QStringLiteral("ldd"), {enginePath()}));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString plainEnginePath()
{
    return OriscaTest::buildDir() + QStringLiteral("/tests/engine-plain/orisca-engine-plain");
}

} // namespace

class OverridesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replacementsReachTheLibrary_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("definedByTheLibrary"); // reached through its own PLT
        for (const char* name : {"GOMP_parallel", "GOMP_parallel_sections", "GOMP_sections_next", "GOMP_sections_end_nowait"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
        QTest::newRow("pixWriteMem") << QStringLiteral("pixWriteMem") << false;
        QTest::newRow("pixReadMem") << QStringLiteral("pixReadMem") << false;
        QTest::newRow("LoadUniversal") << loadUniversal << true;
    }
    void replacementsReachTheLibrary()
    {
        if (!ORISCA_ENGINE_OVERRIDES)
            QSKIP("the engine is built without its replacements of library functions");
        QFETCH(QString, symbol);
        QFETCH(bool, definedByTheLibrary);
        const QString library = tesseractLibrary();
        QVERIFY2(!library.isEmpty(), "the engine does not load libtesseract");
        QCOMPARE(OriscaTest::functionsTheEngineLacks({symbol}), QStringList());
        if (definedByTheLibrary) {
            // A call inside the library reaches another definition only
            // through a PLT slot of its own.
            const QString relocations = output(QStringLiteral("readelf"), {QStringLiteral("-rW"), library});
            QVERIFY2(QRegularExpression(QStringLiteral("JUMP_SLOT\\s+\\S+\\s+") + QRegularExpression::escape(symbol)).match(relocations).hasMatch(),
                     "libtesseract calls it inside itself: the replacement would never run");
        } else {
            const QString imports = output(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--undefined-only"), library});
            QVERIFY2(QRegularExpression(QStringLiteral("\\sU ") + QRegularExpression::escape(symbol) + QStringLiteral("(@|$)"),
                                        QRegularExpression::MultilineOption)
                         .match(imports)
                         .hasMatch(),
                     "libtesseract no longer imports it");
        }
        // At run time libtesseract's reference binds to the engine.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_BIND_NOW"), QStringLiteral("1"));
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("bindings"));
        const QString bindings = output(enginePath(), {}, env);
        const QRegularExpression binding(QStringLiteral("binding file \\S*libtesseract\\S* \\[0\\] to (\\S+) \\[0\\]: normal symbol `")
                                         + QRegularExpression::escape(symbol) + QStringLiteral("'"));
        const QRegularExpressionMatch m = binding.match(bindings);
        QVERIFY2(m.hasMatch(), "libtesseract's reference was not bound");
        QCOMPARE(QFileInfo(m.captured(1)).fileName(), QStringLiteral("orisca-engine"));
    }

    // A construct that needs another entry point (GOMP_sections_end,
    // GOMP_loop_*, …) would start a real team inside a serial region.
    void tesseractImportsExactlyTheOpenMpEntryPointsTheEngineDefines()
    {
        if (!ORISCA_ENGINE_OVERRIDES)
            QSKIP("the engine is built without its replacements of library functions");
        const QString imports = output(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--undefined-only"), tesseractLibrary()});
        QStringList gomp;
        QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("\\sU (GOMP_\\w+)")).globalMatch(imports);
        while (it.hasNext())
            gomp << it.next().captured(1);
        gomp.sort();
        QCOMPARE(gomp, (QStringList{QStringLiteral("GOMP_parallel"), QStringLiteral("GOMP_parallel_sections"), QStringLiteral("GOMP_sections_end_nowait"),
                                    QStringLiteral("GOMP_sections_next")}));
    }

    // Same text, byte for byte, from the engine and from the plain engine
    // (no replacement, no own matrix routine: the path of a processor
    // without AVX-512 VNNI), on a horizontal and a vertical page.
    void plainEngineGivesTheSameText()
    {
        QVERIFY(QFile::exists(plainEnginePath()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString pdf = dir.filePath(QStringLiteral("比べる.pdf"));
        QVERIFY(writeImagePdf(pdf, {renderPage(PageSpec{{QStringLiteral("設定ファイルはLinuxの/etc以下にあります。"),
                                                         QStringLiteral("会議は午後三時から第二会議室で行います。")},
                                                        {}, {}},
                                               false, 0.4, 31),
                                    renderPage(PageSpec{{}, {QStringLiteral("春の訪れとともに桜が咲き始めました"), QStringLiteral("川沿いの道には多くの人が集まります")}, {}},
                                               true, -0.3, 32)}));
        QStringList texts;
        for (const QString& engine : {enginePath(), plainEnginePath()}) {
            const QString out = dir.filePath(QFileInfo(engine).dir().dirName());
            QVERIFY(QDir().mkpath(out));
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(engine, {pdf, QStringLiteral("--outdir"), out, QStringLiteral("--keep-work"), QStringLiteral("--txt")});
            QVERIFY(p.waitForFinished(300000));
            QVERIFY2(p.exitCode() == 0, p.readAll().constData());
            QFile txt(out + QStringLiteral("/比べる.txt"));
            QVERIFY(txt.open(QIODevice::ReadOnly));
            texts << QString::fromUtf8(txt.readAll()) + pdftotext(out + QStringLiteral("/比べる_OCR.pdf"));
        }
        QVERIFY(!normalized(texts[0]).isEmpty());
        QCOMPARE(texts[1], texts[0]);
    }
};

ORISCA_TEST_MAIN(OverridesTest)
#include "tst_overrides.moc"
