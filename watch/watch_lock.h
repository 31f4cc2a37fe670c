#pragma once
// The advisory lock that lets only one running Orisca watch with each kind of
// watcher: an exclusive, non-blocking flock on an empty file in the data
// folder ("見張りの錠" for the vault watcher, "変換の見張りの錠" for the
// conversion watcher), whatever folder either instance is set to. The lock
// belongs to the open file: closing it, or the process ending, releases it.
//
// A main-thread object.

#include "watch/watch_types.h"

#include <QString>

#include <functional>

// The lock file's name for a watcher kind.
QString 錠の名前(見張りの種類 kind);
// The lock file of a watcher kind: in the folder of its ledger.
QString 錠の場所(見張りの種類 kind, const QString& 帳面の場所);

class 見張りの錠 {
public:
    explicit 見張りの錠(QString path);
    ~見張りの錠();
    見張りの錠(const 見張りの錠&) = delete;
    見張りの錠& operator=(const 見張りの錠&) = delete;

    const QString& 場所() const { return path_; }
    // True when this object holds the lock, already or now. The file is
    // made (0600) when missing; a lock file that is a link or not a plain
    // file is not used (false).
    bool 取る();
    // Gives the lock up; nothing when not held.
    void 放す();
    bool 持っている() const { return fd_ >= 0; }

    // Whether an object of this process holds the lock at `path`.
    static bool この中で持っている(const QString& path);

private:
    QString path_;
    int fd_ = -1;
};

// Runs `write` while this process holds the lock at `lockPath`: under the
// hold of a watcher of this process, else under a hold taken for the write
// and given back after it. When another running instance holds the lock,
// `write` runs all the same (that instance's watcher sees by the ledger's
// version that it was replaced) and the answer is false.
bool 錠の下で書く(const QString& lockPath, const std::function<void()>& write);
