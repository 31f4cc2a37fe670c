/*
 * Builds the modal sheet that asks whether files may go into a vault whose Git repository has push
 * destinations, and connects it to the host's request model. The constructor does nearly all the
 * work: it picks a size from the screen, chooses texts by whether the destinations could be read
 * and whether they are on GitHub, then restyles and measures the result. The two answer buttons,
 * Escape and closing the window all lead to answer(), which runs one of two callbacks and then
 * closes the sheet. The answered_ flag makes the first answer final and lets the host close the
 * sheet from inside its callback. installGitCheckSheet() supplies callbacks that report to the
 * model.
 */
#include "archive/views/git_check_sheet.h"

#include "conversion/conversion_view_model.h"
#include "widgets/alerts.h"
#include "widgets/icons.h"
#include "widgets/elided_label.h"
#include "widgets/theme.h"
#include "widgets/view_host.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace GitCheckTexts {

QString openOnGitHub(const QUrl& page)
{
    // A URL path begins with a slash, so mid(1) turns "/owner/repository" into "owner/repository"
    // for the button text.
    return QStringLiteral("GitHub で開いて確かめる（") + page.path().mid(1) + QStringLiteral("）");
}

} // namespace GitCheckTexts

namespace {

// A wrapping text that fills the width.
QLabel* paragraph(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text stops QLabel from guessing at rich text, so angle brackets in a message would
    // show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(themeFonts().regular18);
    // Keep the height-for-width flag that word wrap set, or the layout gives
    // the label the height of one wide line and cuts the rest.
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    label->setSizePolicy(policy);
    return label;
}

void setTextColour(QLabel* label, const QColor& colour)
{
    // palette() gives read-only access, so a copy is changed and set back; the label's other
    // colours stay as they were.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QString rgba(const QColor& c)
{
    // The three channels run from 0 to 255, while alpha is written as a fraction from 0 to 1,
    // which the style sheet's rgba() accepts.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// A rounded box of corner radius 8 filled with `fill`.
QFrame* roundedBox(const QString& name, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    return box;
}

// The rule selects by object name because QLabel is itself a QFrame: a plain QFrame rule would
// also paint the labels inside the box. The box therefore needs its name before this call, and two
// boxes in one sheet need different names.
void fillBox(QFrame* box, const QColor& fill)
{
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }")
                           .arg(box->objectName(), rgba(fill)));
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

// Returns a reference to one function shared by all sheets, so assigning to the result replaces
// the opener everywhere. The page buttons look it up when clicked, so a replacement also reaches
// sheets that are already open.
std::function<void(const QUrl&)>& GitCheckSheet::pageOpener()
{
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

GitCheckSheet::GitCheckSheet(const Git保管庫::様子& 様子, std::function<void()> 入れる, std::function<void()> やめる,
                             QWidget* parent)
    : QDialog(parent), 入れる_(std::move(入れる)), やめる_(std::move(やめる))
{
    setWindowTitle(GitCheckTexts::title);
    setModal(true);
    // 640 by 640, or less where the screen is smaller (a large scale
    // factor): the explanation scrolls, the buttons stay on screen.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // The 40 by 80 deduction leaves space around the sheet. An available area of 800 by 600 gives
    // a room of 760 by 520 and so a starting size of 640 by 520; with no screen known, 640 by 640
    // is used.
    const QSize room = screen ? screen->availableGeometry().size() - QSize(40, 80) : QSize(640, 640);
    const QSize size(std::min(640, room.width()), std::min(640, room.height()));
    setMinimumSize(size);
    resize(size);
    const bool unreadable = 様子.送り先.contains(Git保管庫::unreadableMark);
    const bool onGitHub = Git保管庫::allRemotesOnGitHub(様子.送り先);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(12);
    auto* symbol = new QLabel(this);
    auto* title = new QLabel(GitCheckTexts::title, this);
    title->setFont(themeFonts().semibold19);
    title->setWordWrap(true);
    header->addWidget(symbol, 0, Qt::AlignTop);
    header->addWidget(title, 1, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(divider(this));

    // The explanation, scrolling when the sheet is small.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The vertical bar is always shown so that the text width is fixed; the height calculation at
    // the end subtracts the bar's width and relies on this.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    auto* blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(20, 20, 20, 20);
    blocks->setSpacing(16);

    // Stays null when the destinations are unreadable, which restyle() has to check before filling
    // the box.
    QFrame* listBox = nullptr;
    if (unreadable) {
        blocks->addWidget(paragraph(GitCheckTexts::unreadable, content));
    } else {
        auto* block = new QVBoxLayout();
        block->setSpacing(8);
        block->addWidget(paragraph(GitCheckTexts::destinations, content));
        listBox = roundedBox(QStringLiteral("destinations"), content);
        auto* lines = new QVBoxLayout(listBox);
        lines->setContentsMargins(10, 10, 10, 10);
        lines->setSpacing(4);
        for (const QString& d : 様子.送り先) {
            // Eliding in the middle keeps both the start and the end of a long destination
            // visible. The Ignored horizontal policy keeps its length from widening the content,
            // which has no horizontal scroll bar.
            auto* line = new ElidedLabel(Qt::ElideMiddle, d, listBox);
            line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            line->setFont(Theme::captionMono());
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(line);
            listed_ << d;
        }
        block->addWidget(listBox);
        blocks->addLayout(block);
    }
    blocks->addWidget(paragraph(GitCheckTexts::privateIsFine, content));

    auto* warningBox = roundedBox(QStringLiteral("warning"), content);
    auto* warningLayout = new QVBoxLayout(warningBox);
    warningLayout->setContentsMargins(12, 12, 12, 12);
    auto* warning = paragraph(GitCheckTexts::publicWarning, warningBox);
    warningLayout->addWidget(warning);
    blocks->addWidget(warningBox);

    if (onGitHub) {
        auto* block = new QVBoxLayout();
        block->setSpacing(8);
        block->addWidget(paragraph(GitCheckTexts::howOnGitHub, content));
        for (const QString& d : 様子.送り先) {
            // A destination without a page gets no button. Buttons and pages are appended
            // together, so the same index in both lists belongs to the same destination.
            const std::optional<QUrl> page = Git保管庫::gitHubPageURL(d);
            if (!page)
                continue;
            auto* button = new QPushButton(GitCheckTexts::openOnGitHub(*page), content);
            button->setFont(themeFonts().regular18);
            button->setAutoDefault(false);
            // The URL is captured by value because page ends with this loop pass, long before a
            // click.
            connect(button, &QPushButton::clicked, this, [url = *page] { pageOpener()(url); });
            auto* row = new QHBoxLayout();
            row->addWidget(button);
            row->addStretch(1);
            block->addLayout(row);
            gitHubButtons_ << button;
            gitHubPages_ << *page;
        }
        blocks->addLayout(block);
    } else {
        blocks->addWidget(paragraph(GitCheckTexts::howElsewhere, content));
    }
    auto* once = paragraph(GitCheckTexts::once, content);
    blocks->addWidget(once);
    blocks->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    column->addWidget(divider(this));

    // Buttons.
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(16, 16, 16, 16);
    buttons->setSpacing(12);
    buttons->addStretch(1);
    stop_ = new QPushButton(GitCheckTexts::stop, this);
    confirm_ = new QPushButton(onGitHub ? GitCheckTexts::confirmPrivate : GitCheckTexts::confirmOther, this);
    // Push buttons in a dialog are auto-default unless told otherwise; switching that off keeps a
    // stray Return from answering the question.
    for (QPushButton* b : {stop_, confirm_}) {
        b->setFont(themeFonts().regular18);
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    connect(stop_, &QPushButton::clicked, this, [this] { answer(false); });
    connect(confirm_, &QPushButton::clicked, this, [this] { answer(true); });

    // Colours are baked into the pixmap, palettes and style sheets, so all of them are set again
    // on each appearance change. The lambda runs once directly for the first look and is then
    // handed to followAppearance().
    auto restyle = [this, symbol, warning, once, listBox, warningBox] {
        symbol->setPixmap(Icons::tinted(QStringLiteral("arrow.triangle.branch"), 21, Theme::accent(),
                                        devicePixelRatioF()));
        setTextColour(warning, Theme::caution());
        setTextColour(once, Theme::secondaryText());
        if (listBox)
            fillBox(listBox, Theme::systemGrey(0.08));
        QColor orange(255, 149, 0);
        orange.setAlphaF(0.1);
        fillBox(warningBox, orange);
    };
    restyle();
    Theme::followAppearance(this, restyle);

    // As high as the explanation needs (every "GitHub で開いて確かめる"
    // button whole without scrolling) where the screen has the room.
    const auto heightAt = [](QLayout* l, int width) {
        return l->hasHeightForWidth() ? l->totalHeightForWidth(width) : l->totalSizeHint().height();
    };
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    const int wanted = heightAt(header, size.width()) + heightAt(blocks, size.width() - bar)
        + heightAt(buttons, size.width()) + 8; // and the two dividers
    // The height never drops below the starting size nor exceeds the room. With a room 960 high, a
    // wanted height of 500 gives 640, 900 stays 900 and 1100 becomes 960, leaving the rest to
    // scrolling.
    resize(size.width(), std::clamp(wanted, size.height(), std::max(size.height(), room.height())));
}

QStringList GitCheckSheet::listedDestinations() const
{
    return listed_;
}

// QDialog sends both Escape and a window close through reject(), so an unanswered sheet counts
// these as stopping.
void GitCheckSheet::reject()
{
    if (answered_)
        QDialog::reject(); // closed by its host after the answer
    else
        answer(false);
}

void GitCheckSheet::answer(bool confirmed)
{
    if (answered_)
        return;
    // Set before the callback runs: a host that closes the sheet from there re-enters reject(),
    // which must then close it without answering again. In that case the dialog result is Rejected
    // even after a confirmation, so the callbacks, not the result code, carry the answer.
    answered_ = true;
    // The host clears its request, which closes this sheet; close it here too
    // for hosts that do not.
    if (auto action = confirmed ? 入れる_ : やめる_)
        action();
    if (isVisible())
        done(confirmed ? QDialog::Accepted : QDialog::Rejected);
}

FieldSheet* installGitCheckSheet(ViewHost& host)
{
    ConversionViewModel& model = host.model();
    return host.addSheet<std::optional<Git確かめの依頼>>(
        model.git確かめ, [](const std::optional<Git確かめの依頼>& request) { return request.has_value(); },
        [&model](QWidget* parent) -> QDialog* {
            // The request is dereferenced unchecked, so this builder needs a request to be
            // present. Both callbacks hold their own copy and do not depend on the model still
            // keeping it when the user answers.
            const Git確かめの依頼 request = *model.git確かめ.get();
            return new GitCheckSheet(
                request.様子, [&model, request] { model.finishGitCheck(request, true); },
                [&model, request] { model.finishGitCheck(request, false); }, parent);
        },
        [&model] {
            // Answers false only while the model still holds a request, so one that has already
            // been cleared is not answered again.
            if (const std::optional<Git確かめの依頼> request = model.git確かめ.get())
                model.finishGitCheck(*request, false);
        });
}
