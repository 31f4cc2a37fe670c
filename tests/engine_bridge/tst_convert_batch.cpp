/*
 * Runs batch conversions against a scripted engine and checks which events arrive, which files
 * land beside the originals and what stays in the work place. A conversion test lays down the
 * engine's steps with plan(), then run() starts convertBatch, and consume() drains its event
 * stream into a shared Outcome while run() keeps the Qt event loop turning until that Outcome says
 * it has ended. init() has to build the room before input() or plan() can use root, and cleanup()
 * lets the work folders go before it releases keeper and root. Two tests at the end leave the
 * engine out and drive EventStream<int> directly, to pin the buffering that the batch events rely
 * on.
 */
#include "common/test_env.h"

#include "engine_bridge/convert_batch.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/output_placement.h"
#include "foundation/paths.h"
#include "review/correction_materials.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>

using namespace EngineRunner;

namespace {

// How a stream ended. A finished run has set one of normalEnd, engineError and cancelled before
// ended turns true. An exception of another type sets none of them and leaves ended false, so
// run() gives up on its time limit.
struct Outcome {
    QList<BatchEvent> events;
    bool normalEnd = false;
    std::optional<QString> engineError;
    bool cancelled = false;
    bool ended = false;
};

// The callers drop the returned task, and a QCoro coroutine runs on without it. The parameters are
// therefore taken by value: the coroutine frame then shares ownership of the stream and the
// outcome after the caller has returned.
QCoro::Task<> consume(std::shared_ptr<BatchEventStream> stream, std::shared_ptr<Outcome> out,
                      std::function<void(const BatchEvent&)> onEvent)
{
    try {
        // next() yields an empty optional at a normal end, which leaves the loop, and throws from
        // the co_await when the stream was finished with an error.
        while (auto event = co_await stream->next()) {
            // Recorded before the callback runs, so a callback that cancels or stops listening
            // still finds its own trigger among the events.
            out->events << *event;
            if (onEvent)
                onEvent(*event);
        }
        out->normalEnd = true;
    } catch (const CancellationError&) {
        out->cancelled = true;
    } catch (const EngineError& e) {
        out->engineError = e.message;
    }
    // Set last, and after caught errors too, because run() returns as soon as it sees this flag
    // and the test then reads the other fields.
    out->ended = true;
}

using OriscaTest::step;

QJsonObject write(const QString& rel, const QString& text)
{
    return QJsonObject{{"write", rel}, {"text", text}};
}

QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The first arg() fills both %1 places and the second fills %2, so the order of the calls matters.
// statsLine(1, 7) gives after_chars 7, made_searchable_chars 7 and "i" 1.
QString statsLine(int i, int after)
{
    return QStringLiteral(R"(@@STATS@@ {"stem":"s","mode":"book","input_class":"image_only","before_chars":0,)"
                          R"("after_chars":%1,"made_searchable_chars":%1,"layer_edit_chars":0,"est_corrected_chars":0,)"
                          R"("nfkc_normalized_chars":0,"wrap_joined":0,"i":%2})")
        .arg(after)
        .arg(i);
}

// A "@@DOC@@ " line for document i, with paths under the run folder unless given.
QString docLine(int i, const QString& key, const QString& pdf = {}, const std::optional<QString>& txt = std::nullopt,
                bool ocr = true)
{
    // "{outdir}" stays in the text as a placeholder, since the run folder gets its name only when
    // the batch starts. docLine(0, "a") names {outdir}/a_OCR.pdf and {outdir}/_work/a/ocr, the
    // places that documentFiles("a") fills, so both calls must be given the same key.
    QJsonObject o{{"i", i}, {"stem", key}, {"pages", 1}, {"lines", 2},
                  {"pdf", pdf.isEmpty() ? u"{outdir}/"_qs + key + u"_OCR.pdf"_qs : pdf}};
    if (txt)
        o["txt"] = *txt;
    if (ocr)
        o["ocr"] = u"{outdir}/_work/"_qs + key + u"/ocr"_qs;
    // Compact output keeps the object on one line; the indented form would spread the marker's
    // data over several lines.
    return u"@@DOC@@ "_qs + QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The files of a finished document.
QJsonArray documentFiles(const QString& key, bool withText = false)
{
    // The key goes into the PDF's content as well as its name, so a test can tell which document
    // was placed: key "a" gives a PDF made from "PDF a".
    QJsonArray steps{write(key + u"_OCR.pdf"_qs, QString::fromLatin1(OriscaTest::tinyPdf("PDF " + key.toUtf8()))),
                     QJsonObject{{"copy", u"_work/"_qs + key + u"/ocr"_qs},
                                 {"from", OriscaTest::fixturesDir() + u"/ocr/record"_qs}}};
    if (withText)
        steps.append(write(key + u".txt"_qs, u"TEXT "_qs + key));
    return steps;
}

// Joins two step lists flat. Without this overload, QJsonArray's own + would take the right side
// as one value and append it as a nested array.
QJsonArray operator+(QJsonArray a, const QJsonArray& b)
{
    for (const auto& v : b)
        a.append(v);
    return a;
}

} // namespace

class TestConvertBatch : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    // convertBatch gets this as a raw pointer, so it must outlive the run, including the clearing
    // up after an early end.
    std::unique_ptr<作業場所の係> keeper;
    QString inputs;

