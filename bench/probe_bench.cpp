// Text-layer probe benchmark: probe time per page for generated documents,
// and how long the GUI thread's event loop is held while a probe runs in
// the background.
//
//   probe_bench [pages]      (default 300)

#include "engine_bridge/text_layer_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QTimer>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>

namespace {

enum class Kind { text, scan100, scanLast150 };

// `pages` Letter pages: Helvetica text, or a 100 dpi image per page (the
// image scan must then read every page), or 100 dpi images with a 150 dpi
// image on the last page.
void writeDocument(const QString& path, int pages, Kind kind)
{
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFPageDocumentHelper helper(pdf);
    for (int i = 0; i < pages; ++i) {
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        std::string content;
        if (kind == Kind::text) {
            for (int line = 0; line < 40; ++line)
                content += "BT /F1 10 Tf 36 " + std::to_string(740 - line * 16)
                           + " Td (The committee reviewed the quarterly figures, line " + std::to_string(line)
                           + ") Tj ET\n";
        } else {
            const int width = (kind == Kind::scanLast150 && i == pages - 1) ? 1275 : 850;
            const int height = 11 * width / 8;
            QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, std::string(size_t(width) * 4, '\x80'));
            image.replaceDict(QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height "
                + std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 >>"));
            QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
            xobjects.replaceKey("/Im0", image);
            resources.replaceKey("/XObject", xobjects);
            content = "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
        }
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        helper.addPage(QPDFPageObjectHelper(page), false);
    }
    const QByteArray writerPath = QFile::encodeName(path);
    QPDFWriter writer(pdf, writerPath.constData());
    writer.write();
}

void measure(const char* label, const QString& path, int pages)
{
    // Probe in the background while the event loop ticks every millisecond;
    // the longest gap between ticks is how long the loop was held.
    QElapsedTimer clock, sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    QFutureWatcher<TextLayerProbe::Verdict> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, QCoreApplication::instance(), &QCoreApplication::quit);
    clock.start();
    sinceTick.start();
    ticker.start(1);
    watcher.setFuture(TextLayerProbe::probeInBackground(path));
    QCoreApplication::exec();
    const qint64 total = clock.elapsed();
    ticker.stop();
    const auto verdict = watcher.result();
    std::printf("%-22s %4d pages  %7lld ms  %7.3f ms/page  longest event-loop gap %lld ms  -> %s\n", label, pages,
                static_cast<long long>(total), double(total) / pages, static_cast<long long>(longestGap),
                verdict.reason.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    QTemporaryDir dir;
    const struct {
        const char* label;
        Kind kind;
    } cases[] = { { "text", Kind::text }, { "scan 100 dpi", Kind::scan100 }, { "scan, 150 dpi last", Kind::scanLast150 } };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.label).replace(' ', '_') + ".pdf");
        writeDocument(path, pages, c.kind);
        measure(c.label, path, pages);
    }
    return 0;
}
