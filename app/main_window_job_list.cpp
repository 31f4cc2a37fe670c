/*
 * Shows the job list by making row widgets just for the rows in view, and draws the notice strip
 * beside it. sync() compares the model's jobs with the copy it last showed, rebuilds the order or
 * updates single entries, then calls positionRows(). That turns item heights into row tops, takes
 * widgets from live_, spare_ or new, measures them, releases those out of view and places the
 * rest. Heights are remembered per kind and width, so unseen rows can take a measured height
 * without a widget. Scrolling, resizing and layout requests end in positionRows() too.
 */
#include "app/job_row.h"
#include "app/main_window_widgets.h"
#include "conversion/conversion_view_model.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/window_helpers.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace {

// A fair height for a row of a kind never measured yet.
constexpr int kFirstGuess = 56;
// Rows kept for reuse beyond those in view.
constexpr int kSpareRows = 8;

// What decides a row's height besides its width: the state, the status lines
// (the text of those that wrap), the rename and photo title rows.
quint64 heightKind(const Job& job, Destination destination)
{
    // The hash serves as a key into measuredByKind_: jobs with equal kinds share one measured
    // height. Anything that changes a row's height must be mixed in here, or a row would take the
    // height of a different-looking one.
    quint64 h = quint64(job.state.index()) + 1;
    const QList<JobStatusLine> lines = jobStatusLines(job, destination);
    for (const JobStatusLine& l : lines) {
        h = h * 1000003u + quint64(l.maxLines) * 31u + quint64(l.font);
        // A one-line status takes the same height whatever it says, so its text stays out and such
        // rows share a measurement. A line that may wrap adds its text, since a longer message can
        // need more lines.
        if (l.maxLines != 1)
            h = h * 1000003u + qHash(l.text);
    }
    h = h * 31u + (job.proposedName.has_value() ? 1 : 0);
    h = h * 31u + (job.archive.has_value() || job.読んだ予定.has_value() ? 1 : 0); // the calendar action
    h = h * 31u + (job.isPhoto() && std::holds_alternative<JobStates::pending>(job.state) ? 1 : 0);
    return h;
}

} // namespace

