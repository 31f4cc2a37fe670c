/*
 * Loads a PDF through poppler and turns single pages into images or lists of positioned glyphs.
 * open() reads the page sizes before it hands out the object, so pageCount() and pageSize() need
 * no lock, while render() and glyphs() hold the mutex as long as they use the document. The
 * PdfText functions work on a glyph list alone and never touch the document.
 */
#include "platform/pdf_pages.h"

#include "foundation/regular_file.h"

#include <poppler-qt6.h>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

#include <unistd.h>

namespace {

// Whether two boxes share a line: they overlap across the line's direction
// by at least half of the smaller one.
bool sameLine(const QRectF& a, const QRectF& b, bool vertical)
{
    if (vertical) {
        const double overlap = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
        return overlap >= 0.5 * std::min(a.width(), b.width());
    }
    // Heights 10 to 20 and 14 to 26 overlap by 6, more than half of the smaller height 10, so they
    // share a line. Boxes that do not meet give a negative overlap.
    const double overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return overlap >= 0.5 * std::min(a.height(), b.height());
}

// Exactly 0 inside the box or on its edge, which glyphAt() relies on; a point 3 left of and 4
// above the box gives 5.
double distance(const QRectF& box, QPointF p)
{
    const double dx = std::max({box.left() - p.x(), 0.0, p.x() - box.right()});
    const double dy = std::max({box.top() - p.y(), 0.0, p.y() - box.bottom()});
    return std::hypot(dx, dy);
}

} // namespace

std::shared_ptr<PdfPages> PdfPages::open(const QString& path)
{
    const int fd = openRegularFile(path);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<Poppler::Document> document;
    // An exception ends here so that the descriptor is still closed and the caller gets null, as
    // for any other file that does not load.
    try {
        document = Poppler::Document::load(descriptorPath(fd));
    } catch (...) {
    }
    ::close(fd);
    if (!document || document->isLocked() || document->numPages() <= 0)
        return nullptr;
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    std::shared_ptr<PdfPages> pages(new PdfPages);
    // A page that cannot be loaded still gets an entry, so that index i stays page i.
    for (int i = 0; i < document->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page = document->page(i);
        pages->sizes_.push_back(page ? page->pageSizeF() : QSizeF());
    }
    pages->document_ = std::move(document);
    return pages;
}

PdfPages::~PdfPages() = default;

QSizeF PdfPages::pageSize(int page) const
{
    return page >= 0 && page < pageCount() ? sizes_[size_t(page)] : QSizeF();
}

QImage PdfPages::render(int page, double scale) const
{
    // Written as a negation so that a NaN scale is turned away too.
    if (page < 0 || page >= pageCount() || !(scale > 0))
        return {};
    QMutexLocker guard(&lock_);
    std::unique_ptr<Poppler::Page> p = document_->page(page);
    if (!p)
        return {};
    // Poppler wants dots per inch and a point is 1/72 inch: scale 2 means 144 dpi, so 600 points
    // become about 1200 pixels.
    QImage image = p->renderToImage(72.0 * scale, 72.0 * scale);
    if (image.isNull())
        return {};
    // Transparent pages are drawn on white, like paper.
    if (image.hasAlphaChannel()) {
        QImage paper(image.size(), QImage::Format_RGB32);
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.drawImage(0, 0, image);
        painter.end();
        return paper;
    }
    return image;
}

QList<PdfGlyph> PdfPages::glyphs(int page) const
{
    QList<PdfGlyph> out;
    if (page < 0 || page >= pageCount())
        return out;
    QMutexLocker guard(&lock_);
    std::unique_ptr<Poppler::Page> p = document_->page(page);
    if (!p)
        return out;
    const std::vector<std::unique_ptr<Poppler::TextBox>> words = p->textList();
    for (size_t w = 0; w < words.size(); ++w) {
        const Poppler::TextBox& word = *words[w];
        const QString text = word.text();
        const QRectF box = word.boundingBox();
        // A box 12 wide and 40 high is vertical, as 40 exceeds 14.4. A single character is not
        // judged, since a tall, narrow letter would pass the test.
        const bool vertical = box.height() > box.width() * 1.2 && text.size() > 1;
        const qsizetype start = out.size();
        // Counts characters while i counts UTF-16 units; a surrogate pair moves i by two and this
        // by one.
        int characterIndex = 0;
        for (qsizetype i = 0; i < text.size(); ++i, ++characterIndex) {
            // A surrogate pair is one glyph.
            QString character(text.at(i));
            if (text.at(i).isHighSurrogate() && i + 1 < text.size())
                character += text.at(++i);
            PdfGlyph g;
            g.text = character;
            g.box = word.charBoundingBox(characterIndex);
            // Without a box of its own, a character takes the whole word's, so it can still be hit
            // and highlighted.
            if (g.box.isEmpty())
                g.box = box;
            g.vertical = vertical;
            out.append(g);
        }
        // A word without text added no glyph, so out.last() would belong to an earlier word or not
        // exist.
        if (out.size() == start)
            continue;
        PdfGlyph& last = out.last();
        last.spaceAfter = word.hasSpaceAfter();
        last.lineEnd = w + 1 == words.size() || !sameLine(box, words[w + 1]->boundingBox(), vertical);
    }
    return out;
}

namespace PdfText {

std::optional<int> glyphAt(const QList<PdfGlyph>& glyphs, QPointF point, bool nearest)
{
    std::optional<int> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
        const double d = distance(glyphs[i].box, point);
        if (d == 0)
            return int(i);
        // The strict comparison keeps the earlier glyph when two are equally close.
        if (nearest && d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

QString text(const QList<PdfGlyph>& glyphs, int from, int to)
{
    if (glyphs.isEmpty())
        return {};
    if (from > to)
        std::swap(from, to);
    // In a list of 10 glyphs, -2 to 50 becomes 0 to 9.
    from = std::clamp(from, 0, int(glyphs.size()) - 1);
    to = std::clamp(to, 0, int(glyphs.size()) - 1);
    QString out;
    for (int i = from; i <= to; ++i) {
        out += glyphs[i].text;
        // Leaves before the separator, so the text never ends with an added blank or line feed.
        if (i == to)
            break;
        if (glyphs[i].lineEnd)
            out += u'\n';
        else if (glyphs[i].spaceAfter)
            out += u' ';
    }
    return out;
}

} // namespace PdfText
