/*
 * Checks how dates found in a paper become drafts for the calendar or the reminders, and the texts
 * built around those drafts. Most cases build a found entry with the helpers, run it through the
 * draft maker in a named time zone and compare a one-line rendering, so a single string covers
 * target, times, offsets and alert. The other tests feed a whole conversion result to the request
 * maker or call the small text functions directly. No test depends on state left by another.
 */
#include "common/test_env.h"

#include "calendar/drafts.h"

namespace {

// Stops the run when the system lacks the zone; otherwise missing zone data would show up as wrong
// drafts.
QTimeZone zone(const char* id)
{
    const QTimeZone z(id);
    if (!z.isValid())
        qFatal("time zone %s is missing", id);
    return z;
}

QString iso(const QDateTime& t, const QTimeZone& z)
{
    return t.toTimeZone(z).toString(Qt::ISODate);
}

// One line per draft, the times with their offsets so that a clock change shows.
QString describe(const std::optional<予定の下書き>& d, const QTimeZone& z)
{
    if (!d)
        return QStringLiteral("none");
    // The order is target, whole day or timed, day, start, whether an end was given, end, alert.
    // The end is printed even without a given one, because the draft then holds one an hour after
    // its start.
    return QStringList{rawValue(d->入れる先), d->終日 ? QStringLiteral("終日") : QStringLiteral("時刻"), iso(d->日, z),
                       iso(d->開始時刻, z), d->終わりあり ? QStringLiteral("終わりあり") : QStringLiteral("終わりなし"),
                       iso(d->終了時刻, z), rawValue(d->通知)}
        .join(u' ');
}

見つけた予定 entry(const QString& kind, const QString& start, const QString& end = {})
{
    見つけた予定 e{kind, QStringLiteral("水道料金"), start, std::nullopt, std::nullopt};
    // An empty text means no end at all, so table rows can write "".
    if (!end.isEmpty())
        e.終了 = end;
    return e;
}

} // namespace

class DraftsTest : public QObject {
    Q_OBJECT
private slots:
    void draftRule_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("expected");

