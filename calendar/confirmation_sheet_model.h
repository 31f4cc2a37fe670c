#pragma once
// The state and actions of the calendar confirmation sheet: the editable
// drafts of one paper, the message above the buttons, the target whose
// access was refused, and whether a write is running. The sheet's widgets
// are functions of these fields (calendar/views/confirmation_sheet.h).
//
// The sheet ends by handing exactly one カレンダーの様子 to `閉じる`:
// 入れた after a full write, 入れられなかった after a write that stopped part
// way, 入れなかった when the user enters nothing. Every other write result
// keeps the sheet open with its message. The request's own drafts are never
// changed; the edits live only here.
//
// A main-thread object; the store writes on the file-work pool.

#include "calendar/calendar_store.h"
#include "calendar/calendar_status.h"
#include "calendar/drafts.h"
#include "foundation/observed.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

class CalendarSheetModel : public QObject {
    Q_OBJECT
public:
    using Close = std::function<void(const カレンダーの様子&)>;
    using StoreFactory = std::function<std::shared_ptr<CalendarStore>()>;

    struct Options {
        StoreFactory store;                           // a new store for each write
        QTimeZone zone = QTimeZone::systemTimeZone(); // the user's calendar
        QString entryLog;                             // default: 入れた予定のログ()
        std::function<QDateTime()> now;               // default: the current time
    };

    CalendarSheetModel(予定の確認 確認, int 残り, Close 閉じる, Options options, QObject* parent = nullptr);

    const 予定の確認& 確認() const { return 確認_; }
    int 残り() const { return 残り_; }
    const QTimeZone& zone() const { return options_.zone; }

    Observed<QList<予定の下書き>> 下書き;
    Observed<std::optional<QString>> 知らせ;
    Observed<std::optional<入れる先>> 許可が要る先;
    Observed<bool> 書いている;

    // The drafts to be written, in list order.
    QList<予定の下書き> 選んだ下書き() const;
    // Not writing, something chosen, and every chosen draft writable.
    bool 入れられる() const;
    // Why the draft at `index` cannot be written; none when it can, or when
    // it is not chosen.
    std::optional<下書きの誤り> 誤り(int index) const;
    // Whether the card at `index` shows its checkbox: more than one draft,
    // or a draft entered before.
    bool チェックを出す(int index) const;

    // Edits the draft at `index`.
    void 変える(int index, const std::function<void(予定の下書き&)>& change);
    // The 終日 checkbox: keeps the alert among the options of the new state.
    void 終日にする(int index, bool 終日);
    // The alerts offered for a whole-day or timed draft, and their labels.
    static QList<予定の通知> 通知の選択肢(bool 終日);
    static QString 通知の名前(予定の通知 通知, bool 終日);

    // "予定を1件足す": a whole-day event on the last draft's day.
    void 下書きを足す();
    // "この内容で入れる": writes the chosen drafts.
    void 書き込みを始める();
    // "入れない": closes with 入れなかった, writing and logging nothing.
    void 入れない();
    // A write ended (the keys of what it saved are already logged): closes
    // when anything was saved, else shows why and stays open.
    void 書いた結果を受ける(const 書いた結果& result);
    // "設定を開く": asks the hook to show where access to 許可が要る先 is granted.
    void 許可の設定を開く();

    // Shows the page where access to a target is granted.
    std::function<void(入れる先)> openAccessSettings;

    // Whether 閉じる was called.
    bool closed() const { return closed_; }

Q_SIGNALS:
    // 閉じる was called.
    void finished();

private:
    void close(const カレンダーの様子& result);

    予定の確認 確認_;
    int 残り_;
    Close 閉じる_;
    Options options_;
    bool closed_ = false;
};
