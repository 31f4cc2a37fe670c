#pragma once
// The result preview: a sheet over the main window for one finished job. In
// "結果PDF" it shows the searchable PDF, where text can be selected and
// copied; in "認識結果" (offered when the record has lines) the line review,
// where misread lines are corrected. It shows the PDF in the file manager,
// and shows the new PDF whenever corrections were put into it.

#include "conversion/preview_item.h"
#include "foundation/observed.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class FieldAlert;
class FieldSheet;
class MainWindow;
class OCROverlayView;
class PdfView;
class QLabel;
class QPushButton;
class QStackedWidget;
class SegmentedBar;
class WarningPanel;

namespace PreviewTexts {
inline const QString pdfMode = QStringLiteral("結果PDF");
inline const QString boxesMode = QStringLiteral("認識結果");
inline const QString pdfHint = QStringLiteral("文字をドラッグで選択し、Ctrl+C でコピーできます");
inline const QString correctableHint = QStringLiteral("枠を選ぶと、読み取った文字を直せます。");
inline const QString boxesHint = QStringLiteral("OCR が認識した領域と読み順を、紙面に重ねて見せます。");
inline const QString reveal = QStringLiteral("ファイルマネージャで表示");
inline const QString close = QStringLiteral("閉じる");
} // namespace PreviewTexts

class PreviewSheet : public QDialog {
    Q_OBJECT
public:
    enum class Mode { pdf, boxes };

    static constexpr int minimumWidth = 620;
    static constexpr int minimumHeight = 560;

    // `onClose` runs when "閉じる" or Escape closes the sheet.
    PreviewSheet(PreviewItem item, std::function<void()> onClose, QWidget* parent = nullptr);
    ~PreviewSheet() override;

    const PreviewItem& item() const { return item_; }
    Mode mode() const { return mode_; }
    void setMode(Mode mode);
    // "ファイルマネージャで表示" (the search for a moved output runs off the
    // main thread; the not-found alert follows when it ends).
    void reveal();
    void reject() override;

    // --- Widgets, for tests ---
    QLabel* titleLabel() const { return title_; }
    QLabel* hintLabel() const { return hint_; }
    SegmentedBar* modePicker() const { return picker_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* closeButton() const { return close_; }
    PdfView* pdfView() const { return pdfView_; }
    WarningPanel* missingPanel() const { return missing_; }
    OCROverlayView* overlay() const;
    FieldAlert* missingAlert() const { return alert_; }
    FieldAlert* cannotOpenAlert() const { return cannotOpenAlert_; }
    int reloads() const { return 入れ直した回数_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<> revealLater(QPointer<PreviewSheet> sheet);
    bool hasLines() const;
    bool pdfExists() const;
    void refresh();

    PreviewItem item_;
    std::function<void()> onClose_;
    Mode mode_ = Mode::pdf;
    Observed<std::optional<QString>> 見つからない_;
    Observed<std::optional<QString>> 開けない_;
    int 入れ直した回数_ = 0;

    QLabel* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* hint_ = nullptr;
    SegmentedBar* picker_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QPushButton* close_ = nullptr;
    QStackedWidget* body_ = nullptr;
    PdfView* pdfView_ = nullptr;
    WarningPanel* missing_ = nullptr;
    QPointer<OCROverlayView> overlay_;
    FieldAlert* alert_ = nullptr;
    FieldAlert* cannotOpenAlert_ = nullptr;
};

// Presents the sheet while the model's previewItem is set; closing it clears
// the field.
FieldSheet* installPreviewSheet(MainWindow& window);
