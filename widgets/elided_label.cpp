/*
 * Keeps the whole text in full_ and hands QLabel a cut copy, so each resize cuts afresh from the
 * original and a widened label gets its text back.
 */
#include "widgets/elided_label.h"

#include <QResizeEvent>

ElidedLabel::ElidedLabel(Qt::TextElideMode side, const QString& full, QWidget* parent)
    : QLabel(parent), side_(side)
{
    setTextFormat(Qt::PlainText);
    // Whole until the label is first laid out.
    full_ = full;
    setToolTip(full);
    setText(full);
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    setToolTip(text);
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    // Measured from full_: the shown text may be cut, and its width would keep the label narrow.
    return QSize(fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    setText(fontMetrics().elidedText(full_, side_, qMax(0, width())));
}
