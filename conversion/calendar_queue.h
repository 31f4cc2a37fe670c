#pragma once
// The calendar confirmation queue of the job list.
//
// Each paper with dates becomes one 予定の確認; requests wait in 予定の待ち
// and are shown one at a time through 予定の確認中 (the main window shows the
// sheet while it is set). Drafts already entered (their key is in this
// application's log or in the relay's) are marked and unchecked before a
// request is queued. After every answer or unanswered dismissal the next
// request follows a short pause. The inbox folder is scanned when asked and
// rescanned whenever the application becomes active or the inbox signal
// arrives on the session bus.
//
// CalendarQueue works on fields the view model owns (bound by reference
// through Parts, see partsOf) and lives as the view model's child, on the
// GUI thread: `new CalendarQueue(CalendarQueue::partsOf(*this), this)`. Its
// destructor does not touch the fields (they die first); its observers and
// pause timers end with it. Nothing starts by itself inside the test host.

#include "calendar/calendar_status.h"
#include "calendar/drafts.h"
#include "conversion/job.h"
#include "foundation/observed.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <optional>

class CalendarQueue : public QObject {
    Q_OBJECT
public:
    // The view model's fields this queue reads and writes.
    struct Parts {
        Observed<QList<Job>>& jobs;
        Observed<bool>& isRunning;
        Observed<std::optional<予定の確認>>& 予定の確認中;
        Observed<QList<予定の確認>>& 予定の待ち;
        std::optional<予定の確認>& 出したままの確認;
        QSet<QString>& 受け箱から積んだ;
        QList<QMetaObject::Connection>& 受け箱の合図;
        std::function<bool()> isPresentingSheet; // empty: no other sheet is ever shown
        std::function<void()> updateDockBadge;    // empty: nothing to refresh
    };

    // The fields of a view model with the members named above (and, once
    // it has them, isPresentingSheet() and updateDockBadge()).
    template <typename Model>
    static Parts partsOf(Model& m)
    {
        Parts p{m.jobs, m.isRunning, m.予定の確認中, m.予定の待ち, m.出したままの確認, m.受け箱から積んだ, m.受け箱の合図, {}, {}};
        if constexpr (requires { m.isPresentingSheet(); })
            p.isPresentingSheet = [&m] { return bool(m.isPresentingSheet()); };
        if constexpr (requires { m.updateDockBadge(); })
            p.updateDockBadge = [&m] { m.updateDockBadge(); };
        return p;
    }

    // What the queue takes from its surroundings; tests replace single entries.
    struct Options {
        std::function<bool()> 予定を聞く;          // default: AppSettings::shared().予定を聞く
        std::function<QString()> inboxFolder;       // default: 受け箱のフォルダ()
        std::function<QStringList()> entryLogs;     // default: calendarEntryLogURLs()
        std::function<bool()> testHost;             // default: isTestHost()
        std::function<QDBusConnection()> bus;       // default: the session bus
        std::chrono::milliseconds pause{350};       // before the next request is shown
        QTimeZone zone = QTimeZone::systemTimeZone(); // drafts of the inbox and of hand-added dates
    };

    explicit CalendarQueue(Parts parts, QObject* parent = nullptr);
    CalendarQueue(Parts parts, Options options, QObject* parent = nullptr);
    ~CalendarQueue() override;

    // Registers the two rescan triggers (application became active, the
    // inbox signal) once and scans at once; nothing inside the test host.
    void watchCalendarInbox();
    // Queues one request per new inbox file, in file-name order, then tries
    // to show the next request. Nothing while asking about dates is off.
    void scanCalendarInbox(const QString& folder);
    // Marks the drafts entered before (`入れた鍵`, or the logs read now) and
    // appends the request; its job then shows 聞く前 with the draft count.
    void enqueueCalendarConfirmations(予定の確認 request,
                                      const std::optional<QSet<QString>>& 入れた鍵 = std::nullopt);
    // Shows the first queued request when none is shown, no run is going on
    // and no other sheet is up.
    void showNextCalendarConfirmation();
    // The sheet's answer: merged into the job's calendar outcome, the inbox
    // file deleted (kept after a write that stopped part way, and when it
    // is no longer the file that was read), the request cleared; the next
    // one follows after the pause.
    void finishCalendarConfirmation(const 予定の確認& request, const カレンダーの様子& result);
    // The sheet went away: an unanswered request goes back to the front
    // (dropped when its job was removed); the next one follows after the pause.
    void calendarSheetDismissed();
    // One whole-day draft for today for an archived paper or a converted
    // paper with read dates, put first in the queue.
    void addSchedulesByHand(const Job& job);

    // The file name of the job's output PDF where it is now (found through
    // its recorded identity), else as recorded; none unless done. It may
    // search the home folder: the queue runs it on the file work pool.
    static std::optional<QString> currentOutputFileName(const Job& job);

    // How the job's calendar outcome takes a new answer.
    static カレンダーの様子 mergedCalendarStatus(const std::optional<カレンダーの様子>& before,
                                                 const カレンダーの様子& result);

signals:
    // The inbox signal arrived on the bus.
    void inboxSignalled();

private slots:
    void onInboxChanged();
    void rescanCalendarInbox();

private:
    // The output of a finished job with a recorded identity may have moved:
    // its name is then looked for on the file work pool.
    static bool outputMayHaveMoved(const Job& job);
    static QCoro::Task<> showOnceNamed(QPointer<CalendarQueue> queue, 予定の確認 request, Job job);
    static QCoro::Task<> addSchedulesOnceNamed(QPointer<CalendarQueue> queue, Job job);
    void addSchedulesNamed(const Job& job, const QString& outputName);
    void scheduleNextCalendarConfirmation();
    void updateJob(const QUuid& id, const std::function<void(Job&)>& change);

    Parts parts_;
    Options options_;
    bool naming_ = false; // a request waits for its output's name
};
