#include "engine_bridge/process.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/work_place.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <coroutine>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

管を汲む係::管を汲む係(QIODevice* handle, std::function<QStringList(QByteArrayView)> 行に切る, LineFunction onLine)
    : handle_(handle), 行に切る_(std::move(行に切る)), onLine_(std::move(onLine))
{
}

void 管を汲む係::汲む()
{
    if (draining_)
        return;
    draining_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{draining_};
    while (handle_ && handle_->bytesAvailable() > 0) {
        const QByteArray chunk = handle_->read(readSize);
        if (chunk.isEmpty())
            break;
        for (const QString& line : 行に切る_(chunk))
            if (onLine_)
                onLine_(line);
    }
}

namespace ChildProcesses {

namespace {

QMutex trackedMutex;
QSet<qint64>& tracked()
{
    static QSet<qint64> groups;
    return groups;
}

void track(qint64 group)
{
    QMutexLocker lock(&trackedMutex);
    tracked().insert(group);
}

// The process group and session of /proc/<pid>/stat, when it is not a zombie.
bool liveMemberOf(const char* pid, qint64 group)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = 0;
    // "<pid> (<name>) <state> <ppid> <pgrp> <session> …"; the name may hold anything.
    const char* close = std::strrchr(text, ')');
    if (!close)
        return false;
    char state = 0;
    long long ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(close + 1, " %c %lld %lld %lld", &state, &ppid, &pgrp, &session) != 4)
        return false;
    return state != 'Z' && state != 'X' && pgrp == group && session == group;
}

} // namespace

bool groupAlive(qint64 group)
{
    if (group <= 0 || ::kill(pid_t(-group), 0) != 0)
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return true;
    bool alive = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        if (liveMemberOf(entry->d_name, group)) {
            alive = true;
            break;
        }
    }
    ::closedir(proc);
    return alive;
}

QList<qint64> liveGroups()
{
    QList<qint64> groups;
    {
        QMutexLocker lock(&trackedMutex);
        groups = tracked().values();
    }
    QList<qint64> live;
    for (const qint64 g : groups) {
        if (groupAlive(g)) {
            live << g;
        } else {
            QMutexLocker lock(&trackedMutex);
            tracked().remove(g);
        }
    }
    return live;
}

bool endAll(int graceMs)
{
    QList<qint64> groups = liveGroups();
    if (groups.isEmpty())
        return true;
    for (const qint64 g : groups)
        ::kill(pid_t(-g), SIGTERM);
    const auto waitFor = [&](int ms) {
        QElapsedTimer clock;
        clock.start();
        while (!groups.isEmpty() && clock.elapsed() < ms) {
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
            groups = liveGroups();
        }
    };
    waitFor(graceMs);
    for (const qint64 g : groups)
        ::kill(pid_t(-g), SIGKILL);
    waitFor(1000);
    return groups.isEmpty();
}

void terminateGroup(qint64 pid)
{
    if (pid <= 0)
        return;
    const pid_t group = pid_t(pid);
    ::kill(-group, SIGTERM);
    ::kill(group, SIGTERM);
    // Precise: a coarse timer may fire up to 5 % early.
    QTimer::singleShot(killDelayMs, Qt::PreciseTimer, QCoreApplication::instance(), [group] {
        if (::kill(-group, 0) == 0)
            ::kill(-group, SIGKILL);
    });
}

} // namespace ChildProcesses

namespace {

const QString startFallback = QStringLiteral("変換を始められませんでした。アプリを入れ直すと直ることがあります。");

// Where the coroutine waits for the child: resumed once, by the end of the
// child or by its failure to start.
struct ChildEnd {
    QObject* context = nullptr; // the process: resumes happen on its thread
    bool ended = false;
    bool failedToStart = false;
    std::coroutine_handle<> waiting;

