// The job row widget: built once per job, changed in place by update().

#include "app/job_row.h"

#include "conversion/calendar_queue.h"
#include "conversion/conversion_view_model.h"
#include "widgets/flow_layout.h"
#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// A small turning circle for a running job.
class BusyIndicator : public QWidget {
public:
    // A step of 30 degrees each 80 ms makes twelve steps, or 960 ms, for a full turn. The timer is
    // set up here but not started.
    explicit BusyIndicator(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(20, 20);
        timer_.setInterval(80);
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            QWidget::update();
        });
    }

protected:
    // The timer runs while the indicator is shown, so rows whose spinner is hidden cause no
    // wake-ups or repaints.
    void showEvent(QShowEvent*) override { timer_.start(); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(secondaryGrey(palette()), 2.2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // The inset of 3 pixels leaves room for the pen, which spreads 1.1 pixels to either side
        // of the arc.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
        // Qt counts arcs in sixteenths of a degree, anticlockwise. The negative start therefore
        // turns the gap clockwise: angle_ 30 starts at -480, and the length 270 * 16 = 4320 leaves
        // a quarter of the circle open.
        p.drawArc(r, -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

// A text on one line, cut with "…" only where it does not fit; it never asks
// for more width than it has, so neighbours keep their size. Cut, its whole
// text is its tooltip (above the line's own tooltip, if it has one). Unlike
// the kit's ElidedLabel it paints itself in its status line's colour and
// keeps the line's own tooltip while the text fits.
class RowTextLine : public QWidget {
public:
    explicit RowTextLine(QWidget* parent = nullptr) : QWidget(parent)
    {
        // With the Ignored policy the layout disregards the hint's width, which leaves sizeHint()
        // free to report the full text width for JobRow::fitWidth().
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setText(const QString& text)
    {
        // Rows are updated often with the same name, so an unchanged text causes no new layout or
        // repaint.
        if (text == text_)
            return;
        text_ = text;
        updateGeometry();
        refreshTip();
        QWidget::update();
    }
    QString text() const { return text_; }
    // The line's own tooltip.
    void setLineTip(const QString& tip)
    {
        lineTip_ = tip;
        refreshTip();
    }
    // Compares the drawn text with the whole one, so the tooltip and the painting cannot disagree
    // about whether the text is cut.
    bool isElided() const { return shown() != text_; }
    // Just stores the mode, without a repaint or a new tooltip. Set it before the text, as build()
    // and rebuildStatusLines() do.
    void setMode(Qt::TextElideMode mode) { mode_ = mode; }
    void setColour(const QColor& colour)
    {
        colour_ = colour;
        QWidget::update();
    }
    // The width the whole text would need, plus 2 pixels. fitWidth() compares it with the room
    // beside the actions.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return {fm.horizontalAdvance(text_) + 2, fm.lineSpacing() + 4};
    }
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).lineSpacing() + 4}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // Until setColour() is called the colour is invalid and the palette's text colour is used.
        // The file name relies on this, as it gets no colour of its own.
        p.setPen(colour_.isValid() ? colour_ : palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown());
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // A new width can make the text fit or be cut, which changes the tooltip too.
        refreshTip();
    }
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            refreshTip();
    }

private:
    // The text as drawn: whole when it fits the width (measured as the
    // painter lays it out, so that a text that fits is never cut).
    QString shown() const
    {
        const QFontMetrics fm(font());
        if (fm.horizontalAdvance(text_) <= width())
            return text_;
        return fm.elidedText(text_, mode_, width());
    }
    void refreshTip()
    {
        // Three cases: a text that fits shows the line's own tip, a cut text without a tip shows
        // itself, and a cut text with a tip shows both. A cut "report.pdf" with the tip "Saved"
        // gives "report.pdf", a blank line and "Saved".
        const QString tip = !isElided() ? lineTip_ : lineTip_.isEmpty() ? text_ : text_ + QStringLiteral("\n\n") + lineTip_;
        if (toolTip() != tip)
            setToolTip(tip);
    }

    QString text_;
    QString lineTip_;
    Qt::TextElideMode mode_ = Qt::ElideRight;
    QColor colour_;
};

