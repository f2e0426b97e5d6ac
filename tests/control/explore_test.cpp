// The explore mode's value and its arithmetic, in memory: pixels and world
// points against the engine's own plotting, zoom rectangles, undo, and
// recipes read back by the command line.
#include "control/explore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/recipe.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/keyboard.hpp"

namespace {

using control::ExploreView;
using control::StartPoint;
using control::WorldWindow;

ExploreView ViewOf(WorldWindow window)
{
    ExploreView view;
    view.window = window;
    return view;
}

// Screens of odd and even sizes, windows square, zoomed deep, off the
// origin, wider than high and higher than wide.
struct Case {
    int width, height;
    WorldWindow window;
};
// How far the window's edges may be off by rounding: a few units in the last
// place of its largest coordinate.
double Slack(const WorldWindow& w)
{
    return 64 * DBL_EPSILON * std::max({std::fabs(w.x0), std::fabs(w.y0), std::fabs(w.x1), std::fabs(w.y1)});
}

const Case kCases[] = {
    {640, 480, {-8.0, -8.0, 8.0, 8.0}},
    {97, 61, {-8.0, -8.0, 8.0, 8.0}},
    {17, 16, {0.3, -2.0, 0.31, 5.0}},
    {101, 33, {1.0000001, 2.0, 1.0000002, 2.0000000005}},
    {63, 95, {-3.0, 1.0, 5.0, 2.5}},
};

// The centre of every pixel the engine can draw on is plotted by the engine
// on that very pixel, and maps back to it.
TEST(Explore, APixelsCentreIsPlottedOnThatPixel)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " from " << c.window.x0 << ","
                                          << c.window.y0 << " to " << c.window.x1 << "," << c.window.y1);
        ASSERT_TRUE(platform::memory::Open(c.width, c.height));
        const ExploreView view = ViewOf(c.window);
        engine::SetUpPicture(engine::mapTable[1].map, 1.2, 8.0, 20);
        engine::SetUpWorldWindow(c.window.x0, c.window.y0, c.window.x1, c.window.y1);
        int wrong = 0;
        // The engine's scales spread the window over all but the last two
        // columns and rows, as the picture's divisors (638 and 478) do. Each
        // pixel is put back once looked at, so a point plotted anywhere
        // else stays on the screen.
        platform::ClearDevice();
        for (int row = 0; row < c.height - 2; ++row)
            for (int column = 0; column < c.width - 2; ++column) {
                const StartPoint p = control::WorldOfPixel(view, c.width, c.height, column, row);
                engine::PlotPoint(p.x, p.y, 9);
                int backColumn = -1, backRow = -1;
                const bool inside = control::PixelOfWorld(view, c.width, c.height, p.x, p.y, backColumn, backRow);
                if (platform::screen.At(column, row) != 9 || !inside || backColumn != column || backRow != row)
                    ++wrong;
                platform::screen.At(column, row) = 0;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(std::count(platform::screen.pixels.begin(), platform::screen.pixels.end(), 0),
                  static_cast<std::ptrdiff_t>(platform::screen.pixels.size()))
            << "every point on its own pixel";
        // Past the window's right and bottom edges the engine draws nothing.
        for (const auto& [column, row] : {std::pair{c.width - 2, 0}, std::pair{0, c.height - 2}}) {
            const StartPoint p = control::WorldOfPixel(view, c.width, c.height, column, row);
            int backColumn = 0, backRow = 0;
            EXPECT_FALSE(control::PixelOfWorld(view, c.width, c.height, p.x, p.y, backColumn, backRow));
        }
        platform::CloseGraph(platform::Keep::Nothing);
    }
}

