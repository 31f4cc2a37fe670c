// The confirmation sheet's widgets: cards that follow their drafts (the
// checkbox, the entered-before warning, the rows of whole-day and timed
// drafts, the error under a card), the buttons and their keys, the message
// and "設定を開く" after a refusal, and the consent question of the
// application's own store. With ORISCA_SCREENSHOT_DIR set it saves pictures.

#include "common/dark_palette.h"
#include "common/test_env.h"

#include "calendar/calendar_store_settings.h"
#include "calendar/entry_log.h"
#include "calendar/views/calendar_consent.h"
#include "calendar/views/confirmation_sheet.h"
#include "widgets/or_segmented.h"

#include <QCoroFuture>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPromise>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

namespace {

const QTimeZone tokyo("Asia/Tokyo");

// The result is dereferenced unchecked, so the arguments must make a valid draft. A start such as
// "2025-04-30" gives a whole-day draft, "2025-04-10T10:00" a timed one.
予定の下書き draft(const QString& kind, const QString& subject, const QString& start)
{
    return *予定の下書きを作る(見つけた予定{kind, subject, start, std::nullopt, std::nullopt}, QString(), QTimeZone::systemTimeZone());
}

// Each sheet gets this long paper name, so the exact size checked in frameAndHeader() also holds
// that a long name does not widen the window.
予定の確認 request(QList<予定の下書き> drafts)
{
    予定の確認 c;
    c.紙の名前 = QStringLiteral("請求書_水道局_2025年4月分_とても長い名前のスキャンしたPDFファイル.pdf");
    c.下書き = std::move(drafts);
    return c;
}

// Access to events is asked and answered when the test says so; saves succeed.
class WaitingStore : public CalendarStore {
public:
    // Holds the write open: requestAccess() waits on its future until the test adds a result and
    // finishes it, which leaves time to look at the sheet while it is writing.
    std::shared_ptr<QPromise<bool>> answer = std::make_shared<QPromise<bool>>();
    bool deny = false;
    int saved = 0;
    WaitingStore() { answer->start(); }
    // With deny set the refusal is already known from the status, so a write ends without the
    // promise ever being answered.
    許可の様子 authorizationStatus(入れる先) override { return deny ? 許可の様子::拒否 : 許可の様子::未定; }
    QCoro::Task<bool> requestAccess(入れる先) override
    {
        QFuture<bool> f = answer->future();
        co_return co_await f;
    }
    std::optional<QString> defaultCollection(入れる先) override { return QStringLiteral("/store"); }
    void save(const 書き込む予定&, const QString&) override { ++saved; }
};

// A sheet together with all it reports back. The callbacks capture this, so the object must stay
// where it was built. The sheet is declared last and so destroyed first, while the members its
// callbacks write to still exist.
struct Shown {
    std::optional<カレンダーの様子> result;
    std::shared_ptr<WaitingStore> store = std::make_shared<WaitingStore>();
    QList<入れる先> settingsAsked;
    std::unique_ptr<CalendarConfirmationSheet> sheet;

    // With scripted false the factory stays empty and the sheet falls back to the application's
    // own store; the member store is then not used.
    explicit Shown(予定の確認 c, int 残り = 0, bool scripted = true)
    {
        CalendarSheetModel::StoreFactory factory;
        if (scripted)
            factory = [this] { return store; };
        sheet = std::make_unique<CalendarConfirmationSheet>(
            std::move(c), 残り, [this](const カレンダーの様子& r) { result = r; }, nullptr, factory,
            [this](入れる先 先) { settingsAsked << 先; });
        sheet->show();
    }
    // Asks the sheet for its cards at each call, so an index is also good for a card added after
    // the sheet was shown.
    DraftCard* card(int i) const { return sheet->cards().at(i); }
};

// Does nothing when the variable is unset or empty, so tests can call it without a condition.
void shoot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    w->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

} // namespace

class ConfirmationSheetTest : public QObject {
    Q_OBJECT
private slots:
    // The shared settings outlive a single test. Consent given in
    // theApplicationsStoreAsksForConsentOnce() would otherwise be remembered, and no question
    // would come up. A folder of nullopt means the default one.
    void init()
    {
        for (入れる先 先 : 入れる先の全部) {
            CalendarStoreSettings::shared().forgetAccess(先);
            CalendarStoreSettings::shared().setFolder(先, std::nullopt);
        }
    }

    void frameAndHeader()
    {
        Shown one(request({draft("期限", "水道料金のお支払い 納期限", "2025-04-30")}));
        QCOMPARE(one.sheet->minimumSize(), QSize(680, 460));
        QCOMPARE(one.sheet->size(), QSize(720, 600));
        QVERIFY(!one.sheet->moreLine()->isVisible());
        Shown three(request({draft("期限", "支払い", "2025-04-30")}), 2);
        QVERIFY(three.sheet->moreLine()->isVisible());
        QCOMPARE(three.sheet->moreLine()->text(), QStringLiteral("このあと、ほかに2枚の紙の予定をお聞きします。"));
    }

