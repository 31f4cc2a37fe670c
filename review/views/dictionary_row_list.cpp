/*
 * Shows a long list of entries with a small pool of row widgets. setEntries works out each row's
 * warning and top offset, and layoutRows searches those offsets for the rows near the viewport,
 * binds widgets to them and places them by hand. Scrolling, resizing and new entries all end in
 * layoutRows, so it is the one place where a widget changes its entry. Typing and deleting change
 * nothing here: they go out through callbacks with the entry's id, and the result returns through
 * setEntries. Entry ids must be unique, since both the index and the widget lookup are keyed by
 * them.
 */
#include "review/views/dictionary_row_list.h"

#include "review/dictionary_editor_rules.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/view_parts.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The gap below each row in which paintEvent draws its line. It is part of the offsets but not of
// rowHeight, so the row widgets do not cover the line.
constexpr int dividerHeight = 1;
} // namespace

// --- DictRow ---

DictRow::DictRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dictRow"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(14, 6, 14, 6);
    v->setSpacing(2);
    auto* h = new QHBoxLayout;
    h->setSpacing(8);
    wrong_ = new QLineEdit(this);
    wrong_->setObjectName(QStringLiteral("wrongField"));
    wrong_->setPlaceholderText(DictionaryEditorTexts::rowWrongPlaceholder);
    right_ = new QLineEdit(this);
    right_->setObjectName(QStringLiteral("rightField"));
    right_->setPlaceholderText(DictionaryEditorTexts::rowRightPlaceholder);
    arrow_ = new QLabel(this);
    delete_ = new QToolButton(this);
    delete_->setObjectName(QStringLiteral("deleteButton"));
    delete_->setAutoRaise(true);
    delete_->setToolTip(DictionaryEditorTexts::deleteTip);
    delete_->setAccessibleName(DictionaryEditorTexts::deleteTip);
    delete_->setIconSize(QSize(18, 18));
    h->addWidget(wrong_, 1);
    h->addWidget(arrow_);
    h->addWidget(right_, 1);
    h->addWidget(delete_);
    v->addLayout(h);
    warning_ = themedLabel(QString(), Theme::caption(), [] { return Theme::caution(); }, this);
    warning_->setObjectName(QStringLiteral("rowWarning"));
    warning_->hide();
    v->addWidget(warning_);
    restyle();
    Theme::followAppearance(this, [this] { restyle(); });

    // textEdited fires for the user's typing but not for setText. With textChanged, each bind to
    // another entry would be reported as an edit.
    connect(wrong_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onEdit)
            onEdit(id_, true, text);
    });
    connect(right_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onEdit)
            onEdit(id_, false, text);
    });
    connect(delete_, &QToolButton::clicked, this, [this] {
        if (onDelete)
            onDelete(id_);
    });
    // Focus events go to the controls and not to the row that contains them, so the row watches
    // all three to learn that it has been entered.
    for (QWidget* w : {static_cast<QWidget*>(wrong_), static_cast<QWidget*>(right_), static_cast<QWidget*>(delete_)})
        w->installEventFilter(this);
}

// Icon colours and the pixel ratio are fixed when a pixmap is made, so both icons are made again
// whenever the appearance changes.
void DictRow::restyle()
{
    const qreal ratio = devicePixelRatioF();
    arrow_->setPixmap(Icons::tinted(QStringLiteral("arrow.right"), 16, Theme::secondaryText(), ratio));
    delete_->setIcon(QIcon(Icons::tinted(QStringLiteral("trash"), 18, Theme::failure(), ratio)));
}

bool DictRow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && onFocus)
        onFocus(id_);
    // Passes the event on instead of consuming it; the control still has to handle its own focus
    // change.
    return QWidget::eventFilter(watched, event);
}

void DictRow::bind(const DictEntry& entry, const std::optional<QString>& warning)
{
    id_ = entry.id;
    // After a keystroke the entry comes back with the text the field already shows. Setting it
    // again would move the cursor to the end.
    if (wrong_->text() != entry.wrong)
        wrong_->setText(entry.wrong);
    if (right_->text() != entry.right)
        right_->setText(entry.right);
    warning_->setText(warning.value_or(QString()));
    warning_->setVisible(warning.has_value());
}

std::optional<QString> DictRow::warning() const
{
    // Asks isHidden rather than isVisible, because isVisible is also false when the row or the
    // window around it is not shown, even though the row has a warning.
    if (warning_->isHidden())
        return std::nullopt;
    return warning_->text();
}

// Computes the height without laying the row out: margins, the tallest control and, if asked, the
// spacing plus one line of warning text. With controls 24 high and a warning line of 14, that
// gives 12 + 24 = 36 without the warning and 36 + 2 + 14 = 52 with it.
int DictRow::heightFor(bool withWarning) const
{
    const QMargins m = layout()->contentsMargins();
    int h = m.top() + m.bottom();
    h += std::max({wrong_->sizeHint().height(), right_->sizeHint().height(), delete_->sizeHint().height(),
                   arrow_->sizeHint().height()});
    if (withWarning)
        h += layout()->spacing() + warning_->fontMetrics().height();
    return h;
}

