/*
 * Runs the drawing, text, keyboard and save-request calls against a screen in memory and reads the
 * results back from the frame buffer or the key queue. Text style and colour are kept between
 * calls, so a test sets them before it measures or draws. The screen, the queue and the save
 * request are shared by the whole program; the fixture closes graphics after each test and
 * discards the picture.
 */
#include "platform/graphics.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/graphics_memory.hpp"
#include "platform/keyboard.hpp"

namespace {

class GraphicsTest : public ::testing::Test {
protected:
    void Open(int width, int height)
    {
        ASSERT_TRUE(platform::memory::Open(width, height));
    }

    void TearDown() override { platform::CloseGraph(platform::Keep::Nothing); }

    // The screen as rows of characters: '.' for black, a hex digit for a colour.
    static std::string Picture(int x0, int y0, int width, int height)
    {
        std::string rows;
        for (int y = y0; y < y0 + height; ++y) {
            // The colour is used as an index into the sixteen digits, so it has to be below 16.
            for (int x = x0; x < x0 + width; ++x)
                rows += platform::screen.At(x, y) == 0 ? '.' : "0123456789abcdef"[platform::screen.At(x, y)];
            rows += '\n';
        }
        return rows;
    }
};

TEST_F(GraphicsTest, PixelsTakeTheLowFourBitsAndClipAtTheEdges)
{
    Open(16, 16);
    EXPECT_EQ(platform::GetMaxX(), 15);
    EXPECT_EQ(platform::GetMaxY(), 15);
    platform::PutPixel(0, 0, 18);
    platform::PutPixel(15, 15, 15);
    // One pixel past the right, left and bottom edges. Without clipping, (16, 0) would land in the
    // next row as (0, 1), which is why the count below goes over the whole buffer.
    platform::PutPixel(16, 0, 4);
    platform::PutPixel(-1, 3, 4);
    platform::PutPixel(3, 16, 4);
    EXPECT_EQ(platform::screen.At(0, 0), 2);
    EXPECT_EQ(platform::screen.At(15, 15), 15);
    int lit = 0;
    for (std::uint8_t p : platform::screen.pixels)
        lit += p != 0;
    EXPECT_EQ(lit, 2);
    platform::ClearDevice();
    EXPECT_EQ(platform::screen.At(0, 0), 0);
}

TEST_F(GraphicsTest, BitmapTextIsEightPixelsACharacterWithItsTopLeftAtThePoint)
{
    Open(32, 16);
    platform::SetTextStyle(platform::kDefaultFont, platform::kHorizontal, 0);
    platform::SetColor(31);  // only the low 4 bits count
    // Six characters of 8 pixels; trailing blanks count towards the width.
    EXPECT_EQ(platform::TextWidth("a:    "), 48);
    // The H fills the cell from column 1 to 8, whose first column is blank, so its strokes start
    // at column 2. The second character takes columns 9 to 16 and draws nothing.
    platform::OutTextXY(1, 2, "H\x7f");
    EXPECT_EQ(Picture(0, 0, 17, 11),
              ".................\n"
              ".................\n"
              "..f...f..........\n"
              "..f...f..........\n"
              "..f...f..........\n"
              "..fffff..........\n"
              "..f...f..........\n"
              "..f...f..........\n"
              "..f...f..........\n"
              ".................\n"
              ".................\n");
}

TEST_F(GraphicsTest, GothicTextScalesByTheSizeFactors)
{
    Open(640, 480);
    platform::SetTextStyle(platform::kGothicFontNumber, platform::kHorizontal, 4);
    const int design = platform::TextWidth("WHORL!");
    EXPECT_EQ(design, 135);  // one font unit a pixel at size 4
    platform::SetTextStyle(platform::kGothicFontNumber, platform::kHorizontal, 10);
    // Size 10 is four pixels a font unit: 4 * 135 = 540.
    EXPECT_EQ(platform::TextWidth("WHORL!"), 540);
    platform::SetTextStyle(platform::kGothicFontNumber, platform::kHorizontal, 99);
    EXPECT_EQ(platform::TextWidth("WHORL!"), 540) << "sizes above 10 count as 10";
    platform::SetTextStyle(platform::kGothicFontNumber, platform::kHorizontal, 8);
    // 135 * 5 / 2 is 337.5; widths are whole pixels for each glyph, so the sum need not equal the
    // rounded total.
    EXPECT_EQ(platform::TextWidth("WHORL!"), 338);  // 5/2 of the design size, glyph by glyph
    EXPECT_EQ(platform::TextWidth("\x01"), platform::TextWidth(" ")) << "a missing glyph advances as a blank";
}

TEST_F(GraphicsTest, GothicCapitalsHangFromThePointInTheTextColour)
{
    Open(640, 480);
    platform::SetTextStyle(platform::kGothicFontNumber, platform::kHorizontal, 10);
    platform::SetColor(2);
    platform::OutTextXY(50, 30, "H");
    // Each starts at the far end of its range, so the first lit pixel replaces it, and an empty
    // screen fails the checks on top and bottom.
    int top = 480, bottom = -1, left = 640;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (platform::screen.At(x, y) != 0) {
                // Stops at the first stroke pixel in another colour instead of reporting each one.
                ASSERT_EQ(platform::screen.At(x, y), 2);
                top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x);
            }
    EXPECT_EQ(top, 30);
    // Size 10 draws four pixels a font unit, so the lowest stroke lies at 30 + 84 = 114.
    EXPECT_EQ(bottom, 30 + 4 * 21);  // the capitals are 21 font units high
    EXPECT_GE(left, 50);
}

