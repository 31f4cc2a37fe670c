/*
 * Turns the help texts into a modal dialog and keeps that dialog in step with an observed flag.
 * The free functions build one widget per text, row and section, and the constructor stacks them
 * in a scroll area between the title bar and the footer. Closing goes in a circle: the button,
 * Escape and the window frame just run onClose_, which in follow() sets the flag to false, and the
 * flag's subscriber then calls dismiss(). Until dismiss() has set dismissing_, reject() and
 * closeEvent() keep the window open.
 */
#include "app/help_window.h"

#include "app/feedback_report.h"
#include "app/help_texts.h"
#include "widgets/theme.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Works on a copy of the palette and replaces one role, so the widget's other colours stay as they
// were.
void setTextColour(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

// Makes the wrapping label that the rest of the dialog's text is built from. A colour put into a
// palette stays fixed, so a secondary label also registers to have its grey worked out again when
// the appearance changes.
QLabel* textLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Plain text keeps characters such as < and & literal; by default a label guesses whether its
    // text is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy = label->sizePolicy(); // keeps height-for-width from the word wrap
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    label->setSizePolicy(policy);
    if (secondary) {
        setTextColour(label, Theme::secondaryText());
        Theme::followAppearance(label, [label] { setTextColour(label, Theme::secondaryText()); });
    }
    return label;
}

