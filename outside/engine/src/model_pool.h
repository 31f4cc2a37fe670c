#pragma once
// The loaded text models (Tesseract's jpn for horizontal text, jpn_vert for
// vertical text) that the recognisers of a run share.
//
// A loaded model takes about 35 MB but loads in about a tenth of a second
// (a page takes seconds), so models are not tied to threads: a recogniser takes a model of
// the kind it needs for one step of a page (the layout and the horizontal
// lines, the upright reading of the columns, the sideways reading) and gives
// it back. The pool loads at most `capacity` models. When every place is
// taken and no model of the wanted kind is free, a free model of the other
// kind is loaded anew as the wanted one; when none is free, the caller waits.
// A recogniser holds one model at a time, so a pool with a place per thread
// never makes a thread wait, and the run's memory is one model per thread
// whatever the mix of horizontal and vertical pages.

#include <algorithm>
#include <condition_variable>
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

    // A worker with no pages left (or none at all, in a document of fewer
    // pages than workers) says so until the document's pages are all read:
    // the recognisers still reading may then read a page's columns on that
    // many helper threads meanwhile. A helper takes its model with
    // tryTake() and leaves the work to the others when no place is free, so
    // the run's busy threads and models stay within one per worker and no
    // one waits for a helper's model.
    class Idle {
    public:
        explicit Idle(ModelPool& pool);
        ~Idle();
        Idle(const Idle&) = delete;
        Idle& operator=(const Idle&) = delete;

    private:
        ModelPool& pool_;
    };
    // Helper threads lent from idle workers' places; they go back when the
    // loan ends.
    class Helpers {
    public:
        Helpers(ModelPool& pool, int wanted);
        ~Helpers();
        Helpers(const Helpers&) = delete;
        Helpers& operator=(const Helpers&) = delete;
        int count() const { return count_; }

    private:
        ModelPool& pool_;
        int count_;
    };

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
    int idle_ = 0;
    int helping_ = 0;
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