        auto row = [](const char* name, const char* z, const char* kind, const char* start, const char* end,
                      const char* expected) {
            QTest::newRow(name) << QString::fromUtf8(z) << QString::fromUtf8(kind) << QString::fromUtf8(start)
                                << QString::fromUtf8(end) << QString::fromUtf8(expected);
        };
        const char* tokyo = "Asia/Tokyo";
        // Whole days: the day at 00:00, 09:00 to 10:00, alert the day before; an end is not used.
        row("whole day deadline", tokyo, "期限", "2025-04-01", "",
            "リマインダー 終日 2025-04-01T00:00:00+09:00 2025-04-01T09:00:00+09:00 終わりなし 2025-04-01T10:00:00+09:00 前日");
        row("whole day with an end", tokyo, "開催", "2025-04-01", "2025-04-03",
            "カレンダー 終日 2025-04-01T00:00:00+09:00 2025-04-01T09:00:00+09:00 終わりなし 2025-04-01T10:00:00+09:00 前日");
        row("leap day", tokyo, "予約", "2024-02-29", "",
            "カレンダー 終日 2024-02-29T00:00:00+09:00 2024-02-29T09:00:00+09:00 終わりなし 2024-02-29T10:00:00+09:00 前日");
        // Timed: an end only when it reads and is later than the start.
        row("timed, end before start", tokyo, "予約", "2025-04-01T14:00", "2025-04-01T13:00",
            "カレンダー 時刻 2025-04-01T00:00:00+09:00 2025-04-01T14:00:00+09:00 終わりなし 2025-04-01T15:00:00+09:00 前日と一時間前");
        // Equal times count as no end, so the comparison is strict: the end falls back to 14:00
        // plus one hour, 15:00.
        row("timed, end equal to start", tokyo, "予約", "2025-04-01T14:00", "2025-04-01T14:00",
            "カレンダー 時刻 2025-04-01T00:00:00+09:00 2025-04-01T14:00:00+09:00 終わりなし 2025-04-01T15:00:00+09:00 前日と一時間前");
        row("timed, end after start", tokyo, "予約", "2025-04-01T14:00", "2025-04-01T16:00",
            "カレンダー 時刻 2025-04-01T00:00:00+09:00 2025-04-01T14:00:00+09:00 終わりあり 2025-04-01T16:00:00+09:00 前日と一時間前");
        // An end that is only a date counts as the start of that day: 2 April reads as 00:00,
        // later than 09:00 on 1 April.
        row("timed, end on a later day", tokyo, "工事", "2025-04-01T09:00", "2025-04-02",
            "カレンダー 時刻 2025-04-01T00:00:00+09:00 2025-04-01T09:00:00+09:00 終わりあり 2025-04-02T00:00:00+09:00 前日と一時間前");
        // An hour of 25 spoils only the end. The draft survives with the one-hour default, whereas
        // an unreadable start gives no draft.
        row("timed, end unreadable", tokyo, "予約", "2025-04-01T14:00", "2025-04-01T25:00",
            "カレンダー 時刻 2025-04-01T00:00:00+09:00 2025-04-01T14:00:00+09:00 終わりなし 2025-04-01T15:00:00+09:00 前日と一時間前");
        // 締切 goes to the reminders like 期限 and 有効期限, while 予約, 開催 and 工事 go to the calendar.
        row("timed closing date", tokyo, "締切", "2025-04-01T17:00", "",
            "リマインダー 時刻 2025-04-01T00:00:00+09:00 2025-04-01T17:00:00+09:00 終わりなし 2025-04-01T18:00:00+09:00 前日と一時間前");
        row("expiry date", tokyo, "有効期限", "2025-04-01", "",
            "リマインダー 終日 2025-04-01T00:00:00+09:00 2025-04-01T09:00:00+09:00 終わりなし 2025-04-01T10:00:00+09:00 前日");
        row("kind outside the table", tokyo, "手で足した予定", "2025-04-01", "",
            "カレンダー 終日 2025-04-01T00:00:00+09:00 2025-04-01T09:00:00+09:00 終わりなし 2025-04-01T10:00:00+09:00 前日");
        // Clock changes.
        const char* newYork = "America/New_York";
        // Clocks jump from 02:00 to 03:00 that day, so 02:30 becomes 03:30, not 03:00. The default
        // end follows the moved time, 04:30.
        row("skipped hour moves forward by the gap", newYork, "予約", "2025-03-09T02:30", "",
            "カレンダー 時刻 2025-03-09T00:00:00-05:00 2025-03-09T03:30:00-04:00 終わりなし 2025-03-09T04:30:00-04:00 前日と一時間前");
        // The end moves by the gap too: 02:15 becomes 03:15 at -04:00, which is 45 minutes of real
        // time after 01:30 at -05:00, so it counts as later.
        row("end in the skipped hour", newYork, "予約", "2025-03-09T01:30", "2025-03-09T02:15",
            "カレンダー 時刻 2025-03-09T00:00:00-05:00 2025-03-09T01:30:00-05:00 終わりあり 2025-03-09T03:15:00-04:00 前日と一時間前");
        // The default hour is elapsed time, not clock time: 01:30 at -04:00 plus one hour is 01:30
        // at -05:00, the same clock time with another offset.
        row("repeated hour takes the first", newYork, "予約", "2025-11-02T01:30", "",
            "カレンダー 時刻 2025-11-02T00:00:00-04:00 2025-11-02T01:30:00-04:00 終わりなし 2025-11-02T01:30:00-05:00 前日と一時間前");
        // 09:00 has to be set as a clock time. Only eight hours pass between that midnight and
        // 09:00, so adding nine hours to midnight would give 10:00.
        row("whole day on a spring-forward day", newYork, "期限", "2025-03-09", "",
            "リマインダー 終日 2025-03-09T00:00:00-05:00 2025-03-09T09:00:00-04:00 終わりなし 2025-03-09T10:00:00-04:00 前日");
        // Chile moves its clocks at midnight: that day starts at 01:00.
        const char* santiago = "America/Santiago";
        row("day whose midnight is skipped", santiago, "開催", "2025-09-07", "",
            "カレンダー 終日 2025-09-07T01:00:00-03:00 2025-09-07T09:00:00-03:00 終わりなし 2025-09-07T10:00:00-03:00 前日");
        // The gap pushes 00:30 to 01:30, while the day field holds 01:00, the first instant of
        // that date.
        row("time in a skipped midnight", santiago, "予約", "2025-09-07T00:30", "",
            "カレンダー 時刻 2025-09-07T01:00:00-03:00 2025-09-07T01:30:00-03:00 終わりなし 2025-09-07T02:30:00-03:00 前日と一時間前");
        // Starts that give no draft.
        for (const char* bad : {"2025-02-30", "2025-02-29", "2025-13-01", "2025-04-01T9:00", "2025/04/01",
                                "2025-04-01T24:00", "2025-04-01T12:60", "2025-04-01 ", " 2025-04-01", "2025-04-01T",
                                "2025-04-01T10:00:00", "２０２５-04-01", "", "令和7年4月1日"})
            row(bad[0] ? bad : "(empty)", tokyo, "予約", bad, "", "none");
    }

    void draftRule()
    {
        QFETCH(QString, zone);
        QFETCH(QString, kind);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, expected);
        // The fetched local named zone hides the helper, so the call needs the leading :: to reach
        // the function.
        const QTimeZone z = ::zone(zone.toUtf8().constData());
        const auto d = 予定の下書きを作る(entry(kind, start, end), QStringLiteral("メモ"), z);
        QCOMPARE(describe(d, z), expected);
        if (d) {
            // A new draft starts with 入れる on and 前に入れた off; marking against the log is a separate
            // step, tested in tst_entry_log.cpp.
            QVERIFY(d->入れる);
            QVERIFY(!d->前に入れた);
            QCOMPARE(d->種類, kind);
            QCOMPARE(d->件名, QStringLiteral("水道料金"));
            QCOMPARE(d->メモ, QStringLiteral("メモ"));
            QCOMPARE(d->場所, QString());
            // The key keeps the start text as read.
            QCOMPARE(d->元の鍵, std::optional(QStringLiteral("水道料金|") + start));
        }
    }

    void draftCarriesPlaceAndTakesFreshIds()
    {
        見つけた予定 e{QStringLiteral("予約"), QString(), QStringLiteral("2025-04-01T10:00"), std::nullopt,
                       QStringLiteral("市民病院")};
        const QTimeZone z = zone("Asia/Tokyo");
        const auto a = 予定の下書きを作る(e, {}, z);
        const auto b = 予定の下書きを作る(e, {}, z);
        QVERIFY(a && b);
        QCOMPARE(a->場所, QStringLiteral("市民病院"));
        QCOMPARE(a->元の鍵, std::optional(QStringLiteral("|2025-04-01T10:00")));
        // Ids must not be derived from the entry, or two drafts of the same date could not be told
        // apart.
        QVERIFY(a->id != b->id);
    }

    // A gap is treated differently here than in the draft rule: this function takes the first
    // valid time after it, 03:00, where a draft for the same 02:30 moves to 03:30.
    void nextWallTimeAfterAGap()
    {
        const QTimeZone z = zone("America/New_York");
        // 02:30 does not exist that day: the first valid time after it is 03:00.
        QCOMPARE(iso(壁時計の次の時刻(QDate(2025, 3, 9), QTime(2, 30), z), z), QStringLiteral("2025-03-09T03:00:00-04:00"));
        QCOMPARE(iso(壁時計の次の時刻(QDate(2025, 11, 2), QTime(1, 0), z), z), QStringLiteral("2025-11-02T01:00:00-04:00"));
        QVERIFY(!壁時計の次の時刻(QDate(2025, 2, 30), QTime(9, 0), z).isValid());
    }

    void requestFromConvertedDates()
    {
        const QTimeZone z = zone("Asia/Tokyo");
        const QUuid job = QUuid::createUuid();
        // The first entry names 30 February and drops out, so the two drafts checked below come
        // from the second and third entries, in their original order.
        変換で読んだ予定 read{{entry("予約", "2025-02-30"), entry("期限", "2025-04-30"), entry("予約", "2025-05-01T10:00")},
                               QStringLiteral("水道料金のお知らせ")};
        const auto request = 予定の確認を作る(read, job, QStringLiteral("/home/u/書類/水道_orisca.pdf"), z);
        QVERIFY(request);
        QCOMPARE(request->jobID, std::optional(job));
        QCOMPARE(request->紙の名前, QStringLiteral("水道_orisca.pdf"));
        QCOMPARE(request->下書き.size(), 2);
        QCOMPARE(request->下書き[0].元の鍵, std::optional(QStringLiteral("水道料金|2025-04-30")));
        QCOMPARE(request->下書き[1].元の鍵, std::optional(QStringLiteral("水道料金|2025-05-01T10:00")));
        QCOMPARE(request->下書き[0].メモ, QString());
        QCOMPARE(request->受け箱のファイル, std::nullopt);
        QCOMPARE(request->要約, std::nullopt);
        QVERIFY(!request->書庫の紙);
        QCOMPARE(request->紙の題, std::optional(QStringLiteral("水道料金のお知らせ")));

        // Every entry unreadable, or none at all: no request.
        QVERIFY(!予定の確認を作る({{entry("予約", "2025/04/01")}, std::nullopt}, job, QStringLiteral("/a.pdf"), z));
        QVERIFY(!予定の確認を作る({}, job, QStringLiteral("/a.pdf"), z));
    }

    void memo_data()
    {
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<std::optional<QString>>("vaultPDF");
        QTest::addColumn<QString>("expected");
        const QString head = QStringLiteral("PDFの要約（AIの下書き・原本で確かめてください）：\n");
        using O = std::optional<QString>;
        QTest::newRow("neither") << O() << O() << QString();
        // The blank text includes an ideographic space, which trimming removes as well. An empty
        // vault name counts as absent, so the memo is empty and has no heading.
        QTest::newRow("blank summary, empty vault text") << O(QStringLiteral(" \n\t　")) << O(QString()) << QString();
        QTest::newRow("summary trimmed") << O(QStringLiteral("\n 水道料金の請求。 \n")) << O() << head + QStringLiteral("水道料金の請求。");
        QTest::newRow("vault PDF only, not trimmed") << O(QStringLiteral("  ")) << O(QStringLiteral(" 水道_2025 "))
                                                     << QStringLiteral("Obsidian書庫のPDF： 水道_2025 ");
        // The line feed inside the summary stays, and a blank line separates the two parts; one
        // part alone gets no separator.
        QTest::newRow("both, an empty line between")
            << O(QStringLiteral("請求です。\n期限は4月末。")) << O(QStringLiteral("水道_2025"))
            << head + QStringLiteral("請求です。\n期限は4月末。\n\nObsidian書庫のPDF：水道_2025");
    }

    void memo()
    {
        QFETCH(std::optional<QString>, summary);
        QFETCH(std::optional<QString>, vaultPDF);
        QFETCH(QString, expected);
        QCOMPARE(予定のメモを作る(summary, vaultPDF), expected);
    }

    // The title is the first non-empty piece between underscores, or the whole name when there is
    // no such piece.
    void vaultPaperTitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pieces") << QStringLiteral("水道料金_市役所_2025") << QStringLiteral("水道料金");
        QTest::newRow("leading underscores") << QStringLiteral("__題") << QStringLiteral("題");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("underscores only") << QStringLiteral("___") << QStringLiteral("___");
        QTest::newRow("no underscore") << QStringLiteral("領収書") << QStringLiteral("領収書");
    }

    void vaultPaperTitle()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(書庫の紙の題(name), expected);
    }

    void dateLine_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("reminder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole-day event") << "2025-04-01" << "" << false << QStringLiteral("2025年4月1日（火）　終日");
        QTest::newRow("whole-day reminder") << "2025-04-01" << "" << true << QStringLiteral("2025年4月1日（火）");
        QTest::newRow("timed event with end") << "2025-04-01T09:30" << "2025-04-01T10:00" << false
                                              << QStringLiteral("2025年4月1日（火）　9:30〜10:00");
        // The draft does hold an end at 15:05, but that is the filled-in one, so the line shows
        // the start alone.
        QTest::newRow("timed event without end") << "2025-12-07T14:05" << "" << false
                                                 << QStringLiteral("2025年12月7日（日）　14:05");
        QTest::newRow("reminder never shows an end") << "2025-04-01T09:30" << "2025-04-01T10:00" << true
                                                     << QStringLiteral("2025年4月1日（火）　9:30");
    }

    void dateLine()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, reminder);
        QFETCH(QString, expected);
        const QTimeZone z = zone("Asia/Tokyo");
        auto d = 予定の下書きを作る(entry(QStringLiteral("予約"), start, end), {}, z);
        QVERIFY(d);
        // The kind 予約 gives a calendar draft, so the target is overwritten to reach the reminder
        // wording with the same dates.
        d->入れる先 = reminder ? 入れる先::リマインダー : 入れる先::カレンダー;
        QCOMPARE(日時の文(*d, z), expected);
    }

    void statusTexts_data()
    {
        using namespace カレンダーの様子の場合;
        QTest::addColumn<カレンダーの様子>("status");
        QTest::addColumn<QString>("expected");
        // Shared by three situations: nothing entered, counts below zero, and the question
        // declined.
        const QString none = QStringLiteral("予定はカレンダーにもリマインダーにも入れませんでした");
        QTest::newRow("asking") << カレンダーの様子{聞く前{3}}
                                << QStringLiteral("予定が3件見つかりました（このあと、カレンダーかリマインダーに入れるか聞きます）");
        QTest::newRow("0, 0") << カレンダーの様子{入れた{0, 0}} << none;
        QTest::newRow("negative") << カレンダーの様子{入れた{-1, -2}} << none;
        // A target with a count of zero is left out of the sentence; both are named when both are
        // above zero.
        QTest::newRow("0, 2") << カレンダーの様子{入れた{0, 2}} << QStringLiteral("リマインダーに入れました（2件）");
        QTest::newRow("3, 0") << カレンダーの様子{入れた{3, 0}} << QStringLiteral("カレンダーに入れました（3件）");
        QTest::newRow("1, 1") << カレンダーの様子{入れた{1, 1}} << QStringLiteral("カレンダーに1件、リマインダーに1件入れました");
        QTest::newRow("1000 not grouped") << カレンダーの様子{入れた{1000, 0}} << QStringLiteral("カレンダーに入れました（1000件）");
        QTest::newRow("failed") << カレンダーの様子{入れられなかった{QStringLiteral("書き込めませんでした")}}
                                << QStringLiteral("書き込めませんでした");
        QTest::newRow("declined") << カレンダーの様子{入れなかった{}} << none;
    }

    void statusTexts()
    {
        QFETCH(カレンダーの様子, status);
        QFETCH(QString, expected);
        QCOMPARE(カレンダーの様子の文(status), expected);
    }

    void rawValuesRoundTrip()
    {
        // Walking the full lists means that a value added to them later is checked too, without a
        // change here.
        for (auto 先 : 入れる先の全部)
            QCOMPARE(入れる先FromRaw(rawValue(先)), std::optional(先));
        for (auto 通知 : 予定の通知の全部)
            QCOMPARE(予定の通知FromRaw(rawValue(通知)), std::optional(通知));
        QCOMPARE(入れる先FromRaw(QStringLiteral("calendar")), std::nullopt);
        QCOMPARE(予定の通知FromRaw(QString()), std::nullopt);
    }
};


ORISCA_TEST_MAIN(DraftsTest)
#include "tst_drafts.moc"
