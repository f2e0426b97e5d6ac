// The PC's scan codes of the keys that have no character, which ReadKey
// delivers after a 0 as the PC did. The backends translate their native
// keys into these, and the program reads keys by these names.
#pragma once

#include <cstdint>

namespace platform::scan {

inline constexpr std::uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66,
                              kF9 = 67, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                              kPageDown = 81, kInsert = 82, kDelete = 83;

}  // namespace platform::scan
