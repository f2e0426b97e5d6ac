/*
 * Sleeps in short slices until a sweep's scheduled moment, or until a key is waiting.
 */
#include "engine/pacer.hpp"

#include <algorithm>
#include <thread>

#include "platform/keyboard.hpp"

namespace engine {

namespace {

constexpr Pacer::Clock::duration kSlice = std::chrono::milliseconds(5);

}  // namespace

void Pacer::WaitFor(std::int64_t k)
{
    // At pace 50 with first_ 101, sweep 151 is due one second after start_.
    const auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(static_cast<double>(k - first_) / pace_));
    for (auto now = Clock::now(); now < due && !platform::KeyWaiting(); now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(due - now, kSlice));
}

}  // namespace engine
