/*
 * Builds the review's header, toolbar, page area and footer and keeps them in step with the
 * session. Edits go to the session, whose observed lists call refresh, and refresh sets labels and
 * buttons from the current state. A page change runs through goToPage to showPage, which requests
 * the picture; the answer hands it to the canvas and calls layoutCanvas. The zoom is either a
 * fixed choice or, without one, fitted to the stored viewport size. The builders must run before
 * restyle, showPage and refresh, which use the widgets they make.
 */
#include "redaction/views/redaction_sheet.h"

#include "redaction/redaction_geometry.h"
#include "redaction/redaction_session.h"
#include "redaction/views/redaction_page_canvas.h"
#include "review/views/warning_panel.h"
#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/elided_label.h"
#include "widgets/view_parts.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace G = RedactionGeometry;

QString RedactionSheetTexts::total(int count)
{
    return QStringLiteral("黒く塗る所 %1か所").arg(count);
}

QString RedactionSheetTexts::detail(int adopted, int candidates, int manual)
{
    return QStringLiteral("自動で見つけた所 %1 / %2・手で囲んだ所 %3").arg(adopted).arg(candidates).arg(manual);
}

QString RedactionSheetTexts::pageOf(int page, int pages)
{
    return QStringLiteral("%1 / %2 ページ").arg(page).arg(pages);
}

// Three parts in a fixed order: the warning for the chosen destination, the note about other pages
// when there is more than one, and the words about the original.
QString RedactionSheetTexts::footer(bool toVault, int pages)
{
    return (toVault ? vaultWarning : saveWarning) + (pages > 1 ? otherPages : QString()) + originalStays;
}

namespace {

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// Makes a toolbar button; a null symbol gives one with text alone. It is no auto-default button,
// so Enter in a dialog does not press it, and it takes focus by Tab but not by a click.
QPushButton* toolButton(const QString& text, const char* symbol, const QString& help, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    if (symbol)
        giveSymbol(b, QString::fromLatin1(symbol));
    b->setToolTip(help);
    b->setAutoDefault(false);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QFrame* verticalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(20);
    return line;
}

// The background behind the page: a shade off the window colour.
QColor underPage(const QPalette& pal)
{
    const QColor window = pal.color(QPalette::Window);
    // darker(f) divides the colour's HSV value by f / 100. A light window of value 224 becomes 200
    // with 112, while a dark one of 42 becomes 30 with 140, as the same small step would hardly
    // show there.
    return Theme::isDark(pal) ? window.darker(140) : window.darker(112);
}

} // namespace

RedactionSheet::RedactionSheet(std::shared_ptr<RedactionSession> session, std::function<void()> onCancel,
                               std::function<void()> onConfirm, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), onCancel_(std::move(onCancel)), onConfirm_(std::move(onConfirm))
{
    setObjectName(QStringLiteral("redactionSheet"));
    // Its window holds the least size (less on a small screen: the page area
    // gives way and the answers stay in view).
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildHeader());
    stack->addWidget(dividerLine(this));
    stack->addWidget(buildToolbar());
    stack->addWidget(buildPageArea(), 1);
    stack->addWidget(dividerLine(this));
    stack->addWidget(buildFooter());

    // One handler serves all four lists. refresh reads everything afresh from the session, so it
    // does not matter which list changed or how often it runs.
    auto again = [this](const auto&) { refresh(); };
    session_->pages.subscribe(this, again);
    session_->manualBoxes.subscribe(this, again);
    session_->undoStack.subscribe(this, again);
    session_->redoStack.subscribe(this, again);

    // Needs the finished widget tree, since it searches the children for the labels to colour.
    restyle();
    Theme::followAppearance(this, [this] { restyle(); });
    showPage();
    refresh();
}

RedactionSheet::~RedactionSheet() = default;

