#include "control/recipe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

TEST(Shortest, WritesTheShortestTextThatReadsBackAsTheSameDouble)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.2, "1.2"},
        {12e-1, "1.2"},
        {0.1 + 0.2, "0.30000000000000004"},
        {std::nextafter(1.2, 2.0), "1.2000000000000002"},
        {8.0, "8"},
        {-0.5, "-0.5"},
        {2.35, "2.35"},
        {1e-300, "1e-300"},
        {1e21, "1e+21"},
        {0x1.fdfd3a7c3e41p+0, "1.9921452096298289"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(control::Shortest(c.value), c.text);
}

TEST(Shortest, EveryFiniteDoubleReadsBack)
{
    std::mt19937_64 bits(11);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t pattern = bits();
        double value;
        std::memcpy(&value, &pattern, sizeof value);
        if (!std::isfinite(value))
            continue;
        const std::string text = control::Shortest(value);
        const double back = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

}  // namespace
