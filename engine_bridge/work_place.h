#pragma once
// The work place: the private per-user folder (~/.cache/Orisca/work) that
// holds every engine run's work folder and every kept copy (控え) of a placed
// output. One keeper per process makes these folders, records the kept-copy
// folders, removes them again and finds what an earlier run left behind.
//
// Every operation may be called from any thread. The lock guards only the
// "work has begun" flag and the set of kept-copy folders; folder creation,
// copying and removal happen outside it.

#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace EngineRunner {

class 作業場所の係 {
public:
    // The one keeper of the process (made on first use, thread-safe).
    static 作業場所の係& 共有();

    // A keeper on another base folder (tests). An empty base means the
    // checked private work place of the user (Paths::workPlaceBase()).
    explicit 作業場所の係(QString base = {});

    作業場所の係(const 作業場所の係&) = delete;
    作業場所の係& operator=(const 作業場所の係&) = delete;

    // The folder in which every work folder is made (cleaned absolute path).
    QString 置き場() const { return 置き場_; }

    // Makes "orisca-" + prefix + upper-case UUID under the work place (mode
    // 0700), takes its lock (WorkFolderLocks) and returns its path. Marks work
    // as begun before anything else. Raises FileSystemError when the folder
    // cannot be made or locked.
    QString 作業場所を作る(const QString& prefix);

    // Entries of the work place whose names begin with "orisca-", in listing
    // order; empty once this process has made a work folder of its own, or
    // when the work place cannot be listed.
    QStringList 残り物を探す();

    // Copies `file` into a new "orisca-控え-…" folder under `名前` when
    // `置く先` lies on the same disk as the work place. Returns the copy's
    // path, or nothing on any failure (a half-made folder is removed).
    std::optional<QString> 控えを作る(const QString& file, const QString& 名前, const QString& 置く先);

    // Whether `location` (or, when it does not exist, its parent folder)
    // lies on the same device as the work place.
    bool 同じディスクか(const QString& location);

    // Removes the kept-copy folder holding `copy`, only when that folder is
    // an "orisca-控え-…" folder directly inside the work place.
    void 控えを捨てる(const QString& copy);

    // Removes every kept-copy folder made by this process and not yet removed.
    void 控えを全部捨てる();

    // A replacement for the same-disk test (tests only; never set by the
    // application). An empty function restores the device comparison.
    void set同じディスクか判定(std::function<bool(const QString&)> judge);

    // The recorded kept-copy folders (for tests and diagnostics).
    QSet<QString> 控えの一覧() const;

private:
    QString checkedBase() const;
    QString makeFolder(const QString& prefix, bool locked);

    QString 置き場_;
    bool usesPrivateBase_ = true;
    mutable QMutex 錠;
    bool 作業を始めた = false;
    std::function<bool(const QString&)> 同じディスクか判定;
    QSet<QString> 控えの入れ物;
};

// Removes each location with everything in it, in order, ignoring failures.
// A work folder whose lock is still held (by a process that is alive and
// works in it) is left alone.
void removeLeftoverWorkFolders(const QStringList& locations);

// Every work folder made for a run holds a lock file (".orisca-lock"). This
// process holds its lock from the making of the folder until it is removed
// (removeWorkFolder), and hands it to the child that works in the folder
// (runProcess), so the lock lives as long as either of them.
namespace WorkFolderLocks {
inline constexpr const char* fileName = ".orisca-lock";
// The descriptor that holds the lock of `folder`, or -1.
int descriptor(const QString& folder);
// Lets go of the lock of `folder` (nothing when none is held).
void release(const QString& folder);
// Whether some process holds the lock of `folder`.
bool isHeld(const QString& folder);
// The folders whose locks this process holds.
QStringList heldFolders();
} // namespace WorkFolderLocks

// Removes a work folder (never following links) and lets go of its lock.
void removeWorkFolder(const QString& folder);

// Removes a file, link or folder tree without ever following a link: every
// entry is examined with lstat, a link is removed as a link, and entries that
// belong to another user are left alone (so is a folder that then cannot be
// emptied). Returns true when `path` is gone afterwards.
bool removeItemNoFollow(const QString& path);

} // namespace EngineRunner