QWidget* RedactionSheet::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);
    symbol_ = new QLabel(header);
    row->addWidget(symbol_, 0, Qt::AlignTop);

    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    auto* title = new QLabel(RedactionSheetTexts::title, header);
    title->setFont(Theme::heading());
    left->addWidget(title);
    auto* name = new ElidedLabel(Qt::ElideMiddle, QFileInfo(session_->input).fileName(), header);
    name->setObjectName(QStringLiteral("fileName"));
    name->setFont(Theme::caption());
    // restyle finds labels by this property and gives them the secondary text colour, now and
    // after each change of appearance. A new grey label needs it too.
    name->setProperty("secondary", true);
    left->addWidget(name);
    auto* howTo = new QLabel(RedactionSheetTexts::howTo, header);
    howTo->setFont(Theme::caption());
    howTo->setWordWrap(true);
    howTo->setProperty("secondary", true);
    left->addWidget(howTo);
    auto* none = new QLabel(RedactionSheetTexts::noneFound, header);
    none->setFont(weighted(Theme::caption(), QFont::Medium));
    none->setWordWrap(true);
    // Kept as a member because refresh shows it when the engine found no candidates and hides it
    // otherwise.
    noneFound_ = none;
    left->addWidget(none);
    row->addLayout(left, 1);
    row->addSpacing(12);

    auto* right = new QVBoxLayout;
    right->setSpacing(3);
    total_ = new QLabel(header);
    total_->setFont(weighted(Theme::body(), QFont::DemiBold));
    total_->setAlignment(Qt::AlignRight);
    detail_ = new QLabel(header);
    detail_->setFont(Theme::caption());
    detail_->setAlignment(Qt::AlignRight);
    detail_->setProperty("secondary", true);
    right->addWidget(total_, 0, Qt::AlignRight);
    right->addWidget(detail_, 0, Qt::AlignRight);
    right->addStretch();
    row->addLayout(right);
    return header;
}

QWidget* RedactionSheet::buildToolbar()
{
    auto* bar = new QWidget(this);
    bar->setFont(Theme::caption());
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    undo_ = toolButton(RedactionSheetTexts::undo, "arrow.uturn.backward", RedactionSheetTexts::undoHelp, bar);
    // Set after the label, because setting a button's text replaces its shortcut. The key works
    // while the button is enabled, so refresh governs keyboard and mouse alike.
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_ = toolButton(RedactionSheetTexts::redo, "arrow.uturn.forward", RedactionSheetTexts::redoHelp, bar);
    redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    zoomOut_ = toolButton(QString(), "minus.magnifyingglass", RedactionSheetTexts::zoomOutHelp, bar);
    zoomOut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
    zoomFigure_ = new QLabel(bar);
    zoomFigure_->setMinimumWidth(52);
    zoomFigure_->setAlignment(Qt::AlignCenter);
    zoomFigure_->setProperty("secondary", true);
    zoomIn_ = toolButton(QString(), "plus.magnifyingglass", RedactionSheetTexts::zoomInHelp, bar);
    zoomIn_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal));
    // Ctrl++ as well: on keyboards where "=" needs Shift it is the key people press.
    auto* zoomInPlus = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), bar);
    // Goes through the button's click(), which does nothing while the button is disabled, so this
    // key stops at the same zoom limit.
    connect(zoomInPlus, &QShortcut::activated, zoomIn_, &QPushButton::click);
    fitWidth_ = toolButton(RedactionSheetTexts::fitWidth, nullptr, RedactionSheetTexts::fitWidthHelp, bar);
    wholePage_ = toolButton(RedactionSheetTexts::wholePage, nullptr, RedactionSheetTexts::wholePageHelp, bar);
    wholePage_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

    connect(undo_, &QPushButton::clicked, this, [this] { undo(); });
    connect(redo_, &QPushButton::clicked, this, [this] { redo(); });
    connect(zoomOut_, &QPushButton::clicked, this, [this] { stepZoom(-1); });
    connect(zoomIn_, &QPushButton::clicked, this, [this] { stepZoom(1); });
    connect(fitWidth_, &QPushButton::clicked, this, [this] { fitWidth(); });
    connect(wholePage_, &QPushButton::clicked, this, [this] { wholePage(); });

    row->addWidget(undo_);
    row->addWidget(redo_);
    row->addWidget(verticalDivider(bar));
    row->addWidget(zoomOut_);
    row->addWidget(zoomFigure_);
    row->addWidget(zoomIn_);
    row->addWidget(fitWidth_);
    row->addWidget(wholePage_);
    row->addStretch(1);

    // The page controls share one parent so that refresh can hide them together for a document of
    // a single page.
    navigator_ = new QWidget(bar);
    auto* nav = new QHBoxLayout(navigator_);
    nav->setContentsMargins(0, 0, 0, 0);
    nav->setSpacing(8);
    previous_ = toolButton(QString(), "chevron.left", RedactionSheetTexts::previousPage, navigator_);
    next_ = toolButton(QString(), "chevron.right", RedactionSheetTexts::nextPage, navigator_);
    pageLabel_ = new QLabel(navigator_);
    pageLabel_->setProperty("secondary", true);
    nav->addWidget(previous_);
    nav->addWidget(pageLabel_);
    nav->addWidget(next_);
    // On the first page the clamp gives 0 again, and goToPage ignores the page already shown.
    connect(previous_, &QPushButton::clicked, this, [this] { goToPage(std::max(pageIndex_ - 1, 0)); });
    // With three pages, index 2 stays at 2. With no pages the minimum is -1, which goToPage turns
    // away.
    connect(next_, &QPushButton::clicked, this,
            [this] { goToPage(std::min(pageIndex_ + 1, int(session_->pages->size()) - 1)); });
    row->addWidget(navigator_);
    return bar;
}

