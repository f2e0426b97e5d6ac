/*
 * Checks a saved PNG by drawing its own recipe again and comparing the two pictures pixel by
 * pixel. RunVerify reads the file, compares the stored digest if there is one, splits and parses
 * the Title text, has the caller's redraw write a second PNG into a temporary folder, and reads
 * that back. The cheaper checks come first, so nothing is drawn for a file that fails them.
 * Verdicts go to standard output and errors to standard error.
 */
#include "control/verify.hpp"

#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <unistd.h>

#include "control/options.hpp"
#include "control/recipe.hpp"
#include "platform/pixel_digest.hpp"
#include "platform/png_read.hpp"

namespace control {

namespace {

// The pointer leads into the picture's own text, so it is good only while the picture lives
// unchanged. Where a key occurs twice, the first one counts.
const std::string* TextOf(const platform::PngPicture& picture, const std::string& key)
{
    for (const auto& [k, v] : picture.text)
        if (k == key)
            return &v;
    return nullptr;
}

int Error(const std::string& line)
{
    std::cerr << "whorlmap: " << Printable(line) << '\n';
    return 1;
}

// A folder of its own for the picture drawn again, removed with what it holds.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp writes the folder's real name over the six X's,
        // and path_ stays empty if it fails, which is what Made tests.
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/whorlmap-verify-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TemporaryFolder()
    {
        if (!path_.empty()) {
            // The file goes first, because rmdir removes only an empty folder. If nothing was
            // drawn, unlink merely fails.
            unlink(File().c_str());
            rmdir(path_.c_str());
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool Made() const { return !path_.empty(); }
    std::string File() const { return path_ + "/picture.png"; }

private:
    std::string path_;
};

}  // namespace

int RunVerify(const std::string& path, const Redraw& redraw)
{
    platform::PngPicture saved;
    std::string reason;
    switch (platform::ReadPngFile(path, saved, reason)) {
    case platform::PngRead::Ok:
        break;
    case platform::PngRead::CannotOpen:
        return Error("cannot read " + path + ": " + reason);
    case platform::PngRead::NotPng:
        return Error(path + " is not a PNG file");
    case platform::PngRead::Damaged:
        return Error(path + " is damaged: " + reason);
    }

    const std::string* title = TextOf(saved, "Title");
    if (title == nullptr || title->compare(0, 9, "whorlmap ") != 0)
        return Error(path + " holds no recipe of this program in its Title text");

    // The digest says whether the pixels are still those that were saved,
    // before the recipe says whether they are the right ones.
    if (const std::string* digest = TextOf(saved, platform::kDigestKey);
        digest != nullptr && *digest != platform::PixelDigest(saved.samples.data(), saved.samples.size())) {
        // A file without a digest skips this check and is judged by the redraw alone.
        std::cout << "damaged: the pixels of " << Printable(path) << " are not those it was saved with\n";
        return 1;
    }

    std::optional<std::vector<std::string>> words = ShellWords(*title);
    if (!words || words->empty())
        return Error(path + "'s recipe is not a command line this program writes");
    // The parser and redraw take the words after the program's name: "whorlmap 1 1.2 8 20" leaves
    // 1, 1.2, 8 and 20.
    words->erase(words->begin());
    CommandLine recipe;
    if (const std::string error = ParseCommandLine(*words, recipe, Words::Recipe); !error.empty())
        return Error(path + "'s recipe draws no picture: " + error);

    TemporaryFolder folder;
    if (!folder.Made())
        return Error("cannot make a folder for the picture drawn again: " + std::string(std::strerror(errno)));
    // Before the recipe's words, for a recipe may end its options with "--".
    words->insert(words->begin(), {"--output", folder.File()});
    if (!recipe.quiet)
        words->insert(words->begin(), "--quiet");
    if (const int code = redraw(*words); code != 0)
        return code;

    platform::PngPicture again;
    if (platform::ReadPngFile(folder.File(), again, reason) != platform::PngRead::Ok)
        return Error("cannot read the picture drawn again: " + reason);
    // Equal sizes must be settled before the loop, which uses one index for both pictures.
    if (again.width != saved.width || again.height != saved.height) {
        std::cout << "different: the recipe draws " << again.width << "x" << again.height << ", " << Printable(path)
                  << " is " << saved.width << "x" << saved.height << "\n";
        return 1;
    }
    std::uint64_t differing = 0;
    std::size_t first = 0;
    const std::size_t pixels = static_cast<std::size_t>(saved.width) * saved.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        std::uint16_t a[3], b[3];
        saved.Colour(i, a);
        again.Colour(i, b);
        if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
            // The count is tested before it grows, so first keeps the earliest differing pixel.
            if (differing++ == 0)
                first = i;
        }
    }
    if (differing == 0) {
        std::cout << "same\n";
        return 0;
    }
    // Pixels are numbered row by row: at width 640, index 1283 is (3, 2).
    std::cout << "different: " << differing << (differing == 1 ? " pixel differs" : " pixels differ")
              << " from the recipe's picture, the first at (" << first % saved.width << ", " << first / saved.width
              << ")\n";
    return 1;
}

}  // namespace control