// A dragged rectangle of any shape becomes a window that holds all of it,
// has the old window's proportions and the rectangle's centre.
TEST(Explore, AZoomRectangleKeepsTheWindowsProportions)
{
    struct Drag {
        int c0, r0, c1, r1;
    };
    const Drag drags[] = {
        {100, 100, 300, 110},  // wide and flat
        {100, 100, 105, 400},  // tall and thin
        {300, 200, 100, 50},   // dragged up and to the left
        {7, 7, 7, 7},          // one pixel
        {0, 0, 637, 477},      // the whole window
    };
    for (const Case& c : kCases)
        for (const Drag& d : drags) {
            SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << ", " << d.c0 << "," << d.r0
                                              << " to " << d.c1 << "," << d.r1);
            const ExploreView view = ViewOf(c.window);
            const WorldWindow to = control::ZoomedTo(view, c.width, c.height, d.c0, d.r0, d.c1, d.r1);
            const double xScale = (c.window.x1 - c.window.x0) / (c.width - 2);
            const double yScale = (c.window.y1 - c.window.y0) / (c.height - 2);
            const double left = c.window.x0 + std::min(d.c0, d.c1) * xScale;
            const double right = c.window.x0 + (std::max(d.c0, d.c1) + 1) * xScale;
            const double top = c.window.y1 - std::min(d.r0, d.r1) * yScale;
            const double bottom = c.window.y1 - (std::max(d.r0, d.r1) + 1) * yScale;
            const double slack = Slack(c.window);
            EXPECT_LE(to.x0, left + slack);
            EXPECT_GE(to.x1, right - slack);
            EXPECT_LE(to.y0, bottom + slack);
            EXPECT_GE(to.y1, top - slack);
            // One side is the rectangle's own, the other grown to match.
            EXPECT_TRUE(std::fabs((to.x1 - to.x0) - (right - left)) <= slack ||
                        std::fabs((to.y1 - to.y0) - (top - bottom)) <= slack);
            const double before = (c.window.x1 - c.window.x0) / (c.window.y1 - c.window.y0);
            const double after = (to.x1 - to.x0) / (to.y1 - to.y0);
            EXPECT_NEAR(after / before, 1.0, 4 * slack / std::min(to.x1 - to.x0, to.y1 - to.y0));
            EXPECT_NEAR((to.x0 + to.x1) / 2, (left + right) / 2, slack);
            EXPECT_NEAR((to.y0 + to.y1) / 2, (top + bottom) / 2, slack);
        }
}

// The wheel keeps the point under the pointer on its pixel; a drag moves
// what was under the press to where the pointer let go.
TEST(Explore, WheelAndPanKeepThePointerOnItsPoint)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const ExploreView view = ViewOf(c.window);
        const int column = c.width / 3, row = c.height / 4;
        const StartPoint p = control::WorldOfPixel(view, c.width, c.height, column, row);
        for (const double factor : {0.8, 1.25}) {
            const ExploreView zoomed = ViewOf(control::ZoomedAround(view, c.width, c.height, column, row, factor));
            EXPECT_NEAR((zoomed.window.x1 - zoomed.window.x0) / (c.window.x1 - c.window.x0), factor,
                        4 * Slack(c.window) / (c.window.x1 - c.window.x0));
            int backColumn = -1, backRow = -1;
            EXPECT_TRUE(control::PixelOfWorld(zoomed, c.width, c.height, p.x, p.y, backColumn, backRow));
            EXPECT_EQ(backColumn, column);
            EXPECT_EQ(backRow, row);
        }
        const ExploreView moved =
            ViewOf(control::Dragged(c.window, c.width, c.height, column, row, column + 5, row - 3));
        int backColumn = -1, backRow = -1;
        EXPECT_TRUE(control::PixelOfWorld(moved, c.width, c.height, p.x, p.y, backColumn, backRow));
        EXPECT_EQ(backColumn, column + 5);
        EXPECT_EQ(backRow, row - 3);
    }
}

// Notches of the wheel in and then as many out at one pixel give back the
// very window left, bit for bit (and out then in alike), which scaling by
// 0.8 and 1.25 alone does not; a notch at another pixel zooms about that one.
TEST(Explore, TheWheelInAndBackOutReturnsTheSameWindow)
{
    bool roundingShows = false;
    for (const Case& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const int column = c.width / 3, row = c.height / 4;
        for (const bool inFirst : {true, false}) {
            control::WheelZoom wheel;
            ExploreView view = ViewOf(c.window);
            ExploreView plain = view;
            for (int notch = 0; notch < 6; ++notch) {
                const bool in = (notch < 3) == inFirst;
                const double factor = in ? 0.8 : 1.25;
                view.window = wheel.Notch(view, c.width, c.height, column, row, in, factor);
                plain.window = control::ZoomedAround(plain, c.width, c.height, column, row, factor);
                if (notch < 3) {
                    EXPECT_TRUE(control::SameWindow(view.window, plain.window)) << "a new rung is the zoom itself";
                }
            }
            EXPECT_TRUE(control::SameWindow(view.window, c.window))
                << view.window.x0 << " " << view.window.y0 << " " << view.window.x1 << " " << view.window.y1;
            roundingShows = roundingShows || !control::SameWindow(plain.window, c.window);
        }
        // A notch at another pixel, or from a window changed otherwise, zooms anew.
        control::WheelZoom wheel;
        ExploreView view = ViewOf(c.window);
        view.window = wheel.Notch(view, c.width, c.height, column, row, true, 0.8);
        const ExploreView in = view;
        view.window = wheel.Notch(view, c.width, c.height, column + 1, row, false, 1.25);
        EXPECT_TRUE(control::SameWindow(view.window,
                                        control::ZoomedAround(in, c.width, c.height, column + 1, row, 1.25)));
        view.window = control::Dragged(view.window, c.width, c.height, 0, 0, 2, 1);
        const ExploreView dragged = view;
        view.window = wheel.Notch(view, c.width, c.height, column + 1, row, true, 0.8);
        EXPECT_TRUE(control::SameWindow(view.window,
                                        control::ZoomedAround(dragged, c.width, c.height, column + 1, row, 0.8)));
    }
    EXPECT_TRUE(roundingShows) << "the cases show no rounding for the ladder to undo";
}

