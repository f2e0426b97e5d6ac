// The pace of a picture drawn to be watched: sweeps held back to a number a
// second, the waits cut short by a key.
#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

// Holds the sweeps back to the chosen pace. Sweep k may start k / pace
// seconds after the first; the schedule, not the length of each sleep, sets
// the pace, so oversleeping once does not slow the picture down.
class Pacer {
public:
    using Clock = std::chrono::steady_clock;

    // first: the sweep that starts now, later than 1 where a run goes on
    // from where it stopped.
    explicit Pacer(std::int32_t pace, std::int64_t first = 1) : pace_(pace), first_(first), start_(Clock::now()) {}

    // Waits until sweep k is due. The wait is cut into short slices that
    // keep the window alive and end early when a key arrives.
    void BeforeSweep(std::int64_t k)
    {
        if (pace_ > 0)
            WaitFor(k);
    }

    bool Paced() const { return pace_ > 0; }

private:
    void WaitFor(std::int64_t k);

    std::int32_t pace_;
    std::int64_t first_;
    Clock::time_point start_;
};

}  // namespace engine
