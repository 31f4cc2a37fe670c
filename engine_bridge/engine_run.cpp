/*
 * Runs a coroutine body inside the lifetime of a work folder, with helpers that look up the engine
 * and check an input file first. Both folder functions end in the same scope coroutine and differ
 * only in where the path comes from: newly made by the keeper, or passed in.
 */
#include "engine_bridge/engine_run.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "foundation/file_work_pool.h"
#include "foundation/regular_file.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

namespace EngineRunner {

namespace {

// The scope itself: the only place a run's work folder is removed.
QCoro::Task<> scope(QString path, InFolder<void> body)
{
    WorkFolder folder(path);
    // Kept for later because a catch handler cannot contain co_await, and the removal has to be
    // awaited before the error goes on.
    std::exception_ptr error;
    try {
        // A named task: g++ 12 destroys a temporary of a co_await expression
        // inside a try block twice.
        auto task = body(folder);
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    // The flag alone decides: a body that hands the folder over and then throws still leaves it in
    // place.
    if (!folder.isHandedOver()) {
        QFuture<void> removal = QtConcurrent::run(fileWorkPool(), [path] { removeWorkFolder(path); });
        co_await removal;
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace

QString findEngine()
{
    const auto engine = engineExecutableURL();
    if (!engine)
        throw EngineError(EngineTexts::engineMissing);
    return *engine;
}

void checkInput(const QString& input)
{
    // Existence follows links, so a dangling link gets the missing text, while a folder gets the
    // not-regular one.
    if (!QFileInfo::exists(input))
        throw EngineError(EngineTexts::inputMissingLead + QFileInfo(input).fileName());
    if (!isRegularFile(input))
        throw EngineError(EngineTexts::inputNotRegularLead + QFileInfo(input).fileName());
}

QCoro::Task<int> WorkFolder::run(QString exe, QStringList args, LineFunction onLine, Cancellation cancellation,
                                 QString workingDirectory) const
{
    auto task = runProcess(exe, args, onLine, cancellation, workingDirectory, path_);
    co_return co_await std::move(task);
}

QCoro::Task<> inNewWorkFolder(作業場所の係& keeper, QString prefix, InFolder<void> body)
{
    // Made before the scope starts: if this throws, the body never runs and nothing is removed.
    const QString path = keeper.作業場所を作る(prefix);
    auto scoped = scope(path, std::move(body));
    co_await std::move(scoped);
}

QCoro::Task<> inHandedOverFolder(QString path, InFolder<void> body)
{
    auto scoped = scope(std::move(path), std::move(body));
    co_await std::move(scoped);
}

} // namespace EngineRunner
