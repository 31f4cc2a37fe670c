// The calendar store writer over a scripted store: drafts made writable (or
// refused), the access checks per target with requests granted, refused or
// failing, missing default collections, saves that stop at the first
// failure, and the result texts.

#include "common/test_env.h"

#include "calendar/calendar_store.h"
#include "engine_bridge/engine_errors.h"
#include "foundation/errors.h"

#include <QtTest>

#include <cerrno>
#include <map>
#include <stdexcept>

namespace {

// Drafts and expected texts use this one zone, so the results do not change with the computer's
// own.
const QTimeZone tokyo("Asia/Tokyo");

// A moment in April 2025; the tests vary only the day and the time.
QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2025, 4, day), QTime(hour, minute), tokyo);
}

// The base draft that the rows alter. It carries an end time but does not switch the end on, so as
// it stands its record ends at its start, as the "no alarm" row shows.
予定の下書き timedEvent()
{
    予定の下書き d;
    d.件名 = QStringLiteral("説明会");
    d.入れる先 = 入れる先::カレンダー;
    d.日 = at(1, 0, 0);
    d.終日 = false;
    d.開始時刻 = at(1, 10, 0);
    d.終了時刻 = at(1, 11, 0);
    d.通知 = 予定の通知::前日と一時間前;
    return d;
}

// "fails" means that the request throws, which is different from an answer of no.
enum class Answer { granted, refused, fails };

// A store whose answers a test chooses; it records what was asked and saved.
class ScriptedStore : public CalendarStore {
public:
    // Everything is allowed by default. Both targets are listed in each map because operator[]
    // would quietly add a default value for a missing one.
    std::map<入れる先, 許可の様子> status{{入れる先::カレンダー, 許可の様子::全部}, {入れる先::リマインダー, 許可の様子::全部}};
    std::map<入れる先, Answer> answer{{入れる先::カレンダー, Answer::granted}, {入れる先::リマインダー, Answer::granted}};
    std::map<入れる先, bool> hasCollection{{入れる先::カレンダー, true}, {入れる先::リマインダー, true}};
    // Counted from zero. Attempts start at 0 and only grow, so -1 never matches and no save fails.
    int failingSave = -1; // the index of the save that fails
    QStringList requests;
    // Holds successful saves only, in the order they were made; collections runs parallel to it,
    // index by index.
    QList<書き込む予定> saved;
    QStringList collections;
    int attempts = 0;

    許可の様子 authorizationStatus(入れる先 先) override { return status[先]; }
    // The request is recorded before the answer is chosen, so failed requests are counted too.
    // Granting does not change the stored status, so the writer has to go by the returned value.
    QCoro::Task<bool> requestAccess(入れる先 先) override
    {
        requests << rawValue(先);
        // Thrown inside a coroutine, the exception is kept in the task and comes out where the
        // caller awaits it.
        if (answer[先] == Answer::fails)
            throw std::runtime_error("no answer");
        co_return answer[先] == Answer::granted;
    }
    std::optional<QString> defaultCollection(入れる先 先) override
    {
        // The target's name is part of the path, which lets a test see that a record went into the
        // right collection.
        return hasCollection[先] ? std::optional(QStringLiteral("/store/") + rawValue(先)) : std::nullopt;
    }
    void save(const 書き込む予定& record, const QString& collection) override
    {
        // Compares the count before this save. With failingSave at 1 the first call compares 0 and
        // passes, and the second compares 1 and throws before anything is recorded.
        if (attempts++ == failingSave)
            throw FileSystemError(ENOSPC, collection);
        saved << record;
        collections << collection;
    }
};

