#pragma once
// One row of the main window's job list: the state's icon, the file name
// with where it came from, the status lines of the state, the photo title
// and rename fields, and the actions at the right edge.
//
// A row lives as long as its job stays in the list; the list calls update()
// with the job's current value whenever the model changes, and the row
// changes its widgets in place, so a field keeps its focus and its text.
// Every action calls one operation of the model; the only model field the
// row writes is focusedRenameJobID.

#include "conversion/job.h"

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class ConversionViewModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;
class BusyIndicator;
class RowTextLine;

// The user texts of the job rows.
namespace JobRowTexts {
inline const QString waiting = QStringLiteral("待機中");
inline const QString runningConversion = QStringLiteral("変換中…（縦書き・複雑レイアウトの解析には数秒/頁）");
inline const QString runningArchive = QStringLiteral("Obsidian書庫に入れています…（OCRが要るかどうかから調べます）");
inline const QString confirming = QStringLiteral("黒塗りの確認待ち…");
inline const QString skippedHeadline = QStringLiteral("このPDFには、もともと文字が入っています（変換していません）");
inline const QString skippedWhy =
    QStringLiteral("読み取り直すと、元の文字より読み間違いが増えます。元のPDFはそのままです。");
inline const QString watchedBadge = QStringLiteral("見張っているフォルダから");
inline const QString cancelledWatchedConversion =
    QStringLiteral("中止しました。次にオリスカを開いたときに、もう一度変換します。");
inline const QString cancelledWatchedArchive =
    QStringLiteral("中止しました。次にオリスカを開いたときに、もう一度Obsidian書庫に入れます。");
inline const QString watchedConversionHint = QStringLiteral(
    "もう一度変換するときは、行き先を「このパソコンに保存」、保存のしかたを「別名で保存する」にして、ボタンを押してください。");
inline const QString watchedArchiveHint =
    QStringLiteral("入れ直すときは、行き先を「Obsidian書庫に入れる」にして、ボタンを押してください。");
inline const QString rebuilt = QStringLiteral("もともと文字が入っていたPDFを作り直しました（効果の履歴には入れません）");
inline const QString archivedRedacted = QStringLiteral("黒く塗ってからObsidian書庫に入れました");
inline const QString archived = QStringLiteral("Obsidian書庫に入れました");
inline const QString noOCR = QStringLiteral("OCRなし（PDFの文字をそのまま使いました）");
inline const QString didOCR = QStringLiteral("OCRしました");
inline const QString detail = QStringLiteral("詳細");
inline const QString errorDetail = QStringLiteral("エラー詳細");
inline const QString copy = QStringLiteral("コピー");
inline const QString split = QStringLiteral("分ける");
inline const QString splitTip = QStringLiteral("別の製品だったときに押します。1枚ずつの行に分かれます。");
inline const QString photoTitleLabel = QStringLiteral("この写真の名前:");
inline const QString reading = QStringLiteral("読み取っています…");
inline const QString photoTitleTip = QStringLiteral(
    "ここに打った言葉が、ノートの題とファイル名になります。機械が読んだ案が入っているので、直してください。");
inline const QString photoPlaceholderOne = QStringLiteral("例: コバエ ワンプッシュ プレミアム");
inline const QString fileName = QStringLiteral("ファイル名");
inline const QString proposal = QStringLiteral("提案名");
inline const QString renameInput = QStringLiteral("元のPDFの名前を変更");
inline const QString renameInputTip =
    QStringLiteral("押すと、元のPDFの名前そのものを変えます（中身は触りません・勝手には変えません）。");
inline const QString renameOutput = QStringLiteral("この名前に変更");
inline const QString renameOutputTip = QStringLiteral("押したときだけ改名します（勝手には変えません）。名前は欄で直せます。");
inline const QString convertAnyway = QStringLiteral("それでも変換する");
inline const QString convertAnywayTip = QStringLiteral(
    "読み取り直します。ふつうは必要ありません（元の文字より読み間違いが増えます）。押した回は「効果の履歴」には入りません。");
inline const QString preview = QStringLiteral("プレビュー");
inline const QString addSchedules = QStringLiteral("予定を手で足す…");
inline const QString addSchedulesTip = QStringLiteral("この紙の予定を、カレンダーかリマインダーに手で入れます");
inline const QString reveal = QStringLiteral("ファイルマネージャで表示");
inline const QString remove = QStringLiteral("一覧から外す");
// "ほかN枚 → 1つのノート"
QString photoCount(int extra);
// "例: ネコソギ LIFELEX 粒剤（N枚ぶん）" for a job of N photos.
QString photoPlaceholderMany(int photos);
} // namespace JobRowTexts

