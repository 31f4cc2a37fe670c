/*
 * Shows one page of a recognition result with its lines framed, and lets the user step through the
 * lines, read them and, where 係_ allows it, correct them and have the corrections put into the
 * PDF. Input handlers change pageIndex_, selected_, the display flags or 係_, and refresh() sets
 * the widgets again from these. Changes in 係_ and finished page pictures reach refresh() through
 * subscriptions, so an edit travels from the field to 係_ and back to the canvas and the panel. A
 * line is selected by its id, but 係_ knows it by page number and record position; keyOf() and
 * jumpTo() convert between the two.
 */
#include "review/views/ocr_overlay_view.h"

#include "review/dictionary_store.h"
#include "review/page_backdrop_store.h"
#include "review/views/line_canvas.h"
#include "review/views/register_dictionary_window.h"
#include "review/views/warning_panel.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/view_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QMenu>
#include <QShortcut>
#include <QShowEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

QString OverlayTexts::lineCount(qsizetype n)
{
    return QString::number(n) + QStringLiteral(" 個の認識領域。枠をクリックすると読み取った内容が出ます。");
}

// readingOrder counts from 0 and the badge from 1, as on the canvas: 0 gives "読み順 #1".
QString OverlayTexts::badge(qint64 readingOrder)
{
    return QStringLiteral("読み順 #") + QString::number(readingOrder + 1);
}

QString OverlayTexts::pending(qsizetype n)
{
    return QStringLiteral("直した行が") + QString::number(n) + QStringLiteral("行あります。まだPDFには入っていません（紫の枠）。");
}

QString OverlayTexts::candidates(qsizetype n)
{
    return QStringLiteral("読み違いの候補（") + QString::number(n) + QStringLiteral("）");
}

// The page in the key already counts from 1, so it is shown as it is.
QString OverlayTexts::candidateItem(const 読み違いの候補& c)
{
    return c.少数 + QStringLiteral(" → ") + c.多数 + QStringLiteral("（") + QString::number(c.行.ページ)
        + QStringLiteral("ページ）");
}

// The state of the correction comes before the direction: a pending or applied line has the same
// colour whether vertical or horizontal. Only そのまま leaves the switch and is coloured by direction.
QColor overlayFrameColour(直す係::行の様子 state, bool vertical)
{
    const bool dark = Theme::isDark();
    switch (state) {
    case 直す係::行の様子::まだ入れていない:
        return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case 直す係::行の様子::入れた:
        return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case 直す係::行の様子::そのまま:
        break;
    }
    if (vertical)
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
}