JobList::JobList(ConversionViewModel& model, QWidget* parent) : QAbstractScrollArea(parent), model_(model)
{
    setObjectName(QStringLiteral("jobList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    verticalScrollBar()->setSingleStep(24);
    // A zero-height child that positionRows() moves to y = -scroll value, so its position tells
    // where the content's top lies relative to the viewport.
    top_ = new QWidget(viewport());
    top_->setObjectName(kJobListTop);
    top_->setFixedHeight(0);
}

void JobList::setPresents(std::function<bool(const void*)> presents)
{
    presents_ = std::move(presents);
    for (JobRow* row : std::as_const(live_))
        row->setPresents(presents_);
    // Spare rows need it as well: rowFor() hands it over when it creates a row, not when it reuses
    // one.
    for (JobRow* row : std::as_const(spare_))
        row->setPresents(presents_);
}

// live_ is keyed by id, so its iteration order says nothing about the screen; the pairs are sorted
// by display position. A row kept alive for its focus is visible but parked far above the
// viewport, which the geometry test filters out.
QList<JobRow*> JobList::rowsInOrder() const
{
    QList<std::pair<int, JobRow*>> placed;
    for (auto it = live_.begin(); it != live_.end(); ++it)
        if (it.value()->isVisible() && it.value()->geometry().intersects(viewport()->rect()))
            placed.append({position_.value(it.key()), it.value()});
    std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<JobRow*> rows;
    for (const auto& p : placed)
        rows << p.second;
    return rows;
}

QList<QUuid> JobList::order() const
{
    QList<QUuid> ids;
    ids.reserve(qsizetype(items_.size()));
    for (const Item& item : items_)
        ids << item.id;
    return ids;
}

// Brings the rows in line with the model. Three paths: ids or their order differ (rebuild), the
// model's hint names one changed job (compare just that one), or same ids in other storage
// (compare each). Calling it with nothing changed still repositions the rows.
void JobList::sync()
{
    const QList<Job>& jobs = model_.jobs.get();
    // What every row shows besides its job: the run state, the destination
    // and whether a calendar question is up.
    const RowContext context{model_.isRunning.get(), model_.destination.get(), model_.予定の確認中->has_value()};
    const bool contextChanged = context != context_;
    context_ = context;

    // A change the model names (one job between two known lists) is looked
    // at alone; any other assignment is compared job by job.
    const auto& hint = model_.changingJob;
    // The hint is used just when its two data pointers match the list now shown and the list now
    // in the model, and the index holds the same id in both. A hint left from another assignment
    // fails this and the full comparison runs.
    const bool named = hint && jobs.constData() == hint->after && shown_.constData() == hint->before
                       && jobs.size() == shown_.size() && hint->index >= 0 && hint->index < jobs.size()
                       && jobs.at(hint->index).id == shown_.at(hint->index).id;
    bool sameOrder = jobs.size() == shown_.size();
    // Qt lists share storage until modified, so equal data pointers mean the very list already
    // shown and no job needs comparing. This is the usual case when only the context changed.
    const bool sameList = sameOrder && jobs.constData() == shown_.constData();
    for (qsizetype i = 0; sameOrder && !sameList && !named && i < jobs.size(); ++i)
        sameOrder = jobs.at(i).id == shown_.at(i).id;

    std::optional<QUuid> nowRunning;
    // A listed job that turns running is brought into view.
    auto noteRunning = [&](const Job& job, const Job* before) {
        // A job without an earlier version does not count: one that enters the list already
        // running causes no scrolling.
        if (before && std::holds_alternative<JobStates::running>(job.state)
            && !std::holds_alternative<JobStates::running>(before->state))
            nowRunning = job.id;
    };
    if (!sameOrder) {
        // Holds on to the old list after shown_ is reassigned; the old job pointers below point
        // into it.
        const QList<Job> before = shown_;
        QHash<QUuid, qsizetype> where;
        where.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            where.insert(before.at(i).id, i);
        // Each item's model field is an index into shown_, so shown_ and items_ have to change
        // together, before any row is looked up.
        shown_ = jobs;
        rebuildOrder(jobs);
        for (Item& item : items_) {
            const Job& job = jobs.at(item.model);
            const qsizetype was = where.value(item.id, -1);
            const Job* old = was >= 0 ? &before.at(was) : nullptr;
            if (!old || !(*old == job)) {
                noteRunning(job, old);
                // A new job needs no changed(): rebuildOrder() has just computed its kind, and its
                // row is bound to the current job when first made.
                if (old)
                    changed(position_.value(item.id), job);
            }
        }
    } else if (named) {
        const QList<Job> before = shown_;
        shown_ = jobs;
        const qsizetype i = hint->index;
        if (!(jobs.at(i) == before.at(i))) {
            noteRunning(jobs.at(i), &before.at(i));
            changed(position_.value(jobs.at(i).id), jobs.at(i));
        }
    } else if (!sameList) {
        const QList<Job> before = shown_;
        shown_ = jobs;
        for (qsizetype i = 0; i < jobs.size(); ++i) {
            if (jobs.at(i) == before.at(i))
                continue;
            noteRunning(jobs.at(i), &before.at(i));
            changed(position_.value(jobs.at(i).id), jobs.at(i));
        }
    }
    if (contextChanged) {
        // The actions a row offers change with these, and with them where
        // they sit: every row is measured again.
        measuredByKind_.clear();
        for (Item& item : items_)
            item.measured = false;
        // Live rows take the new context before positionRows() measures them; the other way round,
        // the heights would belong to the old actions.
        refreshRows();
    }
    // Runs before scrollToJob(), so that tops and the scroll range already match the new list when
    // the target is computed.
    positionRows();
    if (nowRunning)
        scrollToJob(*nowRunning);
}

// Goes from id to display position to model index, since the display order differs from the
// model's.
void JobList::refreshRows()
{
    for (auto it = live_.begin(); it != live_.end(); ++it)
        it.value()->update(shown_.at(items_.at(size_t(position_.value(it.key()))).model));
}

// Builds the display order and carries over the items of jobs that stay, with their measured
// heights. A carried item may still have the kind of the job's earlier version; sync() corrects
// that through changed().
void JobList::rebuildOrder(const QList<Job>& jobs)
{
    // Newest add first, stable within an add; a job listed twice shows once.
    std::vector<int> order(size_t(jobs.size()));
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices, not jobs. With add counts 1, 1, 2 the order becomes 2, 0, 1: the newest add
    // leads and the two older jobs keep their sequence.
    std::stable_sort(order.begin(), order.end(),
                     [&jobs](int a, int b) { return jobs.at(a).入った回 > jobs.at(b).入った回; });
    QHash<QUuid, Item> old;
    old.reserve(qsizetype(items_.size()));
    for (const Item& item : items_)
        old.insert(item.id, item);
    const Destination destination = model_.destination.get();
    std::vector<Item> items;
    items.reserve(order.size());
    QHash<QUuid, int> position;
    position.reserve(jobs.size());
    for (const int at : order) {
        const Job& job = jobs.at(at);
        if (position.contains(job.id))
            continue;
        Item item;
        if (const auto found = old.constFind(job.id); found != old.constEnd()) {
            item = *found;
        } else {
            item.id = job.id;
            item.kind = heightKind(job, destination);
            settle(item);
        }
        item.model = at;
        position.insert(job.id, int(items.size()));
        items.push_back(item);
    }
    // position_ is replaced before the releases below, because release() keeps a row's state just
    // for ids still in it.
    items_ = std::move(items);
    position_ = std::move(position);
    topsValid_ = false;
    // Rows and kept state of jobs that left the list.
    for (const QUuid& id : live_.keys())
        if (!position_.contains(id))
            release(id);
    for (auto it = kept_.begin(); it != kept_.end();)
        it = position_.contains(it.key()) ? std::next(it) : kept_.erase(it);
}

// `at` is the display position, not the model index. The live row is updated even when the kind is
// unchanged, since a one-line text can differ without affecting the height.
void JobList::changed(int at, const Job& job)
{
    Item& item = items_.at(size_t(at));
    const quint64 kind = heightKind(job, model_.destination.get());
    if (kind != item.kind) {
        item.kind = kind;
        settle(item);
        topsValid_ = false;
    }
    if (JobRow* row = live_.value(job.id))
        row->update(job);
}

// Gives the item the known height of its kind, or the guess of 56 marked as unmeasured, which
// makes positionRows() measure it once it comes into view.
void JobList::settle(Item& item) const
{
    // Rows of one kind are equally tall at one width: a kind measured at
    // this width needs no measuring again.
    const auto found = measuredByKind_.constFind(item.kind);
    item.measured = found != measuredByKind_.constEnd();
    item.height = item.measured ? *found : kFirstGuess;
}

// tops_ has one entry more than there are rows; the last is the total height. Two rows of 56 give
// 0, 57, 114. Code that changes a height or the order must clear topsValid_, as the size check
// alone notices just a changed count.
void JobList::computeTops() const
{
    if (topsValid_ && tops_.size() == items_.size() + 1)
        return;
    tops_.resize(items_.size() + 1);
    int y = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        tops_[i] = y;
        y += items_[i].height + 1; // the divider under the row
    }
    tops_[items_.size()] = y;
    topsValid_ = true;
}

int JobList::contentHeight() const
{
    computeTops();
    return tops_.back();
}

// Includes the divider: a first row of 56 gives 57. An empty list gives 0.
int JobList::firstRowHeight() const
{
    computeTops();
    return tops_.size() > 1 ? tops_[1] : 0;
}

// The width is applied first because wrapped text decides the height. The result is at least 1, so
// a row always takes up space.
int JobList::measure(JobRow* row) const
{
    const int width = viewport()->width();
    row->fitWidth(width);
    if (row->hasHeightForWidth())
        return std::max(1, row->heightForWidth(width));
    return std::max({row->sizeHint().height(), row->minimumSizeHint().height(), 1});
}

bool JobList::holdsFocus(JobRow* row) const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && row->isAncestorOf(focus);
}

