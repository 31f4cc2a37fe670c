/*
 * Lends loaded Tesseract models to worker threads and lets idle workers join in reading another
 * worker's items. One mutex guards the places, the pause count and the list of shared readings;
 * models are loaded outside it, so a slow load blocks nobody else. A lease marks its place busy,
 * and its end runs giveBack(), which wakes callers waiting on freed_. share() lists a reading held
 * on its own stack, help() picks from that list, and sharedChanged_ carries the news between them
 * in both directions.
 */
#include "model_pool.h"

#include <tesseract/baseapi.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

const char* const tessdataDir = ORISCA_TESSDATA_DIR;

std::unique_ptr<tesseract::TessBaseAPI> loadModel(TextModel model)
{
    const char* language = model == TextModel::Vertical ? "jpn_vert" : "jpn";
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract's own messages would interleave with the engine's lines.
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    // Names and values are paired by position and passed to Init itself, so the redirected
    // messages already hold while the data loads.
    if (api->Init(tessdataDir, language, tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0)
        throw std::runtime_error(std::string("文字認識のデータを読み込めませんでした: ") + language);
    api->SetVariable("user_defined_dpi", "300");
    return api;
}

void unload(std::unique_ptr<tesseract::TessBaseAPI>& api)
{
    // A new place, or one whose load failed, has no model yet.
    if (api)
        api->End();
    api.reset();
}

} // namespace

ModelPool::ModelPool(int capacity)
    : capacity_(std::max(1, capacity))
{
}

// Takes no lock: every lease must have ended before, since a lease points into places_.
ModelPool::~ModelPool()
{
    for (auto& place : places_)
        unload(place->api);
}

int ModelPool::loads() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loads_;
}

int ModelPool::loaded() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int(places_.size());
}

ModelPool::Lease ModelPool::take(TextModel model)
{
    // With waiting allowed, the inner take() either returns a lease or throws, so the optional is
    // never empty here.
    return *take(model, true);
}

std::optional<ModelPool::Lease> ModelPool::tryTake(TextModel model)
{
    return take(model, false);
}

std::optional<ModelPool::Lease> ModelPool::take(TextModel model, bool wait)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        auto free = [&](TextModel kind) {
            return std::find_if(places_.begin(), places_.end(), [&](const auto& p) { return !p->busy && p->model == kind; });
        };
        if (auto it = free(model); it != places_.end()) {
            (*it)->busy = true;
            return Lease(this, it->get());
        }
        Place* place = nullptr;
        // places() is asked anew on each turn, because a Pause may begin or end while this caller
        // waits.
        if (int(places_.size()) < places()) {
            places_.push_back(std::make_unique<Place>());
            place = places_.back().get();
        } else if (auto other = free(model == TextModel::Vertical ? TextModel::Horizontal : TextModel::Vertical);
                   other != places_.end()) {
            place = other->get();
        }
        if (!place) {
            if (!wait)
                return std::nullopt;
            freed_.wait(lock);
            continue;
        }
        // Loading takes a while: the pool stays open to the others meanwhile.
        place->busy = true;
        place->model = model;
        ++loads_;
        // The place is already marked busy, so other takers and takeSurplus() pass over it while
        // the lock is open.
        lock.unlock();
        try {
            // The old model goes first, so that the two are not in memory together.
            unload(place->api);
            place->api = loadModel(model);
        } catch (...) {
            lock.lock();
            // Searched again by address: other threads may have added or erased places during the
            // load, which makes earlier iterators invalid.
            places_.erase(std::find_if(places_.begin(), places_.end(), [&](const auto& p) { return p.get() == place; }));
            freed_.notify_all();
            throw;
        }
        return Lease(this, place);
    }
}

// Call with mutex_ held. Goes from the back and skips busy places, which are dealt with when given
// back. With a limit of 3 and four places of which only the last is in use, the third is taken
// out.
std::vector<std::unique_ptr<ModelPool::Place>> ModelPool::takeSurplus()
{
    std::vector<std::unique_ptr<Place>> surplus;
    for (auto it = places_.end(); int(places_.size()) > places() && it != places_.begin();) {
        --it;
        if (!(*it)->busy) {
            surplus.push_back(std::move(*it));
            it = places_.erase(it);
        }
    }
    return surplus;
}

void ModelPool::giveBack(Place* place)
{
    std::vector<std::unique_ptr<Place>> surplus;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        place->busy = false;
        surplus = takeSurplus();
    }
    freed_.notify_all();
    for (auto& p : surplus)
        unload(p->api);
}

// Free models beyond the lowered limit are gone when the constructor returns, before the caller
// starts its memory-heavy work.
ModelPool::Pause::Pause(ModelPool& pool)
    : pool_(pool)
{
    std::vector<std::unique_ptr<Place>> surplus;
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        ++pool_.paused_;
        surplus = pool_.takeSurplus();
    }
    for (auto& p : surplus)
        unload(p->api);
}

ModelPool::Pause::~Pause()
{
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        --pool_.paused_;
    }
    // The raised limit may let a waiter open a new place; nothing is loaded until someone asks.
    pool_.freed_.notify_all();
}

