/*
 * Builds both PDF forms with one helper, which appends three fixed objects, the cross-reference
 * table and the trailer to `head`, counting positions from `base`.
 */
#include "common/tiny_pdf.h"

#include <QList>

namespace {

QByteArray objectsAndTrailer(QByteArray head, qint64 base)
{
    const QList<QByteArray> objects{
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n",
    };
    QList<qint64> offsets;
    QByteArray body = std::move(head);
    for (const QByteArray& object : objects) {
        // Positions are those in the final file: with no head and base 4096, object 1 is at 4096
        // and object 2, 49 bytes on, at 4145.
        offsets << base + body.size();
        body += object;
    }
    const qint64 xref = base + body.size();
    body += "xref\n0 4\n0000000000 65535 f \n";
    for (const qint64 offset : offsets)
        body += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    body += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return body;
}

} // namespace

QByteArray tinyPdfHeader()
{
    return "%PDF-1.4\n";
}

QByteArray tinyPdf(const QByteArray& note)
{
    // Hex keeps a newline in the note from ending the comment line.
    return objectsAndTrailer(tinyPdfHeader() + "% " + note.toHex() + "\n", 0);
}

QByteArray tinyPdfBodyAt(qint64 offset)
{
    return objectsAndTrailer({}, offset);
}