    QString input(const QString& name)
    {
        const QString path = inputs + u'/' + name;
        // A name may carry folders, as "sub dir/下巻.pdf" does, and opening a file for writing does
        // not create them.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("ORIGINAL");
        return path;
    }

    void plan(const QJsonArray& steps) { OriscaTest::setScriptedEnginePlan(root->path(), steps); }

    std::shared_ptr<Outcome> start(const QStringList& files, bool wantText = false,
                                   Cancellation cancellation = Cancellation::none(),
                                   std::function<void(const BatchEvent&)> onEvent = {}, SaveOptions options = {})
    {
        auto out = std::make_shared<Outcome>();
        // consume() runs at once up to its first suspension and is resumed from the event loop
        // later, so out may still be empty when start() returns.
        consume(convertBatch(files, wantText, options, cancellation, keeper.get(), correctionReadyExtras()), out,
                std::move(onEvent));
        return out;
    }

    // Waits in steps of 10 ms with qWait, which processes events; a plain sleep would block the
    // coroutine it waits for. After 20 seconds the whole program is aborted, so that no test
    // judges a half-filled outcome.
    std::shared_ptr<Outcome> run(const QStringList& files, bool wantText = false,
                                 Cancellation cancellation = Cancellation::none(),
                                 std::function<void(const BatchEvent&)> onEvent = {}, SaveOptions options = {})
    {
        auto out = start(files, wantText, cancellation, std::move(onEvent), options);
        QElapsedTimer clock;
        clock.start();
        while (!out->ended && clock.elapsed() < 20000)
            QTest::qWait(10);
        if (!out->ended)
            qFatal("the batch did not end");
        return out;
    }

    QStringList leftovers() const { return OriscaTest::runWorkFolders(*keeper); }

    // Keeps the order of arrival, so a comparison with {0, 1} checks the sequence of the documents
    // as well as which ones came.
    static QList<qint64> doneIndexes(const Outcome& out)
    {
        QList<qint64> found;
        for (const auto& e : out.events)
            if (const auto* d = std::get_if<BatchDocDone>(&e))
                found << d->index;
        return found;
    }

    // The pointer leads into out.events and holds as long as that list is alive and unchanged. It
    // is null for an index that was not reported.
    static const BatchDocDone* done(const Outcome& out, qint64 index)
    {
        for (const auto& e : out.events)
            if (const auto* d = std::get_if<BatchDocDone>(&e); d && d->index == index)
                return d;
        return nullptr;
    }

private slots:
    void init()
    {
        OriscaTest::prepareScriptedEngineRoom(root, keeper);
        // A fixed answer for any path, so that the results do not hang on where the temporary
        // folder is mounted.
        keeper->set同じディスクか判定([](const QString&) { return true; });
        inputs = root->path() + QStringLiteral("/in");
        QVERIFY(QDir().mkpath(inputs));
    }