// --- DictionaryRowList ---

DictionaryRowList::DictionaryRowList(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("dictionaryRows"));
    setFrameShape(QFrame::NoFrame);
    // A bar that is always present keeps the viewport's width the same whether or not the entries
    // fit, so rows do not change width as the list grows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Window);
    verticalScrollBar()->setSingleStep(24);
    // Even an empty list has its total height as the last offset. layoutRows searches up to end()
    // - 1 and can run from a resize before any entries arrive.
    offsets_ = {0};
    // A real row is made to measure the two possible heights, which then serve for all rows. It
    // joins the pool like the others, so the first layout that needs a row can use it.
    DictRow* probe = makeRow();
    probe->hide();
    plainHeight_ = probe->heightFor(false);
    warnedHeight_ = probe->heightFor(true);
}

// Makes a row as a child of the viewport, which owns it, and adds it to the pool. The row's
// callbacks look up the list's own callbacks when they run, so the owner may set those after rows
// have been made.
DictRow* DictionaryRowList::makeRow()
{
    auto* row = new DictRow(viewport());
    row->setFont(font());
    row->onEdit = [this](const QUuid& id, bool wrongSide, const QString& text) {
        if (onEdit)
            onEdit(id, wrongSide, text);
    };
    row->onDelete = [this](const QUuid& id) {
        if (onDelete)
            onDelete(id);
    };
    // Tabbing into a row beyond the edge scrolls it into view, which in turn builds the next row
    // beyond that edge, so Tab can walk through the whole list.
    row->onFocus = [this](const QUuid& id) {
        const auto at = indexOf_.constFind(id);
        if (at != indexOf_.constEnd())
            ensureVisible(*at);
    };
    made_.append(row);
    return row;
}

void DictionaryRowList::setEntries(const QList<DictEntry>& entries)
{
    entries_ = entries;
    // Duplicates depend on the whole list: changing one entry can add or remove the warning on
    // another. That is why every warning and offset is worked out again, even after a single edit.
    const QSet<QString> duplicates = DictionaryEditorRules::duplicateWrongs(entries_);
    warnings_.clear();
    warnings_.reserve(entries_.size());
    indexOf_.clear();
    indexOf_.reserve(entries_.size());
    offsets_.clear();
    offsets_.reserve(entries_.size() + 1);
    int y = 0;
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const DictEntry& e = entries_[i];
        // Blank wrong forms are not treated as duplicates of each other. The warning must be
        // stored before rowHeight(i) is called below, because the height is chosen from it.
        warnings_.append(DictionaryEditorRules::rowWarning(e, !e.wrong.isEmpty() && duplicates.contains(e.wrong)));
        indexOf_.insert(e.id, i);
        offsets_.append(y);
        y += rowHeight(i) + dividerHeight;
    }
    // One offset more than there are entries. With heights 36, 52 and 36 the offsets are 0, 37, 90
    // and the total 127.
    offsets_.append(y);
    // Changing the range can move the scroll value and so call layoutRows at once, which is why
    // all lists are complete before this point. When the value does not move nothing is laid out,
    // hence the direct call that follows.
    updateScrollRange();
    layoutRows();
    // A row being typed in stays wholly on screen when its warning appears.
    for (DictRow* row : std::as_const(made_)) {
        if (row->isVisible() && row->isAncestorOf(QApplication::focusWidget())) {
            const auto at = indexOf_.constFind(row->id());
            if (at != indexOf_.constEnd())
                ensureVisible(*at);
            break;
        }
    }
}

int DictionaryRowList::rowHeight(qsizetype index) const
{
    return warnings_[index] ? warnedHeight_ : plainHeight_;
}

void DictionaryRowList::updateScrollRange()
{
    QScrollBar* bar = verticalScrollBar();
    const int total = offsets_.isEmpty() ? 0 : offsets_.last();
    bar->setPageStep(viewport()->height());
    // The largest scroll value puts the end of the last row at the bottom edge; it is 0 when
    // everything fits.
    bar->setRange(0, std::max(0, total - viewport()->height()));
}

