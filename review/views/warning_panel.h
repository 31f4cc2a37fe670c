#pragma once
// The panel shown in place of content that cannot be drawn: a warning symbol
// over the message, on a rounded card with a soft shadow, centred in all the
// space it is given. Used by the line review, the result preview and the
// redaction review.

#include <QString>
#include <QWidget>

class QLabel;

class WarningPanel : public QWidget {
    Q_OBJECT
public:
    explicit WarningPanel(const QString& message = {}, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

private:
    void fitText();

    QLabel* symbol_;
    QLabel* text_;
};

// A new panel showing `message`.
inline WarningPanel* warningPanel(const QString& message, QWidget* parent = nullptr)
{
    return new WarningPanel(message, parent);
}
