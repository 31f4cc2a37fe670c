#include "review/views/line_canvas.h"

#include "app/theme.h"
#include "review/overlay_geometry.h"

#include <QEasingCurve>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>

LineCanvas::LineCanvas(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("lineCanvas"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(120, 120);
    animation_->setDuration(200);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shown_ = value.toRectF();
        update();
    });
}

void LineCanvas::show(const OCRPage* page, const QImage& picture, bool showBoxes, bool showOrder,
                      const std::optional<QUuid>& selected, const std::optional<QRectF>& zoomTo)
{
    const bool samePage = page == page_;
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
    const QRectF target = OverlayGeometry::shown(region(), image, zoomTo_);
    if (target == target_ && (animation_->state() == QAbstractAnimation::Running || shown_ == target))
        return;
    target_ = target;
    animation_->stop();
    if (!animate || shown_.isEmpty() || !isVisible()) {
        shown_ = target;
        update();
        return;
    }
    animation_->setStartValue(shown_);
    animation_->setEndValue(target);
    animation_->start();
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
    if (!page_)
        return;
    p.translate(padding, padding);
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
        p.drawRect(frame.adjusted(width / 2, width / 2, -width / 2, -width / 2));
        if (showOrder_) {
            const QString number = QString::number(line.readingOrder + 1);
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
