/*
 * Draws the segmented picker and fades its highlight in and out. A click on a segment only emits
 * segmentTapped with its index; the listener decides what is chosen and calls setHighlighted().
 * applyHighlight() then works out each button's checked state and fill from highlighted_,
 * showsSelection_ and amount_, so a change to any of these shows only once it has run. During a
 * fade the animation moves amount_ and calls it at each step.
 */
#include "widgets/or_segmented.h"

#include "widgets/theme.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr int kTrackPadding = 2;
constexpr int kSpacing = 2;
// The track's radius is the segment's radius plus the padding (7 + 2 = 9), which keeps the two
// curves parallel; change the three together.
constexpr qreal kTrackRadius = 9;
constexpr qreal kSegmentRadius = 7;
constexpr int kPadV = 6;
constexpr int kPadH = 8;
constexpr int kFadeMs = 120;

// Gives a at t = 0 and b at t = 1, alpha included. t must stay within 0..1, as fromRgbF() expects
// channels in that range.
QColor mix(const QColor& a, const QColor& b, qreal t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

} // namespace

SegmentButton::SegmentButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setText(text);
    setFont(Theme::body());
    setCheckable(true); // "selected" for accessibility while chosen
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reached with Tab (a click chooses without taking the focus), and then
    // drawn with a ring, as no style draws this button.
    setFocusPolicy(Qt::TabFocus);
}

void SegmentButton::setHighlight(qreal amount)
{
    // qFuzzyCompare is unreliable when a value is 0, so both sides are moved up by 1. An unchanged
    // amount costs no repaint.
    if (qFuzzyCompare(highlight_ + 1, amount + 1))
        return;
    highlight_ = amount;
    update();
}

QSize SegmentButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // A label 40 wide asks for 40 + 16 + 2 = 58.
    return {fm.horizontalAdvance(text()) + 2 * kPadH + 2, fm.height() + 2 * kPadV};
}

QSize SegmentButton::minimumSizeHint() const
{
    return sizeHint(); // labels stay on one line, never cut
}

// The base class would flip the checked state at each click; doing nothing here means that a tap
// on the chosen segment cannot uncheck it.
void SegmentButton::nextCheckState() {}

void SegmentButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Each widget paints with its own painter, so the opacity set in the bar's paintEvent() does
    // not reach the segments.
    if (!isEnabled())
        p.setOpacity(0.5);
    const qreal amount = highlight_;
    if (amount > 0) {
        QColor fill = Theme::accent(palette());
        fill.setAlphaF(fill.alphaF() * amount);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), kSegmentRadius, kSegmentRadius);
        p.fillPath(path, fill);
    }
    // Active colours: the whole picker is dimmed by opacity when disabled.
    const QColor textColour = mix(palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::white), amount);
    if (hasFocus()) {
        // The accent around a plain segment; inside a chosen (accent-filled)
        // one, a ring in its text colour.
        const bool filled = amount > 0.5;
        // Half of the 2-wide pen lies outside its path: an inset of 1 puts the ring right at the
        // edge, and 2.5 leaves 1.5 pixels of fill around it.
        const qreal inset = filled ? 2.5 : 1;
        p.setPen(QPen(filled ? textColour : Theme::accent(palette()), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kSegmentRadius - inset / 2,
                          kSegmentRadius - inset / 2);
    }
    p.setPen(textColour);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

SegmentedBar::SegmentedBar(QWidget* parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)), fade_(new QVariantAnimation(this))
{
    layout_->setContentsMargins(kTrackPadding, kTrackPadding, kTrackPadding, kTrackPadding);
    layout_->setSpacing(kSpacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fade_->setDuration(kFadeMs);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        amount_ = v.toReal();
        applyHighlight();
    });
}

void SegmentedBar::setLabels(const QStringList& labels)
{
    // Deleting a widget also takes it out of its layout, so only the list is left to clear.
    // highlighted_ is kept and applied to the new buttons.
    qDeleteAll(buttons_);
    buttons_.clear();
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new SegmentButton(labels.at(i), this);
        layout_->addWidget(b, 1);
        connect(b, &QAbstractButton::clicked, this, [this, i] { emit segmentTapped(i); });
        buttons_.append(b);
    }
    applyHighlight();
}

QStringList SegmentedBar::labels() const
{
    QStringList texts;
    for (const auto* b : buttons_)
        texts.append(b->text());
    return texts;
}

SegmentButton* SegmentedBar::segment(int index) const
{
    return index >= 0 && index < buttons_.size() ? buttons_.at(index) : nullptr;
}

void SegmentedBar::setHighlighted(int index)
{
    // An index that matches no button, such as -1, leaves every segment plain.
    highlighted_ = index;
    applyHighlight();
}

void SegmentedBar::setShowsSelection(bool shows)
{
    if (shows == showsSelection_)
        return;
    showsSelection_ = shows;
    fade_->stop();
    // Starting from the amount shown now lets a fade that is reversed halfway go on without a
    // jump.
    fade_->setStartValue(amount_);
    fade_->setEndValue(shows ? 1.0 : 0.0);
    if (isVisible()) {
        fade_->start();
    } else {
        // A hidden bar has no fade to show and takes the end value at once.
        amount_ = shows ? 1.0 : 0.0;
        applyHighlight();
    }
}

void SegmentedBar::applyHighlight()
{
    for (int i = 0; i < buttons_.size(); ++i) {
        // Checked = selected (accessibility) only while the selection shows.
        buttons_[i]->setChecked(showsSelection_ && i == highlighted_);
        // While fading out the last chosen segment keeps its fill.
        const bool drawn = i == highlighted_ && (showsSelection_ || amount_ > 0);
        // When the selection is switched off, the checked state goes at once while the fill
        // follows amount_ from 1 down to 0.
        buttons_[i]->setHighlight(drawn ? amount_ : 0.0);
    }
    update();
}

void SegmentedBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.5);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), kTrackRadius, kTrackRadius);
    p.fillPath(track, Theme::systemGrey(0.14, palette()));
}

void SegmentedBar::changeEvent(QEvent* event)
{
    // The track's opacity depends on the enabled state and its grey on the palette.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}
