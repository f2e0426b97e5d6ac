// A finished true-colour picture: what the renderers beyond the 16-colour
// frame (the density pictures) finish into, and what the RGB PNG writer
// and a backend present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/frame_memory.hpp"

namespace platform {

// width * height pixels, row by row from the top left, three samples a
// pixel (red, green, blue) of depth bits each: one byte a sample at depth
// 8, two at depth 16, the high byte first, as a PNG holds them. A picture
// takes its bytes as a frame does, and resize() leaves them for its maker
// to write.
struct RgbFrame {
    int width = 0;
    int height = 0;
    int depth = 8;
    UnclearedFrameVector<std::uint8_t> bytes;

    std::size_t SampleBytes() const { return depth == 16 ? 2 : 1; }
    std::size_t RowBytes() const { return static_cast<std::size_t>(width) * 3 * SampleBytes(); }

    // Sample c (0 red, 1 green, 2 blue) of pixel (x, y).
    unsigned Sample(int x, int y, int c) const
    {
        const std::size_t at = static_cast<std::size_t>(y) * RowBytes() + (static_cast<std::size_t>(x) * 3 + c) * SampleBytes();
        return depth == 16 ? static_cast<unsigned>(bytes[at] << 8 | bytes[at + 1]) : bytes[at];
    }
};

}  // namespace platform
