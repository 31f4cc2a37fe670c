/*
 * Carries a sheet from editing to one final answer. 書き込みを始める turns the chosen drafts into records,
 * sets 書いている and starts the coroutine write, which saves them, logs their keys and returns through
 * 書いた結果を受ける. That either ends in close or leaves the sheet open for another try. 書いている holds off a
 * second write, a cancel and an added draft meanwhile, and closed_ keeps the ending to a single
 * call.
 */
#include "calendar/confirmation_sheet_model.h"

#include "calendar/entry_log.h"
#include "foundation/file_work_pool.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The name without its last extension ("請求書.pdf" → "請求書").
QString withoutExtension(const QString& name)
{
    // A dot in first place does not count, so ".pdf" stays whole, and "a.tar.gz" loses only ".gz".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// How many of the drafts handed over were saved (the writer saves in order),
// or nothing when the write saved none and the sheet stays open.
std::optional<int> savedCount(const 書いた結果& result)
{
    using namespace 書いた結果の場合;
    if (const auto* all = std::get_if<書けた>(&result))
        return all->カレンダー + all->リマインダー;
    // A failure after 2 events and 1 reminder gives 3. A failure at the very first record gives
    // nothing, so the user can try again without entering anything twice.
    if (const auto* partial = std::get_if<途中で失敗>(&result); partial && partial->カレンダー + partial->リマインダー > 0)
        return partial->カレンダー + partial->リマインダー;
    return std::nullopt;
}

// The parameters are taken by value because the coroutine outlives the call that started it. The
// sheet may be destroyed during the write; the QPointer then turns null, yet the keys of saved
// records are still logged.
QCoro::Task<> write(QPointer<CalendarSheetModel> sheet, QList<書き込む予定> records,
                    std::shared_ptr<CalendarStore> store, QList<std::optional<QString>> keys, QString entryLog)
{
    auto writing = 予定を書く(std::move(records), std::move(store));
    const 書いた結果 result = co_await std::move(writing);
    // The keys of what was saved are logged on the file work pool, and the
    // sheet closes only after, so the next confirmation already reads them.
    QStringList written;
    const int saved = savedCount(result).value_or(0);
    // keys[i] belongs to the i-th record, so the first `saved` keys are those of the saved
    // records. With 2 saved and keys A, none, B, only A is logged; drafts added by hand have no
    // key.
    for (int i = 0; i < saved && i < keys.size(); ++i)
        if (keys[i])
            written << *keys[i];
    if (!written.isEmpty()) {
        QFuture<void> logging = QtConcurrent::run(fileWorkPool(), [written, entryLog] { 入れた鍵を記す(written, entryLog); });
        co_await logging;
    }
    if (sheet)
        sheet->書いた結果を受ける(result);
}

} // namespace

CalendarSheetModel::CalendarSheetModel(予定の確認 確認, int 残り, Close 閉じる, Options options, QObject* parent)
    : QObject(parent), 確認_(std::move(確認)), 残り_(残り), 閉じる_(std::move(閉じる)), options_(std::move(options))
{
    if (options_.entryLog.isEmpty())
        options_.entryLog = 入れた予定のログ();
    if (!options_.now)
        options_.now = [] { return QDateTime::currentDateTime(); };
    下書き.set(確認_.下書き);
    書いている.set(false);
}

QList<予定の下書き> CalendarSheetModel::選んだ下書き() const
{
    QList<予定の下書き> chosen;
    for (const 予定の下書き& d : 下書き.get())
        if (d.入れる)
            chosen << d;
    return chosen;
}

bool CalendarSheetModel::入れられる() const
{
    if (書いている.get())
        return false;
    const QList<予定の下書き> chosen = 選んだ下書き();
    if (chosen.isEmpty())
        return false;
    // One faulty chosen draft blocks the whole write, while faults in unchosen drafts do not
    // matter.
    for (const 予定の下書き& d : chosen)
        if (std::holds_alternative<下書きの誤り>(書き込む予定を作る(d, options_.zone)))
            return false;
    return true;
}

std::optional<下書きの誤り> CalendarSheetModel::誤り(int index) const
{
    if (index < 0 || index >= 下書き->size() || !下書き->at(index).入れる)
        return std::nullopt;
    const auto made = 書き込む予定を作る(下書き->at(index), options_.zone);
    if (const auto* error = std::get_if<下書きの誤り>(&made))
        return *error;
    return std::nullopt;
}

bool CalendarSheetModel::チェックを出す(int index) const
{
    // A single draft that was entered before still gets its checkbox, so the user can decide
    // whether to enter it again.
    return 下書き->size() > 1 || (index >= 0 && index < 下書き->size() && 下書き->at(index).前に入れた);
}

void CalendarSheetModel::変える(int index, const std::function<void(予定の下書き&)>& change)
{
    if (index < 0 || index >= 下書き->size())
        return;
    下書き.modify([&](QList<予定の下書き>& list) { change(list[index]); });
}

