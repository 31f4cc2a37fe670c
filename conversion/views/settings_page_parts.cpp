/*
 * Builds the shared pieces of the settings pages: fonts, toned labels, boxes, the scrolling page,
 * folder rows, switches and radio groups. The label helpers build on each other: captions and
 * warnings are paragraphs, paragraphs are settingsText() labels, and these get their colour from
 * setTone(). A label carries its tone as a property, which is read again whenever the appearance
 * changes. Pages append their rows to column(), and radio groups report clicks through a callback
 * while checkRadio() sets them silently.
 */
#include "conversion/views/settings_page_parts.h"

#include "widgets/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QMouseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace SettingsLook {

namespace {
// Starts from the theme's body font, so the family stays the same and only size and weight differ.
QFont sized(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont f = Theme::body();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}
} // namespace

// Each font is built on its first call and then kept, so the returned references stay valid, but a
// later change of Theme::body() does not reach them.
const QFont& pageTitleFont() { static const QFont f = sized(19, QFont::DemiBold); return f; }
const QFont& boxTitleFont() { static const QFont f = sized(17, QFont::DemiBold); return f; }
const QFont& subTitleFont() { static const QFont f = sized(16, QFont::DemiBold); return f; }
const QFont& bodyFont() { static const QFont f = sized(16); return f; }
const QFont& controlFont() { static const QFont f = sized(18); return f; }
const QFont& monoFont() { return Theme::captionMono(); }

} // namespace SettingsLook

namespace {

// The dynamic property that holds a label's tone, so that a repaint needs nothing but the label.
const char* const toneProperty = "orisca.tone";

void paintTone(QLabel* label)
{
    const auto tone = Tone(label->property(toneProperty).toInt());
    QPalette p = label->palette();
    switch (tone) {
    case Tone::primary:
        // Taken from the application's palette, because the label's own WindowText may still hold
        // the colour of an earlier tone or appearance.
        p.setColor(QPalette::WindowText, QGuiApplication::palette().color(QPalette::WindowText));
        break;
    case Tone::secondary:
        p.setColor(QPalette::WindowText, Theme::secondaryText());
        break;
    case Tone::warning:
        p.setColor(QPalette::WindowText, Theme::caution());
        break;
    }
    label->setPalette(p);
}

} // namespace

void setTone(QLabel* label, Tone tone)
{
    // Must be read before the property is set: a valid property means that an earlier call already
    // registered the label. Asked afterwards, it would always be true and no label would follow
    // the appearance.
    const bool following = label->property(toneProperty).isValid();
    label->setProperty(toneProperty, int(tone));
    paintTone(label);
    if (!following)
        Theme::followAppearance(label, [label] { paintTone(label); });
}

QLabel* settingsText(const QString& text, const QFont& font, Tone tone, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without this QLabel guesses the format, and a text with angle brackets, such as
    // "<元の名前>_orisca.pdf", could be taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTone(label, tone);
    return label;
}

QLabel* settingsParagraph(const QString& text, const QFont& font, Tone tone, QWidget* parent)
{
    QLabel* label = settingsText(text, font, tone, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Keep the height-for-width flag that word wrap set: without it the
    // layout gives the label the height of a wider line and cuts it.
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    label->setSizePolicy(policy);
    return label;
}

QLabel* settingsCaption(const QString& text, QWidget* parent)
{
    return settingsParagraph(text, SettingsLook::bodyFont(), Tone::secondary, parent);
}

QLabel* settingsWarning(const QString& text, QWidget* parent)
{
    return settingsParagraph(text, SettingsLook::bodyFont(), Tone::warning, parent);
}

// SettingsBox ---------------------------------------------------------------

SettingsBox::SettingsBox(QWidget* parent, int spacing) : QWidget(parent)
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(SettingsLook::boxPadding, SettingsLook::boxPadding, SettingsLook::boxPadding,
                                SettingsLook::boxPadding);
    column_->setSpacing(spacing);
    // With Minimum the layout may stretch the box but not press it below the height its rows ask
    // for.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
}

void SettingsBox::setAttention(bool attention)
{
    attention_ = attention;
    update();
}

void SettingsBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The grey is asked for at every paint, so a repaint after an appearance switch picks up the
    // new one.
    QColor fill = Theme::systemGrey(0.08);
    if (attention_) {
        fill = QColor(255, 149, 0);
        fill.setAlphaF(0.1);
    }
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(shape, fill);
}