// With rows 36 high, a scroll value of 100 and a viewport 100 high, row 2 (top 74) is the first on
// screen and row 5 (top 185) the last. The range is then widened to rows 1 to 6, within the bounds
// of the list.
void DictionaryRowList::layoutRows()
{
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    const qsizetype n = entries_.size();
    // The first row whose bottom is below the top edge, and the first row
    // whose top is at or below the bottom edge; one more on each side.
    qsizetype first = std::upper_bound(offsets_.begin(), offsets_.end() - 1, top) - offsets_.begin() - 1;
    first = std::clamp<qsizetype>(first, 0, n);
    qsizetype end = std::lower_bound(offsets_.begin() + first, offsets_.end() - 1, top + height) - offsets_.begin();
    end = std::clamp<qsizetype>(end, first, n);
    first = std::max<qsizetype>(0, first - 1);
    end = std::min<qsizetype>(n, end + 1);

    // Rows whose entry stays in range keep their widget; the others are free.
    QList<DictRow*> free;
    for (DictRow* row : std::as_const(made_)) {
        const auto at = indexOf_.constFind(row->id());
        // A row stays with its entry only if the entry still exists, lies in the range, and has
        // this very widget registered for it. Otherwise its registration is dropped, so rowFor
        // cannot return a widget that now shows something else.
        const bool keep = at != indexOf_.constEnd() && *at >= first && *at < end && bound_.value(row->id()) == row;
        if (!keep) {
            if (bound_.value(row->id()) == row)
                bound_.remove(row->id());
            free.append(row);
        }
    }
    // A row holding the focus is handed on last.
    std::stable_partition(free.begin(), free.end(), [](DictRow* row) {
        return !row->isAncestorOf(QApplication::focusWidget());
    });

    const int width = viewport()->width();
    DictRow* previous = nullptr;
    qsizetype nextFree = 0;
    for (qsizetype i = first; i < end; ++i) {
        const DictEntry& entry = entries_[i];
        DictRow* row = bound_.value(entry.id);
        if (!row) {
            // A new widget is made only when the spare ones run out, so the pool's size follows
            // the number of rows that fit on screen, not the number of entries.
            row = nextFree < free.size() ? free[nextFree++] : makeRow();
            // The row is about to show another entry. If it kept the focus, the next keystrokes
            // would change an entry the user did not choose.
            if (row->isAncestorOf(QApplication::focusWidget()))
                QApplication::focusWidget()->clearFocus();
            bound_.insert(entry.id, row);
        }
        // Rows that kept their widget are bound again as well, since their warning may have
        // changed with an edit elsewhere.
        row->bind(entry, warnings_[i]);
        row->setGeometry(0, offsets_[i] - top, width, rowHeight(i));
        row->show();
        // Reused widgets sit on screen in an order unrelated to the order they were made in, so
        // the Tab chain is joined again from each row's last control to the next row's first.
        if (previous)
            QWidget::setTabOrder(previous->deleteButton(), row->wrongField());
        previous = row;
    }
    for (; nextFree < free.size(); ++nextFree) {
        free[nextFree]->hide();
        // A spare row gives up its old id and texts, so nothing of its former entry remains in it.
        free[nextFree]->bind(DictEntry{}, std::nullopt);
    }
    firstShown_ = first;
    endShown_ = end;
    viewport()->update();
}

QList<DictRow*> DictionaryRowList::visibleRows() const
{
    QList<DictRow*> rows;
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    for (qsizetype i = firstShown_; i < endShown_; ++i) {
        // Leaves out the extra rows beyond the edges. The next offset minus the divider is this
        // row's bottom; the total at the end of the offsets makes that work for the last row too.
        if (offsets_[i + 1] - dividerHeight <= top || offsets_[i] >= top + height)
            continue;
        if (DictRow* row = bound_.value(entries_[i].id))
            rows.append(row);
    }
    return rows;
}

DictRow* DictionaryRowList::rowFor(const QUuid& id) const
{
    return bound_.value(id);
}

// Scrolls by the least amount needed and not at all when the row already fits. In a viewport 100
// high at value 100, a row from 185 to 221 moves the value to 121. Changing the value lays the
// rows out again.
void DictionaryRowList::ensureVisible(qsizetype index)
{
    if (index < 0 || index >= entries_.size())
        return;
    QScrollBar* bar = verticalScrollBar();
    const int rowTop = offsets_[index];
    const int rowBottom = rowTop + rowHeight(index);
    if (rowTop < bar->value())
        bar->setValue(rowTop);
    else if (rowBottom > bar->value() + viewport()->height())
        bar->setValue(rowBottom - viewport()->height());
}

void DictionaryRowList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    layoutRows();
}

// The distances are ignored because layoutRows places each row from the scroll bar's current
// value, and rows entering the view need new entries as well as a new position.
void DictionaryRowList::scrollContentsBy(int, int)
{
    layoutRows();
}

void DictionaryRowList::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Mid));
    const int top = verticalScrollBar()->value();
    const int width = viewport()->width();
    for (qsizetype i = firstShown_; i < endShown_; ++i) {
        // The line falls in the one-pixel gap just below the row. A row at offset 74, 36 high,
        // with the list scrolled by 100, has its line at 10.
        const int y = offsets_[i] + rowHeight(i) - top;
        painter.drawLine(0, y, width, y);
    }
}
