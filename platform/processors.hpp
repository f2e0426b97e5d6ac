// How many processors the program's work may spread over, and how much
// memory it may hope for.
#pragma once

#include <cstdint>

namespace platform {

// The processors this process may run on: its CPU affinity mask where the
// system has one (so `taskset -c 0` gives 1), otherwise the machine's
// count; at least 1.
int ProcessorsAvailable();

// The machine's memory in bytes, or 0 where the system does not say. A
// block larger than this cannot be had, though the system may promise it
// and end the program when it is first touched.
std::uint64_t PhysicalMemory();

}  // namespace platform
