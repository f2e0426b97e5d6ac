#include "platform/processors.hpp"

#include <algorithm>
#include <thread>

#include <unistd.h>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#endif

namespace platform {

int ProcessorsAvailable()
{
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        return std::max(1, CPU_COUNT(&mask));
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::uint64_t PhysicalMemory()
{
#if defined(_SC_PHYS_PAGES) && !defined(__EMSCRIPTEN__)
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && size > 0)
        return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
#endif
    return 0;
}

}  // namespace platform
