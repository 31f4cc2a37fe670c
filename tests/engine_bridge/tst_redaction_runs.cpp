/*
 * Drives redaction detection and export against a scripted engine and checks the command line, the
 * result and what stays on disk. A test writes a plan of steps for the engine, then hands the
 * coroutine to finish, which waits for its end and returns an Outcome holding a value, an error
 * text or a cancel. Detection works in a folder of its own under the keeper's place, and passes it
 * to the caller on success. Export writes into a folder the caller names and leaves it there.
 * cleanup runs after each test and each data row, and demands that the keeper's place is empty.
 */
#include "common/test_env.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/redaction_runs.h"
#include "foundation/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>

using namespace EngineRunner;

namespace {

// What came of one run. At most one of value, engineError and cancelled is set, and done is set
// after it, so a reader that sees done can rely on the rest.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::optional<QString> engineError;
    bool cancelled = false;
    bool done = false;
};

// Both parameters are taken by value, so the coroutine frame owns them across every suspension. An
// exception of another type leaves done false.
template <class T>
QCoro::Task<> drive(std::shared_ptr<Outcome<T>> out, QCoro::Task<T> task)
{
    try {
        out->value = co_await std::move(task);
    } catch (const CancellationError&) {
        out->cancelled = true;
    } catch (const EngineError& e) {
        out->engineError = e.message;
    }
    out->done = true;
}

template <class T>
std::shared_ptr<Outcome<T>> finish(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, reporting through the shared out.
    drive(out, std::move(task));
    OriscaTest::waitForEnd(out->done);
    return out;
}

using OriscaTest::step;

// Builds the answer line an engine prints after detection. Placeholders such as {outdir} in
// candidates stay as they are here; the scripted engine fills them in. Compact JSON matters
// because the answer has to fit on one line.
QString redactLine(const QString& candidates, int pages = 3)
{
    return u"@@REDACT@@ "_qs
        + QString::fromUtf8(
               QJsonDocument(QJsonObject{{"stem", "請求書"}, {"candidates", candidates}, {"pages", pages}})
                   .toJson(QJsonDocument::Compact));
}

// QJsonArray's own operator+ takes a QJsonValue and would add b as one nested array. This overload
// is the exact match and joins the steps flat: two steps plus three give five.
QJsonArray operator+(QJsonArray a, const QJsonArray& b)
{
    for (const auto& v : b)
        a.append(v);
    return a;
}

const QString detectFailed = u"黒く塗る場所を探せませんでした。元のPDFはそのまま残っています。"_qs;
const QString applyFailed = u"黒く塗ったPDFを作れませんでした。元のPDFはそのまま残っています。"_qs;

} // namespace

