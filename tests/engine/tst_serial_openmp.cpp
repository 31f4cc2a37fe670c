// The engine's own OpenMP entry points: a parallel region of the library
// they serve runs at once on the calling thread, its sections each once and
// in order (nested regions included), a loop shared out in it runs whole;
// any other library's region gets libgomp's real team (libb2's parallel
// BLAKE2 digests, which Qt uses, come out right); and the engine program
// exports them so that Tesseract's regions reach them.

#include "common/test_env.h"

// Part of the engine program, compiled into this test directly (the test is
// built with OpenMP, so the regions below call these entry points). This
// test program stands for the library they serve.
#include "outside/engine/overrides/library_caller.cpp"
#include "outside/engine/overrides/serial_openmp.cpp"

#include <QProcess>
#include <QTest>

#include <dlfcn.h>

#include <thread>
#include <vector>

extern "C" void servedLibraryAnchor() {}

namespace {

// libb2's parallel BLAKE2b digest of `data`, computed in this process.
QByteArray blake2bp(const QByteArray& data)
{
    using Digest = int (*)(void*, const void*, const void*, size_t, size_t, size_t);
    void* library = ::dlopen("libb2.so.1", RTLD_NOW);
    const auto digest = library ? reinterpret_cast<Digest>(::dlsym(library, "blake2bp")) : nullptr;
    if (!digest)
        return {};
    QByteArray out(64, '\0');
    return digest(out.data(), data.constData(), nullptr, 64, size_t(data.size()), 0) == 0 ? out : QByteArray();
}

} // namespace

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

    // libb2 runs one lane per thread of a real team: its digest equals the
    // one a process without these entry points computes, every time.
    void otherLibrariesGetRealTeams()
    {
        QByteArray data(1 << 20, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((qint64(i) * 7919) >> 3);
        const QByteArray here = blake2bp(data);
        QVERIFY2(!here.isEmpty(), "libb2 is not installed");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QStringLiteral("import ctypes,sys\n"
                                                           "b=ctypes.CDLL('libb2.so.1')\n"
                                                           "d=bytes(((i*7919)>>3)&255 for i in range(1<<20))\n"
                                                           "o=ctypes.create_string_buffer(64)\n"
                                                           "b.blake2bp(o,d,None,ctypes.c_size_t(64),ctypes.c_size_t(len(d)),ctypes.c_size_t(0))\n"
                                                           "sys.stdout.write(o.raw.hex())\n")});
        QVERIFY(python.waitForFinished(60000));
        const QByteArray elsewhere = QByteArray::fromHex(python.readAllStandardOutput());
        QCOMPARE(elsewhere.size(), 64);
        for (int run = 0; run < 5; ++run)
            QCOMPARE(blake2bp(data).toHex(), elsewhere.toHex());
    }

    void engineExportsThem()
    {
        if (!ORISCA_ENGINE_OVERRIDES)
            QSKIP("the engine is built without its replacements of library functions");
        QCOMPARE(OriscaTest::functionsTheEngineLacks({QStringLiteral("GOMP_parallel"), QStringLiteral("GOMP_parallel_sections"),
                                                       QStringLiteral("GOMP_sections_next"), QStringLiteral("GOMP_sections_end_nowait")}),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(SerialOpenMpTest)
#include "tst_serial_openmp.moc"
