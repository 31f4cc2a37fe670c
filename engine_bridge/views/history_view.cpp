/*
 * Shows the processing history in a fixed-size dialog: totals, a foldable legend, one row per
 * entry and a footer with the clear button. The header is built once; everything below it lives in
 * `content_`, which rebuild() deletes and makes anew from `entries_`. Showing the dialog or
 * calling reload() reads the entries afresh, while answerClear() empties them. Building the totals
 * and the legend also records their texts, so the accessors report what was last built. The
 * legend's open state is kept in the user defaults and therefore survives each rebuild.
 */
#include "engine_bridge/views/history_view.h"

#include "foundation/user_defaults.h"
#include "widgets/icons.h"
#include "widgets/elided_label.h"
#include "widgets/theme.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame* divider(QWidget* parent, bool vertical = false)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the widget's foreground role, so this sets its colour.
    line->setForegroundRole(QPalette::Mid);
    // Keeps the rule between two totals shorter than the tinted band around it.
    if (vertical)
        line->setFixedHeight(34);
    return line;
}

// Makes a label whose text is shown literally: without the plain format, QLabel would guess and
// could render a text with tags as rich text. An invalid colour, passed as `{}`, leaves the
// label's palette alone.
QLabel* text(const QString& s, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* l = new QLabel(s, parent);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    if (colour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
    return l;
}

// Groups digits in the manner of the default locale: 1234567 reads 1,234,567 in US English.
QString number(qint64 n)
{
    return QLocale().toString(n);
}

QFont withWeight(QFont f, QFont::Weight w)
{
    f.setWeight(w);
    return f;
}

QFont sized(int pixels, QFont::Weight w = QFont::Normal)
{
    QFont f = Theme::body();
    f.setPixelSize(pixels);
    f.setWeight(w);
    return f;
}

} // namespace