    void cleanup()
    {
        // The work folder goes once the engine has exited, also after an early end.
        QTRY_COMPARE_WITH_TIMEOUT(leftovers(), QStringList(), 10000);
        // The hook is set through a static call, not on an object of this test, so the one that
        // makes b_orisca.pdf fail would otherwise stay in force for the tests that follow.
        PlacementTesting::setStepHook({});
        keeper->控えを全部捨てる();
        keeper.reset();
        root.reset();
    }

    void lineBreaksRefuseTheBatchBeforeAnythingIsMade()
    {
        const QString record = root->path() + u"/argv.json"_qs;
        plan({step("record", record)});
        const QStringList files{input(u"a.pdf"_qs), input(u"x\ny/b\u2028c.pdf"_qs)};
        const auto out = run(files);
        QCOMPARE(out->engineError,
                 std::optional<QString>(
                     u"ファイル名に改行が入っているPDFがあるため、まとめての変換を取りやめました。\n・b c.pdf\n\n"
                     "このまま進めると、選んでいない別のPDFまで変換してしまうおそれがあります。\n"
                     "ファイルマネージャでファイル名の改行を取り除くか、この1件だけを選んで変換してください（1件ずつなら変換できます）。"_qs));
        // No record means that the engine was never started, and the empty work place below means
        // that no run folder was made for the refused batch. One bad name stops the good a.pdf as
        // well.
        QVERIFY(!QFileInfo::exists(record));
        QCOMPARE(QDir(keeper->置き場()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // The input list holds one path per line, so a reader that splits at any of these ten
    // characters would see two paths in one. Space and tab are ordinary in file names and must
    // pass.
    void everyLineBreakCharacterRefuses()
    {
        for (const char16_t c : {u'\n', u'\r', u'\v', u'\f', u'\x1c', u'\x1d', u'\x1e', u'\x85', u'\u2028', u'\u2029'})
            QVERIFY(containsLineBreak(u"/a/b"_qs + QChar(c) + u".pdf"_qs));
        QVERIFY(!containsLineBreak(u"/a/ b\t.pdf"_qs));
    }

    // Comparing whole lists also fixes the order of the arguments, and shows that a missing
    // dictionary leaves out both --dict and its path.
    void batchCommandNeverHasAMode()
    {
        QCOMPARE(batchCommand(u"/w/inputs.txt"_qs, u"/w"_qs, false, u"/w/d.json"_qs),
                 (QStringList{"--inputs-file", "/w/inputs.txt", "--outdir", "/w", "--keep-work", "--dict", "/w/d.json"}));
        QCOMPARE(batchCommand(u"/w/inputs.txt"_qs, u"/w"_qs, true, std::nullopt),
                 (QStringList{"--inputs-file", "/w/inputs.txt", "--outdir", "/w", "--keep-work", "--txt"}));
    }

    void placesEachDocumentAndReportsEventsInOrder()
    {
        const QString record = root->path() + u"/argv.json"_qs;
        const QStringList files{input(u"上巻.pdf"_qs), input(u"sub dir/下巻.pdf"_qs)};
        // The order of the steps is the point here. Document 0 is reported before its statistics
        // and so goes without them, while those of document 1 come first and are attached.
        // Document 1 names a text file that was never written, which costs it the text but not the
        // PDF. Index 2 lies outside the two inputs and is ignored.
        plan(QJsonArray{step("record", record), step("print", u"@@PHASE@@ render"_qs),
                        step("print", u"@@PHASE@@ ocr"_qs), step("print", u"@@PROGRESS@@ ocr 1 2"_qs)}
             + documentFiles(u"a"_qs, true)
             + QJsonArray{step("print", docLine(0, u"a"_qs, {}, u"{outdir}/a.txt"_qs)),
                          step("print", statsLine(0, 5))} // too late for document 0
             + documentFiles(u"b"_qs)
             + QJsonArray{step("print", statsLine(1, 7)),
                          step("print", docLine(1, u"b"_qs, {}, u"{outdir}/missing.txt"_qs)),
                          step("print", docLine(2, u"b"_qs))}); // index outside the inputs
        const auto out = run(files, true);
        QVERIFY2(out->normalEnd, qPrintable(out->engineError.value_or(QString())));

        // The input list and the command line.
        const QJsonObject seen = QJsonDocument::fromJson(readAll(record).toUtf8()).object();
        // The recorded list holds the originals' full paths in the order given, since the index in
        // a document line refers back to that order.
        QCOMPARE(seen.value("inputs").toString(), files.join(u'\n'));
        const QJsonArray argv = seen.value("argv").toArray();
        QCOMPARE(argv.size(), 6);
        QCOMPARE(argv[0].toString(), u"--inputs-file"_qs);
        // The list file lies inside the output folder itself, so it disappears together with the
        // run folder.
        QCOMPARE(argv[1].toString(), argv[3].toString() + u"/inputs.txt"_qs);
        QCOMPARE(argv[2].toString(), u"--outdir"_qs);
        QVERIFY(QFileInfo(argv[3].toString()).fileName().startsWith(u"orisca-batch-"_qs));
        QCOMPARE(argv[4].toString(), u"--keep-work"_qs);
        QCOMPARE(argv[5].toString(), u"--txt"_qs);

        // Two phases, one progress and two documents. The statistics lines and the document with
        // index 2 produce no event of their own.
        QCOMPARE(out->events.size(), 5);
        QCOMPARE(std::get<BatchPhase>(out->events[0]).text, u"描画中…"_qs);
        QCOMPARE(std::get<BatchPhase>(out->events[1]).text, u"OCR中…"_qs);
        QCOMPARE(std::get<BatchOcrProgress>(out->events[2]), (BatchOcrProgress{1, 2}));
        QCOMPARE(doneIndexes(*out), (QList<qint64>{0, 1}));

        const BatchDocDone* first = done(*out, 0);
        // The index decides the name and the folder, not the engine's key: a_OCR.pdf with index 0
        // becomes 上巻_orisca.pdf beside 上巻.pdf, and b_OCR.pdf goes into "sub dir".
        QCOMPARE(first->pdf, inputs + u"/上巻_orisca.pdf"_qs);
        QCOMPARE(readAll(first->pdf), QString::fromLatin1(OriscaTest::tinyPdf("PDF a")));
        QCOMPARE(first->txt, std::optional<QString>(inputs + u"/上巻_orisca.txt"_qs));
        QVERIFY(!first->stats); // its statistics came after its line
        QVERIFY(first->ocr);
        QVERIFY(直しの材料::探す(first->記録.控え));

        const BatchDocDone* second = done(*out, 1);
        QCOMPARE(second->pdf, inputs + u"/sub dir/下巻_orisca.pdf"_qs);
        QCOMPARE(second->txt, std::nullopt);
        QVERIFY(second->stats);
        QCOMPARE(second->stats->afterChars, qint64(7));
    }

    // In a batch the document line decides about the text, not the wish passed in. convertSingle
    // differs: it leaves an unasked text file unplaced.
    void textNamedWithoutBeingAskedIsPlaced()
    {
        plan(documentFiles(u"a"_qs, true) + QJsonArray{step("print", docLine(0, u"a"_qs, {}, u"{outdir}/a.txt"_qs))});
        const auto out = run({input(u"a.pdf"_qs)}, false);
        QVERIFY(out->normalEnd);
        QCOMPARE(done(*out, 0)->txt, std::optional<QString>(inputs + u"/a_orisca.txt"_qs));
    }

    void forgedManifestPathsAreDropped_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QJsonArray>("extra");
        // Begins with the run folder's path but leads out of it, so comparing the start of the
        // string would not be enough to refuse it.
        const QString outside = u"{outdir}/../outside_OCR.pdf"_qs;
        QTest::newRow("pdf outside the run folder") << docLine(0, u"a"_qs, outside) << QJsonArray{};
        // The link lies in the run folder and points to a proper PDF there, and the document is
        // still dropped.
        QTest::newRow("pdf is a link")
            << docLine(0, u"a"_qs, u"{outdir}/link_OCR.pdf"_qs)
            << QJsonArray{QJsonObject{{"link", "link_OCR.pdf"}, {"to", "{outdir}/a_OCR.pdf"}}};
        // A text path outside the folder drops the whole document, PDF included. A path inside
        // that merely has no file costs just the text.
        QTest::newRow("txt outside") << docLine(0, u"a"_qs, {}, u"/etc/hostname"_qs) << QJsonArray{};
        // Written out by hand because docLine() can either leave "ocr" out or fill in its usual
        // path, not take another one.
        QTest::newRow("ocr outside")
            << u"@@DOC@@ {\"i\":0,\"stem\":\"a\",\"pages\":1,\"lines\":1,\"pdf\":\"{outdir}/a_OCR.pdf\",\"ocr\":\"/tmp\"}"_qs
            << QJsonArray{};
        // A file of that name does exist in the run folder, so it is the relative form of the path
        // that gets the line dropped.
        QTest::newRow("relative pdf") << docLine(0, u"a"_qs, u"a_OCR.pdf"_qs) << QJsonArray{};
    }
    void forgedManifestPathsAreDropped()
    {
        QFETCH(QString, line);
        QFETCH(QJsonArray, extra);
        // A file beside the work place that a forged line could name.
        {
            QFile f(keeper->置き場() + u"/outside_OCR.pdf"_qs);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("NOT OURS");
        }
        plan(documentFiles(u"a"_qs) + extra + QJsonArray{step("print", line)});
        const auto out = run({input(u"a.pdf"_qs)});
        // A dropped line is not an error of the batch: the stream still ends normally, just
        // without an event for that document.
        QVERIFY(out->normalEnd);
        QCOMPARE(doneIndexes(*out), QList<qint64>());
        QCOMPARE(QDir(inputs).entryList(QDir::Files), QStringList{u"a.pdf"_qs});
        QCOMPARE(readAll(keeper->置き場() + u"/outside_OCR.pdf"_qs), u"NOT OURS"_qs);
        QFile::remove(keeper->置き場() + u"/outside_OCR.pdf"_qs);
    }

    // Exit code 0 with one of two documents reported counts as a normal end. A caller that needs
    // to know about b.pdf has to compare the reported indexes with its inputs.
    void engineThatEndsEarlyEndsTheStreamNormally()
    {
        plan(documentFiles(u"a"_qs) + QJsonArray{step("print", docLine(0, u"a"_qs)), step("exit", 0)});
        const auto out = run({input(u"a.pdf"_qs), input(u"b.pdf"_qs)});
        QVERIFY(out->normalEnd);
        QCOMPARE(doneIndexes(*out), QList<qint64>{0});
    }

    void nonZeroExitFailsAfterTheDocumentsReported()
    {
        plan(documentFiles(u"a"_qs)
             + QJsonArray{step("print", docLine(0, u"a"_qs)), step("print", u"b failed"_qs), step("exit", 1)});
        const auto out = run({input(u"a.pdf"_qs), input(u"b.pdf"_qs)});
        // The error ends the stream after the events already sent, so document 0 is reported
        // first, and its placed PDF is not taken back.
        QCOMPARE(out->engineError, std::optional<QString>(EngineTexts::conversionFailed));
        QCOMPARE(doneIndexes(*out), QList<qint64>{0});
        QVERIFY(QFileInfo::exists(inputs + u"/a_orisca.pdf"_qs));
    }

    void placingFailureStopsTheEngineAndPlacesNothingMore()
    {
        // Fails just the move that ends at b_orisca.pdf. Document a passes through the same hook
        // untouched, which gives the test one success before the failure.
        PlacementTesting::setStepHook([](PlacementTesting::Step s, const QString&, const QString& to) {
            if (s == PlacementTesting::Step::movePDF && to.endsWith(u"/b_orisca.pdf"_qs))
                throw FileSystemError(EIO, to);
        });
        // After the failing document the engine would go on; terminated, it
        // still reports the third one, which must not be placed.
        plan(documentFiles(u"a"_qs) + documentFiles(u"b"_qs) + documentFiles(u"c"_qs)
             + QJsonArray{step("print", docLine(0, u"a"_qs)), step("print", docLine(1, u"b"_qs)),
                          step("wait_for_term", QJsonArray{docLine(2, u"c"_qs)})});
        const auto out = run({input(u"a.pdf"_qs), input(u"b.pdf"_qs), input(u"c.pdf"_qs)});
        // Built with the same function from the same errno and the final target path, so the
        // comparison also pins the sentence that goes with a failed write.
        const QString expected = userMessage(FileSystemError(EIO, inputs + u"/b_orisca.pdf"_qs),
                                             u"変換できましたが、書き出せませんでした。保存先の空きをご確認ください。"_qs);
        QCOMPARE(out->engineError, std::optional<QString>(expected));
        QCOMPARE(doneIndexes(*out), QList<qint64>{0});
        QVERIFY(QFileInfo::exists(inputs + u"/a_orisca.pdf"_qs));
        // The line for c comes out only on termination. Looking at the folder before the engine
        // has gone could pass simply because that line had not been handled yet.
        QTRY_COMPARE_WITH_TIMEOUT(leftovers(), QStringList(), 10000);
        // The full listing rules out a partly placed b as well as a late c.
        QCOMPARE(QDir(inputs).entryList(QDir::Files), (QStringList{u"a.pdf"_qs, u"a_orisca.pdf"_qs, u"b.pdf"_qs, u"c.pdf"_qs}));
    }

    void cancelledBeforeTheStartRunsNothing()
    {
        const QString record = root->path() + u"/argv.json"_qs;
        plan({step("record", record)});
        Cancellation cancellation;
        cancellation.cancel();
        const auto out = run({input(u"a.pdf"_qs), input(u"b.pdf"_qs)}, false, cancellation);
        QVERIFY(out->cancelled);
        QVERIFY(out->events.isEmpty());
        // A cancellation made beforehand has to be noticed before the engine is launched;
        // otherwise its first step would have written this record.
        QVERIFY(!QFileInfo::exists(record));
    }

    void cancelledDuringTheRunPlacesNoLateDocument()
    {
        plan(documentFiles(u"a"_qs) + documentFiles(u"b"_qs)
             + QJsonArray{step("print", docLine(0, u"a"_qs)),
                          step("wait_for_term", QJsonArray{docLine(1, u"b"_qs), u"@@PHASE@@ ocr"_qs})});
        Cancellation cancellation;
        // The callback holds a copy of the cancellation, and copies share their state, so
        // cancelling it reaches the running batch. It fires on the first event, document 0, which
        // is already placed by then; the line for b follows on termination.
        const auto out = run({input(u"a.pdf"_qs), input(u"b.pdf"_qs)}, false, cancellation,
                             [cancellation](const BatchEvent&) { cancellation.cancel(); });
        QVERIFY(out->cancelled);
        QCOMPARE(doneIndexes(*out), QList<qint64>{0});
        QTRY_COMPARE_WITH_TIMEOUT(leftovers(), QStringList(), 10000);
        QVERIFY(!QFileInfo::exists(inputs + u"/b_orisca.pdf"_qs));
    }

    void consumerThatStopsListeningStopsTheEngine()
    {
        plan({step("print", u"@@PHASE@@ render"_qs), step("wait_for_term", QJsonArray{u"bye"_qs})});
        // Calls convertBatch directly instead of run(), because the callback needs the stream
        // itself to stop it.
        auto stream = convertBatch({input(u"a.pdf"_qs)}, false, {}, Cancellation::none(), keeper.get());
        auto out = std::make_shared<Outcome>();
        consume(stream, out, [stream](const BatchEvent&) { stream->stopListening(); });
        QTRY_VERIFY_WITH_TIMEOUT(out->ended, 10000);
        // Stopping from the consumer's side is neither an error nor a cancellation: the next read
        // finds a plain end. The single event is the phase that set off the stop.
        QVERIFY(out->normalEnd);
        QCOMPARE(out->events.size(), 1);
    }

    void missingEngine()
    {
        Paths::setResourcesFolder(root->path() + u"/nowhere"_qs);
        const auto out = run({input(u"a.pdf"_qs)});
        // engineError is filled from the stream, so this also requires the missing engine to be
        // reported through next(). An exception thrown by convertBatch itself would escape from
        // start() instead.
        QCOMPARE(out->engineError, std::optional<QString>(EngineTexts::engineMissing));
    }

    void streamKeepsBufferedEventsUntilRead()
    {
        auto stream = EventStream<int>::make();
        int hookRuns = 0;
        stream->setTerminationHook([&] { ++hookRuns; });
        QVERIFY(stream->send(1));
        QVERIFY(stream->send(2));
        // The first finish decides the ending. The second one neither replaces the error nor runs
        // the hook again, and a later send() returns false.
        stream->finish(std::make_exception_ptr(EngineError(u"x"_qs)));
        stream->finish();
        QVERIFY(!stream->send(3));
        QCOMPARE(hookRuns, 1);
        auto got = std::make_shared<QList<int>>();
        auto error = std::make_shared<QString>();
        // The stream and the results are passed as parameters and not captured. The lambda object
        // is gone after this statement, so captures would dangle once the coroutine suspends,
        // while parameters are kept in its frame.
        [](auto stream, auto got, auto error) -> QCoro::Task<> {
            try {
                while (auto v = co_await stream->next())
                    *got << *v;
            } catch (const EngineError& e) {
                *error = e.message;
            }
        }(stream, got, error);
        QTRY_COMPARE(*error, u"x"_qs);
        // Nobody was reading when 1 and 2 were sent, yet both arrive, and they arrive before the
        // error.
        QCOMPARE(*got, (QList<int>{1, 2}));
    }

    void streamLosesNothingAndWakesOnlyOnce()
    {
        // Bursts of values while the consumer is busy elsewhere; a consumer
        // woken twice would see a false end.
        auto stream = EventStream<int>::make();
        auto got = std::make_shared<QList<int>>();
        auto ended = std::make_shared<bool>(false);
        [](auto stream, auto got, auto ended) -> QCoro::Task<> {
            while (auto v = co_await stream->next()) {
                *got << *v;
                // Pauses at 0, 7, 14 and so on, so that values pile up while nobody is waiting in
                // next().
                if (*v % 7 == 0)
                    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            }
            *ended = true;
        }(stream, got, ended);
        QList<int> sent;
        for (int burst = 0; burst < 50; ++burst) {
            for (int k = 0; k < 20; ++k) {
                // Numbers the values without gaps from 0 to 999: burst 2 with k 5 sends 45. A
                // lost, doubled or swapped value therefore shows up in the final comparison.
                stream->send(burst * 20 + k);
                sent << burst * 20 + k;
            }
            // Waits 0, 1 or 2 ms in turn, which varies how sending and reading interleave and
            // gives the event loop a chance to resume the consumer.
            QTest::qWait(burst % 3);
        }
        stream->finish();
        QTRY_VERIFY(*ended);
        QCOMPARE(*got, sent);
    }
};

ORISCA_TEST_MAIN(TestConvertBatch)
#include "tst_convert_batch.moc"
