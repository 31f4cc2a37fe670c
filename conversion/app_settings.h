#pragma once
// The application's persistent settings: one shared, observable object over
// the user defaults, plus the vault location held in obsidian.json.
//
// Every assignment of a persisted field (also of an equal value) is written
// to the user defaults right after observers were told. The vault is only
// held here: whoever changes it also saves it with ObsidianArchive::setVault.
// A main-thread object.

#include "engine_bridge/save_options.h"
#include "foundation/observed.h"
#include "foundation/user_defaults.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace SettingsKeys {
inline const QString saveMode = QStringLiteral("saveMode");
inline const QString backupFolder = QStringLiteral("backupFolder");
inline const QString dictionaryEnabled = QStringLiteral("dictionaryEnabled");
inline const QString askToAddSchedulesToCalendar = QStringLiteral("askToAddSchedulesToCalendar");
} // namespace SettingsKeys

class AppSettings : public QObject {
    Q_OBJECT
public:
    // The one instance of the application (made on first use, kept for the
    // life of the process).
    static AppSettings& shared();

    // Reads the user defaults and obsidian.json once. Only shared() makes
    // the application's instance; tests make their own.
    explicit AppSettings(QObject* parent = nullptr);
    ~AppSettings() override;

    Observed<SaveMode> saveMode;                     // "saveMode"
    Observed<std::optional<QString>> backupFolder;   // "backupFolder": the originals folder
    Observed<std::optional<QString>> obsidianVault;  // "vault" of obsidian.json, read at creation
    Observed<bool> dictionaryEnabled;                // "dictionaryEnabled"
    Observed<bool> 予定を聞く;                       // "askToAddSchedulesToCalendar"

    // The user-defaults store taken at creation.
    UserDefaults& defaults() { return *defaults_; }

    // The options of a manual run, from saveMode and backupFolder.
    SaveOptions saveOptions() const { return SaveOptions{saveMode.get(), backupFolder.get()}; }

private:
    std::unique_ptr<UserDefaults> defaults_;
};

// A stored boolean under `key`, else `fallback` (missing key, or a value of
// another type). The dictionary store reads "dictionaryEnabled" the same way.
bool storedBool(const UserDefaults& store, const QString& key, bool fallback);
// A stored text under `key`; none for a missing key or a value that is not text.
std::optional<QString> storedText(const UserDefaults& store, const QString& key);
