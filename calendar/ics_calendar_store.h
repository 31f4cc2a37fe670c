#pragma once
// The application's calendar store: iCalendar files in two folders (the
// vdir layout that calendar programs and sync tools read), one "<UID>.ics"
// per item, each written atomically. Events go to the events folder,
// reminders (VTODO) to the reminders folder; both folders and the user's
// consent come from CalendarStoreSettings.
//
// Events: a whole day is DTSTART;VALUE=DATE with the exclusive DTEND of the
// next day; a timed event carries its time zone (TZID and VTIMEZONE; UTC
// times when the zone is UTC or unknown to libical). Alarms are DISPLAY
// alarms with a TRIGGER relative to the start. Reminders: DUE (a date, or a
// time with its zone), DESCRIPTION from the place and the memo, alarms at
// absolute UTC times.

#include "calendar/calendar_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QString>

#include <functional>

class CalendarStoreSettings;

class IcsCalendarStore : public CalendarStore {
public:
    // Asks the user whether the application may write to `先`; the answer
    // is recorded in the settings. No asker: the request fails.
    using ConsentAsker = std::function<QFuture<bool>(入れる先 先)>;

    IcsCalendarStore(CalendarStoreSettings& settings, ConsentAsker asker);

    許可の様子 authorizationStatus(入れる先 先) override;
    QCoro::Task<bool> requestAccess(入れる先 先) override;
    // The chosen folder when it is a folder; the default folder, made when
    // missing; none otherwise.
    std::optional<QString> defaultCollection(入れる先 先) override;
    // Writes <collection>/<UID>.ics (mode 0600); raises FileSystemError.
    void save(const 書き込む予定& record, const QString& collection) override;

private:
    CalendarStoreSettings& settings_;
    ConsentAsker asker_;
};

// The iCalendar text of one record with the given UID, stamped `now`.
QByteArray iCalendarの文(const 書き込む予定& record, const QString& uid, const QDateTime& now);
