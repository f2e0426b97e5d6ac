// The yardstick: the orbit run as a straightforward port writes it.
#pragma once

#include <cstdint>

namespace bench {

// Runs `sweeps` sweeps of the current picture, one map call through the
// pointer and one plot call per point.
void PortRunOrbits(std::int64_t sweeps);

}  // namespace bench
