/*
 * Feeds command lines to the parser as lists of words and checks the fields it fills and the
 * message it returns, where an empty message means success. Words that are no options are gathered
 * in order as positionals. The longest test reads the program's own help text and tries each
 * option listed there, so that help and parser cannot drift apart.
 */
#include "control/options.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/option_errors.hpp"

namespace {

using Words = std::vector<std::string>;

TEST(Options, OptionsStandAnywhereAndNegativeNumbersStayPositional)
{
    control::CommandLine line;
    // Both ways of giving a value appear, as the next word and after an equals sign. -1.2 begins
    // with a single dash and must stay among the positionals in its place.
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
    for (const auto& c : testing_support::kOptionErrors) {
        // A new CommandLine for each case, so nothing an earlier case set can affect the next
        // message.
        control::CommandLine line;
        EXPECT_EQ(control::ParseCommandLine(c.words, line), c.error);
    }
}

TEST(Options, SizeLimitsAreInclusive)
{
    control::CommandLine line;
    // The smallest width and the greatest height are tried in one size, so both ends of the range
    // must be accepted.
    ASSERT_EQ(control::ParseCommandLine({"--size", "16x16384"}, line), "");
    EXPECT_EQ(line.graphics.width, 16);
    EXPECT_EQ(line.graphics.height, 16384);
}

// --help lists the options the parser knows, and each takes the value its
// line names, or none.
TEST(Options, EveryOptionInTheHelpIsParsed)
{
    // Maps the word that stands for a value in the help to a value the parser accepts. A new kind
    // of value must be added here, or its option is taken below for one without a value. lyapunov
    // stands for itself, since the help shows that literal word.
    const std::map<std::string, std::string> samples = {
        {"WxH", "64x48"},      {"N", "3"},          {"FILE", "x.png"},        {"X0,Y0,X1,Y1", "0,0,1,1"},
        {"X,Y", "1,2"},        {"FORMULA", "x^2"},  {"lyapunov", "lyapunov"}, {"P", "6"},
        {"MODE", "density"},   {"NAME", "magma"},   {"G", "1.5"},             {"B", "2"},
        {"COLOUR", "#102030"}, {"BITS", "16"},      {"MOVES", "a=1:2"},        {"K:L", "1:2"},
        {"FOLDER", "frames/"}};
    // What an option explains or draws from must be given with it: the density
    // options go with --render density, and --counts with --output too; the
    // film's options stand only in a film, with what it needs besides.
    const Words density = {"--render", "density"};
    // A film that is complete by itself, for the options that need one beside them.
    const Words film = {"--film", "a=1:2", "--frames", "3", "--output", "f.gif"};
    const std::map<std::string, Words> besides = {
        {"--legend", {"--colour", "lyapunov"}},
        {"--marks", {"--periodic", "3"}},
        {"--manifolds", {"--periodic", "3"}},
        {"--colours", density},
        {"--gamma", density},
        {"--brightness", density},
        {"--background", density},
        {"--supersample", density},
        {"--depth", density},
        {"--counts", {"--render", "density", "--output", "x.png"}},
        {"--film", {"--frames", "3", "--output", "f.gif"}},
        {"--frames", {"--film", "a=1:2", "--output", "f.gif"}},
        {"--fps", film},
        {"--loop", film},
        {"--frame-range", {"--film", "a=1:2", "--frames", "3", "--output", "frames/"}},
        {"--join", {"--output", "f.gif"}}};
    std::istringstream help(control::HelpText());
    std::vector<std::string> names;
    for (std::string text; std::getline(help, text);) {
        // An option's line begins with two blanks and two dashes; other lines, such as headings
        // and continued descriptions, are passed over.
        if (text.compare(0, 4, "  --") != 0)
            continue;
        std::istringstream words(text);
        std::string name, value;
        // For an option without a value the second word is simply the start of its description. It
        // counts as a value only if samples knows it, so no description may begin with one of
        // those words.
        words >> name >> value;
        names.push_back(name);
        const bool takesValue = samples.count(value) != 0;
        control::CommandLine line;
        // --verify and --join take their pictures from files, so they stand without the four numbers.
        Words given = name == "--verify" || name == "--join" ? Words{name} : Words{"1", "1.2", "8", "20", name};
        // The value must follow its option at once, before the words from besides are added, or
        // the parser would take the next option for it.
        if (takesValue)
            given.push_back(samples.at(value));
        if (const auto more = besides.find(name); more != besides.end())
            given.insert(given.end(), more->second.begin(), more->second.end());
        EXPECT_EQ(control::ParseCommandLine(given, line), "") << text;
        if (takesValue) {
            // The option stands last, so no word is left to be its value. The companions from
            // besides are left out, and the missing value must still be what is reported.
            control::CommandLine bare;
            EXPECT_EQ(control::ParseCommandLine({"1", "1.2", "8", "20", name}, bare), name + " needs a value");
        } else {
            control::CommandLine valued;
            // An equals sign is the one way to force a value on such an option; as a separate
            // word, 1 would be a positional.
            EXPECT_EQ(control::ParseCommandLine({name + "=1"}, valued), name + " takes no value");
        }
    }
    // The names are compared in the help's order, so an option added, dropped or moved there must
    // be changed here too. This also fails if the loop above found no options at all.
    EXPECT_EQ(names, (Words{"--help", "--version", "--size", "--fullscreen", "--speed", "--sweeps", "--output",
                            "--threads", "--seed", "--quiet", "--view", "--orbit", "--f", "--colour", "--legend",
                            "--report", "--periodic", "--marks", "--manifolds", "--explore", "--render", "--colours",
                            "--gamma", "--brightness", "--background", "--supersample", "--depth", "--counts",
                            "--verify", "--film", "--frames", "--fps", "--loop", "--frame-range", "--join"}));
}

TEST(Options, TwoDashesEndTheOptions)
{
    control::CommandLine line;
    // The two dashes themselves are not kept, and --size after them is an ordinary word that is
    // not checked for a size.
    ASSERT_EQ(control::ParseCommandLine({"--", "--size", "1"}, line), "");
    EXPECT_EQ(line.positionals, (Words{"--size", "1"}));
}

}  // namespace