// A text that wraps onto at most `lines` lines (0: no limit) and asks for the
// height it needs at the width it is given; it never asks for width.
class WrappedLabel : public QLabel {
public:
    WrappedLabel(const QString& text, int lines, QWidget* parent) : QLabel(text, parent), lines_(lines)
    {
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Without this flag the layout would not ask heightForWidth(), and a wrapped text would
        // get the height of its plain size hint.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMinimumWidth(40);
    }
    int heightForWidth(int width) const override
    {
        const int needed = QLabel::heightForWidth(width);
        // The limit is a ceiling, not a fixed height. With a line spacing of 16 and three lines it
        // is 50 pixels: a text that needs 34 gets 34, and one that needs 80 gets 50.
        return lines_ > 0 ? std::min(needed, QFontMetrics(font()).lineSpacing() * lines_ + 2) : needed;
    }
    QSize minimumSizeHint() const override { return {40, QFontMetrics(font()).lineSpacing()}; }

private:
    int lines_;
};

// The rounded box behind the rename row. In the dark appearance it also
// rings the name field: the style draws the field's own frame in a shade of
// the window colour, which is lost on the dark box.
class RoundedBox : public QFrame {
public:
    using QFrame::QFrame;
    // The field must be a direct child of the box, because paintEvent() uses its geometry() as box
    // coordinates. The guarded pointer becomes null if the field is deleted.
    void setRinged(QWidget* field) { ringed_ = field; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the 1-pixel outline on pixel centres, so it is sharp and not
        // cut off at the widget's edge.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(Theme::systemGrey(0.35, palette()), 1));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(r, 8, 8);
        // The box paints before its children, so the ring lies half a pixel outside the field,
        // where the field does not cover it.
        if (ringed_ && ringed_->isVisible() && Theme::isDark(palette())) {
            p.setPen(QPen(Theme::systemGrey(0.75, palette()), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(ringed_->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5), 3, 3);
        }
    }

private:
    QPointer<QWidget> ringed_;
};

namespace {

// The digits kind gets the same caption font as regular text. The mono kind replaces the font as a
// whole, size included.
QFont fontFor(JobStatusLine::Font font)
{
    QFont f = Theme::caption();
    switch (font) {
    case JobStatusLine::Font::regular:
    case JobStatusLine::Font::digits:
        break;
    case JobStatusLine::Font::medium:
        f.setWeight(QFont::Medium);
        break;
    case JobStatusLine::Font::mono:
        f = themeFonts().mono16;
        break;
    }
    return f;
}

// A value outside the enumeration ends in an invalid colour, which RowTextLine draws as the
// palette's text colour.
QColor colourFor(JobStatusLine::Colour colour, const QPalette& palette)
{
    switch (colour) {
    case JobStatusLine::Colour::plain:
        return palette.color(QPalette::WindowText);
    case JobStatusLine::Colour::grey:
        return secondaryGrey(palette);
    case JobStatusLine::Colour::green:
        return accentGreen(palette);
    case JobStatusLine::Colour::accent:
        return Theme::accent(palette);
    case JobStatusLine::Colour::brown:
        return attentionBrown(palette);
    case JobStatusLine::Colour::red:
        return errorRed(palette);
    }
    return {};
}

// Colour of the state symbol. The green and the red are fixed, whatever the palette; skipped and
// confirming take the accent colour, and the states not named here are grey.
QColor stateColour(const JobState& state, const QPalette& palette)
{
    if (std::holds_alternative<JobStates::done>(state))
        return QColor(52, 199, 89);
    if (std::holds_alternative<JobStates::failed>(state))
        return QColor(255, 59, 48);
    if (std::holds_alternative<JobStates::skipped>(state) || std::holds_alternative<JobStates::confirming>(state))
        return Theme::accent(palette);
    return secondaryGrey(palette);
}

// Sets the colour a label draws its text in. A label in a row takes its
// text role from the list's base background (Text rather than WindowText),
// so both are set.
void setTextColour(QWidget* label, const QColor& colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    label->setPalette(pal);
}

// Sets no icon. The symbol's name is kept as a property so that changeEvent() can tint it in the
// current grey, the first time through the update() in the constructor.
QToolButton* symbolButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    b->setProperty("symbol", symbol);
    b->setIconSize(QSize(20, 20));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

template <typename S>
bool is(const Job& job)
{
    return std::holds_alternative<S>(job.state);
}

} // namespace

// build() creates the widgets and update() fills them, so update() may rely on the widgets being
// there.
JobRow::JobRow(const Job& job, ConversionViewModel& model, QWidget* parent)
    : QFrame(parent), job_(job), model_(&model)
{
    setObjectName(QStringLiteral("jobRow"));
    build();
    update(job);
}

// Makes the widgets, layouts and connections once. What is visible, and most of the wording, is
// left to update(), so a change of state needs no new widgets apart from the status lines.
void JobRow::build()
{
    auto* outer = new QHBoxLayout(this);
    outer_ = outer;
    outer->setContentsMargins(16, 8, 16, 8);
    outer->setSpacing(10);

    icon_ = new QLabel(this);
    icon_->setFixedSize(22, 22);
    icon_->setAlignment(Qt::AlignCenter);
    spinner_ = new BusyIndicator(this);
    // The symbol and the spinner share a box of fixed width, of which refreshIcon() shows one at a
    // time. The texts beside it do not shift when a job starts or ends.
    auto* iconBox = new QWidget(this);
    iconBox->setFixedWidth(22);
    auto* iconLayout = new QVBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(icon_, 0, Qt::AlignCenter);
    iconLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    outer->addWidget(iconBox, 0, Qt::AlignVCenter);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    middle->setContentsMargins(0, 0, 0, 0);

    // Title line.
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    nameLabel_ = new RowTextLine(this);
    // Cutting in the middle keeps both the start of the name and its extension readable.
    nameLabel_->setMode(Qt::ElideMiddle);
    nameLabel_->setObjectName(QStringLiteral("fileName"));
    titleLine->addWidget(nameLabel_, 1);
    watchedBadge_ = new QLabel(JobRowTexts::watchedBadge, this);
    watchedBadge_->setFont(Theme::caption());
    watchedBadge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleLine->addWidget(watchedBadge_);
    photoCount_ = new QLabel(this);
    photoCount_->setFont(Theme::caption());
    photoCount_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleLine->addWidget(photoCount_);
    splitButton_ = new QPushButton(JobRowTexts::split, this);
    splitButton_->setObjectName(QStringLiteral("splitButton"));
    splitButton_->setFlat(true);
    splitButton_->setCursor(Qt::PointingHandCursor);
    splitButton_->setToolTip(JobRowTexts::splitTip);
    splitButton_->setFont(Theme::caption());
    titleLine->addWidget(splitButton_);
    titleLine->addStretch(0);
    middle->addLayout(titleLine);

    linesLayout_ = new QVBoxLayout;
    linesLayout_->setSpacing(2);
    linesLayout_->setContentsMargins(0, 0, 0, 0);
    middle->addLayout(linesLayout_);

    // Photo title row.
    titleRow_ = new QWidget(this);
    auto* titleRowLayout = new QHBoxLayout(titleRow_);
    titleRowLayout->setContentsMargins(0, 2, 0, 0);
    titleRowLayout->setSpacing(6);
    auto* titleLabel = new QLabel(JobRowTexts::photoTitleLabel, titleRow_);
    titleLabel->setFont(Theme::caption());
    // Labels with this property are found by changeEvent() and coloured with the current secondary
    // grey.
    titleLabel->setProperty("grey", true);
    titleRowLayout->addWidget(titleLabel);
    // Stands in for the title field while a title is being read; update() shows one of the two.
    titleReading_ = new QWidget(titleRow_);
    auto* readingLayout = new QHBoxLayout(titleReading_);
    readingLayout->setContentsMargins(0, 0, 0, 0);
    readingLayout->setSpacing(6);
    readingLayout->addWidget(new BusyIndicator(titleReading_));
    auto* readingText = new QLabel(JobRowTexts::reading, titleReading_);
    readingText->setFont(Theme::caption());
    readingText->setProperty("grey", true);
    readingLayout->addWidget(readingText);
    titleRowLayout->addWidget(titleReading_);
    titleField_ = new QLineEdit(titleRow_);
    titleField_->setObjectName(QStringLiteral("photoTitle"));
    titleField_->setFont(Theme::caption());
    titleField_->setMaximumWidth(420);
    titleField_->setToolTip(JobRowTexts::photoTitleTip);
    titleRowLayout->addWidget(titleField_, 1);
    titleRowLayout->addStretch(0);
    middle->addWidget(titleRow_);
    // textEdited reports typing but not setText(), so a title that update() puts in the field is
    // not sent back to the model as if the user had typed it.
    connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (model_)
            model_->setConfirmedTitle(text, job_.id);
    });

    // Rename row.
    auto* renameBox = new RoundedBox(this);
    renameRow_ = renameBox;
    renameRow_->setObjectName(QStringLiteral("renameRow"));
    // The button goes under the field when the row is narrow, so that the
    // field keeps room for a name.
    auto* renameLayout = new 折り返す並び(renameRow_, 6, 6);
    renameLayout->setContentsMargins(10, 8, 10, 8);
    pencil_ = new QLabel(renameRow_);
    renameLayout->addWidget(pencil_);
    auto* nameLabel = new QLabel(JobRowTexts::fileName, renameRow_);
    nameLabel->setFont(Theme::caption());
    renameLayout->addWidget(nameLabel);
    nameField_ = new QLineEdit(renameRow_);
    nameField_->setObjectName(QStringLiteral("renameField"));
    nameField_->setPlaceholderText(JobRowTexts::proposal);
    nameField_->setFont(Theme::caption());
    // Room for twelve full-width characters: at 13 pixels each the field stays at least 156 wide,
    // and the wrapping layout moves the button down rather than going below that.
    nameField_->setMinimumWidth(QFontMetrics(Theme::caption()).horizontalAdvance(u'字') * 12);
    nameField_->setMaximumWidth(420);
    nameField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // eventFilter() uses the field's focus events to tell the model which job is being renamed.
    nameField_->installEventFilter(this);
    renameLayout->addWidget(nameField_);
    renameBox->setRinged(nameField_);
    renameButton_ = new QPushButton(renameRow_);
    renameButton_->setObjectName(QStringLiteral("renameButton"));
    renameButton_->setAutoDefault(false);
    renameLayout->addWidget(renameButton_);
    auto* renameWrap = new QVBoxLayout;
    renameWrap->setContentsMargins(0, 4, 0, 0);
    renameWrap->addWidget(renameRow_);
    middle->addLayout(renameWrap);
    // textChanged also fires for names set by the program, so the button follows both typing and
    // proposals. A name of blanks alone keeps it disabled.
    connect(nameField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { renameButton_->setEnabled(!trimmedBlanks(text).isEmpty()); });
    // Return works even while the button is disabled, which is why submitRename() checks for a
    // blank name again.
    connect(nameField_, &QLineEdit::returnPressed, this, &JobRow::submitRename);
    connect(renameButton_, &QPushButton::clicked, this, &JobRow::submitRename);

    outer->addLayout(middle, 1);
    middle_ = middle;

    // Trailing area: at the right edge, or under the texts in a narrow row.
    trailingBox_ = new QWidget(this);
    auto* trailing = new QHBoxLayout(trailingBox_);
    trailing->setContentsMargins(0, 0, 0, 0);
    trailing->setSpacing(6);
    detailButton_ = new QPushButton(JobRowTexts::detail, this);
    detailButton_->setObjectName(QStringLiteral("detailButton"));
    detailButton_->setAutoDefault(false);
    connect(detailButton_, &QPushButton::clicked, this, &JobRow::openErrorDetail);
    trailing->addWidget(detailButton_);
    rerunButton_ = new QPushButton(JobRowTexts::convertAnyway, this);
    rerunButton_->setObjectName(QStringLiteral("rerunButton"));
    rerunButton_->setAutoDefault(false);
    rerunButton_->setToolTip(JobRowTexts::convertAnywayTip);
    // The handlers read job_ when they run, not when they are connected. After bind() the same
    // button therefore acts on the new job.
    connect(rerunButton_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->rerunWithOCR(job_.id);
    });
    trailing->addWidget(rerunButton_);
    previewButton_ = new QPushButton(JobRowTexts::preview, this);
    previewButton_->setObjectName(QStringLiteral("previewButton"));
    previewButton_->setAutoDefault(false);
    connect(previewButton_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->showPreview(job_);
    });
    trailing->addWidget(previewButton_);
    calendarButton_ = new QPushButton(JobRowTexts::addSchedules, this);
    calendarButton_->setObjectName(QStringLiteral("calendarButton"));
    calendarButton_->setAutoDefault(false);
    calendarButton_->setToolTip(JobRowTexts::addSchedulesTip);
    connect(calendarButton_, &QPushButton::clicked, this, [this] {
        if (!model_)
            return;
        // The queue is looked up among the model's children at each click; if there is none, the
        // click does nothing.
        if (auto* queue = model_->findChild<CalendarQueue*>())
            queue->addSchedulesByHand(job_);
    });
    trailing->addWidget(calendarButton_);
    removeButton_ = symbolButton(QStringLiteral("minus.circle"), JobRowTexts::remove, this);
    removeButton_->setObjectName(QStringLiteral("removeButton"));
    connect(removeButton_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->removeJob(job_.id);
    });
    trailing->addWidget(removeButton_);
    revealButton_ = symbolButton(QStringLiteral("folder"), JobRowTexts::reveal, this);
    revealButton_->setObjectName(QStringLiteral("revealButton"));
    connect(revealButton_, &QToolButton::clicked, this, [this] {
        if (model_)
            model_->revealOutput(job_);
    });
    trailing->addWidget(revealButton_);
    outer->addWidget(trailingBox_, 0);

    connect(splitButton_, &QPushButton::clicked, this, [this] {
        if (model_)
            model_->splitPhotoJob(job_.id);
    });
}

