// What a user reads and installs: the manual, --help, the gallery, the recipe in a PNG, make install.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "../support/png_read.hpp"
#include "../support/process.hpp"

namespace {

using testing_support::FileExists;
using testing_support::RunWhorlmap;
using testing_support::Slurp;
using testing_support::TempDir;

// These tests run the program, groff and CMake's install step as child processes and check the
// results against files in the source tree. The manual must list the options that --help prints
// and must format without a message. Each gallery list is read line by line: the first word names
// a committed file and the rest are the arguments that must draw it again. The tests share no
// state; each writes into a directory obtained from TempDir.
const std::string kManual = std::string(WHORLMAP_SOURCE_DIR) + "/docs/whorlmap.1";

// The words of lower-case letters that follow each occurrence of a prefix.
// Plain search: std::regex made this the slowest file of the sanitizer build.
std::set<std::string> NamesAfter(const std::string& text, const std::string& prefix)
{
    std::set<std::string> found;
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        auto end = at + prefix.size();
        // The name ends at the first character outside a to z, so "\n  --size WxH" yields "size"
        // and a hyphenated option would yield only its first part.
        while (end < text.size() && text[end] >= 'a' && text[end] <= 'z')
            ++end;
        if (end > at + prefix.size())
            found.insert(text.substr(at + prefix.size(), end - at - prefix.size()));
    }
    return found;
}

