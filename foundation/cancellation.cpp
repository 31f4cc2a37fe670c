/*
 * Copies of a token share one State through the shared pointer, so cancelling one copy is seen by
 * the others. The mutex guards the flag, the id counter and the handler map. Handlers run after it
 * is released, on the cancelling thread or, when registered too late, on the registering one, so
 * they may call back into the token.
 */
#include "foundation/cancellation.h"

#include "foundation/errors.h"

#include <map>
#include <mutex>
#include <vector>

struct Cancellation::State {
    std::mutex mutex;
    bool cancelled = false;
    int nextId = 1;
    std::map<int, std::function<void()>> handlers;
};

Cancellation::Cancellation() : state_(std::make_shared<State>()) {}

Cancellation Cancellation::none()
{
    return Cancellation();
}

void Cancellation::cancel() const
{
    std::vector<std::function<void()>> toRun;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled)
            return;
        state_->cancelled = true;
        for (auto& [id, h] : state_->handlers)
            toRun.push_back(std::move(h));
        state_->handlers.clear();
    }
    for (auto& h : toRun)
        h();
}

bool Cancellation::isCancelled() const
{
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void Cancellation::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

int Cancellation::onCancel(std::function<void()> handler) const
{
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            const int id = state_->nextId++;
            state_->handlers.emplace(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

void Cancellation::removeHandler(int id) const
{
    std::lock_guard lock(state_->mutex);
    // A cancel has already emptied the map, so this neither stops nor awaits a running handler; id
    // 0 matches nothing.
    state_->handlers.erase(id);
}