QList<予定の通知> CalendarSheetModel::通知の選択肢(bool 終日)
{
    if (終日)
        return {予定の通知::しない, 予定の通知::前日};
    return {予定の通知::しない, 予定の通知::前日, 予定の通知::一時間前, 予定の通知::前日と一時間前};
}

QString CalendarSheetModel::通知の名前(予定の通知 通知, bool 終日)
{
    switch (通知) {
    case 予定の通知::しない:
        return QStringLiteral("通知しない");
    case 予定の通知::前日:
        return 終日 ? QStringLiteral("前日の午前9時") : QStringLiteral("前日（同じ時刻）");
    case 予定の通知::一時間前:
        return QStringLiteral("1時間前");
    case 予定の通知::前日と一時間前:
        return QStringLiteral("前日と1時間前");
    }
    return {};
}

void CalendarSheetModel::終日にする(int index, bool 終日)
{
    変える(index, [終日](予定の下書き& d) {
        d.終日 = 終日;
        // Going to whole-day with 一時間前 chosen changes the alert to 前日. The timed list contains
        // every whole-day option, so going back keeps 前日 and does not restore the earlier choice.
        if (!通知の選択肢(終日).contains(d.通知))
            d.通知 = 終日 ? 予定の通知::前日 : 予定の通知::前日と一時間前;
    });
}

void CalendarSheetModel::下書きを足す()
{
    if (書いている.get())
        return;
    const QTimeZone& zone = options_.zone;
    // Also passed on as the start time to use if nine o'clock cannot be resolved on that day.
    const QDateTime base = 下書き->isEmpty() ? options_.now() : 下書き->last().日;
    // The date is taken in the sheet's zone: midnight on 1 March in Tokyo is still 28 February in
    // UTC.
    const QDate day = base.toTimeZone(zone).date();

    // The paper's own title wins; otherwise an archived paper uses the first part of its file
    // name, and any other paper its name without the extension.
    QString title;
    if (確認_.紙の題)
        title = *確認_.紙の題;
    else if (確認_.書庫の紙)
        title = 書庫の紙の題(確認_.紙の名前);
    else
        title = withoutExtension(確認_.紙の名前);

    const 予定の下書き d = 手で足す下書き(
        day, zone, base, title, 予定のメモを作る(確認_.要約, 確認_.書庫の紙 ? std::optional(確認_.紙の名前) : std::nullopt));
    下書き.modify([&](QList<予定の下書き>& list) { list.append(d); });
}

void CalendarSheetModel::書き込みを始める()
{
    if (書いている.get() || closed_)
        return;
    const QList<予定の下書き> chosen = 選んだ下書き();
    if (chosen.isEmpty())
        return;
    QList<書き込む予定> records;
    QList<std::optional<QString>> keys;
    // All records are made before anything is written, so a fault in the last draft leaves the
    // store untouched and only shows its message.
    for (const 予定の下書き& d : chosen) {
        const auto made = 書き込む予定を作る(d, options_.zone);
        if (const auto* error = std::get_if<下書きの誤り>(&made)) {
            知らせ = 下書きの誤りの文(*error);
            return;
        }
        records << std::get<書き込む予定>(made);
        keys << d.元の鍵;
    }
    書いている = true;
    知らせ = std::nullopt;
    std::shared_ptr<CalendarStore> store = options_.store ? options_.store() : nullptr;
    // Treated as a failure with nothing saved, which clears 書いている again and keeps the sheet open
    // with a message.
    if (!store) {
        書いた結果を受ける(書いた結果の場合::途中で失敗{0, 0});
        return;
    }
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // owner, and its result arrives through 書いた結果を受ける.
    write(QPointer<CalendarSheetModel>(this), std::move(records), std::move(store), std::move(keys), options_.entryLog);
}

void CalendarSheetModel::入れない()
{
    if (書いている.get())
        return;
    close(カレンダーの様子の場合::入れなかった{});
}

void CalendarSheetModel::書いた結果を受ける(const 書いた結果& result)
{
    using namespace 書いた結果の場合;
    書いている = false;
    // Tests whether there is a count, not whether it is above zero, so a 書けた closes the sheet
    // whatever its numbers.
    if (savedCount(result)) {
        if (const auto* all = std::get_if<書けた>(&result))
            close(カレンダーの様子の場合::入れた{all->カレンダー, all->リマインダー});
        else
            close(カレンダーの様子の場合::入れられなかった{書いた結果の文(result).value_or(QString())});
        return;
    }
    知らせ = 書いた結果の文(result);
    if (const auto* denied = std::get_if<許可がない>(&result))
        許可が要る先 = denied->先;
    else
        許可が要る先 = std::nullopt;
}

void CalendarSheetModel::許可の設定を開く()
{
    if (許可が要る先.get() && openAccessSettings)
        openAccessSettings(*許可が要る先.get());
}

void CalendarSheetModel::close(const カレンダーの様子& result)
{
    if (closed_)
        return;
    // Set before the callback runs, so a call back into close from there does nothing. The
    // callback must leave this object alive, because finished() is emitted after it.
    closed_ = true;
    if (閉じる_)
        閉じる_(result);
    Q_EMIT finished();
}
