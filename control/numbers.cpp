// The command line's numbers, read as the program always read them: a
// malformed number is no error and reads as 0.
#include "control/numbers.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <fast_float/fast_float.h>

#include "engine/maps.hpp"
#include "engine/orbits.hpp"

namespace control {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::int32_t ParseInteger(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const bool hex = i < text.size() && text[i] == '$';
    if (hex)
        ++i;
    if (i == text.size())
        return 0;
    // The magnitude is formed in 64 bits so that a value past the 32-bit
    // range is seen as such; only -2147483648 may reach the last step.
    const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0)
            return 0;
        value = value * (hex ? 16 : 10) + digit;
        if (value > limit)
            return 0;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::optional<double> ScanDecimal(std::string_view text, Decimals policy)
{
    const bool lenient = policy == Decimals::Lenient;
    std::size_t i = 0;
    while (lenient && i < text.size() && IsBlank(text[i]))
        ++i;
    // One optional sign; from_chars takes a minus sign but no plus sign, so
    // the text it converts starts after a plus.
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        start = text[i++] == '+' ? i : start;
    const auto digits = [&] {
        const std::size_t first = i;
        while (i < text.size() && IsDigit(text[i]))
            ++i;
        return i > first;
    };
    if (!digits())
        return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i == text.size() || !IsDigit(text[i]))
            return std::nullopt;
        // The reals the four numbers were made for have an 8-bit exponent,
        // so there a written exponent past 63 is an error; that keeps every
        // accepted value far inside the doubles' range. The clamp only stops
        // a long run of digits from overflowing the count.
        int exponent = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000);
        if (lenient && exponent > 63)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    // The grammar above leaves from_chars nothing of its own to find (no
    // hex, no inf or nan). fast_float is the correctly rounded conversion
    // libstdc++'s own from_chars is built on; libc++ has no floating-point
    // from_chars, and the same text must become the same double with every
    // C++ library, in any locale.
    double value = 0.0;
    const auto [end, error] = fast_float::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    // A value past the doubles' range is out of range for both; for the four
    // numbers so is one so small that it loses precision (a subnormal).
    if (!std::isfinite(value) || (lenient && value != 0.0 && std::fabs(value) < DBL_MIN))
        return std::nullopt;
    return value;
}

double ParseReal(std::string_view text)
{
    return ScanDecimal(text, Decimals::Lenient).value_or(0.0);
}

std::string ReadPicture(const std::vector<std::string>& args, Picture& picture, Diagonal diagonal)
{
    if (args.size() != 4)
        return "USAGE: whorlmap <function number> <a value> <radius> <nOrbits>";
    picture.fNum = ParseInteger(args[0]);
    // The message says "less than 4" although 4 is accepted: it is the
    // program's message, word for word, and users and scripts know it.
    if (picture.fNum > engine::kMapCount)
        return "function number must be less than " + std::to_string(engine::kMapCount);
    if (picture.fNum < 1)
        return "function number must be at least 1";
    picture.a = ParseReal(args[1]);
    picture.radius = ParseReal(args[2]);
    const std::int32_t orbits = ParseInteger(args[3]);
    const int fewest = diagonal == Diagonal::MayBeNone ? 0 : 1;
    if (orbits < fewest || orbits > engine::MaxOrbits)
        return "nOrbits must be from " + std::to_string(fewest) + " to " + std::to_string(engine::MaxOrbits);
    picture.nOrbits = static_cast<std::int16_t>(orbits);
    return {};
}

std::string CheckOrbitCount(int nOrbits, std::size_t starts)
{
    if (static_cast<std::size_t>(nOrbits) + starts > static_cast<std::size_t>(engine::MaxOrbits))
        return "nOrbits and the --orbit starts make more than " + std::to_string(engine::MaxOrbits) + " orbits";
    return {};
}

}  // namespace control