    void finish(bool failed)
    {
        if (ended)
            return;
        ended = true;
        failedToStart = failed;
        if (auto h = std::exchange(waiting, {})) {
            // Resume outside QProcess's own signal emission.
            QMetaObject::invokeMethod(context, [h] { h.resume(); }, Qt::QueuedConnection);
        }
    }
};

// Holds a plain pointer: g++ 12 may destroy a temporary awaiter in a
// co_await expression twice, which a shared_ptr member would not survive.
struct ChildEndAwaiter {
    ChildEnd* end;
    bool await_ready() const noexcept { return end->ended; }
    void await_suspend(std::coroutine_handle<> h) noexcept { end->waiting = h; }
    void await_resume() const noexcept {}
};

// The error behind a failed start, for the user text.
FileSystemError startError(const QString& exe, const QString& detail)
{
    const QFileInfo info(exe);
    if (!info.exists())
        return FileSystemError(ENOENT, exe, detail);
    if (info.isDir() || !info.isExecutable())
        return FileSystemError(EACCES, exe, detail);
    return FileSystemError(ENOEXEC, exe, detail);
}

// Lets the cancellation handler, which may run on any thread, reach the
// process only while it exists.
struct CancelTarget {
    std::mutex mutex;
    QProcess* process = nullptr;
};

} // namespace

QCoro::Task<int> runProcess(QString exe, QStringList args, LineFunction onLine, Cancellation cancellation,
                            QString workingDirectory, QString lockedFolder)
{
    cancellation.throwIfCancelled();

    QPointer<QProcess> process = new QProcess();
    // Removes the cancellation handler and the process however the run ends.
    struct Disposal {
        Disposal(QPointer<QProcess>& process, const Cancellation& cancellation)
            : process(process), target(std::make_shared<CancelTarget>()), cancellation(cancellation)
        {
        }
        QPointer<QProcess>& process;
        std::shared_ptr<CancelTarget> target;
        Cancellation cancellation;
        int handlerId = 0;
        ~Disposal()
        {
            cancellation.removeHandler(handlerId);
            {
                std::lock_guard guard(target->mutex);
                target->process = nullptr;
            }
            if (process) {
                process->disconnect();
                // Only when the run is torn down while its child still runs.
                if (process->state() != QProcess::NotRunning)
                    ChildProcesses::terminateGroup(process->processId());
                process->deleteLater();
            }
        }
    };
    Disposal disposal(process, cancellation);

    process->setProgram(exe);
    process->setArguments(args);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    const pid_t parent = ::getpid();
    const int lock = lockedFolder.isEmpty() ? -1 : EngineRunner::WorkFolderLocks::descriptor(lockedFolder);
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process->setChildProcessModifier([parent, lock] {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127); // the parent died before the request took hold
        if (lock >= 0)
            ::fcntl(lock, F_SETFD, 0); // kept across exec
    });

    auto cutter = std::make_shared<LineAccumulator>();
    auto reader = std::make_shared<管を汲む係>(
        process.data(), [cutter](QByteArrayView chunk) { return cutter->feed(chunk); }, onLine);
    auto end = std::make_shared<ChildEnd>();
    end->context = process.data();

    // The group keeps the leader's process id after the leader is gone.
    auto group = std::make_shared<qint64>(0);
    QObject::connect(process.data(), &QProcess::started, process.data(), [p = process.data(), group] {
        *group = p->processId();
        ChildProcesses::track(*group);
    });
    QObject::connect(process.data(), &QProcess::readyReadStandardOutput, process.data(), [reader] { reader->汲む(); });
    QObject::connect(process.data(), &QProcess::finished, process.data(), [reader, cutter, onLine, end, group] {
        // What the child left running in its group ends with it.
        if (ChildProcesses::groupAlive(*group))
            ChildProcesses::terminateGroup(*group);
        reader->汲む();
        for (const QString& line : cutter->flush())
            if (onLine)
                onLine(line);
        end->finish(false);
    });
    QObject::connect(process.data(), &QProcess::errorOccurred, process.data(), [end](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            end->finish(true);
    });

    {
        std::lock_guard guard(disposal.target->mutex);
        disposal.target->process = process.data();
    }
    disposal.handlerId = cancellation.onCancel([target = disposal.target] {
        std::lock_guard guard(target->mutex);
        if (!target->process)
            return;
        QMetaObject::invokeMethod(
            target->process,
            [p = target->process] {
                if (p->state() != QProcess::NotRunning)
                    ChildProcesses::terminateGroup(p->processId());
            },
            Qt::AutoConnection);
    });
    // A cancellation that came while the handler was being installed.
    cancellation.throwIfCancelled();

    process->start(QIODevice::ReadOnly);
    if (process->processId() > 0) {
        *group = process->processId();
        ChildProcesses::track(*group);
    }
    co_await ChildEndAwaiter{end.get()};

    if (!process)
        throw CancellationError();
    if (end->failedToStart) {
        const FileSystemError error = startError(exe, process->errorString());
        throw EngineError(userMessage(error, startFallback));
    }
    co_return process->exitCode();
}
