#pragma once
// Files written whole and atomically, with every step checked: the bytes go
// to a hidden temporary file in the target's folder, which is written in a
// loop, flushed to the disk (fsync), closed, renamed over the target, and the
// folder is flushed too. A failure at any step removes the temporary file,
// leaves the target as it was and raises FileSystemError. (QSaveFile is not
// used: it can report success after a failed flush and leave an empty file.)

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/types.h>

// Writes `bytes` to `path` atomically. The new file gets `mode` (default:
// 0600 in the data folder, whose missing folders are made 0700; elsewhere
// 0644 less the process umask). Raises FileSystemError on failure. Returns
// the new file's stat record (taken after the data reached the disk), so a
// writer can later tell its own file from one that replaced it.
struct stat writeFileAtomically(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode = std::nullopt);

// Flushes `folder` itself to the disk, so that a rename or a new name in it
// lasts; failures are ignored (the name is in place, just not yet durable).
void syncFolder(const QString& folder);

// A fault seam for tests: while set, every write(2) of the atomic writer and
// of the append helpers first asks it; a non-zero answer is taken as the errno
// of a failed write. Unset with an empty function.
namespace AtomicFileFaults {
void setWriteFault(std::function<int()> fault);
int nextWriteFault();
} // namespace AtomicFileFaults

// Writes all of `bytes` to `fd`, retrying on EINTR and short writes. Returns
// 0, or the errno of the failure (the fault seam included).
int writeAllToDescriptor(int fd, const char* data, qsizetype size);
