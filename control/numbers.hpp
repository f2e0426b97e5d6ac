// The command line's numbers: the four numbers of a picture and their
// conversions, which the fuzz targets try on any text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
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

// Which counts of diagonal orbits a picture may have: the four numbers alone
// draw at least one; where orbits come from start points too (--orbit,
// explore's clicks) there may be none, so that those are seen alone.
enum class Diagonal { AtLeastOne, MayBeNone };

// Reads the four numbers; returns an empty string, or the line that says
// what is wrong with them.
std::string ReadPicture(const std::vector<std::string>& args, Picture& picture,
                        Diagonal diagonal = Diagonal::AtLeastOne);

// An empty string when a picture of nOrbits diagonal orbits and the given
// number of --orbit starts fits the orbit arrays, or the line that says it does not.
std::string CheckOrbitCount(int nOrbits, std::size_t starts);

// How a decimal real is read: an optional sign, digits with an optional
// point and fraction digits, an optional exponent, the nearest double.
enum class Decimals {
    // The four numbers' reading: blanks may stand before it, an exponent
    // past 63 is an error, and so is a value below the normal doubles.
    Lenient,
    // The options' (--view, --orbit): the text and nothing else, with any
    // exponent whose value is a finite double.
    Strict,
};

// The value of the text under the policy, or nothing when the text is
// malformed or its value out of range.
std::optional<double> ScanDecimal(std::string_view text, Decimals policy);

// Malformed numbers read as 0. An integer is decimal, or hexadecimal after
// a '$'; a real is read by ScanDecimal's lenient policy.
std::int32_t ParseInteger(std::string_view text);
double ParseReal(std::string_view text);

// Equal when the two doubles have the same bits, so that a recipe writes
// them alike (0.0 and -0.0 differ, a NaN equals itself).
inline bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace control