    void loneAndEnteredBeforeCards()
    {
        Shown lone(request({draft("期限", "支払い", "2025-04-30")}));
        DraftCard* card = lone.card(0);
        QVERIFY(!card->chosenBox()->isVisible());
        QVERIFY(!card->enteredBeforeNote()->isVisible());
        QCOMPARE(card->kindLabel()->text(), QStringLiteral("納期限"));
        QCOMPARE(card->dateLine()->text(), QStringLiteral("2025年4月30日（水）")); // a reminder: no 終日
        QVERIFY(lone.sheet->enterButton()->isEnabled());

        予定の下書き before = draft("予約", "歯科", "2025-04-10T10:00");
        // Marking compares drafts with a set of known keys; handing it the draft's own key makes
        // this one count as entered before.
        before = 前に入れた印を付ける({before}, {*before.元の鍵}).first();
        Shown again(request({before}));
        card = again.card(0);
        // A lone card normally hides its checkbox, but this one starts unchosen and needs it to be
        // turned on. Until then its fields are disabled, and with no chosen draft there is nothing
        // to enter.
        QVERIFY(card->chosenBox()->isVisible());
        QVERIFY(!card->chosenBox()->isChecked());
        QVERIFY(card->enteredBeforeNote()->isVisible());
        QVERIFY(!card->fields()->isEnabled());
        QVERIFY(!card->dateLine()->isVisible());
        QVERIFY(!again.sheet->enterButton()->isEnabled());
        card->chosenBox()->click();
        QVERIFY(card->fields()->isEnabled());
        QVERIFY(again.sheet->enterButton()->isEnabled());
        QCOMPARE(card->dateLine()->text(), QStringLiteral("2025年4月10日（木）　10:00"));
    }

    void editsGoThroughTheModel()
    {
        Shown s(request({draft("予約", "説明会", "2025-04-10T10:00")}));
        DraftCard* card = s.card(0);
        // Clearing the subject shows the error and disables the main button.
        card->subjectField()->selectAll();
        QTest::keyClick(card->subjectField(), Qt::Key_Delete);
        QCOMPARE(s.sheet->model().下書き->at(0).件名, QString());
        QVERIFY(card->errorLine()->isVisible());
        QCOMPARE(card->errorLine()->text(), QStringLiteral("件名が空です。件名を入れてください。"));
        QVERIFY(!s.sheet->enterButton()->isEnabled());
        card->subjectField()->insert(QStringLiteral("説明会")); // as typed
        QVERIFY(!card->errorLine()->isVisible());

        // An end at the start time: the error; as a reminder the end controls go.
        QVERIFY(card->timeRow()->isVisible());
        card->endBox()->click();
        QVERIFY(card->endField()->isVisible());
        // The start is 10:00 too. Equal times count as an error, so an end has to be strictly
        // later.
        card->endField()->setTime(QTime(10, 0));
        QCOMPARE(card->errorLine()->text(), QStringLiteral("終わりの時刻が、始まりの時刻より前になっています。"));
        // The signal is emitted by hand in place of a tap: segment 1 is the reminder, segment 0
        // the calendar. A reminder has no end, so an end that was wrong for the calendar no longer
        // matters.
        emit card->targetPicker()->segmentTapped(1);
        QCOMPARE(s.sheet->model().下書き->at(0).入れる先, 入れる先::リマインダー);
        QVERIFY(!card->endBox()->isVisible());
        QVERIFY(!card->errorLine()->isVisible());
        QCOMPARE(card->wholeDayBox()->text(), QStringLiteral("時刻を決めない"));
        emit card->targetPicker()->segmentTapped(0);

        // 終日 on a timed draft with "1時間前": the alert becomes 前日, the time row goes.
        card->alertPicker()->setCurrentIndex(2);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so
        // the test sends it for the model to hear of the change.
        emit card->alertPicker()->activated(2);
        QCOMPARE(s.sheet->model().下書き->at(0).通知, 予定の通知::一時間前);
        card->wholeDayBox()->click();
        QVERIFY(!card->timeRow()->isVisible());
        QCOMPARE(card->alertPicker()->count(), 2);
        QCOMPARE(card->alertPicker()->currentText(), QStringLiteral("前日の午前9時"));
        // Turning whole-day off does not bring "1時間前" back: the alert stays on the day before and
        // only its wording changes, from 9 in the morning to the same time.
        card->wholeDayBox()->click();
        QCOMPARE(card->alertPicker()->currentText(), QStringLiteral("前日（同じ時刻）"));

        // The memo grows with its text, up to nine lines.
        const int two = card->memoField()->height();
        card->memoField()->setPlainText(QStringLiteral("1\n2\n3\n4"));
        QCOMPARE(s.sheet->model().下書き->at(0).メモ, QStringLiteral("1\n2\n3\n4"));
        QVERIFY(card->memoField()->height() > two);
        const int four = card->memoField()->height();
        // Twelve lines are past the limit of nine, so the height is already at its cap and a
        // thirteenth line must not change it. Comparing heights with each other keeps the test
        // free of font sizes.
        card->memoField()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12"));
        const int nine = card->memoField()->height();
        QVERIFY(nine > four);
        card->memoField()->appendPlainText(QStringLiteral("13"));
        QCOMPARE(card->memoField()->height(), nine);

        // A draft by hand: every card now shows its checkbox.
        s.sheet->addButton()->click();
        QCOMPARE(s.sheet->cards().size(), 2);
        QVERIFY(s.card(0)->chosenBox()->isVisible() && s.card(1)->chosenBox()->isVisible());
        QCOMPARE(s.card(1)->kindLabel()->text(), QStringLiteral("手で足した予定"));
        QTest::qWait(50); // the list lays out the new card
        shoot(s.sheet.get(), QStringLiteral("calendar-sheet-edited"));
    }

