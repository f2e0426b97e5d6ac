#include "platform/processors.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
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

#if defined(__linux__) && !defined(__EMSCRIPTEN__)

namespace {

constexpr std::uint64_t kUnknown = UINT64_MAX;

// The first number of a file such as memory.max, or kUnknown ("max", or no
// such file).
std::uint64_t NumberIn(const std::string& path)
{
    std::ifstream file(path);
    std::uint64_t value = 0;
    return file >> value ? value : kUnknown;
}

// What the system can still give this process without taking it from
// others: MemAvailable, and below that what the process's memory cgroup
// (version 2) leaves under its limit.
std::uint64_t MemoryAvailable()
{
    std::uint64_t available = kUnknown;
    std::ifstream meminfo("/proc/meminfo");
    for (std::string key; meminfo >> key;) {
        std::uint64_t kilobytes = 0;
        if (key == "MemAvailable:" && meminfo >> kilobytes) {
            available = kilobytes * 1024;
            break;
        }
        meminfo.ignore(INT_MAX, '\n');
    }
    std::ifstream cgroup("/proc/self/cgroup");
    for (std::string line; std::getline(cgroup, line);) {
        if (line.rfind("0::", 0) != 0)
            continue;
        const std::string folder = "/sys/fs/cgroup" + line.substr(3);
        const std::uint64_t limit = NumberIn(folder + "/memory.max");
        const std::uint64_t used = NumberIn(folder + "/memory.current");
        if (limit != kUnknown && used != kUnknown)
            available = std::min(available, limit > used ? limit - used : 0);
    }
    return available;
}

// The address space left under RLIMIT_AS.
std::uint64_t AddressSpaceLeft()
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kUnknown;
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(statm >> pages))
        return kUnknown;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// The stack a new thread gets, with its guard page.
std::uint64_t ThreadStackBytes()
{
    pthread_attr_t attributes;
    std::size_t stack = std::size_t{8} << 20;
    if (pthread_getattr_default_np(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    }
    return stack + static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The address space glibc's malloc reserves for each arena of its own that
// a thread's first allocations may open (64 MiB on 64-bit systems, unused
// but counted against `ulimit -v`). Whether a thread opens one depends on
// which arenas are busy at that moment, so a count that fits without them
// sometimes fails to start its last threads.
#if defined(__GLIBC__)
constexpr std::uint64_t kMallocArenaBytes = std::uint64_t{64} << 20;
#else
constexpr std::uint64_t kMallocArenaBytes = 0;
#endif

}  // namespace

int ThreadsThatFit(std::size_t bytesEach)
{
    const std::uint64_t each = std::max<std::uint64_t>(bytesEach, 1);
    std::uint64_t threads = INT_MAX;
    if (const std::uint64_t memory = MemoryAvailable(); memory != kUnknown)
        threads = std::min(threads, memory / 2 / each);
    if (const std::uint64_t space = AddressSpaceLeft(); space != kUnknown)
        threads = std::min(threads, space / 2 / (each + ThreadStackBytes() + kMallocArenaBytes));
    return static_cast<int>(std::max<std::uint64_t>(threads, 1));
}

#else

int ThreadsThatFit(std::size_t)
{
    return INT_MAX;
}

#endif

}  // namespace platform
