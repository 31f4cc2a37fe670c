#include "conversion/app_settings.h"

#include "archive/obsidian_settings.h"
#include "foundation/user_defaults.h"

#include <QVariant>

bool storedBool(const UserDefaults& store, const QString& key, bool fallback)
{
    const QVariant v = store.value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

std::optional<QString> storedText(const UserDefaults& store, const QString& key)
{
    const QVariant v = store.value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

AppSettings& AppSettings::shared()
{
    // Made once, safely against concurrent first use; never destroyed, so it
    // outlives every view that observes it.
    static AppSettings* const instance = new AppSettings();
    return *instance;
}

AppSettings::AppSettings(QObject* parent) : QObject(parent), defaults_(openUserDefaults())
{
    // An empty path names no folder (it would mean "the current folder").
    std::optional<QString> folder = storedText(*defaults_, SettingsKeys::backupFolder);
    if (folder && folder->isEmpty())
        folder.reset();
    backupFolder.set(folder);

    const std::optional<QString> mode = storedText(*defaults_, SettingsKeys::saveMode);
    saveMode.set(mode && saveModeFromRaw(*mode) == SaveMode::replace && folder ? SaveMode::replace
                                                                               : SaveMode::newFile);
    dictionaryEnabled.set(storedBool(*defaults_, SettingsKeys::dictionaryEnabled, true));
    予定を聞く.set(storedBool(*defaults_, SettingsKeys::askToAddSchedulesToCalendar, true));
    obsidianVault.set(ObsidianArchive::vaultPath());

    // From here on every assignment writes through. Nothing is written back
    // at creation: a stored "replace" without a folder stays stored.
    saveMode.subscribe(this, [this](const SaveMode& m) {
        defaults_->setValue(SettingsKeys::saveMode, rawValue(m));
    });
    backupFolder.subscribe(this, [this](const std::optional<QString>& f) {
        if (f)
            defaults_->setValue(SettingsKeys::backupFolder, *f);
        else
            defaults_->remove(SettingsKeys::backupFolder);
    });
    dictionaryEnabled.subscribe(this, [this](const bool& on) {
        defaults_->setValue(SettingsKeys::dictionaryEnabled, on);
    });
    予定を聞く.subscribe(this, [this](const bool& on) {
        defaults_->setValue(SettingsKeys::askToAddSchedulesToCalendar, on);
    });
}

AppSettings::~AppSettings() = default;
