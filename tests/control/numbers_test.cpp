#include "control/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace {

TEST(ParseInteger, ReadsItsSyntaxAndAnErrorAsZero)
{
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"1", 1},
        {"  4", 4},
        {"\t7", 7},
        {"+3", 3},
        {"-2", -2},
        {"$10", 16},
        {"$ff", 255},
        {"$7FFFFFFF", 2147483647},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"65537", 65537},  // kept whole, so it cannot turn into function 1
        {"2147483648", 0},
        {"-2147483649", 0},
        {"$80000000", 0},
        {"$123456789", 0},
        {"", 0},
        {"   ", 0},
        {"+", 0},
        {"-", 0},
        {"$", 0},
        {"1.0", 0},
        {"1 ", 0},
        {"12a", 0},
        {"$g", 0},
        {"0x10", 0},
        {"+-1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(control::ParseInteger(c.text), c.value) << "'" << c.text << "'";
}

TEST(ParseReal, ReadsItsSyntaxAndAnErrorAsZero)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"1.2", 1.2},
        {"12e-1", 1.2},  // the nearest double either way, so the same picture
        {"0.12E1", 1.2},
        {" 1.5", 1.5},
        {"+2", 2.0},
        {"-0.5", -0.5},
        {"1E+2", 100.0},
        {"1e63", 1e63},
        {"-1e-63", -1e-63},
        {"1e0063", 1e63},
        {"0.30000000000000004", 0.30000000000000004},
        {"1e64", 0.0},
        {"1e-64", 0.0},
        {".5", 0.0},
        {"5.", 0.0},
        {"1,5", 0.0},
        {"e5", 0.0},
        {"1e", 0.0},
        {"1e+", 0.0},
        {"1.2.3", 0.0},
        {"1.2 ", 0.0},
        {"--1", 0.0},
        {"+-1", 0.0},
        {"0x10", 0.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {"", 0.0},
        {"-", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(control::ParseReal(c.text), c.value) << "'" << c.text << "'";
}

TEST(ParseReal, ASubnormalReadsAsZeroAndAZeroKeepsItsSign)
{
    // 1e-321 written out: representable only as a subnormal.
    EXPECT_EQ(control::ParseReal("0." + std::string(320, '0') + "1"), 0.0);
    EXPECT_TRUE(std::signbit(control::ParseReal("-0")));
    EXPECT_FALSE(std::signbit(control::ParseReal("0.0")));
}

TEST(ParseReal, AValuePastTheRangeOfADoubleReadsAsZero)
{
    EXPECT_EQ(control::ParseReal("100000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000e63"),
              0.0);
}

}  // namespace
