/*
 * Draws a page picture with frames over its lines and turns mouse, wheel and key input into
 * scrolling, zooming or signals to the owner. show() stores what to draw; like the zoom methods,
 * scrolling and resizing, it calls retarget(), which works out target_ and either jumps there or
 * animates shown_ towards it. Painting and hit testing both read shown_, so clicks match the
 * frames even halfway through an animation. shown_ and target_ are in the coordinates of region(),
 * which starts `padding` pixels inside the widget.
 */
#include "review/views/line_canvas.h"

#include "review/overlay_geometry.h"
#include "widgets/theme.h"

#include <QEasingCurve>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>

LineCanvas::LineCanvas(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("lineCanvas"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(120, 120);
    setFocusPolicy(Qt::StrongFocus);
    animation_->setDuration(200);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toRectF();
        update();
    });
}

// The page is kept as a bare pointer that later paint, mouse and tooltip events read, so it has to
// stay alive until another one is passed. Pages are compared by that pointer alone.
void LineCanvas::show(const OCRPage* page, const QImage& picture, bool showBoxes, bool showOrder,
                      const std::optional<QUuid>& selected, const std::optional<QRectF>& zoomTo)
{
    const bool samePage = page == page_;
    // Another page or another line to show: the user's scrolling starts over.
    if (!samePage || zoomTo != zoomTo_)
        pan_ = QPointF();
    // Set only for a new page or selection, so a repeated call with the same line does not undo
    // the user's scrolling.
    if (!samePage || selected != selected_)
        revealSelected_ = selected.has_value();
    page_ = page;
    picture_ = picture;
    showBoxes_ = showBoxes;
    showOrder_ = showOrder;
    selected_ = selected;
    zoomTo_ = zoomTo;
    retarget(samePage || !shown_.isEmpty());
    update();
}

QSizeF LineCanvas::region() const
{
    return QSizeF(std::max(0, width() - 2 * padding), std::max(0, height() - 2 * padding));
}

void LineCanvas::retarget(bool animate)
{
    const QSizeF image = page_ ? page_->imageSize : QSizeF();
    const QSizeF area = region();
    const QRectF start = wholePage_ ? OverlayGeometry::fitted(area, image) : OverlayGeometry::atWidth(area, image, zoom_);
    const QRectF unpanned = OverlayGeometry::shown(area, start, image, zoomTo_);
    if (revealSelected_ && page_ && selected_ && !zoomTo_) {
        // A line chosen without zooming to it, out of view, is scrolled into
        // the middle.
        const QRectF before = OverlayGeometry::panned(area, unpanned, pan_);
        // A frame wholly inside the area moves nothing. In an area of 600 × 400, a line centred at
        // (300, 900) before scrolling sets pan_ to (0, −700), which brings its centre to (300,
        // 200).
        for (const OCRLine& line : page_->lines)
            if (line.id == *selected_ && !QRectF(QPointF(), area).contains(OverlayGeometry::frame(before, image, line.rect)))
                pan_ = QPointF(area.width() / 2, area.height() / 2) - OverlayGeometry::frame(unpanned, image, line.rect).center();
    }
    // Used up even when nothing moved, so a later resize or wheel turn does not pull the page back
    // to the line.
    revealSelected_ = false;
    const QRectF target = OverlayGeometry::panned(area, unpanned, pan_);
    pan_ = target.topLeft() - unpanned.topLeft(); // what was left of the scrolling at the edges
    // Already there or on the way: starting again would stretch the animation with each repeated
    // call.
    if (target == target_ && (animation_->state() == QAbstractAnimation::Running || shown_ == target))
        return;
    target_ = target;
    animation_->stop();
    if (!animate || shown_.isEmpty() || !isVisible()) {
        shown_ = target;
        update();
        return;
    }
    // Starting from shown_ and not from the old target lets a change in mid-animation go on from
    // where the picture is.
    animation_->setStartValue(shown_);
    animation_->setEndValue(target);
    animation_->start();
}

void LineCanvas::setLoading(bool loading)
{
    if (loading == loading_)
        return;
    loading_ = loading;
    update();
}

double LineCanvas::zoom() const
{
    if (!wholePage_)
        return zoom_;
    // The fitted page as a share of the area's width: 400 in an area of 800 gives 0.5, so the next
    // step in goes to 0.625. An area without width counts as 1, which avoids dividing by zero.
    const QSizeF area = region();
    const QSizeF image = page_ ? page_->imageSize : QSizeF();
    return area.width() > 0 ? OverlayGeometry::fitted(area, image).width() / area.width() : 1;
}

void LineCanvas::setZoom(double zoom)
{
    // At the limit a step is cut short: 3.5 × 1.25 would be 4.375 and becomes 4, from where a step
    // out gives 3.2.
    zoom_ = std::clamp(zoom, 0.25, 4.0);
    wholePage_ = false;
    retarget(true);
}

void LineCanvas::stepZoom(int direction)
{
    const double now = zoom();
    setZoom(direction > 0 ? now * 1.25 : now / 1.25);
}

void LineCanvas::showWholePage()
{
    wholePage_ = true;
    pan_ = QPointF();
    retarget(true);
}

void LineCanvas::showWidth()
{
    wholePage_ = false;
    zoom_ = 1;
    pan_ = QPointF();
    retarget(true);
}

