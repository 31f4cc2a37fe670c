#pragma once
// The framed zone at the top of the main window: PDFs and folders are dropped
// on it, or chosen with its "ファイルを選択…" button. It is large while the job
// list is empty, smaller once it has rows, and lights up while a drag hovers.
//
// Its content is the first of four layouts that fits the width:
//   1. one-line caption, icon 128 (76 once the list has rows)
//   2. two-line caption, icon 128 (76 once the list has rows)
//   3. two-line caption, icon 76
//   4. one-line caption, icon 76 (taken when none fits; the caption wraps)

#include <QFileDialog>
#include <QIcon>
#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVariantAnimation;

class DropArea : public QWidget {
    Q_OBJECT

public:
    static const QString oneLineCaption;
    static const QString twoLineCaption;
    static const QString restingText;  // "PDFをここにドラッグ&ドロップ"
    static const QString targetedText; // "ここにドロップして追加"
    static const QString chooseButtonText;

    explicit DropArea(QWidget* parent = nullptr);

    // The job list is empty: the large layout.
    void setEmpty(bool empty);
    bool isEmpty() const { return empty_; }

    // A run is going on: the button is disabled (drops are still taken).
    void setRunning(bool running);
    bool isRunning() const { return running_; }

    // The picture at the left (the application icon).
    void setIcon(const QIcon& icon);

    // Called by the button.
    void setOnChoose(std::function<void()> onChoose) { onChoose_ = std::move(onChoose); }
    // Called with every dropped URL, in the order received, in one call.
    void setOnDrop(std::function<void(QList<QUrl>)> onDrop) { onDrop_ = std::move(onDrop); }

    // Both at once: dropped URLs, and the files chosen with the button
    // (through chooseFiles(), an empty list when cancelled), go to `onFiles`.
    // The main window hands them to the job list's addFiles.
    void handFilesTo(std::function<void(QList<QUrl>)> onFiles);

    // A drag hovers over the area.
    bool isTargeted() const { return targeted_; }

    // The layout (1 to 4) that the given width takes, for the current
    // emptiness.
    int variantForWidth(int width) const;
    int currentVariant() const { return variant_; }
    // The icon size and padding as drawn now (they animate with emptiness).
    int iconSide() const;
    int padding() const;

    QPushButton* chooseButton() const { return button_; }
    QLabel* mainLine() const { return mainLine_; }
    QLabel* captionLabel() const { return caption_; }

    // The height its content wants at `width`. The area asks the window for
    // that height at its current width, and gives way down to a compact
    // strip (the main line and the button, side by side or stacked) when
    // the window has less: the button is never cut.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Showing only the main line and the button (the window is too low).
    bool isCompact() const { return compact_; }
    // The height of that compact strip at `width`: the line and the button
    // side by side when they fit, else stacked.
    int compactHeight(int width) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Variant {
        bool twoLines;
        bool bigIcon; // 128 while empty, else 76
    };
    static const Variant kVariants[4];

    void setTargeted(bool targeted);
    void restyle();
    void relayout();
    int sideFor(const Variant& v, qreal emptiness) const;
    int idealWidth(const Variant& v, bool empty) const;
    int contentHeight(const Variant& v, int contentWidth, qreal emptiness) const;
    bool compactInOneRow(int width) const;
    void relayoutCompact();
    qreal emptiness() const { return emptyMix_; }

    bool empty_ = true;
    bool compact_ = false;
    int hintedHeight_ = -1;
    bool running_ = false;
    bool targeted_ = false;
    int variant_ = 1;
    qreal emptyMix_ = 1.0;    // 1 empty … 0 with rows, animated over 0.2 s
    qreal targetedMix_ = 0.0; // 0 resting … 1 targeted, animated over 0.15 s
    QIcon icon_;
    QRect iconRect_;
    QRect symbolRect_;
    std::function<void()> onChoose_;
    std::function<void(QList<QUrl>)> onDrop_;
    QLabel* mainLine_;
    QLabel* caption_;
    QPushButton* button_;
    QVariantAnimation* emptyAnimation_;
    QVariantAnimation* targetAnimation_;
};

// The open panel for PDFs and folders together: several items at once, files
// limited to PDFs, the default button "追加". Accepting with folders selected
// takes them as they are (it does not step into them).
class FileChooserDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit FileChooserDialog(QWidget* parent = nullptr);

    // The chosen files and folders, in the panel's order, after accept().
    QList<QUrl> chosenUrls() const { return chosen_; }
    // The default button ("追加" whatever is selected: a selected folder is
    // added, not opened).
    QPushButton* addButton() const;

public Q_SLOTS:
    void accept() override;

private:
    // Qt names the button "開く" while a folder is selected; it keeps ours.
    void keepAddLabel();

private:
    QList<QUrl> chosen_;
};

// Runs the chooser modally; the chosen files and folders, or an empty list
// when it was cancelled or closed.
QList<QUrl> chooseFiles(QWidget* parent = nullptr);
inline QList<QUrl> chooseInputFiles(QWidget* parent = nullptr) { return chooseFiles(parent); }
