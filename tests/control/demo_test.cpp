#include "control/demo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "control/main.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/keyboard.hpp"

namespace {

struct Picture {
    double a;
    int sweeps;                // the most sweeps seen done
    bool startedCleanly;       // only the white labels on the screen before the first sweep
    bool pressed = false;      // a key was pressed during this picture
};

// Runs the demo in memory. The hook sees every look at the event queue: the
// first one is the title's wait for a key; after that each new angle is a new
// picture. press(picture, sweepsDone) returns the keystroke to press then, if
// any; at most one is pressed in each picture.
class DemoTest : public ::testing::Test {
protected:
    void Run(platform::Keystroke titleKey, std::function<bool(int, int, platform::Keystroke&)> press)
    {
        control::CommandLine line;
        line.graphics.driver = "memory";
        line.speed = 0;
        line.seed = 99;
        control::StartGraphics(line.graphics, {&platform::kMemoryDriver});
        engine::a = 0.0;
        bool titleSeen = false;
        platform::memory::SetPumpHook([&] {
            if (!titleSeen) {
                titleSeen = true;
                title = platform::screen;
                platform::PushKeystroke(titleKey);
                return;
            }
            if (pictures.empty() || pictures.back().a != engine::a)
                pictures.push_back({engine::a, 0, OnlyLabels(), false});
            Picture& current = pictures.back();
            current.sweeps = std::max(current.sweeps, static_cast<int>(engine::sweepsDone));
            if (pictures.size() > 50) {
                platform::RequestQuit();  // the demo should have ended long ago
                return;
            }
            platform::Keystroke key{};
            if (!current.pressed && press && press(static_cast<int>(pictures.size()), engine::sweepsDone, key)) {
                current.pressed = true;
                if (key.character == 0 && key.scanCode == 0)
                    platform::RequestQuit();
                else
                    platform::PushKeystroke(key);
            }
        });
        control::RunDemo(line);
        platform::memory::SetPumpHook(nullptr);
        quit = platform::QuitRequested();
        platform::CloseGraph(platform::Keep::Nothing);
    }

    static bool OnlyLabels()
    {
        for (int y = 0; y < platform::screen.height; ++y)
            for (int x = 0; x < platform::screen.width; ++x) {
                const int c = platform::screen.At(x, y);
                if (c != 0 && (c != 15 || y >= 28 || x >= 88))
                    return false;
            }
        return true;
    }

    platform::FrameBuffer title;
    std::vector<Picture> pictures;
    bool quit = false;
};

TEST_F(DemoTest, TitleShowsTheWordTheOrbitAndThePrompt)
{
    Run({'x', 0}, [](int picture, int, platform::Keystroke& key) {
        key = {'q', 0};
        return picture == 1;
    });
    int left = 640, right = -1, top = 480, bottom = -1, promptTop = 480, promptBottom = -1, promptLeft = 640;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int c = title.At(x, y);
            if (c == 2) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            } else if (c == 15) {
                promptTop = std::min(promptTop, y), promptBottom = std::max(promptBottom, y);
                promptLeft = std::min(promptLeft, x);
            } else {
                ASSERT_TRUE(c == 0 || c == 9) << "colour " << c << " at " << x << ", " << y;
            }
        }
    // The Gothic word at four times its design size, centred at the top.
    EXPECT_LE(top, 2);
    EXPECT_GT(right - left, 450);
    EXPECT_LT(bottom, 100);
    EXPECT_NEAR((left + right) / 2.0, 319.5, 8.0);
    // The prompt's top row is 10 pixels above the last row.
    EXPECT_EQ(promptTop, 469);
    EXPECT_LE(promptBottom, 476);
    EXPECT_LE(promptLeft, 1);
    // The first title points, in light blue, in the -2..2 window.
    const double points[][2] = {{-0.55, 0.25}, {-0.405, -1.25}, {-1.012975, -0.4225}};
    for (const auto& p : points)
        EXPECT_EQ(title.At(static_cast<int>((p[0] + 2.0) / (4.0 / 638)),
                           static_cast<int>((2.0 - p[1]) / (4.0 / 478))),
                  9);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_FALSE(quit);
}

TEST_F(DemoTest, WithoutKeysEachPictureDraws3000SweepsAndQOnTheTitleOnlyLeavesIt)
{
    Run({'q', 0}, [](int picture, int, platform::Keystroke& key) {
        key = {'q', 0};
        return picture == 3;
    });
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0].sweeps, 3000);
    EXPECT_EQ(pictures[1].sweeps, 3000);
    EXPECT_EQ(pictures[2].sweeps, 0);
    for (const Picture& p : pictures)
        EXPECT_TRUE(p.startedCleanly);
}

TEST_F(DemoTest, UpperCaseQOnlyStartsTheNextPicture)
{
    Run({'x', 0}, [](int picture, int sweeps, platform::Keystroke& key) {
        key = {static_cast<std::uint8_t>(picture == 1 ? 'Q' : 'q'), 0};
        return sweeps == 10 && picture <= 2;
    });
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].sweeps, 10);
    EXPECT_EQ(pictures[1].sweeps, 10);
    EXPECT_FALSE(quit);
}

TEST_F(DemoTest, AKeyAfterAnExtendedKeyWaitsOnePictureLonger)
{
    // Right arrow in picture 1: ReadKey gives 0 and holds the scan code.
    // "q" in picture 2: ReadKey gives the scan code, "q" stays in the buffer,
    // so picture 3 stops before its first sweep and only then reads "q".
    Run({'x', 0}, [](int picture, int sweeps, platform::Keystroke& key) {
        key = picture == 1 ? platform::Keystroke{0, 77} : platform::Keystroke{'q', 0};
        return sweeps == 10 && picture <= 2;
    });
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0].sweeps, 10);
    EXPECT_EQ(pictures[1].sweeps, 10);
    EXPECT_EQ(pictures[2].sweeps, 0);
    EXPECT_TRUE(pictures[2].startedCleanly);
    EXPECT_FALSE(quit);
}

TEST_F(DemoTest, AQuitEndsTheDemoAtOnce)
{
    Run({'x', 0}, [](int, int sweeps, platform::Keystroke& key) {
        key = {0, 0};  // no keystroke: the window was closed
        return sweeps == 100;
    });
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].sweeps, 100);
    EXPECT_TRUE(quit);
}

TEST_F(DemoTest, TheSameSeedGivesTheSameSeries)
{
    std::vector<double> first;
    for (int run = 0; run < 2; ++run) {
        pictures.clear();
        Run({'x', 0}, [](int picture, int sweeps, platform::Keystroke& key) {
            key = {static_cast<std::uint8_t>(picture < 4 ? ' ' : 'q'), 0};
            return sweeps == 1;
        });
        std::vector<double> angles;
        for (const Picture& p : pictures)
            angles.push_back(p.a);
        if (run == 0)
            first = angles;
        else
            EXPECT_EQ(angles, first);
    }
    EXPECT_EQ(first.size(), 4u);
}

}  // namespace