TEST(Manual, ListsTheSameOptionsAsHelp)
{
    const auto help = RunWhorlmap({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    // The line break and two blanks in the prefix limit the matches to options that begin a help
    // line at that indent, leaving out those mentioned in running text.
    const auto inHelp = NamesAfter(help.out, "\n  --");
    // In the manual each option heads a tagged paragraph: .B \-\-name or .BI \-\-name
    const std::string manual = Slurp(kManual);
    auto inManual = NamesAfter(manual, ".TP\n.B \\-\\-");
    // The blank after .B keeps the first search from matching .BI paragraphs, so both searches are
    // needed for the full set.
    inManual.merge(NamesAfter(manual, ".TP\n.BI \\-\\-"));
    EXPECT_EQ(inHelp, inManual);
    // Two empty sets would compare equal, so a changed layout in both texts could otherwise pass
    // unnoticed.
    EXPECT_GE(inHelp.size(), 10u);
}

TEST(Manual, RendersWithoutWarnings)
{
    const std::string log = TempDir() + "/groff.log";
    const std::string command = "groff -ww -z -man " + kManual + " 2>" + log;
    EXPECT_EQ(std::system(command.c_str()), 0);
    // groff can warn and still exit with 0, so the log has to be empty as well.
    EXPECT_EQ(Slurp(log), "");
}

TEST(Gallery, EveryFilmIsDrawnAgainByteForByte)
{
    std::istringstream films(Slurp(std::string(WHORLMAP_SOURCE_DIR) + "/docs/gallery/films.txt"));
    int count = 0;
    for (std::string line; std::getline(films, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // Words are split at blanks only; a quoted argument containing a blank would arrive in
        // pieces.
        std::istringstream words(line);
        std::string name;
        words >> name;
        std::vector<std::string> args;
        for (std::string word; words >> word;)
            args.push_back(word);
        const std::string out = TempDir() + "/" + name;
        args.insert(args.end(), {"--quiet", "--output", out});
        ASSERT_EQ(RunWhorlmap(args).exitCode, 0) << line;
        const std::string committed = Slurp(std::string(WHORLMAP_SOURCE_DIR) + "/docs/gallery/" + name);
        // Without this, an empty film would match an empty committed one.
        EXPECT_FALSE(committed.empty()) << name;
        EXPECT_TRUE(Slurp(out) == committed) << line << " no longer draws the committed film";
        ++count;
    }
    // A list with no entries would otherwise pass without drawing anything.
    EXPECT_GE(count, 1);
}

TEST(Gallery, EveryRecipeDrawsItsPictureAgain)
{
    std::istringstream recipes(Slurp(std::string(WHORLMAP_SOURCE_DIR) + "/docs/gallery/recipes.txt"));
    std::string line;
    int pictures = 0;
    while (std::getline(recipes, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string name, word;
        words >> name;
        std::vector<std::string> args;
        int width = 640, height = 480;
        while (words >> word) {
            // The last argument stored is the word before this one, so "--size 200x100" sets 200
            // and 100; a recipe without --size must give 640 by 480.
            if (!args.empty() && args.back() == "--size")
                std::sscanf(word.c_str(), "%dx%d", &width, &height);
            args.push_back(word);
        }
        const std::string out = TempDir() + "/" + name;
        args.insert(args.end(), {"--quiet", "--output", out});
        ASSERT_EQ(RunWhorlmap(args).exitCode, 0) << line;
        testing_support::PngImage made, committed;
        ASSERT_TRUE(testing_support::ReadPng(out, made)) << line;
        ASSERT_TRUE(testing_support::ReadPng(std::string(WHORLMAP_SOURCE_DIR) + "/docs/gallery/" + name, committed));
        EXPECT_EQ(made.width, width) << line;
        EXPECT_EQ(made.height, height) << line;
        std::size_t lit = 0;
        for (std::uint8_t p : made.pixels)
            lit += p != 0;
        // For an indexed 640x480 picture this asks for more than 15360 nonzero pixels out of
        // 307200.
        EXPECT_GT(lit, made.pixels.size() / 20) << line << " is nearly blank";
        // Decoded pixels are compared, not file bytes, so unlike the films a picture may differ in
        // compression or text.
        EXPECT_EQ(made.pixels, committed.pixels) << line << " no longer draws the committed picture";
        EXPECT_EQ(made.text["Title"].substr(0, 9), "whorlmap ") << line;
        ++pictures;
    }
    EXPECT_GE(pictures, 5);
}

TEST(Png, KeepsTheCommandThatDrawsItAgain)
{
    const std::string dir = TempDir();
    ASSERT_EQ(RunWhorlmap({"2", "0.8", "3", "17", "--size", "200x100", "--sweeps", "5000", "--output", dir + "/a.png"})
                  .exitCode,
              0);
    testing_support::PngImage first, again;
    ASSERT_TRUE(testing_support::ReadPng(dir + "/a.png", first));
    // The title leaves out --output and its path, which is why the second run below has to add its
    // own.
    EXPECT_EQ(first.text["Title"], "whorlmap 2 0.8 3 17 --size 200x100 --sweeps 5000");
    EXPECT_EQ(first.text["Software"], "whorlmap " WHORLMAP_VERSION);
    // The title, run as it stands, draws the same picture.
    std::istringstream words(first.text["Title"]);
    std::vector<std::string> args;
    std::string word;
    words >> word;  // the program's name
    while (words >> word)
        args.push_back(word);
    args.insert(args.end(), {"--output", dir + "/b.png"});
    ASSERT_EQ(RunWhorlmap(args).exitCode, 0);
    ASSERT_TRUE(testing_support::ReadPng(dir + "/b.png", again));
    EXPECT_EQ(again.pixels, first.pixels);
}

TEST(Install, PutsTheProgramAndItsManualUnderThePrefix)
{
    const std::string prefix = TempDir();
    const std::string command = std::string(CMAKE_COMMAND) + " --install " WHORLMAP_BUILD_DIR " --prefix " + prefix +
                                " >/dev/null";
    // The checks below mean nothing unless the install succeeded, so a failure ends the test here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(FileExists(prefix + "/bin/whorlmap"));
    EXPECT_TRUE(FileExists(prefix + "/share/man/man1/whorlmap.1"));
    EXPECT_EQ(std::system((prefix + "/bin/whorlmap --version >/dev/null").c_str()), 0);
}

}  // namespace