TEST(Explore, UndoGoesBackOneChangeAtATime)
{
    control::ExploreHistory history;
    ExploreView view;
    ExploreView first = view;
    history.Push(view);
    view.a = 1.21;
    ExploreView second = view;
    history.Push(view);
    view.starts.push_back({0.5, -0.25});
    ExploreView third = view;
    history.Push(view);
    view.window = {0.0, 0.0, 1.0, 0.75};
    ASSERT_TRUE(history.Undo(view));
    EXPECT_TRUE(control::SameView(view, third));
    ASSERT_TRUE(history.Undo(view));
    EXPECT_TRUE(control::SameView(view, second));
    ASSERT_TRUE(history.Undo(view));
    EXPECT_TRUE(control::SameView(view, first));
    EXPECT_FALSE(history.Undo(view));
    EXPECT_TRUE(control::SameView(view, first));
}

// Redo takes back an undo; a change after an undo leaves nothing to redo.
// The history keeps no more steps than its bound, the oldest going first,
// and no more memory: views that share their starts count them once.
TEST(Explore, UndoAndRedoAreBoundedInStepsAndInMemory)
{
    control::ExploreHistory history(3, std::size_t{1} << 20);
    ExploreView view;
    for (int i = 1; i <= 5; ++i) {
        history.Push(view);
        view.nOrbits = 20 + i;
    }
    EXPECT_EQ(history.UndoSteps(), 3u) << "the oldest steps went";
    ASSERT_TRUE(history.Undo(view));
    EXPECT_EQ(view.nOrbits, 24);
    ASSERT_TRUE(history.Undo(view));
    EXPECT_EQ(view.nOrbits, 23);
    ASSERT_TRUE(history.Redo(view));
    EXPECT_EQ(view.nOrbits, 24);
    ASSERT_TRUE(history.Redo(view));
    EXPECT_EQ(view.nOrbits, 25);
    EXPECT_FALSE(history.Redo(view));
    ASSERT_TRUE(history.Undo(view));
    ASSERT_TRUE(history.Undo(view));
    ASSERT_TRUE(history.Undo(view));
    EXPECT_EQ(view.nOrbits, 22);
    EXPECT_FALSE(history.Undo(view)) << "three steps back and no more";
    history.Push(view);
    view.a = 1.3;
    EXPECT_FALSE(history.Redo(view)) << "a change forgets what was undone";
    EXPECT_EQ(view.a, 1.3);

    // 2000 changes of the window of a view with 30000 starts share one list.
    std::vector<StartPoint> starts;
    for (int i = 0; i < 30000; ++i)
        starts.push_back({i * 1e-3, -i * 1e-3});
    control::ExploreHistory shared;
    ExploreView big;
    big.starts = starts;
    for (int i = 0; i < 2000; ++i) {
        shared.Push(big);
        big.window.x1 += 1.0;
    }
    EXPECT_EQ(shared.UndoSteps(), 2000u);
    EXPECT_LT(shared.Bytes(), 2000 * sizeof(ExploreView) + 2 * starts.size() * sizeof(StartPoint));
    // Clicks append to the list the views share; each view sees its own starts.
    for (int i = 0; i < 3; ++i) {
        shared.Push(big);
        big.starts.push_back({7.0 + i, 7.0});
    }
    ExploreView back = big;
    ASSERT_TRUE(shared.Undo(back));
    EXPECT_EQ(back.starts.size(), 30002u);
    EXPECT_EQ(back.starts[30001].x, 8.0);
    EXPECT_EQ(back.starts.Storage(), big.starts.Storage());
    // A view whose starts grow apart from another's gets a list of its own,
    // and the other keeps its points.
    back.starts.push_back({-1.0, -1.0});
    EXPECT_NE(back.starts.Storage(), big.starts.Storage());
    EXPECT_EQ(back.starts[30002].x, -1.0);
    EXPECT_EQ(big.starts[30002].x, 9.0);
    EXPECT_LT(shared.Bytes(), 2003 * sizeof(ExploreView) + 2 * 30003 * sizeof(StartPoint));

    // A memory bound smaller than the steps' lets the oldest go.
    control::ExploreHistory small(1000, 4 * 30000 * sizeof(StartPoint));
    ExploreView copied;
    for (int i = 0; i < 10; ++i) {
        copied.starts = starts;  // a list of its own each time
        small.Push(copied);
    }
    EXPECT_LE(small.Bytes(), 4 * 30000 * sizeof(StartPoint));
    EXPECT_GE(small.UndoSteps(), 1u);
    EXPECT_LT(small.UndoSteps(), 10u);
}

