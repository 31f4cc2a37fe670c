/*
 * Draws one page of the review and turns mouse gestures into session edits. Painting and hit
 * testing map pixel boxes to canvas points through the same frame and scale, so a click lands on
 * what is drawn. A gesture runs from the press, which stores what was hit, through moves, which
 * may make it a drag, to the release, which makes the edit. Until setPage has given a valid index,
 * page() is null and nothing is painted or hit. The drag rectangle is held by the owner and
 * reached through two callbacks.
 */
#include "redaction/views/redaction_page_canvas.h"

#include "redaction/redaction_geometry.h"
#include "redaction/redaction_session.h"
#include "widgets/theme.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace G = RedactionGeometry;

namespace RedactionCanvasTexts {
inline const QString takeOut = QStringLiteral("（クリックで外す）");
inline const QString putBack = QStringLiteral("（クリックで戻す）");
inline const QString manualHelp = QStringLiteral("手で囲んだ所（クリックで外す）");
} // namespace RedactionCanvasTexts

namespace {

// The distance the pointer travels before a press becomes a drag.
constexpr double dragThreshold = 4;
constexpr double borderWidth = 1.5;

// A pen drawn inside the edge of a box: butt ends, mitred joins.
void drawBox(QPainter& p, const QRectF& box, const QColor& fill, const QColor& border, bool dashed)
{
    p.fillRect(box, fill);
    QPen pen(border, borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt counts dash lengths in pen widths, so the division gives dashes of 4 points and gaps of 3
    // whatever borderWidth is.
    if (dashed)
        pen.setDashPattern({4 / borderWidth, 3 / borderWidth});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A pen straddles the outline it follows. Moving the outline in by half the width, 0.75, keeps
    // the whole stroke inside the box.
    const double inset = borderWidth / 2;
    p.drawRect(box.adjusted(inset, inset, -inset, -inset));
}

QColor black(double opacity)
{
    QColor c(Qt::black);
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

RedactionPageCanvas::RedactionPageCanvas(RedactionSession& session, QWidget* parent)
    : QWidget(parent), session_(session)
{
    setObjectName(QStringLiteral("redactionPage"));
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
}

void RedactionPageCanvas::setPage(int pageIndex, const QImage& picture)
{
    pageIndex_ = pageIndex;
    picture_ = picture;
    // paintEvent rescales when the wanted size differs. Two pages can have equal frames, so the
    // old pixmap must go here or the previous page would stay on screen.
    scaled_ = QPixmap();
    // A press made on the previous page holds an index into that page's candidates, so it must not
    // survive the change.
    pressedAt_.reset();
    pressedOn_.reset();
    dragging_ = false;
    update();
}

// Looks the page up in the session on each call and returns null for an index out of range, as
// before the first setPage. The pointer leads into the published list, so don't hold it across an
// edit.
const RedactionPage* RedactionPageCanvas::page() const
{
    const QList<RedactionPage>& pages = session_.pages.get();
    return pageIndex_ >= 0 && pageIndex_ < pages.size() ? &pages.at(pageIndex_) : nullptr;
}

QRectF RedactionPageCanvas::pictureFrame() const
{
    const RedactionPage* p = page();
    return p ? G::pictureFrame(QSizeF(size()), p->imageSize) : QRectF();
}

double RedactionPageCanvas::pointsPerPixel() const
{
    const RedactionPage* p = page();
    return p ? G::pointsPerPixel(pictureFrame(), p->imageSize.width()) : 0;
}

QRectF RedactionPageCanvas::candidateBox(int index) const
{
    const RedactionPage* p = page();
    if (!p || index < 0 || index >= p->candidates.size())
        return {};
    return G::pixelToCanvas(p->candidates.at(index).rect, pictureFrame(), pointsPerPixel());
}

// The index counts through the manual boxes of the whole document, and a box is mapped with the
// shown page's scale whatever page it belongs to. Callers must compare page numbers first, as
// hitAt does.
QRectF RedactionPageCanvas::manualBox(int index) const
{
    const QList<ManualRedactionBox>& boxes = session_.manualBoxes.get();
    if (index < 0 || index >= boxes.size())
        return {};
    return G::pixelToCanvas(boxes.at(index).rect, pictureFrame(), pointsPerPixel());
}

std::optional<RedactionPageCanvas::Hit> RedactionPageCanvas::hitAt(const QPointF& point) const
{
    const RedactionPage* p = page();
    if (!p)
        return std::nullopt;
    const QList<ManualRedactionBox>& boxes = session_.manualBoxes.get();
    // Runs backward because paintEvent draws forward: the last box painted is on top and must be
    // hit first. Manual boxes are tested before candidates for the same reason, so a change of
    // paint order needs the same change here.
    for (int i = int(boxes.size()) - 1; i >= 0; --i)
        if (boxes.at(i).page == p->page && manualBox(i).contains(point))
            return Hit{Hit::manual, i};
    for (int i = int(p->candidates.size()) - 1; i >= 0; --i)
        if (candidateBox(i).contains(point))
            return Hit{Hit::candidate, i};
    return std::nullopt;
}

QString RedactionPageCanvas::helpAt(const QPointF& point) const
{
    const std::optional<Hit> hit = hitAt(point);
    if (!hit)
        return {};
    if (hit->kind == Hit::manual)
        return RedactionCanvasTexts::manualHelp;
    // page() is not null here, since hitAt has just found a candidate on it.
    const RedactionCandidate& c = page()->candidates.at(hit->index);
    return c.kindLabel() + QStringLiteral(": ") + c.text
        + (c.adopted ? RedactionCanvasTexts::takeOut : RedactionCanvasTexts::putBack);
}

void RedactionPageCanvas::click(const Hit& hit)
{
    const RedactionPage* p = page();
    if (!p)
        return;
    if (hit.kind == Hit::manual) {
        const QList<ManualRedactionBox>& boxes = session_.manualBoxes.get();
        // The index dates from the press, and the list may have become shorter before the release,
        // so it is checked before use.
        if (hit.index < boxes.size())
            session_.removeManualBox(boxes.at(hit.index));
        return;
    }
    // Copied before the toggle, because p points into the page list that toggle changes.
    const QString id = p->candidates.at(hit.index).id;
    const int pageIndex = pageIndex_;
    // Recorded only when a flag was really flipped, so no undo step is stored that would change
    // nothing.
    if (session_.toggle(pageIndex, id))
        session_.record(RedactionSession::Toggle{pageIndex, id});
}

void RedactionPageCanvas::paintEvent(QPaintEvent*)
{
    const RedactionPage* p = page();
    if (!p)
        return;
    QPainter painter(this);
    const QRectF frame = pictureFrame();
    const double scale = pointsPerPixel();
    if (!picture_.isNull() && !frame.isEmpty()) {
        const qreal ratio = devicePixelRatioF();
        // The pixmap is made in device pixels: a frame of 600 x 800 points at ratio 1.5 needs 900
        // x 1200. Giving the pixmap that ratio makes it draw at 600 x 800 points again.
        const QSize wanted = (frame.size() * ratio).toSize();
        if (scaled_.size() != wanted) {
            scaled_ = QPixmap::fromImage(picture_.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            scaled_.setDevicePixelRatio(ratio);
        }
        // A soft shadow one point below the page.
        for (int r = 4; r >= 1; --r)
            painter.fillRect(frame.translated(0, 1).adjusted(-r / 2.0, -r / 2.0, r / 2.0, r / 2.0), black(0.15 / 4));
        // Covers the shadow fills except for their rim. Before the one-point shift they reach 2,
        // 1.5, 1 and 0.5 points past the frame, so they overlap and the shadow is darkest next to
        // the page.
        painter.drawPixmap(frame.topLeft(), scaled_);
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const RedactionCandidate& c : p->candidates) {
        const QRectF box = G::pixelToCanvas(c.rect, frame, scale);
        if (c.adopted)
            drawBox(painter, box, black(0.55), black(0.9), false);
        else
            drawBox(painter, box, Theme::systemGrey(0.07, palette()), Theme::systemGrey(0.85, palette()), true);
    }
    const QColor accent = Theme::accent(palette());
    for (const ManualRedactionBox& m : session_.manualBoxes.get())
        if (m.page == p->page)
            drawBox(painter, G::pixelToCanvas(m.rect, frame, scale), black(0.55), accent, false);
    if (const std::optional<QRectF> drag = dragRect ? dragRect() : std::nullopt) {
        const QPointF centre = drag->center();
        // A perfectly straight drag has no width or no height. With at least one point it still
        // shows: a vertical drag at x = 100 is drawn from 99.5 to 100.5.
        const QSizeF size(std::max(drag->width(), 1.0), std::max(drag->height(), 1.0));
        drawBox(painter, QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()),
                black(0.35), accent, false);
    }
}

void RedactionPageCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const QPointF at = event->position();
    // A hit is kept even where the box reaches beyond the picture, while a press on the bare
    // margin leaves pressedAt_ empty and starts no gesture.
    pressedOn_ = hitAt(at);
    // A drag starts on the picture, not on a box.
    pressedAt_ = (pressedOn_ || pictureFrame().contains(at)) ? std::optional<QPointF>(at) : std::nullopt;
    dragging_ = false;
}

void RedactionPageCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = event->position();
    // Mouse tracking also sends moves with no button down, and these just set the cursor.
    if (!pressedAt_) {
        setCursor(hitAt(at) ? Qt::PointingHandCursor : Qt::CrossCursor);
        return;
    }
    // A move of 3 right and 2 down is 3.6 points and still a click; 3 and 3 is 4.2 and a drag.
    // Once dragging, coming back near the start does not undo it.
    if (!dragging_ && std::hypot(at.x() - pressedAt_->x(), at.y() - pressedAt_->y()) < dragThreshold)
        return;
    if (pressedOn_) {
        // A press on a box that moves is no click and no drag.
        pressedOn_.reset();
        // With the start gone, further moves count as hovering and the release makes no edit.
        pressedAt_.reset();
        return;
    }
    dragging_ = true;
    if (setDragRect)
        setDragRect(G::spanned(*pressedAt_, at));
    update();
}

void RedactionPageCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressedAt_)
        return QWidget::mouseReleaseEvent(event);
    // The gesture is copied and cleared before the calls below, which notify the owner and the
    // session's observers; code they run finds no gesture in progress.
    const QPointF start = *pressedAt_;
    const std::optional<Hit> on = pressedOn_;
    const bool dragged = dragging_;
    pressedAt_.reset();
    pressedOn_.reset();
    dragging_ = false;
    if (dragged) {
        if (setDragRect)
            setDragRect(std::nullopt);
        const RedactionPage* p = page();
        if (p) {
            // draggedBox may give nothing, and then the drag ends without an edit.
            if (const auto box = G::draggedBox(start, event->position(), pictureFrame(), pointsPerPixel(), p->imageSize))
                session_.addManualBox(p->page, *box);
        }
        update();
        return;
    }
    // A click on the bare picture gets here with no hit and does nothing.
    if (on)
        click(*on);
}

bool RedactionPageCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Empty text hides a tip left over from a box the pointer has moved off. The event counts
        // as handled either way, so QWidget shows no tip of its own.
        const QString text = helpAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}
