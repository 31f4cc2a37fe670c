/*
 * Builds labels, buttons and dividers for sheets and keeps their colours in step with the
 * appearance. Colours kept in a palette, an icon or a style sheet are fixed values, so a closure
 * sets them once now and is registered through Theme::followAppearance to run again. The closures
 * hold raw widget pointers, which works because a follower is skipped once its widget is gone.
 */
#include "widgets/view_parts.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

QFrame* dividerLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A role, not a stored colour, so the line follows palette changes without a follower.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void setLabelColour(QLabel* label, const QColor& colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QLabel* themedLabel(const QString& text, const QFont& font, std::function<QColor()> colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    // An empty function leaves the label its inherited colour and registers nothing.
    if (colour) {
        setLabelColour(label, colour());
        Theme::followAppearance(label, [label, colour] { setLabelColour(label, colour()); });
    }
    return label;
}

QPushButton* linkButton(const QString& text, const QFont& font, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(font);
    auto paint = [button] {
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, Theme::accent());
        button->setPalette(p);
    };
    paint();
    Theme::followAppearance(button, paint);
    return button;
}

void giveSymbol(QPushButton* button, const QString& name)
{
    auto paint = [button, name] {
        // An inherited text colour is still the old one at the first call after a switch; the
        // second call, on the button's own palette change, draws the new one.
        const QColor colour = button->palette().color(QPalette::ButtonText);
        button->setIcon(QIcon(Icons::tinted(name, 18, colour, button->devicePixelRatioF())));
    };
    paint();
    Theme::followAppearance(button, paint);
}

QPushButton* prominentButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    // One palette feeds all five colours. darker(115) divides the brightness by 1.15, so 230
    // becomes 200.
    auto paint = [button] {
        const QPalette pal = QGuiApplication::palette();
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 6px; padding: 5px 16px; }"
                           "QPushButton:pressed { background: %3; }"
                           "QPushButton:disabled { background: %4; color: %5; }")
                .arg(Theme::accent(pal).name(), pal.color(QPalette::HighlightedText).name(),
                     Theme::accent(pal).darker(115).name(), Theme::disabledProminentFill(pal).name(),
                     Theme::disabledProminentText(pal).name()));
    };
    paint();
    Theme::followAppearance(button, paint);
    return button;
}