// a steps in decimal: thousandths added to its shortest text, read as the
// nearest double, so the value a user sees is the one a recipe writes.
TEST(Explore, AStepsInDecimal)
{
    const struct {
        double from;
        int thousandths;
        double to;
    } cases[] = {
        {1.2, 1, 1.201},
        {1.2, 10, 1.21},
        {1.2, -10, 1.19},
        {1.2009999999999998, 1, 1.2019999999999998},  // the shortest text is what is stepped
        {0.005, -10, -0.005},
        {-0.001, 1, 0.0},
        {2.5, -2500, 0.0},
        {-1.5, -5, -1.505},
        {1e-70, 1, 0.001},
        {1e300, 1, 1e300},
        {123456789.125, 10, 123456789.135},
    };
    for (const auto& c : cases)
        EXPECT_EQ(control::SteppedDecimal(c.from, c.thousandths), c.to) << c.from << " + " << c.thousandths;
    double a = 1.2;
    for (int i = 0; i < 30; ++i)
        a = control::SteppedDecimal(a, 1);
    EXPECT_EQ(a, 1.23);
    EXPECT_EQ(control::Shortest(a), "1.23");
    for (int i = 0; i < 131; ++i)
        a = control::SteppedDecimal(a, 10);
    EXPECT_EQ(control::Shortest(a), "2.54");
}

// The pointer's coordinates carry the digits that tell neighbouring pixels
// apart; a window whose pixels doubles cannot tell apart is beyond a zoom.
TEST(Explore, DigitsAndPrecisionFollowTheView)
{
    EXPECT_EQ(control::DigitsFor(3.0, 16.0 / 638), 4);
    EXPECT_EQ(control::DigitsFor(-0.125, 16.0 / 638), 3);
    EXPECT_EQ(control::DigitsFor(1.0000001, 1e-12), 14);
    EXPECT_EQ(control::DigitsFor(1.0, 1e-20), 17);
    for (const double pixel : {16.0 / 638, 1e-9, 3e-14}) {
        const double x = 1.0 + 7 * pixel;
        char here[40], next[40];
        std::snprintf(here, sizeof here, "%.*g", control::DigitsFor(x, pixel), x);
        std::snprintf(next, sizeof next, "%.*g", control::DigitsFor(x + pixel, pixel), x + pixel);
        EXPECT_STRNE(here, next) << "pixel " << pixel;
    }
    EXPECT_TRUE(control::WithinPrecision({-8, -8, 8, 8}, 640, 480));
    EXPECT_TRUE(control::WithinPrecision({1.0, 2.0, 1.0 + 1e-12, 2.0 + 1e-12}, 640, 480));
    EXPECT_FALSE(control::WithinPrecision({1.0, 2.0, 1.0 + 1e-15, 2.0 + 1e-15}, 640, 480));
    EXPECT_FALSE(control::WithinPrecision({1.0, 2.0, 1.0, 3.0}, 640, 480));
}

