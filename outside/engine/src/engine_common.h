#pragma once
// Small pieces every run of the engine shares: the stem of an input, opening
// an input PDF with a one-line reason on failure, and page images.

#include <QImage>
#include <QString>

#include <memory>

namespace Poppler {
class Document;
class Page;
}

namespace EngineCommon {

constexpr int renderDpi = 300;

// The input's file name without its last extension ("scan.2024.pdf" →
// "scan.2024"; a name without a dot is its own stem).
QString stemOf(const QString& path);

// Opens an input PDF read-only with poppler. On failure returns null and
// sets `reason` to one Japanese line (missing, unreadable, not a PDF, locked
// by a password, without pages, damaged).
std::unique_ptr<Poppler::Document> openInputPdf(const QString& path, QString* reason);

// Size of a page image: round(displayed size in points × dpi ÷ 72).
QSize pageImageSize(const Poppler::Page& page, int dpi = renderDpi);

// The page as displayed (rotation and crop applied), exactly pageImageSize()
// pixels, in RGB32. Null on failure.
QImage renderPage(const Poppler::Page& page, int dpi = renderDpi);

// Joins `dir` as given with a relative name (never resolves links).
QString joinPath(const QString& dir, const QString& name);

} // namespace EngineCommon