HistoryView::HistoryView(std::function<void()> onClose, QWidget* parent) : QDialog(parent), onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("historyView"));
    setWindowTitle(HistoryTexts::title);
    setFixedSize(700, 660);
    setFont(Theme::body());
    body_ = new QVBoxLayout(this);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->addWidget(text(HistoryTexts::title, Theme::heading(), {}, this));
    header->addStretch(1);
    auto* close = new QPushButton(HistoryTexts::close, this);
    close->setObjectName(QStringLiteral("closeButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise; turned off so that Enter
    // does not close the dialog.
    close->setAutoDefault(false);
    // Escape and the window's own close button also end in reject(), so `onClose_` runs on all
    // three paths.
    connect(close, &QPushButton::clicked, this, &HistoryView::reject);
    header->addWidget(close);
    body_->addLayout(header);
    body_->addWidget(divider(this));

    // Returns true only for a click on the button that clears. Cancel is the default button, so a
    // hasty Enter erases nothing, and dismissing the box with Escape also counts as a no.
    confirmClear = [](QWidget* parent) {
        QMessageBox box(QMessageBox::Warning, HistoryTexts::confirmTitle, HistoryTexts::confirmTitle,
                        QMessageBox::NoButton, parent);
        box.setInformativeText(HistoryTexts::confirmMessage);
        QPushButton* all = box.addButton(HistoryTexts::clearAll, QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(HistoryTexts::cancel, QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == all;
    };
    // Built here as well as on showing, so the accessors have their texts before the dialog first
    // appears.
    entries_ = loadHistory();
    rebuild();
}

void HistoryView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; only a show by the application reloads.
    if (!event->spontaneous())
        reload();
}

void HistoryView::reject()
{
    // The base class hides the dialog first, so `onClose_` runs when it is already closed.
    QDialog::reject();
    if (onClose_)
        onClose_();
}

void HistoryView::reload()
{
    entries_ = loadHistory();
    rebuild();
}

bool HistoryView::legendExpanded() const
{
    const auto store = openUserDefaults();
    const QVariant v = store->value(HistoryTexts::legendKey);
    // A missing key gives an invalid QVariant, which is not a bool, so the legend starts open; a
    // stored value of another type is treated the same way.
    return v.typeId() == QMetaType::Bool ? v.toBool() : true;
}

void HistoryView::setLegendExpanded(bool expanded)
{
    openUserDefaults()->setValue(HistoryTexts::legendKey, expanded);
    // With an empty history there is no legend and both pointers are null; the choice is then only
    // stored for the next build.
    if (legendToggle_) {
        legendToggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        // Emits toggled() only if the state changes, and that signal leads back here. After a
        // click the button already has the new state, so nothing follows; a call from elsewhere
        // causes one nested call with the same value, and there it ends.
        legendToggle_->setChecked(expanded);
    }
    if (legendBody_)
        legendBody_->setVisible(expanded);
}

// Takes the answer apart from the question. A no changes nothing; a yes clears the stored history
// and `entries_` alike, so rebuild() shows the empty state without loading again.
void HistoryView::answerClear(bool all)
{
    if (!all)
        return;
    clearHistory();
    entries_.clear();
    rebuild();
}

QStringList HistoryView::totalLabels() const
{
    return totalLabels_;
}

QStringList HistoryView::totalNumbers() const
{
    return totalNumbers_;
}

QStringList HistoryView::legendNames() const
{
    return legendNames_;
}

// Replaces everything below the header. `entries_` must be up to date before the call, since
// nothing is loaded here.
void HistoryView::rebuild()
{
    if (content_) {
        body_->removeWidget(content_);
        delete content_;
    }
    totalLabels_.clear();
    totalNumbers_.clear();
    legendNames_.clear();
    // These pointed into the content just deleted. They stay null unless the parts are built again
    // below, and setLegendExpanded() relies on that.
    legendToggle_ = nullptr;
    legendBody_ = nullptr;
    emptyState_ = nullptr;
    clearButton_ = nullptr;

    content_ = new QWidget(this);
    auto* v = new QVBoxLayout(content_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const QColor grey = secondaryGrey(palette());

    if (!entries_.isEmpty()) {
        v->addWidget(makeTotals());
        v->addWidget(divider(content_));
        v->addWidget(makeLegend());
        v->addWidget(divider(content_));
        // The stretch gives the rows all height that the totals, the legend and the footer leave
        // over.
        v->addWidget(makeRows(), 1);
    } else {
        emptyState_ = new QWidget(content_);
        emptyState_->setObjectName(QStringLiteral("emptyState"));
        auto* e = new QVBoxLayout(emptyState_);
        e->setContentsMargins(24, 24, 24, 24);
        e->setSpacing(8);
        e->addStretch(1);
        auto* symbol = new QLabel(emptyState_);
        symbol->setPixmap(Icons::tinted(QStringLiteral("chart.line.uptrend.xyaxis"), 40, grey, devicePixelRatioF()));
        symbol->setAlignment(Qt::AlignCenter);
        e->addWidget(symbol);
        auto* heading = text(HistoryTexts::empty, Theme::heading(), {}, emptyState_);
        heading->setAlignment(Qt::AlignCenter);
        e->addWidget(heading);
        auto* note = text(HistoryTexts::emptyNote, Theme::caption(), grey, emptyState_);
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        e->addWidget(note);
        e->addStretch(1);
        v->addWidget(emptyState_, 1);
    }
    v->addWidget(divider(content_));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 8, 14, 8);
    footer->setSpacing(8);
    auto* privacy = text(HistoryTexts::privacy, Theme::caption(), grey, content_);
    privacy->setWordWrap(true);
    footer->addWidget(privacy, 1);
    // With nothing to clear there is no button, and `clearButton_` stays null.
    if (!entries_.isEmpty()) {
        clearButton_ = new QPushButton(HistoryTexts::clear, content_);
        clearButton_->setObjectName(QStringLiteral("clearButton"));
        clearButton_->setFlat(true);
        clearButton_->setAutoDefault(false);
        clearButton_->setCursor(Qt::PointingHandCursor);
        clearButton_->setFont(Theme::caption());
        QPalette p = clearButton_->palette();
        p.setColor(QPalette::ButtonText, Theme::accent(palette()));
        clearButton_->setPalette(p);
        connect(clearButton_, &QPushButton::clicked, this, [this] {
            if (confirmClear)
                answerClear(confirmClear(this));
        });
        footer->addWidget(clearButton_);
    }
    v->addLayout(footer);
    // Appended at the end of `body_`, which puts the new content below the header and its divider
    // as before.
    body_->addWidget(content_, 1);
}

QWidget* HistoryView::makeTotals()
{
    const HistoryTotals totals = historyTotals(entries_);
    auto* w = new QWidget(content_);
    w->setObjectName(QStringLiteral("totals"));
    // A plain child QWidget does not paint its Window colour unless this is set, so the tint below
    // would not show.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    QColor tint = Theme::accent(palette());
    tint.setAlphaF(0.07);
    p.setColor(QPalette::Window, tint);
    w->setPalette(p);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 10, 0, 10);
    h->setSpacing(0);
    QList<std::pair<QString, qint64>> cells{{HistoryTexts::documents, totals.count},
                                            {HistoryTexts::madeSearchable, totals.madeSearchableChars},
                                            {HistoryTexts::rebuilt, totals.layerEditChars},
                                            {HistoryTexts::corrected, totals.estCorrectedChars}};
    // The dictionary total appears only from 1 upwards, which makes four or five cells.
    // makeLegend() uses the same test, so a cell and its explanation come and go together.
    if (totals.dictFixedChars >= 1)
        cells.append({HistoryTexts::dictionary, totals.dictFixedChars});
    bool first = true;
    for (const auto& [label, value] : cells) {
        // A rule goes before each cell but the first, so none stands at the outer edges.
        if (!first)
            h->addWidget(divider(w, true));
        first = false;
        auto* cell = new QVBoxLayout;
        cell->setSpacing(2);
        auto* n = text(number(value), sized(21, QFont::DemiBold), {}, w);
        n->setAlignment(Qt::AlignCenter);
        auto* l = text(label, Theme::caption(), secondaryGrey(palette()), w);
        l->setAlignment(Qt::AlignCenter);
        cell->addWidget(n);
        cell->addWidget(l);
        h->addLayout(cell, 1);
        totalLabels_ << label;
        // Records the number as displayed, with the locale's digit grouping, not the bare value.
        totalNumbers_ << n->text();
    }
    return w;
}

QWidget* HistoryView::makeLegend()
{
    const HistoryTotals totals = historyTotals(entries_);
    auto* w = new QWidget(content_);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(14, 8, 14, 8);
    v->setSpacing(0);
    legendToggle_ = new QToolButton(w);
    legendToggle_->setObjectName(QStringLiteral("legendToggle"));
    legendToggle_->setText(HistoryTexts::legend);
    legendToggle_->setFont(Theme::caption());
    legendToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    legendToggle_->setAutoRaise(true);
    legendToggle_->setCheckable(true);
    QPalette tp = legendToggle_->palette();
    tp.setColor(QPalette::ButtonText, secondaryGrey(palette()));
    legendToggle_->setPalette(tp);
    v->addWidget(legendToggle_, 0, Qt::AlignLeft);

    legendBody_ = new QWidget(w);
    auto* lv = new QVBoxLayout(legendBody_);
    lv->setContentsMargins(0, 6, 0, 0);
    lv->setSpacing(6);
    // Explains the character totals only; the number of documents has no line here.
    QList<std::pair<QString, QString>> lines{{HistoryTexts::madeSearchable, HistoryTexts::madeSearchableWhy},
                                             {HistoryTexts::rebuilt, HistoryTexts::rebuiltWhy},
                                             {HistoryTexts::corrected, HistoryTexts::correctedWhy}};
    if (totals.dictFixedChars >= 1)
        lines.append({HistoryTexts::dictionary, HistoryTexts::dictionaryWhy});
    for (const auto& [name, why] : lines) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* n = text(name, withWeight(Theme::caption(), QFont::DemiBold), {}, legendBody_);
        // One fixed width for the names lines the explanations up in a column.
        n->setFixedWidth(180);
        n->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* e = text(why, Theme::caption(), secondaryGrey(palette()), legendBody_);
        e->setWordWrap(true);
        e->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(n, 0, Qt::AlignTop);
        row->addWidget(e, 1, Qt::AlignTop);
        lv->addLayout(row);
        legendNames_ << name;
    }
    auto* note = text(HistoryTexts::legendNote, Theme::caption(), secondaryGrey(palette()), legendBody_);
    note->setWordWrap(true);
    lv->addWidget(note);
    v->addWidget(legendBody_);

    const bool expanded = legendExpanded();
    legendToggle_->setChecked(expanded);
    legendToggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    legendBody_->setVisible(expanded);
    // Connected after the initial setChecked(), so building the legend does not write the setting
    // back.
    connect(legendToggle_, &QToolButton::toggled, this, [this](bool on) { setLegendExpanded(on); });
    return w;
}

