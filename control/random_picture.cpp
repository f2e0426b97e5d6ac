#include "control/random_picture.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/recipe.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"

namespace control {

std::mt19937_64 generator;
std::int32_t demoSweeps = 3000;

namespace {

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

void PickRandomPicture()
{
    // The order of the three draws is part of the series a seed gives.
    const int fNum = std::uniform_int_distribution<int>(0, 3)(generator) + 1;
    engine::iterationLimit = demoSweeps;
    const engine::MapEntry& entry = engine::mapTable[fNum];
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double a = entry.aMin + unit(generator) * (entry.aMax - entry.aMin);
    const double radius = entry.radiusMin + unit(generator) * (entry.radiusMax - entry.radiusMin);
    int orbits = static_cast<int>(std::trunc(1.5 * radius)) + 10;
    if (orbits < 15)
        orbits = 15;
    engine::SetUpPicture(entry.map, a, radius, static_cast<std::int16_t>(orbits));
    platform::OutTextXY(0, 0, "a:    " + FormatReal(engine::a));
    platform::OutTextXY(0, 10, "r:    " + FormatReal(engine::radius));
    platform::OutTextXY(0, 20, "fNum: " + FormatReal(static_cast<double>(fNum)));
    platform::SetPictureTitle(PictureRecipe(fNum));
}

std::string PictureRecipe(int fNum)
{
    return "whorlmap " + std::to_string(fNum) + " " + Shortest(engine::a) + " " +
           Shortest(engine::radius) + " " + std::to_string(engine::nOrbits) + " --sweeps " +
           std::to_string(engine::iterationLimit);
}

}  // namespace control