// What the row knows beyond its Job: the text in the rename field, the proposal last shown and
// whether the rename row was visible. Hand it to bind() to restore it.
JobRow::OwnState JobRow::ownState() const
{
    return {nameField_->text(), shownProposal_, renameRowShown_};
}

// Gives the row to another job. The open error window belongs to the old job and is closed first.
// The saved state must be in place before update(), which compares it with the job to decide
// whether to fill in the proposed name; a field the user had emptied thus stays empty for the same
// proposal.
void JobRow::bind(const Job& job, const OwnState& state)
{
    if (popover_)
        popover_->close();
    shownProposal_ = state.shownProposal;
    renameRowShown_ = state.renameShown;
    nameField_->setText(state.typedName);
    // Puts the start of a long name in view, since setText() leaves the cursor at the end.
    nameField_->setCursorPosition(0);
    update(job);
}

// Brings the widgets in line with the job and may be called as often as the job or the model
// changes. Text that the user typed in the rename field is kept.
void JobRow::update(const Job& job)
{
    // Read before renameRowShown_ is overwritten below, because a row that has just appeared is
    // treated differently from one that stays.
    const bool renameWasShown = renameRowShown_;
    job_ = job;
    const bool running = model_ && model_->isRunning.get();

    refreshIcon();

    nameLabel_->setText(QFileInfo(job.input).fileName());
    nameLabel_->setFont(font());
    watchedBadge_->setVisible(job.isWatched());
    const bool photo = job.isPhoto();
    photoCount_->setVisible(photo && !job.extraPhotos.isEmpty());
    photoCount_->setText(JobRowTexts::photoCount(int(job.extraPhotos.size())));
    // Splitting needs a photo job with further photos that is still pending, and no conversion
    // under way.
    splitButton_->setVisible(photo && !job.extraPhotos.isEmpty() && is<JobStates::pending>(job) && !running);

    rebuildStatusLines();

    // Photo title row.
    const bool titleShown = photo && is<JobStates::pending>(job);
    titleRow_->setVisible(titleShown);
    // A confirmed title ends the reading display even if the proposal is still running. A title
    // that is set but empty counts as confirmed, so a user who clears the field keeps the field.
    const bool reading = job.titleProposalRunning && !job.confirmedTitle;
    titleReading_->setVisible(reading);
    titleField_->setVisible(!reading);
    const QString title = job.confirmedTitle.value_or(QString());
    // Typing comes back here through the model. Setting an equal text again would move the cursor
    // to the end and drop the undo history.
    if (titleField_->text() != title)
        titleField_->setText(title);
    // The extra photos come on top of the job's first one: two extra photos give a placeholder for
    // three.
    titleField_->setPlaceholderText(job.extraPhotos.isEmpty()
                                        ? JobRowTexts::photoPlaceholderOne
                                        : JobRowTexts::photoPlaceholderMany(int(job.extraPhotos.size()) + 1));

    // Rename row.
    renameRowShown_ = job.proposedName.has_value();
    renameRow_->setVisible(renameRowShown_);
    if (renameRowShown_) {
        const bool appeared = !renameWasShown;
        const bool proposalChanged = shownProposal_ != job.proposedName;
        // A proposal is filled in when the row appears or the proposal changes, and then just into
        // an empty field. Say "A" is filled in and the user clears it: another update with "A"
        // leaves it empty, while a new proposal "B" fills in "B". If the user has typed "C", it
        // stays.
        if ((appeared || proposalChanged) && nameField_->text().isEmpty()) {
            nameField_->setText(*job.proposedName);
            nameField_->setCursorPosition(0);
        }
        shownProposal_ = job.proposedName;
    }
    // For a skipped job the rename button's label and tip speak of the input file, otherwise of
    // the output.
    const bool skipped = is<JobStates::skipped>(job);
    renameButton_->setText(skipped ? JobRowTexts::renameInput : JobRowTexts::renameOutput);
    renameButton_->setToolTip(skipped ? JobRowTexts::renameInputTip : JobRowTexts::renameOutputTip);
    // The textChanged handler does not run when the text stays the same, so the button's state is
    // also set here.
    renameButton_->setEnabled(!trimmedBlanks(nameField_->text()).isEmpty());

    // Trailing area.
    const bool done = is<JobStates::done>(job);
    const bool failed = is<JobStates::failed>(job);
    detailButton_->setVisible(failed);
    rerunButton_->setVisible(skipped && !running);
    removeButton_->setVisible((skipped || is<JobStates::pending>(job)) && !running);
    // The address of a model field serves as a key to ask whether that field is presented. Without
    // a presents_ callback the answer is yes and the buttons are not held back.
    auto presented = [this](const void* field) { return !presents_ || presents_(field); };
    previewButton_->setVisible(done);
    previewButton_->setEnabled(model_ && presented(&model_->previewItem));
    // Offered for a finished job that has an archive or schedules already read.
    calendarButton_->setVisible(done && (job.archive.has_value() || job.読んだ予定.has_value()));
    // Disabled during a conversion and while 予定の確認中 holds a value, so a second confirmation cannot
    // be started from here over one that is open.
    calendarButton_->setEnabled(!running && model_ && !model_->予定の確認中->has_value()
                                && presented(&model_->予定の確認中));
    revealButton_->setVisible(done);
    // The job can leave the failed state while its error is on display, for example when it is run
    // again; the window then closes.
    if (!failed && popover_)
        popover_->close();
    // A null event means the call comes from here: labels and buttons get their colours, while the
    // state icon and the status lines were already handled above.
    changeEvent(nullptr);
    // New texts or actions can change whether the actions fit beside the texts.
    if (width() > 0)
        fitWidth(width());
}

