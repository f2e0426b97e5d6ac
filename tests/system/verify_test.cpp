// --verify on the real binary: a fresh picture is the same, and each way a
// file can go wrong (damaged pixels, another recipe, a cut-off file, a PNG
// from elsewhere, a recipe that asks for more than a picture) has its own
// answer and exit code.
#include <gtest/gtest.h>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "../support/png_read.hpp"
#include "../support/process.hpp"
#include "platform/pixel_digest.hpp"

namespace {

using testing_support::FileExists;
using testing_support::PngImage;
using testing_support::ReadPng;
using testing_support::RunWhorlmap;
using testing_support::TempDir;

// Writes an indexed PNG of 8 bits a pixel (the program writes 4) with the
// image's palette and text, as another program re-saving the picture would.
bool WriteIndexedPng(const std::string& path, const PngImage& image)
{
    // Binary mode matters because PNG data must reach the disk byte for byte. A file that cannot
    // be opened ends the function before any libpng structure exists, so there is nothing to
    // release.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error callbacks were given above, so libpng's default handler prints its message and
    // jumps back here. Every libpng call below relies on this jump target being set first; this
    // branch frees both structures, closes the file and reports failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    // At 8 bits a pixel a row is one byte per colour number, which is how image.pixels is indexed,
    // so rows go out without packing. The colour numbers themselves stay as they were, and with
    // them the digest.
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Each palette entry is split as 0xRRGGBB, the casts keeping the low 8 bits: 0x123456 gives
    // 0x12, 0x34 and 0x56.
    for (std::uint32_t c : image.palette)
        palette.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    std::vector<png_text> text;
    for (const auto& [key, value] : image.text) {
        // The entry only borrows the strings of image.text, which outlives the call. png_text
        // wants non-const pointers, hence the casts.
        png_text t{};
        t.compression = PNG_TEXT_COMPRESSION_NONE;
        t.key = const_cast<char*>(key.c_str());
        t.text = const_cast<char*>(value.c_str());
        text.push_back(t);
    }
    // Palette and text have to be set before png_write_info, which writes the chunks that come
    // ahead of the pixels.
    png_set_text(png, info, text.data(), static_cast<int>(text.size()));
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, &image.pixels[static_cast<std::size_t>(y) * image.width]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still holds, so a write that fails late, on a full disk for
    // example, still makes the function return false.
    return std::fclose(file) == 0;
}

// The width of 160 is built into the expected position in the cases below, and their titles repeat
// these words; change them together.
const std::vector<std::string> kRecipe = {"1", "1.2", "8", "20", "--sweeps", "2000", "--size", "160x120"};

struct Case {
    const char* name;
    // Gets a fresh copy of the picture, so it may alter anything in it.
    std::function<void(PngImage&)> change;  // what happens to the saved file's picture or text
    int exitCode;
    // Compared as a prefix; an empty string accepts whatever was printed.
    const char* out;  // the start of standard output
    // Searched for anywhere in the text; an empty string is always found and so checks nothing.
    const char* err;  // a part of standard error
};

TEST(Verify, TellsEachWayAFileCanDifferFromItsRecipe)
{
    const auto digest = [](const PngImage& image) { return platform::PixelDigest(image.pixels.data(), image.pixels.size()); };
    const Case cases[] = {
        {"re-saved by another program, the same pixels", [](PngImage&) {}, 0, "same\n", ""},
        {"a pixel changed after saving", [](PngImage& image) { image.pixels[170] ^= 1; }, 1, "damaged: ", ""},
        {"a pixel changed, and its digest with it",
         [&](PngImage& image) {
             // Index 170 is 1 * 160 + 10, so column 10 of row 1, the (10, 1) of the message.
             // Flipping the lowest bit always gives another colour number.
             image.pixels[170] ^= 1;
             // With the digest renewed the file agrees with itself, so only drawing the recipe
             // again can reveal the change: the answer is "different" where the case above expects
             // "damaged".
             image.text["Pixel digest"] = digest(image);
         },
         1, "different: 1 pixel differs from the recipe's picture, the first at (10, 1)\n", ""},
        {"another recipe",
         [](PngImage& image) { image.text["Title"] = "whorlmap 1 1.2 8 20 --sweeps 1000 --size 160x120"; }, 1,
         "different: ", ""},
        {"another size in the recipe",
         [](PngImage& image) { image.text["Title"] = "whorlmap 1 1.2 8 20 --sweeps 2000 --size 161x120"; }, 1,
         "different: the recipe draws 161x120", ""},
        {"the recipe with map 1's formula, which draws map 1's pixels",
         [](PngImage& image) {
             image.text["Title"] = "whorlmap 1 1.2 8 20 --f 'sqrt(abs(x))' --sweeps 2000 --size 160x120";
         },
         0, "same\n", ""},
        {"the recipe with another formula",
         [](PngImage& image) {
             // The formula contains spaces, so the quotes are needed to keep it one word of the
             // recipe.
             image.text["Title"] = "whorlmap 1 1.2 8 20 --f 'x^2 - x' --sweeps 2000 --size 160x120";
         },
         1, "different: ", ""},
        {"a recipe with a formula that does not read",
         [](PngImage& image) { image.text["Title"] = "whorlmap 1 1.2 8 20 --f 'sinh(x)' --size 160x120"; }, 1, "",
         "draws no picture: --f: unknown name 'sinh' at column 1"},
        {"no recipe", [](PngImage& image) { image.text.erase("Title"); }, 1, "", "holds no recipe"},
        {"a recipe that writes a file",
         [](PngImage& image) { image.text["Title"] = "whorlmap 1 1.2 8 20 --output /tmp/whorlmap-verify-must-not-exist.png"; },
         1, "", "--output does not describe a picture"},
        {"a recipe whose numbers come after --, as those that start with -- do",
         [](PngImage& image) { image.text["Title"] = "whorlmap --sweeps 2000 --size 160x120 -- 1 1.2 8 20"; }, 0,
         "same\n", ""},
        {"a recipe a shell would read otherwise",
         [](PngImage& image) { image.text["Title"] = "whorlmap 1 1.2 8 20 --size $(reboot)"; }, 1, "",
         "not a command line this program writes"},
    };
    const std::string dir = TempDir();
    const std::string saved = dir + "/saved.png";
    std::vector<std::string> draw = kRecipe;
    draw.insert(draw.end(), {"--quiet", "--output", saved});
    ASSERT_EQ(RunWhorlmap(draw).exitCode, 0);

    const auto fresh = RunWhorlmap({"--verify", saved});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_EQ(fresh.out, "same\n");

    PngImage image;
    ASSERT_TRUE(ReadPng(saved, image));
    // The cases rest on this: the digest covers unpacked colour numbers, so it survives the change
    // from 4 to 8 bits a pixel, and a case can recompute it here.
    ASSERT_EQ(image.text["Pixel digest"], digest(image)) << "the digest is of the colour numbers, one byte each";
    for (const Case& c : cases) {
        // A copy for each case keeps one case's change out of the next.
        PngImage changed = image;
        c.change(changed);
        const std::string file = dir + "/changed.png";
        ASSERT_TRUE(WriteIndexedPng(file, changed)) << c.name;
        const auto run = RunWhorlmap({"--verify", file});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.out << run.err;
        EXPECT_EQ(run.out.compare(0, std::string(c.out).size(), c.out), 0) << c.name << ": " << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    }
    // Looked for after all cases have run: the recipe with --output must be refused without being
    // carried out.
    EXPECT_FALSE(FileExists("/tmp/whorlmap-verify-must-not-exist.png"));
}

TEST(Verify, AFileThatIsNoWholePngIsOneLine)
{
    const std::string dir = TempDir();
    const std::string saved = dir + "/saved.png";
    std::vector<std::string> draw = kRecipe;
    draw.insert(draw.end(), {"--quiet", "--output", saved});
    ASSERT_EQ(RunWhorlmap(draw).exitCode, 0);
    // 300 bytes keep the 8-byte PNG signature but not the whole file, so the answer is "damaged"
    // and not "not a PNG file".
    ASSERT_EQ(truncate(saved.c_str(), 300), 0);
    std::FILE* text = std::fopen((dir + "/text.png").c_str(), "w");
    std::fputs("not a picture\n", text);
    std::fclose(text);
    const struct {
        std::string file;
        const char* err;
    } cases[] = {
        {saved, "saved.png is damaged: "},
        {dir + "/text.png", "text.png is not a PNG file\n"},
        {dir + "/missing.png", "cannot read " },
    };
    for (const auto& c : cases) {
        const auto run = RunWhorlmap({"--verify", c.file});
        EXPECT_EQ(run.exitCode, 1) << c.file;
        EXPECT_EQ(run.out, "") << c.file;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // Exactly one newline: the message is a single line, with no usage text or second error
        // after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(Verify, TheDemosPictureVerifiesByItsSeed)
{
    const std::string dir = TempDir();
    const std::string saved = dir + "/demo.png";
    // No map numbers are given, only a seed, so --verify can succeed only if the saved recipe
    // leads to the same picture again.
    ASSERT_EQ(RunWhorlmap({"--seed", "5", "--sweeps", "500", "--quiet", "--output", saved}).exitCode, 0);
    const auto run = RunWhorlmap({"--verify", saved});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "same\n");
    // The same file has just verified, so the failure comes from giving a recipe's numbers along
    // with --verify.
    EXPECT_EQ(RunWhorlmap({"1", "1.2", "8", "20", "--verify", saved}).exitCode, 1);
}

}  // namespace
