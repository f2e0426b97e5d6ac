// Writes a two-dimensional array of unsigned 32-bit integers as a NumPy
// .npy file (format version 1.0), for the hit counts of density pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace platform {

// Writes a height by width array, row by row: row(y, out) fills out with
// row y's width values. Returns an empty string, or the reason the file
// could not be written.
std::string WriteNpyUint32(std::FILE* file, int height, int width,
                           const std::function<void(int y, std::uint32_t* out)>& row);

// The file's header, magic string to the newline that ends its padding.
std::string NpyHeader(int height, int width);

}  // namespace platform