QWidget* RedactionSheet::buildPageArea()
{
    areaFrame_ = new QWidget(this);
    areaFrame_->setObjectName(QStringLiteral("pageArea"));
    areaFrame_->setAutoFillBackground(true);
    auto* inset = new QVBoxLayout(areaFrame_);
    inset->setContentsMargins(10, 10, 10, 10);
    area_ = new QStackedWidget(areaFrame_);
    scroll_ = new QScrollArea(area_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // layoutCanvas sets the canvas size itself; a resizable widget would be stretched by the
    // scroll area instead.
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // An unpainted viewport lets the shade of areaFrame_ show around the page.
    scroll_->viewport()->setAutoFillBackground(false);
    canvas_ = new RedactionPageCanvas(*session_);
    // The drag rectangle is stored in the sheet, so a page change or a new zoom can clear it while
    // the canvas just reads and writes it.
    canvas_->dragRect = [this] { return dragRect_; };
    canvas_->setDragRect = [this](const std::optional<QRectF>& rect) { setDragRect(rect); };
    // The canvas is made without a parent, and setWidget takes ownership of it.
    scroll_->setWidget(canvas_);
    // Two filters for two jobs: the scroll area reports its resizes and the viewport gets the
    // wheel events.
    scroll_->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this); // Ctrl+wheel zooms
    warning_ = warningPanel(RedactionSheetTexts::noPicture, area_);
    // While the page is being drawn.
    auto* waiting = new QLabel(RedactionSheetTexts::loading, area_);
    waiting->setObjectName(QStringLiteral("loading"));
    waiting->setAlignment(Qt::AlignCenter);
    waiting->setProperty("secondary", true);
    waiting_ = waiting;
    // One of these three shows at a time, and showPage and its answer choose which.
    area_->addWidget(scroll_);
    area_->addWidget(warning_);
    area_->addWidget(waiting_);
    inset->addWidget(area_);
    return areaFrame_;
}

QWidget* RedactionSheet::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    footerSymbol_ = new QLabel(footer);
    footer_ = new QLabel(footer);
    footer_->setFont(Theme::caption());
    footer_->setWordWrap(true);
    footer_->setProperty("secondary", true);
    cancel_ = new QPushButton(RedactionSheetTexts::cancel, footer);
    cancel_->setAutoDefault(false);
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    // The label stays empty here; refresh fills it in, since it depends on whether the result goes
    // into the vault.
    confirm_ = prominentButton(QString(), footer);
    // The window's font, set on both so that restyling keeps it.
    cancel_->setFont(Theme::body());
    confirm_->setFont(Theme::body());
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel_)
            onCancel_();
    });
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (onConfirm_)
            onConfirm_();
    });
    row->addWidget(footerSymbol_, 0, Qt::AlignVCenter);
    row->addWidget(footer_, 1);
    row->addWidget(cancel_);
    row->addWidget(confirm_);
    return footer;
}

// --- State ---------------------------------------------------------------------------------

double RedactionSheet::scrollerWidth() const
{
    // Transient scroll bars lie over the content and take no room, so nothing is set aside for
    // them.
    if (style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, scroll_))
        return 0;
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_->verticalScrollBar());
}

// An empty zoomChoice_ means fit to width, worked out anew on each call from the stored viewport,
// so it follows the window. A set choice stays as it is when the window is resized. Without a
// valid page the answer is 1.
double RedactionSheet::effectiveZoom() const
{
    if (zoomChoice_)
        return *zoomChoice_;
    const QList<RedactionPage>& pages = session_->pages.get();
    if (pageIndex_ < 0 || pageIndex_ >= pages.size())
        return 1;
    return G::fitWidthZoom(viewport_, pages.at(pageIndex_).imageSize, scrollerWidth());
}

