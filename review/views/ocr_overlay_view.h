#pragma once
// The line review: one page of the finished PDF as a picture with a frame
// over every line the engine read (coloured by direction and correction
// state), the selected line's text under it, editable when the job kept its
// correction materials, and the corrections panel with the misreading
// candidates, the dictionary registration and "PDFに反映".
//
// The view is a function of its own state (page, toggles, selection) and of
// the corrections model it observes; every edit goes through that model.

#include "engine_bridge/ocr_result.h"
#include "review/corrections_model.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class LineCanvas;
class PageBackdropStore;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RegisterDictionaryWindow;
class WarningPanel;

namespace OverlayTexts {
inline const QString boxes = QStringLiteral("枠");
inline const QString order = QStringLiteral("読み順");
inline const QString vertical = QStringLiteral("縦書き");
inline const QString horizontal = QStringLiteral("横書き");
inline const QString placeholder = QStringLiteral("この行の文字");
inline const QString revert = QStringLiteral("元に戻す");
inline const QString revertTip = QStringLiteral("エンジンが読み取った文字に戻します");
inline const QString engineRead = QStringLiteral("読み取った文字：");
inline const QString applying = QStringLiteral("直しをPDFに入れています…");
inline const QString nothingPending = QStringLiteral("枠を選ぶと、読み取った文字を直せます。直した行は緑の枠になります。");
inline const QString candidatesCounting = QStringLiteral("読み違いの候補（数えています）");
inline const QString candidatesTip =
    QStringLiteral("この紙に何度も出る語と1字だけ違う所です。読み違いとは限りません。押すとその行へ移ります。");
inline const QString registerButton = QStringLiteral("辞書にも登録…");
inline const QString registerTip =
    QStringLiteral("PDFに入れた直しを、次に変換する紙から自動で直すように辞書へ登録します");
inline const QString clear = QStringLiteral("直しを取り消す");
inline const QString clearTip = QStringLiteral("まだPDFに入れていない直しを捨てます");
inline const QString apply = QStringLiteral("PDFに反映");
inline const QString applyTip =
    QStringLiteral("直した文字を、出来上がったPDF（と書き出したテキスト）に入れます。絵は変わりません。");
// "<n> 個の認識領域。枠をクリックすると読み取った内容が出ます。"
QString lineCount(qsizetype n);
// "読み順 #<n>"
QString badge(qint64 readingOrder);
// "直した行が<n>行あります。まだPDFには入っていません（紫の枠）。"
QString pending(qsizetype n);
// "読み違いの候補（<n>）"
QString candidates(qsizetype n);
// "<少数> → <多数>（<p>ページ）"
QString candidateItem(const 読み違いの候補& candidate);
} // namespace OverlayTexts

// The frame colours: a pending correction purple, an applied one green, else
// blue for vertical and orange for horizontal lines.
QColor overlayFrameColour(直す係::行の様子 state, bool vertical);

class OCROverlayView : public QWidget {
    Q_OBJECT
public:
    // The candidate menu lists at most this many.
    static constexpr int menuLimit = 50;

    OCROverlayView(QString pdf, OCRResultRef result, std::shared_ptr<直す係> 係,
                   std::optional<QUuid> selected = std::nullopt, QWidget* parent = nullptr);
    ~OCROverlayView() override;

    // --- State and actions (the controls call these) ---
    int pageIndex() const { return pageIndex_; }
    void goToPage(int index);
    void previousPage() { goToPage(pageIndex_ - 1); }
    void nextPage() { goToPage(pageIndex_ + 1); }
    void setShowBoxes(bool on);
    void setShowOrder(bool on);
    std::optional<QUuid> selected() const { return selected_; }
    // A click on a frame (none: a click on the picture between frames).
    void select(const std::optional<QUuid>& line);
    // The keyboard on the page: the line `step` places further in reading
    // order (the first or last when none is selected), selected without
    // leaving the page; and editing the selected line.
    void stepLine(int step);
    void editSelected();
    // Choosing a candidate: its page and line, when the record has them.
    void jumpTo(const 行の鍵& key);
    void openRegisterWindow();

    // --- Widgets, for tests ---
    LineCanvas* canvas() const { return canvas_; }
    WarningPanel* pictureWarning() const { return warning_; }
    QLabel* pageLabel() const { return pageLabel_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    QCheckBox* boxesToggle() const { return boxesToggle_; }
    QCheckBox* orderToggle() const { return orderToggle_; }
    QLabel* hintLabel() const { return hint_; }
    QLineEdit* lineField() const { return field_; }
    QPushButton* revertButton() const { return revert_; }
    QLabel* engineTextLabel() const { return engineText_; }
    QLabel* readOnlyText() const { return readOnlyText_; }
    QLabel* statusLabel() const { return status_; }
    QToolButton* candidateMenuButton() const { return candidates_; }
    QMenu* candidateMenu() const { return candidateMenu_; }
    QPushButton* registerButton() const { return register_; }
    QPushButton* clearButton() const { return clear_; }
    QPushButton* applyButton() const { return apply_; }
    RegisterDictionaryWindow* registerWindow() const;
    // The control rows are in one row (wide) or two (narrow).
    bool controlsAreWide() const;
    PageBackdropStore* backdrop() const { return backdrop_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    const OCRPage* currentPage() const;
    const OCRLine* selectedLine() const;
    行の鍵 keyOf(const OCRLine& line) const;
    void refresh();
    void refreshCandidateMenu();
    QWidget* buildToolbar();
    QWidget* buildLineArea();
    QWidget* buildCorrectionsPanel();

    const QString pdf_;
    const OCRResultRef result_;
    const std::shared_ptr<直す係> 係_;
    PageBackdropStore* backdrop_;
    int pageIndex_ = 0;
    bool showBoxes_ = true;
    bool showOrder_ = false;
    std::optional<QUuid> selected_;
    bool 行へ寄せる_ = true;
    bool echoing_ = false;
    // The candidates the menu was built from (none: counting); unset before the first build.
    std::optional<std::optional<QList<読み違いの候補>>> menuShows_;

    QWidget* pager_ = nullptr;
    QPushButton* previous_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QPushButton* next_ = nullptr;
    QCheckBox* boxesToggle_ = nullptr;
    QCheckBox* orderToggle_ = nullptr;
    QStackedWidget* picture_ = nullptr;
    LineCanvas* canvas_ = nullptr;
    WarningPanel* warning_ = nullptr;
    QStackedWidget* lineArea_ = nullptr;
    QWidget* hintRow_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* hintSymbol_ = nullptr;
    QWidget* readOnlyRow_ = nullptr;
    QLabel* readOnlyBadge_ = nullptr;
    QLabel* readOnlyDirection_ = nullptr;
    QLabel* readOnlyText_ = nullptr;
    QWidget* editorRow_ = nullptr;
    QLabel* editorBadge_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* revert_ = nullptr;
    QLabel* engineText_ = nullptr;
    QWidget* panel_ = nullptr;
    QWidget* panelDivider_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* controls_ = nullptr;
    QToolButton* candidates_ = nullptr;
    QMenu* candidateMenu_ = nullptr;
    QPushButton* register_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPointer<RegisterDictionaryWindow> registerWindow_;
};
