// Result preview benchmark: a finished output of N pages (default 100: one
// page converted by orisca-engine, its page repeated) shown in the preview's
// PDF view and scrolled from the first page to the last at 60 points per
// frame, then back in page steps. Reports the longest time the GUI thread
// did not answer (a 1 ms heartbeat), the pages kept drawn and their bytes,
// and the process's memory.
//
//   preview_scroll_bench [pages] [output.pdf]
//
// With BENCH_TRACE set, every stall over 20 ms is printed with its time.
//
// Without a PDF the engine is looked for at <build>/resources/engine. Runs
// on the platform the environment names (QT_QPA_PLATFORM=offscreen or an X
// display).

#include "platform/views/pdf_view.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// "VmRSS" or "VmHWM" of this process, in MiB.
double memory(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

QString makeOutput(const QString& folder, int pages, const QString& engine)
{
    const QString scan = folder + QStringLiteral("/scan.pdf");
    {
        QImage image(1240, 1754, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font(QStringLiteral("Noto Sans CJK JP"));
        font.setPixelSize(40);
        p.setFont(font);
        for (int i = 0; i < 24; ++i)
            p.drawText(QPoint(120, 140 + 62 * i), QStringLiteral("第%1行 水道料金のお支払いについてのお知らせ").arg(i + 1));
        p.end();
        QPdfWriter w(scan);
        w.setResolution(150);
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter pdf(&w);
        pdf.drawImage(QRect(0, 0, w.width(), w.height()), image);
    }
    QProcess run;
    run.start(engine, {scan, QStringLiteral("--outdir"), folder, QStringLiteral("--mode"), QStringLiteral("doc")});
    if (!run.waitForFinished(300000) || run.exitCode() != 0)
        return {};
    QPDF one;
    one.processFile(QFile::encodeName(folder + QStringLiteral("/scan_OCR.pdf")).constData());
    QPDF many;
    many.emptyPDF();
    QPDFPageDocumentHelper target(many);
    QPDFObjectHandle page = many.copyForeignObject(QPDFPageDocumentHelper(one).getAllPages().front().getObjectHandle());
    for (int i = 0; i < pages; ++i)
        target.addPage(QPDFPageObjectHelper(page).shallowCopyPage(), false);
    const QString out = folder + QStringLiteral("/output_orisca.pdf");
    const QByteArray writerPath = QFile::encodeName(out);
    QPDFWriter writer(many, writerPath.constData());
    writer.write();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 100;
    QTemporaryDir folder;
    QString pdf = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (pdf.isEmpty()) {
        const QString engine = QCoreApplication::applicationDirPath() + QStringLiteral("/../resources/engine/orisca-engine");
        pdf = makeOutput(folder.path(), pages, engine);
        if (pdf.isEmpty()) {
            std::fprintf(stderr, "could not make the output with %s\n", qPrintable(engine));
            return 1;
        }
    }
    std::printf("output: %s (%.1f MiB)\n", qPrintable(pdf), QFileInfo(pdf).size() / 1048576.0);
    std::printf("memory before: rss %.1f MiB\n", memory("VmRSS:"));

    PdfView view;
    view.resize(720, 640);
    view.show();

    // The heartbeat: the longest gap between two 1 ms ticks is the longest
    // time the GUI thread was busy.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last > 0)
            longest = std::max(longest, now - last);
        if (last > 0 && now - last > 20000000 && qEnvironmentVariableIsSet("BENCH_TRACE"))
            std::printf("  stall %.1f ms at %.0f ms\n", (now - last) / 1e6, now / 1e6);
        last = now;
    });
    heartbeat.start(1);

    QElapsedTimer opening;
    opening.start();
    view.setFile(pdf);
    while (!view.isLoaded() && !view.failedToOpen())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("opened %d pages in %lld ms\n", view.pageCount(), opening.elapsed());
    longest = 0;

    int mostPages = 0;
    qint64 mostBytes = 0;
    QScrollBar* bar = view.verticalScrollBar();
    QElapsedTimer scrolling;
    scrolling.start();
    bool down = true;
    QTimer frame;
    QObject::connect(&frame, &QTimer::timeout, [&] {
        mostPages = std::max(mostPages, view.cachedPages());
        mostBytes = std::max(mostBytes, view.cachedBytes());
        if (down) {
            bar->setValue(bar->value() + 60);
            if (bar->value() >= bar->maximum())
                down = false;
        } else {
            bar->setValue(bar->value() - bar->pageStep());
            if (bar->value() <= 0)
                app.quit();
        }
    });
    frame.start(16);
    app.exec();
    std::printf("scrolled down and up in %lld ms\n", scrolling.elapsed());
    std::printf("longest GUI-thread stall while scrolling: %.1f ms\n", longest / 1e6);
    std::printf("pages kept drawn at most: %d, %.1f MiB\n", mostPages, mostBytes / 1048576.0);
    std::printf("memory after: rss %.1f MiB, peak %.1f MiB\n", memory("VmRSS:"), memory("VmHWM:"));
    return 0;
}
