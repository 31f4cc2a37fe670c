/*
 * Shows a PDF as one scrolling column of pages whose text can be selected and copied. setFile()
 * opens the document on the work pool, layOut() fits the widest page to the viewport, and
 * paintEvent() draws whatever pictures are ready. drawNext() requests one picture at a time and
 * runs again after each, while loadGlyphs() fetches text positions for pages the mouse touches.
 * Handlers take a job's result only if generation_ is still the one it started with.
 */
#include "platform/views/pdf_view.h"

#include "foundation/file_work_pool.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

// Pages kept drawn never hold more than this many bytes together.
constexpr qint64 pictureBudget = 160ll * 1024 * 1024;
// Pages whose text positions are kept, around those on screen.
constexpr int keepGlyphsAround = 8;

} // namespace

PdfView::PdfView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(40);
}

PdfView::~PdfView() = default;

void PdfView::setFile(const QString& path)
{
    // Read before the reset: layOut() without pages shrinks the scroll range to 0 and loses the
    // position.
    const int keepScroll = verticalScrollBar()->value();
    const int oldCount = pageCount();
    path_ = path;
    // Turns the answers of jobs still running stale. That is why drawing_ and loadingGlyphs_ can
    // be cleared below without waiting for those jobs.
    ++generation_;
    pages_.reset();
    failed_ = false;
    images_.clear();
    glyphs_.clear();
    loadingGlyphs_.clear();
    drawing_ = -1;
    anchor_.reset();
    cursor_.reset();
    layOut();
    viewport()->update();
    if (path.isEmpty()) {
        failed_ = true;
        Q_EMIT opened();
        return;
    }
    const quint64 generation = generation_;
    auto* watcher = new QFutureWatcher<std::shared_ptr<PdfPages>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, keepScroll, oldCount] {
        watcher->deleteLater();
        if (generation != generation_)
            return;
        pages_ = watcher->result();
        failed_ = !pages_;
        layOut();
        // A file reloaded with the same number of pages keeps its place. This has to follow
        // layOut(), since the bar clamps the value to its range.
        if (pages_ && pages_->pageCount() == oldCount)
            verticalScrollBar()->setValue(keepScroll);
        viewport()->update();
        drawNext();
        Q_EMIT opened();
    });
    // Set after connecting, so that even a job that ends at once reaches the handler.
    watcher->setFuture(QtConcurrent::run(fileWorkPool(), [path] { return PdfPages::open(path); }));
}

// The pictures are in device pixels, so a pixel ratio of 2 makes a page cost four times the bytes.
qint64 PdfView::cachedBytes() const
{
    qint64 bytes = 0;
    for (const Picture& p : images_)
        bytes += p.image.sizeInBytes();
    return bytes;
}

double PdfView::pixelRatio() const
{
    return std::max(1.0, viewport()->devicePixelRatioF());
}

void PdfView::layOut()
{
    tops_.clear();
    height_ = 0;
    if (pages_) {
        double widest = 0;
        for (int i = 0; i < pages_->pageCount(); ++i)
            widest = std::max(widest, pages_->pageSize(i).width());
        // The floor of 40 keeps the scale positive in a very narrow view. With 600 pixels
        // available and pages 500 and 400 points wide, the scale is 1.2 and the pages become 600
        // and 480 pixels wide.
        const double available = std::max(40, viewport()->width() - 2 * margin);
        scale_ = widest > 0 ? available / widest : 1.0;
        double y = margin;
        for (int i = 0; i < pages_->pageCount(); ++i) {
            tops_.append(y);
            y += pages_->pageSize(i).height() * scale_ + pageGap;
        }
        // The loop also added a gap after the last page; the bottom margin takes its place.
        height_ = y - pageGap + margin;
    }
    // A height of 2500.3 in a view of 800 gives the range 0 to 1701. Narrowing the range can move
    // the value and so call scrollContentsBy() from here, which needs the new tops_ and scale_ in
    // place.
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, int(std::ceil(height_)) - viewport()->height()));
}

