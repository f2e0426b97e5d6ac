#include "control/demo.hpp"

#include <chrono>
#include <cstdint>
#include <string>

#include "control/recipe.hpp"
#include "control/random_picture.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"

namespace control {

namespace {

constexpr int kDemoPace = 600;  // sweeps a second: a picture grows visibly for about five seconds
constexpr std::int32_t kDemoSweeps = 3000;  // each picture's, unless the user asks otherwise

// One random picture on a cleared screen, drawn to its end or to a key;
// the window's title says how to draw it again.
void DrawRandomPicture(const CommandLine& line, std::int32_t sweeps)
{
    platform::ClearDevice();
    const int fNum = PickRandomPicture(sweeps);  // sets up the view too
    platform::SetPictureTitle(
        PictureRecipe(fNum, engine::a, engine::radius, engine::nOrbits, line.graphics, engine::iterationLimit));
    engine::RunOrbits();
}

std::uint64_t ClockSeed()
{
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

}  // namespace

void DrawTitleOrbit()
{
    engine::radius = 2.0;
    engine::nOrbits = 1;
    engine::SetUpView();
    // The Tinkerbell map from (0, 0.5); the start point itself is not drawn.
    double x = 0.0;
    double y = 0.5;
    for (int i = 0; i < 4000; ++i) {
        const double newX = (x + 0.9) * x - (y + 0.6) * y;
        const double newY = 2.0 * x * (y + 1.0) + 0.5 * y;
        x = newX;
        y = newY;
        engine::PlotPoint(x, y, 9);
    }
}

void RunDemo(const CommandLine& line)
{
    const bool headless = line.Headless();
    const std::int32_t sweeps = line.sweeps.value_or(kDemoSweeps);
    engine::sweepsPerSecond = headless ? 0 : line.speed.value_or(kDemoPace);
    platform::SetPictureTitle("whorlmap");
    platform::SetColor(2);
    platform::SetTextStyle(platform::kGothicFontNumber, platform::kHorizontal, 10);
    const std::int32_t x = (platform::GetMaxX() - platform::TextWidth(kTitle)) / 2;
    platform::OutTextXY(x, 0, kTitle);
    platform::SetTextStyle(platform::kDefaultFont, platform::kHorizontal, 0);
    platform::SetColor(15);
    if (headless) {
        // Without a window there is no one to press keys: the file gets the
        // first random picture of the series, labelled as the demo shows it.
        const std::uint64_t seed = line.seed.value_or(ClockSeed());
        SeedRandom(seed);
        DrawRandomPicture(line, sweeps);
        platform::SetPictureTitle(SeriesRecipe(seed, line.graphics, engine::iterationLimit));
        return;
    }
    DrawTitleOrbit();
    platform::OutTextXY(0, platform::GetMaxY() - 10, kPrompt);
    platform::ReadKey();
    if (platform::QuitRequested())
        return;
    platform::ClearDevice();
    char key = 0;
    // Seeded after the title's key, so the title is the same on every run
    // and the pictures differ from run to run.
    SeedRandom(line.seed.value_or(ClockSeed()));
    do {
        DrawRandomPicture(line, sweeps);
        if (platform::KeyWaiting())
            key = platform::ReadKey();
        if (platform::QuitRequested())
            return;
    } while (key != 'q');
}

}  // namespace control
