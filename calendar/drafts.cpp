/*
 * Turns entries found in a paper into editable drafts and puts drafts and results into Japanese
 * text. 予定の確認を作る runs each entry through 予定の下書きを作る, which reads its date texts with 予定の日時を読む;
 * drafts added by hand take a separate path. Both paths rest on resolveWallTime, which turns a
 * local date and time into an instant even where clocks change. Nothing here keeps state, and the
 * time zone is always passed in.
 */
#include "calendar/drafts.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <set>

QString rawValue(入れる先 先)
{
    switch (先) {
    case 入れる先::カレンダー:
        return QStringLiteral("カレンダー");
    case 入れる先::リマインダー:
        return QStringLiteral("リマインダー");
    }
    return {};
}

std::optional<入れる先> 入れる先FromRaw(const QString& raw)
{
    // Compares against rawValue itself, so the two directions cannot drift apart; unknown text
    // gives none.
    for (auto 先 : 入れる先の全部)
        if (rawValue(先) == raw)
            return 先;
    return std::nullopt;
}

QString rawValue(予定の通知 通知)
{
    switch (通知) {
    case 予定の通知::しない:
        return QStringLiteral("しない");
    case 予定の通知::前日:
        return QStringLiteral("前日");
    case 予定の通知::一時間前:
        return QStringLiteral("一時間前");
    case 予定の通知::前日と一時間前:
        return QStringLiteral("前日と一時間前");
    }
    return {};
}

std::optional<予定の通知> 予定の通知FromRaw(const QString& raw)
{
    for (auto 通知 : 予定の通知の全部)
        if (rawValue(通知) == raw)
            return 通知;
    return std::nullopt;
}

bool リマインダーにする種類(const QString& 種類)
{
    return 種類 == u"期限" || 種類 == u"締切" || 種類 == u"有効期限";
}

namespace {

// What to do with a wall time that a clock change skips. If clocks jump from 2:00 to 3:00, 2:30
// becomes 3:30 under the first rule and 3:00 under the second.
enum class 隙間では { 隙間の分だけ進める, 次の時刻 };

// The UTC offsets that `zone` uses around the wall time `wall` (a wall time
// written as if it were UTC); two entries near a clock change.
std::set<int> offsetsAround(const QDateTime& wall, const QTimeZone& zone)
{
    std::set<int> offsets;
    // The wall time read as UTC is off by less than a day from the real instant, so samples up to
    // two days either side catch the offsets before and after a nearby change. The set sorts them
    // and drops repeats.
    for (qint64 days : {-2, -1, 0, 1, 2})
        offsets.insert(zone.offsetFromUtc(wall.addSecs(days * 86400)));
    return offsets;
}

QDateTime resolveWallTime(const QDate& day, const QTime& time, const QTimeZone& zone, 隙間では gapRule)
{
    if (!day.isValid() || !time.isValid())
        return {};
    const QDateTime wall(day, time, Qt::UTC);
    const std::set<int> offsets = offsetsAround(wall, zone);
    // Every offset under which this wall time really occurs; the earliest
    // instant is the first of repeated times.
    std::optional<QDateTime> first;
    // An offset counts only if the zone really uses it at the resulting instant. When New York
    // sets clocks back, 1:30 occurs at 05:30 UTC (offset -4 h) and at 06:30 UTC (-5 h); both pass,
    // and the earlier is kept.
    for (int offset : offsets) {
        const QDateTime instant = wall.addSecs(-offset);
        if (zone.offsetFromUtc(instant) == offset && (!first || instant < *first))
            first = instant;
    }
    if (first)
        return first->toTimeZone(zone);
    // Skipped by a clock change: between the instants the two offsets give.
    const int before = *offsets.begin();
    const int after = *offsets.rbegin();
    if (gapRule == 隙間では::次の時刻) {
        // In the same example the search starts just before 06:30 UTC and finds the change at
        // 07:00, no later than 07:30, so the result is 3:00. Without a change in that span, the
        // time is shifted by the gap as under the other rule.
        const QTimeZone::OffsetData change = zone.nextTransition(wall.addSecs(-after - 1));
        if (change.atUtc.isValid() && change.atUtc <= wall.addSecs(-before))
            return change.atUtc.toTimeZone(zone);
    }
    return wall.addSecs(-before).toTimeZone(zone);
}

const QRegularExpression& dateTextPattern()
{
    // Accepts "2025-04-01" and "2025-04-01T09:30", but no seconds and no zone suffix.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})(?:T([0-9]{2}):([0-9]{2}))?$"));
    return pattern;
}

} // namespace

