#pragma once
// Starting and following a child process: its standard output and standard
// error arrive merged and are handed on as text lines.

#include "engine_bridge/line_accumulator.h"
#include "foundation/cancellation.h"

#include <QCoroTask>
#include <QIODevice>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

using LineFunction = std::function<void(const QString& line)>;

// The pipe reader of one child: drains everything that is readable in large
// reads and hands each complete line on, in order. Lines are delivered on the
// thread of the child's QProcess (the GUI thread's event loop); a drain that
// is asked for while one is under way (from inside `onLine`) is left to the
// running one, so lines never interleave.
class 管を汲む係 {
public:
    static constexpr qint64 readSize = 65536;

    管を汲む係(QIODevice* handle, std::function<QStringList(QByteArrayView)> 行に切る, LineFunction onLine);

    void 汲む();

private:
    QPointer<QIODevice> handle_;
    std::function<QStringList(QByteArrayView)> 行に切る_;
    LineFunction onLine_;
    bool draining_ = false;
};

// Runs on the calling thread's event loop (the GUI thread's in this
// application). Starts `exe` with `args` (passed as they are) in a process group of its
// own, with standard input the null device, the application's environment
// and its working directory (or `workingDirectory` when one is given); delivers each output line to `onLine` (a last line
// without a line feed after the exit, before the status is returned); returns
// the exit status (the signal number for a child that a signal ended).
//
// Cancelling `cancellation` before the start raises CancellationError and
// starts nothing; once the child runs, it sends SIGTERM to its group and
// SIGKILL 5 seconds later to whatever of the group is left, and the status is
// returned as for any other exit. A program that cannot be started raises
// EngineError with the user text for the failure.
//
// The child dies with this process: it asks for SIGKILL when the thread
// that started it ends (PR_SET_PDEATHSIG; runs start on the GUI thread, which
// lives as long as the process), and a child whose parent is already gone
// does not start at all. When the child exits, whatever is left of its group
// gets SIGTERM, and SIGKILL 5 seconds later. With `lockedFolder`, the child
// also holds that work folder's lock (WorkFolderLocks) while it lives.
//
// Pass `onLine` as a named std::function (or make the task a named local
// before co_await): g++ 12 destroys a lambda temporary that appears in a
// co_await expression twice, which corrupts whatever the lambda captured.
QCoro::Task<int> runProcess(QString exe, QStringList args, LineFunction onLine,
                            Cancellation cancellation = Cancellation::none(), QString workingDirectory = {},
                            QString lockedFolder = {});

namespace ChildProcesses {
// How long a group has after SIGTERM before SIGKILL.
inline constexpr int killDelayMs = 5000;
// Sends SIGTERM to the group led by `pid` (and to `pid` itself, in case it has
// not made its group yet) and SIGKILL to the group 5 seconds later if any
// member is left.
void terminateGroup(qint64 pid);
// Whether any process of the group (and session) `group` is alive; zombies
// do not count.
bool groupAlive(qint64 group);
// The groups of children started by runProcess that still have a live member.
QList<qint64> liveGroups();
// For quitting: SIGTERM to every live group, then up to `graceMs` of waiting
// (events are processed, so finished runs clean up), then SIGKILL to what is
// left and up to one more second of waiting. True when no group is left.
bool endAll(int graceMs = killDelayMs);
} // namespace ChildProcesses
