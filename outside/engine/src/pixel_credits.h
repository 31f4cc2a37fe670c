#pragma once
// The page images a run's workers may hold at once, counted in pixels (see
// EngineCommon::pixelsInFlight). A worker takes credits before it draws a
// page and waits until they fit; it holds more while it draws than while it
// reads (the colour picture and the renderer's working copy), and gives the
// difference back once the page is grey. Workers thus draw side by side
// while little else is held (when a run starts), and one at a time when the
// others are all reading. A page larger than the whole budget waits for the
// others to finish and then goes alone.

#include <algorithm>
#include <condition_variable>
#include <mutex>

class PixelCredits {
public:
    explicit PixelCredits(long long total) : free_(total), total_(total) {}
    PixelCredits(const PixelCredits&) = delete;
    PixelCredits& operator=(const PixelCredits&) = delete;

    class Held {
    public:
        // Waits until `n` pixels (at most the whole budget) are free.
        Held(PixelCredits& c, long long n) : c_(c), n_(std::clamp(n, 0LL, c.total_))
        {
            std::unique_lock<std::mutex> lock(c_.mutex_);
            c_.changed_.wait(lock, [&] { return c_.free_ >= n_; });
            c_.free_ -= n_;
        }
        ~Held() { keep(0); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

        // Gives back all but `n` of the pixels held.
        void keep(long long n)
        {
            n = std::clamp(n, 0LL, n_);
            {
                std::lock_guard<std::mutex> lock(c_.mutex_);
                c_.free_ += n_ - n;
            }
            n_ = n;
            c_.changed_.notify_all();
        }

    private:
        PixelCredits& c_;
        long long n_;
    };

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    long long free_;
    const long long total_;
};
