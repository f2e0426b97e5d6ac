// How many processors the program's work may spread over, how many threads
// its memory allows, and how much memory it may hope for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// The processors this process may run on: its CPU affinity mask where the
// system has one (so `taskset -c 0` gives 1), otherwise the machine's
// count; at least 1.
int ProcessorsAvailable();

// How many more threads, each needing bytesEach of memory beside its stack,
// fit in half of what is left: of the memory the system has available (and
// its memory cgroup allows), and of the address space under the process's
// limit (ulimit -v), which the stacks take too. The other half is left for
// the rest of the work and for other programs. At least 1; a large number
// where the system says nothing.
int ThreadsThatFit(std::size_t bytesEach);

// The machine's memory in bytes, or 0 where the system does not say. A
// block larger than this cannot be had, though the system may promise it
// and end the program when it is first touched.
std::uint64_t PhysicalMemory();

}  // namespace platform
