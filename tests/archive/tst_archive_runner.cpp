// The archive script runner and the name proposals, against a scripted
// stand-in for the archive script (tests/fixtures/archive/scripted_archive.py):
// which program runs it, the command lines, phase and progress lines, the
// result line and the end-of-run rules, cancelling, and the work folder.

#include "archive/archive_runner.h"
#include "archive/name_proposals.h"
#include "archive/obsidian_settings.h"
#include "common/test_env.h"
#include "engine_bridge/engine_errors.h"
#include "foundation/paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

using namespace ObsidianArchive;

namespace {

// Collects how one archive() call ended. drive() fills it while run() polls it; both hold it
// through a shared pointer, so it stays valid for the coroutine even if run() gives up waiting.
struct Result {
    std::optional<Outcome> outcome;
    // The message of an EngineError. A cancelled run leaves this empty and sets the flag below
    // instead.
    std::optional<QString> error;
    bool cancelled = false;
    QList<EngineRunner::Progress> progress;
    bool done = false;
};

// Turns the three endings of archive() (a value, a cancellation, an engine error) into fields that
// a test can read. The parameters are taken by value because a suspended coroutine would be left
// with dangling references once the caller's temporaries are gone.
QCoro::Task<> drive(std::shared_ptr<Result> out, QString pdf, QStringList photos, std::optional<QString> name,
                    Cancellation cancellation)
{
    const EngineRunner::ProgressFunction progress = [out](const EngineRunner::Progress& p) { out->progress << p; };
    try {
        auto task = archive(pdf, photos, name, progress, cancellation);
        out->outcome = co_await std::move(task);
    } catch (const CancellationError&) {
        out->cancelled = true;
    } catch (const EngineError& e) {
        out->error = e.message;
    }
    // Set last, so that a loop waiting for it finds the other fields complete.
    out->done = true;
}

// Lets a test call a coroutine as if it were an ordinary function, by running the event loop until
// the value arrives. If none arrives in time, value() throws std::bad_optional_access.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 20000)
{
    // The outer optional means "not finished yet". That keeps it apart from a finished task whose
    // own value is an empty optional, as with the name proposals for a PDF.
    auto result = std::make_shared<std::optional<T>>();
    // The lambda captures nothing and gets its data as parameters: parameters are kept in the
    // coroutine frame, while captures would live in the lambda object.
    auto waiter = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> r) -> QCoro::Task<> {
        *r = co_await std::move(t);
    };
    auto running = waiter(std::move(task), result);
    QElapsedTimer clock;
    clock.start();
    while (!result->has_value() && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    return result->value();
}

} // namespace