std::vector<std::string> Words(const std::string& recipe)
{
    std::istringstream in(recipe);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// What a recipe says, the command line reads back, bit for bit.
TEST(Explore, ARecipeReadsBackAsTheSameView)
{
    std::vector<ExploreView> views(6);
    views[1].a = 1.2 + 0.01 - 0.001;
    views[1].window = {-4.431054157211999, 3.6150627615062767, -3.3933972534463086, 4.652719665271967};
    views[1].starts = {{-6.733542319749216, 6.309623430962343}, {0.1 + 0.2, -0.0}};
    views[2].fNum = 3;
    views[2].a = -2.7755575615628914e-17;
    views[2].radius = 6.5;
    views[2].nOrbits = 1;
    views[2].window = {1e-300, -5e-324, 2e-300, 1e-310};
    views[3].fNum = 4;
    views[3].a = 1e-70;      // past ParseReal's exponents: written without one
    views[3].radius = 1e70;  // likewise
    views[3].nOrbits = 32767;
    views[3].window = {-1e70, -1e70, 1e70, 1e70};
    views[4].starts = {{1e308, -1e308}, {4.9e-324, 0.1}};
    views[5].fNum = 2;
    views[5].a = 0.8;
    views[5].radius = 3;
    views[5].nOrbits = 17;
    views[5].window = {-3.0, -3.0, 3.0, 3.0};
    views[1].lyapunov = true;  // l: the colours are part of the picture
    for (const ExploreView& view : views) {
        const std::string recipe = control::ViewRecipe(view);
        SCOPED_TRACE(recipe);
        std::vector<std::string> words = Words(recipe);
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words.front(), "whorlmap");
        words.erase(words.begin());
        control::CommandLine line;
        ASSERT_EQ(control::ParseCommandLine(words, line), "");
        ExploreView back;
        ASSERT_EQ(control::ReadExploreView(line, back), "");
        EXPECT_TRUE(control::SameView(back, view));
    }
    EXPECT_EQ(control::ViewRecipe(ExploreView{}), "whorlmap 1 1.2 8 20");
    EXPECT_EQ(control::ViewRecipe(views[5]), "whorlmap 2 0.8 3 17") << "the square window is the four numbers'";
    // A formula is one word for the shell, and part of what makes a view.
    ExploreView formula = views[4];
    formula.formula = "x^2 - 1/x";
    EXPECT_EQ(control::ViewRecipe(formula),
              "whorlmap 1 1.2 8 20 --f 'x^2 - 1/x' --orbit 1e+308,-1e+308 --orbit 5e-324,0.1");
    EXPECT_FALSE(control::SameView(formula, views[4]));
    control::CommandLine line;
    ASSERT_EQ(control::ParseCommandLine({"--explore", "--f", "x^2 - 1/x", "--orbit", "1e308,-1e308", "--orbit",
                                         "5e-324,0.1"},
                                        line),
              "");
    ExploreView back;
    ASSERT_EQ(control::ReadExploreView(line, back), "");
    EXPECT_TRUE(control::SameView(back, formula));
}

TEST(Explore, AViewStartsFromTheCommandLine)
{
    control::CommandLine line;
    ASSERT_EQ(control::ParseCommandLine({"--explore"}, line), "");
    ExploreView view;
    ASSERT_EQ(control::ReadExploreView(line, view), "");
    EXPECT_TRUE(control::SameView(view, ExploreView{})) << "1 1.2 8 20 without numbers";
    line = {};
    ASSERT_EQ(control::ParseCommandLine({"--explore", "3", "1.3", "6", "5", "--orbit", "1,2"}, line), "");
    ASSERT_EQ(control::ReadExploreView(line, view), "");
    EXPECT_EQ(view.fNum, 3);
    EXPECT_EQ(view.nOrbits, 5);
    EXPECT_EQ(view.window.x0, -6.0);
    EXPECT_EQ(view.window.y1, 6.0);
    ASSERT_EQ(view.starts.size(), 1u);
    EXPECT_EQ(view.starts[0].y, 2.0);
    line = {};
    ASSERT_EQ(control::ParseCommandLine({"--explore", "1", "1.2", "8", "32767", "--orbit", "1,2"}, line), "");
    EXPECT_EQ(control::ReadExploreView(line, view), "nOrbits and the --orbit starts make more than 32767 orbits");
    line = {};
    ASSERT_EQ(control::ParseCommandLine({"--explore", "1", "1.2", "8"}, line), "");
    EXPECT_EQ(control::ReadExploreView(line, view), "USAGE: whorlmap <function number> <a value> <radius> <nOrbits>");
    for (const char* radius : {"0", "-8"}) {
        line = {};
        ASSERT_EQ(control::ParseCommandLine({"--explore", "1", "1.2", radius, "20"}, line), "");
        EXPECT_EQ(control::ReadExploreView(line, view), "radius must be above 0 to explore (or give --view)") << radius;
    }
    line = {};
    ASSERT_EQ(control::ParseCommandLine({"--explore", "1", "1.2", "0", "20", "--view", "-1,-1,1,1"}, line), "");
    EXPECT_EQ(control::ReadExploreView(line, view), "") << "a view of its own";
}

}  // namespace

