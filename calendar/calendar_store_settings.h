#pragma once
// Where the calendar store writes and whether it may: the events folder and
// the reminders folder (iCalendar collections, one .ics file per item), and
// the user's consent per target.
//
// Folders: chosen by the user, else <data folder>/calendars/events and
// <data folder>/calendars/reminders. Consent: the application's own record
// in the user defaults ("granted", "denied", or nothing: not asked yet). An
// administrator forbids a target for every user with the file
// Orisca/calendar-policy.json in a system configuration folder
// ($XDG_CONFIG_DIRS, default /etc/xdg):
//   {"カレンダーを使わせない": true, "リマインダーを使わせない": true}
// That state is 制限 whatever the user's record says.
//
// A main-thread object; every read asks the user defaults and the policy
// file afresh.

#include "calendar/calendar_store.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace CalendarStoreKeys {
inline const QString eventsFolder = QStringLiteral("calendarEventsFolder");
inline const QString remindersFolder = QStringLiteral("calendarRemindersFolder");
inline const QString eventsAccess = QStringLiteral("calendarEventsAccess");
inline const QString remindersAccess = QStringLiteral("calendarRemindersAccess");
} // namespace CalendarStoreKeys

class UserDefaults;

class CalendarStoreSettings : public QObject {
    Q_OBJECT
public:
    // The application's instance (made on first use, kept for the process).
    static CalendarStoreSettings& shared();
    explicit CalendarStoreSettings(QObject* parent = nullptr);
    ~CalendarStoreSettings() override;

    // The folder used when the user chose none.
    static QString defaultFolder(入れる先 先);
    // The folder the user chose; none: the default.
    std::optional<QString> chosenFolder(入れる先 先) const;
    // The folder written to: the chosen one, else the default.
    QString folder(入れる先 先) const;
    // Chooses a folder; none (or an empty path) goes back to the default.
    void setFolder(入れる先 先, const std::optional<QString>& folder);

    // 制限 when the administrator forbids the target, else the user's
    // record: 全部 when granted, 拒否 when refused or withdrawn, 未定 when
    // never asked.
    許可の様子 access(入れる先 先) const;
    // Whether the administrator forbids the target.
    static bool restricted(入れる先 先);
    // The user's answers, from the consent question or the settings page.
    void grantAccess(入れる先 先);
    void withdrawAccess(入れる先 先);
    // Forgets the answer: the next write asks again.
    void forgetAccess(入れる先 先);

Q_SIGNALS:
    // A folder or a consent changed (through this object).
    void changed();

private:
    void store(const QString& key, const std::optional<QString>& value);
    std::unique_ptr<UserDefaults> defaults_;
};
