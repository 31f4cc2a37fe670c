/*
 * Shows the feedback window, where the user either has a mail prepared in the mail program or
 * copies address, subject and body one by one into a browser mail. The chooser keeps its state in
 * a few members (step, last copied field, whether the mail program failed); a change to them is
 * followed by rebuild(), which replaces the page and the button bar and measures the height again.
 * The mail program is asked in a coroutine that may outlive the chooser, so the result is used
 * only if the chooser still exists. One shared object owns the current window, and showing it
 * again replaces the old window with a new one.
 */
#include "app/feedback_window.h"

#include "widgets/icons.h"
#include "widgets/screen_fit.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

using FeedbackReport::Field;

namespace {

// Plain text is set explicitly because a QLabel otherwise guesses, and would render text that
// looks like tags as rich text. Word wrap makes the label's height depend on its width, which
// rebuild() takes into account when it measures the page.
QLabel* wrapped(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Changes a copy of the palette and sets it back, so the other roles stay. The colour is then
// fixed on the label; callers whose colour differs between light and dark must set it again when
// the appearance changes.
void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// A grey note in the caption font that follows light and dark.
QLabel* note(const QString& text, QWidget* parent)
{
    QLabel* label = wrapped(text, Theme::caption(), parent);
    setTextColour(label, Theme::secondaryText());
    Theme::followAppearance(label, [label] { setTextColour(label, Theme::secondaryText()); });
    return label;
}

// The outlined box around a field's text.
QString boxStyle(const char* type, qreal outlineOpacity)
{
    // The background names a palette role, while the outline is written into the sheet as numbers
    // taken at this moment. The type selector limits the box to the named widget class.
    const QColor outline = Theme::systemGrey(outlineOpacity);
    return QStringLiteral("%1 { background: palette(base); border: 1px solid rgba(%2,%3,%4,%5); border-radius: 6px; "
                          "padding: 8px; }")
        .arg(QLatin1String(type))
        .arg(outline.red())
        .arg(outline.green())
        .arg(outline.blue())
        .arg(outline.alphaF());
}

} // namespace

// ---- ChoiceCard ----

ChoiceCard::ChoiceCard(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QAbstractButton(parent)
{
    // The title is drawn by a child label, not by paintEvent. It is also set as the button's text
    // so that assistive technology has a name for the card.
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    auto* icon = new QLabel(this);
    icon->setFixedWidth(24);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The icon is drawn as high as one line of the row font, so it grows with the font beside it.
    const QFontMetrics rowMetrics(Theme::row());
    icon->setPixmap(Icons::tinted(symbol, rowMetrics.height(), palette().color(QPalette::WindowText),
                                  devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    QLabel* titleLabel = wrapped(title, Theme::heading(), this);
    QLabel* detailLabel = note(detail, this);
    column->addWidget(titleLabel);
    column->addWidget(detailLabel);
    row->addLayout(column, 1);
    // Lets clicks on the icon and the texts go through to the card, so the whole surface acts as
    // one button.
    for (QLabel* l : {icon, titleLabel, detailLabel})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The card's content lives in its layout, which the base class does not measure, so the layout's
// hint is used.
QSize ChoiceCard::sizeHint() const { return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint(); }

void ChoiceCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 1-pixel pen is centred on the path. Moving the edges in by half a pixel puts the line on
    // whole pixels and inside the widget: a card 100 wide is outlined from 0.5 to 99.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette().color(QPalette::Base);
    if (isDown())
        fill = palette().color(QPalette::Midlight);
    p.setBrush(fill);
    // This outline is the keyboard focus mark, since paintEvent replaces the style's own drawing.
    p.setPen(QPen(hasFocus() ? Theme::accent() : Theme::systemGrey(0.5), 1));
    p.drawRoundedRect(r, 8, 8);
}

// ---- FeedbackChooser ----

FeedbackChooser::FeedbackChooser(FeedbackReport::Environment info, std::function<void()> onClose,
                                 std::function<QCoro::Task<bool>(const FeedbackReport::Environment&)> openMail, QWidget* parent)
    : QWidget(parent)
    , info_(std::move(info))
    , onClose_(std::move(onClose))
    , openMail_(std::move(openMail))
{
    // Sets up the parts that last: the scroll area and the Escape key. Page and button bar come
    // from rebuild(), which uses `outer_` and `scroll_` and so must be called after both exist.
    setFont(Theme::body());
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    outer_->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("feedbackScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The page follows the width of the scroll area and its texts wrap, so no horizontal bar is
    // needed.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMinimumHeight(120);
    outer_->addWidget(scroll_, 1);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Window context makes Escape work wherever the focus is, including in the read-only body
    // text.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (onClose_)
            onClose_();
    });
    rebuild();
}

// Remembers the field so that its button reads "コピーしました" after the rebuild. One field is
// remembered at a time, so copying another sets the earlier button back.
void FeedbackChooser::copyToPasteboard(const QString& text, Field field)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    copied_ = field;
    rebuild();
}

void FeedbackChooser::chooseMailApp()
{
    // A second click while the desktop is still being asked would open a second mail. The flag is
    // set before the coroutine first waits, so there is no gap between this check and the next
    // click.
    if (!askingMailApp_)
        askMailApp(this);
}

// Takes a QPointer because the user can close the window during the wait. The pointer is then null
// and the coroutine ends without touching the chooser. After the wait, no member may be used
// before that check.
QCoro::Task<> FeedbackChooser::askMailApp(QPointer<FeedbackChooser> chooser)
{
    chooser->askingMailApp_ = true;
    bool opened = false;
    if (chooser->openMail_) {
        QCoro::Task<bool> asking = chooser->openMail_(chooser->info_);
        opened = co_await asking;
    }
    if (!chooser)
        co_return;
    chooser->askingMailApp_ = false;
    if (opened) {
        // Closing the window leads to the deletion of this chooser, so nothing of it is used
        // afterwards.
        if (chooser->onClose_)
            chooser->onClose_();
        co_return;
    }
    // Reached when the mail program did not take the link, and also when no openMail function was
    // given. The user is moved on to the browser step, where the flag makes the warning appear.
    chooser->mailAppFailed_ = true;
    chooser->step_ = Step::browser;
    chooser->rebuild();
}

void FeedbackChooser::chooseBrowser()
{
    // The user came here by choice, so a warning left from an earlier failed attempt must not
    // show.
    mailAppFailed_ = false;
    step_ = Step::browser;
    rebuild();
}

void FeedbackChooser::chooseAgain()
{
    // Forgets the last copy, so the browser page starts with no button marked as copied when it is
    // opened again.
    copied_.reset();
    step_ = Step::choose;
    rebuild();
}

// Builds the page and button bar for the current step from scratch and sizes the window to them.
// It often runs inside the clicked signal of a button it is about to remove, which is why the old
// widgets are hidden at once but deleted later, when control is back in the event loop.
void FeedbackChooser::rebuild()
{
    constexpr int width = 600;
    // A copy redraws the same step: it keeps its place in the scrolled text.
    const bool sameStep = content_ && content_->property("step").toInt() == int(step_);
    const int scrolled = sameStep ? scroll_->verticalScrollBar()->value() : 0;
    // takeWidget() hands the page back to the caller, so it has to be deleted here; setWidget()
    // below then finds the area empty.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    if (buttonBar_) {
        outer_->removeWidget(buttonBar_);
        buttonBar_->hide();
        buttonBar_->deleteLater();
    }
    buttonBar_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonBar_);
    buttons->setContentsMargins(24, 12, 24, 24);
    content_ = step_ == Step::choose ? buildChoose(buttons) : buildBrowser(buttons);
    content_->setProperty("step", int(step_));
    // Replaces the zero margins set by the builders. It comes before the measuring below, as the
    // margins count towards the height.
    content_->layout()->setContentsMargins(24, 24, 24, 4);
    scroll_->setWidget(content_);
    outer_->addWidget(buttonBar_);
    content_->show();
    buttonBar_->show();

