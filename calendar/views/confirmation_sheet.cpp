/*
 * Shows the drafts of one paper as editable cards and lets the user enter or refuse them. The
 * sheet owns a CalendarSheetModel, and each card knows its draft only by index. An edit goes from
 * the field through the model; the change of 下書き then comes back through the sheet's subscription,
 * which refreshes every card and the footer. Because that refresh also reaches the field being
 * edited, the setters in refresh() compare first, block signals, or rely on signals that only the
 * user can cause. Closing likewise passes through the model, whose finished signal ends the
 * dialog.
 */
#include "calendar/views/confirmation_sheet.h"

#include "calendar/calendar_store_settings.h"
#include "calendar/ics_calendar_store.h"
#include "calendar/views/calendar_consent.h"
#include "widgets/icons.h"
#include "widgets/or_segmented.h"
#include "widgets/theme.h"
#include "widgets/elided_label.h"
#include "widgets/view_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <QTimeEdit>
#include <QVBoxLayout>

QString CalendarSheetTexts::more(int 残り)
{
    return QStringLiteral("このあと、ほかに%1枚の紙の予定をお聞きします。").arg(残り);
}

namespace {

// Only the text role of the widget's own palette is replaced. The colour is fixed at that moment,
// so the restyle() methods call this again when the appearance changes.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

// Plain text is set explicitly because names and subjects come from papers: a label left to detect
// the format could take "<b>" in them as markup.
QLabel* text(const QString& s, const QFont& font, QWidget* parent, bool wraps = true)
{
    auto* label = new QLabel(s, parent);
    label->setFont(font);
    label->setWordWrap(wraps);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The same instant can fall on different days: 15:00 UTC on 31 March is 1 April in Tokyo. Days are
// therefore always taken in the model's zone.
QDate dayOf(const QDateTime& t, const QTimeZone& zone)
{
    return t.toTimeZone(zone).date();
}

} // namespace

// --- One card ----------------------------------------------------------------------------

DraftCard::DraftCard(CalendarSheetModel& model, int index, QWidget* parent)
    : QFrame(parent), model_(model), index_(index)
{
    setObjectName(QStringLiteral("draftCard"));
    // build() makes the widgets that restyle() and refresh() use, so it has to come first.
    build();
    restyle();
    Theme::followAppearance(this, [this] { restyle(); });
    refresh();
}

// Looked up afresh on each call. The index stays right because drafts are only appended, but the
// reference points into the model's list and should not be kept across a change to it.
const 予定の下書き& DraftCard::draft() const
{
    return model_.下書き->at(index_);
}

void DraftCard::build()
{
    const QFont& label18 = Theme::body();
    const QFont& small16 = Theme::caption();
    setLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    // Top row: the checkbox and the kind.
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    chosen_ = new QCheckBox(CalendarSheetTexts::chosen, this);
    chosen_->setFont(label18);
    connect(chosen_, &QCheckBox::toggled, this,
            [this](bool on) { model_.変える(index_, [on](予定の下書き& d) { d.入れる = on; }); });
    kind_ = text(QString(), small16, this, false);
    kind_->setObjectName(QStringLiteral("kind"));
    top->addWidget(chosen_);
    top->addWidget(kind_);
    top->addStretch(1);
    column->addLayout(top);

    before_ = text(CalendarSheetTexts::enteredBefore, small16, this);
    column->addWidget(before_);

    // The fields.
    grid_ = new QWidget(this);
    auto* grid = new QGridLayout(grid_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int row = 0;
    // Places one label and control and moves on to the next row. It captures the local grid and
    // row by reference, so it may be used only while build() runs.
    auto addRow = [&](QLabel* label, QWidget* control) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(control, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    };

    target_ = new SegmentedBar(grid_);
    target_->setLabels({rawValue(入れる先::カレンダー), rawValue(入れる先::リマインダー)});
    connect(target_, &SegmentedBar::segmentTapped, this, [this](int i) {
        // The labels above, 入れる先の全部 and the 0 or 1 highlighted in refresh() must keep the same
        // order, since only the position is passed.
        if (i < 0 || i >= int(入れる先の全部.size()))
            return;
        const 入れる先 chosen = 入れる先の全部[i];
        model_.変える(index_, [chosen](予定の下書き& d) { d.入れる先 = chosen; });
    });
    addRow(text(QStringLiteral("入れる先"), label18, grid_, false), target_);

    subject_ = new QLineEdit(grid_);
    subject_->setFont(label18);
    subject_->setPlaceholderText(QStringLiteral("件名"));
    subject_->setMinimumWidth(360);
    // textEdited is sent for typing but not for setText(), so refresh() can fill this field
    // without a blocker. The place field works the same way.
    connect(subject_, &QLineEdit::textEdited, this,
            [this](const QString& s) { model_.変える(index_, [s](予定の下書き& d) { d.件名 = s; }); });
    grid->setColumnStretch(1, 1);
    addRow(text(QStringLiteral("件名"), label18, grid_, false), subject_);
    // addRow() left-aligns a control at its natural size; clearing the alignment lets this one
    // fill the column. The row is one back because addRow() has already counted on.
    grid->itemAtPosition(row - 1, 1)->setAlignment(Qt::Alignment());

    auto* dayRow = new QWidget(grid_);
    auto* dayLayout = new QHBoxLayout(dayRow);
    dayLayout->setContentsMargins(0, 0, 0, 0);
    dayLayout->setSpacing(16);
    day_ = new QDateEdit(dayRow);
    day_->setFont(label18);
    day_->setCalendarPopup(true);
    day_->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
    // The draft stores the start of the day, not a bare date. Where a clock change skips midnight,
    // this is the first valid time after the gap.
    connect(day_, &QDateEdit::dateChanged, this, [this](QDate date) {
        const QTimeZone zone = model_.zone();
        const QDateTime start = 壁時計の次の時刻(date, QTime(0, 0), zone);
        if (start.isValid())
            model_.変える(index_, [start](予定の下書き& d) { d.日 = start; });
    });
    wholeDay_ = new QCheckBox(dayRow);
    wholeDay_->setFont(label18);
    connect(wholeDay_, &QCheckBox::toggled, this, [this](bool on) { model_.終日にする(index_, on); });
    dayLayout->addWidget(day_);
    dayLayout->addWidget(wholeDay_);
    dayLayout->addStretch(1);
    dayLabel_ = text(QString(), label18, grid_, false);
    addRow(dayLabel_, dayRow);
    grid->itemAtPosition(row - 1, 1)->setAlignment(Qt::Alignment());

    timeRow_ = new QWidget(grid_);
    auto* timeLayout = new QHBoxLayout(timeRow_);
    timeLayout->setContentsMargins(0, 0, 0, 0);
    timeLayout->setSpacing(10);
    // Makes a time field whose change is put on the draft's day and stored by `assign`, which
    // picks the start or the end. The connection keeps its own copy of `assign`, since it outlives
    // this call. For 1 April and 9:30 the result is 9:30 of that day in the model's zone; where
    // 2:00 to 3:00 is skipped, 2:30 becomes 3:00, and the next refresh shows that.
    auto timeEdit = [&](auto assign) {
        auto* edit = new QTimeEdit(timeRow_);
        edit->setFont(label18);
        edit->setDisplayFormat(QStringLiteral("H:mm"));
        connect(edit, &QTimeEdit::timeChanged, this, [this, assign](QTime time) {
            const QTimeZone zone = model_.zone();
            const QDateTime at = 壁時計の次の時刻(dayOf(draft().日, zone), QTime(time.hour(), time.minute()), zone);
            if (at.isValid())
                model_.変える(index_, [&](予定の下書き& d) { assign(d, at); });
        });
        return edit;
    };
    start_ = timeEdit([](予定の下書き& d, const QDateTime& at) { d.開始時刻 = at; });
    from_ = text(QStringLiteral("から"), label18, timeRow_, false);
    hasEnd_ = new QCheckBox(QStringLiteral("終わり"), timeRow_);
    hasEnd_->setFont(label18);
    connect(hasEnd_, &QCheckBox::toggled, this,
            [this](bool on) { model_.変える(index_, [on](予定の下書き& d) { d.終わりあり = on; }); });
    end_ = timeEdit([](予定の下書き& d, const QDateTime& at) { d.終了時刻 = at; });
    until_ = text(QStringLiteral("まで"), label18, timeRow_, false);
    for (QWidget* w : {static_cast<QWidget*>(start_), static_cast<QWidget*>(from_), static_cast<QWidget*>(hasEnd_),
                       static_cast<QWidget*>(end_), static_cast<QWidget*>(until_)})
        timeLayout->addWidget(w);
    timeLayout->addStretch(1);
    timeLabel_ = text(QStringLiteral("時刻"), label18, grid_, false);
    addRow(timeLabel_, timeRow_);
    grid->itemAtPosition(row - 1, 1)->setAlignment(Qt::Alignment());

    place_ = new QLineEdit(grid_);
    place_->setFont(label18);
    connect(place_, &QLineEdit::textEdited, this,
            [this](const QString& s) { model_.変える(index_, [s](予定の下書き& d) { d.場所 = s; }); });
    addRow(text(QStringLiteral("場所"), label18, grid_, false), place_);
    grid->itemAtPosition(row - 1, 1)->setAlignment(Qt::Alignment());

    memo_ = new QPlainTextEdit(grid_);
    memo_->setFont(label18);
    memo_->setPlaceholderText(QStringLiteral("（講師・持ち物など。なくてもかまいません）"));
    memo_->setTabChangesFocus(true);
    // The filter catches the memo's resizes, from which eventFilter() works out its height again.
    memo_->installEventFilter(this);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // textChanged is sent for program changes too, so the text is compared with the draft before
    // it is stored. The height is fitted in either case.
    connect(memo_, &QPlainTextEdit::textChanged, this, [this] {
        const QString s = memo_->toPlainText();
        if (s != draft().メモ)
            model_.変える(index_, [s](予定の下書き& d) { d.メモ = s; });
        fitMemo();
    });
    auto* memoLabel = text(QStringLiteral("メモ"), label18, grid_, false);
    // Placed without addRow() because the memo can be several lines tall and its label belongs
    // beside the first one.
    grid->addWidget(memoLabel, row, 0, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(memo_, row, 1);
    ++row;

    alert_ = new QComboBox(grid_);
    alert_->setFont(label18);
    alert_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated comes only from a choice by the user, so rebuilding the list in refresh() stores
    // nothing. The item's data holds the raw value, because the position depends on which options
    // are currently offered.
    connect(alert_, &QComboBox::activated, this, [this](int i) {
        const QVariant v = alert_->itemData(i);
        if (const auto chosen = 予定の通知FromRaw(v.toString()))
            model_.変える(index_, [&](予定の下書き& d) { d.通知 = *chosen; });
    });
    addRow(text(QStringLiteral("通知"), label18, grid_, false), alert_);
    column->addWidget(grid_);
    for (QWidget* field : {static_cast<QWidget*>(day_), static_cast<QWidget*>(start_), static_cast<QWidget*>(end_),
                           static_cast<QWidget*>(alert_)}) {
        // StrongFocus leaves out focus by wheel. Otherwise turning the wheel would itself focus
        // the field, and the test in eventFilter() would let the value change.
        field->setFocusPolicy(Qt::StrongFocus);
        field->installEventFilter(this);
    }

    // The date line and the error under the fields.
    dateRow_ = new QWidget(this);
    auto* dateLayout = new QHBoxLayout(dateRow_);
    dateLayout->setContentsMargins(0, 0, 0, 0);
    dateLayout->setSpacing(6);
    dateLineTitle_ = text(QString(), label18, dateRow_, false);
    QFont semibold = label18;
    semibold.setWeight(QFont::DemiBold);
    dateLine_ = text(QString(), semibold, dateRow_, false);
    dateLayout->addWidget(dateLineTitle_, 0, Qt::AlignBaseline);
    dateLayout->addWidget(dateLine_, 0, Qt::AlignBaseline);
    dateLayout->addStretch(1);
    column->addWidget(dateRow_);
    error_ = text(QString(), small16, this);
    error_->setObjectName(QStringLiteral("draftError"));
    column->addWidget(error_);
}

void DraftCard::fitMemo()
{
    // 2 to 9 lines, as many as the text needs at the field's width. The
    // lines are laid out as the field will draw them (Japanese text comes
    // from a fallback font with taller lines than the field's own font).
    // The field's own width: its viewport follows only after the field's resize.
    const qreal width = qMax(40, memo_->width() - 2 * memo_->frameWidth() - memo_->verticalScrollBar()->sizeHint().width()
                                     - int(2 * memo_->document()->documentMargin()));
    // Breaks at word boundaries, or anywhere when a word is too long, so that the count matches
    // lines wrapped to the field's width.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    int lines = 0;
    qreal lineHeight = 0;
    // Returns the number of lines of one paragraph and raises lineHeight to the tallest line seen
    // so far. An empty paragraph still counts as one line.
    auto layOut = [&](const QString& paragraph) {
        QTextLayout layout(paragraph, memo_->font());
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            lineHeight = qMax(lineHeight, line.height());
            ++count;
        }
        layout.endLayout();
        return qMax(1, count);
    };
    // Laid out only for its height; the count is dropped. The sample mixes Japanese and Latin, so
    // even an empty memo gets lines tall enough for both.
    layOut(QStringLiteral("あA"));
    for (const QString& paragraph : memo_->toPlainText().split(u'\n'))
        lines += layOut(paragraph);
    // An empty memo counts 1 and gets 2 lines; a text of 12 lines gets 9 and scrolls.
    lines = qBound(2, lines, 9);
    const int frame = 2 * memo_->frameWidth() + int(2 * memo_->document()->documentMargin());
    // The new height causes another Resize and another call, but only the width enters the
    // calculation, so the second call finds the same height and the cycle ends.
    memo_->setFixedHeight(int(std::ceil(lines * lineHeight)) + frame + 2);
}

// Brings every widget in line with the draft. It runs for all cards after any change, even a
// single typed letter, so it must not write to the model and must leave a field that already
// agrees untouched.
void DraftCard::refresh()
{
    const 予定の下書き& d = draft();
    const bool event = d.入れる先 == 入れる先::カレンダー;
    const QTimeZone zone = model_.zone();

    chosen_->setVisible(model_.チェックを出す(index_));
    if (chosen_->isChecked() != d.入れる) {
        const QSignalBlocker block(chosen_);
        chosen_->setChecked(d.入れる);
    }
    // Only the label differs; the draft keeps 期限 as its kind.
    kind_->setText(d.種類 == u"期限" ? QStringLiteral("納期限") : d.種類);
    before_->setVisible(d.前に入れた);
    // The checkbox lies outside this grid, so a draft that was switched off can be switched on
    // again.
    grid_->setEnabled(d.入れる);

    target_->setHighlighted(event ? 0 : 1);
    // Setting an equal text would still move the cursor to the end while the user is typing in the
    // middle.
    if (subject_->text() != d.件名)
        subject_->setText(d.件名);
    dayLabel_->setText(event ? QStringLiteral("日付") : QStringLiteral("期日"));
    {
        // Unblocked, dateChanged would write the day back into the model from inside its own
        // update.
        const QSignalBlocker block(day_);
        day_->setDate(dayOf(d.日, zone));
    }
    wholeDay_->setText(event ? QStringLiteral("終日") : QStringLiteral("時刻を決めない"));
    if (wholeDay_->isChecked() != d.終日) {
        const QSignalBlocker block(wholeDay_);
        wholeDay_->setChecked(d.終日);
    }
    timeLabel_->setVisible(!d.終日);
    timeRow_->setVisible(!d.終日);
    {
        // All three are blocked together, because each of their handlers writes to the draft. The
        // fields show the time in the model's zone, whatever zone the stored value carries.
        const QSignalBlocker a(start_), b(end_), c(hasEnd_);
        start_->setTime(d.開始時刻.toTimeZone(zone).time());
        end_->setTime(d.終了時刻.toTimeZone(zone).time());
        hasEnd_->setChecked(d.終わりあり);
    }
    for (QWidget* w : {static_cast<QWidget*>(from_), static_cast<QWidget*>(hasEnd_)})
        w->setVisible(event);
    // The end appears only for an event that has one. A reminder has a single due time, which the
    // start field edits.
    end_->setVisible(event && d.終わりあり);
    until_->setVisible(event && d.終わりあり);
    if (place_->text() != d.場所)
        place_->setText(d.場所);
    place_->setPlaceholderText(event ? QStringLiteral("（なくてもかまいません）")
                                     : QStringLiteral("（なくてもかまいません。リマインダーではメモの頭に入ります）"));
    if (memo_->toPlainText() != d.メモ) {
        const QSignalBlocker block(memo_);
        memo_->setPlainText(d.メモ);
    }
    fitMemo();

    const QList<予定の通知> options = CalendarSheetModel::通知の選択肢(d.終日);
    {
        const QSignalBlocker block(alert_);
        // The list is rebuilt each time because the options and their names depend on whether the
        // draft is a whole day. If the current alert is not among them, indexOf() gives -1 and
        // nothing is selected.
        alert_->clear();
        for (予定の通知 option : options)
            alert_->addItem(CalendarSheetModel::通知の名前(option, d.終日), rawValue(option));
        alert_->setCurrentIndex(int(options.indexOf(d.通知)));
    }

    dateRow_->setVisible(d.入れる);
    dateLineTitle_->setText(event ? QStringLiteral("カレンダーに入る日時：") : QStringLiteral("リマインダーの期日："));
    // Built from the stored draft rather than from the fields, so it shows what the model really
    // holds after an adjusted time.
    dateLine_->setText(日時の文(d, zone));
    const std::optional<下書きの誤り> error = model_.誤り(index_);
    error_->setVisible(error.has_value());
    error_->setText(error ? 下書きの誤りの文(*error) : QString());
}

void DraftCard::restyle()
{
    const QColor grey = Theme::secondaryText(palette());
    setTextColour(kind_, grey);
    QColor outline = grey;
    outline.setAlphaF(0.5);
    // Half the text height plus 2 gives rounded ends: a height of 20 gives a radius of 12. The
    // colour is written with its alpha, which the plain name would lose.
    kind_->setStyleSheet(QStringLiteral("QLabel#kind { border: 1px solid %1; border-radius: %2px; padding: 2px 10px; }")
                             .arg(outline.name(QColor::HexArgb))
                             .arg(kind_->fontMetrics().height() / 2 + 2));
    setTextColour(before_, Theme::caution(palette()));
    setTextColour(error_, Theme::caution(palette()));
    update();
}

bool DraftCard::eventFilter(QObject* watched, QEvent* event)
{
    // Scrolling the list over a date, time or alert field scrolls the list:
    // only a field the user chose (it has the focus) takes the wheel.
    if (event->type() == QEvent::Wheel && watched != memo_) {
        // A field without focus passes the wheel to its parent, and returning true keeps its own
        // value unchanged. The memo is excluded above because it scrolls its own text.
        auto* field = qobject_cast<QWidget*>(watched);
        if (field && !field->hasFocus() && field->parentWidget()) {
            QCoreApplication::sendEvent(field->parentWidget(), event);
            return true;
        }
    }
    // The memo's line count depends on its own width, known once it is laid out.
    if (watched == memo_ && event->type() == QEvent::Resize)
        fitMemo();
    return QFrame::eventFilter(watched, event);
}

void DraftCard::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The tinted background is painted before the frame, so the frame and the child widgets appear
    // on top of it.
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, Theme::systemGrey(0.08, palette()));
    QFrame::paintEvent(event);
}

