// The command line's numbers: the four numbers of a picture and their
// conversions, which the fuzz targets try on any text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace control {

// The four numbers of a command-line picture.
struct Picture {
    std::int32_t fNum = 0;
    double a = 0.0;
    double radius = 0.0;
    std::int16_t nOrbits = 0;
};

// Reads the four numbers; returns an empty string, or the line that says
// what is wrong with them.
std::string ReadPicture(const std::vector<std::string>& args, Picture& picture);

// An empty string when a picture of nOrbits diagonal orbits and the given
// number of --orbit starts fits the orbit arrays, or the line that says it does not.
std::string CheckOrbitCount(int nOrbits, std::size_t starts);

// Malformed numbers read as 0. An integer is decimal, or hexadecimal after
// a '$'; a real is digits with an optional fraction and exponent, and
// becomes the double nearest to it.
std::int32_t ParseInteger(std::string_view text);
double ParseReal(std::string_view text);

// Equal when the two doubles have the same bits, so that a recipe writes
// them alike (0.0 and -0.0 differ, a NaN equals itself).
inline bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace control
