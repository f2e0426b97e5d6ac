#include "control/random_picture.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"

namespace control {

namespace {

std::mt19937_64 generator;

constexpr int kFieldWidth = 5;

// Adds one to a string of decimal digits.
void Increment(std::string& digits)
{
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// The draws from the generator's 64-bit outputs are our own arithmetic,
// written down here, because the C++ standard fixes mt19937_64's outputs
// but leaves uniform_int_distribution and uniform_real_distribution to each
// library: with libc++ (the web page's) a seed would give another series.
//
// A whole number from 0 to n - 1, without bias: outputs below 2^64 mod n
// are drawn again, so that every remainder stands for the same count of
// outputs; for n = 4 none is ever drawn again.
std::uint64_t UniformBelow(std::uint64_t n)
{
    const std::uint64_t reject = (0 - n) % n;  // 2^64 mod n
    for (;;) {
        const std::uint64_t x = generator();
        if (x >= reject)
            return x % n;
    }
}

// A real in [0, 1): the top 53 bits of an output times 2^-53, every
// multiple of 2^-53 in that range equally likely, and exact.
double UniformUnit()
{
    return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

}  // namespace

void SeedRandom(std::uint64_t seed)
{
    generator.seed(seed);
}

std::string FormatReal(double value)
{
    std::string text;
    if (!std::isfinite(value)) {
        text = std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf");
    } else {
        // First the 12 significant digits, d.ddddddddddd times 10^exponent ...
        char expanded[40];
        std::snprintf(expanded, sizeof expanded, "%.11e", std::fabs(value));
        std::string digits;
        for (const char* p = expanded; *p != 'e'; ++p)
            if (*p != '.')
                digits += *p;
        const int exponent = std::atoi(std::strchr(expanded, 'e') + 1);
        // ... then hundredths, rounded half away from zero in decimal, so that
        // the binary value behind 2.125 cannot pull the rounding down.
        const int kept = exponent + 3;  // digits of the value times 100 before the point
        std::string hundredths;
        if (kept >= static_cast<int>(digits.size())) {
            hundredths = digits + std::string(kept - digits.size(), '0');
        } else if (kept >= 0) {
            hundredths = kept > 0 ? digits.substr(0, kept) : "0";
            if (digits[kept] >= '5')
                Increment(hundredths);
        } else {
            hundredths = "0";
        }
        while (hundredths.size() > 1 && hundredths.front() == '0')
            hundredths.erase(hundredths.begin());
        if (hundredths.size() < 3)
            hundredths.insert(0, 3 - hundredths.size(), '0');
        const bool negative = std::signbit(value) && hundredths != "000";
        hundredths.insert(hundredths.size() - 2, 1, '.');
        if (negative)
            text = '-';
        text += hundredths;
    }
    if (static_cast<int>(text.size()) < kFieldWidth)
        text.insert(0, kFieldWidth - text.size(), ' ');
    return text;
}

int PickRandomPicture(std::int32_t sweeps)
{
    // The order of the three draws is part of the series a seed gives.
    const int fNum = static_cast<int>(UniformBelow(4)) + 1;
    engine::iterationLimit = sweeps;
    const engine::MapEntry& entry = engine::mapTable[fNum];
    const double a = entry.aMin + UniformUnit() * (entry.aMax - entry.aMin);
    const double radius = entry.radiusMin + UniformUnit() * (entry.radiusMax - entry.radiusMin);
    int orbits = static_cast<int>(std::trunc(1.5 * radius)) + 10;
    if (orbits < 15)
        orbits = 15;
    engine::SetUpPicture(entry.map, a, radius, static_cast<std::int16_t>(orbits));
    platform::OutTextXY(0, 0, "a:    " + FormatReal(engine::a));
    platform::OutTextXY(0, 10, "r:    " + FormatReal(engine::radius));
    platform::OutTextXY(0, 20, "fNum: " + FormatReal(static_cast<double>(fNum)));
    return fNum;
}

}  // namespace control