// Looks for a live row, then a spare one, then creates one. kept_.take() moves the saved state
// into the row, so it lives in one place at a time; release() puts it back when the row leaves
// view.
JobRow* JobList::rowFor(const Item& item, const Job& job)
{
    if (JobRow* row = live_.value(item.id))
        return row;
    JobRow* row = nullptr;
    if (!spare_.isEmpty()) {
        row = spare_.takeLast();
        row->bind(job, kept_.take(item.id));
    } else {
        row = new JobRow(job, model_, viewport());
        row->installEventFilter(this);
        row->setPresents(presents_);
        row->bind(job, kept_.take(item.id));
    }
    live_.insert(item.id, row);
    return row;
}

// Takes the row out of live_ and saves what the user did in it, if that differs from a fresh row
// and the job is still listed. Up to 8 hidden rows wait for reuse; others are deleted later, which
// allows a release while one of the row's events is being handled.
void JobList::release(const QUuid& id)
{
    JobRow* row = live_.take(id);
    if (!row)
        return;
    const JobRow::OwnState own = row->ownState();
    // A field that only shows its proposal is what a fresh row would show.
    const bool fresh = own == JobRow::OwnState{}
                       || (own.renameShown && own.shownProposal && own.typedName == *own.shownProposal);
    if (!fresh && position_.contains(id))
        kept_.insert(id, own);
    row->hide();
    if (spare_.size() < kSpareRows)
        spare_ << row;
    else
        row->deleteLater();
}

