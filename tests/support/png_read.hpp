// Reads a PNG back with libpng, as colour numbers when it is indexed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct PngImage {
    int width = 0;
    int height = 0;
    int colourType = -1;
    int bitDepth = 0;
    // One colour number a pixel, row by row; for an RGB image, each row's
    // samples as the file holds them (16-bit ones high byte first).
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    std::map<std::string, std::string> text;
};

// False when the file is missing or not a PNG.
bool ReadPng(const std::string& path, PngImage& image);

}  // namespace testing_support