    // 600 wide; as high as the wrapped texts need at that width, the
    // buttons below them, and no higher than the screen: then the texts
    // scroll and the buttons stay in view.
    QLayout* l = content_->layout();
    // Brings the layout up to date so that the heights read next are those of the new page. With a
    // page 500 high at this width and a bar of 70, the wanted size is 600 by 570.
    l->activate();
    const int contentHeight = l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
    wanted_ = QSize(width, contentHeight + buttonBar_->sizeHint().height());
    setFixedWidth(width);
    updateGeometry();
    // Set after the new page is in place, since a scroll bar limits the value to its current
    // range.
    scroll_->verticalScrollBar()->setValue(scrolled);
    // During construction the window is not visible yet and show() sizes it. Later rebuilds resize
    // it here: a wanted height of 900 with room for 700 gives 700, and the page scrolls.
    if (QWidget* w = window(); w && w != this && w->isVisible()) {
        w->resize(width, std::min(wanted_.height(), ScreenFit::room(w).height()));
        ScreenFit::fit(w);
    }
}

QSize FeedbackChooser::sizeHint() const
{
    return wanted_;
}

// The button has no parent at first; the layout it is added to gives it to the button bar. It is
// made anew for each page because the old bar takes its buttons with it.
QPushButton* FeedbackChooser::closeButton()
{
    auto* button = new QPushButton(QStringLiteral("閉じる"));
    button->setFont(Theme::body());
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this] {
        if (onClose_)
            onClose_();
    });
    return button;
}

