/*
 * Runs the engine executable through the bridge on freshly written scan pages and checks the files
 * it leaves behind. Each call under test is a coroutine: drive or consume awaits it, stores its
 * result in a shared object and raises a flag last, while the test waits for that flag. init gives
 * each test its own temporary root holding both the work place and the input folder, and cleanup
 * waits for the run folders to vanish before destroying them. If the executable cannot be found,
 * the whole class is skipped.
 */
#include "common/test_env.h"

#include "engine_bridge/convert_batch.h"
#include "engine_bridge/convert_single.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/redaction_runs.h"
#include "foundation/paths.h"
#include "review/correction_materials.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace EngineRunner;

namespace {

// Four minutes in milliseconds. finish spends it on one run, batchOfBooks on both documents
// together.
constexpr int runTimeoutMs = 240000;

// At most one of value and error is set. done is raised after either, so a wait also ends when the
// run fails and the test can then print the error.
template <class T>
struct Outcome {
    std::optional<T> value;
    std::optional<QString> error;
    bool done = false;
};

// Both parameters are taken by value, so the coroutine frame owns them. A run that outlasts the
// wait in finish still writes into a living Outcome.
template <class T>
QCoro::Task<> drive(std::shared_ptr<Outcome<T>> out, QCoro::Task<T> task)
{
    try {
        out->value = co_await std::move(task);
    } catch (const EngineError& e) {
        out->error = e.message;
    } catch (const OriscaError& e) {
        out->error = e.description();
    }
    out->done = true;
}

template <class T>
std::shared_ptr<Outcome<T>> finish(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    // QCoro starts a task at once and lets it run on after its Task object is destroyed. The
    // returned Task can therefore be dropped; the end shows only in done.
    drive(out, std::move(task));
    OriscaTest::waitForEnd(out->done, runTimeoutMs, "the engine run did not end");
    return out;
}

// normalEnd tells a stream that ran out from one that threw, while ended is set in both cases and
// is what the test waits for. Events received before an error stay in the list.
struct BatchOutcome {
    QList<BatchEvent> events;
    bool normalEnd = false;
    std::optional<QString> error;
    bool ended = false;
};

QCoro::Task<> consume(std::shared_ptr<BatchEventStream> stream, std::shared_ptr<BatchOutcome> out)
{
    try {
        // An empty optional from next() marks the regular end of the stream.
        while (auto event = co_await stream->next())
            out->events << *event;
        out->normalEnd = true;
    } catch (const EngineError& e) {
        out->error = e.message;
    }
    out->ended = true;
}

// A file that cannot be opened gives an empty array, so a missing output fails the comparison with
// "%PDF-", whose length is the default of 5. Passing 1 << 30 reads a whole file of up to 1 GiB.
QByteArray head(const QString& path, int n = 5)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

} // namespace

class TestEngineEndToEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    // Works in a folder below root, so it has to go first. cleanup resets it in that order, and
    // declaring it after root gives the same order on destruction.
    std::unique_ptr<作業場所の係> keeper;
    // Holds the input scans; the converted files are expected beside them.
    QString folder;

    QStringList workFolders() const { return OriscaTest::runWorkFolders(*keeper); }

    QString scan(const QString& name)
    {
        const QString path = folder + u'/' + name;
        OriscaTest::writeScannedPage(path, {QStringLiteral("水道料金のお支払い"), QStringLiteral("納期限 2025年4月30日"),
                                            QStringLiteral("電話 03-1234-5678")});
        return path;
    }