// The font comes in by value, so the caller's theme font keeps its own weight.
QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A step number, white on the accent colour, centred in a 26-pixel circle.
class StepNumber : public QWidget {
public:
    // The number is painted rather than held in a label, so the accessible name is what a screen
    // reader can read out.
    StepNumber(int number, QWidget* parent) : QWidget(parent), text_(QString::asprintf("%d", number))
    {
        setFixedSize(26, 26);
        setObjectName(QStringLiteral("stepNumber"));
        setAccessibleName(text_);
    }

protected:
    // The circle is drawn without a pen so that it has no outline; the white pen is set afterwards
    // for the digits alone.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::accent());
        p.drawEllipse(rect());
        p.setPen(Qt::white);
        p.setFont(withWeight(Theme::caption(), QFont::DemiBold));
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

// The number stays level with the title at the top, while the text column has the stretch and
// takes the remaining width.
QWidget* stepRow(const HelpTexts::Row& row, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(new StepNumber(row.number, box), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(textLabel(row.title, withWeight(Theme::body(), QFont::Medium), false, box));
    column->addWidget(textLabel(row.text, Theme::caption(), true, box));
    line->addLayout(column, 1);
    return box;
}

QWidget* bulletRow(const QString& text, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    // textLabel() gives a wrapping, expanding label. Both are undone for the mark, which would
    // otherwise share the row's width with the paragraph.
    QLabel* mark = textLabel(QStringLiteral("・"), Theme::caption(), true, box);
    mark->setWordWrap(false);
    mark->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    line->addWidget(mark, 0, Qt::AlignTop);
    line->addWidget(textLabel(text, Theme::caption(), true, box), 1);
    return box;
}

// A positive number selects the step layout. For number 0 just the text is passed on, so a title
// in such a row would not be shown.
QWidget* section(const HelpTexts::Section& s, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(textLabel(s.heading, withWeight(Theme::sectionTitle(), QFont::DemiBold), false, box));
    for (const HelpTexts::Row& row : s.rows)
        column->addWidget(row.number > 0 ? stepRow(row, box) : bulletRow(row.text, box));
    return box;
}

} // namespace

UsageView::UsageView(std::function<void()> onClose, QWidget* parent)
    : QDialog(parent)
    , onClose_(std::move(onClose))
{
    setWindowTitle(QStringLiteral("オリスカの使い方"));
    setFixedSize(680, 680);
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(12, 12, 12, 12);
    titleBar->addWidget(textLabel(QStringLiteral("オリスカの使い方"), Theme::heading(), false, this), 1,
                        Qt::AlignVCenter);
    auto* close = new QPushButton(QStringLiteral("閉じる"), this);
    close->setObjectName(QStringLiteral("close"));
    // Push buttons in a dialog are auto-default, so without this Enter could press the button
    // while the reader is in the document.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    titleBar->addWidget(close, 0, Qt::AlignVCenter);
    outer->addLayout(titleBar);
    outer->addWidget(divider(this));

    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* document = new QWidget;
    auto* column = new QVBoxLayout(document);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(18);
    column->addWidget(textLabel(HelpTexts::intro(), Theme::body(), false, document));
    for (const HelpTexts::Section& s : HelpTexts::sections(FeedbackReport::supportAddress()))
        column->addWidget(section(s, document));
    column->addStretch(1);
    document_ = new QScrollArea(this);
    document_->setObjectName(QStringLiteral("document"));
    document_->setFrameShape(QFrame::NoFrame);
    // The document takes the viewport's width, so its labels wrap to fit and no horizontal bar is
    // needed.
    document_->setWidgetResizable(true);
    document_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    document_->setWidget(document);
    // The document has the keyboard: the arrows, PageUp/PageDown, Home and End scroll it.
    document_->setFocusPolicy(Qt::StrongFocus);
    // The scroll area itself handles the arrows and the page keys; Home and End are added in
    // eventFilter().
    document_->installEventFilter(this);
    outer->addWidget(document_, 1);
    outer->addWidget(divider(this));

    QLabel* footer = textLabel(footerText(), Theme::caption(), true, this);
    footer->setObjectName(QStringLiteral("credit"));
    footer->setWordWrap(false);
    footer->setAlignment(Qt::AlignCenter);
    footer->setContentsMargins(0, 8, 0, 8);
    outer->addWidget(footer);
    // Focus is given once the widgets are in place, so that the keys scroll the document from the
    // start instead of going to the button.
    document_->setFocus();
}

// Home and End jump to the scroll bar's limits and are consumed. The modifiers are compared
// exactly, so Shift+Home, for example, goes on to the normal handling.
bool UsageView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == document_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        QScrollBar* bar = document_->verticalScrollBar();
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::ControlModifier) {
            if (key->key() == Qt::Key_Home) {
                bar->setValue(bar->minimum());
                return true;
            }
            if (key->key() == Qt::Key_End) {
                bar->setValue(bar->maximum());
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString UsageView::footerText()
{
    QString text = HelpTexts::creditLine();
    text.replace(u'\n', u' ');
    return text;
}

// The flag comes first so that a later reject() or close event is let through. Deletion waits for
// the event loop, because the call can come from a click on the dialog's own button, whose handler
// must still return.
void UsageView::dismiss()
{
    dismissing_ = true;
    hide();
    deleteLater();
}

// Escape and the button arrive here. Before dismiss() the request is just reported, and without a
// callback nothing happens.
void UsageView::reject()
{
    if (dismissing_)
        return QDialog::reject();
    if (onClose_)
        onClose_();
}

// Ignoring the event keeps the window on screen; whoever receives onClose_ decides whether it
// goes.
void UsageView::closeEvent(QCloseEvent* event)
{
    if (dismissing_) {
        event->accept();
        return;
    }
    event->ignore();
    if (onClose_)
        onClose_();
}

// The pointer to the open view is shared by the copies of the lambda, so the subscription and the
// direct call below see the same window. It is cleared right after dismiss(), since the old view
// lives on until the event loop deletes it and a quick change back to true must open a new one.
void UsageView::follow(Observed<bool>& showUsage, QWidget* parent)
{
    auto open = std::make_shared<QPointer<UsageView>>();
    // The flag is captured by reference and must outlive both the subscription and the view's
    // callback.
    auto apply = [&showUsage, parent, open](bool show) {
        if (show && !*open) {
            auto* view = new UsageView([&showUsage] { showUsage = false; }, parent);
            *open = view;
            // Replaces the application-wide modality from the constructor, so just the parent
            // window is blocked. Modality has to be set before show() to take effect.
            view->setWindowModality(Qt::WindowModal);
            view->show();
        } else if (!show && *open) {
            (*open)->dismiss();
            *open = nullptr;
        }
    };
    showUsage.subscribe(parent, apply);
    // Covers a flag that is already true; apply() does nothing if a view is open.
    if (showUsage.get())
        apply(true);
}