// Flattens the result into one line so that a data row can name it as text. The reason of a failed
// save is not included; the writer test compares it separately.
QString describe(const 書いた結果& result)
{
    using namespace 書いた結果の場合;
    if (const auto* r = std::get_if<書けた>(&result))
        return QStringLiteral("書けた %1 %2").arg(r->カレンダー).arg(r->リマインダー);
    if (const auto* r = std::get_if<許可がない>(&result))
        return QStringLiteral("許可がない ") + rawValue(r->先);
    if (const auto* r = std::get_if<入れ先がない>(&result))
        return QStringLiteral("入れ先がない ") + rawValue(r->先);
    // The last alternative is taken without a check; std::get would throw if the variant held
    // something else.
    const auto& r = std::get<途中で失敗>(result);
    return QStringLiteral("途中で失敗 %1 %2").arg(r.カレンダー).arg(r.リマインダー);
}

// The start equals the end and the subject is the caller's, so records that differ only in subject
// can still be told apart.
書き込む予定 record(入れる先 先, const QString& subject)
{
    書き込む予定 r;
    r.入れる先 = 先;
    r.件名 = subject;
    r.開始 = r.終了 = at(1, 10, 0);
    r.暦 = tokyo;
    return r;
}

} // namespace

// QFETCH and the data columns carry values by their meta type, so these types have to be declared,
// and the macro must stand outside any namespace.
Q_DECLARE_METATYPE(予定の下書き)
Q_DECLARE_METATYPE(許可の様子)
Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(書いた結果)

class CalendarStoreTest : public QObject {
    Q_OBJECT
private slots:
    void draftsBecomeRecordsOrAreRefused_data()
    {
        QTest::addColumn<予定の下書き>("draft");
        QTest::addColumn<QString>("expected"); // an error, or "start–end alarms"

        予定の下書き blankAndBackwards = timedEvent();
        // A space, a newline and a full-width space: all count as blank. The draft also ends
        // before it starts, so the row shows which error is reported first.
        blankAndBackwards.件名 = QStringLiteral(" \n　");
        blankAndBackwards.終わりあり = true;
        blankAndBackwards.終了時刻 = at(1, 9, 0);
        QTest::newRow("blank subject is checked before the end") << blankAndBackwards << "件名が空";

        予定の下書き sameEnd = timedEvent();
        sameEnd.終わりあり = true;
        // The end must be later than the start; an event of zero length is refused when an end was
        // asked for.
        sameEnd.終了時刻 = at(1, 10, 0);
        QTest::newRow("end equal to the start") << sameEnd << "終わりが始まりより前";

        予定の下書き earlierEnd = timedEvent();
        earlierEnd.終わりあり = true;
        earlierEnd.終了時刻 = at(2, 9, 0); // its day is ignored: 09:00 on the same day
        QTest::newRow("end before the start is never the next day") << earlierEnd << "終わりが始まりより前";

        予定の下書き withEnd = timedEvent();
        withEnd.終わりあり = true;
        // Only the day changes here. The result starts and ends on the 3rd at the old times of
        // day, with alarms one day (86400 s) and one hour (3600 s) before the start.
        withEnd.日 = at(3, 0, 0); // the times move to the draft's day
        QTest::newRow("timed event with end") << withEnd << "03 10:00–03 11:00 -86400,-3600";

        予定の下書き reminder = timedEvent();
        // The end is switched on and lies before the start, which would refuse an event. For a
        // reminder it is ignored and the record's end is its start.
        reminder.入れる先 = 入れる先::リマインダー;
        reminder.終わりあり = true;
        reminder.終了時刻 = at(1, 9, 0);
        QTest::newRow("reminder has no end and no end check") << reminder << "01 10:00–01 10:00 -86400,-3600";

        予定の下書き wholeDayHour = timedEvent();
        wholeDayHour.終日 = true;
        // An hour before midnight is no useful alarm for a whole day, so the list is empty and the
        // expected text stops after the space.
        wholeDayHour.通知 = 予定の通知::一時間前;
        QTest::newRow("whole day: no one-hour alarm") << wholeDayHour << "01 00:00–01 00:00 ";

        予定の下書き wholeDayBoth = wholeDayHour;
        // Whole days start at 00:00, and 54000 seconds are 15 hours, which leads back to 09:00 on
        // the previous day. The one-hour part is dropped as in the row above.
        wholeDayBoth.通知 = 予定の通知::前日と一時間前;
        QTest::newRow("whole day: 09:00 the day before") << wholeDayBoth << "01 00:00–01 00:00 -54000";

        予定の下書き noAlarm = timedEvent();
        noAlarm.通知 = 予定の通知::しない;
        QTest::newRow("no alarm") << noAlarm << "01 10:00–01 10:00 ";
    }
    void draftsBecomeRecordsOrAreRefused()
    {
        QFETCH(予定の下書き, draft);
        QFETCH(QString, expected);
        const auto made = 書き込む予定を作る(draft, tokyo);
        // A refused draft is compared by the name of its error and the test ends there, because no
        // record exists to look at.
        if (const auto* error = std::get_if<下書きの誤り>(&made)) {
            QCOMPARE(*error == 下書きの誤り::件名が空 ? QStringLiteral("件名が空") : QStringLiteral("終わりが始まりより前"),
                     expected);
            return;
        }
        const 書き込む予定& r = std::get<書き込む予定>(made);
        QStringList alarms;
        for (double s : r.通知の秒)
            alarms << QString::number(s);
        const QString shown = r.開始.toTimeZone(tokyo).toString(QStringLiteral("dd HH:mm")) + u'–'
            + r.終了.toTimeZone(tokyo).toString(QStringLiteral("dd HH:mm")) + u' ' + alarms.join(u',');
        QCOMPARE(shown, expected);
        QCOMPARE(r.終日, draft.終日);
    }

