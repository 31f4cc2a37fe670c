/*
 * Resolves two things per target, a folder and an access state, from the user defaults and, for
 * access, an administrator's policy file as well. Each call first turns the target into its own
 * key, so events and reminders never share a value. Reads keep no cache, and every write goes
 * through store, which also sends changed().
 */
#include "calendar/calendar_store_settings.h"

#include "foundation/paths.h"
#include "foundation/regular_file.h"
#include "foundation/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace {

const QString granted = QStringLiteral("granted");
const QString denied = QStringLiteral("denied");

const QString& folderKey(入れる先 先)
{
    return 先 == 入れる先::カレンダー ? CalendarStoreKeys::eventsFolder : CalendarStoreKeys::remindersFolder;
}

const QString& accessKey(入れる先 先)
{
    return 先 == 入れる先::カレンダー ? CalendarStoreKeys::eventsAccess : CalendarStoreKeys::remindersAccess;
}

QStringList systemConfigFolders()
{
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    // Empty parts are dropped, so an unset variable, an empty one and ":" all give no folders and
    // fall back to /etc/xdg.
    QStringList folders = dirs.split(u':', Qt::SkipEmptyParts);
    if (folders.isEmpty())
        folders << QStringLiteral("/etc/xdg");
    return folders;
}

} // namespace

CalendarStoreSettings& CalendarStoreSettings::shared()
{
    static CalendarStoreSettings* const instance = new CalendarStoreSettings();
    return *instance;
}

CalendarStoreSettings::CalendarStoreSettings(QObject* parent) : QObject(parent), defaults_(openUserDefaults()) {}

// Defined here because the header only forward-declares UserDefaults, and unique_ptr needs the
// complete type to delete it.
CalendarStoreSettings::~CalendarStoreSettings() = default;

QString CalendarStoreSettings::defaultFolder(入れる先 先)
{
    return Paths::dataFolder()
        + (先 == 入れる先::カレンダー ? QStringLiteral("/calendars/events") : QStringLiteral("/calendars/reminders"));
}

std::optional<QString> CalendarStoreSettings::chosenFolder(入れる先 先) const
{
    const QVariant v = defaults_->value(folderKey(先));
    if (v.typeId() != QMetaType::QString || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

QString CalendarStoreSettings::folder(入れる先 先) const
{
    return chosenFolder(先).value_or(defaultFolder(先));
}

void CalendarStoreSettings::setFolder(入れる先 先, const std::optional<QString>& folder)
{
    // cleanPath tidies the text, so "/a/b/../c/" is stored as "/a/c". An empty path removes the
    // key instead.
    store(folderKey(先), folder && !folder->isEmpty() ? std::optional(QDir::cleanPath(*folder)) : std::nullopt);
}

bool CalendarStoreSettings::restricted(入れる先 先)
{
    const QString key = 先 == 入れる先::カレンダー ? QStringLiteral("カレンダーを使わせない")
                                                  : QStringLiteral("リマインダーを使わせない");
    // Order matters: if the first folder's file says false and the second's says true, the target
    // is allowed. A file that does not parse, or holds no boolean for this key, is passed over.
    for (const QString& folder : systemConfigFolders()) {
        const std::optional<QByteArray> bytes =
            readRegularFile(folder + QStringLiteral("/Orisca/calendar-policy.json"), 1 << 16);
        if (!bytes)
            continue;
        const QJsonValue v = QJsonDocument::fromJson(*bytes).object().value(key);
        if (v.isBool())
            return v.toBool(); // the first folder that says anything decides
    }
    return false;
}

許可の様子 CalendarStoreSettings::access(入れる先 先) const
{
    // Checked before the user's record, which is left untouched, so an earlier answer counts again
    // once the policy is lifted.
    if (restricted(先))
        return 許可の様子::制限;
    const QVariant v = defaults_->value(accessKey(先));
    if (v.typeId() == QMetaType::QString && v.toString() == granted)
        return 許可の様子::全部;
    if (v.typeId() == QMetaType::QString && v.toString() == denied)
        return 許可の様子::拒否;
    return 許可の様子::未定;
}

void CalendarStoreSettings::grantAccess(入れる先 先)
{
    store(accessKey(先), granted);
}

void CalendarStoreSettings::withdrawAccess(入れる先 先)
{
    store(accessKey(先), denied);
}

void CalendarStoreSettings::forgetAccess(入れる先 先)
{
    store(accessKey(先), std::nullopt);
}

void CalendarStoreSettings::store(const QString& key, const std::optional<QString>& value)
{
    if (value)
        defaults_->setValue(key, *value);
    else
        defaults_->remove(key);
    // Sent after the write, so a listener that reads back sees the new value.
    Q_EMIT changed();
}
