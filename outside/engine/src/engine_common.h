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

// The name a run's outputs and its `_work/<key>` folder are built from: the
// stem with `suffix` added, when the longest name a run makes from it,
// "<key>_墨消し.pdf", fits the name limit of `outdir`'s file system;
// otherwise the stem is cut, between two characters (never inside one, nor
// inside a character and its marks), until it fits with the suffix. A 255-
// byte input name thus still gives outputs that can be written.
QString outputKey(const QString& stem, const QString& outdir, const QString& suffix = QString());

// Opens an input PDF read-only with poppler. On failure returns null and
// sets `reason` to one Japanese line (missing, unreadable, not a PDF, locked
// by a password, without pages, damaged).
std::unique_ptr<Poppler::Document> openInputPdf(const QString& path, QString* reason);

// Size of a page image: round(displayed size in points × dpi ÷ 72).
QSize pageImageSize(const Poppler::Page& page, int dpi = renderDpi);

// Memory budget of page rendering: one page image holds at most this many
// pixels (a huge page is rendered at a lower resolution), and the images of
// the pages being read at the same time together at most pixelsInFlight.
constexpr long long maxPagePixels = 25'000'000;   // ~25 MB grey, ~250 MB while read
constexpr long long pixelsInFlight = 80'000'000;  // nine A4 pages at 300 dpi
// A page being drawn counts this many times its pixels: the colour picture
// and the renderer's scaled copy of a scan take well over the memory of a
// page being read (about 70 MB against 55 MB, model included, for A4).
constexpr long long drawingCost = 2;

// The resolution a page is rendered at: renderDpi, or less for a page
// whose image would exceed maxPagePixels.
int budgetDpi(const Poppler::Page& page);

// The page as displayed (rotation and crop applied), exactly pageImageSize()
// pixels, in RGB32. Null on failure.
QImage renderPage(const Poppler::Page& page, int dpi = renderDpi);

// The CPUs this process may run on (its affinity, as `taskset` sets it), at
// least 1: one recogniser per CPU.
int usableCpus();

// Joins `dir` as given with a relative name (never resolves links).
QString joinPath(const QString& dir, const QString& name);

} // namespace EngineCommon