// Fills the bar's layout handed in by rebuild() and returns the page, which the scroll area then
// takes over. The cards only call the choose functions; what happens next is decided there.
QWidget* FeedbackChooser::buildChoose(QHBoxLayout* buttons)
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("choose"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(wrapped(QStringLiteral("送り方を選んでください"), Theme::icon(), page));
    column->addWidget(wrapped(QStringLiteral("ふだんメールを送るときと同じ方を選んでください。どちらも、送る前に中身を読んで直せます。"
                                             "オリスカとOSのバージョンは、本文に先に入れてあります。"),
                              Theme::body(), page));
    auto* mail = new ChoiceCard(QStringLiteral("envelope"), QStringLiteral("メールアプリで送る"),
                                QStringLiteral("Thunderbird などのメールアプリに、送る前のメールを作ります。"), page);
    mail->setObjectName(QStringLiteral("mailApp"));
    connect(mail, &QAbstractButton::clicked, this, [this] { chooseMailApp(); });
    column->addWidget(mail);
    auto* browser = new ChoiceCard(QStringLiteral("globe"), QStringLiteral("ブラウザのメール（Gmail など）で送る"),
                                   QStringLiteral("宛先・件名・本文を1つずつコピーして、ブラウザで開いたメールに貼り付けて送ります。"),
                                   page);
    browser->setObjectName(QStringLiteral("browser"));
    connect(browser, &QAbstractButton::clicked, this, [this] { chooseBrowser(); });
    column->addWidget(browser);
    column->addWidget(
        note(QStringLiteral("変換した書類の中身・ファイル名・保存先のパス・辞書に登録した言葉は、本文に入れていません。"), page));
    buttons->addStretch(1);
    buttons->addWidget(closeButton());
    return page;
}

QWidget* FeedbackChooser::buildBrowser(QHBoxLayout* buttons)
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("browserStep"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(wrapped(QStringLiteral("ブラウザのメールで送る"), Theme::icon(), page));
    if (mailAppFailed_) {
        QLabel* warning = wrapped(QStringLiteral("メールアプリを開けませんでした。このパソコンでは、メールを送るアプリが設定されていないようです。"
                                                 "ブラウザのメール（Gmail など）からお送りください。"),
                                  Theme::body(), page);
        warning->setObjectName(QStringLiteral("mailAppWarning"));
        setTextColour(warning, Theme::caution());
        Theme::followAppearance(warning, [warning] { setTextColour(warning, Theme::caution()); });
        column->addWidget(warning);
    }
    column->addWidget(wrapped(QStringLiteral("ブラウザでメールを開き、新しいメールを作ってください。"
                                             "下の3つを順にコピーして、それぞれの場所に貼り付けてから送ってください。"),
                              Theme::body(), page));
    // The sentence above speaks of three items to copy in order, so it has to agree with the
    // number and order of `allFields`.
    for (Field f : FeedbackReport::allFields)
        column->addWidget(fieldRow(f));
    column->addWidget(note(QStringLiteral("「コピー」を押すと、いま他にコピーしている内容は置き換わります。"), page));
    auto* again = new QPushButton(QStringLiteral("送り方を選び直す"));
    again->setFont(Theme::body());
    again->setAutoDefault(false);
    again->setObjectName(QStringLiteral("chooseAgain"));
    connect(again, &QPushButton::clicked, this, [this] { chooseAgain(); });
    buttons->addWidget(again);
    buttons->addStretch(1);
    buttons->addWidget(closeButton());
    return page;
}