QRectF PdfView::pageRect(int page) const
{
    if (!pages_ || page < 0 || page >= tops_.size())
        return {};
    // tops_ counts from the top of the document; subtracting the scroll value gives viewport
    // coordinates.
    const QSizeF size = pages_->pageSize(page) * scale_;
    return QRectF((viewport()->width() - size.width()) / 2, tops_[page] - verticalScrollBar()->value(),
                  size.width(), size.height());
}

std::pair<int, int> PdfView::visiblePages() const
{
    // An empty range, so that loops from first to last do not run.
    if (tops_.isEmpty())
        return {0, -1};
    const double top = verticalScrollBar()->value();
    const double bottom = top + viewport()->height();
    // The last page whose top lies above the view's top, then on down.
    auto it = std::upper_bound(tops_.begin(), tops_.end(), top);
    // With tops 10, 510 and 1010, a scroll value of 600 and a view 500 high, the search stops at
    // 1010, so first is 1 and last becomes 2. Above the first page the clamp gives 0.
    int first = std::max(0, int(it - tops_.begin()) - 1);
    int last = first;
    while (last + 1 < tops_.size() && tops_[last + 1] < bottom)
        ++last;
    return {first, last};
}

std::optional<std::pair<int, QPointF>> PdfView::pageAt(QPointF position) const
{
    if (!pages_)
        return std::nullopt;
    const auto [first, last] = visiblePages();
    for (int i = first; i <= last; ++i) {
        const QRectF r = pageRect(i);
        // The point is returned in page points, independent of scale, so a selection survives a
        // resize. Gaps and margins belong to no page.
        if (r.contains(position))
            return std::make_pair(i, (position - r.topLeft()) / scale_);
    }
    return std::nullopt;
}

void PdfView::drawNext()
{
    // One picture at a time: the handler clears drawing_ and calls this again, so each choice
    // follows the current scroll position.
    if (drawing_ >= 0 || !pages_)
        return;
    const auto [first, last] = visiblePages();
    QList<int> wanted;
    for (int i = first; i <= last; ++i)
        wanted << i;
    // Neighbours follow outwards, below before above: with pages 4 and 5 visible and keepAround at
    // 2, the order is 4, 5, 6, 3, 7, 2.
    for (int d = 1; d <= keepAround; ++d) {
        if (last + d < pages_->pageCount())
            wanted << last + d;
        if (first - d >= 0)
            wanted << first - d;
    }
    for (const int page : std::as_const(wanted)) {
        const auto it = images_.constFind(page);
        if (it != images_.constEnd() && std::abs(it->scale - scale_) < 1e-6)
            continue;
        drawing_ = page;
        // Kept with the job because the width may change while it runs. The picture is stored
        // under the scale it was drawn for, so a later pass sees that it is outdated.
        const double scale = scale_;
        const double renderScale = scale_ * pixelRatio();
        const double ratio = pixelRatio();
        const quint64 generation = generation_;
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, page, scale, ratio, generation] {
            watcher->deleteLater();
            // drawing_ stays untouched here, as it may already belong to a job for the new file.
            if (generation != generation_)
                return;
            drawing_ = -1;
            // A null picture marks a page that cannot be drawn at this width,
            // so that it is not asked for again.
            QImage image = watcher->result();
            if (!image.isNull())
                image.setDevicePixelRatio(ratio);
            images_.insert(page, Picture{std::move(image), scale});
            dropFarPages();
            viewport()->update();
            Q_EMIT pageDrawn(page);
            drawNext();
        });
        // The job shares ownership of the document, which therefore survives a setFile() during
        // the drawing.
        watcher->setFuture(QtConcurrent::run(fileWorkPool(), [pages = pages_, page, renderScale] {
            return pages->render(page, renderScale);
        }));
        return;
    }
}

