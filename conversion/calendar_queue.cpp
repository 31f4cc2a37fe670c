/*
 * Collects dates found on papers, in the inbox folder or asked for by hand as requests, and puts
 * them on screen one at a time. Requests wait in 予定の待ち; showNextCalendarConfirmation moves the
 * first into 予定の確認中 and 出したままの確認, and an answer or a dismissal clears both and starts the timer
 * for the next. 出したままの確認 marks a request that is still unanswered, which is how a dismissal after
 * an answer is told from one without. Looking up the current name of an output goes to the file
 * work pool, and naming_ holds back other requests until it returns.
 */
#include "conversion/calendar_queue.h"

#include "calendar/calendar_inbox.h"
#include "calendar/entry_log.h"
#include "conversion/app_settings.h"
#include "foundation/file_work_pool.h"
#include "foundation/misc.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>

namespace {

// A file name without its last extension ("a.b.pdf" → "a.b"; ".pdf" stays).
QString withoutExtension(const QString& name)
{
    // A dot at position 0 is part of the name, and -1 means there is none; both return the name
    // unchanged.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// Fills each function left empty with its default, so the methods call them without testing. The
// pause and the zone carry defaults of their own.
CalendarQueue::Options completed(CalendarQueue::Options o)
{
    if (!o.予定を聞く)
        o.予定を聞く = [] { return AppSettings::shared().予定を聞く.get(); };
    if (!o.inboxFolder)
        o.inboxFolder = [] { return 受け箱のフォルダ(); };
    if (!o.entryLogs)
        o.entryLogs = [] { return calendarEntryLogURLs(); };
    if (!o.testHost)
        o.testHost = [] { return isTestHost(); };
    if (!o.bus)
        o.bus = [] { return QDBusConnection::sessionBus(); };
    return o;
}

} // namespace

CalendarQueue::CalendarQueue(Parts parts, QObject* parent) : CalendarQueue(std::move(parts), Options{}, parent) {}

CalendarQueue::CalendarQueue(Parts parts, Options options, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), options_(completed(std::move(options)))
{
}

// The bound fields may be gone already (the owner's members die before its
// children): nothing here touches them. The observers end with this object.
CalendarQueue::~CalendarQueue() = default;

// --- The inbox ------------------------------------------------------------------------

void CalendarQueue::watchCalendarInbox()
{
    // The connection list doubles as the mark that watching has begun: the first connect below
    // fills it, so a second call does nothing.
    if (!parts_.受け箱の合図.isEmpty() || options_.testHost())
        return;
    // The inbox signal is only a hint: whoever sends it, the folder is read again.
    parts_.受け箱の合図 << connect(this, &CalendarQueue::inboxSignalled, this, &CalendarQueue::rescanCalendarInbox,
                                   Qt::QueuedConnection);
    // Without a session bus the folder is still scanned now and whenever the application becomes
    // active. The empty service name accepts the signal from any sender.
    QDBusConnection bus = options_.bus();
    if (bus.isConnected())
        bus.connect(QString(), CalendarInbox::dbusPath, CalendarInbox::dbusInterface, CalendarInbox::dbusSignal, this,
                    SLOT(onInboxChanged()));
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        parts_.受け箱の合図 << connect(app, &QGuiApplication::applicationStateChanged, this,
                                       [this](Qt::ApplicationState state) {
                                           if (state == Qt::ApplicationActive)
                                               rescanCalendarInbox();
                                       });
    scanCalendarInbox(options_.inboxFolder());
}

// The bus connects to this slot by its name in SLOT(), so renaming it here and in the header alone
// would break the connection without a compile error.
void CalendarQueue::onInboxChanged()
{
    emit inboxSignalled();
}

void CalendarQueue::rescanCalendarInbox()
{
    // Delivered on the GUI thread; runs after the current event like a task of its own.
    QTimer::singleShot(0, this, [this] { scanCalendarInbox(options_.inboxFolder()); });
}

void CalendarQueue::scanCalendarInbox(const QString& folder)
{
    // Asked at each scan, so switching the setting takes effect without registering again.
    if (!options_.予定を聞く())
        return;
    for (予定の確認& request : 受け箱を読む(folder, parts_.受け箱から積んだ, options_.zone)) {
        // The name is noted before the request is moved away. The set is handed to the reader at
        // each scan and keeps a waiting file from being queued twice; finishCalendarConfirmation
        // takes the name out again.
        if (request.受け箱のファイル)
            parts_.受け箱から積んだ.insert(QFileInfo(*request.受け箱のファイル).fileName());
        enqueueCalendarConfirmations(std::move(request));
    }
    showNextCalendarConfirmation();
}

// --- The queue --------------------------------------------------------------------------

void CalendarQueue::enqueueCalendarConfirmations(予定の確認 request, const std::optional<QSet<QString>>& 入れた鍵)
{
    // A set passed in replaces the logs, even an empty one; only without a set are the logs read.
    const QSet<QString> keys = 入れた鍵 ? *入れた鍵 : 入れた鍵を読む(options_.entryLogs());
    request.下書き = 前に入れた印を付ける(request.下書き, keys);
    const int count = int(request.下書き.size());
    // Taken out, like the count, before the request is moved into the queue.
    const std::optional<QUuid> jobID = request.jobID;
    parts_.予定の待ち.modify([&](QList<予定の確認>& queue) { queue.append(std::move(request)); });
    if (jobID)
        updateJob(*jobID, [count](Job& job) { job.カレンダー = カレンダーの様子{カレンダーの様子の場合::聞く前{count}}; });
}

// Does nothing when something is on screen, a run is going on or a name is being looked up, so it
// may be called at any time. The request leaves the queue before it is shown;
// calendarSheetDismissed puts it back if it goes unanswered.
void CalendarQueue::showNextCalendarConfirmation()
{
    if (parts_.予定の確認中.get() || parts_.isRunning.get())
        return;
    if (parts_.isPresentingSheet && parts_.isPresentingSheet())
        return;
    if (parts_.予定の待ち->isEmpty())
        return;
    if (naming_)
        return;
    予定の確認 request = parts_.予定の待ち->first();
    parts_.予定の待ち.modify([](QList<予定の確認>& queue) { queue.removeFirst(); });
    // Only a converted paper can have a newer output name. Archive papers keep the note's name,
    // and requests without a job keep the one they came with.
    if (!request.書庫の紙 && request.jobID) {
        for (const Job& job : parts_.jobs.get()) {
            if (job.id != *request.jobID)
                continue;
            if (outputMayHaveMoved(job)) {
                // Found where it is now off the main thread; shown then.
                naming_ = true;
                showOnceNamed(this, std::move(request), job);
                return;
            }
            if (const std::optional<QString> name = currentOutputFileName(job))
                request.紙の名前 = *name;
            break;
        }
    }
    // Both are set to the same request: one drives the sheet, the other remembers that an answer
    // is still due.
    parts_.出したままの確認 = request;
    parts_.予定の確認中 = request;
}

bool CalendarQueue::outputMayHaveMoved(const Job& job)
{
    const auto* done = std::get_if<JobStates::done>(&job.state);
    return done && done->記録.番号;
}

QCoro::Task<> CalendarQueue::showOnceNamed(QPointer<CalendarQueue> queue, 予定の確認 request, Job job)
{
    // The task works on its own copy of the job, so a change to the list during the lookup does
    // not reach it.
    QFuture<std::optional<QString>> lookup =
        QtConcurrent::run(fileWorkPool(), [job] { return currentOutputFileName(job); });
    const std::optional<QString> name = co_await lookup;
    if (!queue)
        co_return;
    // Cleared before either early exit below; left set, it would block every later request.
    queue->naming_ = false;
    Parts& parts = queue->parts_;
    if (name)
        request.紙の名前 = *name;
    // Its job left the list meanwhile: dropped, as the queue drops such requests.
    const QList<Job>& jobs = parts.jobs.get();
    // jobID is always set here, because the only caller tests it first.
    if (std::none_of(jobs.begin(), jobs.end(), [&](const Job& j) { return j.id == *request.jobID; })) {
        // Moves on to the next request at once, since this one never reached the screen and no
        // sheet will close to trigger it.
        queue->showNextCalendarConfirmation();
        co_return;
    }
    // Something else came up meanwhile: back to the front, shown after it.
    if (parts.予定の確認中.get() || parts.isRunning.get() || (parts.isPresentingSheet && parts.isPresentingSheet())) {
        parts.予定の待ち.modify([&](QList<予定の確認>& queued) { queued.prepend(std::move(request)); });
        co_return;
    }
    parts.出したままの確認 = request;
    parts.予定の確認中 = request;
}

// Adds up dates entered over several answers: 入れた{2, 1} followed by 入れた{1, 0} gives 入れた{3, 1}.
// Declining afterwards keeps the earlier count, while any other result replaces it. If the job had
// entered nothing before, the new result stands as it is.
カレンダーの様子 CalendarQueue::mergedCalendarStatus(const std::optional<カレンダーの様子>& before,
                                                    const カレンダーの様子& result)
{
    using namespace カレンダーの様子の場合;
    const auto* had = before ? std::get_if<入れた>(&*before) : nullptr;
    if (!had)
        return result;
    if (const auto* added = std::get_if<入れた>(&result))
        return 入れた{had->カレンダー + added->カレンダー, had->リマインダー + added->リマインダー};
    if (std::holds_alternative<入れなかった>(result))
        return *before;
    return result;
}

void CalendarQueue::finishCalendarConfirmation(const 予定の確認& request, const カレンダーの様子& result)
{
    if (request.jobID)
        updateJob(*request.jobID, [&](Job& job) { job.カレンダー = mergedCalendarStatus(job.カレンダー, result); });
    if (request.受け箱のファイル) {
        // A write that stopped part way keeps the file: its unwritten dates
        // are offered again at the next scan, the written ones marked as
        // entered. A file replaced since it was read is not the one
        // answered and stays too. A file that cannot be deleted is offered
        // again at the next scan.
        if (!std::holds_alternative<カレンダーの様子の場合::入れられなかった>(result))
            受け箱のファイルを消す(request);
        // Removed whether or not the file was deleted, so that a file left in the folder can be
        // queued by a later scan.
        parts_.受け箱から積んだ.remove(QFileInfo(*request.受け箱のファイル).fileName());
    }
    // Compared by id, so that answering one request does not clear another that is shown by now.
    if (parts_.出したままの確認 && parts_.出したままの確認->id == request.id)
        parts_.出したままの確認.reset();
    if (parts_.予定の確認中.get() && parts_.予定の確認中.get()->id == request.id)
        parts_.予定の確認中 = std::nullopt;
    scheduleNextCalendarConfirmation();
}

void CalendarQueue::calendarSheetDismissed()
{
    // An answer has already cleared this, so the sheet closing after it ends here.
    if (!parts_.出したままの確認)
        return;
    予定の確認 request = *parts_.出したままの確認;
    parts_.出したままの確認.reset();
    if (parts_.予定の確認中.get() && parts_.予定の確認中.get()->id == request.id)
        parts_.予定の確認中 = std::nullopt;
    // A request without a job, such as one from the inbox, has nothing that could have been
    // removed and goes back to the queue.
    const bool jobStillThere =
        !request.jobID || std::any_of(parts_.jobs->begin(), parts_.jobs->end(),
                                      [&](const Job& job) { return job.id == *request.jobID; });
    if (jobStillThere)
        parts_.予定の待ち.modify([&](QList<予定の確認>& queue) { queue.prepend(std::move(request)); });
    scheduleNextCalendarConfirmation();
}

void CalendarQueue::scheduleNextCalendarConfirmation()
{
    // Each answer has a pause of its own; a late one finds a request on
    // screen and does nothing.
    QTimer::singleShot(options_.pause, Qt::PreciseTimer, this, [this] { showNextCalendarConfirmation(); });
}

// --- Dates by hand ----------------------------------------------------------------------

void CalendarQueue::addSchedulesByHand(const Job& job)
{
    // Only a converted paper is named after its output file, so only then is the possibly slow
    // search needed. An archived paper uses its note's name.
    if (!job.archive && job.読んだ予定 && outputMayHaveMoved(job)) {
        addSchedulesOnceNamed(this, job);
        return;
    }
    addSchedulesNamed(job, job.archive ? QString() : currentOutputFileName(job).value_or(QString()));
}

QCoro::Task<> CalendarQueue::addSchedulesOnceNamed(QPointer<CalendarQueue> queue, Job job)
{
    QFuture<std::optional<QString>> lookup =
        QtConcurrent::run(fileWorkPool(), [job] { return currentOutputFileName(job); });
    const std::optional<QString> name = co_await lookup;
    if (queue)
        queue->addSchedulesNamed(job, name.value_or(QString()));
}

void CalendarQueue::addSchedulesNamed(const Job& job, const QString& outputName)
{
    const QTimeZone& zone = options_.zone;
    // The day is taken in the queue's zone: 23:30 UTC on 1 March is already 2 March in Tokyo.
    const QDateTime now = QDateTime::currentDateTime().toTimeZone(zone);
    const QDate today = now.date();

    予定の下書き draft = 手で足す下書き(today, zone, now, QString(), QString());
    予定の確認 request;
    request.jobID = job.id;
    request.受け箱のファイル = std::nullopt;
    if (job.archive) {
        const QString note = withoutExtension(job.archive->noteName);
        draft.件名 = 書庫の紙の題(note);
        draft.メモ = 予定のメモを作る(job.archive->要約文, note);
        request.紙の名前 = note;
        request.要約 = job.archive->要約文;
        request.書庫の紙 = true;
        request.紙の題 = std::nullopt;
    } else if (job.読んだ予定 && std::holds_alternative<JobStates::done>(job.state)) {
        const QString file = outputName;
        // The title read from the paper is preferred; without one the output's file name stands
        // in, less its extension.
        draft.件名 = job.読んだ予定->題 ? *job.読んだ予定->題 : withoutExtension(file);
        draft.メモ = QString();
        request.紙の名前 = file;
        request.要約 = std::nullopt;
        request.書庫の紙 = false;
        request.紙の題 = job.読んだ予定->題;
    } else {
        return;
    }
    request.下書き = {draft};
    // Put in directly rather than through enqueueCalendarConfirmations, so the job keeps its
    // calendar status. A later answer can then be added to the dates already entered.
    parts_.予定の待ち.modify([&](QList<予定の確認>& queue) { queue.prepend(std::move(request)); });
    showNextCalendarConfirmation();
}

std::optional<QString> CalendarQueue::currentOutputFileName(const Job& job)
{
    const auto* done = std::get_if<JobStates::done>(&job.state);
    if (!done)
        return std::nullopt;
    QString where = done->pdf;
    // When the identity leads to no place, the recorded path is used.
    if (done->記録.番号)
        if (const std::optional<QString> now = done->記録.番号->今の場所(done->pdf))
            where = *now;
    return QFileInfo(where).fileName();
}

// --- Helpers ------------------------------------------------------------------------------

void CalendarQueue::updateJob(const QUuid& id, const std::function<void(Job&)>& change)
{
    const QList<Job>& list = parts_.jobs.get();
    const auto it = std::find_if(list.begin(), list.end(), [&](const Job& job) { return job.id == id; });
    if (it == list.end())
        return;
    // The position is worked out on the list as read; modify then changes the entry there, with
    // nothing in between that could shift it.
    const qsizetype index = it - list.begin();
    parts_.jobs.modify([&](QList<Job>& jobs) { change(jobs[index]); });
    if (parts_.updateDockBadge)
        parts_.updateDockBadge();
}