QWidget* HistoryView::makeRows()
{
    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(QStringLiteral("historyRows"));
    // Lets `inner` follow the width of the viewport, so rows need no horizontal scrolling and long
    // names are elided instead.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Shown even for a short list, so the width left to the rows does not depend on how many there
    // are.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* v = new QVBoxLayout(inner);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Going through a const view keeps the loop from detaching the shared QList.
    for (const HistoryEntry& entry : std::as_const(entries_)) {
        v->addWidget(makeRow(entry));
        v->addWidget(divider(inner));
    }
    // Keeps a few rows together at the top instead of spreading them over the height.
    v->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

// Returns a widget without a parent; adding it to the layout in makeRows() gives it one. The
// detail, dictionary and search aid lines appear only when the entry's stats supply them, so rows
// differ in height.
QWidget* HistoryView::makeRow(const HistoryEntry& entry)
{
    const QColor grey = secondaryGrey(palette());
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("historyRow"));
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(14, 9, 14, 9);
    h->setSpacing(10);
    // Only this exact input class gets the scan icon; any other value falls to the rebuild icon.
    const bool scan = entry.stats.inputClass == QStringLiteral("image_only");
    auto* icon = new QLabel(w);
    icon->setFixedWidth(18);
    icon->setObjectName(scan ? QStringLiteral("scanIcon") : QStringLiteral("rebuildIcon"));
    icon->setPixmap(Icons::tinted(scan ? QStringLiteral("doc.text.magnifyingglass")
                                       : QStringLiteral("arrow.triangle.2.circlepath"),
                                  18, scan ? accentGreen(palette()) : Theme::accent(palette()), devicePixelRatioF()));
    h->addWidget(icon, 0, Qt::AlignTop);

    auto* v = new QVBoxLayout;
    v->setSpacing(3);
    auto* name = new ElidedLabel(Qt::ElideMiddle, entry.fileName, w);
    // Ignoring the width hint keeps a long file name from widening the row. The elision in the
    // middle leaves the start of the name and its extension readable.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    name->setFont(Theme::body());
    name->setObjectName(QStringLiteral("fileName"));
    v->addWidget(name);
    v->addWidget(text(entry.stats.summaryText(), Theme::caption(), {}, w));
    if (const auto detail = entry.stats.detailText())
        v->addWidget(text(*detail, Theme::caption(), grey, w));
    if (const auto dict = entry.stats.dictionaryText()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        auto* book = new QLabel(w);
        book->setPixmap(Icons::tinted(QStringLiteral("book.closed.fill"), 16, accentGreen(palette()), devicePixelRatioF()));
        row->addWidget(book);
        row->addWidget(text(*dict, Theme::caption(), accentGreen(palette()), w), 1);
        v->addLayout(row);
    }
    for (const QString& aid : entry.stats.searchAidLines())
        v->addWidget(text(QStringLiteral("・") + aid, Theme::caption(), grey, w));
    h->addLayout(v, 1);
    // Converted to local time first, so the row shows the user's clock whatever zone the entry's
    // date carries.
    auto* date = text(QLocale().toString(entry.date.toLocalTime(), QLocale::ShortFormat), Theme::caption(), grey, w);
    date->setObjectName(QStringLiteral("date"));
    h->addWidget(date, 0, Qt::AlignTop);
    return w;
}