// Measures and places the rows in view. Each pass fixes the first visible row, measures what is
// unmeasured, and starts again if a height changed, since other rows may then be in view; three
// passes at most.
void JobList::positionRows()
{
    // Setting the bar's value below calls scrollContentsBy(), which comes back here; the flag
    // stops that nested run.
    if (positioning_)
        return;
    positioning_ = true;
    const int width = viewport()->width();
    if (width != measuredWidth_) {
        // Wrapped lines take other heights at another width.
        measuredWidth_ = width;
        measuredByKind_.clear();
        for (Item& item : items_)
            item.measured = false;
        topsValid_ = false;
    }
    QScrollBar* bar = verticalScrollBar();
    // Measuring a row can change heights above the view: the first row in
    // view keeps its place on screen.
    for (int pass = 0; pass < 3; ++pass) {
        computeTops();
        updateScrollRange();
        const int y0 = bar->value();
        const int bottom = y0 + viewport()->height();
        // The last row whose top is at or above the scroll value. With tops 0, 57, 114 and value
        // 60 it is row 1, and the anchor offset is 3. The end entry is left out of the search; for
        // an empty list the result of -1 is raised to 0.
        auto first = std::upper_bound(tops_.begin(), tops_.end() - 1, y0) - tops_.begin() - 1;
        first = std::max<qsizetype>(first, 0);
        const int anchorOffset = items_.empty() ? 0 : y0 - tops_[size_t(first)];
        bool heightsChanged = false;
        QSet<quint64> newKinds;
        QSet<QUuid> inView;
        for (size_t i = size_t(first); i < items_.size() && tops_[i] < bottom; ++i) {
            Item& item = items_[i];
            inView.insert(item.id);
            JobRow* row = rowFor(item, shown_.at(item.model));
            if (!item.measured) {
                row->resize(width, item.height);
                const int height = measure(row);
                item.measured = true;
                // Has to be checked before the insert below, which makes the kind known.
                if (!measuredByKind_.contains(item.kind))
                    newKinds.insert(item.kind);
                measuredByKind_.insert(item.kind, height);
                if (height != item.height) {
                    item.height = height;
                    heightsChanged = true;
                }
            }
        }
        // keys() returns a copy, so release() can remove entries during the loop. A row with the
        // focus stays alive, or typing in it would be cut off by scrolling.
        for (const QUuid& id : live_.keys())
            if (!inView.contains(id) && !holdsFocus(live_.value(id)))
                release(id);
        // Rows of a kind just measured take its height everywhere.
        if (!newKinds.isEmpty()) {
            for (Item& item : items_) {
                if (!item.measured && newKinds.contains(item.kind)) {
                    settle(item);
                    heightsChanged = true;
                }
            }
        }
        // If row 0 grows from 56 to 80 while row 1 is the first in view, row 1's top moves from 57
        // to 81; with an offset of 3 the bar goes from 60 to 84 and row 1 stays put on screen.
        if (heightsChanged) {
            topsValid_ = false;
            computeTops();
            updateScrollRange();
            if (!items_.empty())
                bar->setValue(tops_[size_t(first)] + anchorOffset);
            continue;
        }
        for (auto it = live_.begin(); it != live_.end(); ++it) {
            const int at = position_.value(it.key());
            JobRow* row = it.value();
            if (inView.contains(it.key()))
                row->setGeometry(0, tops_[size_t(at)] - y0, width, items_[size_t(at)].height);
            else
                row->setGeometry(0, -20000, width, items_[size_t(at)].height); // kept for its focus
            row->show();
        }
        top_->setGeometry(0, -y0, width, 0);
        break;
    }
    viewport()->update();
    // Cleared before the maximum height is set: lowering it can resize the list at once, and that
    // resizeEvent() must be able to position the rows again.
    positioning_ = false;
    // Never taller than the rows: a short list leaves the rest of the window
    // below it.
    const int content = std::max(1, contentHeight());
    if (maximumHeight() != content) {
        setMaximumHeight(content);
        updateGeometry();
    }
}

