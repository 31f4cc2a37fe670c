#pragma once
// A one-line label that shows its whole text where it fits and cuts it with
// "…" where it does not, on the side it was made for: in the middle (a file
// name keeps its start and its extension) or at the head (a path keeps its
// deepest folders). The whole text is its tooltip. It asks for the whole
// text's width and can shrink to the width of three "…".

#include <QLabel>
#include <QString>

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode side, const QString& full = QString(), QWidget* parent = nullptr);
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    Qt::TextElideMode side() const { return side_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    Qt::TextElideMode side_;
    QString full_;
};