struct ModelPool::Shared {
    Shared(TextModel kind, size_t count, const ReadItem& read, const StartHelper& start)
        : kind(kind), count(count), read(read), start(start)
    {
    }
    TextModel kind;
    size_t count;
    // References to share()'s arguments, valid only until share() returns.
    const ReadItem& read;
    const StartHelper& start;
    unsigned long long number = 0;
    std::atomic<size_t> next{0};
    int helping = 0; // helpers at work on it, under the pool's lock
    std::mutex failureMutex;
    std::exception_ptr failure;

    void readItems(tesseract::TessBaseAPI& api)
    {
        // Each index goes to one thread without the pool's lock. The counter runs past the end:
        // with 3 items and two threads it stops at 5.
        for (size_t k = next++; k < count; k = next++)
            read(api, k);
    }
    // Keeps the first failure; the items not yet begun are left unread.
    void fail()
    {
        // Later claims now fall outside the range; items already begun run to their end. Call only
        // from a catch block, as the current exception is stored.
        next = count;
        std::lock_guard<std::mutex> lock(failureMutex);
        if (!failure)
            failure = std::current_exception();
    }
};

void ModelPool::share(TextModel kind, Lease& own, size_t count, const ReadItem& read, const StartHelper& start)
{
    Shared shared(kind, count, read, start);
    bool open = false;
    if (count > 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (teamActive_) {
            shared.number = ++sharedCount_;
            shared_.push_back(&shared);
            open = true;
        }
    }
    if (open)
        sharedChanged_.notify_all();
    try {
        // A failure is held back here, because leaving now would destroy `shared` while helpers
        // still use it.
        shared.readItems(own.api());
    } catch (...) {
        shared.fail();
    }
    if (open) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Off the list first, so no new helper joins during the wait for those at work.
        std::erase(shared_, &shared);
        sharedChanged_.wait(lock, [&] { return shared.helping == 0; });
    }
    if (shared.failure)
        std::rethrow_exception(shared.failure);
}

void ModelPool::help()
{
    // Readings this helper found no place for: it does not try them again.
    std::vector<unsigned long long> refused;
    std::unique_lock<std::mutex> lock(mutex_);
    while (teamActive_ && reading_ > 0) {
        // The reading with the most items left.
        Shared* shared = nullptr;
        size_t most = 0;
        for (Shared* s : shared_) {
            const size_t next = s->next;
            // The range check comes before the unsigned subtraction, as the counter may exceed the
            // count. With 3 and 5 items left, the second reading is chosen.
            if (next < s->count && s->count - next > most && std::find(refused.begin(), refused.end(), s->number) == refused.end()) {
                shared = s;
                most = s->count - next;
            }
        }
        if (!shared) {
            sharedChanged_.wait(lock);
            continue;
        }
        // Raised before the lock opens, which keeps share() from returning and ending the reading.
        ++shared->helping;
        // Must be open here: taking a lease and giving it back both lock the same mutex.
        lock.unlock();
        bool served = false;
        try {
            std::optional<Lease> lease = tryTake(shared->kind);
            if (lease) {
                served = true;
                tesseract::TessBaseAPI& api = lease->api();
                try {
                    if (shared->start)
                        shared->start(api);
                    shared->readItems(api);
                } catch (...) {
                    api.Clear();
                    throw;
                }
                api.Clear();
            }
        } catch (...) {
            shared->fail();
        }
        lock.lock();
        // Remembered by number, not address, since a later reading may occupy the same stack spot.
        if (!served)
            refused.push_back(shared->number);
        --shared->helping;
        sharedChanged_.notify_all();
    }
}

ModelPool::Team::Team(ModelPool& pool, int workers)
    : pool_(pool)
{
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    pool_.teamActive_ = true;
    // Must equal the number of threads that will call finishedPages(), once each; helpers leave
    // when it reaches 0.
    pool_.reading_ = std::max(0, workers);
}

ModelPool::Team::~Team()
{
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        pool_.teamActive_ = false;
        pool_.reading_ = 0;
    }
    pool_.sharedChanged_.notify_all();
}

void ModelPool::Team::finishedPages()
{
    {
        std::lock_guard<std::mutex> lock(pool_.mutex_);
        if (pool_.reading_ > 0)
            --pool_.reading_;
    }
    // Wakes waiting helpers so they see the lower count; after the last worker they all leave.
    pool_.sharedChanged_.notify_all();
    pool_.help();
}

ModelPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr))
    , place_(std::exchange(other.place_, nullptr))
{
}

ModelPool::Lease& ModelPool::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        // Gives back the model held so far before taking over the other one.
        release();
        pool_ = std::exchange(other.pool_, nullptr);
        place_ = std::exchange(other.place_, nullptr);
    }
    return *this;
}

ModelPool::Lease::~Lease()
{
    release();
}

void ModelPool::Lease::release()
{
    if (pool_ && place_)
        pool_->giveBack(place_);
    pool_ = nullptr;
    place_ = nullptr;
}

tesseract::TessBaseAPI& ModelPool::Lease::api() const
{
    // Needs a lease that still holds a place; a moved-from one has none.
    return *place_->api;
}

ReadEachLineOnce::ReadEachLineOnce(tesseract::TessBaseAPI& api)
    : api_(api)
{
    api_.SetVariable("tessedit_do_invert", "0");
}

ReadEachLineOnce::~ReadEachLineOnce()
{
    // Sets the value outright instead of restoring a saved one. End this object before the lease,
    // or the next holder gets the model with the setting off.
    api_.SetVariable("tessedit_do_invert", "1");
}
