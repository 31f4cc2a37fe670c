#pragma once
// The one owner of a run of the engine (or of a script) in a work folder of
// its own. It finds the engine, checks the input, makes the work folder, runs
// the child in it and builds the failure text with the log. The folder lives
// exactly as long as the run's scope: whatever way the scope is left (a
// result, a failure, a cancellation, a child that cannot start), the folder is
// removed on the file work pool before the scope's caller goes on, unless the
// run handed it over. A folder handed over (a redaction's detection, a
// re-embedding) is taken into the caller's own scope, which removes it in the
// same way.

#include "engine_bridge/process.h"
#include "engine_bridge/work_place.h"
#include "foundation/cancellation.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace EngineRunner {

// The engine program; raises EngineError ("同梱エンジンが見つかりません。…")
// when there is none.
QString findEngine();

// Raises EngineError naming the input's file name when `input` does not exist
// or is not a regular file.
void checkInput(const QString& input);

// The work folder as a run sees it from inside its scope.
class WorkFolder {
public:
    explicit WorkFolder(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }

    // The folder outlives this scope: from now on the caller owns it and
    // takes it into a scope of its own (inHandedOverFolder).
    void handOver() { handedOver_ = true; }
    bool isHandedOver() const { return handedOver_; }

    // Runs `exe` with the folder's lock held by the child too (runProcess),
    // in `workingDirectory` (none: the application's own) and returns its
    // exit status.
    QCoro::Task<int> run(QString exe, QStringList args, LineFunction onLine, Cancellation cancellation,
                         QString workingDirectory = {}) const;

private:
    QString path_;
    bool handedOver_ = false;
};

template <class T>
using InFolder = std::function<QCoro::Task<T>(WorkFolder&)>;

// Makes "orisca-" + prefix + UUID in the keeper's work place, runs `body` in
// it and removes the folder on every way out unless the body handed it over.
// Raises the FileSystemError of making the folder, or what the body raised
// (once the folder is gone).
QCoro::Task<> inNewWorkFolder(作業場所の係& keeper, QString prefix, InFolder<void> body);

// The same for a folder that an earlier run handed over.
QCoro::Task<> inHandedOverFolder(QString path, InFolder<void> body);

namespace Detail {
template <class T>
QCoro::Task<> keepResult(InFolder<T> body, WorkFolder& folder, std::optional<T>* result)
{
    auto task = body(folder);
    *result = co_await std::move(task);
}

template <class T>
InFolder<void> keepingResult(InFolder<T> body, std::optional<T>* result)
{
    return [body = std::move(body), result](WorkFolder& folder) { return keepResult<T>(body, folder, result); };
}
} // namespace Detail

template <class T>
QCoro::Task<T> inNewWorkFolder(作業場所の係& keeper, QString prefix, InFolder<T> body)
{
    std::optional<T> result;
    auto scope = inNewWorkFolder(keeper, std::move(prefix), Detail::keepingResult<T>(std::move(body), &result));
    co_await std::move(scope);
    co_return std::move(*result);
}

template <class T>
QCoro::Task<T> inHandedOverFolder(QString path, InFolder<T> body)
{
    std::optional<T> result;
    auto scope = inHandedOverFolder(std::move(path), Detail::keepingResult<T>(std::move(body), &result));
    co_await std::move(scope);
    co_return std::move(*result);
}

} // namespace EngineRunner