// Decides where the actions go. The result depends on the status lines and on which buttons are
// visible, because hidden buttons do not count in the box's size hint; update() therefore calls it
// last.
void JobRow::fitWidth(int width)
{
    // The texts keep at least this much beside the actions, and each
    // one-line status text its whole width; where they would not, the
    // actions go under them and the texts have the row's whole width.
    constexpr int textsAtLeast = 380;
    int widestLine = 0;
    // Just the one-line texts count. Wrapped ones can take more lines instead of more width.
    for (QWidget* w : std::as_const(lineWidgets_))
        if (auto* e = dynamic_cast<RowTextLine*>(w))
            widestLine = std::max(widestLine, e->sizeHint().width());
    const QMargins m = outer_->contentsMargins();
    // What is left after the margins, the 22-pixel icon box, two gaps and the actions. With
    // actions 200 wide, a row of 800 leaves 800 - 32 - 22 - 20 - 200 = 526 and they stay beside
    // texts of up to that width; a row of 640 leaves 366, under 380, and they go below.
    const int beside = width - m.left() - m.right() - 22 - 2 * outer_->spacing() - trailingBox_->sizeHint().width();
    const bool narrow = beside < std::max(textsAtLeast, widestLine);
    // Runs on each resize, so the layouts are touched just when the arrangement really changes.
    if (narrow == narrow_)
        return;
    narrow_ = narrow;
    if (narrow) {
        // removeWidget() takes the box out of the layout without deleting it or its buttons.
        outer_->removeWidget(trailingBox_);
        middle_->addWidget(trailingBox_, 0, Qt::AlignLeft);
    } else {
        middle_->removeWidget(trailingBox_);
        outer_->addWidget(trailingBox_, 0);
    }
}