    // Outer blanks are removed from each text, and an optional text that was nothing but blanks
    // becomes empty instead of an empty string.
    void textsAreTrimmedAndBlankOnesLeftOut()
    {
        予定の下書き d = timedEvent();
        d.件名 = QStringLiteral("  説明会\n");
        d.場所 = QStringLiteral(" \n ");
        d.メモ = QStringLiteral("\n持ち物：筆記用具 ");
        d.入れる先 = 入れる先::リマインダー;
        書き込む予定 r = std::get<書き込む予定>(書き込む予定を作る(d, tokyo));
        QCOMPARE(r.件名, QStringLiteral("説明会"));
        QCOMPARE(r.場所, std::nullopt);
        QCOMPARE(r.メモ, std::optional<QString>(QStringLiteral("持ち物：筆記用具")));
        // Without a place the memo text is just the memo. Once a place is set, it goes in front as
        // a labelled line of its own.
        QCOMPARE(r.メモ欄の文(), r.メモ);
        r.場所 = QStringLiteral("市民会館");
        QCOMPARE(r.メモ欄の文(), std::optional<QString>(QStringLiteral("場所：市民会館\n持ち物：筆記用具")));
        r.メモ.reset();
        QCOMPARE(r.メモ欄の文(), std::optional<QString>(QStringLiteral("場所：市民会館")));
        r.場所.reset();
        // With neither a place nor a memo there is no text at all, not an empty one.
        QCOMPARE(r.メモ欄の文(), std::nullopt);
    }

