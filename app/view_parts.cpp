/*
 * Builds small widgets shared by the interface: divider, labels, buttons and a warning card. Where
 * a colour depends on the appearance, a function paints the widget once at creation and is then
 * handed to Theme::followAppearance() together with that widget, whose pointer it captures.
 * MiddleElidedLabel instead reacts to its own resizing, working from the full text it keeps.
 */
#include "app/view_parts.h"

#include "app/icons.h"
#include "app/theme.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

QFrame* dividerLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame is drawn in its foreground role, so the line takes its colour from the palette
    // and needs no repainting function.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

void setLabelColour(QLabel* label, const QColor& colour)
{
    // Starts from the label's present palette so that the other roles stay as they are.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QLabel* themedLabel(const QString& text, const QFont& font, std::function<QColor()> colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Text that happens to contain markup is shown as written.
    label->setTextFormat(Qt::PlainText);
    // Without a colour function the label keeps the palette's text colour. With one, the function
    // is called again at each repaint, so it must return the current colour, not one worked out
    // earlier.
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
    // Inside a dialog a push button is otherwise an auto-default one and could be triggered by
    // Enter.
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
        // Read from the button at each painting, so the symbol matches a text colour set earlier,
        // such as the accent colour of linkButton().
        const QColor colour = button->palette().color(QPalette::ButtonText);
        button->setIcon(QIcon(Icons::tinted(name, 18, colour, button->devicePixelRatioF())));
    };
    paint();
    Theme::followAppearance(button, paint);
}

MiddleElidedLabel::MiddleElidedLabel(const QString& full, QWidget* parent) : QLabel(parent), full_(full)
{
    setTextFormat(Qt::PlainText);
    setToolTip(full);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setText(full);
}

// Measures the full text, not the shortened one on display. Otherwise a label once shortened would
// ask for that smaller width and not grow back.
QSize MiddleElidedLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(full_) + 2, QLabel::sizeHint().height());
}

QSize MiddleElidedLabel::minimumSizeHint() const
{
    // Lets a layout squeeze the label down to 40 pixels; QLabel's own minimum would follow the
    // text being shown.
    return QSize(40, QLabel::minimumSizeHint().height());
}

void MiddleElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // Shortens from full_ each time, so widening brings the hidden middle back. As the width hint
    // also comes from full_, changing the text here does not change the width asked for.
    setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width()));
}

QWidget* warningPanel(const QString& message, QWidget* parent)
{
    auto* outer = new QWidget(parent);
    auto* centring = new QGridLayout(outer);
    centring->setContentsMargins(24, 24, 24, 24);
    auto* card = new QFrame(outer);
    // The style sheet below selects this name. QLabel is itself a QFrame, so a plain QFrame rule
    // would give the two labels inside the card a background and corners too.
    card->setObjectName(QStringLiteral("warningCard"));
    card->setAutoFillBackground(false);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 38));
    card->setGraphicsEffect(shadow);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    auto* symbol = new QLabel(card);
    symbol->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(message, card);
    text->setObjectName(QStringLiteral("warningText"));
    text->setTextFormat(Qt::PlainText);
    text->setFont(Theme::body());
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(symbol);
    column->addWidget(text);
    // The alignment keeps the card at its own size in the middle instead of stretching it over the
    // panel.
    centring->addWidget(card, 0, 0, Qt::AlignCenter);
    auto paint = [card, symbol] {
        const QPalette pal = QGuiApplication::palette();
        card->setStyleSheet(QStringLiteral("QFrame#warningCard { background: %1; border-radius: 10px; }")
                                .arg(pal.color(QPalette::Base).name()));
        symbol->setPixmap(Icons::tinted(QStringLiteral("exclamationmark.triangle"), Theme::icon().pixelSize(),
                                        pal.color(QPalette::WindowText), symbol->devicePixelRatioF()));
    };
    paint();
    Theme::followAppearance(card, paint);
    return outer;
}

QPushButton* prominentButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    auto paint = [button] {
        const QPalette pal = QGuiApplication::palette();
        // The sheet is rebuilt whole at each repaint because its colours are fixed text. The
        // disabled fill is translucent and needs HexArgb; the plain name() would drop its alpha.
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 6px; padding: 5px 16px; }"
                           "QPushButton:pressed { background: %3; }"
                           "QPushButton:disabled { background: %4; color: %5; }")
                .arg(Theme::accent(pal).name(), pal.color(QPalette::HighlightedText).name(),
                     Theme::accent(pal).darker(115).name(), Theme::systemGrey(0.25, pal).name(QColor::HexArgb),
                     Theme::secondaryText(pal).name()));
    };
    paint();
    Theme::followAppearance(button, paint);
    return button;
}