// Content of 1000 in a view of 400 gives a range of 0 to 600. A shrinking range can clamp the
// value; with signals blocked this does not call scrollContentsBy(), so callers read the value
// after this call.
void JobList::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    const QSignalBlocker block(bar);
    bar->setPageStep(page);
    bar->setRange(0, std::max(0, contentHeight() - page));
}

// Scrolls by the least amount that shows the row, and not at all if it is fully in view. With
// value 0 and a page of 400, a row from 500 to 557 gives 157. For a row taller than the page,
// min() picks its top, so its beginning is shown.
void JobList::scrollToJob(const QUuid& id)
{
    const auto at = position_.constFind(id);
    if (at == position_.constEnd())
        return;
    // Rows measured on the way in can change the target: look again.
    for (int pass = 0; pass < 3; ++pass) {
        computeTops();
        const int top = tops_[size_t(*at)];
        const int bottom = top + items_[size_t(*at)].height;
        QScrollBar* bar = verticalScrollBar();
        const int page = viewport()->height();
        int target = bar->value();
        if (top < target)
            target = top;
        else if (bottom > target + page)
            target = std::min(top, bottom - page);
        if (target == bar->value())
            return;
        bar->setValue(target);
        positionRows();
    }
}

// The deltas are ignored: rows are placed from the bar's absolute value, not moved from where they
// were.
void JobList::scrollContentsBy(int, int)
{
    positionRows();
}

void JobList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    positionRows();
}

void JobList::paintEvent(QPaintEvent*)
{
    // The dividers under the rows in view.
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Mid));
    computeTops();
    const int y0 = verticalScrollBar()->value();
    const int bottom = y0 + viewport()->height();
    auto first = std::upper_bound(tops_.begin(), tops_.end() - 1, y0) - tops_.begin() - 1;
    for (size_t i = size_t(std::max<qsizetype>(first, 0)); i < items_.size() && tops_[i] < bottom; ++i) {
        // The divider is the last pixel of a row's slot: with tops 0, 57 and no scrolling it is
        // drawn at y = 56.
        const int y = tops_[i + 1] - 1 - y0;
        p.drawLine(0, y, viewport()->width(), y);
    }
}

bool JobList::eventFilter(QObject* watched, QEvent* event)
{
    // A row in view whose content asks for another size is measured again.
    if (event->type() == QEvent::LayoutRequest) {
        // Spare rows keep this filter too, but are not in live_; the lookup gives a null id and
        // they are skipped.
        if (auto* row = qobject_cast<JobRow*>(watched); row && live_.key(row, QUuid()) != QUuid()) {
            const QUuid id = live_.key(row);
            Item& item = items_.at(size_t(position_.value(id)));
            if (item.measured && measure(row) != item.height) {
                // Marking the item unmeasured also makes further requests skip it until it is
                // measured. The call is queued so that rows are not resized or released from
                // inside the row's own layout event.
                item.measured = false;
                QMetaObject::invokeMethod(this, [this] { positionRows(); }, Qt::QueuedConnection);
            }
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Asks for the height of its rows up to 320; beyond that the list scrolls unless the layout gives
// it more.
QSize JobList::sizeHint() const
{
    return {QAbstractScrollArea::sizeHint().width(), std::min(contentHeight(), 320)};
}

QSize JobList::minimumSizeHint() const
{
    // It gives way to the rest of the window down to about one row.
    return {0, std::min(contentHeight(), kFirstGuess)};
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
    // Text containing characters such as < is shown literally instead of being read as markup.
    text_->setTextFormat(Qt::PlainText);
    // Room for three caption lines plus 2 pixels; longer text is cut off.
    text_->setMaximumHeight(QFontMetrics(Theme::caption()).lineSpacing() * 3 + 2);
    h->addWidget(symbol_, 0, Qt::AlignTop);
    h->addWidget(text_, 1);
    hide();
}

// Without a value the strip is hidden and keeps its last text and state. Otherwise stopped_ is set
// before restyle(), which picks the symbol and colours from it.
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

// Colours come from the strip's own palette, but the new palette is set on the label. The strip
// therefore gets no PaletteChange from this, and changeEvent() can call it without looping.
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
