#pragma once
// Where a finished PDF goes: the save mode and the options handed from the
// view model to the engine runs, checked before every manual run.

#include <QString>

#include <array>
#include <optional>

// How the output is placed.
enum class SaveMode {
    newFile, // "<stem>_orisca.pdf" beside the original; the original stays (the default)
    replace, // the output takes the original's path; the original moves to the originals folder
};

inline constexpr std::array<SaveMode, 2> allSaveModes{SaveMode::newFile, SaveMode::replace};

// "newFile" or "replace".
QString rawValue(SaveMode mode);
// The mode for an exact, case-sensitive raw value; none for any other text.
std::optional<SaveMode> saveModeFromRaw(const QString& raw);

struct SaveOptions {
    SaveMode mode = SaveMode::newFile;
    std::optional<QString> backupFolder; // the originals folder; needed for replace

    bool operator==(const SaveOptions&) const = default;

    // None when the options can be used; else the message to show. With
    // replace, the originals folder is created (with its parents) here.
    std::optional<QString> validationMessage() const;
};

namespace SaveOptionsTexts {
inline const QString noBackupFolder = QStringLiteral(
    "「元のPDFと置き換える」には、置き換える前の原本を移しておくフォルダが必要です。設定（Ctrl+,）で選んでください。");
inline const QString backupFolderFailedLead = QStringLiteral("原本の退避フォルダを用意できませんでした：");
inline const QString backupFolderFailedTail = QStringLiteral("設定（Ctrl+,）で選び直してください。");
} // namespace SaveOptionsTexts
