#pragma once
// What the benchmarks share: a small PDF to add many times, and the tests'
// desktop that does nothing.

#include "tests/common/recording_desktop.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace BenchSupport {

// A small, valid one-page PDF with a line of text (offsets computed).
inline QByteArray onePagePDF()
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

// A desktop that answers without doing anything.
using QuietDesktop = RecordingDesktop;

} // namespace BenchSupport