QDateTime 壁時計の次の時刻(const QDate& day, const QTime& time, const QTimeZone& zone)
{
    return resolveWallTime(day, time, zone, 隙間では::次の時刻);
}

std::optional<QDateTime> 予定の日時を読む(const QString& text, const QTimeZone& 暦)
{
    const QRegularExpressionMatch m = dateTextPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate day(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern checks only digits, so a date such as 2025-02-30 is turned away here.
    if (!day.isValid())
        return std::nullopt;
    if (!m.hasCaptured(4)) {
        // The start of the day (the first valid time when midnight is skipped).
        const QDateTime start = resolveWallTime(day, QTime(0, 0), 暦, 隙間では::次の時刻);
        return start.isValid() ? std::optional(start) : std::nullopt;
    }
    const int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt();
    if (hour > 23 || minute > 59)
        return std::nullopt;
    const QDateTime at = resolveWallTime(day, QTime(hour, minute), 暦, 隙間では::隙間の分だけ進める);
    return at.isValid() ? std::optional(at) : std::nullopt;
}

std::optional<予定の下書き> 予定の下書きを作る(const 見つけた予定& entry, const QString& メモ, const QTimeZone& 暦)
{
    const std::optional<QDateTime> start = 予定の日時を読む(entry.開始, 暦);
    if (!start)
        return std::nullopt;
    // The pattern allows a T only together with a time, so its presence is enough to tell a timed
    // entry from a whole day.
    const bool timed = entry.開始.contains(u'T');

    予定の下書き d;
    d.入れる = true;
    d.前に入れた = false;
    d.種類 = entry.種類;
    d.件名 = entry.件名;
    d.入れる先 = リマインダーにする種類(entry.種類) ? 入れる先::リマインダー : 入れる先::カレンダー;
    const QDate day = start->toTimeZone(暦).date();
    // 日 holds the start of the day even for a timed entry; the time itself is in 開始時刻.
    d.日 = resolveWallTime(day, QTime(0, 0), 暦, 隙間では::次の時刻);
    d.終日 = !timed;
    if (timed) {
        d.開始時刻 = *start;
        std::optional<QDateTime> end;
        if (entry.終了)
            end = 予定の日時を読む(*entry.終了, 暦);
        // An unreadable end, or one not after the start, is dropped: a start at 14:00 with an end
        // at 13:00 gets 終わりあり off and 15:00 as a ready value. A date-only end reads as the start
        // of that day, so on the same day it is dropped too.
        if (end && *end > *start) {
            d.終わりあり = true;
            d.終了時刻 = *end;
        } else {
            d.終わりあり = false;
            d.終了時刻 = d.開始時刻.addSecs(3600);
        }
    } else {
        // A whole-day draft still carries 9:00 to 10:00, so it has usable times if the user turns
        // 終日 off.
        const QDateTime nine = resolveWallTime(day, QTime(9, 0), 暦, 隙間では::次の時刻);
        d.開始時刻 = nine.isValid() ? nine : *start;
        d.終わりあり = false;
        d.終了時刻 = d.開始時刻.addSecs(3600);
    }
    d.場所 = entry.場所.value_or(QString());
    d.メモ = メモ;
    d.通知 = timed ? 予定の通知::前日と一時間前 : 予定の通知::前日;
    // Built from the entry as found, for example "会議|2025-04-01T10:00", so later edits to the
    // draft do not change the key.
    d.元の鍵 = entry.件名 + u'|' + entry.開始;
    return d;
}

予定の下書き 手で足す下書き(const QDate& day, const QTimeZone& zone, const QDateTime& fallback, const QString& 件名,
                            const QString& メモ)
{
    予定の下書き d;
    d.入れる = true;
    d.種類 = QStringLiteral("手で足した予定");
    d.入れる先 = 入れる先::カレンダー;
    d.件名 = 件名;
    d.日 = resolveWallTime(day, QTime(0, 0), zone, 隙間では::次の時刻);
    d.終日 = true;
    const QDateTime nine = resolveWallTime(day, QTime(9, 0), zone, 隙間では::次の時刻);
    d.開始時刻 = nine.isValid() ? nine : fallback;
    d.終わりあり = false;
    d.終了時刻 = d.開始時刻.addSecs(3600);
    d.場所 = QString();
    d.メモ = メモ;
    d.通知 = 予定の通知::前日;
    // Without a key, saving this draft leaves no trace in the entry log.
    d.元の鍵 = std::nullopt;
    d.前に入れた = false;
    return d;
}

std::optional<予定の確認> 予定の確認を作る(const 変換で読んだ予定& 読んだ, const QUuid& jobID, const QString& 紙のファイル,
                                         const QTimeZone& 暦)
{
    QList<予定の下書き> drafts;
    // An entry whose start cannot be read is left out and the others stay; only when none remain
    // is there no request.
    for (const 見つけた予定& entry : 読んだ.予定)
        if (auto d = 予定の下書きを作る(entry, QString(), 暦))
            drafts << *d;
    if (drafts.isEmpty())
        return std::nullopt;
    予定の確認 request;
    request.jobID = jobID;
    request.紙の名前 = QFileInfo(紙のファイル).fileName();
    request.下書き = drafts;
    request.書庫の紙 = false;
    request.紙の題 = 読んだ.題;
    return request;
}

QString 予定のメモを作る(const std::optional<QString>& 要約, const std::optional<QString>& 書庫のPDF)
{
    QStringList parts;
    if (要約) {
        // A summary of nothing but spaces adds no heading. With neither part the memo is an empty
        // string.
        const QString trimmed = 要約->trimmed();
        if (!trimmed.isEmpty())
            parts << QStringLiteral("PDFの要約（AIの下書き・原本で確かめてください）：\n") + trimmed;
    }
    if (書庫のPDF && !書庫のPDF->isEmpty())
        parts << QStringLiteral("Obsidian書庫のPDF：") + *書庫のPDF;
    return parts.join(QStringLiteral("\n\n"));
}

QString 書庫の紙の題(const QString& name)
{
    // "請求書_2024.pdf" gives "請求書". A name without an underscore comes back whole, extension
    // included, and so does one made only of underscores.
    const QStringList pieces = name.split(u'_', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? name : pieces.first();
}

QString 日時の文(const 予定の下書き& draft, const QTimeZone& 暦)
{
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    const QDate day = draft.日.toTimeZone(暦).date();
    QString text = japanese.toString(day, QStringLiteral("yyyy年M月d日（ddd）"));
    const bool event = draft.入れる先 == 入れる先::カレンダー;
    if (draft.終日)
        return event ? text + QStringLiteral("　終日") : text;
    text += u'　' + draft.開始時刻.toTimeZone(暦).toString(QStringLiteral("H:mm"));
    if (event && draft.終わりあり)
        text += u'〜' + draft.終了時刻.toTimeZone(暦).toString(QStringLiteral("H:mm"));
    return text;
}

QString 入れた数の文(int カレンダー, int リマインダー)
{
    const bool events = カレンダー >= 1;
    const bool reminders = リマインダー >= 1;
    if (!events && !reminders)
        return QStringLiteral("予定はカレンダーにもリマインダーにも入れませんでした");
    if (!events)
        return QStringLiteral("リマインダーに入れました（%1件）").arg(リマインダー);
    if (!reminders)
        return QStringLiteral("カレンダーに入れました（%1件）").arg(カレンダー);
    return QStringLiteral("カレンダーに%1件、リマインダーに%2件入れました").arg(カレンダー).arg(リマインダー);
}

QString カレンダーの様子の文(const カレンダーの様子& 様子)
{
    using namespace カレンダーの様子の場合;
    if (const auto* before = std::get_if<聞く前>(&様子))
        return QStringLiteral("予定が%1件見つかりました（このあと、カレンダーかリマインダーに入れるか聞きます）").arg(before->件数);
    if (const auto* entered = std::get_if<入れた>(&様子))
        return 入れた数の文(entered->カレンダー, entered->リマインダー);
    if (const auto* failed = std::get_if<入れられなかった>(&様子))
        return failed->文;
    // Reached by a sheet closed without entering anything; the text matches what 入れた数の文 gives for
    // two zero counts.
    return QStringLiteral("予定はカレンダーにもリマインダーにも入れませんでした");
}
