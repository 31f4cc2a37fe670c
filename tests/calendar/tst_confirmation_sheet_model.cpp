// The confirmation sheet's state and actions: which drafts can be written,
// the 終日 switch and its alerts, a draft added by hand, and what each write
// result does (close with its outcome and log the written keys, or stay
// open with a message).

#include "common/test_env.h"

#include "calendar/confirmation_sheet_model.h"
#include "calendar/entry_log.h"

#include <QTemporaryDir>
#include <QtTest>

#include <map>

namespace {

// The sheet is given this same zone, so the dates it works out agree with those expected here.
const QTimeZone tokyo("Asia/Tokyo");

QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2025, 4, day), QTime(hour, minute), tokyo);
}

// Builds the draft from a found date through the real conversion, so it has a proper key such as
// "会費|2025-04-10". The target is then set by hand, whatever the conversion chose.
予定の下書き draft(const QString& subject, 入れる先 先 = 入れる先::カレンダー, bool timed = false)
{
    見つけた予定 entry{QStringLiteral("予約"), subject, timed ? QStringLiteral("2025-04-10T10:00") : QStringLiteral("2025-04-10"),
                       std::nullopt, std::nullopt};
    // The result is dereferenced without a check, which holds because both possible starts are
    // valid dates.
    予定の下書き d = *予定の下書きを作る(entry, QString(), tokyo);
    d.入れる先 = 先;
    return d;
}

// Sets only the name and the drafts. Title, summary and the vault mark keep their defaults unless
// a test fills them in.
予定の確認 request(QList<予定の下書き> drafts, const QString& paper = QStringLiteral("請求書.pdf"))
{
    予定の確認 c;
    c.紙の名前 = paper;
    c.下書き = std::move(drafts);
    return c;
}

// A store that allows everything and fails the save at `failingSave`.
class Store : public CalendarStore {
public:
    int failingSave = -1;
    int attempts = 0;
    bool denyReminders = false;
    許可の様子 authorizationStatus(入れる先 先) override
    {
        // The status is never undecided: it is either full access or, for reminders on demand,
        // denied.
        return denyReminders && 先 == 入れる先::リマインダー ? 許可の様子::拒否 : 許可の様子::全部;
    }
    QCoro::Task<bool> requestAccess(入れる先) override { co_return false; }
    std::optional<QString> defaultCollection(入れる先) override { return QStringLiteral("/store"); }
    void save(const 書き込む予定&, const QString&) override
    {
        // A plain runtime error carries no reason for the user, so the general message is expected
        // and not one about the disk. The count works from zero, so -1 fails nothing.
        if (attempts++ == failingSave)
            throw std::runtime_error("full");
    }
};

// Holds a model together with what its closing callback reported. The callback and the store
// function capture this, so a Sheet must not be moved after it is built.
struct Sheet {
    std::optional<カレンダーの様子> closedWith;
    // Counted and not just flagged, so that closing twice would be noticed.
    int closes = 0;
    QSet<QString> loggedWhenClosed; // what the next confirmation would read
    std::shared_ptr<Store> store = std::make_shared<Store>();
    // Declared last, so it is destroyed first, while the members its callback writes to still
    // exist.
    std::unique_ptr<CalendarSheetModel> model;

    Sheet(予定の確認 c, const QString& log, int 残り = 0)
    {
        CalendarSheetModel::Options o;
        o.zone = tokyo;
        o.entryLog = log;
        o.store = [this] { return store; };
        // A fixed "today", 20 April at 15:00. It shows up when a draft is added to a request that
        // has none.
        o.now = [] { return at(20, 15, 0); };
        model = std::make_unique<CalendarSheetModel>(std::move(c), 残り, [this, log](const カレンダーの様子& r) {
            closedWith = r;
            ++closes;
            // Reads the log at the very moment of closing; a key written only afterwards would be
            // missing from this set.
            loggedWhenClosed = 入れた鍵を読む({log});
        }, o);
    }
};

} // namespace

Q_DECLARE_METATYPE(予定の確認)

class ConfirmationSheetModelTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QString log;

