#pragma once
// A PDF opened for showing: its page sizes, page pictures and the positions
// of its text, on poppler. The handle may be used from any thread: a lock
// keeps poppler to one thread at a time. Opening, rendering and reading text
// block: call them on the file work pool.
//
// The text of a page comes as glyphs in poppler's reading order, each with
// its box; selecting "from here to there" is the range of glyphs between two
// points in that order, so a vertical line is selected down its column.

#include <QImage>
#include <QList>
#include <QMutex>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Poppler {
class Document;
}

// One character of a page's text layer.
struct PdfGlyph {
    QString text;
    QRectF box;               // in points, origin top-left of the page as shown
    bool vertical = false;    // part of a word that runs down the page
    bool spaceAfter = false;  // a blank follows it
    bool lineEnd = false;     // the next glyph starts another line (or none follows)

    bool operator==(const PdfGlyph&) const = default;
};

class PdfPages {
public:
    // Opens the regular file at `path` (never a FIFO or a device). None when
    // it is not a readable, unlocked PDF with at least one page.
    static std::shared_ptr<PdfPages> open(const QString& path);
    ~PdfPages();

    int pageCount() const { return int(sizes_.size()); }
    // The page as shown (its crop box, turned by its rotation), in points.
    QSizeF pageSize(int page) const;
    // The page drawn at `scale` pixels per point, white behind; a null image
    // for a page that does not exist or cannot be drawn.
    QImage render(int page, double scale) const;
    // The page's text as glyphs, in reading order.
    QList<PdfGlyph> glyphs(int page) const;

private:
    PdfPages() = default;

    mutable QMutex lock_;
    std::unique_ptr<Poppler::Document> document_;
    std::vector<QSizeF> sizes_;
};

namespace PdfText {

// The glyph whose box holds `point`; else, when `nearest`, the glyph whose
// box lies closest to it; else none. None for a page without text.
std::optional<int> glyphAt(const QList<PdfGlyph>& glyphs, QPointF point, bool nearest);

// The text of the glyphs from `from` to `to` (inclusive, either order):
// blanks where the layer has them, a line feed between lines.
QString text(const QList<PdfGlyph>& glyphs, int from, int to);

} // namespace PdfText
