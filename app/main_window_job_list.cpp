#include "app/icons.h"
#include "app/job_row.h"
#include "app/main_window_widgets.h"
#include "app/theme.h"
#include "app/window_helpers.h"
#include "conversion/conversion_view_model.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

JobList::JobList(ConversionViewModel& model, QWidget* parent) : QScrollArea(parent), model_(model)
{
    setObjectName(QStringLiteral("jobList"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    inner_ = new QWidget(this);
    inner_->installEventFilter(this);
    layout_ = new QVBoxLayout(inner_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    top_ = new QWidget(inner_);
    top_->setObjectName(kJobListTop);
    top_->setFixedHeight(0);
    layout_->addWidget(top_);
    layout_->addStretch(1);
    setWidget(inner_);
}

QList<JobRow*> JobList::rowsInOrder() const
{
    QList<JobRow*> list;
    for (const QUuid& id : order_)
        list << rows_.value(id);
    return list;
}

void JobList::sync()
{
    const QList<Job> shown = ConversionViewModel::jobsInDisplayOrder(model_.jobs.get());
    QList<QUuid> order;
    QSet<QUuid> present;
    for (const Job& job : shown) {
        if (present.contains(job.id))
            continue;
        present.insert(job.id);
        order << job.id;
        if (JobRow* row = rows_.value(job.id)) {
            row->setPresents(presents_);
            row->update(job);
        } else {
            auto* newRow = new JobRow(job, model_, inner_);
            newRow->setPresents(presents_);
            newRow->update(job);
            rows_.insert(job.id, newRow);
            auto* line = new QFrame(inner_);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setForegroundRole(QPalette::Mid);
            dividers_.insert(job.id, line);
        }
    }
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!present.contains(it.key())) {
            it.value()->hide();
            it.value()->deleteLater();
            delete dividers_.take(it.key());
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    if (order != order_) {
        // Re-place the rows (a row keeps its parent, so focus and text stay).
        for (const QUuid& id : std::as_const(order)) {
            layout_->removeWidget(rows_.value(id));
            layout_->removeWidget(dividers_.value(id));
        }
        int at = 1;
        for (const QUuid& id : std::as_const(order)) {
            layout_->insertWidget(at++, rows_.value(id));
            layout_->insertWidget(at++, dividers_.value(id));
            rows_.value(id)->show();
            dividers_.value(id)->show();
        }
        order_ = order;
    }
    fitHeight();
}

int JobList::contentHeight() const
{
    QLayout* layout = inner_->layout();
    const int width = viewport()->width() > 0 ? viewport()->width() : this->width();
    return layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
}

// As tall as the rows up to 320; when the window has no room for that, the
// list gives way (down to a few rows) and scrolls.
void JobList::fitHeight()
{
    const int content = std::max(0, contentHeight());
    const int most = std::min(320, content);
    const int least = std::min(most, 120);
    if (maximumHeight() != most || minimumHeight() != least) {
        setMaximumHeight(most);
        setMinimumHeight(least);
        updateGeometry();
    }
}

bool JobList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == inner_ && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, [this] { fitHeight(); }, Qt::QueuedConnection);
    return QScrollArea::eventFilter(watched, event);
}

QSize JobList::sizeHint() const
{
    return {QScrollArea::sizeHint().width(), std::min(320, contentHeight())};
}

QSize JobList::minimumSizeHint() const
{
    return {0, minimumHeight()};
}

WatchNotice::WatchNotice(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("watchNotice"));
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(12, 8, 12, 8);
    h->setSpacing(8);
    symbol_ = new QLabel(this);
    text_ = new QLabel(this);
    text_->setFont(Theme::caption());
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setMaximumHeight(QFontMetrics(Theme::caption()).lineSpacing() * 3 + 2);
    h->addWidget(symbol_, 0, Qt::AlignTop);
    h->addWidget(text_, 1);
    hide();
}

void WatchNotice::setNotice(const std::optional<見張りの様子>& notice)
{
    setVisible(notice.has_value());
    if (!notice)
        return;
    stopped_ = isStopped(*notice);
    text_->setText(noticeText(*notice));
    restyle();
}

QString WatchNotice::text() const
{
    return text_->text();
}

void WatchNotice::restyle()
{
    const QColor colour = stopped_ ? attentionBrown(palette()) : secondaryGrey(palette());
    symbol_->setPixmap(Icons::tinted(stopped_ ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("eye"),
                                     20, colour, devicePixelRatioF()));
    QPalette p = text_->palette();
    p.setColor(QPalette::WindowText, colour);
    text_->setPalette(p);
    update();
}

void WatchNotice::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void WatchNotice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = stopped_ ? QColor(255, 149, 0) : Theme::systemGrey(1.0, palette());
    fill.setAlphaF(stopped_ ? 0.1 : 0.08);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, fill);
}