private slots:
    // Each test gets a new folder, so the log does not exist at the start and keys from an earlier
    // test cannot mark a draft as entered before.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        log = dir->path() + QStringLiteral("/入れた予定.jsonl");
    }

    void loneDraftIsAlwaysWrittenAndEnteredBeforeNeedsItsBox()
    {
        Sheet lone(request({draft(QStringLiteral("歯科"))}), log);
        // With a single new draft there is nothing to choose between, so it has no box and counts
        // as chosen.
        QVERIFY(!lone.model->チェックを出す(0));
        QVERIFY(lone.model->入れられる());

        予定の下書き before = draft(QStringLiteral("歯科"));
        // Marking the draft with its own key makes it one that was entered before. It then gets a
        // box even when it is alone, and starts unchosen, so writing it a second time takes a
        // deliberate tick.
        before = 前に入れた印を付ける({before}, {*before.元の鍵}).first();
        Sheet again(request({before}), log);
        QVERIFY(again.model->チェックを出す(0));
        QVERIFY(!again.model->入れられる());
        again.model->変える(0, [](予定の下書き& d) { d.入れる = true; });
        QVERIFY(again.model->入れられる());
    }

    void writableFollowsEveryEdit()
    {
        // Two drafts, so both have a box: a timed event at index 0 and a whole-day one at index 1.
        Sheet s(request({draft(QStringLiteral("説明会"), 入れる先::カレンダー, true), draft(QStringLiteral("会費"))}), log);
        CalendarSheetModel& m = *s.model;
        QVERIFY(m.チェックを出す(0) && m.チェックを出す(1));
        // An unchosen draft with an empty subject blocks nothing; a chosen one does.
        m.変える(1, [](予定の下書き& d) {
            d.件名 = QStringLiteral("  ");
            d.入れる = false;
        });
        QVERIFY(m.入れられる());
        // An unchosen draft reports no error at all, even though its subject is blank.
        QCOMPARE(m.誤り(1), std::nullopt);
        m.変える(1, [](予定の下書き& d) { d.入れる = true; });
        QCOMPARE(m.誤り(1), std::optional(下書きの誤り::件名が空));
        QVERIFY(!m.入れられる());
        m.変える(1, [](予定の下書き& d) { d.入れる = false; });
        // An end equal to the start, then the same draft as a reminder.
        m.変える(0, [](予定の下書き& d) {
            d.終わりあり = true;
            // An end equal to the start is refused just like an earlier one.
            d.終了時刻 = d.開始時刻;
        });
        QCOMPARE(m.誤り(0), std::optional(下書きの誤り::終わりが始まりより前));
        QVERIFY(!m.入れられる());
        // The times are unchanged; a reminder has no end, so the same values become valid.
        m.変える(0, [](予定の下書き& d) { d.入れる先 = 入れる先::リマインダー; });
        QCOMPARE(m.誤り(0), std::nullopt);
        QVERIFY(m.入れられる());
        // Nothing chosen: nothing to enter, but 入れない still closes.
        m.変える(0, [](予定の下書き& d) { d.入れる = false; });
        QVERIFY(!m.入れられる());
        m.入れない();
        QCOMPARE(s.closedWith, std::optional<カレンダーの様子>(カレンダーの様子の場合::入れなかった{}));
        // Declining writes nothing, so the log file is not even created.
        QVERIFY(!QFileInfo::exists(log));
        // The request's own drafts never change.
        QCOMPARE(m.確認().下書き.at(1).件名, QStringLiteral("会費"));
    }

    void wholeDaySwitchKeepsTheAlertOffered()
    {
        QCOMPARE(CalendarSheetModel::通知の選択肢(true), (QList<予定の通知>{予定の通知::しない, 予定の通知::前日}));
        // An alarm an hour ahead is not offered for a whole day; only none and the day before are.
        QCOMPARE(CalendarSheetModel::通知の選択肢(false).size(), 4);
        Sheet s(request({draft(QStringLiteral("説明会"), 入れる先::カレンダー, true)}), log);
        CalendarSheetModel& m = *s.model;
        m.変える(0, [](予定の下書き& d) { d.通知 = 予定の通知::一時間前; });
        m.終日にする(0, true);
        // The chosen alert is no longer on offer, so it is replaced by the day before, which
        // exists in both lists. Otherwise the sheet would hold a value it cannot show.
        QCOMPARE(m.下書き->at(0).通知, 予定の通知::前日);
        QCOMPARE(CalendarSheetModel::通知の名前(予定の通知::前日, true), QStringLiteral("前日の午前9時"));
        m.終日にする(0, false);
        // Switching back does not bring the one-hour alert back; the day before stays, and only
        // its label changes.
        QCOMPARE(m.下書き->at(0).通知, 予定の通知::前日);
        QCOMPARE(CalendarSheetModel::通知の名前(予定の通知::前日, false), QStringLiteral("前日（同じ時刻）"));
    }

    void addingByHand_data()
    {
        QTest::addColumn<予定の確認>("request");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QDate>("day");

        // The subject is the paper's name without its file ending, and the day is taken from the
        // draft already there.
        QTest::newRow("converted paper without a title")
            << request({draft(QStringLiteral("会費"))}) << "請求書" << "" << QDate(2025, 4, 10);
        // No draft can supply a day, so the fixed today, 20 April, is used. The title that was
        // read wins over the paper's name.
        予定の確認 titled = request({});
        titled.紙の題 = QStringLiteral("水道料金のお支払い");
        QTest::newRow("no draft yet: today, the read title") << titled << "水道料金のお支払い" << "" << QDate(2025, 4, 20);
        // For a vault paper the subject is the part of its name before the first underscore, and
        // the memo contains the summary as well as the paper's name.
        予定の確認 vault = request({draft(QStringLiteral("会費"))}, QStringLiteral("水道料金_市役所_2025"));
        vault.書庫の紙 = true;
        vault.要約 = QStringLiteral("4月末まで");
        QTest::newRow("vault paper")
            << vault << "水道料金"
            << "PDFの要約（AIの下書き・原本で確かめてください）：\n4月末まで\n\nObsidian書庫のPDF：水道料金_市役所_2025"
            << QDate(2025, 4, 10);
    }
    void addingByHand()
    {
        QFETCH(予定の確認, request);
        Sheet s(request, log);
        s.model->下書きを足す();
        // A new draft goes to the end of the list. The reference stays valid because the list is
        // not changed again in this test.
        const 予定の下書き& d = s.model->下書き->last();
        QTEST(d.件名, "subject");
        QTEST(d.メモ, "memo");
        QTEST(d.日.toTimeZone(tokyo).date(), "day");
        QCOMPARE(d.日.toTimeZone(tokyo).time(), QTime(0, 0));
        QCOMPARE(d.種類, QStringLiteral("手で足した予定"));
        QCOMPARE(d.入れる先, 入れる先::カレンダー);
        // A draft added by hand has no key, so it can neither be logged nor recognised later as
        // entered before.
        QVERIFY(d.終日 && d.入れる && !d.終わりあり && !d.元の鍵 && !d.前に入れた);
        // The draft is for a whole day, yet it already has times from 09:00 to 10:00, ready for
        // when the switch is turned off.
        QCOMPARE(d.開始時刻.toTimeZone(tokyo).time(), QTime(9, 0));
        QCOMPARE(d.開始時刻.secsTo(d.終了時刻), 3600);
        QCOMPARE(d.通知, 予定の通知::前日);
        // Once there are two or more drafts each must have its box; the row that started empty has
        // a lone draft, which is exempt.
        for (int i = 0; i < s.model->下書き->size(); ++i)
            QVERIFY(s.model->チェックを出す(i) || s.model->下書き->size() == 1);
    }

    void writeResults_data()
    {
        QTest::addColumn<int>("failingSave");
        QTest::addColumn<bool>("denyReminders");
        QTest::addColumn<QString>("closedWith");   // "" while the sheet stays open
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<bool>("askForSettings");

        // Three records are written but only two keys are logged, since the draft added by hand
        // has none.
        QTest::newRow("all written") << -1 << false << "入れた 2 1" << "" << QStringList{"会費|2025-04-10", "保険証|2025-04-10"} << false;
        QTest::newRow("second of three fails")
            << 1 << false << "カレンダーに入れました（1件）が、残りは入れられませんでした。" << ""
            << QStringList{} << false; // the first draft was added by hand: no key
        // Two events are saved, one of them by hand, so a single key is logged. After a partial
        // write the sheet closes with the message as its outcome, which leaves no chance to write
        // the saved ones twice.
        QTest::newRow("third fails") << 2 << false << "カレンダーに入れました（2件）が、残りは入れられませんでした。"
                                     << "" << QStringList{"会費|2025-04-10"} << false;
        // Nothing was saved, so the sheet stays open and shows the message inside it.
        QTest::newRow("first fails") << 0 << false << "" << "入れられませんでした。もう一度お試しください。" << QStringList{} << false;
        QTest::newRow("reminders denied")
            << -1 << true << ""
            << "リマインダーに書き込む許可がありません。設定（Ctrl+,）の「予定」→「リマインダー」で、オリスカを許可してください。"
            << QStringList{} << true;
    }
    void writeResults()
    {
        QFETCH(int, failingSave);
        QFETCH(bool, denyReminders);
        QFETCH(QString, closedWith);
        QFETCH(QStringList, logged);
        QFETCH(bool, askForSettings);

        // By hand (no key), 会費 (event), 保険証 (reminder), written in this order.
        Sheet s(request({draft(QStringLiteral("会費")), draft(QStringLiteral("保険証"), 入れる先::リマインダー)}), log);
        s.model->下書きを足す();
        // The added draft is at index 2 and is moved to the front. A failure at index 1 therefore
        // hits 会費, with only the keyless draft saved before it.
        s.model->下書き.modify([](QList<予定の下書き>& list) { list.move(2, 0); });
        s.store->failingSave = failingSave;
        s.store->denyReminders = denyReminders;
        QList<入れる先> opened;
        // Records which target's settings would be opened, in place of opening anything.
        s.model->openAccessSettings = [&](入れる先 先) { opened << 先; };

        s.model->書き込みを始める(); // the sheet's test holds a write open; here it may end at once
        // Handles events until the write has ended; the results are not settled before that.
        QTRY_VERIFY(!s.model->書いている.get());

        QString outcome;
        if (s.closedWith) {
            if (const auto* in = std::get_if<カレンダーの様子の場合::入れた>(&*s.closedWith))
                outcome = QStringLiteral("入れた %1 %2").arg(in->カレンダー).arg(in->リマインダー);
            else
                outcome = std::get<カレンダーの様子の場合::入れられなかった>(*s.closedWith).文;
        }
        QCOMPARE(outcome, closedWith);
        // A closed sheet must have reported exactly once, and an open one not at all.
        QCOMPARE(s.closes, closedWith.isEmpty() ? 0 : 1);
        QTEST(s.model->知らせ->value_or(QString()), "message");
        // Equal sizes here plus the lookups below mean that the two sets of keys are the same,
        // whatever their order.
        QCOMPARE(QStringList(入れた鍵を読む({log}).values()).size(), logged.size());
        for (const QString& key : logged)
            QVERIFY2(入れた鍵を読む({log}).contains(key), qPrintable(key));
        // The keys are in the log before the sheet closes, where the next
        // confirmation reads them.
        if (s.closedWith)
            QCOMPARE(s.loggedWhenClosed, 入れた鍵を読む({log}));
        QCOMPARE(s.model->許可が要る先->has_value(), askForSettings);
        // Called in every row on purpose: where no permission is missing it must do nothing.
        s.model->許可の設定を開く();
        QCOMPARE(opened.size(), askForSettings ? 1 : 0);
        if (closedWith.isEmpty()) {
            // Still open and editable: a retry writes everything.
            s.store->failingSave = -1;
            s.store->denyReminders = false;
            s.store->attempts = 0;
            s.model->書き込みを始める();
            QTRY_VERIFY(s.closedWith.has_value());
            // The failed attempt had saved none of the three, so the retry reports two events and
            // one reminder.
            QCOMPARE(*s.closedWith, カレンダーの様子(カレンダーの様子の場合::入れた{2, 1}));
        }
    }
};

ORISCA_TEST_MAIN(ConfirmationSheetModelTest)
#include "tst_confirmation_sheet_model.moc"