// The returned box has no parent until the caller adds it to a layout. The button copies the value
// computed from the same snapshot as the text shown below it, so the two agree.
QWidget* FeedbackChooser::fieldRow(Field field)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->addWidget(wrapped(FeedbackReport::title(field), Theme::heading(), box));
    head->addStretch(1);
    // Before the first copy `copied_` is empty, and an empty optional equals no field, so no
    // button is marked.
    const bool isCopied = copied_ == field;
    auto* copy = new QPushButton(isCopied ? QStringLiteral("コピーしました") : FeedbackReport::title(field) + QStringLiteral("をコピー"));
    copy->setFont(Theme::body());
    copy->setAutoDefault(false);
    // The number is the field's place in the enum: "copy-0" is the recipient, "copy-1" the
    // subject, "copy-2" the body.
    copy->setObjectName(QStringLiteral("copy-%1").arg(static_cast<int>(field)));
    connect(copy, &QPushButton::clicked, this,
            [this, field] { copyToPasteboard(FeedbackReport::fieldValue(field, info_), field); });
    head->addWidget(copy);
    column->addLayout(head);

    const QString text = FeedbackReport::fieldValue(field, info_);
    if (field == Field::body) {
        auto* view = new QPlainTextEdit(box);
        view->setPlainText(text);
        view->setReadOnly(true);
        // Must follow setReadOnly(), which sets these flags itself and would take keyboard
        // selection away again.
        view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The body is long, so it gets a fixed height and its own scroll bar; address and subject
        // are shown in full as labels.
        view->setFixedHeight(200);
        view->setFont(Theme::body());
        view->setStyleSheet(boxStyle("QPlainTextEdit", 0.4));
        column->addWidget(view);
    } else {
        QLabel* label = wrapped(text, Theme::body(), box);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        label->setStyleSheet(boxStyle("QLabel", 0.4));
        column->addWidget(label);
    }
    return box;
}

// ---- FeedbackWindow ----

FeedbackWindow& FeedbackWindow::shared()
{
    // Created on first use and not deleted, so no destructor runs at exit after the application
    // object is gone.
    static auto* instance = new FeedbackWindow;
    return *instance;
}

FeedbackChooser* FeedbackWindow::chooser() const
{
    return window_ ? window_->findChild<FeedbackChooser*>() : nullptr;
}

void FeedbackWindow::closeWindow()
{
    if (QWidget* w = window_) {
        // Cleared before closing, so that anything asking for the window while it closes finds
        // none and a second close does nothing.
        window_ = nullptr;
        w->close(); // deletes itself
    }
}

// An open feedback window is closed and a fresh one made, so the texts match the given environment
// and the steps start over.
void FeedbackWindow::show(const FeedbackReport::Environment& info)
{
    // Where to put the new window: on the screen of the window in front.
    QWidget* front = QApplication::activeWindow();
    // The old feedback window is about to close and does not count as the window in front. The
    // screen is read before closeWindow() for the same reason: afterwards another window may be
    // active.
    if (front && front == window_)
        front = nullptr;
    QScreen* screen = front ? front->screen() : nullptr;
    closeWindow();

    // With CustomizeWindowHint the title bar gets just the listed parts: title, close and
    // minimise, but no maximise button.
    auto* w = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                       | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QStringLiteral("ご意見・不具合を送る"));
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<FeedbackWindow> self(this);
    QPointer<QWidget> mine(w);
    // Closes the window only if it is still the current one. A late answer in an old window, after
    // show() has made a new one, then leaves the new one open.
    auto onClose = [self, mine] {
        if (self && mine && self->window_ == mine)
            self->closeWindow();
    };
    auto* chooser = new FeedbackChooser(info, onClose, openMail, w);
    layout->addWidget(chooser);
    window_ = w;
    // The chooser has a fixed width of 600, so a wider window would show an empty margin. The
    // height stays free, down to what the scroll area allows.
    w->setMaximumWidth(chooser->sizeHint().width());
    w->resize(chooser->sizeHint().boundedTo(ScreenFit::room(w)));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // Centred in the area left free by panels. On an area of 1920 by 1080 at the origin, a
        // window of 600 by 500 goes to 959 - 300 = 659 and 539 - 250 = 289.
        const QRect area = screen->availableGeometry();
        w->move(area.center().x() - w->width() / 2, area.center().y() - w->height() / 2);
    }
    w->show();
    w->raise();
    w->activateWindow();
}
