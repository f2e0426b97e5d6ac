// The digest a saved picture carries of its own pixels, in a text chunk, so
// that a file damaged after it was written can be told apart from a file
// whose recipe draws another picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The text chunk's keyword.
inline constexpr const char* kDigestKey = "Pixel digest";

// The digest of a picture's samples as its file holds them, row by row, one
// byte a colour number for an indexed picture: "XXH3-128 " and 32
// hexadecimal digits. XXH3 is no cryptographic hash: it tells damage from a
// good file, not a forgery from the real one.
std::string PixelDigest(const std::uint8_t* samples, std::size_t count);

}  // namespace platform