// One status line of a row, as data (the row draws it; tests read it).
struct JobStatusLine {
    enum class Font { regular, medium, digits, mono };
    enum class Colour { plain, grey, green, accent, brown, red };
    enum class Elide { tail, middle };
    QString text;
    Font font = Font::regular;
    Colour colour = Colour::grey;
    int maxLines = 1; // 0: no limit
    Elide elide = Elide::tail;
    QString tooltip;
    bool operator==(const JobStatusLine&) const = default;
};

// The status lines of `job` in its state; `destination` is the model's.
QList<JobStatusLine> jobStatusLines(const Job& job, Destination destination);

// The symbol name of a state ("doc", "eye", …); empty for running.
QString jobStateSymbol(const JobState& state);

// Removes blanks and tabs (not line breaks) from both ends.
QString trimmedBlanks(const QString& text);

// What a row keeps of its own while its job stays listed: the name field's
// text and the proposal it was filled from. The list takes it when it hands
// the row to another job and gives it back through bind().
struct JobRowOwnState {
    QString typedName;
    std::optional<QString> shownProposal;
    bool renameShown = false;
    bool operator==(const JobRowOwnState&) const = default;
};

class JobRow : public QFrame {
    Q_OBJECT
public:
    JobRow(const Job& job, ConversionViewModel& model, QWidget* parent = nullptr);

    // Shows the current value of the job (and the model's run state).
    void update(const Job& job);

    // What a row keeps of its own while its job stays listed (see
    // JobRowOwnState).
    using OwnState = JobRowOwnState;
    OwnState ownState() const;
    // Shows `job` with `state` as the row's own (fresh when not given): the
    // row may have shown another job before.
    void bind(const Job& job, const OwnState& state);
    void bind(const Job& job) { bind(job, OwnState{}); }
    // Whether some window presents a model field (see MainWindow::presents);
    // the preview and calendar actions stay disabled while nothing presents
    // the field they set. Unset: every field is presented.
    void setPresents(std::function<bool(const void*)> presents) { presents_ = std::move(presents); }
    const Job& job() const { return job_; }

    // Arranges the row for `width`: the actions beside the texts, or under
    // them when the texts would have too little room (the list calls it
    // before it measures the row).
    void fitWidth(int width);
    bool actionsUnderTexts() const { return narrow_; }

    // The widgets, for the list and for tests.
    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* titleField() const { return titleField_; }
    QPushButton* renameButton() const { return renameButton_; }
    QPushButton* detailButton() const { return detailButton_; }
    // The error popover while it is open, else null.
    QWidget* errorPopover() const { return popover_; }
    // The texts of the status lines as drawn now.
    QStringList statusTexts() const;
    // The visible action buttons of the trailing area and the title line,
    // by their texts (symbol buttons by their tooltip).
    QStringList visibleActions() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void refreshIcon();
    void rebuildStatusLines();
    void recolourStatusLines();
    void submitRename();
    void openErrorDetail();

    Job job_;
    QPointer<ConversionViewModel> model_;

    QHBoxLayout* outer_ = nullptr;
    QVBoxLayout* middle_ = nullptr;
    QWidget* trailingBox_ = nullptr;
    bool narrow_ = false;
    QLabel* icon_ = nullptr;
    BusyIndicator* spinner_ = nullptr;
    RowTextLine* nameLabel_ = nullptr;
    QLabel* watchedBadge_ = nullptr;
    QLabel* photoCount_ = nullptr;
    QPushButton* splitButton_ = nullptr;
    QVBoxLayout* linesLayout_ = nullptr;
    QList<QWidget*> lineWidgets_;
    QList<JobStatusLine> lines_;

    QWidget* titleRow_ = nullptr;
    QWidget* titleReading_ = nullptr;
    QLineEdit* titleField_ = nullptr;

    QFrame* renameRow_ = nullptr;
    QLabel* pencil_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QPushButton* renameButton_ = nullptr;
    std::optional<QString> shownProposal_;
    bool renameRowShown_ = false;

    QPushButton* detailButton_ = nullptr;
    QPushButton* rerunButton_ = nullptr;
    QToolButton* removeButton_ = nullptr;
    QPushButton* previewButton_ = nullptr;
    QPushButton* calendarButton_ = nullptr;
    QToolButton* revealButton_ = nullptr;
    QPointer<QWidget> popover_;
    std::function<bool(const void*)> presents_;
};