void JobRow::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    fitWidth(width());
}

// An empty symbol stands for a state shown by the spinner. The pixmap is drawn for the screen's
// pixel ratio so that it stays sharp on dense displays.
void JobRow::refreshIcon()
{
    const QString symbol = jobStateSymbol(job_.state);
    spinner_->setVisible(symbol.isEmpty());
    icon_->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty())
        icon_->setPixmap(Icons::tinted(symbol, 20, stateColour(job_.state, palette()), devicePixelRatioF()));
}

// Replaces the line widgets when the lines differ from those shown. Equal lines keep their
// widgets, which avoids flicker and needless layout during frequent updates.
void JobRow::rebuildStatusLines()
{
    // The wording can depend on the destination; without a model the lines are made as for saving.
    const QList<JobStatusLine> lines =
        jobStatusLines(job_, model_ ? model_->destination.get() : Destination::save);
    if (lines == lines_ && !lineWidgets_.isEmpty())
        return;
    lines_ = lines;
    // Deleted at once, which also takes them out of the layout. With deleteLater() the old lines
    // would still take up space beside the new ones until the event loop ran.
    for (QWidget* w : std::as_const(lineWidgets_))
        delete w;
    lineWidgets_.clear();
    for (const JobStatusLine& l : lines) {
        QWidget* w = nullptr;
        // A limit of one line gets the eliding widget. Other values, including 0 for no limit, get
        // the wrapping one.
        if (l.maxLines == 1) {
            auto* e = new RowTextLine(this);
            e->setMode(l.elide == JobStatusLine::Elide::middle ? Qt::ElideMiddle : Qt::ElideRight);
            e->setFont(fontFor(l.font));
            e->setText(l.text);
            w = e;
        } else {
            auto* label = new WrappedLabel(l.text, l.maxLines, this);
            label->setFont(fontFor(l.font));
            // The same height as in heightForWidth(), set as a maximum so that the layout cannot
            // stretch the label past its line limit.
            if (l.maxLines > 1)
                label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * l.maxLines + 2);
            w = label;
        }
        w->setProperty("lineText", l.text);
        // RowTextLine combines this tip with its cut text. A plain setToolTip() would be
        // overwritten at its next resize.
        if (auto* e = dynamic_cast<RowTextLine*>(w))
            e->setLineTip(l.tooltip);
        else
            w->setToolTip(l.tooltip);
        linesLayout_->addWidget(w);
        // Kept in the order of lines_, because recolourStatusLines() pairs the two lists by index.
        lineWidgets_ << w;
    }
    recolourStatusLines();
}