// SettingsPage ----------------------------------------------------------------

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    // The content takes the viewport's width, so paragraphs wrap to it; this is what lets the
    // horizontal bar stay off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // A bar that came and went would change the width and wrap the paragraphs anew.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    content->setAutoFillBackground(false);
    // The rows sit at the top; the stretch below takes what is left over.
    auto* fill = new QVBoxLayout(content);
    fill->setContentsMargins(SettingsLook::pagePadding, SettingsLook::pagePadding, SettingsLook::pagePadding,
                             SettingsLook::pagePadding);
    // A layout of its own above the stretch: rows a page appends later still land before the
    // stretch, while adding them to the outer layout would put them below it.
    column_ = new QVBoxLayout;
    column_->setSpacing(SettingsLook::pageSpacing);
    fill->addLayout(column_);
    fill->addStretch(1);
    scroll_->setWidget(content);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);
}

// Rows and groups -------------------------------------------------------------

FolderRow makeFolderRow(const QString& label, const QFont& pathFont, QWidget* parent)
{
    FolderRow row;
    // The layout has no owner yet: the caller has to install it in a widget or another layout. The
    // labels already belong to the given parent.
    row.layout = new QHBoxLayout;
    row.layout->setSpacing(SettingsLook::rowSpacing);
    row.label = settingsText(label, SettingsLook::bodyFont(), Tone::primary, parent);
    row.path = new ElidedLabel(Qt::ElideLeft, QString(), parent);
    row.path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row.path->setFont(pathFont);
    row.layout->addWidget(row.label);
    // The path is the only stretching item, so buttons added afterwards end up at the right edge.
    row.layout->addWidget(row.path, 1);
    row.layout->addSpacing(SettingsLook::rowSpacing);
    return row;
}

namespace {
// The text of a switch: a click on it is a click on the box.
class SwitchText : public QLabel {
public:
    SwitchText(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), box_(box) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // As with a real button, letting go outside the text cancels the click. The enabled test
        // is on the box, since the text can be enabled when the box alone is not.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && box_->isEnabled())
            box_->click();
    }

private:
    QCheckBox* box_;
};
} // namespace

SettingsSwitch::SettingsSwitch(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    box_ = new QCheckBox(this);
    // The box has no text of its own, so a screen reader gets the wording from here.
    box_->setAccessibleName(text);
    label_ = new SwitchText(text, box_, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(SettingsLook::bodyFont());
    label_->setWordWrap(true);
    QSizePolicy policy = label_->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    label_->setSizePolicy(policy);
    // Keeps the box beside the first line when the text wraps over several.
    row->addWidget(box_, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
}

void scrollIntoView(QWidget* widget)
{
    // The zero timer runs once control is back in the event loop. With the widget as its context,
    // the call is dropped if the widget is destroyed first.
    QTimer::singleShot(0, widget, [widget] {
        // Climbs to the nearest enclosing scroll area and stops there; with none, nothing happens.
        for (QWidget* w = widget->parentWidget(); w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
                scroll->ensureWidgetVisible(widget, 0, SettingsLook::boxPadding);
                return;
            }
    });
}

QPushButton* settingsButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // In a dialog push buttons are auto-default unless told otherwise, and Enter could then press
    // one of these.
    button->setAutoDefault(false);
    button->setFont(SettingsLook::bodyFont());
    return button;
}

QButtonGroup* radioGroup(const QStringList& choices, QBoxLayout* into, QWidget* parent,
                         std::function<void(int)> picked)
{
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    for (int i = 0; i < choices.size(); ++i) {
        auto* radio = new QRadioButton(choices.at(i), parent);
        radio->setFont(SettingsLook::bodyFont());
        // The id is the position in the choices, so idClicked hands the callback the index
        // directly. No button is checked yet; the caller does that with checkRadio().
        group->addButton(radio, i);
        into->addWidget(radio);
    }
    // Only the user's clicks: checkRadio() does not come here.
    QObject::connect(group, &QButtonGroup::idClicked, parent, std::move(picked));
    return group;
}

void checkRadio(QButtonGroup* group, int index)
{
    // An index without a button is ignored. setChecked() emits toggled but not idClicked, so a
    // page can call this while handling a click without starting the handler again; the exclusive
    // group unchecks the other button itself.
    if (QAbstractButton* b = group->button(index))
        b->setChecked(true);
}
