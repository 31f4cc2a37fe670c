#pragma once
// The main window's segmented picker: a row of segments on a grey track, the
// chosen one filled with the accent colour. The highlight can be switched
// off while the selection keeps its value (showsSelection), a disabled picker
// is drawn at half opacity as a whole, and the segments use the 18-pixel
// body font.
//
// SegmentedBar draws and reports taps by index; OrSegmented<T> ties it to a
// list of options, a label function and a two-way binding to the selection.

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QVariantAnimation;

// One segment: a plain button whose whole padded area reacts to a click.
class SegmentButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit SegmentButton(const QString& text, QWidget* parent = nullptr);

    // How much of the highlight shows (0..1); set by the bar.
    void setHighlight(qreal amount);
    qreal highlight() const { return highlight_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override; // the bar decides what is checked

private:
    qreal highlight_ = 0;
};

class SegmentedBar : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedBar(QWidget* parent = nullptr);

    void setLabels(const QStringList& labels);
    QStringList labels() const;
    int count() const { return int(buttons_.size()); }
    SegmentButton* segment(int index) const;

    // The segment drawn as chosen, or -1.
    void setHighlighted(int index);
    int highlighted() const { return highlighted_; }

    // Turning it off or on fades the highlight out or in over 0.12 s.
    void setShowsSelection(bool shows);
    bool showsSelection() const { return showsSelection_; }

    // How much of the highlight shows now (the fade's current value).
    qreal highlightAmount() const { return amount_; }

Q_SIGNALS:
    void segmentTapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyHighlight();

    QHBoxLayout* layout_;
    QList<SegmentButton*> buttons_;
    int highlighted_ = -1;
    bool showsSelection_ = true;
    qreal amount_ = 1.0;
    QVariantAnimation* fade_;
};

template <typename T>
class OrSegmented : public SegmentedBar {
public:
    // A two-way binding to the chosen option.
    struct Binding {
        std::function<T()> get;
        std::function<void(const T&)> set;
    };

    OrSegmented(QList<T> options, Binding selection, std::function<QString(const T&)> label,
                bool showsSelection = true, QWidget* parent = nullptr)
        : SegmentedBar(parent), options_(std::move(options)), selection_(std::move(selection)),
          label_(std::move(label))
    {
        QStringList texts;
        for (const T& option : options_)
            texts.append(label_ ? label_(option) : QString());
        setLabels(texts);
        SegmentedBar::setShowsSelection(showsSelection);
        connect(this, &SegmentedBar::segmentTapped, this, [this](int index) {
            if (index >= 0 && index < options_.size())
                select(options_.at(index));
        });
        refresh();
    }

    const QList<T>& options() const { return options_; }

    // The tap of one segment: writes the option into the selection, also
    // when it is already chosen; nothing else.
    void select(const T& option)
    {
        if (selection_.set)
            selection_.set(option);
        refresh();
    }

    void setShowsSelection(bool shows)
    {
        SegmentedBar::setShowsSelection(shows);
        refresh();
    }

    // Redraws from the selection (call when the bound value changed).
    void refresh()
    {
        // Without showsSelection the binding is not read for drawing.
        if (!showsSelection() || !selection_.get)
            return;
        setHighlighted(int(options_.indexOf(selection_.get())));
    }

private:
    QList<T> options_;
    Binding selection_;
    std::function<QString(const T&)> label_;
};
