#include "control/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(Options, OptionsStandAnywhereAndNegativeNumbersStayPositional)
{
    control::CommandLine line;
    const std::string error = control::ParseCommandLine(
        {"--size", "800x600", "1", "-1.2", "--output=out.png", "8", "--speed", "50", "20", "--quiet"}, line);
    ASSERT_EQ(error, "");
    EXPECT_EQ(line.positionals, (Words{"1", "-1.2", "8", "20"}));
    EXPECT_EQ(line.graphics.width, 800);
    EXPECT_EQ(line.graphics.height, 600);
    EXPECT_EQ(line.graphics.output, "out.png");
    EXPECT_EQ(line.speed, 50);
    EXPECT_TRUE(line.quiet);
    EXPECT_FALSE(line.sweeps.has_value());
}

TEST(Options, DefaultsChangeNothing)
{
    control::CommandLine line;
    ASSERT_EQ(control::ParseCommandLine({}, line), "");
    EXPECT_EQ(line.graphics.width, 640);
    EXPECT_EQ(line.graphics.height, 480);
    EXPECT_TRUE(line.graphics.output.empty());
    EXPECT_FALSE(line.graphics.fullscreen);
    EXPECT_FALSE(line.speed || line.sweeps || line.threads || line.seed);
}

TEST(Options, EveryBadOptionIsNamed)
{
    const struct {
        Words words;
        const char* error;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus (see --help)"},
        {{"--size"}, "--size needs a value"},
        {{"--size", "15x480"}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not '15x480'"},
        {{"--size", "640x16385"}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not '640x16385'"},
        {{"--size", "640*480"}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not '640*480'"},
        {{"--size", "x480"}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not 'x480'"},
        {{"--speed", "-1"}, "--speed wants a whole number from 0 to 2147483647, not '-1'"},
        {{"--sweeps", "2147483648"}, "--sweeps wants a whole number from 0 to 2147483647, not '2147483648'"},
        {{"--threads", "0"}, "--threads wants a whole number from 1 to 2147483647, not '0'"},
        {{"--seed", "x"}, "--seed wants a whole number from 0 to 18446744073709551615, not 'x'"},
        {{"--output="}, "--output needs a file name"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--speed", "5", "--speed=6"}, "--speed given twice"},
        {{"--quiet", "--quiet"}, "--quiet given twice"},
    };
    for (const auto& c : cases) {
        control::CommandLine line;
        EXPECT_EQ(control::ParseCommandLine(c.words, line), c.error);
    }
}

TEST(Options, SizeLimitsAreInclusive)
{
    control::CommandLine line;
    ASSERT_EQ(control::ParseCommandLine({"--size", "16x16384"}, line), "");
    EXPECT_EQ(line.graphics.width, 16);
    EXPECT_EQ(line.graphics.height, 16384);
}

TEST(Options, TwoDashesEndTheOptions)
{
    control::CommandLine line;
    ASSERT_EQ(control::ParseCommandLine({"--", "--size", "1"}, line), "");
    EXPECT_EQ(line.positionals, (Words{"--size", "1"}));
}

}  // namespace
