#pragma once
// A one-line label that shows its whole text when it fits and cuts it in the
// middle when it does not; the whole text is its tooltip.

#include <QLabel>
#include <QResizeEvent>

class MiddleElidedLabel : public QLabel {
public:
    MiddleElidedLabel(const QString& full, QWidget* parent) : QLabel(parent), full_(full)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setToolTip(full);
        setText(full);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
    }

private:
    QString full_;
};
