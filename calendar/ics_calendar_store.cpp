/*
 * Turns one record into iCalendar text with libical and stores it as a file of its own in the
 * target folder. save() draws a fresh UID, has iCalendarの文 build the text around it, and names the
 * file after the same UID. iCalendarの文 holds the library lock from its first libical call to its
 * last, which is why the small helpers take no lock themselves. The consent side only relays:
 * requestAccess() waits for the asker's answer and records it in the settings, where
 * authorizationStatus() later reads it.
 */
#include "calendar/ics_calendar_store.h"

#include "calendar/calendar_store_settings.h"
#include "foundation/atomic_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <libical/ical.h>

#include <mutex>

namespace {

// libical keeps its time zones in process-wide tables: every use goes
// through this lock.
std::mutex& icalLock()
{
    static std::mutex lock;
    return lock;
}

// libical's zone for `zone`; none for UTC and for zones libical does not know.
icaltimezone* icalZone(const QTimeZone& zone)
{
    // A null result is a valid answer, not an error: withTime() then writes UTC times and no
    // VTIMEZONE is added.
    if (!zone.isValid() || zone.id() == "UTC" || zone.id() == "Etc/UTC")
        return nullptr;
    return icaltimezone_get_builtin_timezone(zone.id().constData());
}

icaltimetype icalDate(const QDate& day)
{
    // Starting from the null date keeps is_date set, so the value is written as a DATE without a
    // time of day.
    icaltimetype t = icaltime_null_date();
    t.year = day.year();
    t.month = day.month();
    t.day = day.day();
    return t;
}

icaltimetype icalUtc(const QDateTime& at)
{
    return icaltime_from_timet_with_zone(time_t(at.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

// A date-time property value: the wall time with its TZID, or UTC.
icalproperty* withTime(icalproperty* (*make)(icaltimetype), const QDateTime& at, const QTimeZone& qzone,
                       icaltimezone* zone)
{
    if (!zone)
        return make(icalUtc(at));
    // The clock reading must belong to the zone that is named: 00:30 UTC becomes 09:30 with TZID
    // Asia/Tokyo.
    const QDateTime wall = at.toTimeZone(qzone);
    icaltimetype t = icaltime_null_time();
    t.year = wall.date().year();
    t.month = wall.date().month();
    t.day = wall.date().day();
    t.hour = wall.time().hour();
    t.minute = wall.time().minute();
    t.second = wall.time().second();
    t.is_date = 0;
    icaltime_set_timezone(&t, zone);
    icalproperty* p = make(t);
    // This name has to equal the TZID that iCalendarの文 gives the VTIMEZONE, or a reader cannot
    // pair the two.
    icalproperty_add_parameter(p, icalparameter_new_tzid(icaltimezone_get_location(zone)));
    return p;
}

icalcomponent* alarm(const QString& subject, const icaltriggertype& trigger)
{
    // The caller adds the returned alarm to an item, which then owns and frees it.
    icalcomponent* a = icalcomponent_new_valarm();
    icalcomponent_add_property(a, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icalcomponent_add_property(a, icalproperty_new_description(subject.toUtf8().constData()));
    icalcomponent_add_property(a, icalproperty_new_trigger(trigger));
    return a;
}

} // namespace

QByteArray iCalendarの文(const 書き込む予定& r, const QString& uid, const QDateTime& now)
{
    // The mutex is not recursive: a helper called from here that locked it again would deadlock.
    std::lock_guard<std::mutex> guard(icalLock());
    const bool event = r.入れる先 == 入れる先::カレンダー;
    // A DATE value carries no zone, so a whole day leaves this null and gets no VTIMEZONE.
    icaltimezone* zone = r.終日 ? nullptr : icalZone(r.暦);
    const QByteArray subject = r.件名.toUtf8();

    icalcomponent* cal = icalcomponent_new_vcalendar();
    icalcomponent_add_property(cal, icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal, icalproperty_new_prodid("-//Corvenstead//Orisca//JA"));
    if (zone) {
        // The zone's definition under its plain name ("Asia/Tokyo"), which
        // readers that know the zone database recognise as well.
        icalcomponent* definition = icalcomponent_new_clone(icaltimezone_get_component(zone));
        // Only the clone is renamed; the zone it was copied from is shared by the whole process.
        if (icalproperty* tzid = icalcomponent_get_first_property(definition, ICAL_TZID_PROPERTY))
            icalproperty_set_tzid(tzid, icaltimezone_get_location(zone));
        icalcomponent_add_component(cal, definition);
    }

    icalcomponent* item = event ? icalcomponent_new_vevent() : icalcomponent_new_vtodo();
    icalcomponent_add_property(item, icalproperty_new_uid(uid.toUtf8().constData()));
    icalcomponent_add_property(item, icalproperty_new_dtstamp(icalUtc(now)));
    icalcomponent_add_property(item, icalproperty_new_created(icalUtc(now)));
    icalcomponent_add_property(item, icalproperty_new_summary(subject.constData()));
    // The day is read in the record's own zone: 15:00 UTC on 31 March is already 1 April in Tokyo,
    // so the UTC date would be a day early.
    const QDate day = r.開始.toTimeZone(r.暦).date();
    if (event) {
        if (r.終日) {
            // The end of a whole day is exclusive: the next day.
            icalcomponent_add_property(item, icalproperty_new_dtstart(icalDate(day)));
            // For 1 April this writes DTSTART 20250401 and DTEND 20250402.
            icalcomponent_add_property(item, icalproperty_new_dtend(icalDate(day.addDays(1))));
        } else {
            icalcomponent_add_property(item, withTime(icalproperty_new_dtstart, r.開始, r.暦, zone));
            icalcomponent_add_property(item, withTime(icalproperty_new_dtend, r.終了, r.暦, zone));
        }
        if (r.場所)
            icalcomponent_add_property(item, icalproperty_new_location(r.場所->toUtf8().constData()));
        if (r.メモ)
            icalcomponent_add_property(item, icalproperty_new_description(r.メモ->toUtf8().constData()));
        for (double seconds : r.通知の秒) {
            icaltriggertype trigger{};
            trigger.time = icaltime_null_time();
            // With the time left null, the trigger is written as an offset from the start: -3600
            // gives one hour before it. The cast drops any fraction of a second.
            trigger.duration = icaldurationtype_from_int(int(seconds));
            icalcomponent_add_component(item, alarm(r.件名, trigger));
        }
    } else {
        if (r.終日)
            icalcomponent_add_property(item, icalproperty_new_due(icalDate(day)));
        else
            icalcomponent_add_property(item, withTime(icalproperty_new_due, r.開始, r.暦, zone));
        icalcomponent_add_property(item, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
        if (const std::optional<QString> notes = r.メモ欄の文())
            icalcomponent_add_property(item, icalproperty_new_description(notes->toUtf8().constData()));
        for (double seconds : r.通知の秒) {
            icaltriggertype trigger{};
            // Here the offset is resolved to an instant: a start at 09:00 in Tokyo with -3600
            // gives 23:00 UTC of the day before.
            trigger.time = icalUtc(r.開始.addSecs(qint64(seconds)));
            trigger.duration = icaldurationtype_null_duration();
            icalcomponent_add_component(item, alarm(r.件名, trigger));
        }
    }
    icalcomponent_add_component(cal, item);

    // The _r variant hands over a buffer the caller must free; QByteArray copies it first. Freeing
    // the calendar also frees every component added to it.
    char* text = icalcomponent_as_ical_string_r(cal);
    QByteArray bytes(text);
    icalmemory_free_buffer(text);
    icalcomponent_free(cal);
    return bytes;
}

IcsCalendarStore::IcsCalendarStore(CalendarStoreSettings& settings, ConsentAsker asker)
    : settings_(settings), asker_(std::move(asker))
{
}

許可の様子 IcsCalendarStore::authorizationStatus(入れる先 先)
{
    return settings_.access(先);
}

QCoro::Task<bool> IcsCalendarStore::requestAccess(入れる先 先)
{
    // Without an asker the stored consent stays as it was; only a real answer changes it.
    if (!asker_)
        co_return false;
    QFuture<bool> answer = asker_(先);
    const bool granted = co_await answer;
    if (granted)
        settings_.grantAccess(先);
    else
        settings_.withdrawAccess(先);
    co_return granted;
}

std::optional<QString> IcsCalendarStore::defaultCollection(入れる先 先)
{
    // A chosen folder that has disappeared gives none rather than falling back to the default, so
    // items never land where the user did not choose.
    if (const std::optional<QString> chosen = settings_.chosenFolder(先))
        return QFileInfo(*chosen).isDir() ? chosen : std::nullopt;
    const QString folder = CalendarStoreSettings::defaultFolder(先);
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return std::nullopt;
    return folder;
}

void IcsCalendarStore::save(const 書き込む予定& record, const QString& collection)
{
    const QString uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    writeFileAtomically(collection + u'/' + uid + QStringLiteral(".ics"),
                        iCalendarの文(record, uid, QDateTime::currentDateTimeUtc()), 0600);
}