// --- The sheet ---------------------------------------------------------------------------

CalendarConfirmationSheet::CalendarConfirmationSheet(予定の確認 確認, int 残り, CalendarSheetModel::Close 閉じる,
                                                     QWidget* parent, CalendarSheetModel::StoreFactory store,
                                                     std::function<void(入れる先)> openAccessSettings)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("calendarConfirmation"));
    setWindowTitle(CalendarSheetTexts::header);
    // The default store writes files and asks for consent over this sheet. The store is shared and
    // might outlive the sheet, so its asker holds a guarded pointer that becomes null instead of
    // dangling.
    if (!store)
        store = [this]() -> std::shared_ptr<CalendarStore> {
            return std::make_shared<IcsCalendarStore>(
                CalendarStoreSettings::shared(), [self = QPointer<QWidget>(this)](入れる先 先) {
                    return askCalendarConsent(self, 先);
                });
        };
    CalendarSheetModel::Options options;
    options.store = std::move(store);
    model_ = new CalendarSheetModel(std::move(確認), 残り, std::move(閉じる), std::move(options), this);
    model_->openAccessSettings = std::move(openAccessSettings);
    // Read back from the model because the parameter has just been moved from.
    const 予定の確認& request = model_->確認();

    setMinimumSize(680, 460);
    resize(720, 600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 16, 16, 16);
    headerRow->setSpacing(12);
    icon_ = new QLabel(header);
    headerRow->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(text(CalendarSheetTexts::header, Theme::heading(), header));
    auto* name = new ElidedLabel(Qt::ElideMiddle, request.紙の名前, header);
    name->setObjectName(QStringLiteral("paperName"));
    name->setFont(Theme::caption());
    texts->addWidget(name);
    greyTexts_ << name;
    greyTexts_ << text(CalendarSheetTexts::explain, Theme::caption(), header);
    texts->addWidget(greyTexts_.last());
    more_ = text(CalendarSheetTexts::more(model_->残り()), Theme::caption(), header);
    more_->setVisible(model_->残り() >= 1);
    greyTexts_ << more_;
    texts->addWidget(more_);
    headerRow->addLayout(texts, 1);
    column->addWidget(header);
    column->addWidget(divider(this));

    // The cards.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the bar always present, the cards keep their width when their number or height changes,
    // and so the memos keep their line count.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* list = new QWidget(scroll);
    cardColumn_ = new QVBoxLayout(list);
    cardColumn_->setContentsMargins(16, 16, 16, 16);
    cardColumn_->setSpacing(14);
    // The button sits in the same column as the cards, with the stretch behind it. syncCards()
    // inserts each new card in front of it.
    add_ = new QPushButton(Icons::symbol(QStringLiteral("plus.circle")), CalendarSheetTexts::addOne, list);
    add_->setFont(Theme::body());
    add_->setAutoDefault(false);
    connect(add_, &QPushButton::clicked, model_, &CalendarSheetModel::下書きを足す);
    cardColumn_->addWidget(add_, 0, Qt::AlignLeft);
    cardColumn_->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    column->addWidget(divider(this));

    // Footer.
    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(16, 16, 16, 16);
    footerColumn->setSpacing(10);
    message_ = text(QString(), Theme::caption(), footer);
    message_->setObjectName(QStringLiteral("sheetMessage"));
    footerColumn->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    greyTexts_ << text(CalendarSheetTexts::where, Theme::caption(), footer);
    buttons->addWidget(greyTexts_.last(), 1);
    buttons->addSpacing(8);
    settings_ = new QPushButton(CalendarSheetTexts::openSettings, footer);
    cancel_ = new QPushButton(CalendarSheetTexts::dontEnter, footer);
    enter_ = new QPushButton(CalendarSheetTexts::enter, footer);
    enter_->setObjectName(QStringLiteral("enter"));
    for (QPushButton* b : {settings_, cancel_, enter_}) {
        b->setFont(Theme::body());
        // In a dialog, Return in a text field presses the default button. With auto-default off
        // for all of them, finishing a subject with Return does not start the writing.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    QFont prominent = Theme::body();
    prominent.setWeight(QFont::DemiBold);
    enter_->setFont(prominent);
    connect(settings_, &QPushButton::clicked, model_, &CalendarSheetModel::許可の設定を開く);
    connect(cancel_, &QPushButton::clicked, model_, &CalendarSheetModel::入れない);
    connect(enter_, &QPushButton::clicked, model_, &CalendarSheetModel::書き込みを始める);
    footerColumn->addLayout(buttons);
    column->addWidget(footer);

    // Subscribed before the first syncCards() below, which builds the initial cards; later
    // additions arrive through this subscription.
    model_->下書き.subscribe(this, [this](const auto&) {
        syncCards();
        refreshFooter();
    });
    model_->知らせ.subscribe(this, [this](const auto&) { refreshFooter(); });
    model_->許可が要る先.subscribe(this, [this](const auto&) { refreshFooter(); });
    model_->書いている.subscribe(this, [this](const auto&) { refreshFooter(); });
    // The dialog ends with accept() whatever the user decided, so its result code does not tell
    // the answer. A sheet that is already hidden is left alone.
    connect(model_, &CalendarSheetModel::finished, this, [this] {
        if (isVisible())
            QDialog::accept();
    });
    syncCards();
    refreshFooter();
    restyle();
    Theme::followAppearance(this, [this] { restyle(); });
}