void RedactionSheet::goToPage(int index)
{
    // Leaving early for the shown page matters to undo and redo: an edit on this page keeps the
    // scroll position and does not load the picture again.
    if (index < 0 || index >= session_->pages->size() || index == pageIndex_)
        return;
    pageIndex_ = index;
    // The rectangle is in canvas points of the old page and would lie over an unrelated spot on
    // the new one.
    setDragRect(std::nullopt);
    showPage();
    refresh();
}

void RedactionSheet::stepZoom(int direction)
{
    // Steps from the zoom in effect, so a step taken from fit to width starts at the fitted size
    // and ends that mode.
    zoomChoice_ = G::stepZoom(effectiveZoom(), direction);
    // Canvas points mean other places on the page at another zoom, so a half-drawn rectangle is
    // dropped.
    setDragRect(std::nullopt);
    layoutCanvas();
    refresh();
}

void RedactionSheet::fitWidth()
{
    // No choice is what effectiveZoom reads as fit to width.
    zoomChoice_.reset();
    setDragRect(std::nullopt);
    layoutCanvas();
    refresh();
}

void RedactionSheet::wholePage()
{
    // Zoom 1 is the whole page, and as a fixed choice it also ends fit to width.
    zoomChoice_ = 1;
    setDragRect(std::nullopt);
    layoutCanvas();
    refresh();
}

void RedactionSheet::undo()
{
    // Goes to the page the edit touched, so the user sees what changed. An empty stack, or a page
    // number not found, gives nothing and the view stays.
    if (const std::optional<int> page = session_->undo())
        goToPage(*page);
}

void RedactionSheet::redo()
{
    if (const std::optional<int> page = session_->redo())
        goToPage(*page);
}

void RedactionSheet::setDragRect(const std::optional<QRectF>& rect)
{
    dragRect_ = rect;
    canvas_->update();
}

bool RedactionSheet::showsWarning() const
{
    return area_->currentWidget() == warning_;
}

void RedactionSheet::showPage()
{
    // Each call takes a new number, and an answer with an older one is dropped. Going quickly from
    // page 2 to page 3 may take numbers 5 and 6; if the picture for 5 comes last, it is ignored.
    // The count rises before the early return too, so a late picture cannot replace the warning.
    const int token = ++pictureRequest_;
    const QList<RedactionPage>& pages = session_->pages.get();
    if (pageIndex_ < 0 || pageIndex_ >= pages.size()) {
        area_->setCurrentWidget(warning_);
        return;
    }
    // Must come before the request: a cached page is answered at once, inside the call, and the
    // waiting label would then cover the finished picture.
    area_->setCurrentWidget(waiting_);
    const int index = pageIndex_;
    // The sheet is the context, so no answer runs once the sheet is gone.
    session_->requestPageImage(pages.at(index).page, this, [this, token, index](const QImage& picture) {
        if (token != pictureRequest_)
            return;
        if (picture.isNull()) {
            area_->setCurrentWidget(warning_);
            return;
        }
        // The canvas keeps its old index and picture until this point, out of sight behind the
        // waiting label.
        canvas_->setPage(index, picture);
        area_->setCurrentWidget(scroll_);
        layoutCanvas();
        // A newly shown page starts at its top left corner.
        scroll_->verticalScrollBar()->setValue(0);
        scroll_->horizontalScrollBar()->setValue(0);
    });
}

void RedactionSheet::layoutCanvas()
{
    const QList<RedactionPage>& pages = session_->pages.get();
    if (pageIndex_ < 0 || pageIndex_ >= pages.size())
        return;
    // The canvas follows the live size of the page area; the fit zoom
    // follows the stored one.
    const QSizeF size = G::canvasSize(QSizeF(scroll_->size()), pages.at(pageIndex_).imageSize, effectiveZoom(),
                                      scrollerWidth());
    // The conversion cuts fractions, 612.8 to 612, so rounding cannot make the canvas larger than
    // the size worked out.
    canvas_->setFixedSize(int(size.width()), int(size.height()));
    canvas_->update();
}

