// --explore with the real binary in a real window: runs under its own X
// server (xvfb-run), clicks, drags and types with xdotool, and compares what
// the window shows with the same recipe drawn headless.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/png_read.hpp"
#include "../support/process.hpp"
#include "../support/window_fixture.hpp"
#include "../support/x_display.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::PngImage;
using testing_support::Whorlmap;

constexpr int kWidth = 640, kHeight = 480;

std::string Shortest(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The words of a recipe as the shell reads them: split at blanks, with a
// word in single quotes kept whole (the program writes a quote in one as '\'').
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            word += text.substr(i + 1, end - i - 1);
            i = end == std::string::npos ? text.size() : end;
            inWord = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            inWord = true;
        } else if (c == ' ') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

class ExploreWindowTest : public testing_support::ProgramWindowTest {
protected:
    // The program's window, waiting for it to appear; also learns how many
    // window pixels a frame pixel takes.
    Window FindWindow(std::chrono::milliseconds timeout = 10s)
    {
        XWindowAttributes attributes;
        const Window found = testing_support::FindWindow(display_, "whorlmap", timeout, &attributes);
        if (found != 0)
            factor_ = attributes.width / kWidth;
        return found;
    }

    std::string TitleAfter(Window window, const std::string& from, std::chrono::milliseconds timeout = 3s)
    {
        return ProgramWindowTest::TitleAfter(window, from, timeout);
    }

    // Waits until the title differs from `from` and then stays as it is for
    // a moment: a pan changes the view at every move of the pointer.
    std::string SettledTitleAfter(Window window, const std::string& from)
    {
        std::string title = TitleAfter(window, from);
        for (std::string next = TitleAfter(window, title, 300ms); next != title; next = TitleAfter(window, title, 300ms))
            title = next;
        return title;
    }

    // Waits for the program's first title, the bare name until it is set.
    std::string FirstTitle(Window window) { return TitleAfter(window, "whorlmap"); }

    // The window's centre of frame pixel (column, row).
    int At(int frame) const { return frame * factor_ + factor_ / 2; }

