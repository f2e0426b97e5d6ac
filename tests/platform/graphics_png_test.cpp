// The file backend: what it writes reads back as the frame buffer, byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "../support/png_read.hpp"
#include "../support/process.hpp"
#include "platform/graphics.hpp"
#include "platform/save_name.hpp"

namespace {

using testing_support::FilesIn;

// The descriptors of this process open on files in the folder.
int OpenIn(const std::string& dir)
{
    int open = 0;
    for (const std::string& fd : FilesIn("/proc/self/fd")) {
        char target[4096];
        const ssize_t length = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target);
        open += length > 0 && std::string(target, static_cast<std::size_t>(length)).rfind(dir + "/", 0) == 0;
    }
    return open;
}

// Works in the folder while it lives, as saving does in the current one.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& dir) : before_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~CurrentFolder() { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_;
};

bool OpenFile(const std::string& path, int width, int height)
{
    platform::GraphicsOptions options;
    options.output = path;
    options.width = width;
    options.height = height;
    options.pngText = {{"Software", "whorlmap test"}};
    platform::RegisterBGIdriver(platform::kFileDriver);
    platform::SetGraphicsOptions(options);
    int driver = 0, mode = 0;
    platform::InitGraph(driver, mode, "");
    return platform::GraphResult() == platform::grOk;
}

TEST(PngFile, RoundTripsTheFrameBufferByteForByte)
{
    const std::string dir = testing_support::TempDir();
    const std::string path = dir + "/frame.png";
    ASSERT_TRUE(OpenFile(path, 37, 23));  // an odd width packs half a byte at each row's end
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            platform::PutPixel(x, y, (x * 7 + y * 3) % 16);
    const std::vector<std::uint8_t> frame(platform::screen.pixels.begin(), platform::screen.pixels.end() - 1);
    platform::CloseGraph();
    ASSERT_EQ(platform::GraphResult(), platform::grOk);
    testing_support::PngImage image;
    ASSERT_TRUE(testing_support::ReadPng(path, image));
    EXPECT_EQ(image.width, 37);
    EXPECT_EQ(image.height, 23);
    EXPECT_EQ(image.pixels, frame);
    EXPECT_EQ(image.text["Software"], "whorlmap test");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"frame.png"}) << "no temporary file is left";
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(PngFile, ADiscardedPictureLeavesNothing)
{
    const std::string dir = testing_support::TempDir();
    ASSERT_TRUE(OpenFile(dir + "/gone.png", 16, 16));
    // The temporary file waits beside the target, open, without a name
    // where the file system allows, else with a hidden one.
    EXPECT_EQ(OpenIn(dir), 1);
    EXPECT_LE(FilesIn(dir).size(), 1u);
    platform::CloseGraph(platform::Keep::Nothing);
    EXPECT_TRUE(FilesIn(dir).empty());
    EXPECT_EQ(OpenIn(dir), 0);
}

// Saved pictures get the first free name, in an order a listing keeps: past
// 999 the names sort after the three-digit ones.
TEST(SavedPicture, NamesSortByTheirNumbers)
{
    const std::string dir = testing_support::TempDir();
    const CurrentFolder here(dir);
    EXPECT_EQ(platform::SavedPictureName("whorlmap 1 1.2 8 20"), "whorlmap-001.png");
    const auto make = [](const std::string& name) { close(open(name.c_str(), O_WRONLY | O_CREAT, 0644)); };
    const struct {
        int first, last;    // made beforehand: pictures first to last
        const char* width;  // as these are written
        const char* next;
    } cases[] = {
        {1, 998, "%03d", "whorlmap-999.png"},
        {999, 999, "%03d", "whorlmap-a1000.png"},
        {1000, 9999, "a%d", "whorlmap-b10000.png"},
    };
    std::string last;
    for (const auto& c : cases) {
        for (int n = c.first; n <= c.last; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, ("whorlmap-" + std::string(c.width) + ".png").c_str(), n);
            make(name);
            last = name;
        }
        const std::string next = platform::SavedPictureName("");
        EXPECT_EQ(next, c.next);
        EXPECT_GT(next, last) << "sorts after the pictures before it";
    }
}

// Two programs saving in one folder at the same moment each get a name of
// their own: the one that finds its name taken takes the next.
TEST(SavedPicture, SavesAtTheSameMomentGetNamesOfTheirOwn)
{
    const std::string dir = testing_support::TempDir();
    const CurrentFolder here(dir);
    platform::FrameBuffer frame;
    frame.width = frame.height = 16;
    frame.pixels.assign(16 * 16 + 1, 3);
    constexpr int kSaves = 40;
    std::vector<std::string> failures;
    std::mutex lock;
    const auto saver = [&] {
        for (int i = 0; i < kSaves; ++i) {
            std::string name;
            const std::string failure = platform::SavePicture("r", frame, {{"Title", "r"}}, name);
            const std::lock_guard<std::mutex> hold(lock);
            if (!failure.empty() || name.empty())
                failures.push_back(name + ": " + failure);
        }
    };
    std::thread one(saver), two(saver);
    one.join();
    two.join();
    EXPECT_TRUE(failures.empty()) << failures.front();
    std::vector<std::string> files = FilesIn(dir);
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u * kSaves) << "no temporary file is left, none replaced";
    EXPECT_EQ(files.front(), "whorlmap-001.png");
    EXPECT_EQ(files.back(), "whorlmap-080.png");
    testing_support::PngImage image;
    EXPECT_TRUE(testing_support::ReadPng(dir + "/whorlmap-080.png", image));
}

TEST(PngFile, AMissingFolderFailsAtTheStart)
{
    EXPECT_FALSE(OpenFile("/nonexistent-folder/x.png", 16, 16));
    EXPECT_EQ(platform::GraphErrorMsg(), "cannot write /nonexistent-folder/x.png: No such file or directory");
}

}  // namespace
