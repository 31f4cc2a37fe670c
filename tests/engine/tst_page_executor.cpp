// The engine's page workers: pages are begun in increasing order; after a
// failure no page is begun and the failure of the lowest page reaches the
// caller, whichever failed first; a worker is set up once, on its first
// page, and every worker is told when it stops, also one without a page.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly.
#include "outside/engine/src/page_executor.cpp"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct PageFailed : std::runtime_error {
    explicit PageFailed(int page)
        : std::runtime_error("page " + std::to_string(page)), page(page)
    {
    }
    int page;
};

// What a run did: the pages in the order they were begun, the progress
// counts, the set-ups and the stops.
struct Record {
    std::mutex mutex;
    std::vector<int> begun;
    std::vector<int> finished;
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
};

PageExecutor::Workers recording(Record& record, int count, const std::function<void(int)>& page)
{
    PageExecutor::Workers w;
    w.count = count;
    w.start = [&record, page]() -> PageExecutor::PageWork {
        ++record.starts;
        return [&record, page](int i) {
            {
                std::lock_guard<std::mutex> lock(record.mutex);
                record.begun.push_back(i);
            }
            page(i);
        };
    };
    w.pageFinished = [&record](int n) { record.finished.push_back(n); };
    w.stopped = [&record] { ++record.stops; };
    return w;
}

} // namespace

class PageExecutorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyPageOnceInOrder_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("workers");
        QTest::newRow("one worker") << 7 << 1;
        QTest::newRow("several workers") << 40 << 4;
        QTest::newRow("more workers than pages") << 2 << 5;
        QTest::newRow("no pages") << 0 << 3;
    }
    void everyPageOnceInOrder()
    {
        QFETCH(int, pages);
        QFETCH(int, workers);
        Record record;
        std::vector<std::atomic<int>> seen(static_cast<size_t>(pages));
        PageExecutor::run(pages, recording(record, workers, [&](int i) { ++seen[size_t(i)]; }));
        for (int i = 0; i < pages; ++i)
            QCOMPARE(seen[size_t(i)].load(), 1);
        // One worker works the pages in order.
        if (workers == 1)
            QVERIFY(std::is_sorted(record.begun.begin(), record.begun.end()));
        // Progress counts every page, one at a time, never going back.
        std::vector<int> expected;
        for (int n = 1; n <= pages; ++n)
            expected.push_back(n);
        QCOMPARE(record.finished, expected);
        // Each worker is set up at most once, only for a page, and told when
        // it stops even without one.
        QVERIFY(record.starts <= std::min(pages, workers));
        QCOMPARE(record.stops.load(), workers);
    }

    void oneWorkerStopsAtTheFailedPage()
    {
        Record record;
        try {
            PageExecutor::run(6, recording(record, 1, [](int i) {
                if (i == 2)
                    throw PageFailed(i);
            }));
            QFAIL("the failure did not reach the caller");
        } catch (const PageFailed& e) {
            QCOMPARE(e.page, 2);
        }
        QCOMPARE(record.begun, (std::vector<int>{0, 1, 2}));
        QCOMPARE(record.finished, (std::vector<int>{1, 2}));
        QCOMPARE(record.stops.load(), 1);
    }

    // Page 3 fails at once; page 1, begun before it, fails later. The caller
    // gets page 1's failure, the one an ordered run would meet first.
    void theLowestFailedPageWins()
    {
        Record record;
        std::atomic<bool> laterFailed{false};
        try {
            PageExecutor::run(50, recording(record, 3, [&](int i) {
                if (i == 1) {
                    while (!laterFailed)
                        std::this_thread::yield();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    throw PageFailed(i);
                }
                if (i == 3) {
                    laterFailed = true;
                    throw PageFailed(i);
                }
            }));
            QFAIL("the failure did not reach the caller");
        } catch (const PageFailed& e) {
            QCOMPARE(e.page, 1);
        }
        QCOMPARE(record.stops.load(), 3);
    }

    void aFailedSetUpIsTheFailureOfItsPage()
    {
        PageExecutor::Workers w;
        w.count = 1;
        w.start = []() -> PageExecutor::PageWork { throw std::runtime_error("no document"); };
        int stops = 0;
        w.stopped = [&] { ++stops; };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, PageExecutor::run(3, w));
        QCOMPARE(stops, 1);
    }
};

ORISCA_TEST_MAIN(PageExecutorTest)
#include "tst_page_executor.moc"