namespace {

// A capsule with white text in a given colour ("読み順 #n").
class BadgeLabel : public QLabel {
public:
    explicit BadgeLabel(QWidget* parent) : QLabel(parent)
    {
        QFont f = Theme::caption();
        f.setStyleHint(QFont::Monospace);
        setFont(f);
        // The margins count in the label's size hint, and the fixed size policy keeps the badge at
        // that size; paintEvent() then fills the whole rectangle, margins included.
        setContentsMargins(6, 2, 6, 2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setColour(const QColor& c)
    {
        colour_ = c;
        update();
    }

protected:
    // Replaces the label's own drawing. A radius of half the height rounds the ends completely,
    // whatever the text's width.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor colour_;
};

// A 12 × 12 swatch and its label.
QWidget* legendItem(const QColor& colour, const QString& text, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    auto* swatch = new QLabel(w);
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = colour;
        // The same opacity as the border of an unselected frame on the canvas, so the sample looks
        // like what it explains.
        c.setAlphaF(0.55);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(0, 0, 12, 12), 2, 2);
    }
    swatch->setPixmap(pixmap);
    h->addWidget(swatch);
    h->addWidget(themedLabel(text, Theme::caption(), [] { return Theme::secondaryText(); }, w));
    return w;
}

// The candidate controls and the action buttons: one row when both fit
// (with at least 8 points between them), else two rows, the actions on the
// right of the second.
class ControlRows : public QWidget {
public:
    // Takes over both widgets as children and places them by hand in resizeEvent(); there is no
    // layout inside. The height-for-width flag in the size policy makes the surrounding layout ask
    // heightForWidth(), without which a second row would get no room.
    ControlRows(QWidget* candidates, QWidget* actions, QWidget* parent)
        : QWidget(parent), candidates_(candidates), actions_(actions)
    {
        candidates_->setParent(this);
        actions_->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The one test for one row or two, shared by the height calculation and the placing so that
    // they cannot disagree. Widths of 300 and 200 need 508: at 507 the actions move to the second
    // row.
    bool wide(int width) const
    {
        return candidates_->sizeHint().width() + 8 + actions_->sizeHint().width() <= width;
    }
    bool hasHeightForWidth() const override { return true; }
    // With heights of 28 and 32 this gives 32 for one row and 28 + 8 + 32 = 68 for two.
    int heightForWidth(int width) const override
    {
        const int c = candidates_->sizeHint().height(), a = actions_->sizeHint().height();
        return wide(width) ? std::max(c, a) : c + 8 + a;
    }
    QSize sizeHint() const override
    {
        const int w = candidates_->sizeHint().width() + 8 + actions_->sizeHint().width();
        return QSize(w, heightForWidth(w));
    }
    // Two rows are enough at the narrowest, so the wider of the two widgets decides, not their
    // sum.
    QSize minimumSizeHint() const override
    {
        const int w = std::max(candidates_->minimumSizeHint().width(), actions_->minimumSizeHint().width());
        return QSize(w, heightForWidth(w));
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const QSize c = candidates_->sizeHint(), a = actions_->sizeHint();
        if (wide(width())) {
            // In one row the lower widget is centred against the higher one.
            const int h = std::max(c.height(), a.height());
            candidates_->setGeometry(0, (h - c.height()) / 2, c.width(), c.height());
            actions_->setGeometry(width() - a.width(), (h - a.height()) / 2, a.width(), a.height());
        } else {
            // Too narrow even for a single widget, the row is cut to the width available and
            // starts at 0 instead of running out on the left.
            candidates_->setGeometry(0, 0, std::min(c.width(), width()), c.height());
            actions_->setGeometry(std::max(0, width() - a.width()), c.height() + 8, std::min(a.width(), width()),
                                  a.height());
        }
    }

private:
    QWidget* candidates_;
    QWidget* actions_;
};

// Hands the new layout back through the reference. Callers pass the same variable for one row
// after another, so widgets must be added to a row before the variable is used for the next.
QWidget* row(QWidget* parent, QHBoxLayout*& layout, int spacing)
{
    auto* w = new QWidget(parent);
    layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

// Starts without text; refresh() fills it in later.
QLabel* caption(QWidget* parent)
{
    QLabel* label = themedLabel(QString(), Theme::caption(), [] { return Theme::secondaryText(); }, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// A null 係 is replaced by a newly made object, so the rest of the class uses 係_ without checking
// it. backdrop_ is built from the member pdf_, since the parameter has been moved from by then;
// pdf_ therefore has to be initialised before it.
OCROverlayView::OCROverlayView(QString pdf, OCRResultRef result, std::shared_ptr<直す係> 係,
                               std::optional<QUuid> selected, QWidget* parent)
    : QWidget(parent), pdf_(std::move(pdf)), result_(std::move(result)),
      係_(係 ? std::move(係) : std::make_shared<直す係>(QUuid::createUuid(), std::nullopt, nullptr, std::nullopt)),
      backdrop_(new PageBackdropStore(pdf_, this)), selected_(selected)
{
    setObjectName(QStringLiteral("ocrOverlayView"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildToolbar());
    root->addWidget(dividerLine(this));

    picture_ = new QStackedWidget(this);
    canvas_ = new LineCanvas(picture_);
    // The canvas calls this for each line it paints, so a frame takes its colour from the present
    // state in 係_. keyOf() puts in pageIndex_, which means the canvas must be showing that very
    // page; refresh() keeps the two together.
    canvas_->colourOf = [this](const OCRLine& line) {
        return overlayFrameColour(係_->様子(keyOf(line)), line.isVertical);
    };
    // The tooltip gives the text as it stands in 係_, which may differ from what the record holds.
    canvas_->tooltipOf = [this](const OCRLine& line) { return 係_->今の文字(keyOf(line)); };
    connect(canvas_, &LineCanvas::lineClicked, this, [this](const QUuid& id) { select(id); });
    connect(canvas_, &LineCanvas::stepRequested, this, [this](int step) { stepLine(step); });
    connect(canvas_, &LineCanvas::editRequested, this, [this] { editSelected(); });
    // A click on the picture beside the frames gives up the selection, and the line area goes back
    // to the hint.
    connect(canvas_, &LineCanvas::pictureClicked, this, [this] { select(std::nullopt); });
    warning_ = new WarningPanel(QString(), picture_);
    picture_->addWidget(canvas_);
    picture_->addWidget(warning_);
    root->addWidget(picture_, 1);
    root->addWidget(dividerLine(this));
    root->addWidget(buildLineArea());
    panelDivider_ = dividerLine(this);
    root->addWidget(panelDivider_);
    root->addWidget(buildCorrectionsPanel());

    // Zoom as in the redaction review: Ctrl++ (or Ctrl+=), Ctrl+− and Ctrl+0
    // for the whole page; Ctrl+wheel on the page does the same.
    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto* s = new QShortcut(keys, this);
        // The keys work wherever the focus is inside this view, the line's field included, but not
        // from other parts of the window.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { canvas_->stepZoom(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { canvas_->stepZoom(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { canvas_->stepZoom(-1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { canvas_->showWholePage(); });
    // Escape in the line's field ends the edit: the keyboard goes back to the page.
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), field_);
    // Taken only while the field itself has the focus; Escape pressed elsewhere is not caught
    // here. The typed text stays, because each keystroke has already been stored as a draft.
    leave->setContext(Qt::WidgetShortcut);
    connect(leave, &QShortcut::activated, this, [this] { canvas_->setFocus(); });

    // Pictures arrive some time after refresh() has asked for them. One for a page that is no
    // longer on screen needs no redraw; going back to that page asks the store again.
    connect(backdrop_, &PageBackdropStore::pageReady, this, [this](int page) {
        if (page == pageIndex_)
            refresh();
    });
    // One generic lambda serves values of different types. It ignores the value passed, as
    // refresh() reads everything afresh. The subscriptions come after the widgets are built
    // because refresh() touches nearly all of them.
    const auto follow = [this](const auto&) { refresh(); };
    係_->下書き.subscribe(this, follow);
    係_->反映済み.subscribe(this, follow);
    係_->知らせ.subscribe(this, follow);
    係_->反映中.subscribe(this, follow);
    係_->候補たち.subscribe(this, follow);
    Theme::followAppearance(this, [this] { refresh(); });
    refresh();
}

OCROverlayView::~OCROverlayView() = default;

QWidget* OCROverlayView::buildToolbar()
{
    QHBoxLayout* h;
    QWidget* bar = row(this, h, 12);
    h->setContentsMargins(12, 8, 12, 8);

    QHBoxLayout* p;
    pager_ = row(bar, p, 12);
    previous_ = new QPushButton(pager_);
    previous_->setObjectName(QStringLiteral("previousPage"));
    // In a dialog, an auto-default button can be pressed by Return typed in the line's field. The
    // other push buttons of this view switch it off too.
    previous_->setAutoDefault(false);
    giveSymbol(previous_, QStringLiteral("chevron.left"));
    connect(previous_, &QPushButton::clicked, this, [this] { previousPage(); });
    pageLabel_ = themedLabel(QString(), Theme::body(), [] { return Theme::secondaryText(); }, pager_);
    next_ = new QPushButton(pager_);
    next_->setObjectName(QStringLiteral("nextPage"));
    next_->setAutoDefault(false);
    giveSymbol(next_, QStringLiteral("chevron.right"));
    connect(next_, &QPushButton::clicked, this, [this] { nextPage(); });
    auto* rule = new QFrame(pager_);
    rule->setFrameShape(QFrame::VLine);
    rule->setFixedHeight(16);
    p->addWidget(previous_);
    p->addWidget(pageLabel_);
    p->addWidget(next_);
    p->addWidget(rule);
    h->addWidget(pager_);

    boxesToggle_ = new QCheckBox(OverlayTexts::boxes, bar);
    // Set before the signal is connected: toggled would otherwise run refresh() while the canvas
    // and the line area do not exist yet.
    boxesToggle_->setChecked(showBoxes_);
    connect(boxesToggle_, &QCheckBox::toggled, this, [this](bool on) { setShowBoxes(on); });
    orderToggle_ = new QCheckBox(OverlayTexts::order, bar);
    connect(orderToggle_, &QCheckBox::toggled, this, [this](bool on) { setShowOrder(on); });
    h->addWidget(boxesToggle_);
    h->addWidget(orderToggle_);
    h->addStretch(1);
    QHBoxLayout* l;
    QWidget* legend = row(bar, l, 12);
    // The samples use そのまま, the one state in which the direction decides the colour.
    l->addWidget(legendItem(overlayFrameColour(直す係::行の様子::そのまま, true), OverlayTexts::vertical, legend));
    l->addWidget(legendItem(overlayFrameColour(直す係::行の様子::そのまま, false), OverlayTexts::horizontal, legend));
    h->addWidget(legend);
    return bar;
}

// Builds three alternative rows in one stack: the hint, the read-only line and the editor.
// refresh() chooses among them and fills the chosen one.
QWidget* OCROverlayView::buildLineArea()
{
    lineArea_ = new QStackedWidget(this);
    lineArea_->setMinimumHeight(40);

    // No selection: the hint.
    QHBoxLayout* h;
    hintRow_ = row(lineArea_, h, 10);
    h->setContentsMargins(12, 8, 12, 8);
    auto* symbol = new QLabel(hintRow_);
    // The tint is fixed in the pixmap, so it has to be made again when the appearance changes.
    auto paintSymbol = [symbol] {
        symbol->setPixmap(Icons::tinted(QStringLiteral("hand.tap"), 18, Theme::secondaryText(), symbol->devicePixelRatioF()));
    };
    paintSymbol();
    Theme::followAppearance(symbol, paintSymbol);
    hintSymbol_ = symbol;
    hint_ = caption(hintRow_);
    h->addWidget(symbol);
    h->addWidget(hint_, 1);

    // A selected line, read only.
    readOnlyRow_ = row(lineArea_, h, 10);
    h->setContentsMargins(12, 8, 12, 8);
    readOnlyBadge_ = new BadgeLabel(readOnlyRow_);
    readOnlyDirection_ = caption(readOnlyRow_);
    readOnlyDirection_->setWordWrap(false);
    readOnlyText_ = new QLabel(readOnlyRow_);
    readOnlyText_->setFont(Theme::body());
    // Recognised text may contain something like <b>, which must be shown as characters and not
    // taken as markup.
    readOnlyText_->setTextFormat(Qt::PlainText);
    readOnlyText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    readOnlyText_->setWordWrap(true);
    // Room for two lines of text and 2 pixels more: with a line spacing of 20 the label stops at
    // 42, so a long line cannot push the picture away.
    readOnlyText_->setMaximumHeight(QFontMetrics(Theme::body()).lineSpacing() * 2 + 2);
    h->addWidget(readOnlyBadge_);
    h->addWidget(readOnlyDirection_);
    h->addWidget(readOnlyText_, 1);

    // A selected line that can be corrected.
    editorRow_ = new QWidget(lineArea_);
    auto* v = new QVBoxLayout(editorRow_);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(6);
    QWidget* top = row(editorRow_, h, 10);
    editorBadge_ = new BadgeLabel(top);
    field_ = new QLineEdit(top);
    field_->setObjectName(QStringLiteral("lineField"));
    field_->setPlaceholderText(OverlayTexts::placeholder);
    field_->setFont(Theme::body());
    // textEdited comes from the user's typing and not from setText(), so the text refresh() writes
    // into the field is not stored as a draft again.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const OCRLine* line = selectedLine();
        if (!line)
            return;
        // The model's echo must not move the cursor under the user's typing.
        echoing_ = true;
        係_->下書きにする(keyOf(*line), text);
        // The flag covers only a refresh() that runs inside the call above. It must be cleared
        // again, or the field would no longer follow the selection.
        echoing_ = false;
    });
    revert_ = new QPushButton(OverlayTexts::revert, top);
    revert_->setAutoDefault(false);
    revert_->setToolTip(OverlayTexts::revertTip);
    // Goes through 係_ like typing does, with the original text as the draft. echoing_ is not set
    // here, so the refresh() that follows may write that text into the field.
    connect(revert_, &QPushButton::clicked, this, [this] {
        if (const OCRLine* line = selectedLine())
            係_->下書きにする(keyOf(*line), 係_->元の文字.value(keyOf(*line)));
    });
    h->addWidget(editorBadge_);
    h->addWidget(field_, 1);
    h->addWidget(revert_);
    v->addWidget(top);
    engineText_ = caption(editorRow_);
    engineText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    engineText_->setMaximumHeight(QFontMetrics(Theme::caption()).lineSpacing() * 2 + 2);
    v->addWidget(engineText_);

    lineArea_->addWidget(hintRow_);
    lineArea_->addWidget(readOnlyRow_);
    lineArea_->addWidget(editorRow_);
    return lineArea_;
}

QWidget* OCROverlayView::buildCorrectionsPanel()
{
    panel_ = new QWidget(this);
    auto* v = new QVBoxLayout(panel_);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(8);
    status_ = caption(panel_);
    status_->setObjectName(QStringLiteral("correctionStatus"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(status_);

    QHBoxLayout* h;
    QWidget* candidates = row(panel_, h, 10);
    candidates_ = new QToolButton(candidates);
    candidates_->setObjectName(QStringLiteral("candidateMenu"));
    candidates_->setPopupMode(QToolButton::InstantPopup);
    candidates_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    candidates_->setToolTip(OverlayTexts::candidatesTip);
    candidateMenu_ = new QMenu(candidates_);
    candidates_->setMenu(candidateMenu_);
    register_ = new QPushButton(OverlayTexts::registerButton, candidates);
    register_->setAutoDefault(false);
    register_->setToolTip(OverlayTexts::registerTip);
    connect(register_, &QPushButton::clicked, this, [this] { openRegisterWindow(); });
    h->addWidget(candidates_);
    h->addWidget(register_);

    QWidget* actions = row(panel_, h, 10);
    clear_ = new QPushButton(OverlayTexts::clear, actions);
    clear_->setAutoDefault(false);
    clear_->setToolTip(OverlayTexts::clearTip);
    // Replaces the whole hash, which drops the drafts of all pages and not just those of the page
    // on screen.
    connect(clear_, &QPushButton::clicked, this, [this] { 係_->下書き = QHash<行の鍵, QString>(); });
    apply_ = new QPushButton(OverlayTexts::apply, actions);
    apply_->setObjectName(QStringLiteral("applyButton"));
    apply_->setAutoDefault(false);
    apply_->setDefault(false);
    apply_->setToolTip(OverlayTexts::applyTip);
    auto prominent = [this] {
        // Accent-filled while it can act; a disabled button keeps the
        // palette's disabled look.
        QPalette p = apply_->palette();
        // The Disabled group is left out on purpose of the look described above: refresh()
        // switches the button off whenever there are no drafts or the work is running.
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::Button, Theme::accent());
            p.setColor(group, QPalette::ButtonText, palette().color(QPalette::HighlightedText));
        }
        apply_->setPalette(p);
    };
    prominent();
    // The colours are copied into the button's own palette and would keep the old accent without
    // this.
    Theme::followAppearance(apply_, prominent);
    // Nothing has to be collected from the field, since its text is already a draft; it only gives
    // up the focus before the work begins.
    connect(apply_, &QPushButton::clicked, this, [this] {
        field_->clearFocus();
        係_->PDFに反映する();
    });
    h->addWidget(clear_);
    h->addWidget(apply_);

    // The two rows made above become children of this widget and are placed by it.
    controls_ = new ControlRows(candidates, actions, panel_);
    v->addWidget(controls_);
    return panel_;
}

RegisterDictionaryWindow* OCROverlayView::registerWindow() const
{
    return registerWindow_.data();
}

bool OCROverlayView::controlsAreWide() const
{
    // The cast is unchecked, so controls_ must go on being created as a ControlRows in
    // buildCorrectionsPanel().
    return static_cast<ControlRows*>(controls_)->wide(controls_->width());
}

// Null without a result, with an empty one or with an index outside it. The pointer leads into
// result_, and the canvas keeps it between refreshes, so the pages must not be changed or released
// meanwhile.
const OCRPage* OCROverlayView::currentPage() const
{
    if (!result_ || pageIndex_ < 0 || pageIndex_ >= result_->pages.size())
        return nullptr;
    return &result_->pages[pageIndex_];
}

// Searches the current page only. A selection that belongs to another page gives null, and the
// view then behaves as if nothing were selected.
const OCRLine* OCROverlayView::selectedLine() const
{
    const OCRPage* page = currentPage();
    if (!page || !selected_)
        return nullptr;
    for (const OCRLine& line : page->lines)
        if (line.id == *selected_)
            return &line;
    return nullptr;
}

// Page index 0 becomes page 1 in the key. The index is not taken from the line, so the result is
// right only for lines of the current page.
行の鍵 OCROverlayView::keyOf(const OCRLine& line) const
{
    return 行の鍵{pageIndex_ + 1, int(line.記録の位置)};
}

void OCROverlayView::goToPage(int index)
{
    const int count = result_ ? int(result_->pages.size()) : 0;
    // With five pages, 7 becomes 4 and −1 becomes 0. Without pages the upper limit would be −1,
    // below the lower one, which std::clamp does not allow; it is raised to 0 and currentPage()
    // then returns null.
    const int clamped = std::clamp(index, 0, std::max(0, count - 1));
    pageIndex_ = clamped;
    // The selected line was on the page being left.
    selected_.reset();
    refresh();
}

void OCROverlayView::setShowBoxes(bool on)
{
    showBoxes_ = on;
    refresh();
}

void OCROverlayView::setShowOrder(bool on)
{
    showOrder_ = on;
    refresh();
}

// refresh() has to come before the focus: it brings the editor row to the front and writes the
// line's text into the field. Selecting first would be undone by that text. During the writing
// into the PDF the field is disabled and does not take the focus.
void OCROverlayView::select(const std::optional<QUuid>& line)
{
    selected_ = line;
    refresh();
    if (line && 係_->直せる() && selectedLine()) {
        field_->setFocus();
        field_->selectAll();
    }
}

void OCROverlayView::stepLine(int step)
{
    const OCRPage* page = currentPage();
    if (!page || page->lines.isEmpty() || !showBoxes_)
        return;
    // The page's lines in reading order.
    QList<const OCRLine*> lines;
    for (const OCRLine& line : page->lines)
        lines << &line;
    // A stable sort keeps lines with equal readingOrder in the order of the record, so stepping
    // forwards and backwards passes them the same way.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const OCRLine* a, const OCRLine* b) { return a->readingOrder < b->readingOrder; });
    qsizetype at = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (selected_ == lines[i]->id)
            at = i;
    // Without a selection on this page, a step forwards begins at the first line and a step
    // backwards at the last. Otherwise the ends hold: with five lines, a step of 1 from index 4
    // stays at 4.
    const qsizetype next = at < 0 ? (step > 0 ? 0 : lines.size() - 1) : std::clamp<qsizetype>(at + step, 0, lines.size() - 1);
    // Set directly and not through select(), which would move the focus into the field; this way
    // the arrow keys go on working on the page.
    selected_ = lines[next]->id;
    refresh();
}

void OCROverlayView::editSelected()
{
    // The field is disabled while corrections are being written, and Return then does nothing.
    if (selectedLine() && 係_->直せる() && field_->isEnabled()) {
        field_->setFocus();
        field_->selectAll();
    }
}

void OCROverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page takes the keyboard unless something in the view has it.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !isAncestorOf(focus))
        canvas_->setFocus();
}

