/*
 * Checks the text that lets a picture be drawn again: numbers written by Shortest, and the command
 * line written by CommandLineRecipe. The number tests compare a few fixed texts, then send random
 * bit patterns out to text and back. The recipe test parses each word list, builds the recipe from
 * the parsed line and a separate sweep count, and parses that recipe again where it can be split
 * at spaces.
 */
#include "control/recipe.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "control/options.hpp"

namespace {

TEST(Shortest, WritesTheShortestTextThatReadsBackAsTheSameDouble)
{
    // A double keeps no trace of its spelling, so 12e-1 comes out as 1.2, while its next neighbour
    // upwards needs 17 digits to stay distinct.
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
    // The fixed seed repeats the same patterns on every run. Random bits spread over all
    // exponents, so tiny and huge magnitudes turn up as often as ordinary ones.
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t pattern = bits();
        double value;
        std::memcpy(&value, &pattern, sizeof value);
        // Patterns with all exponent bits set are infinities or NaNs, which the round trip does
        // not cover.
        if (!std::isfinite(value))
            continue;
        const std::string text = control::Shortest(value);
        const double back = std::strtod(text.c_str(), nullptr);
        // Comparing bytes also tells -0 from 0, which == would treat as equal.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

// The command-line picture's recipe keeps the words as typed, and names the
// size and the sweeps where they would otherwise draw another picture.
TEST(CommandLineRecipe, KeepsTheWordsAndNamesWhatTheDefaultsWouldNotDraw)
{
    const struct {
        std::vector<std::string> words;
        // Passed to CommandLineRecipe beside the parsed line. In these rows 2147483647 leaves both
        // size and sweeps out, even a typed 640x480; the smaller counts bring in both.
        std::int32_t sweeps;
        const char* recipe;
    } cases[] = {
        {{"1", "1.2", "8", "20"}, 2147483647, "whorlmap 1 1.2 8 20"},
        {{"1", "12e-1", "8", "20", "--size", "640x480"}, 2147483647, "whorlmap 1 12e-1 8 20"},
        {{"1", "1.2", "8", "20", "--size", "800x600", "--sweeps", "50"}, 50,
         "whorlmap 1 1.2 8 20 --size 800x600 --sweeps 50"},
        {{"--output", "x.png", "2", "1.2", "8", "20"}, 100000, "whorlmap 2 1.2 8 20 --size 640x480 --sweeps 100000"},
        {{"1", "it's", "8", "20", "--view", "-1,-1e0,1,1", "--orbit", "0.5,0", "--orbit=1,2"}, 2147483647,
         "whorlmap 1 'it'\\''s' 8 20 --view -1,-1e0,1,1 --orbit 0.5,0 --orbit 1,2"},
        // The options that change the picture, and not the report, which writes a file.
        {{"--manifolds", "1", "1.2", "8", "20", "--report", "r.csv", "--periodic=6", "--marks", "--colour",
          "lyapunov", "--legend", "--output", "x.png"},
         100000, "whorlmap 1 1.2 8 20 --colour lyapunov --legend --periodic 6 --marks --manifolds --size 640x480 "
                 "--sweeps 100000"},
        // A number that starts with "--" is one only after "--".
        {{"--quiet", "--output", "dd.png", "--", "1", "--1.2", "8", "20"}, 100000,
         "whorlmap --size 640x480 --sweeps 100000 -- 1 --1.2 8 20"},
        {{"1", "--orbit", "1,1", "--", "--", "8", "20"}, 2147483647, "whorlmap --orbit 1,1 -- 1 -- 8 20"},
        {{"--", "1", "-1.2", "8", "20"}, 2147483647, "whorlmap 1 -1.2 8 20"},
        {{"--orbit", "1,2", "2", "1.2", "8", "20", "--f", "x^3 - x"}, 2147483647,
         "whorlmap 2 1.2 8 20 --f 'x^3 - x' --orbit 1,2"},
        {{"1", "1.2", "8", "20", "--f=sqrt(abs(x))", "--output", "a.png"}, 7,
         "whorlmap 1 1.2 8 20 --f 'sqrt(abs(x))' --size 640x480 --sweeps 7"},
        {{"--f", "-x", "--", "--1", "1.2", "8", "20"}, 2147483647, "whorlmap --f -x -- --1 1.2 8 20"},
    };
    for (const auto& c : cases) {
        control::CommandLine line;
        ASSERT_EQ(control::ParseCommandLine(c.words, line), "");
        const std::string recipe = control::CommandLineRecipe(line, c.sweeps);
        EXPECT_EQ(recipe, c.recipe);
        // Read back, the recipe gives the same four words.
        if (recipe.find('\'') != std::string::npos)
            continue;
        // Splitting at spaces does not undo shell quoting: 'x^3 - x' would fall into three words,
        // hence the skip above.
        std::vector<std::string> words;
        // sizeof counts the terminating null, so start is 9, just past "whorlmap" and its space.
        // After the last word find gives npos, min cuts it to the size, and the next start ends
        // the loop.
        for (std::size_t start = sizeof "whorlmap", end; start < recipe.size(); start = end + 1) {
            end = std::min(recipe.find(' ', start), recipe.size());
            words.push_back(recipe.substr(start, end - start));
        }
        control::CommandLine back;
        ASSERT_EQ(control::ParseCommandLine(words, back), "") << recipe;
        EXPECT_EQ(back.positionals, line.positionals) << recipe;
    }
}

}  // namespace
