#pragma once
// Drafts of calendar events and reminders made from the dates of a paper,
// and the confirmation request that gathers the drafts of one paper.
//
// Pure functions over plain values. A "calendar" here is a time zone: dates
// are Gregorian, read with the POSIX English rules and shown in Japanese.

#include "calendar/calendar_status.h"
#include "engine_bridge/found_dates.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <array>
#include <optional>

// Where a draft is written.
enum class 入れる先 { カレンダー, リマインダー };
inline constexpr std::array<入れる先, 2> 入れる先の全部{入れる先::カレンダー, 入れる先::リマインダー};
QString rawValue(入れる先 先);                         // "カレンダー", "リマインダー"
std::optional<入れる先> 入れる先FromRaw(const QString& raw); // exactly the two texts

// The alert of a draft.
enum class 予定の通知 { しない, 前日, 一時間前, 前日と一時間前 };
inline constexpr std::array<予定の通知, 4> 予定の通知の全部{予定の通知::しない, 予定の通知::前日, 予定の通知::一時間前,
                                                            予定の通知::前日と一時間前};
QString rawValue(予定の通知 通知);
std::optional<予定の通知> 予定の通知FromRaw(const QString& raw);

// One editable draft of a calendar event or reminder.
struct 予定の下書き {
    QUuid id = QUuid::createUuid();
    bool 入れる = true;                    // to be written; false once marked as entered before
    QString 種類;                          // the kind as read (予約, 期限, ...)
    enum 入れる先 入れる先 = ::入れる先::カレンダー;
    QString 件名;
    QDateTime 日;                          // start of the start's day
    bool 終日 = true;                      // the start had no time of day
    QDateTime 開始時刻;                    // for a whole day: 09:00 of that day
    bool 終わりあり = false;               // an explicit end was read
    QDateTime 終了時刻;                    // one hour after the start without a usable end
    QString 場所;
    QString メモ;
    enum 予定の通知 通知 = ::予定の通知::しない;
    std::optional<QString> 元の鍵;         // 件名 + "|" + the start text as read
    bool 前に入れた = false;               // the key was found in an entry log

    bool operator==(const 予定の下書き&) const = default;
};

// Which file an inbox request was read from: the file is deleted after the
// answer only while it is still that file (not one written in its place).
struct 受け箱のファイルの印 {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const 受け箱のファイルの印&) const = default;
};

// One paper's request to the user: of a converted or filed paper (jobID set)
// or of a file of the calendar inbox (jobID none).
struct 予定の確認 {
    QUuid id = QUuid::createUuid();
    std::optional<QUuid> jobID;
    QString 紙の名前;
    QList<予定の下書き> 下書き;            // never empty
    std::optional<QString> 受け箱のファイル; // the inbox file it came from
    std::optional<受け箱のファイルの印> 受け箱の印; // that file as it was read
    std::optional<QString> 要約;
    bool 書庫の紙 = false;                 // filed in the vault, or from the inbox
    std::optional<QString> 紙の題;         // the title the conversion read

    bool operator==(const 予定の確認&) const = default;
};

// Kinds whose drafts go to Reminders: 期限, 締切, 有効期限.
bool リマインダーにする種類(const QString& 種類);

// The time point of "yyyy-MM-dd" (the start of that day) or
// "yyyy-MM-dd'T'HH:mm" in `暦`, read strictly: any other form, or a day or
// time of day that does not exist on any clock (30 February, 24:00), gives
// none. A wall time skipped by a clock change is moved forward by the length
// of the gap; a repeated wall time is its first occurrence.
std::optional<QDateTime> 予定の日時を読む(const QString& text, const QTimeZone& 暦);

// The draft of one entry; none when its start cannot be read.
std::optional<予定の下書き> 予定の下書きを作る(const 見つけた予定& entry, const QString& メモ, const QTimeZone& 暦);

// The request for the dates a conversion read: one draft per readable entry,
// drafted in `暦` (the user's time zone unless a test gives one); none when
// no entry gives a draft. `紙のファイル` names the paper (its last path
// component becomes 紙の名前).
std::optional<予定の確認> 予定の確認を作る(const 変換で読んだ予定& 読んだ, const QUuid& jobID, const QString& 紙のファイル,
                                         const QTimeZone& 暦 = QTimeZone::systemTimeZone());

// The memo of a draft: the trimmed summary under its heading and the vault
// PDF line, separated by an empty line; "" when there is neither.
QString 予定のメモを作る(const std::optional<QString>& 要約, const std::optional<QString>& 書庫のPDF);

// The first non-empty piece of `name` split at "_"; the name itself when
// there is none.
QString 書庫の紙の題(const QString& name);

// The draft's date line: "2025年4月1日（火）　終日", "2025年4月1日（火）　9:30〜10:00".
QString 日時の文(const 予定の下書き& draft, const QTimeZone& 暦);

// A draft added by hand: a whole-day event of the kind "手で足した予定" on
// `day`, alerted the day before, keeping 09:00 to 10:00 for when it is made
// timed (`fallback` as the start when the zone has no 09:00 that day); no
// key, so it is never logged or marked as entered before.
予定の下書き 手で足す下書き(const QDate& day, const QTimeZone& zone, const QDateTime& fallback, const QString& 件名,
                            const QString& メモ);

// The wall time `time` on `day` in `zone`: the first of repeated times; a
// time skipped by a clock change gives the first valid time after the gap.
// Invalid only when the day is.
QDateTime 壁時計の次の時刻(const QDate& day, const QTime& time, const QTimeZone& zone);
