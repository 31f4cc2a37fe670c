#pragma once
// The plain records of folder watching that travel with a job: which watcher
// delivered a file, how the watcher saw the file, and the record a watched
// job carries so that its outcome can be reported back to the watcher.

#include <QString>

#include <cstdint>
#include <optional>

// The kind of a folder watcher.
enum class 見張りの種類 {
    書庫, // files new papers into the vault
    変換, // converts new PDFs in place
};

// The raw value ("書庫", "変換").
inline QString rawValue(見張りの種類 kind)
{
    return kind == 見張りの種類::書庫 ? QStringLiteral("書庫") : QStringLiteral("変換");
}

// The kind for an exact raw value; none for any other text.
inline std::optional<見張りの種類> 見張りの種類FromRaw(const QString& raw)
{
    if (raw == QStringLiteral("書庫"))
        return 見張りの種類::書庫;
    if (raw == QStringLiteral("変換"))
        return 見張りの種類::変換;
    return std::nullopt;
}

// One PDF of a watched folder as a listing saw it (from lstat).
struct 見えたファイル {
    QString 名前;                    // the file's name (last path component)
    std::uint64_t 番号 = 0;          // inode number
    std::int64_t 大きさ = 0;         // size in bytes
    double 更新 = 0;                 // modification time, seconds since 1970 (with fraction)
    bool 中身が手元に無い = false;   // only a placeholder of a remote file is present

    bool operator==(const 見えたファイル&) const = default;

    // Same file, same content as far as a listing can tell (the name is the key).
    bool 変わっていない(const 見えたファイル& other) const
    {
        return 番号 == other.番号 && 大きさ == other.大きさ && 更新 == other.更新;
    }
};

// The record a folder watcher attaches to the job it delivers.
struct 見張りの控え {
    見えたファイル 見え方;           // the sighting as handed over
    std::optional<QString> 指紋;     // SHA-256 of the content, 64 lower-case hex digits
    見張りの種類 種類 = 見張りの種類::変換; // which watcher delivered it

    bool operator==(const 見張りの控え&) const = default;
};