void LineCanvas::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const int turn = event->angleDelta().y();
        if (turn != 0)
            stepZoom(turn > 0 ? 1 : -1);
        event->accept();
        return;
    }
    // Scrolls the page: a notch is 40 pixels.
    const QPoint pixels = event->pixelDelta();
    // Pixel deltas are used as they come; otherwise 120 angle units are one notch, so −120 moves
    // the picture up by 40.
    const QPointF by = !pixels.isNull() ? QPointF(pixels) : QPointF(event->angleDelta()) / 120.0 * 40.0;
    const QPointF before = pan_;
    pan_ += event->modifiers() & Qt::ShiftModifier ? QPointF(by.y(), by.x()) : by;
    retarget(false);
    // retarget() has already cut pan_ back at the edges, so an unchanged pan_ means nothing was
    // left to scroll and the parent may have the event.
    if (pan_ != before)
        event->accept();
    else
        event->ignore();
}

void LineCanvas::keyPressEvent(QKeyEvent* event)
{
    // Keys on the keypad carry KeypadModifier, so it must not count here. Combinations with Ctrl,
    // Alt or Meta are left to the base class.
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        Q_EMIT stepRequested(-1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        Q_EMIT stepRequested(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT editRequested();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // Nine tenths of the area keeps a strip of the old view in sight: 450 of 500 pixels.
        pan_.ry() += (event->key() == Qt::Key_PageUp ? 1 : -1) * region().height() * 0.9;
        retarget(false);
        return;
    }
    default:
        QWidget::keyPressEvent(event);
    }
}

void LineCanvas::finishAnimation()
{
    animation_->stop();
    shown_ = target_;
    update();
}

QRectF LineCanvas::frameOf(const OCRLine& line) const
{
    const QSizeF image = page_ ? page_->imageSize : QSizeF();
    return OverlayGeometry::frame(shown_, image, line.rect).translated(padding, padding);
}

std::optional<QUuid> LineCanvas::lineAt(QPointF position) const
{
    if (!page_ || !showBoxes_)
        return std::nullopt;
    // Backwards, because paintEvent() draws forwards: the last frame containing the point is the
    // one on top.
    for (qsizetype i = page_->lines.size() - 1; i >= 0; --i)
        if (frameOf(page_->lines[i]).contains(position))
            return page_->lines[i].id;
    return std::nullopt;
}

void LineCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    retarget(true);
}

void LineCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto line = lineAt(event->position()))
        Q_EMIT lineClicked(*line);
    else if (shown_.translated(padding, padding).contains(event->position()))
        Q_EMIT pictureClicked();
}

bool LineCanvas::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && page_ && tooltipOf) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto id = lineAt(help->pos())) {
            for (const OCRLine& line : page_->lines)
                if (line.id == *id) {
                    QToolTip::showText(help->globalPos(), tooltipOf(line), this);
                    return true;
                }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QWidget::event(event);
}

void LineCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::isDark() ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xe5, 0xe5, 0xe5));
    if (hasFocus()) {
        // Where the keyboard is.
        p.setPen(QPen(Theme::accent(), 2));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    if (loading_) {
        p.setPen(Theme::secondaryText());
        p.setFont(Theme::body());
        p.drawText(rect(), Qt::AlignCenter, loadingText);
        return;
    }
    if (!page_)
        return;
    p.translate(padding, padding);
    // A zoomed picture can be larger than the area; the clip keeps it off the padding and the
    // focus border there.
    p.setClipRect(QRectF(QPointF(0, 0), region()));
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    // The picture with a soft shadow.
    p.fillRect(shown_.translated(0, 1).adjusted(-1, -1, 1, 1), QColor(0, 0, 0, 38));
    if (!picture_.isNull())
        p.drawImage(shown_, picture_);
    else
        p.fillRect(shown_, Qt::white);
    if (!showBoxes_ || !colourOf)
        return;

    const QSizeF image = page_->imageSize;
    QFont badgeFont = Theme::badge();
    const QFontMetricsF metrics(badgeFont);
    for (const OCRLine& line : page_->lines) {
        const QRectF frame = OverlayGeometry::frame(shown_, image, line.rect);
        const bool sel = selected_ == line.id;
        QColor c = colourOf(line);
        QColor fill = c;
        fill.setAlphaF(sel ? 0.28 : 0.1);
        p.fillRect(frame, fill);
        QColor border = c;
        border.setAlphaF(sel ? 0.95 : 0.55);
        const double width = sel ? 2 : 1;
        QPen pen(border, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the path moves in by half the width (1 for the selected
        // line's 2) to keep the border inside the frame.
        p.drawRect(frame.adjusted(width / 2, width / 2, -width / 2, -width / 2));
        if (showOrder_) {
            const QString number = QString::number(line.readingOrder + 1);
            // With a height of 22 and a radius of 11, a short number gets a circle; one 20 wide
            // gets a capsule of 30.
            const double w = std::max(22.0, metrics.horizontalAdvance(number) + 10);
            const QRectF badge(frame.topLeft(), QSizeF(w, 22));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(badge, 11, 11);
            p.setPen(Qt::white);
            p.setFont(badgeFont);
            p.drawText(badge, Qt::AlignCenter, number);
        }
    }
}