    void Run(const std::string& command)
    {
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    void Press(Window window, const std::string& keys)
    {
        Run("xdotool windowfocus --sync " + std::to_string(window) + " key " + keys);
    }

    // Types the text as key presses, Shift included where a character needs it.
    void Type(Window window, const std::string& text)
    {
        Run("xdotool windowfocus --sync " + std::to_string(window) + " type --delay 30 '" + text + "'");
    }

    void Click(Window window, int column, int row, int button = 1)
    {
        Run("xdotool mousemove --sync --window " + std::to_string(window) + " " + std::to_string(At(column)) + " " +
            std::to_string(At(row)) + " click " + std::to_string(button));
    }

    void Drag(Window window, int c0, int r0, int c1, int r1, int button = 1)
    {
        const std::string w = std::to_string(window);
        Run("xdotool mousemove --sync --window " + w + " " + std::to_string(At(c0)) + " " + std::to_string(At(r0)) +
            " mousedown " + std::to_string(button) + " mousemove --sync --window " + w + " " +
            std::to_string(At((c0 + c1) / 2)) + " " + std::to_string(At((r0 + r1) / 2)) +
            " mousemove --sync --window " + w + " " + std::to_string(At(c1)) + " " + std::to_string(At(r1)) +
            " mouseup " + std::to_string(button));
    }

    // A pixel's colour, of an indexed picture or an RGB one of 8 bits a sample.
    static unsigned long ColourOf(const PngImage& picture, std::size_t pixel)
    {
        if (picture.colourType == 2) {
            const std::uint8_t* rgb = &picture.pixels[3 * pixel];
            return static_cast<unsigned long>(rgb[0]) << 16 | rgb[1] << 8 | rgb[2];
        }
        return picture.palette[picture.pixels[pixel]];
    }

    // Frame pixels where the window's colour is not the picture's, sampled
    // at every frame pixel's centre.
    int Differences(Window window, const PngImage& picture)
    {
        XImage* image = XGetImage(display_, window, 0, 0, kWidth * factor_, kHeight * factor_, AllPlanes, ZPixmap);
        if (image == nullptr)
            return -1;
        int different = 0;
        for (int row = 0; row < picture.height; ++row)
            for (int column = 0; column < picture.width; ++column) {
                const unsigned long rgb = XGetPixel(image, At(column), At(row)) & 0xFFFFFF;
                if (rgb != ColourOf(picture, static_cast<std::size_t>(row) * picture.width + column))
                    ++different;
            }
        XDestroyImage(image);
        return different;
    }

    // Frame pixels in a rectangle of the frame where the window's colour is
    // not the picture's.
    int DifferencesIn(Window window, const PngImage& picture, int x, int y, int width, int height)
    {
        XImage* image = XGetImage(display_, window, 0, 0, kWidth * factor_, kHeight * factor_, AllPlanes, ZPixmap);
        if (image == nullptr)
            return -1;
        int different = 0;
        for (int row = y; row < y + height; ++row)
            for (int column = x; column < x + width; ++column)
                different += (XGetPixel(image, At(column), At(row)) & 0xFFFFFF) !=
                             picture.palette[picture.pixels[static_cast<std::size_t>(row) * picture.width + column]];
        XDestroyImage(image);
        return different;
    }

    // Waits until the window shows the picture, and says how far off it is.
    int ShowsAfterAWhile(Window window, const PngImage& picture, std::chrono::milliseconds timeout = 5s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int different = Differences(window, picture);
        while (different != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            different = Differences(window, picture);
        }
        return different;
    }

    // Draws the recipe headless, as a user would from the title.
    static PngImage Headless(const std::string& recipe, std::string* file = nullptr)
    {
        std::vector<std::string> words = Words(recipe);
        EXPECT_FALSE(words.empty());
        if (words.empty())
            return {};
        words.erase(words.begin());
        const std::string path = testing_support::TempDir() + "/headless.png";
        words.insert(words.end(), {"--output", path, "--quiet"});
        const auto outcome = testing_support::RunWhorlmap(words);
        EXPECT_EQ(outcome.exitCode, 0) << recipe << ": " << outcome.err;
        PngImage image;
        EXPECT_TRUE(testing_support::ReadPng(path, image)) << recipe;
        if (file != nullptr)
            *file = testing_support::Slurp(path);
        return image;
    }

    int factor_ = 1;
};

// A click starts an orbit at the centre of the pixel under the pointer: the
// window then shows, pixel for pixel, what --orbit draws headless.
TEST_F(ExploreWindowTest, AClickStartsTheOrbitThatOrbitDraws)
{
    Whorlmap program({"--explore", "--sweeps", "3000"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string first = FirstTitle(window);
    EXPECT_EQ(first, "whorlmap 1 1.2 8 20 --size 640x480 --sweeps 3000");
    const PngImage before = Headless(first);
    EXPECT_EQ(ShowsAfterAWhile(window, before), 0);

    const int column = 150, row = 120;
    Click(window, column, row);
    const std::string title = TitleAfter(window, first);
    const std::string start =
        Shortest(-8.0 + (column + 0.5) * (16.0 / 638)) + "," + Shortest(8.0 - (row + 0.5) * (16.0 / 478));
    EXPECT_EQ(title, "whorlmap 1 1.2 8 20 --orbit " + start + " --size 640x480 --sweeps 3000");
    const PngImage after = Headless(title);
    EXPECT_NE(after.pixels, before.pixels) << "the orbit draws something";
    EXPECT_EQ(ShowsAfterAWhile(window, after), 0);

    Press(window, "q");
    const auto outcome = program.Wait(3s);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
}

// A drag zooms into the rectangle; the title's recipe draws what the window shows.
TEST_F(ExploreWindowTest, ADragZoomsAndTheTitleDrawsTheZoomedPicture)
{
    Whorlmap program({"--explore", "3", "1.3", "8", "24", "--sweeps", "5000"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string first = FirstTitle(window);
    Drag(window, 200, 150, 300, 170);
    const std::string zoomed = TitleAfter(window, first);
    EXPECT_EQ(zoomed.rfind("whorlmap 3 1.3 8 24 --view ", 0), 0u) << zoomed;
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(zoomed)), 0);

    // The wheel zooms about the pointer, a right drag pans, and Backspace
    // takes each back.
    Run("xdotool mousemove --sync --window " + std::to_string(window) + " " + std::to_string(At(320)) + " " +
        std::to_string(At(240)) + " click 4");
    const std::string wheeled = TitleAfter(window, zoomed);
    EXPECT_NE(wheeled.find(" --view "), std::string::npos);
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(wheeled)), 0);
    Drag(window, 300, 200, 340, 180, 3);
    const std::string panned = SettledTitleAfter(window, wheeled);
    EXPECT_NE(panned, wheeled);
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(panned)), 0);
    Press(window, "BackSpace");
    EXPECT_EQ(TitleAfter(window, panned), wheeled);
    Press(window, "BackSpace");
    EXPECT_EQ(TitleAfter(window, wheeled), zoomed);
    Press(window, "r");
    EXPECT_EQ(TitleAfter(window, zoomed), first) << "r returns to the first view";
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(first)), 0);

    Press(window, "Escape");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// s saves what the frame holds, without the help card or the status line
