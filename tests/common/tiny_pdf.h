#pragma once
// Small, valid one-page PDFs made byte by byte, for tests that need many of
// them fast (folder watching) or need to place the parts of a file exactly.

#include <QByteArray>

// A one-page PDF whose bytes differ by `note` (kept in a comment), so that
// every note gives its own content fingerprint.
QByteArray tinyPdf(const QByteArray& note);

// The same page with its objects written at `offset` (the gap after the
// header is left to the caller, e.g. as a hole in a sparse file): returns
// the bytes that belong at `offset`, cross-reference table and "%%EOF"
// included. The header is tinyPdfHeader().
QByteArray tinyPdfBodyAt(qint64 offset);
QByteArray tinyPdfHeader();