class TestRedactionRuns : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<作業場所の係> keeper;
    QString input;

    void plan(const QJsonArray& steps) { OriscaTest::setScriptedEnginePlan(root->path(), steps); }

    // QDir::System makes dangling links and FIFOs show up too, so a leftover of that kind also
    // fails cleanup.
    QStringList workFolders() const
    {
        return QDir(keeper->置き場()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    }

    // Steps that write what a successful detection leaves behind: the candidates file and one page
    // image.
    QJsonArray candidatesWritten() const
    {
        return {QJsonObject{{"write", "_work/{stem}/candidates.json"}, {"text", "{}"}},
                QJsonObject{{"write", "_work/{stem}/img/page1.png"}, {"text", "PNG"}}};
    }

private slots:
    void init()
    {
        OriscaTest::prepareScriptedEngineRoom(root, keeper);
        input = root->path() + QStringLiteral("/請求書.pdf");
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ORIGINAL");
    }

    // Failed detections must have removed their folder by now, and a test whose detection
    // succeeded must have removed it itself.
    void cleanup()
    {
        QCOMPARE(workFolders(), QStringList());
        keeper.reset();
        root.reset();
    }

    void commandLines()
    {
        QCOMPARE(redactDetectCommand(u"/a/x.pdf"_qs, u"/w"_qs),
                 (QStringList{"/a/x.pdf", "--outdir", "/w", "--keep-work", "--redact", "detect"}));
        QCOMPARE(redactApplyCommand(u"/a/x.pdf"_qs, u"/w"_qs, u"/w/boxes.json"_qs),
                 (QStringList{"/a/x.pdf", "--outdir", "/w", "--keep-work", "--redact", "apply", "--redact-boxes",
                              "/w/boxes.json"}));
    }

    void detectionHandsOverItsFolderAndTakesTheLastAnswer()
    {
        const QString record = root->path() + u"/argv.json"_qs;
        // Two answers are printed. The first names a file nobody wrote and 1 page, the second the
        // real file and 3 pages, so the checks below hold only if the last one counts.
        plan(QJsonArray{step("record", record), step("print", u"@@PROGRESS@@ render 1 3"_qs)} + candidatesWritten()
             + QJsonArray{step("print", redactLine(u"{outdir}/_work/{stem}/missing.json"_qs, 1)),
                          step("print", redactLine(u"{outdir}/_work/{stem}/candidates.json"_qs, 3))});
        QList<Progress> reports;
        const auto out = finish(detectRedaction(input, [&](const Progress& p) { reports << p; }, Cancellation::none(),
                                                keeper.get()));
        QVERIFY2(out->value, qPrintable(out->engineError.value_or(QString())));
        const RedactDetection& d = *out->value;
        QCOMPARE(QFileInfo(d.temp).absolutePath(), keeper->置き場());
        QVERIFY(QFileInfo(d.temp).fileName().startsWith(u"orisca-redact-"_qs));
        QCOMPARE(d.candidatesFile, d.temp + u"/_work/請求書/candidates.json"_qs);
        QCOMPARE(d.pages, qint64(3));
        QVERIFY(QFileInfo::exists(d.temp + u"/_work/請求書/img/page1.png"_qs));
        // Only the progress line is reported; the two answer lines do not reach the callback.
        QCOMPARE(reports.size(), 1);

        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray argv = QJsonDocument::fromJson(f.readAll()).object().value("argv").toArray();
        QCOMPARE(argv.toVariantList(),
                 (QVariantList{input, "--outdir", d.temp, "--keep-work", "--redact", "detect"}));

        // The folder now belongs to the caller.
        QVERIFY(removeItemNoFollow(d.temp));
    }

    void detectionFailures_data()
    {
        QTest::addColumn<QJsonArray>("steps");
        QTest::addColumn<QString>("message");
        // Files and answer are both in order here, so the exit code alone must turn the run into a
        // failure.
        QTest::newRow("non-zero exit") << (candidatesWritten()
                                           + QJsonArray{step("print", redactLine(u"{outdir}/_work/{stem}/candidates.json"_qs)),
                                                        step("exit", 1)})
                                       << detectFailed;
        QTest::newRow("no answer") << candidatesWritten() << detectFailed;
        QTest::newRow("answer that does not decode") << QJsonArray{step("print", u"@@REDACT@@ {\"stem\":1}"_qs)}
                                                     << detectFailed;
        QTest::newRow("candidates file missing")
            << QJsonArray{step("print", redactLine(u"{outdir}/_work/{stem}/candidates.json"_qs))} << detectFailed;
        // The path starts inside the run folder but climbs two levels out of it, so comparing the
        // beginning of the text would not be enough.
        QTest::newRow("candidates outside the run folder")
            << QJsonArray{step("print", redactLine(u"{outdir}/../../plan.json"_qs))} << detectFailed;
        // The name lies inside the run folder while its target lies outside, which shows only when
        // the link itself is looked at.
        QTest::newRow("candidates through a link")
            << QJsonArray{QJsonObject{{"link", "c.json"}, {"to", "/etc/hostname"}},
                          step("print", redactLine(u"{outdir}/c.json"_qs))}
            << detectFailed;
    }
    void detectionFailures()
    {
        QFETCH(QJsonArray, steps);
        QFETCH(QString, message);
        plan(steps);
        const auto out = finish(detectRedaction(input, {}, Cancellation::none(), keeper.get()));
        QCOMPARE(out->engineError, std::optional<QString>(message));
    }

    // Each case ends before an engine run, and none may leave a work folder.
    void detectionBeforeTheEngine()
    {
        plan(candidatesWritten());
        auto out = finish(detectRedaction(root->path() + u"/gone.pdf"_qs, {}, Cancellation::none(), keeper.get()));
        QCOMPARE(out->engineError, std::optional<QString>(u"入力ファイルが存在しません: gone.pdf"_qs));
        // A FIFO exists, so the check for a missing file lets it pass, yet opening it for reading
        // would block until a writer came.
        const QString fifo = root->path() + u"/fifo.pdf"_qs;
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        out = finish(detectRedaction(fifo, {}, Cancellation::none(), keeper.get()));
        QCOMPARE(out->engineError, std::optional<QString>(EngineTexts::inputNotRegularLead + u"fifo.pdf"_qs));
        QVERIFY(workFolders().isEmpty());

        // A cancel given before the start surfaces as CancellationError, unlike one given during
        // the run, which ends in the detection error text.
        Cancellation cancelled;
        cancelled.cancel();
        out = finish(detectRedaction(input, {}, cancelled, keeper.get()));
        QVERIFY(out->cancelled);

        // This comes last because the resources folder is a global setting, and with it pointing
        // nowhere no engine can be found.
        Paths::setResourcesFolder(root->path() + u"/nowhere"_qs);
        out = finish(detectRedaction(input, {}, Cancellation::none(), keeper.get()));
        QCOMPARE(out->engineError, std::optional<QString>(EngineTexts::engineMissing));
        const auto applied = finish(applyRedaction(input, root->path(), root->path() + u"/boxes.json"_qs));
        QCOMPARE(applied->engineError, std::optional<QString>(EngineTexts::engineMissing));
    }

    // The phase line triggers the callback, which cancels; the engine then waits for its signal,
    // so the run ends only if the cancel reaches it. The captured copy and the one passed in must
    // share their state for that.
    void detectionCancelledWhileRunning()
    {
        plan(candidatesWritten()
             + QJsonArray{step("print", u"@@PHASE@@ render"_qs), step("wait_for_term", QJsonArray{})});
        Cancellation cancellation;
        const auto out = finish(detectRedaction(
            input, [cancellation](const Progress&) { cancellation.cancel(); }, cancellation, keeper.get()));
        QCOMPARE(out->engineError, std::optional<QString>(detectFailed));
    }

    // The result path is the folder plus the input's base name and the suffix: 請求書.pdf becomes
    // 請求書_墨消し.pdf.
    void exportWritesIntoTheGivenFolderAndRemovesNothing()
    {
        const QString folder = root->path() + u"/detected"_qs;
        QVERIFY(QDir().mkpath(folder));
        const QString record = root->path() + u"/argv.json"_qs;
        plan({step("record", record), QJsonObject{{"write", "{stem}_墨消し.pdf"}, {"text", "BLACK"}}});
        const auto out = finish(applyRedaction(input, folder, folder + u"/boxes.json"_qs));
        QCOMPARE(out->value, std::optional<QString>(folder + u"/請求書_墨消し.pdf"_qs));
        QFile f(record);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(f.readAll()).object().value("argv").toArray().toVariantList(),
                 (QVariantList{input, "--outdir", folder, "--keep-work", "--redact", "apply", "--redact-boxes",
                               folder + u"/boxes.json"_qs}));
        QVERIFY(QFileInfo::exists(folder));
    }

    void exportFailures_data()
    {
        QTest::addColumn<QJsonArray>("steps");
        QTest::addColumn<bool>("inputThere");
        QTest::newRow("non-zero exit") << QJsonArray{QJsonObject{{"write", "{stem}_墨消し.pdf"}, {"text", "B"}},
                                                     step("exit", 1)}
                                       << true;
        // Exit code 0 is not taken as proof; the expected file must exist as well.
        QTest::newRow("exit 0 without output") << QJsonArray{step("print", u"done?"_qs)} << true;
        QTest::newRow("output under the wrong name")
            << QJsonArray{QJsonObject{{"write", "{stem}.pdf"}, {"text", "B"}}} << true;
        // The input is not checked: the engine's failure shows it.
        QTest::newRow("missing input") << QJsonArray{step("exit", 1)} << false;
    }
    // After a failure the folder must still be there, since it holds the caller's detection and a
    // new attempt may need it.
    void exportFailures()
    {
        QFETCH(QJsonArray, steps);
        QFETCH(bool, inputThere);
        if (!inputThere)
            QFile::remove(input);
        const QString folder = root->path() + u"/detected"_qs;
        QVERIFY(QDir().mkpath(folder));
        plan(steps);
        const auto out = finish(applyRedaction(input, folder, folder + u"/boxes.json"_qs));
        QCOMPARE(out->engineError, std::optional<QString>(applyFailed));
        QVERIFY(QFileInfo::exists(folder));
    }
};

ORISCA_TEST_MAIN(TestRedactionRuns)
#include "tst_redaction_runs.moc"
