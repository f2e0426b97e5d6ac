// The .npy writer. The format: the magic string "\x93NUMPY", the version
// (1, 0), the header's length as a little-endian 16-bit number, then the
// header, a Python dictionary literal padded with spaces and ended by a
// newline so that the data starts on a multiple of 64 bytes; then the data
// in C order. The values are written little-endian whatever the machine,
// as the header's '<u4' says.
#include "platform/npy_write.hpp"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kAlignment = 64;

}  // namespace

std::string NpyHeader(int height, int width)
{
    std::string dictionary = "{'descr': '<u4', 'fortran_order': False, 'shape': (" + std::to_string(height) + ", " +
                             std::to_string(width) + "), }";
    const std::size_t prefix = 10;  // magic, version and length
    const std::size_t total = (prefix + dictionary.size() + 1 + kAlignment - 1) / kAlignment * kAlignment;
    dictionary.append(total - prefix - dictionary.size() - 1, ' ');
    dictionary.push_back('\n');
    const auto length = static_cast<std::uint16_t>(dictionary.size());
    std::string header("\x93NUMPY\x01\x00", 8);
    header.push_back(static_cast<char>(length & 0xff));
    header.push_back(static_cast<char>(length >> 8));
    return header + dictionary;
}

std::string WriteNpyUint32(std::FILE* file, int height, int width,
                           const std::function<void(int y, std::uint32_t* out)>& row)
{
    const auto failed = [] { return std::string(errno != 0 ? std::strerror(errno) : "write error"); };
    try {
        const std::string header = NpyHeader(height, width);
        if (std::fwrite(header.data(), 1, header.size(), file) != header.size())
            return failed();
        std::vector<std::uint32_t> values(static_cast<std::size_t>(width));
        std::vector<std::uint8_t> bytes(values.size() * 4);
        for (int y = 0; y < height; ++y) {
            row(y, values.data());
            for (std::size_t x = 0; x < values.size(); ++x)
                for (int b = 0; b < 4; ++b)
                    bytes[4 * x + b] = static_cast<std::uint8_t>(values[x] >> (8 * b));
            if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
                return failed();
        }
        if (std::fflush(file) != 0)
            return failed();
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
    return {};
}

}  // namespace platform
