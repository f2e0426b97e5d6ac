#include "platform/pixel_digest.hpp"

// xxHash from its own header, compiled into this file alone, so that nothing
// is linked for it and every build (the web page's too) hashes alike.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace platform {

std::string PixelDigest(const std::uint8_t* samples, std::size_t count)
{
    const XXH128_hash_t hash = XXH3_128bits(samples, count);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = "XXH3-128 ";
    for (const std::uint64_t half : {hash.high64, hash.low64})
        for (int shift = 60; shift >= 0; shift -= 4)
            text.push_back(kHex[(half >> shift) & 15]);
    return text;
}

}  // namespace platform
