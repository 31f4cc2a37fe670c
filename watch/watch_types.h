#pragma once
// The plain records of folder watching that travel with a job: which watcher
// delivered a file, how the watcher saw the file, the record a watched job
// carries so that its outcome can be reported back to the watcher, what a
// watcher reports for the main window, and the callbacks through which a
// watcher talks to the job list.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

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

// What a folder watcher last reported, in this order: watching a folder,
// waiting for a file, stopped for a reason.
namespace 見張りの様子の場合 {
struct 見張り中 {
    QString フォルダ;
    見張りの種類 種類 = 見張りの種類::変換;
    bool operator==(const 見張り中&) const = default;
};
struct 待っている {
    QString フォルダ;
    QString ファイル名;
    bool operator==(const 待っている&) const = default;
};
struct 止めている {
    QString 理由;
    bool operator==(const 止めている&) const = default;
};
} // namespace 見張りの様子の場合

using 見張りの様子 = std::variant<見張りの様子の場合::見張り中, 見張りの様子の場合::待っている,
                                  見張りの様子の場合::止めている>;

// The five callbacks a folder watcher calls, all on the main thread.
struct 見張りのつなぎ口 {
    // The folder to watch, asked at every tick; none switches watching off.
    std::function<std::optional<QString>()> フォルダ;
    // The vault folder when one is set and exists; only for the overlap test.
    std::function<std::optional<QString>()> 書庫;
    // A new, complete file: its path, its sighting, its content fingerprint
    // (none when it was handed over without one).
    std::function<void(const QString& path, const 見えたファイル&, const std::optional<QString>& 指紋)> 受け取る;
    // A nudge to start waiting watched work.
    std::function<void()> 番を回す;
    // The watcher's state after every tick that stops early and every scan;
    // none while no folder is set.
    std::function<void(const std::optional<見張りの様子>&)> 様子;
};
