// Reads a PNG file back, as --verify needs it: its size, its samples one
// byte each (or two, big-endian, at 16 bits a sample), its palette and its
// text chunks. Any PNG libpng reads is accepted, up to the program's own
// largest screen.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.hpp"  // Rgb

namespace platform {

struct PngPicture {
    int width = 0;
    int height = 0;
    int channels = 0;        // 1 for an indexed or grey picture, 3 for RGB, 2 or 4 with alpha
    int bytesPerSample = 1;  // 2 at 16 bits a sample
    bool indexed = false;
    int greyDepth = 0;       // the bits of a grey sample, 0 for colour
    std::vector<Rgb> palette;
    std::vector<std::uint8_t> samples;  // row by row, channels * bytesPerSample bytes a pixel
    std::vector<std::pair<std::string, std::string>> text;

    // The pixel's colour, at 16 bits a channel, alpha left out.
    void Colour(std::size_t pixel, std::uint16_t rgb[3]) const;
};

enum class PngRead { Ok, NotPng, Damaged, CannotOpen };

// Reads the file; reason says what went wrong when the result is not Ok.
PngRead ReadPngFile(const std::string& path, PngPicture& picture, std::string& reason);

}  // namespace platform
