#pragma once
// Several books through one engine process. The engine reads its inputs from
// inputs.txt and reports each finished document with a "@@DOC@@ " line; each
// document is placed as soon as that line arrives and then reported as a
// BatchDocDone event. Events reach the consumer through a BatchEventStream
// that buffers without bound, so none is lost while the consumer is busy.

#include "engine_bridge/conversion_extras.h"
#include "engine_bridge/doc_stats.h"
#include "engine_bridge/file_identity.h"
#include "engine_bridge/ocr_result.h"
#include "engine_bridge/save_options.h"
#include "engine_bridge/work_place.h"
#include "foundation/cancellation.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace EngineRunner {

// A phase text for the user: "描画中…" or "OCR中…".
struct BatchPhase {
    QString text;
    bool operator==(const BatchPhase&) const = default;
};

// Pages read so far, as the engine reported them.
struct BatchOcrProgress {
    qint64 done = 0;
    qint64 total = 0;
    bool operator==(const BatchOcrProgress&) const = default;
};

// One document finished and placed.
struct BatchDocDone {
    qint64 index = 0;                // position in the input list, from 0
    QString pdf;                     // where its PDF was placed
    std::optional<QString> txt;      // where its text was placed
    OCRResultRef ocr;                // its lines read; null when unreadable
    std::optional<DocStats> stats;   // its statistics, when they came before its "@@DOC@@ " line
    置いた記録 記録;
};

using BatchEvent = std::variant<BatchPhase, BatchOcrProgress, BatchDocDone>;

// A single-consumer stream of values with unbounded buffering. Producers may
// send from any thread; the consumer awaits next() in a coroutine on the
// thread of the application object, where it is resumed.
//
// The stream ends once: normally (finish()), with an error (finish(error)),
// or when the consumer stops listening (stopListening()). The first end
// wins; values sent after it are dropped. Values buffered before a normal or
// error end are still delivered, then the end: next() gives none at a normal
// end and raises the error at an error end. The termination hook runs once,
// at the first end, on the thread that ended the stream.
template <class T>
class EventStream : public std::enable_shared_from_this<EventStream<T>> {
public:
    static std::shared_ptr<EventStream> make() { return std::shared_ptr<EventStream>(new EventStream()); }

    // Buffers `value` for the consumer; false (and dropped) once ended.
    bool send(T value)
    {
        std::unique_lock guard(mutex_);
        if (ended_)
            return false;
        buffer_.push_back(std::move(value));
        wakeLocked();
        return true;
    }

    // Ends the stream, normally or with `error`. Only the first end counts.
    void finish(std::exception_ptr error = nullptr) { end(std::move(error), false); }

    // The consumer no longer listens: buffered values are dropped (a next()
    // still waiting gives none).
    void stopListening() { end(nullptr, true); }

    bool hasEnded() const
    {
        std::lock_guard guard(mutex_);
        return ended_;
    }

    // Runs `hook` once at the first end (at once when the stream has ended).
    void setTerminationHook(std::function<void()> hook)
    {
        {
            std::lock_guard guard(mutex_);
            if (!ended_) {
                hook_ = std::move(hook);
                return;
            }
        }
        if (hook)
            hook();
    }

    struct NextAwaiter {
        EventStream* stream;
        bool await_ready() const
        {
            std::lock_guard guard(stream->mutex_);
            return !stream->buffer_.empty() || stream->ended_;
        }
        bool await_suspend(std::coroutine_handle<> handle)
        {
            std::lock_guard guard(stream->mutex_);
            if (!stream->buffer_.empty() || stream->ended_)
                return false;
            stream->waiting_ = handle;
            return true;
        }
        std::optional<T> await_resume()
        {
            std::lock_guard guard(stream->mutex_);
            if (!stream->buffer_.empty()) {
                T value = std::move(stream->buffer_.front());
                stream->buffer_.pop_front();
                return value;
            }
            if (stream->error_)
                std::rethrow_exception(stream->error_);
            return std::nullopt;
        }
    };

    // The next value; none after a normal end; raises the error of an error end.
    // Keep the stream alive (hold its shared_ptr) while awaiting.
    NextAwaiter next() { return NextAwaiter{this}; }

private:
    EventStream() = default;

    void end(std::exception_ptr error, bool dropBuffer)
    {
        std::function<void()> hook;
        {
            std::unique_lock guard(mutex_);
            if (ended_)
                return;
            ended_ = true;
            error_ = std::move(error);
            if (dropBuffer)
                buffer_.clear();
            hook = std::exchange(hook_, {});
            wakeLocked();
        }
        if (hook)
            hook();
    }

    // Resumes the waiting consumer from the event loop, not from inside the
    // producer's call. At most one resumption is pending at a time, and it
    // takes the waiter with it, so a consumer is never resumed twice.
    void wakeLocked()
    {
        if (!waiting_ || wakePosted_)
            return;
        wakePosted_ = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = this->weak_from_this()] {
                const auto self = weak.lock();
                if (!self)
                    return;
                std::coroutine_handle<> handle;
                {
                    std::lock_guard guard(self->mutex_);
                    self->wakePosted_ = false;
                    handle = std::exchange(self->waiting_, {});
                }
                if (handle)
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    mutable std::mutex mutex_;
    std::deque<T> buffer_;
    bool ended_ = false;
    std::exception_ptr error_;
    std::function<void()> hook_;
    std::coroutine_handle<> waiting_;
    bool wakePosted_ = false;
};

using BatchEventStream = EventStream<BatchEvent>;

// The characters that refuse a batch: a path holding one would split the
// input list and make the engine convert files nobody chose.
bool containsLineBreak(const QString& path);

// The refusal text naming the offending inputs.
QString lineBreakRefusalMessage(const QStringList& offendingInputs);

// The engine's command line for a batch.
QStringList batchCommand(const QString& inputsFile, const QString& workFolder, bool wantText,
                         const std::optional<QString>& dictionary);

// Writes inputs.txt into `workFolder` atomically (UTF-8, joined by line
// feeds, none after the last). Raises FileSystemError.
QString writeInputsFile(const QString& workFolder, const QStringList& inputs);

// Starts a batch and returns its stream at once; the stream then carries the
// events and ends when the engine has exited and every line was handled, or
// earlier with an EngineError (or the CancellationError when `cancellation`
// fires). Ending the stream early terminates the engine; the work folder is
// removed after the engine has exited and its last line was handled, and
// lines that arrive after the end place nothing.
std::shared_ptr<BatchEventStream> convertBatch(QStringList inputs, bool wantText, SaveOptions options,
                                               Cancellation cancellation = Cancellation::none(),
                                               作業場所の係* keeper = nullptr, ConversionExtras extras = {});

} // namespace EngineRunner