TEST_F(GraphicsTest, TheTypeAheadHoldsFifteenKeystrokes)
{
    Open(16, 16);
    // Keystrokes beyond the fifteenth are dropped and the oldest stay, so the letters from p
    // onwards never arrive. The remainder keeps all 40 within the alphabet.
    for (int i = 0; i < 40; ++i)
        platform::PushKeystroke({static_cast<std::uint8_t>('a' + i % 26), 0});
    std::string read;
    while (platform::KeyWaiting())
        read += platform::ReadKey();
    EXPECT_EQ(read, "abcdefghijklmno");
}

TEST_F(GraphicsTest, AnExtendedKeyGivesZeroThenItsScanCode)
{
    Open(16, 16);
    // One keystroke with character 0 takes two reads: the first gives 0, the second the scan code,
    // ahead of any later key.
    platform::PushKeystroke({0, 72});
    platform::PushKeystroke({'q', 0});
    EXPECT_EQ(platform::ReadKey(), 0);
    EXPECT_TRUE(platform::KeyWaiting()) << "q is still waiting";
    EXPECT_EQ(platform::ReadKey(), 72);
    EXPECT_EQ(platform::ReadKey(), 'q');
    EXPECT_FALSE(platform::KeyWaiting());
}

// The page's Save PNG reaches only a program that saves for itself, and
// ends its drawing or its wait as a keystroke does, once.
TEST_F(GraphicsTest, ASaveRequestWaitsOnlyForAProgramThatTakesIt)
{
    Open(16, 16);
    // A refused request leaves nothing behind: no key seems to wait, and there is nothing to take.
    EXPECT_FALSE(platform::RequestSave()) << "nothing takes it";
    EXPECT_FALSE(platform::KeyWaiting());
    EXPECT_FALSE(platform::TakeSaveRequest());
    platform::SetSaveWanted(true);
    EXPECT_TRUE(platform::RequestSave());
    EXPECT_TRUE(platform::KeyWaiting()) << "it ends a drawing";
    // Taking the request clears it, and with it the waiting key it stood for.
    EXPECT_TRUE(platform::TakeSaveRequest());
    EXPECT_FALSE(platform::TakeSaveRequest()) << "once";
    EXPECT_FALSE(platform::KeyWaiting());
    // Left untaken on purpose, so that it is pending when graphics start again. The restart drops
    // both the request and the program's wish to take one, so the last request is refused.
    EXPECT_TRUE(platform::RequestSave());
    ASSERT_TRUE(platform::memory::Open(16, 16));
    EXPECT_FALSE(platform::KeyWaiting()) << "graphics started again forget it";
    EXPECT_FALSE(platform::RequestSave());
}

TEST_F(GraphicsTest, AnUnknownDriverIsNotDetected)
{
    platform::GraphicsOptions options;
    options.driver = "plotter";
    platform::SetGraphicsOptions(options);
    int driver = 0, mode = 0;
    platform::InitGraph(driver, mode, "");
    // The failure is kept until it is read, and reading clears it, so the two calls give different
    // results and their order matters.
    EXPECT_EQ(platform::GraphResult(), platform::grNotDetected);
    EXPECT_EQ(platform::GraphResult(), platform::grOk) << "reading the result resets it";
}

}  // namespace