// Colours come from the current palette and are set on the existing widgets, so this serves both
// new lines and a change of appearance.
void JobRow::recolourStatusLines()
{
    for (qsizetype i = 0; i < lineWidgets_.size() && i < lines_.size(); ++i) {
        const QColor colour = colourFor(lines_.at(i).colour, palette());
        if (auto* e = dynamic_cast<RowTextLine*>(lineWidgets_.at(i))) {
            e->setColour(colour);
        } else {
            setTextColour(lineWidgets_.at(i), colour);
        }
    }
}

// Has two callers: Qt with a real event, and update() with null. Null skips the base class and the
// part at the end; events other than a palette change get just the base class's handling.
void JobRow::changeEvent(QEvent* event)
{
    if (event)
        QFrame::changeEvent(event);
    if (event && event->type() != QEvent::PaletteChange)
        return;
    // Colours that follow the appearance.
    const QColor grey = secondaryGrey(palette());
    for (QLabel* l : {watchedBadge_, photoCount_})
        setTextColour(l, grey);
    // The search goes through nested widgets too, so it reaches the labels inside the photo title
    // row.
    for (QLabel* l : findChildren<QLabel*>())
        if (l->property("grey").toBool())
            setTextColour(l, grey);
    pencil_->setPixmap(Icons::tinted(QStringLiteral("pencil.line"), 18, Theme::accent(palette()), devicePixelRatioF()));
    // The symbol's name comes from the property set in symbolButton(); the icon is tinted anew
    // because a pixmap does not follow the palette.
    for (QToolButton* b : {removeButton_, revealButton_})
        b->setIcon(QIcon(Icons::tinted(b->property("symbol").toString(), 20, grey, devicePixelRatioF())));
    if (event) {
        // Changed in place: lines made anew would stay hidden until Qt shows
        // them on a later turn of the event loop.
        refreshIcon();
        recolourStatusLines();
    }
}

