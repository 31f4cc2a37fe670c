#pragma once
// The content of the redaction review window: a header with the file name
// and the counts, a toolbar (undo, redo, zoom, pages), one page of the
// review on its canvas, and a footer with the warning and the two answers.
// It owns only view state (page, zoom, the rectangle being dragged, the
// page area's size); every change of the boxes goes to the session, and the
// answer leaves through `onCancel` and `onConfirm`.

#include "redaction/redaction_write_error.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class RedactionPageCanvas;
class RedactionSession;

namespace RedactionSheetTexts {
inline const QString title = QStringLiteral("黒く塗る場所の確認");
inline const QString howTo = QStringLiteral(
    "黒い所をクリックすると外れます（外した所は点線で残り、もう一度クリックすると戻ります）。隠したい所は、ドラッグで囲んでください。");
inline const QString noneFound =
    QStringLiteral("自動では見つけられませんでした。隠したい所があれば、ドラッグで囲んでください。");
inline const QString undo = QStringLiteral("ひとつ戻す");
inline const QString redo = QStringLiteral("やり直す");
inline const QString undoHelp = QStringLiteral("直前の操作を取り消します（Ctrl+Z）");
inline const QString redoHelp = QStringLiteral("取り消した操作を、もう一度やります（Ctrl+Shift+Z）");
inline const QString zoomOutHelp = QStringLiteral("縮小（Ctrl+−）");
inline const QString zoomInHelp = QStringLiteral("拡大（Ctrl+＋）。小さい字を確かめるときに使います");
inline const QString fitWidth = QStringLiteral("幅に合わせる");
inline const QString fitWidthHelp = QStringLiteral("ページの幅を窓の幅に合わせます。縦はスクロールで見ます");
inline const QString wholePage = QStringLiteral("全体を見る");
inline const QString wholePageHelp = QStringLiteral(
    "ページ全体が窓に入る大きさにします（Ctrl+0）。塗り忘れが無いか、全体を見渡すときに使います");
inline const QString previousPage = QStringLiteral("前のページ");
inline const QString nextPage = QStringLiteral("次のページ");
inline const QString noPicture = QStringLiteral("ページ画像を読み込めませんでした。");
inline const QString vaultWarning = QStringLiteral(
    "Obsidian書庫には、黒く塗ったPDFだけが入ります。ノートの文も、塗ったあとのPDFから読み直して作ります。");
inline const QString saveWarning = QStringLiteral("書き出したPDFの黒塗りは元に戻せません。");
inline const QString otherPages = QStringLiteral("ほかのページも確かめてください。");
inline const QString originalStays = QStringLiteral("元のPDFはそのまま残ります。");
inline const QString cancel = QStringLiteral("キャンセル");
inline const QString confirmVault = RedactionConfirmTexts::vault;
inline const QString confirmSave = RedactionConfirmTexts::save;
// "黒く塗る所 <n>か所"
QString total(int count);
// "自動で見つけた所 <a> / <c>・手で囲んだ所 <m>"
QString detail(int adopted, int candidates, int manual);
// "<p> / <n> ページ"
QString pageOf(int page, int pages);
// The footer's warning for a review into the vault or not, of one or more pages.
QString footer(bool toVault, int pages);
inline const QString loading = QStringLiteral("読み込み中…");
} // namespace RedactionSheetTexts

class RedactionSheet : public QWidget {
    Q_OBJECT
public:
    RedactionSheet(std::shared_ptr<RedactionSession> session, std::function<void()> onCancel,
                   std::function<void()> onConfirm, QWidget* parent = nullptr);
    ~RedactionSheet() override;

    RedactionSession& session() const { return *session_; }

    // --- View state and operations ---
    int pageIndex() const { return pageIndex_; }
    std::optional<double> zoomChoice() const { return zoomChoice_; }
    std::optional<QRectF> dragRect() const { return dragRect_; }
    // The zoom in use: the chosen one, else the fit-width zoom of the page.
    double effectiveZoom() const;
    // The width a vertical scroll bar takes (0 for scroll bars that overlay).
    double scrollerWidth() const;
    void goToPage(int index);
    void stepZoom(int direction);
    void fitWidth();
    void wholePage();
    void undo();
    void redo();

    // --- Parts, for the window and for tests ---
    RedactionPageCanvas* canvas() const { return canvas_; }
    QScrollArea* pageArea() const { return scroll_; }
    QPushButton* undoButton() const { return undo_; }
    QPushButton* redoButton() const { return redo_; }
    QPushButton* zoomOutButton() const { return zoomOut_; }
    QPushButton* zoomInButton() const { return zoomIn_; }
    QPushButton* fitWidthButton() const { return fitWidth_; }
    QPushButton* wholePageButton() const { return wholePage_; }
    QPushButton* previousButton() const { return previous_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    QLabel* zoomFigure() const { return zoomFigure_; }
    QLabel* totalLabel() const { return total_; }
    QLabel* detailLabel() const { return detail_; }
    QLabel* footerLabel() const { return footer_; }
    QLabel* pageLabel() const { return pageLabel_; }
    QWidget* pageNavigator() const { return navigator_; }
    QWidget* noneFoundLabel() const { return noneFound_; }
    // True while the page area shows the warning instead of the page.
    bool showsWarning() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildToolbar();
    QWidget* buildPageArea();
    QWidget* buildFooter();
    void refresh();
    void showPage();
    void layoutCanvas();
    void setDragRect(const std::optional<QRectF>& rect);
    void restyle();

    std::shared_ptr<RedactionSession> session_;
    std::function<void()> onCancel_;
    std::function<void()> onConfirm_;

    int pageIndex_ = 0;
    std::optional<QRectF> dragRect_;
    std::optional<double> zoomChoice_;
    QSizeF viewport_{0, 0};
    bool viewportUpdateQueued_ = false;
    int pictureRequest_ = 0; // the latest page picture asked for

    QLabel* symbol_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* detail_ = nullptr;
    QWidget* noneFound_ = nullptr;
    QPushButton* undo_ = nullptr;
    QPushButton* redo_ = nullptr;
    QPushButton* zoomOut_ = nullptr;
    QPushButton* zoomIn_ = nullptr;
    QPushButton* fitWidth_ = nullptr;
    QPushButton* wholePage_ = nullptr;
    QLabel* zoomFigure_ = nullptr;
    QWidget* navigator_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QWidget* areaFrame_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    RedactionPageCanvas* canvas_ = nullptr;
    QWidget* warning_ = nullptr;
    QWidget* waiting_ = nullptr;
    QLabel* footerSymbol_ = nullptr;
    QLabel* footer_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};
