// Adding many files benchmark: one folder of N one-page PDFs dropped on the
// job list. Measures the add itself (listing, duplicate test, the stored
// list), the time until every background text-layer probe has answered, and
// how long the GUI thread's event loop was held at most meanwhile (the
// window must stay responsive).
//
//   add_files_bench [files] [probes at once]   (default 10000, one per core)

#include "bench/bench_support.h"
#include "conversion/conversion_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    ConversionViewModel::Services services = ConversionViewModel::Services::standard();
    if (argc > 2)
        services.probesAtOnce = std::max(0, atoi(argv[2])); // 0: one per core

    QTemporaryDir dir;
    const QByteArray pdf = BenchSupport::onePagePDF();
    for (int i = 0; i < count; ++i) {
        QFile f(dir.filePath(QStringLiteral("doc_%1.pdf").arg(i, 6, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) {
            std::fprintf(stderr, "cannot write the test files\n");
            return 1;
        }
    }

    BenchSupport::QuietDesktop desktop;
    DesktopServices::setCurrent(&desktop);
    ConversionViewModel model(services);
    int stores = 0;
    model.jobs.subscribe(&model, [&](const QList<Job>&) { ++stores; });

    QElapsedTimer clock, sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });

    clock.start();
    qint64 landedMs = -1;
    model.addFiles({QUrl::fromLocalFile(dir.path())}, [&](qsizetype) { landedMs = clock.elapsed(); });
    const qint64 addMs = clock.elapsed();

    int answered = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        answered = 0;
        for (const Job& job : model.jobs.get())
            answered += job.probedDigital.has_value() ? 1 : 0;
        if (!model.isAdding() && answered == model.jobs->size())
            app.quit();
    });
    sinceTick.start();
    ticker.start(1);
    poll.start(50);
    app.exec();
    const qint64 allMs = clock.elapsed();

    int digital = 0;
    for (const Job& job : model.jobs.get())
        digital += job.probedDigital.value_or(false) ? 1 : 0;
    std::printf("files: %d, jobs: %lld, digital: %d, probes at once: %d\n", count,
                static_cast<long long>(model.jobs->size()), digital, services.probesAtOnce);
    std::printf("addFiles: %lld ms, its jobs in the list after %lld ms\n", static_cast<long long>(addMs),
                static_cast<long long>(landedMs));
    std::printf("all probes answered: %lld ms (%d stores of the list)\n", static_cast<long long>(allMs), stores);
    std::printf("longest event-loop stall while probing: %lld ms\n", static_cast<long long>(longestGap));
    DesktopServices::setCurrent(nullptr);
    return 0;
}
