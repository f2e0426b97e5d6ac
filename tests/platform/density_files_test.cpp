// The writers of true-colour pictures and hit counts, read back: the RGB
// PNG by libpng, at 8 and 16 bits a sample; the .npy by its format's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/npy_write.hpp"
#include "platform/pixel_digest.hpp"
#include "platform/png_encode.hpp"
#include "platform/rgb_frame.hpp"
#include "../support/png_read.hpp"

namespace {

// The process id keeps test programs running at the same time out of each other's files; within
// one program the suffix tells the files apart.
std::string TempPath(const char* suffix)
{
    return ::testing::TempDir() + "density_files_" + std::to_string(getpid()) + suffix;
}

TEST(RgbPng, ReadsBackAsRgbAtBothDepthsWithItsText)
{
    for (int depth : {8, 16})
        for (int threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << depth << " bits, " << threads << " threads");
            platform::RgbFrame frame;
            frame.width = 301;
            frame.height = 1203;  // several pieces, each compressed on its own
            frame.depth = depth;
            // The row size follows from width and depth, so both are set first: 301 pixels of
            // three samples take 903 bytes at 8 bits and 1806 at 16.
            frame.bytes.resize(frame.RowBytes() * frame.height);
            // Bits 13 to 20 of the product vary from byte to byte, so a row or piece out of place
            // shows up in the comparison. The pattern depends on the index alone and is the same
            // for every thread count.
            for (std::size_t i = 0; i < frame.bytes.size(); ++i)
                frame.bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
            const std::string path = TempPath(".png");
            std::FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(platform::EncodeRgbPng(file, frame, {{"Title", "whorlmap 1 1.2 8 20 --render density"}}, threads),
                      "");
            // Closing writes out what is still buffered; the reader opens the file by its path and
            // would otherwise see it cut short.
            std::fclose(file);
            testing_support::PngImage image;
            ASSERT_TRUE(testing_support::ReadPng(path, image));
            std::remove(path.c_str());
            EXPECT_EQ(image.width, frame.width);
            EXPECT_EQ(image.height, frame.height);
            EXPECT_EQ(image.colourType, 2);  // RGB
            EXPECT_EQ(image.bitDepth, depth);
            // With both ends given, std::equal compares the lengths too, so missing or surplus
            // samples fail as well. At 16 bits it compares single bytes, so their order within a
            // sample counts.
            EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), frame.bytes.begin(), frame.bytes.end()));
            EXPECT_EQ(image.text["Title"], "whorlmap 1 1.2 8 20 --render density");
            // The digest is of the samples as the file holds them.
            EXPECT_EQ(image.text[platform::kDigestKey], platform::PixelDigest(image.pixels.data(), image.pixels.size()));
        }
}

TEST(RgbPng, RefusesOtherDepths)
{
    platform::RgbFrame frame;
    frame.width = frame.height = 1;
    frame.depth = 12;
    // Six bytes hold one pixel even at 16 bits a sample, so the depth is what gets refused, not a
    // short buffer.
    frame.bytes.assign(6, 0);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The encoder reports failure as a message; an empty string means success.
    EXPECT_NE(platform::EncodeRgbPng(file, frame, {}, 1), "");
    std::fclose(file);
}

TEST(Npy, HeaderSaysUnsigned32BitsInRowsAndTheDataFollows)
{
    const int height = 3, width = 70000;  // a shape of more digits than most
    const std::string path = TempPath(".npy");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(platform::WriteNpyUint32(file, height, width,
                                       [](int y, std::uint32_t* out) {
                                           // The row goes in the top byte and the column in the
                                           // lower three. 69999 is below 2^24, so no two cells
                                           // share a value.
                                           for (int x = 0; x < width; ++x)
                                               out[x] = static_cast<std::uint32_t>(y) * 0x01000000u + x;
                                       }),
              "");
    std::fclose(file);
    file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> bytes;
    // An int keeps EOF apart from the data byte 0xFF.
    for (int c; (c = std::fgetc(file)) != EOF;)
        bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(file);
    std::remove(path.c_str());

    // Six bytes of magic, two of version and two of header length are read below without further
    // checks.
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "\x93NUMPY");
    EXPECT_EQ(bytes[6], 1);
    EXPECT_EQ(bytes[7], 0);
    // The length is stored low byte first and leaves out these ten bytes: a length of 118, for
    // example, would start the data at 128, a multiple of 64.
    const std::size_t headerLength = bytes[8] | bytes[9] << 8;
    const std::size_t dataStart = 10 + headerLength;
    EXPECT_EQ(dataStart % 64, 0u);
    const std::string header(bytes.begin() + 10, bytes.begin() + dataStart);
    EXPECT_EQ(header.back(), '\n');
    EXPECT_NE(header.find("'descr': '<u4'"), std::string::npos) << header;
    EXPECT_NE(header.find("'fortran_order': False"), std::string::npos) << header;
    EXPECT_NE(header.find("'shape': (3, 70000)"), std::string::npos) << header;
    // The exact size, 840000 bytes after the header, rules out trailing bytes and keeps the reads
    // below in bounds.
    ASSERT_EQ(bytes.size(), dataStart + std::size_t{4} * height * width);
    // Puts the value together low byte first, whatever the byte order of the machine. Each byte is
    // widened before its shift, so a high byte of 128 or more cannot reach an int's sign bit.
    const auto value = [&](int y, int x) {
        const unsigned char* p = &bytes[dataStart + 4 * (static_cast<std::size_t>(y) * width + x)];
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    };
    EXPECT_EQ(value(0, 0), 0u);
    EXPECT_EQ(value(2, 69999), 0x02000000u + 69999);
    EXPECT_EQ(value(1, 5), 0x01000005u);
}

}  // namespace
