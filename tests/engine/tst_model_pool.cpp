// The engine's pool of loaded text models: a model goes back when its lease
// ends and is handed out again without loading; when every place is taken a
// free model of the other kind is loaded anew as the wanted one; with no free
// place the caller waits until one is given back (a try gets nothing instead);
// a pause gives up a place; workers with no pages left help read the others'
// shared items without ever waiting for a place;
// a model read each line once for a while is given back reading as before;
// the page images the workers hold stay within their pixel budget.

#include "common/test_env.h"

// The pool is part of the engine program; it is compiled into this test
// directly, with Tesseract linked (see the engine's build file).
#include "outside/engine/src/model_pool.cpp"
// Models load here as in the engine, without the older recogniser's
// universal ambiguity table.
#include "outside/engine/overrides/library_caller.cpp"
#include "outside/engine/overrides/unused_ambiguities.cpp"
#include "outside/engine/src/pixel_credits.h"

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>

#include <tesseract/baseapi.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

QString languageOf(const ModelPool::Lease& lease)
{
    return QString::fromStdString(lease.api().GetInitLanguagesAsString());
}

// One line of white type on black, read with the horizontal model.
QString readLightOnDark(tesseract::TessBaseAPI& api, const QString& printed)
{
    QImage line(1000, 100, QImage::Format_Grayscale8);
    line.fill(0);
    {
        QPainter painter(&line);
        QFont font(QStringLiteral("Noto Sans CJK JP"));
        font.setPixelSize(50);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(line.rect(), Qt::AlignCenter, printed);
    }
    api.SetImage(line.constBits(), line.width(), line.height(), 1, int(line.bytesPerLine()));
    api.SetSourceResolution(300);
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    api.Clear();
    return QString::fromUtf8(text.get()).remove(QLatin1Char(' ')).trimmed();
}

} // namespace

class ModelPoolTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modelsAreReusedAndReplacedWhenThePoolIsFull()
    {
        ModelPool pool(1);
        {
            ModelPool::Lease h = pool.take(TextModel::Horizontal);
            QCOMPARE(languageOf(h), QStringLiteral("jpn"));
        }
        {
            ModelPool::Lease h = pool.take(TextModel::Horizontal);
            QCOMPARE(pool.loads(), 1); // given back, handed out again
        }
        {
            // The only place holds the horizontal model: it is loaded anew.
            ModelPool::Lease v = pool.take(TextModel::Vertical);
            QCOMPARE(languageOf(v), QStringLiteral("jpn_vert"));
            QCOMPARE(pool.loads(), 2);
        }

        ModelPool two(2);
        ModelPool::Lease h = two.take(TextModel::Horizontal);
        ModelPool::Lease v = two.take(TextModel::Vertical); // a second place
        QCOMPARE(languageOf(h), QStringLiteral("jpn"));
        QCOMPARE(languageOf(v), QStringLiteral("jpn_vert"));
        QCOMPARE(two.loads(), 2);
        // A moved lease holds the model; the moved-from one gives nothing back.
        ModelPool::Lease moved = std::move(v);
        QCOMPARE(languageOf(moved), QStringLiteral("jpn_vert"));
    }

    void aPauseUnloadsAFreeModelAndGivesItsPlaceBackAfterwards()
    {
        ModelPool pool(2);
        std::optional<ModelPool::Lease> h(pool.take(TextModel::Horizontal));
        {
            ModelPool::Lease v = pool.take(TextModel::Vertical);
        }
        QCOMPARE(pool.loaded(), 2);
        {
            ModelPool::Pause pause(pool);
            QCOMPARE(pool.loaded(), 1); // the free vertical model went
            h.reset();
            QCOMPARE(pool.loaded(), 1); // the one place left is kept
            ModelPool::Lease v = pool.take(TextModel::Vertical);
            QCOMPARE(languageOf(v), QStringLiteral("jpn_vert"));
            QCOMPARE(pool.loads(), 3);
        }
        // Both places again: the other kind is loaded beside it.
        ModelPool::Lease v = pool.take(TextModel::Vertical);
        ModelPool::Lease again = pool.take(TextModel::Horizontal);
        QCOMPARE(pool.loaded(), 2);
        QCOMPARE(pool.loads(), 4);
    }

    void aTryTakeNeverWaits()
    {
        ModelPool pool(2);
        ModelPool::Lease h = pool.take(TextModel::Horizontal);
        std::optional<ModelPool::Lease> v = pool.tryTake(TextModel::Vertical);
        QVERIFY(v);
        QCOMPARE(languageOf(*v), QStringLiteral("jpn_vert"));
        // Both places are held by this thread: a tryTake that waited would
        // never return.
        QVERIFY(!pool.tryTake(TextModel::Vertical));
        v.reset();
        QVERIFY(pool.tryTake(TextModel::Vertical)); // the free one again
        QCOMPARE(pool.loads(), 2);
    }

    // Workers with no pages left join a shared reading on models of its
    // kind: every item is read once, helpers start their model first and
    // give it back cleared, the models stay within the pool's places, and
    // the team's last worker lets the helpers go.
    void workersWithNoPagesLeftHelpReadSharedItems()
    {
        ModelPool pool(3);
        ModelPool::Team team(pool, 3);
        std::vector<std::thread> helpers;
        for (int h = 0; h < 2; ++h)
            helpers.emplace_back([&] { team.finishedPages(); });
        // On a failed check the helpers are still let go and joined.
        bool helpersLetGo = false;
        const auto letHelpersGo = qScopeGuard([&] {
            if (!helpersLetGo)
                team.finishedPages();
            for (std::thread& t : helpers)
                t.join();
        });
        std::optional<ModelPool::Lease> own(pool.take(TextModel::Vertical));
        const std::thread::id worker = std::this_thread::get_id();
        const size_t count = 100;
        std::vector<std::atomic<int>> reads(count);
        std::mutex seenMutex;
        std::condition_variable helperStarted;
        std::set<std::thread::id> readers, started;
        QStringList languages;
        bool unprepared = false;
        pool.share(
            TextModel::Vertical, *own, count,
            [&](tesseract::TessBaseAPI& api, size_t k) {
                ++reads[k];
                std::unique_lock<std::mutex> lock(seenMutex);
                // The worker's first item lasts until a helper has its model
                // (loading one can take long on a busy machine), so that the
                // worker cannot read every item alone before anyone joins.
                if (k == 0 && std::this_thread::get_id() == worker)
                    helperStarted.wait_for(lock, std::chrono::seconds(120), [&] { return !started.empty(); });
                lock.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                lock.lock();
                readers.insert(std::this_thread::get_id());
                languages << QString::fromStdString(api.GetInitLanguagesAsString());
                if (std::this_thread::get_id() != worker && !api.GetInputImage())
                    unprepared = true;
            },
            [&](tesseract::TessBaseAPI& api) {
                static const uchar paper[16 * 16] = {255};
                api.SetImage(paper, 16, 16, 1, 16);
                std::lock_guard<std::mutex> lock(seenMutex);
                started.insert(std::this_thread::get_id());
                helperStarted.notify_all();
            });
        for (size_t k = 0; k < count; ++k)
            QCOMPARE(reads[k].load(), 1);
        QVERIFY2(readers.size() > 1, "no helper joined");
        QVERIFY(!unprepared);
        languages.removeDuplicates();
        QCOMPARE(languages, QStringList{QStringLiteral("jpn_vert")});
        // Every helper that read started its model first.
        readers.erase(std::this_thread::get_id());
        QVERIFY(std::includes(started.begin(), started.end(), readers.begin(), readers.end()));
        QVERIFY(pool.loaded() <= 3);
        team.finishedPages(); // the last worker: the helpers are let go
        helpersLetGo = true;
        for (std::thread& t : helpers)
            t.join();
        helpers.clear();
        // The helpers' models came back cleared.
        own.reset();
        std::vector<ModelPool::Lease> back;
        for (int k = 0; k < pool.loaded(); ++k) {
            back.push_back(*pool.tryTake(TextModel::Vertical));
            QVERIFY(!back.back().api().GetInputImage());
        }
        QCOMPARE(pool.loads(), pool.loaded());
    }

    // A helper that finds no free place leaves the work to the others
    // rather than wait; a failure on any thread is thrown once, by the
    // worker that shared the reading, and the pool serves on.
    void helpersNeverBlockAndFailuresAreReportedOnce()
    {
        {
            ModelPool pool(1);
            ModelPool::Team team(pool, 2);
            std::thread helper([&] { team.finishedPages(); });
            ModelPool::Lease own = pool.take(TextModel::Horizontal); // the only place
            std::atomic<int> read{0};
            std::set<std::thread::id> readers;
            std::mutex m;
            pool.share(TextModel::Horizontal, own, 30, [&](tesseract::TessBaseAPI&, size_t) {
                ++read;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                std::lock_guard<std::mutex> lock(m);
                readers.insert(std::this_thread::get_id());
            });
            QCOMPARE(read.load(), 30);
            QCOMPARE(readers.size(), size_t(1));
            team.finishedPages();
            helper.join();
        }

        ModelPool pool(3);
        ModelPool::Team team(pool, 3);
        std::vector<std::thread> helpers;
        for (int h = 0; h < 2; ++h)
            helpers.emplace_back([&] { team.finishedPages(); });
        ModelPool::Lease own = pool.take(TextModel::Horizontal);
        const std::thread::id worker = std::this_thread::get_id();
        // Every thread but the worker fails: the failure comes from a helper.
        int thrown = 0;
        std::atomic<int> read{0};
        try {
            pool.share(TextModel::Horizontal, own, 400, [&](tesseract::TessBaseAPI&, size_t) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (std::this_thread::get_id() != worker)
                    throw std::runtime_error("helper failed");
                ++read;
            });
        } catch (const std::runtime_error& e) {
            ++thrown;
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("helper failed"));
        }
        QCOMPARE(thrown, 1);
        QVERIFY(read < 400); // the items not yet begun were left
        // A failing start is a failure as well; afterwards the pool serves on.
        thrown = 0;
        try {
            pool.share(
                TextModel::Horizontal, own, 400,
                [&](tesseract::TessBaseAPI&, size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); },
                [&](tesseract::TessBaseAPI&) { throw std::runtime_error("start failed"); });
        } catch (const std::runtime_error& e) {
            ++thrown;
        }
        QCOMPARE(thrown, 1);
        std::atomic<int> after{0};
        pool.share(TextModel::Horizontal, own, 10, [&](tesseract::TessBaseAPI&, size_t) { ++after; });
        QCOMPARE(after.load(), 10);
        team.finishedPages();
        for (std::thread& t : helpers)
            t.join();
    }

    void aTakerWaitsForAPlaceAndNeverExceedsTheCapacity()
    {
        ModelPool pool(1);
        std::atomic<bool> taken{false};
        std::optional<ModelPool::Lease> held(pool.take(TextModel::Horizontal));
        std::thread other([&] {
            ModelPool::Lease v = pool.take(TextModel::Vertical);
            taken = true;
        });
        QTest::qWait(300);
        QVERIFY(!taken); // the only place is busy
        held.reset();
        QElapsedTimer timer;
        timer.start();
        while (!taken && timer.elapsed() < 10000)
            QTest::qWait(20);
        other.join();
        QVERIFY(taken);
        QCOMPARE(pool.loads(), 2);

        // Four threads, two places, both kinds asked for: never more than
        // two models at once, and every taker is served.
        ModelPool shared(2);
        std::atomic<int> holding{0}, most{0}, served{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 3; ++round) {
                    ModelPool::Lease l = shared.take((t + round) % 2 ? TextModel::Vertical : TextModel::Horizontal);
                    const int now = ++holding;
                    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    --holding;
                    ++served;
                }
            });
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(served.load(), 12);
        QVERIFY(most <= 2);
    }

    // Workers take twice a page's pixels while they draw it and keep its
    // pixels while they read it: the credits held never exceed the budget,
    // several pages are drawn side by side while the budget allows, a
    // worker waiting for credits goes on when another gives some back, and
    // a page larger than the whole budget goes alone.
    void pageImagesStayWithinTheirBudget()
    {
        const long long budget = 100, page = 20;
        PixelCredits credits(budget);
        std::atomic<long long> held{0}, most{0};
        std::atomic<int> drawing{0}, mostDrawing{0};
        auto raise = [](std::atomic<long long>& peak, long long now) {
            for (long long seen = peak; now > seen && !peak.compare_exchange_weak(seen, now);) {
            }
        };
        std::vector<std::thread> workers;
        for (int w = 0; w < 8; ++w)
            workers.emplace_back([&] {
                for (int round = 0; round < 5; ++round) {
                    PixelCredits::Held h(credits, 2 * page);
                    raise(most, held += 2 * page);
                    const int now = ++drawing;
                    for (int seen = mostDrawing; now > seen && !mostDrawing.compare_exchange_weak(seen, now);) {
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    --drawing;
                    held -= page;
                    h.keep(page);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    held -= page;
                }
            });
        for (std::thread& t : workers)
            t.join();
        QVERIFY2(most <= budget, qPrintable(QString::number(most)));
        QVERIFY(mostDrawing > 1);
        QVERIFY(mostDrawing <= budget / (2 * page));

        // A huge page waits until everything is given back, then goes alone.
        std::optional<PixelCredits::Held> small(std::in_place, credits, page);
        std::atomic<bool> hugeIn{false};
        std::thread huge([&] {
            PixelCredits::Held h(credits, 10 * budget);
            hugeIn = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        QTest::qWait(100);
        QVERIFY(!hugeIn);
        small->keep(0); // all given back while still held
        QElapsedTimer timer;
        timer.start();
        while (!hugeIn && timer.elapsed() < 5000)
            QTest::qWait(5);
        QVERIFY(hugeIn);
        {
            // Nothing else fits while the huge page is held.
            std::atomic<bool> otherIn{false};
            std::thread other([&] {
                PixelCredits::Held h(credits, 1);
                otherIn = true;
            });
            QTest::qWait(50);
            QVERIFY(!otherIn);
            huge.join();
            other.join();
            QVERIFY(otherIn);
        }
        small.reset();
    }

    // Columns are read without Tesseract's second, inverted reading of a
    // doubtful line; a model given back to the pool has it again, so light
    // type on a dark ground is still read on the next page.
    void aModelReadsLightOnDarkAgainAfterReadingEachLineOnce()
    {
        const QString printed = QStringLiteral("2023年4月16日に更新");
        ModelPool pool(1);
        {
            ModelPool::Lease h = pool.take(TextModel::Horizontal);
            const ReadEachLineOnce once(h.api());
            QVERIFY(readLightOnDark(h.api(), printed) != printed);
        }
        ModelPool::Lease h = pool.take(TextModel::Horizontal);
        QCOMPARE(pool.loads(), 1);
        QCOMPARE(readLightOnDark(h.api(), printed), printed);
    }
    // The engine's own (empty) loader of the universal ambiguity table is
    // the one Tesseract calls: the program exports it.
    void engineSkipsTheUniversalAmbiguities()
    {
        if (!ORISCA_ENGINE_OVERRIDES)
            QSKIP("the engine is built without its replacements of library functions");
        QCOMPARE(OriscaTest::functionsTheEngineLacks({QStringLiteral("_ZN9tesseract13UnicharAmbigs13LoadUniversalERKNS_10UNICHARSETEPS1_")}),
                 QStringList());
    }
};

ORISCA_TEST_MAIN(ModelPoolTest)
#include "tst_model_pool.moc"
