#pragma once
// The loaded text models (Tesseract's jpn for horizontal text, jpn_vert for
// vertical text) that the recognisers of a run share.
//
// A loaded model takes about 27 MB but loads in a few hundredths of a second
// (a page takes seconds; see overrides/unused_ambiguities.cpp), so models are not tied
// to threads: a recogniser takes a model of the kind it needs for one step of a page (the layout and the horizontal
// lines, the upright reading of the columns, the sideways reading) and gives
// it back. The pool loads at most `capacity` models. When every place is
// taken and no model of the wanted kind is free, a free model of the other
// kind is loaded anew as the wanted one; when none is free, the caller waits.
// A recogniser holds one model at a time, so a pool with a place per thread
// never makes a thread wait, and the run's memory is one model per thread
// whatever the mix of horizontal and vertical pages.

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

enum class TextModel { Horizontal, Vertical };

class ModelPool {
    struct Place;

public:
    explicit ModelPool(int capacity);
    ~ModelPool();
    ModelPool(const ModelPool&) = delete;
    ModelPool& operator=(const ModelPool&) = delete;

    // A model taken from the pool; it goes back when the lease ends. Give it
    // back cleared (no image set), as the next holder expects.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        tesseract::TessBaseAPI& api() const;

    private:
        friend class ModelPool;
        Lease(ModelPool* pool, Place* place) : pool_(pool), place_(place) {}
        void release();
        ModelPool* pool_ = nullptr;
        Place* place_ = nullptr;
    };

    // Throws std::runtime_error (with a one-line reason) when the model
    // cannot be loaded.
    Lease take(TextModel model);
    // The same without waiting: nothing when every place is taken by a
    // model in use.
    std::optional<Lease> tryTake(TextModel model);

    // A worker that needs no model for a while (it draws its next page)
    // lowers the pool's places by one meanwhile: a free model beyond them is
    // unloaded at once, or as soon as it is given back. Drawing a page takes
    // far more memory than a model for a moment; this keeps the two from
    // adding up.
    class Pause {
    public:
        explicit Pause(ModelPool& pool);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        ModelPool& pool_;
    };

    // Reading shared between the workers of a document. A step of a page
    // that falls into independent items (the blocks of a page, its doubtful
    // lines, its columns) is put up with share(): the worker reads the items
    // on its own model, and every worker of the team that has run out of
    // pages meanwhile joins in, on a model of the same kind that it takes
    // with tryTake() (and leaves the work to the others when no place is
    // free). The busy threads and the models in use thus stay within one per
    // worker, and no one waits for a helper's model.
    //
    // While a Team lives, its workers (`workers` threads that each read
    // pages) call finishedPages() when they have no pages left: a worker
    // helps the others there until the last one of them is done as well.
    class Team {
    public:
        Team(ModelPool& pool, int workers);
        ~Team();
        Team(const Team&) = delete;
        Team& operator=(const Team&) = delete;
        void finishedPages();

    private:
        ModelPool& pool_;
    };

    // Runs read(api, k) for every k below `count`, on this thread with
    // `own` (a model of kind `kind`) and on the helpers that join (see
    // Team; without one the worker reads them all). A helper first calls
    // start(api) on its model (when given) and clears the model before
    // giving it back. Items are begun in increasing order of k, each by
    // whichever thread comes first, so an item must depend on nothing but
    // its index. The first failure on any thread is thrown here, once,
    // after every helper has stopped; the items not yet begun are then
    // left unread.
    using ReadItem = std::function<void(tesseract::TessBaseAPI& api, size_t k)>;
    using StartHelper = std::function<void(tesseract::TessBaseAPI& api)>;
    void share(TextModel kind, Lease& own, size_t count, const ReadItem& read, const StartHelper& start = {});

    int capacity() const { return capacity_; }
    // Models loaded so far, reloads included.
    int loads() const;
    // Models loaded now.
    int loaded() const;

private:
    struct Place {
        std::unique_ptr<tesseract::TessBaseAPI> api;
        TextModel model = TextModel::Horizontal;
        bool busy = false;
    };
    std::optional<Lease> take(TextModel model, bool wait);
    void giveBack(Place* place);
    int places() const { return std::max(1, capacity_ - paused_); }
    // Takes free models beyond places() out of the pool; the caller
    // unloads them after letting go of the lock.
    std::vector<std::unique_ptr<Place>> takeSurplus();

    const int capacity_;
    int paused_ = 0;

    // Shared readings put up and not yet closed, and the team's workers
    // still reading pages.
    struct Shared;
    void help();
    std::vector<Shared*> shared_;
    unsigned long long sharedCount_ = 0;
    int reading_ = 0;
    bool teamActive_ = false;
    std::condition_variable sharedChanged_;
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Place>> places_;
    int loads_ = 0;
};

// While it lives, the model reads each line once. Tesseract reads a line it
// is unsure of a second time, inverted, in case it is light type on a dark
// ground; the pool's models keep that. A caller whose lines are dark ink on
// light paper and often doubtful (a column read turned, which the
// horizontal model is never sure of) leaves the second reading out: it
// doubled the cost of every such line for nothing.
class ReadEachLineOnce {
public:
    explicit ReadEachLineOnce(tesseract::TessBaseAPI& api);
    ~ReadEachLineOnce();
    ReadEachLineOnce(const ReadEachLineOnce&) = delete;
    ReadEachLineOnce& operator=(const ReadEachLineOnce&) = delete;

private:
    tesseract::TessBaseAPI& api_;
};

