#include "review/views/warning_panel.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The card behind the symbol and the message.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(palette().color(QPalette::Base));
        p.drawRoundedRect(rect(), 10, 10);
    }
};

} // namespace

WarningPanel::WarningPanel(const QString& message, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("warningPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* card = new Card(this);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, 38));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 1);
    card->setGraphicsEffect(shadow);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(24, 24, 24, 24);
    inner->setSpacing(10);
    symbol_ = new QLabel(card);
    symbol_->setAlignment(Qt::AlignCenter);
    auto paintSymbol = [this] {
        const int size = Theme::icon().pixelSize();
        symbol_->setPixmap(Icons::tinted(QStringLiteral("exclamationmark.triangle"), size,
                                         palette().color(QPalette::WindowText), devicePixelRatioF()));
    };
    paintSymbol();
    Theme::followAppearance(symbol_, paintSymbol);
    text_ = new QLabel(message, card);
    text_->setObjectName(QStringLiteral("warningText"));
    text_->setFont(Theme::body());
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    inner->addWidget(symbol_);
    inner->addWidget(text_);
    outer->addStretch(1);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    card->setMaximumWidth(560);
    fitText();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WarningPanel::setMessage(const QString& message)
{
    text_->setText(message);
    fitText();
}

void WarningPanel::fitText()
{
    // A wrapped label centred in a layout is given the height of another
    // width and cuts its lines off: its width is fixed to its longest line,
    // at most the card's inner width, so that its height follows.
    int widest = 0;
    for (const QString& line : text_->text().split(u'\n'))
        widest = std::max(widest, text_->fontMetrics().horizontalAdvance(line));
    text_->setFixedWidth(std::min(widest + 4, 560 - 48));
}

QString WarningPanel::message() const
{
    return text_->text();
}
