#pragma once
// Cancellation: a token passed down a run. Cancelling it runs the handlers
// registered by whatever is in progress (a child process is terminated) and
// makes throwIfCancelled() raise CancellationError. Thread-safe.

#include <functional>
#include <memory>

class Cancellation {
public:
    Cancellation();

    void cancel() const;
    bool isCancelled() const;
    void throwIfCancelled() const;

    // Runs `handler` once on cancel (at once if already cancelled).
    // Returns an id for removeHandler().
    int onCancel(std::function<void()> handler) const;
    void removeHandler(int id) const;

    // A token that is never cancelled.
    static Cancellation none();

private:
    struct State;
    std::shared_ptr<State> state_;
};
