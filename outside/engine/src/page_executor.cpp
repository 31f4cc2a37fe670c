/*
 * Each worker thread loops over take(), the unlocked page work and a locked progress call; a
 * stored failure makes later take() calls return -1, which drains the workers so that run() can
 * join them and rethrow.
 */
#include "page_executor.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace PageExecutor {

void run(int pageCount, const Workers& workers)
{
    std::mutex mutex;
    int next = 0;
    int finished = 0;
    int failedPage = -1;
    std::exception_ptr failure;

    // The next page to begin, or -1 when there is none or a page failed.
    auto take = [&]() -> int {
        std::lock_guard<std::mutex> lock(mutex);
        if (failure || next >= pageCount)
            return -1;
        return next++;
    };
    auto fail = [&](int page) {
        std::lock_guard<std::mutex> lock(mutex);
        // Workers can fail in either order: if page 5 throws first and page 3 after it, 3 replaces
        // 5; the other way round, 5 is dropped.
        if (!failure || page < failedPage) {
            failure = std::current_exception();
            failedPage = page;
        }
    };

    auto worker = [&] {
        {
            // Declared in the inner block so that it is destroyed before stopped() runs.
            PageWork work;
            for (int page = take(); page >= 0; page = take()) {
                try {
                    if (!work)
                        work = workers.start();
                    work(page);
                } catch (...) {
                    fail(page);
                    break;
                }
                // Outside the try: an exception from this callback would end the process.
                if (workers.pageFinished) {
                    std::lock_guard<std::mutex> lock(mutex);
                    workers.pageFinished(++finished);
                }
            }
        }
        if (workers.stopped)
            workers.stopped();
    };

    std::vector<std::thread> threads;
    const int count = std::max(1, workers.count);
    threads.reserve(size_t(count));
    for (int w = 0; w < count; ++w)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();
    // Read without the lock, as the joins have ended every writer.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace PageExecutor
