#pragma once
// The window that offers the corrections put into a PDF as pairs for the
// misreading dictionary: the user ticks the pairs to keep, sees which would
// replace an entry or change a single character, and adds them to the shared
// dictionary, which later conversions apply. It never touches the PDF.

#include "review/corrections_model.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class DictionaryStore;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace RegisterTexts {
inline const QString title = QStringLiteral("辞書にも登録");
inline const QString lead = QStringLiteral(
    "同じ読み違いを、次に変換する紙から自動で直します。確かめて、登録するものにだけチェックを入れてください。");
inline const QString dictionaryOff =
    QStringLiteral("いまは設定で辞書を切ってあります。登録はできますが、切ってある間は効きません。");
inline const QString oneCharacter =
    QStringLiteral("1文字の置換です。本文の他の場所もつられて変わることがあります（登録はできます）。");
inline const QString notRegistered = QStringLiteral("\nそのため、登録していません。辞書の画面で確かめてください。");
inline const QString registeredSuffix = QStringLiteral("件を辞書に登録しました。次に変換する紙から効きます。");
inline const QString close = QStringLiteral("閉じる");
inline const QString cancel = QStringLiteral("やめる");
inline const QString add = QStringLiteral("登録する");
// "いまの辞書では、<誤> を <今の正> に直しています。登録すると、こちらに置き換わります。"
QString replaces(const QString& wrong, const QString& currentRight);
} // namespace RegisterTexts

class RegisterDictionaryWindow : public QDialog {
    Q_OBJECT
public:
    // `pairs` in the order offered; `onClose` runs when "閉じる"/"やめる" or
    // Escape closes the window.
    RegisterDictionaryWindow(QList<辞書の組> pairs, DictionaryStore& store, std::function<void()> onClose,
                             QWidget* parent = nullptr);

    // "登録する".
    void registerTicked();

    // --- For tests ---
    QList<QCheckBox*> boxes() const { return boxes_; }
    QPushButton* registerButton() const { return register_; }
    QPushButton* closeButton() const { return close_; }
    QLabel* doneText() const { return done_; }
    QLabel* failureText() const { return failure_; }
    // The notes shown under pair `index`.
    QStringList notesOf(int index) const;

    void reject() override;

private:
    static QString keyOf(const 辞書の組& pair) { return pair.誤 + QChar(0) + pair.正; }
    void refresh();

    QList<辞書の組> pairs_;
    DictionaryStore& store_;
    std::function<void()> onClose_;
    QSet<QString> 選んだ;
    std::optional<QString> 済んだ;
    std::optional<QString> 登録できない;

    QLabel* offNote_ = nullptr;
    QList<QCheckBox*> boxes_;
    QList<QLabel*> replaceNotes_;
    QList<QLabel*> oneCharacterNotes_;
    QLabel* done_ = nullptr;
    QLabel* failure_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* register_ = nullptr;
};
