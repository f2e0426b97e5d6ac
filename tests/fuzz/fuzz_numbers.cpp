// Fuzz targets for the number conversions. The input's first byte picks the
// conversion, the rest is the text. Each checks what must hold for any text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "control/numbers.hpp"
#include "control/random_picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {
        const std::int32_t value = control::ParseInteger(text);
        // A number that reads back must read the same with blanks before it.
        if (control::ParseInteger("  " + std::string(text)) != value)
            std::abort();
        break;
    }
    case 1: {
        const double value = control::ParseReal(text);
        if (!std::isfinite(value))
            std::abort();
        if (control::ParseReal(" " + std::string(text)) != value)
            std::abort();
        break;
    }
    case 2: {
        if (size < 9)
            return 0;
        double value;
        __builtin_memcpy(&value, data + 1, sizeof value);
        const std::string formatted = control::FormatReal(value);
        if (formatted.size() < 5)
            std::abort();
        if (std::isfinite(value)) {
            // Two decimals, rounded: never more than half a hundredth off,
            // allowing for the twelve significant digits taken first.
            const double back = std::strtod(formatted.c_str(), nullptr);
            if (std::fabs(back - value) > 0.005 + std::fabs(value) * 1e-11)
                std::abort();
            if (formatted[formatted.size() - 3] != '.')
                std::abort();
        }
        break;
    }
    }
    return 0;
}
