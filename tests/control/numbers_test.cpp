/*
 * Holds the readers of typed numbers to tables of texts and values, then to random doubles written
 * out and read back. ParseInteger and ParseReal answer 0 for text they refuse, so their callers
 * cannot tell an error from a typed zero. ScanDecimal returns an empty optional instead, under a
 * lenient or a strict policy. Comparisons are exact throughout, by sign bit or by bytes where ==
 * would miss a difference.
 */
#include "control/numbers.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace {

TEST(ParseInteger, ReadsItsSyntaxAndAnErrorAsZero)
{
    // A dollar sign starts hexadecimal digits, in either case: $ff is 15 * 16 + 15 = 255. The sign
    // goes before the dollar, and blanks may lead but not follow. Values past 32 bits are refused
    // and do not wrap: $80000000 is 2147483648, one too many, and reads as 0, not as a negative
    // number.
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
    // A point needs digits on both sides and an exponent at least one digit. The exponent may run
    // from -63 to 63 by value, not by length, so 1e0063 is accepted while 1e64 reads as 0.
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
    // -0.0 equals 0.0 under ==, so only the sign bit can show that the minus survived.
    EXPECT_TRUE(std::signbit(control::ParseReal("-0")));
    EXPECT_FALSE(std::signbit(control::ParseReal("0.0")));
}

TEST(ParseReal, AValuePastTheRangeOfADoubleReadsAsZero)
{
    // The exponent, 63, is within the limit by itself; it is the size of the whole value, past
    // about 1.8e308, that makes this read as 0.
    EXPECT_EQ(control::ParseReal("100000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000"
                                 "00000000000000000000000000000000000000000000000000000000000000000e63"),
              0.0);
}

// The four numbers' reading forgives blanks and refuses what the options'
// reading takes; both read the same grammar to the same doubles.
TEST(ScanDecimal, TheLenientAndTheStrictPolicyDifferOnlyWhereTheySay)
{
    // An empty optional is not the same as 0.0, which matters for 1e-400: the strict policy
    // accepts it and rounds it to zero, the lenient one refuses it. Overflow is refused by both.
    const std::optional<double> none;
    const struct {
        std::string text;
        std::optional<double> lenient, strict;
    } cases[] = {
        {"1.5", 1.5, 1.5},
        {"+2", 2.0, 2.0},
        {"-0.25e1", -2.5, -2.5},
        {" 1.5", 1.5, none},
        {"\t1.5", 1.5, none},
        {"1e63", 1e63, 1e63},
        {"1e64", none, 1e64},
        {"1E+0300", none, 1e300},
        {"1e-400", none, 0.0},
        {"4.9e-324", none, std::numeric_limits<double>::denorm_min()},
        {"0." + std::string(320, '0') + "1", none, 1e-321},
        {"1e400", none, none},
        {"1e999999999999999999999", none, none},
        {"", none, none},
        {"1.", none, none},
        {".5", none, none},
        {"1e", none, none},
        {"1 ", none, none},
        {"0x1", none, none},
        {"inf", none, none},
        {"nan", none, none},
        {"1,2", none, none},
        {"++1", none, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(control::ScanDecimal(c.text, control::Decimals::Lenient), c.lenient) << "'" << c.text << "'";
        EXPECT_EQ(control::ScanDecimal(c.text, control::Decimals::Strict), c.strict) << "'" << c.text << "'";
    }
    EXPECT_TRUE(std::signbit(*control::ScanDecimal("-0", control::Decimals::Strict)));
}

// Every finite double, subnormals too, written with 17 digits reads back as
// itself: the nearest double, as the C library's strtod gives it too.
TEST(ScanDecimal, TheStrictPolicyReadsEveryDoubleBack)
{
    // Seeded with a constant, so each run tries the same 20000 patterns.
    std::mt19937_64 bits(5);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t pattern = bits();
        // The mask keeps the sign and the 52 fraction bits and clears the exponent. Left to
        // chance, only about one pattern in 2048 would have an exponent of zero.
        if (i % 4 == 0)
            pattern &= 0x800fffffffffffffu;  // a subnormal
        double value;
        std::memcpy(&value, &pattern, sizeof value);
        // Infinities and NaNs have no decimal digits to read back.
        if (!std::isfinite(value))
            continue;
        // The longest text has a sign, 17 digits, a point and an exponent such as e-308, 24
        // characters in all, so nothing is cut.
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        const std::optional<double> back = control::ScanDecimal(text, control::Decimals::Strict);
        ASSERT_TRUE(back.has_value()) << text;
        // Comparing bytes also catches a lost sign on a zero.
        ASSERT_EQ(std::memcmp(&*back, &value, sizeof value), 0) << text;
        const double fromC = std::strtod(text, nullptr);
        ASSERT_EQ(std::memcmp(&fromC, &value, sizeof value), 0) << text;
    }
}

}  // namespace