// The reverse of keyOf(): page 3 in the key is index 2. A page outside the result or a position
// not found on it changes nothing.
void OCROverlayView::jumpTo(const 行の鍵& key)
{
    if (!result_ || key.ページ < 1 || key.ページ > result_->pages.size())
        return;
    for (const OCRLine& line : result_->pages[key.ページ - 1].lines) {
        if (line.記録の位置 != key.位置)
            continue;
        // The page must be set before select(), whose refresh() looks for the line on the current
        // page. goToPage() would clear the selection and refresh once more.
        pageIndex_ = key.ページ - 1;
        select(line.id);
        return;
    }
}

void OCROverlayView::openRegisterWindow()
{
    // One window at a time: asking again while it is open has no effect.
    if (registerWindow_)
        return;
    // The pairs are made from 係_ at this moment, when the window opens.
    auto* window = new RegisterDictionaryWindow(係_->辞書の組を作る(), DictionaryStore::shared(), {}, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::WindowModal);
    registerWindow_ = window;
    window->open();
}

void OCROverlayView::refreshCandidateMenu()
{
    const auto& list = 係_->候補たち.get();
    // refresh() runs at every keystroke, so the menu is rebuilt only for a different list.
    // menuShows_ has two levels of emptiness: no value before the first filling, and an empty list
    // value while the candidates are still being counted.
    if (menuShows_ && *menuShows_ == list)
        return;
    menuShows_ = list;
    candidateMenu_->clear();
    if (!list) {
        candidates_->setText(OverlayTexts::candidatesCounting);
        return;
    }
    // The title gives the full number even when the menu stops at menuLimit entries.
    candidates_->setText(OverlayTexts::candidates(list->size()));
    for (qsizetype i = 0; i < list->size() && i < menuLimit; ++i) {
        const 読み違いの候補 c = list->at(i);
        QAction* item = candidateMenu_->addAction(OverlayTexts::candidateItem(c));
        // The key is captured by value, because the list may have been replaced by the time the
        // entry is chosen.
        connect(item, &QAction::triggered, this, [this, key = c.行] { jumpTo(key); });
    }
}