// Watches the rename field's focus without consuming the events, so the field still handles them
// itself.
bool JobRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == nameField_ && model_) {
        if (event->type() == QEvent::FocusIn) {
            model_->focusedRenameJobID = std::optional<QUuid>(job_.id);
        } else if (event->type() == QEvent::FocusOut) {
            // Cleared just if it still names this job. If another row has already put its own job
            // there, that entry must stay.
            if (model_->focusedRenameJobID.get() == std::optional<QUuid>(job_.id))
                model_->focusedRenameJobID = std::optional<QUuid>();
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Trimming serves to detect a blank name; the model receives the text exactly as typed.
void JobRow::submitRename()
{
    const QString typed = nameField_->text();
    if (trimmedBlanks(typed).isEmpty() || !model_)
        return;
    model_->renameOutput(job_.id, typed);
}

void JobRow::openErrorDetail()
{
    // Null unless the job is in the failed state, so a call at another time opens nothing.
    const auto* failed = std::get_if<JobStates::failed>(&job_.state);
    if (!failed)
        return;
    // A copy of its own, so the copy button keeps working with the displayed text even if job_ is
    // replaced while the window is open.
    const QString message = failed->message;
    // A popup window closes on a click outside it, and the attribute below then deletes it, so
    // each opening builds a new one.
    auto* pop = new QFrame(this, Qt::Popup);
    pop->setAttribute(Qt::WA_DeleteOnClose);
    pop->setObjectName(QStringLiteral("errorPopover"));
    pop->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(pop);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* heading = new QLabel(JobRowTexts::errorDetail, pop);
    heading->setFont(Theme::heading());
    layout->addWidget(heading);
    auto* text = new QPlainTextEdit(pop);
    text->setObjectName(QStringLiteral("errorText"));
    text->setReadOnly(true);
    text->setPlainText(message);
    text->setFont(themeFonts().mono16);
    text->setFixedSize(520, 260);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* copy = new QPushButton(JobRowTexts::copy, pop);
    copy->setObjectName(QStringLiteral("copyButton"));
    connect(copy, &QPushButton::clicked, pop, [message] {
        QClipboard* board = QGuiApplication::clipboard();
        board->clear();
        board->setText(message);
    });
    buttons->addWidget(copy);
    layout->addLayout(buttons);
    // The size has to be final here, because the position below is worked out from the window's
    // width and height.
    pop->adjustSize();
    // Centres the window under the button: with a button 80 wide and a window 544 wide, its left
    // edge starts 40 - 272 = -232 from the button's.
    QPoint at = detailButton_->mapToGlobal(QPoint(detailButton_->width() / 2 - pop->width() / 2, detailButton_->height()));
    if (const QScreen* s = detailButton_->screen()) {
        const QRect area = s->availableGeometry();
        // Keeps the window on the screen: with left 0, right 1919 and a width of 544, x is at most
        // 1375. The inner maximum covers a window wider than the screen, where std::clamp would
        // otherwise get an upper bound below its lower one, which is undefined.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - pop->width())));
        // A window that would reach below the screen moves up, over the button if need be, but not
        // because of this limit past the top edge.
        at.setY(std::min(at.y(), std::max(area.top(), area.bottom() - pop->height())));
    }
    pop->move(at);
    // Remembered so that bind() and update() can close it when the row changes job or the job is
    // no longer failed.
    popover_ = pop;
    pop->show();
}

// Gives the full texts from lines_, including those drawn cut.
QStringList JobRow::statusTexts() const
{
    QStringList texts;
    for (const JobStatusLine& l : lines_)
        texts << l.text;
    return texts;
}

// Lists the actions in the order of the calls below, which is not quite their order on screen:
// remove comes before preview here.
QStringList JobRow::visibleActions() const
{
    QStringList names;
    auto add = [&](QAbstractButton* b) {
        // isHidden() tells what update() chose. isVisible() would be false for every button as
        // long as the row itself is not on screen. Buttons with just an icon have no text and are
        // named by their tooltip.
        if (!b->isHidden())
            names << (b->text().isEmpty() ? b->toolTip() : b->text());
    };
    add(splitButton_);
    add(detailButton_);
    add(rerunButton_);
    add(removeButton_);
    add(previewButton_);
    add(calendarButton_);
    add(revealButton_);
    return names;
}
