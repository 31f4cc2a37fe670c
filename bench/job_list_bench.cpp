// Job list benchmark: the main window with a long job list.
//
//   job_list_bench [jobs] [changes] [files]   (default 10000 jobs, 200 changes)
//
// 1. Adds a folder of N one-page PDFs through the model while the window is
//    shown (with "files": its N PDFs as a list of files, as a drop of many
//    selected files gives them), and reports the longest the event loop was held until every
//    background probe had answered (the window must stay responsive).
// 2. Changes one job at a time (its state, as a run does) and reports what a
//    change costs on the GUI thread: the assignment with everything its
//    observers do at once, and the work it leaves for the event loop
//    (layout, painting), as median and worst.
// 3. Reports the process's resident memory with the list shown.
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "app/main_window.h"
#include "bench/bench_support.h"
#include "app/menus.h"
#include "app/update_check.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "platform/desktop_services.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The value below which `share` of the values lie.
double percentile(std::vector<double> v, double share)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(share * double(v.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int changes = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    const bool asFiles = argc > 3 && qstrcmp(argv[3], "files") == 0;

    QTemporaryDir dir;
    const QByteArray pdf = BenchSupport::onePagePDF();
    QList<QUrl> added{QUrl::fromLocalFile(dir.path())};
    if (asFiles)
        added.clear();
    for (int i = 0; i < count; ++i) {
        QFile f(dir.filePath(QStringLiteral("scan_%1.pdf").arg(i, 6, 10, QLatin1Char('0'))));
        if (asFiles)
            added << QUrl::fromLocalFile(f.fileName());
        if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) {
            std::fprintf(stderr, "cannot write the test files\n");
            return 1;
        }
    }

    BenchSupport::QuietDesktop desktop;
    DesktopServices::setCurrent(&desktop);
    ConversionViewModel::Services services = ConversionViewModel::Services::standard();
    services.engineAvailable = [] { return true; };
    ConversionViewModel model(services);
    MainWindow window(model, AppSettings::shared());
    installMenus(&window, model, UpdateCheckAction::shared());
    window.resize(900, 900);
    window.show();
    app.processEvents();
    const long baseKiB = residentKiB();

    // 1. Adding: the event loop's longest stall until every probe answered.
    QElapsedTimer sinceTick, clock;
    qint64 longestGap = 0;
    qint64 addCallMs = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool all = std::all_of(model.jobs->begin(), model.jobs->end(),
                                     [](const Job& j) { return j.probedDigital.has_value(); });
        if (all && model.jobs->size() == count)
            app.quit();
    });
    QTimer::singleShot(0, [&] {
        sinceTick.start();
        clock.start();
        ticker.start(1);
        poll.start(50);
        QElapsedTimer call;
        call.start();
        model.addFiles(added);
        addCallMs = call.elapsed();
    });
    app.exec();
    ticker.stop();
    poll.stop();
    const qint64 addAllMs = clock.elapsed();
    app.processEvents();

    // 2. One job's change at a time, as a run makes them: the jobs in the
    // order shown (the list follows the running one) turn running, then fail.
    const QList<Job> shown = ConversionViewModel::jobsInDisplayOrder(model.jobs.get());
    std::vector<double> direct, deferred;
    QElapsedTimer t;
    for (int i = 0; i < changes; ++i) {
        const QUuid id = shown.at((i / 2) % count).id;
        t.start();
        // As the run changes a job: found by id, changed, the launcher count.
        model.changeJobAt(model.indexOfJob(id), [&](Job& job) {
            job.state = i % 2 ? JobState(JobStates::failed{QStringLiteral("読み取れませんでした。")})
                              : JobState(JobStates::running{});
        });
        model.updateDockBadge();
        direct.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        app.processEvents();
        deferred.push_back(t.nsecsElapsed() / 1e6);
    }

    const long listKiB = residentKiB();
    std::printf("jobs: %d\n", count);
    std::printf("adding: the add itself %lld ms; all probes answered after %lld ms; longest event-loop stall %lld ms\n",
                static_cast<long long>(addCallMs), static_cast<long long>(addAllMs),
                static_cast<long long>(longestGap));
    std::printf("one job's change (%d changes): at once median %.3f ms, 95th percentile %.3f ms, worst %.3f ms; "
                "left for the event loop median %.3f ms, worst %.3f ms\n",
                changes, percentile(direct, 0.5), percentile(direct, 0.95),
                *std::max_element(direct.begin(), direct.end()), percentile(deferred, 0.5),
                *std::max_element(deferred.begin(), deferred.end()));
    std::printf("resident memory: %ld MiB with the window alone, %ld MiB with the list (+%ld MiB)\n",
                baseKiB / 1024, listKiB / 1024, (listKiB - baseKiB) / 1024);
    DesktopServices::setCurrent(nullptr);
    return 0;
}
