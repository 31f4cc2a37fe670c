// The engine's own OpenMP entry points: a parallel region runs at once on
// the calling thread, its sections each once and in order (nested regions
// included), a loop shared out in it runs whole; and the engine program
// exports them so that Tesseract's regions reach them.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly (the test is
// built with OpenMP, so the regions below call these entry points).
#include "outside/engine/src/serial_openmp.cpp"

#include <QTest>

#include <thread>
#include <vector>

class SerialOpenMpTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sectionsRunOnceInOrderOnTheCallingThread()
    {
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<int> order;
        bool sameThread = true;
#pragma omp parallel sections num_threads(4)
        {
#pragma omp section
            {
                order.push_back(1);
                sameThread = sameThread && std::this_thread::get_id() == caller;
                // A nested region keeps its own sections.
#pragma omp parallel sections num_threads(2)
                {
#pragma omp section
                    order.push_back(11);
#pragma omp section
                    order.push_back(12);
                }
            }
#pragma omp section
            {
                order.push_back(2);
                sameThread = sameThread && std::this_thread::get_id() == caller;
            }
#pragma omp section
            order.push_back(3);
        }
        QCOMPARE(order, (std::vector<int>{ 1, 11, 12, 2, 3 }));
        QVERIFY(sameThread);
    }

    void sharedLoopRunsWhole()
    {
        std::vector<int> seen(1000, 0);
        const std::thread::id caller = std::this_thread::get_id();
        bool sameThread = true;
#pragma omp parallel for num_threads(4)
        for (int i = 0; i < 1000; ++i) {
            ++seen[size_t(i)];
            if (std::this_thread::get_id() != caller)
                sameThread = false;
        }
        QCOMPARE(seen, std::vector<int>(1000, 1));
        QVERIFY(sameThread);
    }

    void engineExportsThem()
    {
        QCOMPARE(OriscaTest::functionsTheEngineLacks({QStringLiteral("GOMP_parallel"), QStringLiteral("GOMP_parallel_sections"),
                                                       QStringLiteral("GOMP_sections_next"), QStringLiteral("GOMP_sections_end_nowait")}),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(SerialOpenMpTest)
#include "tst_serial_openmp.moc"