// Brings the widgets in line with the present state and changes nothing in 係_, so it may be called
// at any time after construction and as often as needed. The order matters in places: the reason
// for a missing picture is settled first, since the toolbar and the hint depend on it.
void OCROverlayView::refresh()
{
    const OCRPage* page = currentPage();
    const int recordPages = result_ ? int(result_->pages.size()) : 0;
    const bool correctable = 係_->直せる();
    const bool busy = 係_->反映中.get();

    // The picture, or why there is none.
    std::optional<背景を出せない訳> reason;
    QImage picture;
    if (!page) {
        reason = 背景を出せない訳{背景を出せない訳::種類::読み取りの記録が無い};
    } else {
        // The answer may be a picture, a reason why there is none, or neither, which means that
        // the page is still being drawn.
        const PageBackdropStore::結果 r = backdrop_->image(pageIndex_, 2000);
        if (const auto* image = std::get_if<QImage>(&r))
            picture = *image;
        else if (const auto* why = std::get_if<背景を出せない訳>(&r))
            reason = *why;
    }
    // Loading is what remains when there is a page but neither a picture nor a reason; pageReady
    // brings the next refresh().
    canvas_->setLoading(page && !reason && picture.isNull());
    const OCRLine* line = selectedLine();
    if (reason) {
        warning_->setMessage(reason->説明(pageIndex_, recordPages));
        picture_->setCurrentWidget(warning_);
    } else {
        // The picture zooms only for a line that can be corrected and while 行へ寄せる_ is on.
        // Otherwise the empty value leaves the zoom to the user, and the canvas scrolls to the
        // line if it is out of view.
        std::optional<QRectF> zoom;
        if (correctable && 行へ寄せる_ && line)
            zoom = line->rect;
        canvas_->show(page, picture, showBoxes_, showOrder_, line ? std::optional<QUuid>(line->id) : std::nullopt,
                      zoom);
        picture_->setCurrentWidget(canvas_);
    }

    // Toolbar.
    pager_->setVisible(recordPages >= 2);
    pageLabel_->setText(QString::number(pageIndex_ + 1) + QStringLiteral(" / ") + QString::number(recordPages));
    previous_->setEnabled(pageIndex_ > 0);
    // On the last of five pages 4 < 4 is false; without pages 0 < −1 is false as well.
    next_->setEnabled(pageIndex_ < recordPages - 1);
    {
        // Without the blockers a changed check mark would emit toggled, and its handler would call
        // refresh() again from inside this one.
        const QSignalBlocker b1(boxesToggle_), b2(orderToggle_);
        boxesToggle_->setChecked(showBoxes_);
        orderToggle_->setChecked(showOrder_);
    }
    boxesToggle_->setEnabled(page && !reason);
    // The order badges are drawn as part of the frames, so there is nothing to switch while the
    // frames are hidden.
    orderToggle_->setEnabled(showBoxes_ && page && !reason);

    // Line area.
    if (line && correctable) {
        const 行の鍵 key = keyOf(*line);
        const QString current = 係_->今の文字(key);
        // Where 係_ has no original text for the line, the text of the record is the one to compare
        // with.
        const QString engine = 係_->元の文字.contains(key) ? 係_->元の文字.value(key) : line->text;
        editorBadge_->setText(OverlayTexts::badge(line->readingOrder));
        // The badge is coloured by direction alone, even for a corrected line; the state shows in
        // the frame on the canvas.
        static_cast<BadgeLabel*>(editorBadge_)->setColour(overlayFrameColour(直す係::行の様子::そのまま, line->isVertical));
        // setText() moves the cursor to the end and drops the selection, so the field is left
        // alone when it already holds this text or when the change came from typing in it.
        if (!echoing_ && field_->text() != current)
            field_->setText(current);
        field_->setEnabled(!busy);
        revert_->setEnabled(current != engine && !busy);
        engineText_->setText(OverlayTexts::engineRead + engine);
        engineText_->setVisible(current != engine);
        lineArea_->setCurrentWidget(editorRow_);
    } else if (line) {
        readOnlyBadge_->setText(OverlayTexts::badge(line->readingOrder));
        static_cast<BadgeLabel*>(readOnlyBadge_)->setColour(overlayFrameColour(直す係::行の様子::そのまま, line->isVertical));
        readOnlyDirection_->setText(line->isVertical ? OverlayTexts::vertical : OverlayTexts::horizontal);
        readOnlyText_->setText(line->text);
        lineArea_->setCurrentWidget(readOnlyRow_);
    } else {
        // Without a picture to click on, the row stays empty and the warning speaks for itself.
        const bool hint = page && !reason;
        hint_->setText(hint ? OverlayTexts::lineCount(page->lines.size()) : QString());
        hint_->setVisible(hint);
        hintSymbol_->setVisible(hint);
        lineArea_->setCurrentWidget(hintRow_);
    }
    // The area takes the height of what it shows now (a child that was just
    // shown or hidden counts at once).
    QWidget* shownRow = lineArea_->currentWidget();
    shownRow->layout()->invalidate();
    // A stacked widget would otherwise ask for the height of its tallest row, whichever one is
    // showing.
    lineArea_->setFixedHeight(std::max(40, shownRow->sizeHint().height()));

    // Corrections panel.
    const bool panel = correctable || 係_->直せない訳.has_value();
    panel_->setVisible(panel);
    panelDivider_->setVisible(panel);
    QColor statusColour = Theme::secondaryText();
    QString status;
    // The first that applies wins: the reason against correcting, work in progress, a notice, then
    // the drafts. The number of pending lines is therefore not seen while a notice stands.
    if (係_->直せない訳) {
        status = *係_->直せない訳;
    } else if (busy) {
        status = OverlayTexts::applying;
    } else if (const auto& notice = 係_->知らせ.get()) {
        status = notice->文;
        statusColour = notice->種類 == 直す係::知らせの中身::種類::注意 ? Theme::caution() : Theme::success();
    } else if (係_->下書き->isEmpty()) {
        status = OverlayTexts::nothingPending;
    } else {
        status = OverlayTexts::pending(係_->下書き->size());
    }
    status_->setText(status);
    setLabelColour(status_, statusColour);
    controls_->setVisible(correctable);
    if (correctable) {
        refreshCandidateMenu();
        const auto& list = 係_->候補たち.get();
        // A list without a value is still being counted, and an empty one has nothing to open;
        // both leave the button disabled.
        candidates_->setEnabled(list && !list->isEmpty() && !busy);
        register_->setEnabled(!係_->辞書の組を作る().isEmpty() && !busy);
        clear_->setEnabled(!係_->下書き->isEmpty() && !busy);
        apply_->setEnabled(!係_->下書き->isEmpty() && !busy);
        // The text of the candidate button may have changed its width, so the layout has to ask
        // again whether one row is enough.
        controls_->updateGeometry();
    }
}