    void writerChecksEverythingFirstAndStopsAtTheFirstFailedSave_data()
    {
        using S = 許可の様子;
        QTest::addColumn<QString>("records");  // E: an event, R: a reminder, in order
        QTest::addColumn<S>("events");
        QTest::addColumn<S>("reminders");
        QTest::addColumn<Answer>("answer");     // of every request
        QTest::addColumn<QString>("missing");   // targets without a default collection
        QTest::addColumn<int>("failingSave");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("saved");
        QTest::addColumn<QString>("requests");

        const Answer yes = Answer::granted;
        QTest::newRow("all allowed, mixed") << "ERE" << S::全部 << S::全部 << yes << "" << -1 << "書けた 2 1" << 3 << "";
        // Write-only access is enough for events. The reminders' undecided status causes no
        // request, because the list holds no reminder.
        QTest::newRow("events write-only is enough") << "E" << S::書き込みだけ << S::未定 << yes << "" << -1 << "書けた 1 0" << 1 << "";
        // The event comes first and would be allowed, yet nothing is saved: access for every
        // needed target is settled before the first save.
        QTest::newRow("reminders write-only is not") << "ER" << S::全部 << S::書き込みだけ << yes << "" << -1 << "許可がない リマインダー" << 0 << "";
        QTest::newRow("reminders denied saves no event either") << "ER" << S::全部 << S::拒否 << yes << "" << -1 << "許可がない リマインダー" << 0 << "";
        QTest::newRow("events restricted") << "E" << S::制限 << S::全部 << yes << "" << -1 << "許可がない カレンダー" << 0 << "";
        QTest::newRow("events denied is not asked again") << "E" << S::拒否 << S::全部 << yes << "" << -1 << "許可がない カレンダー" << 0 << "";
        // Only an undecided status leads to a request, and the calendar is asked about before the
        // reminders.
        QTest::newRow("not asked yet: granted") << "ER" << S::未定 << S::未定 << yes << "" << -1 << "書けた 1 1" << 2 << "カレンダー,リマインダー";
        // The first refusal ends the checks, so the reminders are never asked about and only one
        // request is recorded.
        QTest::newRow("not asked yet: refused") << "ER" << S::未定 << S::未定 << Answer::refused << "" << -1 << "許可がない カレンダー" << 0 << "カレンダー";
        // An exception from the request counts as missing permission and does not escape from the
        // writer.
        QTest::newRow("request fails") << "R" << S::全部 << S::未定 << Answer::fails << "" << -1 << "許可がない リマインダー" << 0 << "リマインダー";
        // The calendar is both denied and without a collection, but no record needs it.
        QTest::newRow("only needed targets are checked") << "R" << S::拒否 << S::全部 << yes << "カレンダー" << -1 << "書けた 0 1" << 1 << "";
        // The reminder stands first and could be saved. A count of 0 shows that the collections,
        // too, are looked up before any saving starts.
        QTest::newRow("no default calendar") << "RE" << S::全部 << S::全部 << yes << "カレンダー" << -1 << "入れ先がない カレンダー" << 0 << "";
        QTest::newRow("no default list") << "RE" << S::全部 << S::全部 << yes << "リマインダー" << -1 << "入れ先がない リマインダー" << 0 << "";
        QTest::newRow("first save fails") << "EEE" << S::全部 << S::全部 << yes << "" << 0 << "途中で失敗 0 0" << 0 << "";
        // Index 1 is the second save: one event is kept, and the third is never attempted.
        QTest::newRow("second of three fails") << "EEE" << S::全部 << S::全部 << yes << "" << 1 << "途中で失敗 1 0" << 1 << "";
        // The reminder and the event before the failure stay saved, so the counts are one and one;
        // nothing is rolled back.
        QTest::newRow("last fails after a reminder") << "RER" << S::全部 << S::全部 << yes << "" << 2 << "途中で失敗 1 1" << 2 << "";
        // Both targets are denied and the calendar has no collection, but an empty list needs
        // neither, so it succeeds with zero counts.
        QTest::newRow("empty list needs no access") << "" << S::拒否 << S::拒否 << yes << "カレンダー" << -1 << "書けた 0 0" << 0 << "";
    }
    void writerChecksEverythingFirstAndStopsAtTheFirstFailedSave()
    {
        QFETCH(QString, records);
        QFETCH(許可の様子, events);
        QFETCH(許可の様子, reminders);
        QFETCH(Answer, answer);
        QFETCH(QString, missing);
        QFETCH(int, failingSave);

        // The test keeps its own share of the store so it can read the records after the writer
        // has finished.
        auto store = std::make_shared<ScriptedStore>();
        store->status = {{入れる先::カレンダー, events}, {入れる先::リマインダー, reminders}};
        store->answer = {{入れる先::カレンダー, answer}, {入れる先::リマインダー, answer}};
        // An empty "missing" text contains neither name, so both targets then have a collection.
        for (入れる先 先 : 入れる先の全部)
            store->hasCollection[先] = !missing.contains(rawValue(先));
        store->failingSave = failingSave;
        QList<書き込む予定> list;
        for (int i = 0; i < records.size(); ++i)
            list << record(records[i] == u'E' ? 入れる先::カレンダー : 入れる先::リマインダー, QString::number(i));

        // Runs the event loop until the coroutine has finished, so the store is complete when it
        // is examined.
        const 書いた結果 result = QCoro::waitFor(予定を書く(list, store));
        QTEST(describe(result), "result");
        // The scripted store throws a file system error with ENOSPC; the writer is expected to
        // turn that into the text for a full disk.
        if (const auto* failed = std::get_if<書いた結果の場合::途中で失敗>(&result))
            QCOMPARE(failed->理由, UserTexts::diskFull); // the failed save's reason goes with it
        QTEST(int(store->saved.size()), "saved");
        QTEST(store->requests.join(u','), "requests");
        // Saved in order, each into its target's collection.
        for (int i = 0; i < store->saved.size(); ++i) {
            // Saving stops at the first failure, so what was saved is always a beginning of the
            // list and the indexes match.
            QCOMPARE(store->saved[i], list[i]);
            QCOMPARE(store->collections[i], QStringLiteral("/store/") + rawValue(list[i].入れる先));
        }
    }

