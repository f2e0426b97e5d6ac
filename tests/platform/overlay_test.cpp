/*
 * Draws bars, rectangles and text on the overlay of small screens and compares the result with
 * pictures made of characters. Each row of kCases gives a screen size, a drawing and the rows
 * expected from it. The test opens that screen, draws, checks overlay and frame, clears, draws
 * again and closes. The overlay and the screen are globals shared by all cases, so a case has to
 * close its screen before the next opens one of another size.
 */
#include "platform/overlay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/graphics_memory.hpp"

namespace {

// The overlay as rows of characters: '.' where it shows the frame, a hex
// digit for a colour.
std::string OverlayPicture()
{
    std::string rows;
    for (int y = 0; y < platform::overlay.height; ++y) {
        for (int x = 0; x < platform::overlay.width; ++x) {
            const std::uint8_t p = platform::overlay.At(x, y);
            // See-through is tested before the mask, since p & 15 would turn it into a digit like
            // a colour's.
            rows += p == platform::kSeeThrough ? '.' : "0123456789abcdef"[p & 15];
        }
        rows += '\n';
    }
    return rows;
}

struct Case {
    const char* what;
    int width, height;
    std::function<void()> draw;
    const char* expected;
};

// In the first case x runs from -2 to 3 and is cut to 0 to 3, so a row has four 4s (20 & 15 is 4).
// In the last, '_' takes columns 1 to 8 and the second character starts at 9, the last column.
const Case kCases[] = {
    {"a bar with its corners either way round, clipped, in the low 4 bits of its colour", 6, 4,
     [] { platform::OverlayBar(3, 2, -2, 0, 20); },
     "4444..\n"
     "4444..\n"
     "4444..\n"
     "......\n"},
    {"a rectangle's outline, corners included", 6, 4, [] { platform::OverlayRectangle(4, 3, 1, 1, 14); },
     "......\n"
     ".eeee.\n"
     ".e..e.\n"
     ".eeee.\n"},
    {"a rectangle mostly off the screen: only its one edge on it", 6, 4,
     [] { platform::OverlayRectangle(-1, -1, 2, 5, 9); },
     "..9...\n"
     "..9...\n"
     "..9...\n"
     "..9...\n"},
    {"text on its background, eight pixels a character, a character without a glyph blank, clipped", 10, 9,
     [] { platform::OverlayText(1, 0, "_\x01", 18, 1); },
     ".111111111\n"
     ".111111111\n"
     ".111111111\n"
     ".111111111\n"
     ".111111111\n"
     ".111111111\n"
     ".111111111\n"
     ".122222111\n"
     "..........\n"},
};

TEST(Overlay, DrawsOverTheFrameWithoutTouchingIt)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(platform::memory::Open(c.width, c.height));
        EXPECT_TRUE(platform::overlay.pixels.empty()) << "InitGraph starts with nothing laid over";
        c.draw();
        EXPECT_EQ(OverlayPicture(), c.expected);
        EXPECT_TRUE(std::all_of(platform::screen.pixels.begin(), platform::screen.pixels.end(),
                                [](std::uint8_t p) { return p == 0; }))
            << "the frame holds only the picture";
        platform::ClearOverlay();
        EXPECT_TRUE(platform::overlay.pixels.empty());
        c.draw();  // drawn again, the overlay is the screen's size once more
        EXPECT_EQ(OverlayPicture(), c.expected);
        platform::CloseGraph(platform::Keep::Nothing);
    }
}

}  // namespace
