#pragma once
// Writing confirmed drafts into the user's calendar and reminder list.
//
// Two steps: 書き込む予定を作る turns one draft into a record ready for the
// store (or says why it cannot be written), and 予定を書く obtains access
// for the targets the records need, finds the default calendar and list,
// and saves the records one by one in order, stopping at the first failure.
// The store itself is an interface (CalendarStore): the application's is the
// iCalendar folder store of ics_calendar_store.h, tests script their own.

#include "calendar/drafts.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <variant>

// One record to be saved.
struct 書き込む予定 {
    enum 入れる先 入れる先 = ::入れる先::カレンダー;
    QString 件名;                   // trimmed, never empty
    QDateTime 開始;                 // start of the event, or the reminder's due moment
    QDateTime 終了;                 // equal to 開始 for reminders, events without an end and whole days
    bool 終日 = false;
    std::optional<QString> 場所;    // trimmed; none when that leaves nothing
    std::optional<QString> メモ;    // trimmed; none when that leaves nothing
    QList<double> 通知の秒;         // alarm offsets relative to 開始, negative = before
    QTimeZone 暦;                   // the time zone the record was made in

    bool operator==(const 書き込む予定&) const = default;

    // The notes of a reminder: "場所：" + place, then the memo, one per line;
    // none when there is neither.
    std::optional<QString> メモ欄の文() const;
};

// Why a draft cannot be written; the subject check comes first.
enum class 下書きの誤り { 件名が空, 終わりが始まりより前 };

// The text the confirmation sheet shows for `誤り`.
QString 下書きの誤りの文(下書きの誤り 誤り);

// The record of `draft` in `暦`, or why it cannot be written. Pure and cheap.
std::variant<書き込む予定, 下書きの誤り> 書き込む予定を作る(const 予定の下書き& draft, const QTimeZone& 暦);

// The outcome of one 予定を書く call.
namespace 書いた結果の場合 {
// Every record was saved.
struct 書けた {
    int カレンダー = 0;
    int リマインダー = 0;
    bool operator==(const 書けた&) const = default;
};
// No write access for that target; nothing was saved.
struct 許可がない {
    入れる先 先 = 入れる先::カレンダー;
    bool operator==(const 許可がない&) const = default;
};
// No default calendar (カレンダー) or reminder list (リマインダー); nothing was saved.
struct 入れ先がない {
    入れる先 先 = 入れる先::カレンダー;
    bool operator==(const 入れ先がない&) const = default;
};
// A save failed; these were saved before it and stay saved.
struct 途中で失敗 {
    int カレンダー = 0;
    int リマインダー = 0;
    QString 理由; // what the failed save said, for the user; empty when unknown
    bool operator==(const 途中で失敗&) const = default;
};
} // namespace 書いた結果の場合

using 書いた結果 = std::variant<書いた結果の場合::書けた, 書いた結果の場合::許可がない, 書いた結果の場合::入れ先がない,
                                書いた結果の場合::途中で失敗>;

// The user text of a result; none for 書けた.
std::optional<QString> 書いた結果の文(const 書いた結果& result);

// Access to events or reminders, as the store reports it.
enum class 許可の様子 {
    未定,         // not asked yet
    制限,         // an administrator's setting forbids it
    拒否,         // the user refused
    全部,         // full access
    書き込みだけ, // may add, may not read
};

// A calendar store: access per target, the default collection per target,
// and saving. A store is made for one 予定を書く call.
class CalendarStore {
public:
    virtual ~CalendarStore() = default;
    // The access state of `先`, asked anew each time.
    virtual 許可の様子 authorizationStatus(入れる先 先) = 0;
    // Asks the user for access (write-only for events, full for reminders):
    // true when granted. False, or an exception, is a refusal.
    virtual QCoro::Task<bool> requestAccess(入れる先 先) = 0;
    // The default calendar for new events, or the default reminder list;
    // none when the store has none.
    virtual std::optional<QString> defaultCollection(入れる先 先) = 0;
    // Saves one record into `collection`, committed at once; raises on
    // failure. Called off the GUI thread, one call at a time.
    virtual void save(const 書き込む予定& record, const QString& collection) = 0;
};

// Writes `records` in order through `store`: every access check and
// default collection first (events before reminders), then the saves on the
// file-work pool. Never raises.
QCoro::Task<書いた結果> 予定を書く(QList<書き込む予定> records, std::shared_ptr<CalendarStore> store);
