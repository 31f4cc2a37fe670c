// orisca-engine: renders PDF pages, reads the Japanese text on them and writes
// a searchable PDF; also blacks out personal data, puts corrected text back
// into a finished PDF and runs the archive scripts. The application starts it
// as a child process and follows its output lines.

#include "engine_common.h"
#include "int_matrix_kernel.h"
#include "line_output.h"
#include "modes.h"
#include "parent_watch.h"

#include <QCoreApplication>
#include <QStringList>

#include <clocale>
#include <malloc.h>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "__py__") == 0)
        return runPyMode(argc, argv);

    // With several workers, blocks of 16 MB and more (a page drawn in
    // colour) get memory of their own that goes back whole when freed. By
    // default the C library raises this bound each time such a block is
    // freed, after which such pages come from the threads' heaps, which grow
    // with every thread's pages at their largest at once and seldom shrink
    // again. Grey copies of a page (about 9 MB at A4 and 300 dpi) stay below
    // the bound: mapped anew for every copy, each of their pages would be
    // faulted in again, which took a third of a run's system time; from the
    // heaps, the next copy reuses them. A single worker has one heap and
    // little to gain, and mapping costs it time.
    if (EngineCommon::usableCpus() > 1)
        ::mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
#ifndef ORISCA_ENGINE_WITHOUT_VNNI
    IntMatrixKernel::install();
#endif
    EngineOutput::install();
    ParentWatch::start();

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromUtf8(argv[i]);

    QCoreApplication app(argc, argv);
    // QCoreApplication adopts the inherited locale; numbers, Tesseract and
    // every file written must not depend on it.
    std::setlocale(LC_ALL, "C");

    if (args.contains(QStringLiteral("--reembed")))
        return runReembedMode(args);
    if (args.contains(QStringLiteral("--inputs-file")))
        return runConversionMode(args);
    if (args.contains(QStringLiteral("--redact")))
        return runRedactMode(args);
    return runConversionMode(args);
}
