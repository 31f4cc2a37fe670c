#pragma once
// The calendar confirmation sheet: for one paper, its dates as editable
// cards (where each goes, subject, day, time, place, memo, alert), a button
// to add one by hand, and "この内容で入れる" / "入れない". The widgets follow
// CalendarSheetModel's fields; every control writes through the model.
//
// Escape and the window's close button act as "入れない" and do nothing
// while a write is running. The sheet closes itself once the model has
// handed back its result.

#include "calendar/confirmation_sheet_model.h"

#include <QDialog>
#include <QFrame>
#include <QList>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;
class QVBoxLayout;
class QWidget;
class SegmentedBar;

namespace CalendarSheetTexts {
inline const QString header = QStringLiteral("この紙の予定を、カレンダーかリマインダーに入れます");
inline const QString explain = QStringLiteral("入れる前に、件名や日時・メモを直せます。チェックを外した予定は入れません。");
inline const QString where = QStringLiteral("カレンダーは「デフォルトカレンダー」に、リマインダーは「デフォルトのリスト」に入ります。");
inline const QString addOne = QStringLiteral("予定を1件足す");
inline const QString openSettings = QStringLiteral("設定を開く");
inline const QString dontEnter = QStringLiteral("入れない");
inline const QString enter = QStringLiteral("この内容で入れる");
inline const QString entering = QStringLiteral("入れています…");
inline const QString chosen = QStringLiteral("この予定を入れる");
inline const QString enteredBefore = QStringLiteral("この予定は、前にもカレンダーかリマインダーに入れています（同じ紙をもう一度読み込んだようです）。もう一度入れるときは、チェックを入れてください。");
// "このあと、ほかに<n>枚の紙の予定をお聞きします。"
QString more(int 残り);
} // namespace CalendarSheetTexts

// One draft's card.
class DraftCard : public QFrame {
    Q_OBJECT
public:
    DraftCard(CalendarSheetModel& model, int index, QWidget* parent = nullptr);
    // Re-reads the draft (values that did not change are left alone, so the
    // field being typed in keeps its cursor).
    void refresh();

    QCheckBox* chosenBox() const { return chosen_; }
    QLabel* kindLabel() const { return kind_; }
    QLabel* enteredBeforeNote() const { return before_; }
    QWidget* fields() const { return grid_; }
    SegmentedBar* targetPicker() const { return target_; }
    QLineEdit* subjectField() const { return subject_; }
    QDateEdit* dayField() const { return day_; }
    QCheckBox* wholeDayBox() const { return wholeDay_; }
    QWidget* timeRow() const { return timeRow_; }
    QTimeEdit* startField() const { return start_; }
    QCheckBox* endBox() const { return hasEnd_; }
    QTimeEdit* endField() const { return end_; }
    QLineEdit* placeField() const { return place_; }
    QPlainTextEdit* memoField() const { return memo_; }
    QComboBox* alertPicker() const { return alert_; }
    QLabel* dateLine() const { return dateLine_; }
    QLabel* errorLine() const { return error_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void restyle();
    void fitMemo();
    const 予定の下書き& draft() const;

    CalendarSheetModel& model_;
    int index_;
    QCheckBox* chosen_ = nullptr;
    QLabel* kind_ = nullptr;
    QLabel* before_ = nullptr;
    QWidget* grid_ = nullptr;
    SegmentedBar* target_ = nullptr;
    QLabel* dayLabel_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QDateEdit* day_ = nullptr;
    QCheckBox* wholeDay_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QWidget* timeRow_ = nullptr;
    QTimeEdit* start_ = nullptr;
    QLabel* from_ = nullptr;
    QCheckBox* hasEnd_ = nullptr;
    QTimeEdit* end_ = nullptr;
    QLabel* until_ = nullptr;
    QLineEdit* place_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QComboBox* alert_ = nullptr;
    QWidget* dateRow_ = nullptr;
    QLabel* dateLineTitle_ = nullptr;
    QLabel* dateLine_ = nullptr;
    QLabel* error_ = nullptr;
};

class CalendarConfirmationSheet : public QDialog {
    Q_OBJECT
public:
    // `store`: the calendar store of each write (default: the application's
    // iCalendar store, asking the user's consent over this sheet).
    // `openAccessSettings`: shows where access is granted ("設定を開く").
    CalendarConfirmationSheet(予定の確認 確認, int 残り, CalendarSheetModel::Close 閉じる, QWidget* parent = nullptr,
                              CalendarSheetModel::StoreFactory store = {},
                              std::function<void(入れる先)> openAccessSettings = {});

    CalendarSheetModel& model() { return *model_; }
    QList<DraftCard*> cards() const { return cards_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* enterButton() const { return enter_; }
    QLabel* messageLine() const { return message_; }
    QLabel* moreLine() const { return more_; }

    // Escape and the close button: "入れない", nothing while writing.
    void reject() override;

private:
    void syncCards();
    void refreshFooter();
    void restyle();

    CalendarSheetModel* model_;
    QVBoxLayout* cardColumn_ = nullptr;
    QList<DraftCard*> cards_;
    QLabel* icon_ = nullptr;
    QList<QLabel*> greyTexts_;
    QLabel* more_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* settings_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* enter_ = nullptr;
};

using 予定の確認シート = CalendarConfirmationSheet;
using 予定の札 = DraftCard;