    void keysAndButtonsWhileWriting()
    {
        Shown s(request({draft("予約", "歯科", "2025-04-10T10:00")}));
        // Return never writes: the main button has no key.
        QTest::keyClick(s.sheet.get(), Qt::Key_Return);
        QVERIFY(!s.sheet->model().書いている.get());
        s.sheet->enterButton()->click();
        // Read straight after the click, without waiting: the writing state must be set before the
        // sheet starts to wait for the store's answer.
        QVERIFY(s.sheet->model().書いている.get());
        QCOMPARE(s.sheet->enterButton()->text(), QStringLiteral("入れています…"));
        QVERIFY(!s.sheet->enterButton()->isEnabled());
        QVERIFY(!s.sheet->cancelButton()->isEnabled());
        QVERIFY(!s.sheet->addButton()->isEnabled());
        QTest::keyClick(s.sheet.get(), Qt::Key_Escape); // does nothing while writing
        s.sheet->close();
        // Calls the model directly, past the disabled cancel button, so the model itself has to
        // refuse to cancel during a write.
        s.sheet->model().入れない();
        QVERIFY(s.sheet->isVisible());
        QVERIFY(!s.result);
        // The result has to be added before finish(), since a finished promise takes no more
        // results. The waiting coroutine then goes on from the event loop, hence the QTRY checks.
        s.store->answer->addResult(true);
        s.store->answer->finish();
        QTRY_VERIFY(s.result.has_value());
        // The first number counts calendar entries and the second reminders; a "予約" draft goes to
        // the calendar, so one draft gives {1, 0}.
        QCOMPARE(*s.result, カレンダーの様子(カレンダーの様子の場合::入れた{1, 0}));
        QTRY_VERIFY(!s.sheet->isVisible());

        Shown other(request({draft("予約", "歯科", "2025-04-10T10:00")}));
        QTest::keyClick(other.sheet.get(), Qt::Key_Escape);
        // Dereferenced without waiting, because cancelling asks nothing of the store and reports
        // its result within the key press.
        QCOMPARE(*other.result, カレンダーの様子(カレンダーの様子の場合::入れなかった{}));
        QVERIFY(!other.sheet->isVisible());
        QCOMPARE(other.store->saved, 0);
    }

    void refusalShowsTheTextAndTheSettingsButton()
    {
        Shown s(request({draft("予約", "歯科", "2025-04-10T10:00")}));
        s.store->deny = true;
        QVERIFY(!s.sheet->settingsButton()->isVisible());
        s.sheet->enterButton()->click();
        QTRY_VERIFY(s.sheet->messageLine()->isVisible());
        QCOMPARE(s.sheet->messageLine()->text(),
                 QStringLiteral("カレンダーに書き込む許可がありません。設定（Ctrl+,）の「予定」→「カレンダー」で、オリスカを許可してください。"));
        QVERIFY(s.sheet->settingsButton()->isVisible());
        QCOMPARE(s.sheet->settingsButton()->text(), QStringLiteral("設定を開く"));
        shoot(s.sheet.get(), QStringLiteral("calendar-sheet-refused"));
        s.sheet->settingsButton()->click();
        // The callback is told which target was refused, so the settings can open at the right
        // place. The sheet stays open without a result, and the drafts are kept.
        QCOMPARE(s.settingsAsked, QList<入れる先>{入れる先::カレンダー});
        QVERIFY(s.sheet->isVisible());
        QVERIFY(!s.result);
    }

