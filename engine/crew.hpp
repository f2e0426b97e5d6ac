// The calling thread's side of a drawing on several threads: it starts
// them, gives the progress report while they draw and hears when they have
// ended. layers.cpp and handoff.cpp draw with it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class Crew {
public:
    // Runs body(t) for t = 0 to count - 1, each on a thread of its own, and
    // returns once all have ended; meanwhile, about twenty times a second,
    // gives tick the points drawn() so far. Once tick has asked to stop,
    // Stopped() is true, wake() is called for threads that may be waiting,
    // and tick is not called again. A thread's first failure is thrown here
    // once all have ended. When a thread cannot start, those running are
    // stopped and joined before the failure goes on, for a std::thread
    // destroyed unjoined ends the whole program.
    template <typename Body, typename Drawn, typename Wake>
    void Run(int count, const Body& body, const std::function<bool(std::int64_t)>& tick, const Drawn& drawn,
             const Wake& wake)
    {
        ended_ = 0;
        const auto own = [&](int t) {
            try {
                body(t);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(lock_);
                if (!failure_)
                    failure_ = std::current_exception();
                stop_ = true;
            }
            const std::lock_guard<std::mutex> hold(lock_);
            ++ended_;
            changed_.notify_all();
        };
        std::vector<std::thread> threads;
        try {
            threads.reserve(count);
            for (int t = 0; t < count; ++t)
                threads.emplace_back(own, t);
        } catch (...) {
            stop_ = true;
            wake();
            for (std::thread& thread : threads)
                thread.join();
            throw;
        }
        Await(count, tick, drawn, wake);
        for (std::thread& thread : threads)
            thread.join();
        if (failure_)
            std::rethrow_exception(failure_);
    }

    // The same without a report.
    template <typename Body>
    void Run(int count, const Body& body)
    {
        Run(count, body, nullptr, [] { return std::int64_t{0}; }, [] {});
    }

    // Read by the threads between their pieces of work.
    bool Stopped() const { return stop_.load(std::memory_order_relaxed); }

private:
    template <typename Drawn, typename Wake>
    void Await(int count, const std::function<bool(std::int64_t)>& tick, const Drawn& drawn, const Wake& wake)
    {
        std::unique_lock<std::mutex> hold(lock_);
        const auto allEnded = [&] { return ended_ == count; };
        while (!allEnded()) {
            if (!tick || stop_) {
                changed_.wait(hold, allEnded);
                return;
            }
            if (changed_.wait_for(hold, std::chrono::milliseconds(50), allEnded))
                return;
            hold.unlock();
            const bool goOn = tick(drawn());
            hold.lock();
            if (!goOn) {
                stop_ = true;
                wake();
            }
        }
    }

    // Set by the calling thread when the report asks to stop, and by a
    // thread that fails or cannot start.
    std::atomic<bool> stop_{false};
    // The threads that have ended and the first failure: written by the
    // threads, read by the calling thread, under the lock.
    std::mutex lock_;
    std::condition_variable changed_;
    int ended_ = 0;
    std::exception_ptr failure_;
};

}  // namespace engine
