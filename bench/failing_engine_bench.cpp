// A failing engine that floods its output: N lines of M bytes each, then exit
// 1. Measures what the application pays to read it: the growth of its peak
// memory, the longest time its event loop was held, and the whole run.
//
//   failing_engine_bench [lines] [bytes per line]   (default 300 and 2000000)

#include "engine_bridge/convert_single.h"
#include "foundation/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

// Puts a small Python script as engine/orisca-engine into a temporary resources folder, gives that
// folder to Paths and starts one conversion as a coroutine on the main thread. main then spins the
// event loop until the coroutine sets a shared flag, while a 5 ms timer keeps the longest gap
// between its own ticks. Home folder, script and resources folder have to be in place before run()
// is called.
long peakKiB()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives this in KiB as a high-water mark that never falls, so two readings differ only
    // by growth beyond the earlier peak.
    return usage.ru_maxrss;
}

QCoro::Task<> run(QString input, bool* done)
{
    // The script's exit code 1 makes failure the expected end. The flag must be set after an
    // exception too, or main would wait forever.
    try {
        auto task = EngineRunner::convertSingle(input, false, SaveOptions{}, PaperMode::doc);
        co_await std::move(task);
    } catch (...) {
    }
    *done = true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 300;
    const int bytes = argc > 2 ? std::atoi(argv[2]) : 2000000;

    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/.cache"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    const QString resources = home.path() + "/resources";
    QDir().mkpath(resources + "/engine");
    QFile engine(resources + "/engine/orisca-engine");
    engine.open(QIODevice::WriteOnly);
    engine.write("#!/usr/bin/python3\nimport sys\nline = 'x' * " + QByteArray::number(bytes)
                 + " + '\\n'\nfor i in range(" + QByteArray::number(lines)
                 + "):\n    sys.stdout.write(line)\nsys.stdout.flush()\nsys.exit(1)\n");
    // The file must be closed before the run: Linux refuses to execute a file that is still open
    // for writing.
    engine.close();
    engine.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Paths::setResourcesFolder(resources);
    QFile input(home.path() + "/scan.pdf");
    input.open(QIODevice::WriteOnly);
    input.write("%PDF-1.4\n%%EOF\n");
    input.close();

    const long before = peakKiB();
    QElapsedTimer clock, sinceTick;
    qint64 longestStall = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
    });
    bool done = false;
    clock.start();
    sinceTick.start();
    tick.start(5);
    run(input.fileName(), &done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("%d lines of %d bytes: run %lld ms, longest event-loop stall %lld ms, peak memory +%ld MiB\n",
                lines, bytes, (long long)clock.elapsed(), (long long)longestStall, (peakKiB() - before) / 1024);
    return 0;
}