// Each test writes a plan of steps, starts the runner and looks at the Result, and often at
// record.json, where the scripted script leaves its arguments, working folder and standard input.
// Resources, vault and plan all lie in a temporary folder that is new for each test, so a test
// changes what the runner finds simply by adding or removing files.
class ArchiveRunnerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Given to Paths::setResourcesFolder() in init(); the parts and the engine are looked up below
    // it.
    QString resources_;
    QString vault_;
    // The scripted script learns this path from an environment variable, so it never shows up in
    // the command lines under test.
    QString plan_;

    QString path(const QString& relative) const { return dir_->path() + QLatin1Char('/') + relative; }

    // Replaces the whole plan, which then holds for every later run until the next call.
    // Placeholders such as {vault} and {cwd} are written out as they stand.
    void setPlan(const QJsonArray& steps)
    {
        OriscaTest::writeFile(plan_, QJsonDocument(steps).toJson());
    }

    // Runs archive() to its end, or for at most 20 seconds. After a timeout the Result has neither
    // outcome nor error, so checks that expect one of them fail instead of hanging. whileRunning
    // is called about every 10 ms and is the place to cancel in the middle of a run.
    std::shared_ptr<Result> run(const QString& pdf, const QStringList& photos = {},
                                const std::optional<QString>& name = std::nullopt,
                                Cancellation cancellation = Cancellation::none(),
                                const std::function<void(const Result&)>& whileRunning = {})
    {
        auto out = std::make_shared<Result>();
        auto task = drive(out, pdf, photos, name, cancellation);
        QElapsedTimer clock;
        clock.start();
        while (!out->done && clock.elapsed() < 20000) {
            if (whileRunning)
                whileRunning(*out);
            // Waiting this way keeps the event loop turning; a plain sleep would block the
            // coroutine and the signals of the process it waits for.
            QTest::qWait(10);
        }
        return out;
    }

    // Gives an empty object when no plan step wrote a record, which recordedArgs() turns into an
    // empty list.
    QJsonObject recorded() const
    {
        QFile f(path(QStringLiteral("record.json")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    QStringList recordedArgs() const
    {
        QStringList args;
        for (const QJsonValue& v : recorded().value(QStringLiteral("argv")).toArray())
            args << v.toString();
        return args.mid(1); // the script's own path comes first
    }

    // An "engine" that hands a __py__ run to the system's python.
    void installPyEngine()
    {
        QDir().mkpath(resources_ + QStringLiteral("/engine"));
        // Any other first argument ends with exit code 2, so a call without __py__ cannot pass
        // unnoticed. The shift removes that word before Python sees it, and exec puts Python in
        // the place of the shell, so signals reach it directly.
        OriscaTest::writeScript(resources_ + QStringLiteral("/engine/orisca-engine"),
                                "#!/bin/sh\n[ \"$1\" = __py__ ] || exit 2\nshift\nexec /usr/bin/python3 \"$@\"\n");
    }

private slots:
    // Runs before each test function and each data row. The resources folder, Python candidates,
    // vault and environment variable are settings of the whole process, so they are set again here
    // to undo what an earlier test changed.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        resources_ = path(QStringLiteral("resources"));
        vault_ = path(QStringLiteral("vault"));
        plan_ = path(QStringLiteral("plan.json"));
        QVERIFY(QDir().mkpath(vault_));
        QFile script(OriscaTest::fixturesDir() + QStringLiteral("/archive/scripted_archive.py"));
        QVERIFY(script.open(QIODevice::ReadOnly));
        // Copied under the name archive_drop.py in the resources folder, so that the runner picks
        // up the scripted script as if it were the real one.
        OriscaTest::writeFile(resources_ + QStringLiteral("/archive-drop/archive_drop.py"), script.readAll());
        // Empty files are enough, since these parts are only looked for and named on the command
        // line. The engine, Plakett and shrink_pdf.py are left out on purpose here; tests that
        // need them add them.
        for (const char* part : {"archive-drop/Textrum", "p1/structured.py", "obsidian-note/make_note.py"})
            OriscaTest::writeFile(resources_ + QLatin1Char('/') + QString::fromUtf8(part), "");
        Paths::setResourcesFolder(resources_);
        setPythonCandidates({QStringLiteral("/usr/bin/python3")});
        ObsidianArchive::setVault(vault_);
        qputenv("ORISCA_SCRIPTED_ARCHIVE_PLAN", QFile::encodeName(plan_));
        OriscaTest::writeFile(path(QStringLiteral("paper.pdf")), "%PDF-1.4\n");
    }

    void runnerAndPresence()
    {
        // No engine: the first executable python3, the script right after it.
        OriscaTest::writeScript(path(QStringLiteral("py1")), "#!/bin/sh\n");
        OriscaTest::writeScript(path(QStringLiteral("py2")), "#!/bin/sh\n");
        // The first candidate does not exist and is passed over; py1 then wins over py2 by its
        // position in the list.
        setPythonCandidates({path(QStringLiteral("none")), path(QStringLiteral("py1")), path(QStringLiteral("py2"))});
        QCOMPARE(scriptRunner(), (ScriptRunner{path(QStringLiteral("py1")), {}}));

        // An engine file that exists is the runner, executable or not.
        setPythonCandidates({});
        QVERIFY(!scriptRunner());
        QVERIFY(!toolsPresent() && !namingToolsPresent());
        QCOMPARE(missingParts(), QStringList{ArchiveTexts::runnerMissingPart});
        OriscaTest::writeFile(resources_ + QStringLiteral("/engine/orisca-engine"), "");
        // The engine needs __py__ ahead of the script path, so the word is part of the runner. A
        // plain python3 has no such leading argument.
        QCOMPARE(scriptRunner(), (ScriptRunner{resources_ + QStringLiteral("/engine/orisca-engine"),
                                               {QStringLiteral("__py__")}}));
        QVERIFY(toolsPresent() && canArchive());

        // Missing parts in their order; the name-only run needs no note maker.
        QFile::remove(resources_ + QStringLiteral("/obsidian-note/make_note.py"));
        QVERIFY(!toolsPresent() && namingToolsPresent());
        QFile::remove(resources_ + QStringLiteral("/archive-drop/Textrum"));
        // The note maker was removed first, yet the reader is listed first: the order is fixed and
        // does not depend on how the parts went missing.
        QCOMPARE(missingParts(), (QStringList{Resources::textReader, Resources::noteMaker}));
        const auto r = run(path(QStringLiteral("paper.pdf")));
        // With parts missing the run ends in an error the caller can show, and not in an empty
        // outcome.
        QCOMPARE(r->error, ArchiveTexts::toolsMissing);

        ObsidianArchive::setVault(path(QStringLiteral("paper.pdf"))); // a file, not a folder
        QVERIFY(!canArchive());
    }

    void commandLineWorkFolderAndInput()
    {
        // toolsPresent() does not ask for these two parts. They are added here because the
        // expected command line has --shrink and --photo.
        OriscaTest::writeFile(resources_ + QStringLiteral("/obsidian-note/shrink_pdf.py"), "");
        OriscaTest::writeFile(resources_ + QStringLiteral("/archive-drop/Plakett"), "");
        // The note is written before the result line names it, because a note that is not on disk
        // gives no outcome.
        setPlan({QJsonObject{{QStringLiteral("record"), path(QStringLiteral("record.json"))}},
                 QJsonObject{{QStringLiteral("write"), QStringLiteral("{vault}/n.md")}},
                 QJsonObject{{QStringLiteral("print"), QStringLiteral("{\"note\":\"{vault}/n.md\"}")}}});
        const QString first = path(QStringLiteral("a.jpg"));
        // The slashes and the line feed are taken out of the name while the blanks and the colon
        // stay, so " ../../x\n: y " becomes " ....x: y ". Its dots survive because a blank comes
        // before them; compare ".hidden" further down.
        const auto r = run(first, {path(QStringLiteral("b.jpg")), path(QStringLiteral("c.jpg"))},
                           QStringLiteral(" ../../x\n: y "));
        QVERIFY2(r->outcome, qPrintable(r->error.value_or(QString())));
        // The first picture goes in as --pdf although it is a jpg, and each further one gets its
        // own --also, in the order given. The name is joined to its option in a single argument.
        QCOMPARE(recordedArgs(),
                 (QStringList{QStringLiteral("--pdf"), first, QStringLiteral("--vault"), vault_,
                              QStringLiteral("--reader"), resources_ + QStringLiteral("/archive-drop/Textrum"),
                              QStringLiteral("--structured"), resources_ + QStringLiteral("/p1/structured.py"),
                              QStringLiteral("--make-note"), resources_ + QStringLiteral("/obsidian-note/make_note.py"),
                              QStringLiteral("--shrink"), resources_ + QStringLiteral("/obsidian-note/shrink_pdf.py"),
                              QStringLiteral("--photo"), resources_ + QStringLiteral("/archive-drop/Plakett"),
                              QStringLiteral("--also"), path(QStringLiteral("b.jpg")), QStringLiteral("--also"),
                              path(QStringLiteral("c.jpg")), QStringLiteral("--name= ....x: y ")}));
        // The script ran in a work folder of its own, removed afterwards,
        // with nothing to read on its standard input.
        const QString cwd = recorded().value(QStringLiteral("cwd")).toString();
        // Checks where the folder lay by its recorded path only, since it is already gone when
        // run() returns.
        QVERIFY2(cwd.startsWith(Paths::workPlaceBase() + QStringLiteral("/orisca-書庫-")), qPrintable(cwd));
        QVERIFY(!QFileInfo::exists(cwd));
        QCOMPARE(recorded().value(QStringLiteral("stdin")).toString(), QString());

        // A name of blanks only is not passed; a cleaned name keeps its blanks.
        run(path(QStringLiteral("paper.pdf")), {}, QStringLiteral(" \n "));
        // The plan is unchanged, so this run has overwritten record.json. A record left from the
        // first run would still contain --name and fail here.
        QVERIFY(!recordedArgs().join(QLatin1Char('\n')).contains(QStringLiteral("--name")));
        // The leading dot, the backslash and the control character are all removed.
        QCOMPARE(cleanedScriptName(QStringLiteral(".hidden\\name\x01")), QStringLiteral("hiddenname"));
        QCOMPARE(int(cleanedScriptName(QString(300, QChar(0x540D))).size()), scriptNameLimit);
    }

    void phasesAndProgress()
    {
        // Seven steps, but four reports: the same phase again with a trailing blank, and the phase
        // whose text is JSON, add nothing. The last step creates the note, so the missing outcome
        // below cannot be blamed on a missing file.
        setPlan({QJsonObject{{QStringLiteral("print"), QStringLiteral("@@段階@@ 変換")}},
                 QJsonObject{{QStringLiteral("print"), QStringLiteral("@@段階@@ 変換 ")}},
                 QJsonObject{{QStringLiteral("print"), QStringLiteral("@@段階@@ {\"note\":\"{vault}/n.md\"}")}},
                 QJsonObject{{QStringLiteral("print"), QStringLiteral("@@PHASE@@ ocr")}},
                 QJsonObject{{QStringLiteral("print"), QStringLiteral("@@PROGRESS@@ stats 1 1")}},
                 QJsonObject{{QStringLiteral("print"), QStringLiteral("@@段階@@ ノート")}},
                 QJsonObject{{QStringLiteral("write"), QStringLiteral("{vault}/n.md")}}});
        const auto r = run(path(QStringLiteral("paper.pdf")));
        QCOMPARE(r->error, ArchiveTexts::notFiled); // the JSON after a phase marker is no result line
        QCOMPARE(r->progress.size(), 4);
        QCOMPARE(r->progress[0], (EngineRunner::Progress{QStringLiteral("文字を読み取ります…"), 0.05}));
        QCOMPARE(r->progress[1].label, QStringLiteral("文字を読み取り中…"));
        // The engine's own progress is fitted into the stretch from 0.05 to 0.90. The ocr phase
        // counts as 0.052 of it, so the bar stands at 0.05 + 0.85 × 0.052 = 0.0942.
        QVERIFY(qFuzzyCompare(r->progress[1].fraction, 0.05 + 0.85 * 0.052));
        // "stats 1 1" is the finished end of that stretch: 0.05 + 0.85 = 0.90.
        QVERIFY(qFuzzyCompare(r->progress[2].fraction, 0.90));
        QCOMPARE(r->progress[3], (EngineRunner::Progress{QStringLiteral("ノートを作っています…"), 0.96}));
    }

    // How the end of a run is judged.
    void endOfRun_data()
    {
        QTest::addColumn<QJsonArray>("plan");
        QTest::addColumn<QString>("noteName");
        QTest::addColumn<QString>("error");
        // Writing the note and announcing it are separate steps, so that a row can use one without
        // the other.
        const QJsonObject write{{QStringLiteral("write"), QStringLiteral("{vault}/2024/紙.md")}};
        const QJsonObject note{{QStringLiteral("print"), QStringLiteral("{\"note\":\"{vault}/2024/紙.md\"}")}};
        // A note that was announced and is really there outranks the exit code.
        QTest::newRow("result line, then exit 1")
            << QJsonArray{write, note, QJsonObject{{QStringLiteral("exit"), 1}}} << QStringLiteral("紙.md")
            << QString();
        // "raw" prints without a line feed, so the text still waiting at the end of the output has
        // to be read as a line too.
        QTest::newRow("last line without a line feed")
            << QJsonArray{write, QJsonObject{{QStringLiteral("raw"), QStringLiteral("{\"note\":\"{vault}/2024/紙.md\"}")}}}
            << QStringLiteral("紙.md") << QString();
        QTest::newRow("result line printed, then a crash before the note was written")
            << QJsonArray{note, QJsonObject{{QStringLiteral("crash"), true}}} << QString() << ArchiveTexts::notFiled;
        QTest::newRow("the script's own error text")
            << QJsonArray{QJsonObject{{QStringLiteral("print"), QStringLiteral("{\"error\":\"PDFを開けませんでした\"}")}}}
            << QString() << QStringLiteral("PDFを開けませんでした");
        QTest::newRow("exit 0 without a result line")
            << QJsonArray{QJsonObject{{QStringLiteral("print"), QStringLiteral("ok")}}} << QString()
            << ArchiveTexts::notFiled;
        // The note does exist when it is announced, but in the work folder, so it does not count
        // as filed.
        QTest::newRow("a note outside the vault")
            << QJsonArray{QJsonObject{{QStringLiteral("write"), QStringLiteral("{cwd}/紙.md")}},
                          QJsonObject{{QStringLiteral("print"), QStringLiteral("{\"note\":\"{cwd}/紙.md\"}")}}}
            << QString() << ArchiveTexts::notFiled;
    }
    // init() runs for each row, so a 紙.md filed by an earlier row cannot make the crash row
    // succeed.
    void endOfRun()
    {
        QFETCH(QJsonArray, plan);
        QFETCH(QString, noteName);
        QFETCH(QString, error);
        setPlan(plan);
        const auto r = run(path(QStringLiteral("paper.pdf")));
        QCOMPARE(r->outcome ? r->outcome->noteName : QString(), noteName);
        QCOMPARE(r->error.value_or(QString()), error);
    }

    void cancellingTerminatesTheWholeGroup()
    {
        const QString ticks = path(QStringLiteral("ticks"));
        // The script starts a child that keeps writing to the ticks file, then waits to be
        // terminated and prints an error line on its way out.
        setPlan({QJsonObject{{QStringLiteral("child"), ticks}},
                 QJsonObject{{QStringLiteral("wait_for_term"), QJsonArray{QStringLiteral("{\"error\":\"止めました\"}")}}}});
        // run() takes a copy, yet cancelling this one reaches the runner: copies share their
        // state.
        const Cancellation cancellation;
        const auto r = run(path(QStringLiteral("paper.pdf")), {}, std::nullopt, cancellation, [&](const Result&) {
            // Waits for the file, so that the child is surely running when the cancel comes; the
            // second condition keeps it to a single cancel.
            if (QFileInfo::exists(ticks) && !cancellation.isCancelled())
                cancellation.cancel();
        });
        QVERIFY(r->cancelled);
        // The error line printed during termination must not turn a cancel into a failure.
        QVERIFY(!r->error);
        // The grandchild went with the script: the file stops growing.
        QTest::qWait(300);
        // Taken only after a pause, so that a last write still under way is not mistaken for
        // growth.
        const qint64 size = QFileInfo(ticks).size();
        QTest::qWait(300);
        QCOMPARE(QFileInfo(ticks).size(), size);

        // Cancelled before the start: nothing runs.
        setPlan({QJsonObject{{QStringLiteral("record"), path(QStringLiteral("record.json"))}}});
        const Cancellation early;
        early.cancel();
        QVERIFY(run(path(QStringLiteral("paper.pdf")), {}, std::nullopt, early)->cancelled);
        // The folder is new for this test and the first plan had no record step, so a file here
        // could only come from the run that was cancelled early.
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("record.json"))));
    }

    void aPaperFiledBeforeTheCancelStaysFiled()
    {
        setPlan({QJsonObject{{QStringLiteral("write"), QStringLiteral("{vault}/紙.md")}},
                 QJsonObject{{QStringLiteral("print"), QStringLiteral("{\"note\":\"{vault}/紙.md\"}")}},
                 QJsonObject{{QStringLiteral("wait_for_term"), QJsonArray{}}}});
        const Cancellation cancellation;
        const auto r = run(path(QStringLiteral("paper.pdf")), {}, std::nullopt, cancellation, [&](const Result&) {
            if (QFileInfo::exists(vault_ + QStringLiteral("/紙.md")) && !cancellation.isCancelled()) {
                // The file appears one step before the result line is printed. The pause gives
                // that line time to arrive, because the cancel must come after it. The event loop
                // keeps running meanwhile.
                QTest::qWait(200);
                cancellation.cancel();
            }
        });
        // Once the note is filed and announced, a cancel still ends in an outcome, so the caller
        // learns about the paper in the vault.
        QVERIFY(r->outcome);
    }

    // A photo always gets some name: where the script offers none, the file's own name without its
    // ending is used.
    void photoNameProposals()
    {
        const QString photo = path(QStringLiteral("IMG_0001.jpg"));
        setPlan({QJsonObject{{QStringLiteral("record"), path(QStringLiteral("record.json"))}},
                 QJsonObject{{QStringLiteral("print"), QStringLiteral("{\"判定\":\"写真\",\"名前\":\"ネコソギ\"}")}}});
        // Without Plakett (or the engine) nothing is started.
        QCOMPARE(await(proposeName(photo, {})), QStringLiteral("IMG_0001"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("record.json"))));

        // An engine file that exists becomes the runner, so it has to be able to run the script;
        // an empty file would not do here.
        installPyEngine();
        OriscaTest::writeFile(resources_ + QStringLiteral("/archive-drop/Plakett"), "");
        QCOMPARE(await(proposeName(photo, {path(QStringLiteral("b.jpg")), path(QStringLiteral("c.jpg"))})),
                 QStringLiteral("ネコソギ"));
        // A name-only run passes neither --vault nor --make-note, since nothing is filed, but it
        // does pass the engine's path. __py__ is missing from the list because the engine script
        // has already taken it off.
        QCOMPARE(recordedArgs(),
                 (QStringList{QStringLiteral("--pdf"), photo, QStringLiteral("--name-only"), QStringLiteral("--reader"),
                              resources_ + QStringLiteral("/archive-drop/Textrum"), QStringLiteral("--structured"),
                              resources_ + QStringLiteral("/p1/structured.py"), QStringLiteral("--engine"),
                              resources_ + QStringLiteral("/engine/orisca-engine"), QStringLiteral("--photo"),
                              resources_ + QStringLiteral("/archive-drop/Plakett"), QStringLiteral("--also"),
                              path(QStringLiteral("b.jpg")), QStringLiteral("--also"), path(QStringLiteral("c.jpg"))}));

        // An empty name counts as no proposal and leads back to the file name.
        setPlan({QJsonObject{{QStringLiteral("print"), QStringLiteral("{\"判定\":\"写真\",\"名前\":\"\"}")}}});
        QCOMPARE(await(proposeName(photo, {})), QStringLiteral("IMG_0001"));
    }

    // Unlike a photo, a PDF may end with no proposal at all, which the empty name column stands
    // for.
    void pdfNameProposals_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name"); // empty: none
        QTest::newRow("a name") << QStringLiteral("{\"判定\":\"電子\",\"名前\":\"請求書_さくら_2024-05-01\"}")
                                << QStringLiteral("請求書_さくら_2024-05-01");
        // The flag wins over the name that stands beside it.
        QTest::newRow("keep the present name")
            << QStringLiteral("{\"判定\":\"電子\",\"名前\":\"請求書\",\"元の名前のまま\":true}") << QString();
        QTest::newRow("only an error") << QStringLiteral("{\"error\":\"読めません\"}") << QString();
        // A line needs 判定 or error to count as a result, so the name in this one is not used.
        QTest::newRow("neither 判定 nor error") << QStringLiteral("{\"名前\":\"x\"}") << QString();
    }
    void pdfNameProposals()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        setPlan({QJsonObject{{QStringLiteral("record"), path(QStringLiteral("record.json"))}},
                 QJsonObject{{QStringLiteral("print"), line}}});
        QCOMPARE(await(proposeName(path(QStringLiteral("paper.pdf")))).value_or(QString()), name);
        // The third argument, after --pdf and its path. Taking it with mid() gives an empty list
        // when the record is too short, so the comparison fails instead of reading past the end.
        QCOMPARE(recordedArgs().mid(2, 1), QStringList{QStringLiteral("--name-only")});
    }
};

ORISCA_TEST_MAIN(ArchiveRunnerTest)
#include "tst_archive_runner.moc"
