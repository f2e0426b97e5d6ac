// How many processors the program's work may spread over.
#pragma once

namespace platform {

// The processors this process may run on: its CPU affinity mask where the
// system has one (so `taskset -c 0` gives 1), otherwise the machine's
// count; at least 1.
int ProcessorsAvailable();

}  // namespace platform
