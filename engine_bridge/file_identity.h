#pragma once
// The identity of a placed output, so that it is found again after the user
// renamed or moved it, and a different file at the remembered path is never
// taken for it; and the move that never overwrites.
//
// Everything here is stateless and may be called from any thread. Finding a
// moved file may read many folders: call it from the thread pool.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

struct ファイルの番号 {
    std::int32_t ディスク1 = 0;       // statfs f_fsid, word 0
    std::int32_t ディスク2 = 0;       // statfs f_fsid, word 1
    std::uint64_t 番号 = 0;           // inode number
    std::optional<QString> ディスクの名札; // the volume's UUID, where it has one
    std::int64_t 生まれた秒 = 0;      // birth time (0/0 where the file system keeps none)
    std::int64_t 生まれたナノ秒 = 0;

    bool operator==(const ファイルの番号&) const = default;

    // The identity of the regular file at `path` (links followed); nothing for
    // a missing path, a folder, a device, or a volume that cannot be queried.
    static std::optional<ファイルの番号> 調べる(const QString& path);

    // Whether `fresh` names the same file as this stored identity.
    bool 同じファイルか(const ファイルの番号& fresh) const;

    // Where the identified file is now. Looks for its volume and inode in the
    // folder of `前の場所`, then in `ほかの場所` (e.g. the original's folder),
    // then breadth-first under the home folder on the same volume, then from
    // the mount point of the volume that holds those folders, each within a
    // time and entry budget; every find is confirmed with 同じファイルか.
    // Falls back to `前の場所` itself when it holds the same file.
    std::optional<QString> 今の場所(const std::optional<QString>& 前の場所,
                                    const QStringList& ほかの場所 = {}) const;
};

struct 置いた記録 {
    std::optional<QString> 控え;           // kept copy in the work place
    std::optional<ファイルの番号> 番号;    // identity of the placed output

    bool operator==(const 置いた記録&) const = default;
};

// Moves `from` to `to` and never replaces an existing `to`: a rename without
// replace on the same disk; across disks the file is copied to a hidden name
// in the destination folder, synced, renamed without replace, and only then
// is the source removed. Raises FileSystemError (EEXIST when `to` is taken,
// ENOENT when `from` is gone); a failed move leaves the source untouched and
// no partial file behind.
void moveFile(const QString& from, const QString& to);

// Copies the regular file `from` to the new file `to` (which must not exist),
// keeping its permission bits and modification time, and syncs it to disk.
// Raises FileSystemError; a failed copy leaves no partial file. Without
// `followLinks`, a link at `from` is refused (ELOOP) instead of copied.
void copyFileExclusive(const QString& from, const QString& to, bool followLinks = true);

// Moves the file at `from`, which the caller holds open as `fd`, to `to`
// without replacing anything, as moveFile does, and makes sure that what
// arrives at `to` is the very file that was opened: the entry at `from` must
// be that file (EINVAL otherwise, nothing moved); across disks the content is
// copied from `fd` itself. Raises FileSystemError.
void moveOpenedFile(int fd, const QString& from, const QString& to);

namespace FileIdentityTesting {
// Makes moveFile take the copy path even on one disk.
void setForceCopyingMove(bool force);
// Called by the copy path just before the final no-replace rename.
void setBeforeFinalRename(std::function<void()> hook);
// Replaces the lookup of a volume's UUID (empty function: the real lookup).
void setVolumeUuidLookup(std::function<std::optional<QString>(const QString& path)> lookup);
// Budget of the search under the home folder.
void setSearchBudget(int maxEntries, int maxMilliseconds);
} // namespace FileIdentityTesting