namespace {

constexpr int kSweeps = 40, kWide = 97, kHigh = 61;

// The view drawn afresh, as a recipe run headless draws it.
std::vector<std::uint8_t> Fresh(const ExploreView& view)
{
    EXPECT_TRUE(platform::memory::Open(kWide, kHigh));
    engine::SetUpPicture(engine::mapTable[view.fNum].map, view.a, view.radius, static_cast<std::int16_t>(view.nOrbits));
    engine::SetUpWorldWindow(view.window.x0, view.window.y0, view.window.x1, view.window.y1);
    for (const StartPoint& start : view.starts)
        engine::AddOrbit(start.x, start.y);
    engine::iterationLimit = kSweeps;
    engine::sweepsPerSecond = 0;
    engine::RunOrbits();
    std::vector<std::uint8_t> frame(platform::screen.pixels.begin(), platform::screen.pixels.end() - 1);
    platform::CloseGraph(platform::Keep::Nothing);
    return frame;
}

platform::PointerEvent Pointer(platform::PointerEvent::Kind kind, int x, int y, int button = 1)
{
    return {kind, static_cast<std::uint8_t>(button), 0, true, x, y};
}

}  // namespace

// The explore loop in memory: every input, whenever it comes, makes a new
// view, and what the screen then holds is that view drawn afresh; keys the
// other modes would take change nothing, and q ends the loop.
TEST(Explore, EveryInputRedrawsItsViewFromTheStarts)
{
    using Kind = platform::PointerEvent::Kind;
    // The views the inputs should lead to, worked out here.
    std::vector<ExploreView> expected(1);
    expected[0].starts = {{0.5, -0.25}};
    const auto next = [&](auto change) {
        ExploreView view = expected.back();
        change(view);
        expected.push_back(view);
    };
    next([](ExploreView& v) { v.a = 1.2 + 0.01; });
    next([](ExploreView& v) { v.starts.push_back(control::WorldOfPixel(v, kWide, kHigh, 30, 20)); });
    next([](ExploreView& v) { v.window = control::ZoomedTo(v, kWide, kHigh, 10, 10, 40, 30); });
    next([](ExploreView& v) { v.nOrbits = 21; });
    expected.push_back(expected[3]);  // Backspace
    next([](ExploreView& v) { v.fNum = 4; });
    next([&](ExploreView& v) { v.window = expected[0].window; });  // r
    next([](ExploreView& v) { v.starts.push_back(control::WorldOfPixel(v, kWide, kHigh, 60, 40)); });
    next([](ExploreView& v) { v.starts = {{0.5, -0.25}}; });  // c keeps the command line's orbit
    next([](ExploreView&) {});  // keys of the other modes, Tab, h: the same view

    // What each step does, from the loop's hook, once the view before it is drawn.
    const std::vector<std::function<void()>> steps = {
        [] { platform::PushKeystroke({0, 77}); },  // Right
        [] {
            platform::PushPointerEvent(Pointer(Kind::Press, 30, 20));
            platform::PushPointerEvent(Pointer(Kind::Release, 30, 20));
        },
        [] {
            platform::PushPointerEvent(Pointer(Kind::Press, 10, 10));
            platform::PushPointerEvent(Pointer(Kind::Move, 25, 20));
            platform::PushPointerEvent(Pointer(Kind::Move, 40, 30));
            platform::PushPointerEvent(Pointer(Kind::Release, 40, 30));
        },
        [] { platform::PushKeystroke({'+', 0}); },
        [] { platform::PushKeystroke({8, 0}); },
        [] { platform::PushKeystroke({'4', 0}); },
        [] { platform::PushKeystroke({'r', 0}); },
        [] {
            platform::PushPointerEvent(Pointer(Kind::Press, 60, 40));
            platform::PushPointerEvent(Pointer(Kind::Release, 61, 41));  // a press that moves a little is a click
        },
        [] { platform::PushKeystroke({'c', 0}); },
        [] {
            for (const char c : {'x', '\r', 'Q', '\t', 'h'})
                platform::PushKeystroke({static_cast<std::uint8_t>(c), 0});
        },
        [] { platform::PushKeystroke({'q', 0}); },
    };
    ASSERT_EQ(steps.size(), expected.size());

    control::CommandLine line;
    ASSERT_EQ(control::ParseCommandLine({"--explore", "--sweeps", std::to_string(kSweeps), "--orbit", "0.5,-0.25"},
                                        line),
              "");
    ASSERT_TRUE(platform::memory::Open(kWide, kHigh));
    std::vector<std::vector<std::uint8_t>> shown;
    std::size_t step = 0;
    platform::memory::SetPumpHook([&] {
        // The drawing of the latest view is done and the loop waits.
        if (engine::sweepsDone != kSweeps || step >= steps.size() || platform::KeyBuffered())
            return;
        shown.emplace_back(platform::screen.pixels.begin(), platform::screen.pixels.end() - 1);
        steps[step++]();
    });
    control::RunExplore(line);
    platform::memory::SetPumpHook(nullptr);
    EXPECT_FALSE(platform::QuitRequested()) << "q ends the loop, not a quit";
    platform::CloseGraph(platform::Keep::Nothing);
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(shown[i], Fresh(expected[i])) << "after step " << i << ": " << control::ViewRecipe(expected[i]);
}