void PdfView::dropFarPages()
{
    const auto [first, last] = visiblePages();
    const auto far = [&](int page, int around) { return page < first - around || page > last + around; };
    for (auto it = images_.begin(); it != images_.end();)
        it = far(it.key(), keepAround) ? images_.erase(it) : std::next(it);
    // Over the budget (a very wide view): keep the pages on screen only.
    if (cachedBytes() > pictureBudget)
        for (auto it = images_.begin(); it != images_.end();)
            it = far(it.key(), 0) ? images_.erase(it) : std::next(it);
    for (auto it = glyphs_.begin(); it != glyphs_.end();) {
        // The two end pages keep their glyphs however far the view scrolls, since selectionOn()
        // resolves the end points against them.
        const bool selected = (anchor_ && anchor_->page == it.key()) || (cursor_ && cursor_->page == it.key());
        it = far(it.key(), keepGlyphsAround) && !selected ? glyphs_.erase(it) : std::next(it);
    }
}

void PdfView::loadGlyphs(int page)
{
    // Mouse moves call this repeatedly; loadingGlyphs_ prevents a second job while the first runs.
    // An empty result is stored too, so a page without text is read once while its entry is kept.
    if (!pages_ || page < 0 || page >= pages_->pageCount() || glyphs_.contains(page) || loadingGlyphs_.contains(page))
        return;
    loadingGlyphs_.insert(page);
    const quint64 generation = generation_;
    auto* watcher = new QFutureWatcher<QList<PdfGlyph>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, page, generation] {
        watcher->deleteLater();
        if (generation != generation_)
            return;
        loadingGlyphs_.remove(page);
        glyphs_.insert(page, watcher->result());
        viewport()->update();
    });
    watcher->setFuture(QtConcurrent::run(fileWorkPool(), [pages = pages_, page] { return pages->glyphs(page); }));
}

std::optional<std::pair<int, int>> PdfView::selectionOn(int page) const
{
    if (!anchor_ || !cursor_)
        return std::nullopt;
    // Sorted by page only. The order within one page depends on glyph indexes, which are known
    // after the lookups below.
    Point from = *anchor_, to = *cursor_;
    if (to.page < from.page)
        std::swap(from, to);
    if (page < from.page || page > to.page)
        return std::nullopt;
    const auto it = glyphs_.constFind(page);
    if (it == glyphs_.constEnd() || it->isEmpty())
        return std::nullopt;
    const QList<PdfGlyph>& g = *it;
    // Starts as the whole page, which is right between the two end pages. From glyph 30 on page 2
    // to glyph 5 on page 4, page 2 gives 30 to its end, page 3 everything and page 4 0 to 5.
    int a = 0, b = int(g.size()) - 1;
    if (page == from.page)
        a = PdfText::glyphAt(g, from.at, true).value_or(0);
    if (page == to.page)
        b = PdfText::glyphAt(g, to.at, true).value_or(b);
    if (from.page == to.page && a > b)
        std::swap(a, b);
    if (a > b)
        return std::nullopt;
    return std::make_pair(a, b);
}

QString PdfView::selectedText() const
{
    if (!anchor_ || !cursor_)
        return {};
    QStringList parts;
    for (int page = std::min(anchor_->page, cursor_->page); page <= std::max(anchor_->page, cursor_->page); ++page)
        if (const auto range = selectionOn(page))
            parts << PdfText::text(glyphs_.value(page), range->first, range->second);
    // A page without text adds no part and so leaves no blank line.
    return parts.join(u'\n');
}

