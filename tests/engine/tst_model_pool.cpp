// The engine's pool of loaded text models: a model goes back when its lease
// ends and is handed out again without loading; when every place is taken a
// free model of the other kind is loaded anew as the wanted one; with no free
// place the caller waits until one is given back (a try gets nothing instead);
// a pause gives up a place; idle workers lend helpers, no more than they are;
// a model read each line once for a while is given back reading as before.

#include "common/test_env.h"

// The pool is part of the engine program; it is compiled into this test
// directly, with Tesseract linked (see the engine's build file).
#include "outside/engine/src/model_pool.cpp"

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <tesseract/baseapi.h>

#include <atomic>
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

    void idleWorkersLendHelpersAndATryTakeNeverWaits()
    {
        ModelPool pool(2);
        {
            // No worker idle: no helper, whatever is wanted.
            ModelPool::Helpers none(pool, 5);
            QCOMPARE(none.count(), 0);
        }
        std::optional<ModelPool::Idle> idle(pool);
        {
            ModelPool::Helpers one(pool, 5);
            QCOMPARE(one.count(), 1); // no more than the idle workers
            ModelPool::Helpers more(pool, 5);
            QCOMPARE(more.count(), 0); // the only one is lent already
        }
        {
            ModelPool::Helpers wanted(pool, 0);
            QCOMPARE(wanted.count(), 0); // no more than wanted
        }
        ModelPool::Helpers back(pool, 1);
        QCOMPARE(back.count(), 1); // the loan ended, the helper is free again
        idle.reset();
        ModelPool::Helpers gone(pool, 1);
        QCOMPARE(gone.count(), 0);

        ModelPool::Lease h = pool.take(TextModel::Horizontal);
        std::optional<ModelPool::Lease> v = pool.tryTake(TextModel::Vertical);
        QVERIFY(v);
        QCOMPARE(languageOf(*v), QStringLiteral("jpn_vert"));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!pool.tryTake(TextModel::Vertical)); // both places in use
        QVERIFY(timer.elapsed() < 1000);
        v.reset();
        QVERIFY(pool.tryTake(TextModel::Vertical)); // the free one again
        QCOMPARE(pool.loads(), 2);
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
};

ORISCA_TEST_MAIN(ModelPoolTest)
#include "tst_model_pool.moc"
