// Adding many files benchmark: one folder of N one-page PDFs dropped on the
// job list. Measures the add itself (listing, duplicate test, the stored
// list), the time until every background text-layer probe has answered, and
// how long the GUI thread's event loop was held at most meanwhile (the
// window must stay responsive).
//
//   add_files_bench [files] [probes at once]   (default 10000, one per core)

#include "conversion/conversion_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// A small, valid one-page PDF with a line of text (offsets computed).
QByteArray onePagePDF()
{
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    const QByteArray stream = "BT /F1 12 Tf 72 720 Td (The committee reviewed the quarterly figures.) Tj ET\n";
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    offsets << pdf.size();
    pdf += "5 0 obj\n<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream
           + "endstream\nendobj\n";
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 6\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

class QuietDesktop : public DesktopServices {
public:
    ActivityToken beginKeepAwake(const QString&) override { return 1; }
    void endKeepAwake(ActivityToken) override {}
    void setLauncherCount(int) override {}
    void requestAttention() override {}
    void revealInFileManager(const QUrl&) override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    ConversionViewModel::Services services = ConversionViewModel::Services::standard();
    if (argc > 2)
        services.probesAtOnce = std::max(0, atoi(argv[2])); // 0: one per core

    QTemporaryDir dir;
    const QByteArray pdf = onePagePDF();
    for (int i = 0; i < count; ++i) {
        QFile f(dir.filePath(QStringLiteral("doc_%1.pdf").arg(i, 6, 10, QLatin1Char('0'))));
        if (!f.open(QIODevice::WriteOnly) || f.write(pdf) != pdf.size()) {
            std::fprintf(stderr, "cannot write the test files\n");
            return 1;
        }
    }

    QuietDesktop desktop;
    DesktopServices::setCurrent(&desktop);
    ConversionViewModel model(services);
    int stores = 0;
    model.jobs.subscribe(&model, [&](const QList<Job>&) { ++stores; });

    QElapsedTimer clock, sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });

    clock.start();
    model.addFiles({QUrl::fromLocalFile(dir.path())});
    const qint64 addMs = clock.elapsed();

    int answered = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        answered = 0;
        for (const Job& job : model.jobs.get())
            answered += job.probedDigital.has_value() ? 1 : 0;
        if (answered == model.jobs->size())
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
    std::printf("addFiles: %lld ms\n", static_cast<long long>(addMs));
    std::printf("all probes answered: %lld ms (%d stores of the list)\n", static_cast<long long>(allMs), stores);
    std::printf("longest event-loop stall while probing: %lld ms\n", static_cast<long long>(longestGap));
    DesktopServices::setCurrent(nullptr);
    return 0;
}