bool RedactionSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scroll_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // One wheel event is one zoom step however far it turned. It goes through the buttons, so
        // their limits apply, and it is swallowed even at a limit or with no vertical turn, so
        // that the page does not scroll with Ctrl held.
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int turn = wheel->angleDelta().y();
            if (turn > 0 && zoomIn_->isEnabled())
                zoomIn_->click();
            else if (turn < 0 && zoomOut_->isEnabled())
                zoomOut_->click();
            return true;
        }
    }
    if (watched == scroll_ && event->type() == QEvent::Resize) {
        // Fits the canvas to the new area at once, with a fitted zoom still taken from the old
        // stored size.
        layoutCanvas();
        // The stored size changes one turn later, and only when it differs.
        if (QSizeF(scroll_->size()) != viewport_ && !viewportUpdateQueued_) {
            // A burst of resizes queues one update; the flag drops when it runs, so a later resize
            // can queue the next.
            viewportUpdateQueued_ = true;
            QTimer::singleShot(0, this, [this] {
                viewportUpdateQueued_ = false;
                // The size may have gone back in the meantime, and then there is nothing to do.
                if (QSizeF(scroll_->size()) == viewport_)
                    return;
                // Stored before the two calls below, since both reach effectiveZoom, which reads
                // it.
                viewport_ = QSizeF(scroll_->size());
                layoutCanvas();
                refresh();
            });
        }
    }
    // A resize is passed on as well, because the scroll area still has to lay itself out.
    return QWidget::eventFilter(watched, event);
}

void RedactionSheet::refresh()
{
    const RedactionSession& s = *session_;
    const int manual = int(s.manualBoxes->size());
    const int pages = int(s.pages->size());
    // Manual boxes count in full, candidates when adopted: 3 adopted of 5 and 1 drawn box give a
    // total of 4, with the detail line reading 3 / 5 and 1.
    total_->setText(RedactionSheetTexts::total(s.adoptedCount() + manual));
    detail_->setText(RedactionSheetTexts::detail(s.adoptedCount(), s.candidateCount(), manual));
    // Depends on what was found, not on what is adopted, so taking every candidate out does not
    // bring the note up.
    noneFound_->setVisible(s.candidateCount() == 0);
    undo_->setEnabled(!s.undoStack->isEmpty());
    redo_->setEnabled(!s.redoStack->isEmpty());
    const double z = effectiveZoom();
    // The margins absorb rounding in the zoom steps: 1.0004 counts as 1 and 3.9996 as 4, so no
    // button stays enabled for a step too small to see.
    zoomOut_->setEnabled(z > 1.001);
    zoomIn_->setEnabled(z < 3.999);
    zoomFigure_->setText(QString::number(std::lround(z * 100)) + QLatin1Char('%'));
    // Enabled while a fixed zoom is set, as without one the page is already fitted.
    fitWidth_->setEnabled(zoomChoice_.has_value());
    // Also off when the fitted zoom happens to be 1, where the page would not change size.
    wholePage_->setEnabled(std::abs(z - 1) >= 0.001);
    navigator_->setVisible(pages >= 2);
    previous_->setEnabled(pageIndex_ > 0);
    next_->setEnabled(pageIndex_ < pages - 1);
    // Shows the position in the list, not the page number from the candidates file: with pages 3
    // and 7, the second reads 2 / 2.
    pageLabel_->setText(RedactionSheetTexts::pageOf(pageIndex_ + 1, pages));
    footer_->setText(RedactionSheetTexts::footer(s.書庫へ, pages));
    confirm_->setText(s.書庫へ ? RedactionSheetTexts::confirmVault : RedactionSheetTexts::confirmSave);
    canvas_->update();
}

void RedactionSheet::restyle()
{
    const QPalette pal = QGuiApplication::palette();
    // The symbols are drawn as pixmaps for this ratio and these colours, so they have to be made
    // again when the appearance changes.
    const qreal ratio = devicePixelRatioF();
    symbol_->setPixmap(Icons::tinted(QStringLiteral("eye.slash"), Theme::icon().pixelSize(), Theme::accent(pal), ratio));
    footerSymbol_->setPixmap(
        Icons::tinted(QStringLiteral("exclamationmark.triangle"), 18, Theme::caution(pal), ratio));
    // The search goes through all levels, so labels in the toolbar and the page area are reached
    // too.
    for (QLabel* l : findChildren<QLabel*>())
        if (l->property("secondary").toBool())
            setLabelColour(l, Theme::secondaryText(pal));
    QPalette area = areaFrame_->palette();
    // The shade comes from the application's palette, not from the area's own, which already holds
    // the darkened colour; otherwise each restyle would darken it further.
    area.setColor(QPalette::Window, underPage(pal));
    areaFrame_->setPalette(area);
    canvas_->update();
}
