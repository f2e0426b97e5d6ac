// Work split into shares for the chaos tools' threads (lyapunov.cpp,
// periodic.cpp, manifolds.cpp); nothing outside engine/ includes it.
#pragma once

#include <thread>
#include <vector>

namespace engine {

// Runs body(0) to body(count - 1): body(t) for t >= 1 on a thread of its
// own, body(0) on the calling thread. Where a thread cannot start (the web
// page has none), the calling thread does that share as well, so every
// share is done whatever the system allows, and a thread that failed to
// start never leaves the others unjoined, which would end the program.
template <typename Body>
void RunShares(int count, const Body& body)
{
    std::vector<std::thread> threads;
    int started = 1;
    try {
        threads.reserve(static_cast<std::size_t>(count > 1 ? count - 1 : 0));
        for (; started < count; ++started)
            threads.emplace_back(body, started);
    } catch (...) {
    }
    body(0);
    for (int t = started; t < count; ++t)
        body(t);
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace engine