void PdfView::copySelection() const
{
    const QString text = selectedText();
    // With nothing selected, the clipboard keeps what it had.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void PdfView::clearSelection()
{
    anchor_.reset();
    cursor_.reset();
    viewport()->update();
}

void PdfView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.fillRect(event->rect(), palette().color(QPalette::Mid));
    if (!pages_)
        return;
    const auto [first, last] = visiblePages();
    const QColor highlight = [&] {
        QColor c = palette().color(QPalette::Highlight);
        c.setAlphaF(0.35);
        return c;
    }();
    for (int i = first; i <= last; ++i) {
        const QRectF r = pageRect(i);
        if (!r.intersects(event->rect()))
            continue;
        // Painted one pixel lower and before the page, so that only a thin shadow shows under its
        // bottom edge.
        p.fillRect(r.translated(0, 1), QColor(0, 0, 0, 40));
        const auto it = images_.constFind(i);
        if (it != images_.constEnd() && !it->image.isNull()) {
            // A picture of another width stands in, stretched, until the
            // picture at this width arrives.
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(r, it->image);
        } else {
            p.fillRect(r, Qt::white);
        }
        if (const auto range = selectionOn(i)) {
            // A range exists only if the page's glyphs are loaded, so this lookup inserts nothing
            // and the indexes are in bounds.
            const QList<PdfGlyph>& g = glyphs_[i];
            for (int k = range->first; k <= range->second; ++k) {
                const QRectF box = g[k].box;
                p.fillRect(QRectF(r.topLeft() + box.topLeft() * scale_, box.size() * scale_), highlight);
            }
        }
    }
}

void PdfView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Keep the same place of the document in view.
    const double fraction = height_ > 0 ? verticalScrollBar()->value() / height_ : 0;
    // Must follow the fraction, which needs the old height_: 500 of 2000 is 0.25, and at a new
    // height of 3000 the value becomes 750.
    layOut();
    verticalScrollBar()->setValue(int(fraction * height_));
    drawNext();
}

void PdfView::scrollContentsBy(int, int)
{
    viewport()->update();
    // Uses the same keepAround limit as drawNext(), so pages dropped for distance are not
    // requested again right away.
    dropFarPages();
    drawNext();
}

void PdfView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    anchor_.reset();
    cursor_.reset();
    // A press outside the pages leaves the anchor unset, so a drag from there selects nothing.
    // cursor_ waits for the first move, so a plain click only clears the selection.
    if (const auto at = pageAt(event->position())) {
        anchor_ = Point{at->first, at->second};
        loadGlyphs(at->first);
    }
    viewport()->update();
}

void PdfView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !anchor_ || !pages_)
        return QAbstractScrollArea::mouseMoveEvent(event);
    QPointF position = event->position();
    // Dragging past the edge scrolls on.
    if (position.y() < 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(position.y()));
    else if (position.y() > viewport()->height())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(position.y() - viewport()->height()));
    // Brought back into view after the scrolling: a pointer 30 pixels below the view scrolls by 30
    // for each move event, and the selection ends at the bottom edge.
    position.setY(std::clamp(position.y(), 0.0, double(viewport()->height() - 1)));
    // The page under the pointer, or the nearest one above or below it.
    const auto [first, last] = visiblePages();
    // The last visible page that starts at or above the pointer wins, so a gap counts towards the
    // page before it.
    int page = first;
    for (int i = first; i <= last; ++i)
        if (pageRect(i).top() <= position.y())
            page = i;
    const QRectF r = pageRect(page);
    QPointF at = (position - r.topLeft()) / scale_;
    // Beside the page, the point moves to its edge, from where glyphAt() finds the nearest glyph.
    at.setX(std::clamp(at.x(), 0.0, r.width() / scale_));
    at.setY(std::clamp(at.y(), 0.0, r.height() / scale_));
    cursor_ = Point{page, at};
    // Covers the pages in between as well, since a fast drag can skip a page without a move event
    // on it.
    for (int i = std::min(page, anchor_->page); i <= std::max(page, anchor_->page); ++i)
        loadGlyphs(i);
    viewport()->update();
}

void PdfView::mouseReleaseEvent(QMouseEvent* event)
{
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void PdfView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void PdfView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // The background and the highlight come from the palette when painting; the page pictures do
    // not depend on it and stay.
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
}
