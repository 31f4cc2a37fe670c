// orisca-engine __py__: the archive scripts run through the engine. The tests
// run the built program on small scripts and check what the application
// relies on: arguments unparsed, output byte for byte, the exit status, and
// SIGTERM reaching the script.

#include "common/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

class PyRunnerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    static QString engine() { return OriscaTest::buildDir() + QStringLiteral("/resources/engine/orisca-engine"); }

    QString script(const QString& name, const QByteArray& body)
    {
        const QString path = dir_.path() + QLatin1Char('/') + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write script");
        f.write(body);
        return path;
    }

    struct Result {
        int status = -1;
        QByteArray output;
    };

    Result run(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardInputFile(QProcess::nullDevice());
        p.setProcessEnvironment(env);
        p.start(engine(), args);
        if (!p.waitForFinished(60000))
            qFatal("engine did not finish");
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(engine()).isExecutable());
        QVERIFY(dir_.isValid());
    }

    // Arguments that look like engine options reach the script exactly, and
    // the script's status comes back.
    void argumentsAndStatus_data()
    {
        QTest::addColumn<QStringList>("scriptArgs");
        QTest::addColumn<int>("status");
        QTest::newRow("engine-like options") << QStringList{"--pdf", "/a b/請求書.pdf", "--engine", "--dict", "x"} << 0;
        QTest::newRow("redact and reembed") << QStringList{"--redact", "detect", "--reembed", "--outdir"} << 0;
        QTest::newRow("__py__ again, empty and blank args") << QStringList{"__py__", "", " ", "-E"} << 0;
        QTest::newRow("failing script") << QStringList{"--fail"} << 7;
        QTest::newRow("no arguments") << QStringList{} << 0;
    }
    void argumentsAndStatus()
    {
        QFETCH(QStringList, scriptArgs);
        QFETCH(int, status);
        const QString s = script(QStringLiteral("args.py"),
                                 "import json, sys\n"
                                 "print(json.dumps(sys.argv[1:], ensure_ascii=False))\n"
                                 "sys.exit(7 if '--fail' in sys.argv else 0)\n");
        const Result r = run(QStringList{QStringLiteral("__py__"), s} + scriptArgs);
        QCOMPARE(r.status, status);
        const QByteArray expected = QJsonDocument(QJsonArray::fromStringList(scriptArgs)).toJson(QJsonDocument::Compact);
        // Python's json.dumps puts a blank after each comma; compare decoded.
        QCOMPARE(QJsonDocument::fromJson(r.output.trimmed()).toJson(QJsonDocument::Compact), expected);
    }

    // stdout and stderr pass through merged and unchanged: no prefix, no added
    // line, UTF-8 whatever the locale, a last line without LF kept as it is.
    void outputPassesThroughUnchanged()
    {
        const QString s = script(QStringLiteral("out.py"),
                                 "import sys\n"
                                 "sys.stdout.write('@@段階@@ 読み込み\\n')\n"
                                 "sys.stderr.write('警告: 標準エラー\\n')\n"
                                 "sys.stdout.write('{\"note\": \"ノート.md\"}\\n')\n"
                                 "sys.stdout.write('最後の行')\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("latin-1"));
        const Result r = run({QStringLiteral("__py__"), s}, env);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.output, QStringLiteral("@@段階@@ 読み込み\n警告: 標準エラー\n{\"note\": \"ノート.md\"}\n最後の行").toUtf8());
    }

    // The user's PYTHONPATH must not change what the script imports.
    void pythonEnvironmentIgnored()
    {
        QTemporaryDir evil;
        QFile mod(evil.path() + QStringLiteral("/json.py"));
        QVERIFY(mod.open(QIODevice::WriteOnly));
        mod.write("raise SystemExit('hijacked')\n");
        mod.close();
        const QString s = script(QStringLiteral("imp.py"), "import json\nprint('ok')\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), evil.path());
        const Result r = run({QStringLiteral("__py__"), s}, env);
        QCOMPARE(r.output, QByteArray("ok\n"));
        QCOMPARE(r.status, 0);
    }

    void missingScriptPath()
    {
        const Result r = run({QStringLiteral("__py__")});
        QCOMPARE(r.status, 2);
        QVERIFY(!r.output.isEmpty());
        QVERIFY(!r.output.startsWith('{') && !r.output.startsWith("@@"));
    }

    // A script file that does not exist: Python's own failure, not success.
    void scriptThatCannotBeOpened()
    {
        const Result r = run({QStringLiteral("__py__"), dir_.path() + QStringLiteral("/fehlt.py")});
        QVERIFY(r.status != 0);
    }

    // SIGTERM to the process group (as the application cancels) stops the
    // script promptly: the engine process is the script itself.
    void sigtermStopsTheScript()
    {
        const QString marker = dir_.path() + QStringLiteral("/finished");
        const QString s = script(QStringLiteral("sleep.py"),
                                 "import sys, time\nprint('started', flush=True)\ntime.sleep(30)\n"
                                 "open(sys.argv[1], 'w').write('x')\n");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(engine(), {QStringLiteral("__py__"), s, marker});
        QVERIFY(p.waitForStarted());
        QByteArray seen;
        while (!seen.contains("started") && p.waitForReadyRead(20000))
            seen += p.readAll();
        QVERIFY2(seen.contains("started"), seen.constData());
        ::kill(pid_t(p.processId()), SIGTERM);
        // The script sleeps 30 s before it writes the marker: ending without
        // the marker is ending by the signal.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(marker));
    }
};

ORISCA_TEST_MAIN(PyRunnerTest)
#include "tst_py.moc"