// over it, and its Title draws the same file again, byte for byte.
TEST_F(ExploreWindowTest, SWritesAPictureThatItsTitleDrawsAgain)
{
    const std::string folder = testing_support::TempDir();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Whorlmap program({"--explore", "2", "0.8", "3", "17", "--orbit", "0.5,-0.25", "--sweeps", "20000"});
    ASSERT_EQ(chdir(here), 0);
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    FirstTitle(window);
    const PngImage drawn = Headless("whorlmap 2 0.8 3 17 --orbit 0.5,-0.25 --size 640x480 --sweeps 20000");
    EXPECT_EQ(ShowsAfterAWhile(window, drawn), 0);
    Press(window, "h Tab");
    // The card lies over the middle of the window and the status line over
    // the bottom rows; the rest of the picture shows as it is.
    const auto laid = std::chrono::steady_clock::now() + 3s;
    while (DifferencesIn(window, drawn, 200, 200, 240, 80) == 0 && std::chrono::steady_clock::now() < laid)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(DifferencesIn(window, drawn, 200, 200, 240, 80), 240 * 80 / 2) << "the help card";
    EXPECT_GT(DifferencesIn(window, drawn, 0, kHeight - 20, kWidth, 20), 1000) << "the status line";
    EXPECT_EQ(DifferencesIn(window, drawn, 490, 20, 150, 120), 0) << "beside both, the picture";
    Press(window, "s");
    const std::string saved = folder + "/whorlmap-001.png";
    PngImage picture;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!testing_support::ReadPng(saved, picture) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(picture.width, kWidth);
    const std::string recipe = picture.text["Title"];
    EXPECT_EQ(recipe.rfind("whorlmap 2 0.8 3 17 --orbit 0.5,-0.25 --size 640x480 --sweeps ", 0), 0u) << recipe;
    EXPECT_EQ(recipe, "whorlmap 2 0.8 3 17 --orbit 0.5,-0.25 --size 640x480 --sweeps 20000");
    EXPECT_EQ(picture.pixels, drawn.pixels) << "only the picture, nothing laid over it";
    const auto named = std::chrono::steady_clock::now() + 3s;
    while (DifferencesIn(window, drawn, 0, 0, 8 * 24, 14) == 0 && std::chrono::steady_clock::now() < named)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(DifferencesIn(window, drawn, 0, 0, 8 * 24, 14), 100) << "the saved name at the top";
    std::string again;
    Headless(recipe, &again);
    EXPECT_EQ(again, testing_support::Slurp(saved)) << "the same file, byte for byte";

    Press(window, "s");
    const auto second = std::chrono::steady_clock::now() + 5s;
    while (!testing_support::FileExists(folder + "/whorlmap-002.png") && std::chrono::steady_clock::now() < second)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(testing_support::FileExists(folder + "/whorlmap-002.png")) << "a new name for each picture";
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// d draws the view as density and back: the title says so, the window
// shows the pixels its recipe writes, and s saves that RGB picture.
TEST_F(ExploreWindowTest, DSwitchesToDensityAndBackAndSSavesWhatItShows)
{
    const std::string folder = testing_support::TempDir();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Whorlmap program({"--explore", "2", "0.8", "3", "40", "--sweeps", "3000", "--colours", "plasma", "--render", "density"});
    ASSERT_EQ(chdir(here), 0);
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string density = "whorlmap 2 0.8 3 40 --size 640x480 --sweeps 3000 --render density --colours plasma";
    std::string title = FirstTitle(window);
    EXPECT_EQ(title, density);
    const PngImage drawn = Headless(density);
    EXPECT_EQ(drawn.colourType, 2);
    EXPECT_EQ(ShowsAfterAWhile(window, drawn), 0);
    Press(window, "s");
    const std::string saved = folder + "/whorlmap-001.png";
    PngImage picture;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!testing_support::ReadPng(saved, picture) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(picture.text["Title"], density);
    EXPECT_EQ(picture.pixels, drawn.pixels);

    Press(window, "d");
    title = TitleAfter(window, title);
    EXPECT_EQ(title, "whorlmap 2 0.8 3 40 --size 640x480 --sweeps 3000");
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(title)), 0) << "the last orbits' colours again";
    Press(window, "d");
    EXPECT_EQ(TitleAfter(window, title), density);
    EXPECT_EQ(ShowsAfterAWhile(window, drawn), 0);
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// The arrows change a by 0.01, with Shift by 0.001; 1 to 4 choose the map,
// + and - the orbits. Keys that end a picture or start the demo's next one
// do neither here.
TEST_F(ExploreWindowTest, KeysChangeTheRecipeAndNeverReachTheOtherModes)
{
    Whorlmap program({"--explore", "--sweeps", "200"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    std::string title = FirstTitle(window);
    const double a = 1.2;
    const struct {
        const char* keys;
        std::string title;
    } steps[] = {
        {"Right", "whorlmap 1 " + Shortest(a + 0.01) + " 8 20"},
        {"shift+Left", "whorlmap 1 " + Shortest(a + 0.01 - 0.001) + " 8 20"},
        {"Down", "whorlmap 1 " + Shortest(a + 0.01 - 0.001 - 0.01) + " 8 20"},
        {"3", "whorlmap 3 " + Shortest(a + 0.01 - 0.001 - 0.01) + " 8 20"},
        {"plus", "whorlmap 3 " + Shortest(a + 0.01 - 0.001 - 0.01) + " 8 21"},
        {"BackSpace", "whorlmap 3 " + Shortest(a + 0.01 - 0.001 - 0.01) + " 8 20"},
        {"minus", "whorlmap 3 " + Shortest(a + 0.01 - 0.001 - 0.01) + " 8 19"},
    };
    for (const auto& step : steps) {
        Press(window, step.keys);
        title = TitleAfter(window, title);
        EXPECT_EQ(title, step.title + " --size 640x480 --sweeps 200") << step.keys;
    }
    const PngImage picture = Headless(title);
    EXPECT_EQ(ShowsAfterAWhile(window, picture), 0);
    Press(window, "a x Return space F2 Q");
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(CurrentTitle(window), title);
    Press(window, "q");
    const auto outcome = program.Wait(3s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}

// e opens a formula field over the picture: Enter draws the formula, one
// that does not read keeps the picture and the field says why, Esc closes
// the field without leaving, and 1 to 4 go back to the maps' own functions.
TEST_F(ExploreWindowTest, EDrawsTheFormulaTypedInItsField)
{
    Whorlmap program({"--explore", "1", "0.3", "1.5", "30", "--sweeps", "3000"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string first = FirstTitle(window);
    EXPECT_EQ(first, "whorlmap 1 0.3 1.5 30 --size 640x480 --sweeps 3000");
    Press(window, "e");
    Type(window, "x^2 - x/4");
    Press(window, "Return");
    const std::string title = TitleAfter(window, first);
    EXPECT_EQ(title, "whorlmap 1 0.3 1.5 30 --f 'x^2 - x/4' --size 640x480 --sweeps 3000");
    const PngImage drawn = Headless(title);
    EXPECT_EQ(ShowsAfterAWhile(window, drawn), 0) << "the formula's picture, the field gone";

    // The field opens on the formula drawn; the last character goes.
    Press(window, "e BackSpace");
    Type(window, "sinh(x)");
    Press(window, "Return");
    const auto shown = std::chrono::steady_clock::now() + 3s;
    while (DifferencesIn(window, drawn, 0, 0, kWidth, 24) < 200 && std::chrono::steady_clock::now() < shown)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(DifferencesIn(window, drawn, 0, 0, kWidth, 24), 200) << "the field and its message";
    EXPECT_EQ(DifferencesIn(window, drawn, 0, 40, kWidth, kHeight - 40), 0) << "below them, the picture as it was";
    EXPECT_EQ(CurrentTitle(window), title);
    Press(window, "Escape");
    EXPECT_EQ(ShowsAfterAWhile(window, drawn), 0) << "Esc closes the field";
    EXPECT_TRUE(program.Running()) << "Esc in the field does not leave";
    EXPECT_EQ(CurrentTitle(window), title);

    Press(window, "2");
    EXPECT_EQ(TitleAfter(window, title), "whorlmap 2 0.3 1.5 30 --size 640x480 --sweeps 3000");
    Press(window, "BackSpace");
    EXPECT_EQ(TitleAfter(window, "whorlmap 2 0.3 1.5 30 --size 640x480 --sweeps 3000"), title) << "undone";
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// A window of another shape than the picture shows it letterboxed: a click
// on a bar is beside the picture and starts nothing, a click on the picture
// finds its pixel between the bars.
TEST_F(ExploreWindowTest, AClickOnALetterboxBarStartsNothing)
{
    Whorlmap program({"--explore", "--sweeps", "3000"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string first = FirstTitle(window);
    const int width = 1280, height = 1000;  // 640x480 doubled, with 20 rows of bar above and below
    Run("xdotool windowsize --sync " + std::to_string(window) + " " + std::to_string(width) + " " +
        std::to_string(height));
    const int factor = std::min(width / kWidth, height / kHeight);
    const int left = (width - kWidth * factor) / 2, top = (height - kHeight * factor) / 2;
    ASSERT_GT(top, 0);
    const auto click = [&](int x, int y) {
        Run("xdotool mousemove --sync --window " + std::to_string(window) + " " + std::to_string(x) + " " +
            std::to_string(y) + " click 1");
    };
    // Let the window show itself in its new size before the clicks.
    std::this_thread::sleep_for(300ms);
    click(width / 2, top / 2);
    click(width / 3, height - 1 - top / 2);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(CurrentTitle(window), first) << "no orbit from the bars";
    const int column = 150, row = 120;
    click(left + column * factor + factor / 2, top + row * factor + factor / 2);
    const std::string start =
        Shortest(-8.0 + (column + 0.5) * (16.0 / 638)) + "," + Shortest(8.0 - (row + 0.5) * (16.0 / 478));
    EXPECT_EQ(TitleAfter(window, first), "whorlmap 1 1.2 8 20 --orbit " + start + " --size 640x480 --sweeps 3000");
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// Without --explore the mouse does nothing: the picture is the four numbers' own.
TEST_F(ExploreWindowTest, WithoutExploreTheMouseDoesNothing)
{
    Whorlmap program({"1", "1.2", "8", "20", "--sweeps", "3000"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string title = FirstTitle(window);
    EXPECT_EQ(title, "whorlmap 1 1.2 8 20 --sweeps 3000");
    // A pixel no other test clicks: xdotool's --sync waits long for a move
    // to where the pointer already is.
    Click(window, 160, 130);
    Drag(window, 200, 150, 300, 170);
    Click(window, 320, 240, 4);
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(program.Running()) << "a click is no keystroke";
    EXPECT_EQ(CurrentTitle(window), title);
    EXPECT_EQ(ShowsAfterAWhile(window, Headless("whorlmap 1 1.2 8 20 --size 640x480 --sweeps 3000")), 0);
    Press(window, "x");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

}  // namespace