private slots:
    void initTestCase()
    {
        const QString resources = OriscaTest::buildDir() + QStringLiteral("/resources");
        Paths::setResourcesFolder(resources);
        if (!engineExecutableURL())
            QSKIP(qPrintable(u"orisca-engine is missing at "_qs + resources
                             + u"/engine/orisca-engine (build the orisca-engine target); the end-to-end runs are skipped"_qs));
    }

    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        keeper = std::make_unique<作業場所の係>(root->path() + QStringLiteral("/place"));
        QVERIFY(QDir().mkpath(keeper->置き場()));
        // Every path counts as being on the same disk, so the tests do not depend on how the
        // machine is mounted.
        keeper->set同じディスクか判定([](const QString&) { return true; });
        // The Japanese folder name puts non-ASCII characters into every input and output path.
        folder = root->path() + QStringLiteral("/紙");
        QVERIFY(QDir().mkpath(folder));
    }

    void cleanup()
    {
        // Run folders may still be there when the result has already arrived, hence the retry for
        // up to 20 seconds. It is also the check that no test leaves a run folder behind.
        QTRY_COMPARE_WITH_TIMEOUT(workFolders(), QStringList(), 20000);
        keeper->控えを全部捨てる();
        keeper.reset();
        root.reset();
    }

    void singleDocument()
    {
        // The stem contains a dot. Only the last suffix may be cut, so the result is
        // "お知らせ.2025_orisca.pdf" and not "お知らせ_orisca.pdf".
        const QString input = scan(u"お知らせ.2025.pdf"_qs);
        const QByteArray original = QCryptographicHash::hash(head(input, 1 << 30), QCryptographicHash::Sha256);
        const auto out = finish(convertSingle(input, true, {}, PaperMode::doc, {}, Cancellation::none(), keeper.get(),
                                          correctionReadyExtras()));
        QVERIFY2(out->value, qPrintable(out->error.value_or(QString())));
        const SingleResult& r = *out->value;
        QCOMPARE(r.pdf, folder + u"/お知らせ.2025_orisca.pdf"_qs);
        QCOMPARE(head(r.pdf), QByteArray("%PDF-"));
        QVERIFY(r.txt);
        QVERIFY(QFileInfo(*r.txt).size() > 0);
        QVERIFY(r.ocr);
        QVERIFY(r.ocr->hasLines());
        QVERIFY(r.stats);
        QCOMPARE(r.stats->inputClass, u"image_only"_qs);
        QVERIFY(r.stats->afterChars > 0);
        QVERIFY(直しの材料::探す(r.記録.控え));
        QCOMPARE(QCryptographicHash::hash(head(input, 1 << 30), QCryptographicHash::Sha256), original);
    }

    void aNameAtTheFileNameLimitConverts()
    {
        // 255 bytes: the engine shortens its own names and the bridge finds
        // them by the same rule; the placed names are cut before "_orisca".
        const QString stem = QString(80, QChar(0x66F8)) + QStringLiteral("abcdefghijk");
        const QString input = scan(stem + u".pdf"_qs);
        // U+66F8 takes three bytes in UTF-8: 80 × 3 = 240, plus 11 letters and 4 for ".pdf" makes
        // 255.
        QCOMPARE(QFileInfo(input).fileName().toUtf8().size(), 255);
        const QByteArray original = head(input, 1 << 30);
        const auto out = finish(convertSingle(input, true, {}, PaperMode::doc, {}, Cancellation::none(), keeper.get(),
                                          correctionReadyExtras()));
        QVERIFY2(out->value, qPrintable(out->error.value_or(QString())));
        for (const QString& placed : {out->value->pdf, *out->value->txt}) {
            const QString name = QFileInfo(placed).fileName();
            QVERIFY2(name.toUtf8().size() <= 255, qPrintable(name));
            // What precedes "_orisca" must be a prefix of the stem. This also catches a cut in the
            // middle of a three-byte character, which would not decode to the same text.
            QVERIFY(stem.startsWith(name.left(name.indexOf(u"_orisca"_qs))));
        }
        QVERIFY(out->value->pdf.endsWith(u"_orisca.pdf"_qs));
        QCOMPARE(head(out->value->pdf), QByteArray("%PDF-"));
        QVERIFY(out->value->ocr);
        QCOMPARE(head(input, 1 << 30), original);
    }

    void batchOfBooks()
    {
        const QStringList inputs{scan(u"上巻.pdf"_qs), scan(u"下巻.pdf"_qs)};
        auto out = std::make_shared<BatchOutcome>();
        consume(convertBatch(inputs, false, {}, Cancellation::none(), keeper.get(), correctionReadyExtras()), out);
        QTRY_VERIFY_WITH_TIMEOUT(out->ended, runTimeoutMs);
        QVERIFY2(out->normalEnd, qPrintable(out->error.value_or(QString())));
        QList<qint64> indexes;
        for (const auto& e : out->events)
            if (const auto* d = std::get_if<BatchDocDone>(&e)) {
                // index is the position in inputs. The documents may finish in either order, so
                // the indexes are sorted before the comparison, which also fails if one is missing
                // or reported twice.
                indexes << d->index;
                QCOMPARE(d->pdf, folder + u'/' + stemOf(inputs[d->index]) + u"_orisca.pdf"_qs);
                QCOMPARE(head(d->pdf), QByteArray("%PDF-"));
                QVERIFY(d->stats);
                QVERIFY(d->ocr);
            }
        std::sort(indexes.begin(), indexes.end());
        QCOMPARE(indexes, (QList<qint64>{0, 1}));
    }

    void redactionDetectThenApply()
    {
        const QString input = scan(u"請求書.pdf"_qs);
        const auto detected = finish(detectRedaction(input, {}, Cancellation::none(), keeper.get()));
        QVERIFY2(detected->value, qPrintable(detected->error.value_or(QString())));
        const RedactDetection d = *detected->value;
        QCOMPARE(d.pages, qint64(1));

        // Confirm every candidate of the review as a box.
        QFile c(d.candidatesFile);
        QVERIFY(c.open(QIODevice::ReadOnly));
        const QJsonObject candidates = QJsonDocument::fromJson(c.readAll()).object();
        QJsonArray boxes;
        for (const auto& page : candidates.value("pages").toArray())
            for (const auto& cand : page.toObject().value("candidates").toArray()) {
                const QJsonArray b = cand.toObject().value("bbox").toArray();
                // The first two coordinates round down and the last two up, so a box can only
                // grow: 10.4, 20.6, 30.2, 40.0 becomes 10, 20, 31, 40.
                boxes.append(QJsonObject{
                    {"page", page.toObject().value("page")},
                    {"bbox", QJsonArray{std::floor(b[0].toDouble()), std::floor(b[1].toDouble()),
                                        std::ceil(b[2].toDouble()), std::ceil(b[3].toDouble())}}});
            }
        const QString boxesFile = d.temp + u"/boxes.json"_qs;
        {
            // The inner block destroys f, which flushes and closes the file before applyRedaction
            // reads it.
            QFile f(boxesFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // dpi and src_sha256 are copied unchanged from the candidates, so the boxes keep the
            // scale and the source they were measured on.
            f.write(QJsonDocument(QJsonObject{{"version", 1},
                                              {"dpi", candidates.value("dpi")},
                                              {"boxes", boxes},
                                              {"src_sha256", candidates.value("src_sha256")}})
                        .toJson(QJsonDocument::Compact));
        }
        const auto applied = finish(applyRedaction(input, d.temp, boxesFile));
        QVERIFY2(applied->value, qPrintable(applied->error.value_or(QString())));
        QCOMPARE(*applied->value, d.temp + u"/請求書_墨消し.pdf"_qs);
        QCOMPARE(head(*applied->value), QByteArray("%PDF-"));
        // The detection's folder belongs to the caller, who removes it.
        QVERIFY(removeItemNoFollow(d.temp));
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its moc output included in that same file,
// after the class.
ORISCA_TEST_MAIN(TestEngineEndToEnd)
#include "tst_engine_end_to_end.moc"