void CalendarConfirmationSheet::syncCards()
{
    const int count = int(model_->下書き->size());
    if (cards_.size() != count) {
        // Drafts are only ever appended: new cards go after the last one.
        while (cards_.size() < count) {
            // The number of cards so far is both the new draft's index and its place in the
            // column. With 2 cards and 3 drafts, the new card takes index 2 and layout position 2,
            // which moves the button to 3.
            auto* card = new 予定の札(*model_, int(cards_.size()), add_->parentWidget());
            cardColumn_->insertWidget(int(cards_.size()), card);
            // A child added to a parent that is already visible stays hidden until it is shown.
            card->show();
            cards_ << card;
        }
    }
    for (DraftCard* card : std::as_const(cards_))
        card->refresh();
}

void CalendarConfirmationSheet::refreshFooter()
{
    // While writing, neither cancelling nor adding a draft is possible, so the list cannot grow
    // under the running work from here. Whether entering is allowed is left to the model alone.
    const bool writing = model_->書いている.get();
    message_->setVisible(model_->知らせ->has_value());
    message_->setText(model_->知らせ->value_or(QString()));
    settings_->setVisible(model_->許可が要る先->has_value());
    cancel_->setEnabled(!writing);
    add_->setEnabled(!writing);
    enter_->setText(writing ? CalendarSheetTexts::entering : CalendarSheetTexts::enter);
    enter_->setEnabled(model_->入れられる());
}

void CalendarConfirmationSheet::restyle()
{
    // The colour and the screen's pixel ratio are baked into the pixmap, so a change of appearance
    // needs a new one.
    icon_->setPixmap(Icons::tinted(QStringLiteral("calendar.badge.plus"), 26, Theme::accent(palette()), devicePixelRatioF()));
    for (QLabel* label : std::as_const(greyTexts_))
        setTextColour(label, Theme::secondaryText(palette()));
    setTextColour(message_, Theme::caution(palette()));
}

// Escape and closing the window arrive here. Once the model is closed the dialog really goes.
// During writing the request is ignored, and otherwise it counts as the user's refusal, which the
// model handles as if the cancel button had been pressed.
void CalendarConfirmationSheet::reject()
{
    if (model_->closed()) {
        QDialog::reject();
        return;
    }
    if (model_->書いている.get())
        return;
    model_->入れない();
}
