/*
 * Checks calendar drafts, turns them into records, saves those through a CalendarStore and words
 * the outcome for the user. A draft passes validation first and comes out as a record or an error.
 * The save coroutine then settles permission and destination for each target in use, and only
 * afterwards saves on the file work pool. Its result variant goes to the message function, which
 * gives no text on success.
 */
#include "calendar/calendar_store.h"

#include "engine_bridge/engine_errors.h"
#include "foundation/errors.h"
#include "foundation/file_work_pool.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include <set>
#include <typeinfo>

#include <cxxabi.h>

namespace {

QString targetName(入れる先 先)
{
    return rawValue(先); // "カレンダー", "リマインダー"
}

std::optional<QString> trimmedOrNone(const QString& text)
{
    // Text of blanks only becomes none, so the notes never get a place label with nothing behind
    // it.
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional(t);
}

// The wall time of `time`'s hour and minute on `day`; `day`'s start when the
// zone has no such time.
QDateTime timeOnDay(const QDate& day, const QDateTime& time, const QDateTime& dayStart, const QTimeZone& zone)
{
    // Only the hour and minute survive: 14:30:45 becomes 14:30:00, and the date inside the given
    // time is ignored in favour of the day passed in.
    const QTime t = time.toTimeZone(zone).time();
    const QDateTime at = 壁時計の次の時刻(day, QTime(t.hour(), t.minute()), zone);
    return at.isValid() ? at : dayStart;
}

// The unqualified type name of an exception, for diagnostics.
QString errorTypeName(const std::exception_ptr& error)
{
    try {
        // Rethrowing is the way to get back the type behind an exception_ptr; the pointer must not
        // be null.
        std::rethrow_exception(error);
    } catch (const OriscaError& e) {
        return e.typeName();
    } catch (const std::exception& e) {
        int status = 0;
        // The demangler allocates its result with malloc, hence std::free below, which also
        // accepts null. If demangling fails, the raw type name is used.
        char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
        std::free(demangled);
        const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
        return colons >= 0 ? name.mid(colons + 2) : name;
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

// Carries the result from the pool thread back to the coroutine. The counts cover the saves that
// succeeded before a failure.
struct SaveOutcome {
    int カレンダー = 0;
    int リマインダー = 0;
    bool failed = false;
    QString reason;
};

} // namespace

std::optional<QString> 書き込む予定::メモ欄の文() const
{
    QStringList parts;
    if (場所)
        parts << QStringLiteral("場所：") + *場所;
    if (メモ)
        parts << *メモ;
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u'\n');
}

QString 下書きの誤りの文(下書きの誤り 誤り)
{
    switch (誤り) {
    case 下書きの誤り::件名が空:
        return QStringLiteral("件名が空です。件名を入れてください。");
    case 下書きの誤り::終わりが始まりより前:
        return QStringLiteral("終わりの時刻が、始まりの時刻より前になっています。");
    }
    return {};
}

std::variant<書き込む予定, 下書きの誤り> 書き込む予定を作る(const 予定の下書き& draft, const QTimeZone& 暦)
{
    const QString subject = draft.件名.trimmed();
    if (subject.isEmpty())
        return 下書きの誤り::件名が空;
    // The date depends on the zone: an instant at 20:00 UTC is already 05:00 of the next day in
    // Tokyo.
    const QDate day = draft.日.toTimeZone(暦).date();
    QDateTime dayStart = 壁時計の次の時刻(day, QTime(0, 0), 暦);

    書き込む予定 r;
    r.入れる先 = draft.入れる先;
    r.件名 = subject;
    r.場所 = trimmedOrNone(draft.場所);
    r.メモ = trimmedOrNone(draft.メモ);
    r.暦 = 暦;
    if (draft.終日) {
        r.開始 = r.終了 = dayStart;
        r.終日 = true;
    } else {
        r.開始 = timeOnDay(day, draft.開始時刻, dayStart, 暦);
        r.終了 = r.開始;
        // Reminders and events without an end keep the end equal to the start, and skip the order
        // check.
        if (draft.入れる先 == 入れる先::カレンダー && draft.終わりあり) {
            // Always on the same day: an end at or before the start is an error,
            // never an end on the next day.
            r.終了 = timeOnDay(day, draft.終了時刻, dayStart, 暦);
            // Both times were cut to the minute, so 10:00:10 to 10:00:50 compares as equal and is
            // refused.
            if (r.終了 <= r.開始)
                return 下書きの誤り::終わりが始まりより前;
        }
        r.終日 = false;
    }
    // A whole day starts at midnight: 15 hours before is 09:00 of the day before.
    switch (draft.通知) {
    // Offsets are seconds relative to the start, negative meaning earlier: -86400 is one day,
    // -3600 one hour.
    case 予定の通知::しない:
        break;
    case 予定の通知::前日:
        r.通知の秒 = {r.終日 ? -54000.0 : -86400.0};
        break;
    case 予定の通知::一時間前:
        // A whole-day entry gets no notification for this choice, and the combined choice below
        // leaves it just the day-before one.
        if (!r.終日)
            r.通知の秒 = {-3600.0};
        break;
    case 予定の通知::前日と一時間前:
        r.通知の秒 = r.終日 ? QList<double>{-54000.0} : QList<double>{-86400.0, -3600.0};
        break;
    }
    return r;
}

std::optional<QString> 書いた結果の文(const 書いた結果& result)
{
    using namespace 書いた結果の場合;
    if (std::holds_alternative<書けた>(result))
        return std::nullopt;
    if (const auto* denied = std::get_if<許可がない>(&result)) {
        const QString x = targetName(denied->先);
        return x + QStringLiteral("に書き込む許可がありません。設定（Ctrl+,）の「予定」→「") + x
            + QStringLiteral("」で、オリスカを許可してください。");
    }
    if (const auto* missing = std::get_if<入れ先がない>(&result)) {
        if (missing->先 == 入れる先::カレンダー)
            return QStringLiteral("書き込めるカレンダーが見つかりませんでした。お使いのカレンダーアプリで、カレンダーが1つ以上あるか確かめてください。");
        return QStringLiteral("書き込めるリストが見つかりませんでした。お使いのリマインダーアプリで、リストが1つ以上あるか確かめてください。");
    }
    const auto& partial = std::get<途中で失敗>(result);
    // With nothing saved, the message gives the reason, or a request to try again when there is
    // none. Otherwise it first states what was entered, since those entries remain.
    if (partial.カレンダー + partial.リマインダー <= 0)
        return QStringLiteral("入れられませんでした。")
            + (partial.理由.isEmpty() ? QStringLiteral("もう一度お試しください。") : partial.理由);
    return 入れた数の文(partial.カレンダー, partial.リマインダー) + QStringLiteral("が、残りは入れられませんでした。")
        + partial.理由;
}

// The list and the store are taken by value because the coroutine outlives its first suspension;
// references could dangle by the time it resumes.
QCoro::Task<書いた結果> 予定を書く(QList<書き込む予定> records, std::shared_ptr<CalendarStore> store)
{
    using namespace 書いた結果の場合;
    // A set, so that a target is checked once however many records use it, and permission is not
    // requested for a target without records.
    std::set<入れる先> targets;
    for (const 書き込む予定& r : records)
        targets.insert(r.入れる先);

    // Every check before the first save: a missing permission or collection
    // never leaves part of the list saved. Events come first.
    QList<QString> collections(2);
    for (入れる先 先 : 入れる先の全部) {
        if (!targets.count(先))
            continue;
        const 許可の様子 status = store->authorizationStatus(先);
        // Write-only access is enough for events; reminders need full access.
        const bool enough = status == 許可の様子::全部
            || (status == 許可の様子::書き込みだけ && 先 == 入れる先::カレンダー);
        if (!enough) {
            // The user is asked only while the permission is undecided; any other insufficient
            // status ends here without a request.
            if (status != 許可の様子::未定)
                co_return 許可がない{先};
            bool granted = false;
            try {
                granted = co_await store->requestAccess(先);
            } catch (...) {
                granted = false; // a failed request counts as a refusal
            }
            if (!granted)
                co_return 許可がない{先};
        }
        const std::optional<QString> collection = store->defaultCollection(先);
        if (!collection)
            co_return 入れ先がない{先};
        // The enum value is the index, so the targets must stay 0 and 1 to fit the two slots. The
        // slot of an unused target stays empty and is not read.
        collections[int(先)] = *collection;
    }
    if (records.isEmpty())
        co_return 書けた{0, 0};

    // Everything is captured by copy, because the lambda runs on another thread; the shared
    // pointer keeps the store alive until it ends.
    auto saveAll = [records, store, collections]() {
        SaveOutcome outcome;
        for (const 書き込む予定& r : records) {
            try {
                // The first failure ends the loop and earlier saves are not undone: if the second
                // of three events fails, the outcome reports one event saved and the third is not
                // tried.
                store->save(r, collections[int(r.入れる先)]);
            } catch (...) {
                writeDiagnostic(QStringLiteral("予定を書く: ") + targetName(r.入れる先) + QStringLiteral("の保存に失敗（")
                                + errorTypeName(std::current_exception()) + QStringLiteral("）"));
                outcome.failed = true;
                outcome.reason = userMessage(std::current_exception(), QString());
                return outcome;
            }
            (r.入れる先 == 入れる先::カレンダー ? outcome.カレンダー : outcome.リマインダー) += 1;
        }
        return outcome;
    };
    QFuture<SaveOutcome> saving = QtConcurrent::run(fileWorkPool(), saveAll);
    // Awaiting the future suspends the coroutine, so the calling thread is not blocked while the
    // pool saves.
    const SaveOutcome outcome = co_await saving;
    if (outcome.failed)
        co_return 途中で失敗{outcome.カレンダー, outcome.リマインダー, outcome.reason};
    co_return 書けた{outcome.カレンダー, outcome.リマインダー};
}
