#pragma once
// The effect history window: totals over every recorded document, a legend
// for each figure, one row per document (newest first) and a way to clear it.
// Presented as a sheet over the main window; its entries are read each time
// it comes on screen.

#include "engine_bridge/history.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace HistoryTexts {
inline const QString title = QStringLiteral("オリスカの効果");
inline const QString close = QStringLiteral("閉じる");
inline const QString documents = QStringLiteral("文書");
inline const QString madeSearchable = QStringLiteral("検索可能にした字数");
inline const QString rebuilt = QStringLiteral("作り直した字数");
inline const QString corrected = QStringLiteral("うち誤読の修正(推定)");
inline const QString dictionary = QStringLiteral("辞書で確定修正");
inline const QString legend = QStringLiteral("各数字の意味");
inline const QString madeSearchableWhy =
    QStringLiteral("文字が入っていなかったスキャンPDFに文字を付け、初めて検索できるようにした量。");
inline const QString rebuiltWhy =
    QStringLiteral("もともと入っていた読みにくい文字を、正しく置き換えた量（読み順の直し＋誤読の直しを含む）。");
inline const QString correctedWhy =
    QStringLiteral("作り直した字数のうち、“誤読そのもの”を直したと見られる量（正解が無いので目安）。");
inline const QString dictionaryWhy = QStringLiteral("あなたの辞書で誤→正に直した量。推定ではなく確定の数字。");
inline const QString legendNote = QStringLiteral(
    "※ 文字が無いスキャンPDFは「検索可能に」、文字が入ったPDFは「作り直し」になります（書類ごとにどちらか）。");
inline const QString empty = QStringLiteral("まだ履歴がありません");
inline const QString emptyNote =
    QStringLiteral("PDFを変換すると、ここに「どれだけ読める・検索できるようになったか」が貯まります。");
inline const QString privacy = QStringLiteral("履歴はこのパソコンの中だけに保存され、外部には送信されません。");
inline const QString clear = QStringLiteral("履歴を消す");
inline const QString confirmTitle = QStringLiteral("効果の履歴をすべて消しますか？");
inline const QString confirmMessage = QStringLiteral("元に戻せません。辞書や、変換したPDFには影響しません。");
inline const QString clearAll = QStringLiteral("すべて消す");
inline const QString cancel = QStringLiteral("キャンセル");
inline const QString legendKey = QStringLiteral("historyLegendExpanded");
} // namespace HistoryTexts

class HistoryView : public QDialog {
    Q_OBJECT
public:
    // `onClose` runs when "閉じる" or Escape is pressed (and when the
    // window is closed otherwise).
    explicit HistoryView(std::function<void()> onClose = {}, QWidget* parent = nullptr);

    const QList<HistoryEntry>& entries() const { return entries_; }
    // Reads the history again and redraws (done on every show).
    void reload();
    // The labels of the total cells, in order, and their numbers as shown.
    QStringList totalLabels() const;
    QStringList totalNumbers() const;
    // The figure names of the legend, in order.
    QStringList legendNames() const;
    bool legendExpanded() const;
    void setLegendExpanded(bool expanded);
    // The clear confirmation's answer (true: "すべて消す").
    void answerClear(bool clearAll);
    QPushButton* clearButton() const { return clearButton_; }
    QWidget* emptyState() const { return emptyState_; }
    // The confirmation runner; tests replace it (default: a modal question).
    std::function<bool(QWidget*)> confirmClear;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void rebuild();
    QWidget* makeTotals();
    QWidget* makeLegend();
    QWidget* makeRows();
    QWidget* makeRow(const HistoryEntry& entry);

    std::function<void()> onClose_;
    QList<HistoryEntry> entries_;
    QVBoxLayout* body_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QStringList totalLabels_;
    QStringList totalNumbers_;
    QStringList legendNames_;
    QToolButton* legendToggle_ = nullptr;
    QWidget* legendBody_ = nullptr;
};