    void resultTexts_data()
    {
        using namespace 書いた結果の場合;
        QTest::addColumn<書いた結果>("result");
        QTest::addColumn<QString>("text");
        // Success needs no message; the empty text here stands for no text at all.
        QTest::newRow("written") << 書いた結果(書けた{1, 1}) << "";
        QTest::newRow("events refused")
            << 書いた結果(許可がない{入れる先::カレンダー})
            << "カレンダーに書き込む許可がありません。設定（Ctrl+,）の「予定」→「カレンダー」で、オリスカを許可してください。";
        QTest::newRow("reminders refused")
            << 書いた結果(許可がない{入れる先::リマインダー})
            << "リマインダーに書き込む許可がありません。設定（Ctrl+,）の「予定」→「リマインダー」で、オリスカを許可してください。";
        QTest::newRow("no calendar")
            << 書いた結果(入れ先がない{入れる先::カレンダー})
            << "書き込めるカレンダーが見つかりませんでした。お使いのカレンダーアプリで、カレンダーが1つ以上あるか確かめてください。";
        QTest::newRow("no list")
            << 書いた結果(入れ先がない{入れる先::リマインダー})
            << "書き込めるリストが見つかりませんでした。お使いのリマインダーアプリで、リストが1つ以上あるか確かめてください。";
        // With no reason given, a complete failure ends in the advice to try again. With a reason,
        // as further down, the reason takes the place of that advice.
        QTest::newRow("nothing saved") << 書いた結果(途中で失敗{0, 0}) << "入れられませんでした。もう一度お試しください。";
        QTest::newRow("one event saved")
            << 書いた結果(途中で失敗{1, 0}) << "カレンダーに入れました（1件）が、残りは入れられませんでした。";
        // A target is named only if something was saved to it: the row above, with counts of 1 and
        // 0, mentions the calendar alone.
        QTest::newRow("both saved")
            << 書いた結果(途中で失敗{2, 1}) << "カレンダーに2件、リマインダーに1件入れましたが、残りは入れられませんでした。";
        // The failed save's own reason is named.
        QTest::newRow("nothing saved, disk full")
            << 書いた結果(途中で失敗{0, 0, UserTexts::diskFull}) << "入れられませんでした。" + UserTexts::diskFull;
        QTest::newRow("one saved, disk full")
            << 書いた結果(途中で失敗{1, 0, UserTexts::diskFull})
            << "カレンダーに入れました（1件）が、残りは入れられませんでした。" + UserTexts::diskFull;
    }
    void resultTexts()
    {
        QFETCH(書いた結果, result);
        // The function returns an empty optional for success, which is folded into an empty string
        // so that one column covers every row.
        QTEST(書いた結果の文(result).value_or(QString()), "text");
    }
};

ORISCA_TEST_MAIN(CalendarStoreTest)
#include "tst_calendar_store.moc"