    void screenshots()
    {
        if (qEnvironmentVariable("ORISCA_SCREENSHOT_DIR").isEmpty())
            QSKIP("pictures only with ORISCA_SCREENSHOT_DIR");
        予定の下書き before = draft("予約", "さくら歯科 予約", "2025-04-10T14:00");
        before = 前に入れた印を付ける({before}, {*before.元の鍵}).first();
        予定の下書き bad = draft("開催", "説明会", "2025-04-12T10:00");
        // An end equal to the start puts the error line under the third card.
        bad.終わりあり = true;
        bad.終了時刻 = bad.開始時刻;
        for (bool dark : {false, true}) {
            // Kept before the change and put back at the end of the round, so the dark colours do
            // not leak into what follows.
            const QPalette light = QApplication::palette();
            if (dark)
                QApplication::setPalette(OriscaTest::darkPalette());
            Shown s(request({draft("期限", "水道料金のお支払い 納期限", "2025-04-30"), before, bad}), 2);
            s.store->deny = true;
            s.sheet->enterButton()->setEnabled(true);
            // Index 2 is the draft with the wrong end. It is left out for the click so that the
            // write gets as far as the refusal, then chosen again so that one picture shows both
            // the message and the card's error.
            s.sheet->model().変える(2, [](予定の下書き& d) { d.入れる = false; });
            s.sheet->enterButton()->click();
            QTRY_VERIFY(s.sheet->messageLine()->isVisible());
            s.sheet->model().変える(2, [](予定の下書き& d) { d.入れる = true; });
            const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
            shoot(s.sheet.get(), QStringLiteral("calendar-sheet") + suffix);
            s.sheet->resize(s.sheet->minimumSize());
            // Lets the event loop lay the sheet out at its new size before the picture is taken.
            QTest::qWait(50);
            shoot(s.sheet.get(), QStringLiteral("calendar-sheet-minimum") + suffix);
            QApplication::setPalette(light);
        }
    }

    void theApplicationsStoreAsksForConsentOnce()
    {
        // The real store: access not asked yet, the default folders.
        Shown s(request({draft("予約", "歯科", "2025-04-10T10:00"), draft("期限", "支払い", "2025-04-30")}), 0, false);
        const QString events = CalendarStoreSettings::defaultFolder(入れる先::カレンダー);
        const QString reminders = CalendarStoreSettings::defaultFolder(入れる先::リマインダー);
        // Old .ics files would upset the counts at the end. It also means the store has to make
        // its folders again when it saves.
        QDir(events).removeRecursively();
        QDir(reminders).removeRecursively();
        s.sheet->enterButton()->click();
        // One question per target, the calendar first; the second box comes only after the first
        // is answered.
        for (const QString& expected : {QStringLiteral("カレンダーへの書き込み"), QStringLiteral("リマインダーへの書き込み")}) {
            QMessageBox* box = nullptr;
            // The box opens some time after the click, so the search, with its assignment to box,
            // is repeated until one is found and visible.
            QTRY_VERIFY((box = s.sheet->findChild<QMessageBox*>(QStringLiteral("calendarConsent"))) != nullptr
                        && box->isVisible());
            QCOMPARE(box->windowTitle(), expected);
            shoot(box, QStringLiteral("calendar-consent"));
            for (QAbstractButton* b : box->buttons())
                if (b->text() == CalendarConsentTexts::allow)
                    b->click();
            // Either deleted or just hidden will do. The box is searched for again because the old
            // pointer may be dangling, and the wait keeps the next round from picking up the
            // answered box under the same object name.
            QTRY_VERIFY(s.sheet->findChild<QMessageBox*>(QStringLiteral("calendarConsent")) == nullptr
                        || !s.sheet->findChild<QMessageBox*>(QStringLiteral("calendarConsent"))->isVisible());
        }
        QTRY_VERIFY(s.result.has_value());
        QCOMPARE(*s.result, カレンダーの様子(カレンダーの様子の場合::入れた{1, 1}));
        // One file per entry and each in its own target's folder: the two drafts must not end up
        // together.
        QCOMPARE(QDir(events).entryList({QStringLiteral("*.ics")}, QDir::Files).size(), 1);
        QCOMPARE(QDir(reminders).entryList({QStringLiteral("*.ics")}, QDir::Files).size(), 1);
        // The answers must also be in the shared settings, since this is what spares the user the
        // question at the next write.
        QCOMPARE(CalendarStoreSettings::shared().access(入れる先::カレンダー), 許可の様子::全部);
        QCOMPARE(CalendarStoreSettings::shared().access(入れる先::リマインダー), 許可の様子::全部);
    }
};

ORISCA_TEST_MAIN(ConfirmationSheetTest)
#include "tst_confirmation_sheet.moc"
