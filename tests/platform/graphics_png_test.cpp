// The file backend: what it writes reads back as the frame buffer, byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../support/png_read.hpp"
#include "../support/process.hpp"
#include "platform/graphics.hpp"

namespace {

using testing_support::FilesIn;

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
    EXPECT_EQ(FilesIn(dir).size(), 1u) << "the temporary file waits beside the target";
    platform::CloseGraph(platform::Keep::Nothing);
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST(PngFile, AMissingFolderFailsAtTheStart)
{
    EXPECT_FALSE(OpenFile("/nonexistent-folder/x.png", 16, 16));
    EXPECT_EQ(platform::GraphErrorMsg(), "cannot write /nonexistent-folder/x.png: No such file or directory");
}

}  // namespace
