#pragma once
// Shared by the two redaction runs: the detection renders the page images the
// user reviews, and the export must render exactly the same pixels again.

#include "run_failure.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

namespace Poppler {
class Document;
class Page;
} // namespace Poppler

namespace Redaction {

struct RunArgs {
    QString input;
    QString outdir;     // as given, without a trailing slash
    QString boxesPath;  // apply only
    bool keepWork = false;
};

// The last path component without its last extension.
QString stemOf(const QString& path);

// The input's bytes (read once: the hash and the rendering use the same bytes).
QByteArray readInput(const QString& path);
QString sha256Hex(const QByteArray& bytes);

// Opens the PDF from memory; throws RunFailure for a damaged, locked or empty one.
std::unique_ptr<Poppler::Document> openPdf(const QByteArray& bytes);

// Page image size: round(displayed size in points × dpi ÷ 72), rotation applied.
QSize pageImageSize(Poppler::Page& page, double dpi);

// The page as displayed, rendered at `dpi`, exactly pageImageSize() big,
// in Format_RGB32.
QImage renderPage(Poppler::Page& page, double dpi);

// Writes `image` as PNG through a temporary name in the same folder.
void savePngAtomically(const QImage& image, const QString& path);

// <outdir>/_work/<stem>
QString workDir(const RunArgs& args, const QString& stem);

int runDetect(const RunArgs& args);
int runApply(const RunArgs& args);

} // namespace Redaction