// An orbit added while the picture is drawn (by a click or, here, a start
// typed after o) joins it without the others starting again; once the
// sweeps are done, the screen holds what the view's recipe draws afresh,
// every orbit in its order, pixel for pixel. The start is where diagonal
// orbit 3 is after 5 sweeps: the new orbit then draws orbit 3's pixels 5
// sweeps early, and only in the recipe's order do orbit 3's own later
// writes of them come after it.
TEST(Explore, AnOrbitAddedWhileDrawingEndsInTheRecipesPicture)
{
    control::CommandLine line;
    const std::vector<std::string> words = {"--explore", "1", "1.2", "8", "20", "--sweeps", std::to_string(kSweeps)};
    ASSERT_EQ(control::ParseCommandLine(words, line), "");
    ExploreView expected;
    ASSERT_EQ(control::ReadExploreView(line, expected), "");
    ASSERT_TRUE(platform::memory::Open(kWide, kHigh));
    engine::SetUpPicture(engine::mapTable[1].map, expected.a, expected.radius, 20);
    engine::iterationLimit = 5;
    engine::sweepsPerSecond = 0;
    engine::RunOrbits();
    const StartPoint start{engine::orbitX[3], engine::orbitY[3]};
    platform::CloseGraph(platform::Keep::Nothing);
    expected.starts.push_back(start);

    std::string typed = "o" + control::Shortest(start.x) + "," + control::Shortest(start.y) + "\r";
    ASSERT_TRUE(platform::memory::Open(kWide, kHigh));
    platform::SetPollInterval(std::chrono::microseconds(0));
    std::int32_t typedAt = -1;
    std::vector<std::uint8_t> done;
    platform::memory::SetPumpHook([&] {
        if (typedAt < 0 && engine::sweepsDone == kSweeps / 2)
            typedAt = engine::sweepsDone;
        if (typedAt >= 0 && !typed.empty() && !platform::KeyBuffered()) {
            // A few keys at a time, as the type-ahead holds them.
            for (int i = 0; i < 8 && !typed.empty(); ++i) {
                platform::PushKeystroke({static_cast<std::uint8_t>(typed.front()), 0});
                typed.erase(0, 1);
            }
        } else if (typed.empty() && done.empty() && engine::sweepsDone == kSweeps && !platform::KeyBuffered()) {
            done.assign(platform::screen.pixels.begin(), platform::screen.pixels.end() - 1);
            platform::PushKeystroke({'q', 0});
        }
    });
    control::RunExplore(line);
    platform::memory::SetPumpHook(nullptr);
    platform::SetPollInterval(std::chrono::microseconds(2000));
    platform::CloseGraph(platform::Keep::Nothing);
    EXPECT_EQ(typedAt, kSweeps / 2) << "the typing began while the view was drawn";
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(done, Fresh(expected)) << control::ViewRecipe(expected);
}
