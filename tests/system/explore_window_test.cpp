// --explore with the real binary in a real window: runs under its own X
// server (xvfb-run), clicks, drags and types with xdotool, and compares what
// the window shows with the same recipe drawn headless.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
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

// A film explore wrote (RecordFilm): its path, and the two views' recipes.
struct ExploredFilm {
    std::string path, first, last;
};

class ExploreWindowTest : public testing_support::ProgramWindowTest {
protected:
    // The explorer started with args in a folder of its own, f pressed, a
    // moved two steps and f pressed again, then left: the film called name
    // there once it is written (no path if it never is).
    ExploredFilm RecordFilm(const std::vector<std::string>& args, const std::string& name, std::chrono::seconds wait);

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

    // Shows the help and hides it again, which takes the "h: help" hint
    // off the picture for good.
    void DismissHint(Window window) { Press(window, "h h"); }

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

    // The window's colours at every frame pixel's centre, row by row.
    std::vector<unsigned long> Shown(Window window)
    {
        std::vector<unsigned long> colours;
        XImage* image = XGetImage(display_, window, 0, 0, kWidth * factor_, kHeight * factor_, AllPlanes, ZPixmap);
        if (image == nullptr)
            return colours;
        colours.reserve(static_cast<std::size_t>(kWidth) * kHeight);
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column)
                colours.push_back(XGetPixel(image, At(column), At(row)) & 0xFFFFFF);
        XDestroyImage(image);
        return colours;
    }

    // Clicks at each (column, row) in one go.
    void Clicks(Window window, const std::vector<std::pair<int, int>>& at)
    {
        std::string command = "xdotool";
        for (const auto& [column, row] : at)
            command += " mousemove --sync --window " + std::to_string(window) + " " + std::to_string(At(column)) +
                       " " + std::to_string(At(row)) + " click 1";
        Run(command);
    }

    int factor_ = 1;
};

// The processor time the process has had, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stol(field);
        if (i == 15)
            system = std::stol(field);
    }
    return user + system;
}

// The process's resident memory in kB.
long ResidentKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The --orbit start of the last click in a recipe.
std::string LastStart(const std::string& recipe)
{
    const std::size_t at = recipe.rfind("--orbit ");
    if (at == std::string::npos)
        return "";
    return Words(recipe.substr(at))[1];
}

// A click starts an orbit at the centre of the pixel under the pointer: the
// window then shows, pixel for pixel, what --orbit draws headless.
TEST_F(ExploreWindowTest, AClickStartsTheOrbitThatOrbitDraws)
{
    Whorlmap program({"--explore", "--sweeps", "3000"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string first = FirstTitle(window);
    DismissHint(window);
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
    DismissHint(window);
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
    DismissHint(window);
    const PngImage drawn = Headless("whorlmap 2 0.8 3 17 --orbit 0.5,-0.25 --size 640x480 --sweeps 20000");
    EXPECT_EQ(ShowsAfterAWhile(window, drawn), 0);
    Press(window, "h Tab");
    // The card lies over the middle of the window and the status line over
    // the bottom rows; the rest of the picture shows as it is.
    const auto laid = std::chrono::steady_clock::now() + 3s;
    while ((DifferencesIn(window, drawn, 200, 200, 240, 80) == 0 ||
            DifferencesIn(window, drawn, 0, kHeight - 20, kWidth, 20) == 0) &&
           std::chrono::steady_clock::now() < laid)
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

ExploredFilm ExploreWindowTest::RecordFilm(const std::vector<std::string>& args, const std::string& name,
                                           std::chrono::seconds wait)
{
    ExploredFilm film;
    const std::string folder = testing_support::TempDir();
    char here[4096];
    EXPECT_NE(getcwd(here, sizeof here), nullptr);
    EXPECT_EQ(chdir(folder.c_str()), 0);
    Whorlmap program(args);
    EXPECT_EQ(chdir(here), 0);
    const Window window = FindWindow();
    EXPECT_NE(window, 0u);
    film.first = FirstTitle(window);
    Press(window, "f Right Right");
    film.last = SettledTitleAfter(window, film.first);
    EXPECT_NE(film.last, film.first);
    Press(window, "f");
    const std::string path = folder + "/" + name;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!testing_support::FileExists(path) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(testing_support::FileExists(path)) << path;
    if (testing_support::FileExists(path))
        film.path = path;
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
    return film;
}

// f marks where a film starts and a second f writes it, from that view to
// the view then, as a GIF here whose first and last frames are the two
// views' pictures.
TEST_F(ExploreWindowTest, FThenFAgainWritesTheFilmBetweenTheTwoViews)
{
    const ExploredFilm film =
        RecordFilm({"--explore", "1", "1.2", "8", "20", "--sweeps", "500"}, "whorlmap-film-001.gif", 30s);
    ASSERT_FALSE(film.path.empty());
    int error = 0;
    GifFileType* gif = DGifOpenFileName(film.path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_GE(gif->ImageCount, 2);
    const auto frame = [&](int i) {
        const SavedImage& image = gif->SavedImages[i];
        return std::vector<std::uint8_t>(image.RasterBits, image.RasterBits + kWidth * kHeight);
    };
    EXPECT_EQ(frame(0), Headless(film.first).pixels) << film.first;
    EXPECT_EQ(frame(gif->ImageCount - 1), Headless(film.last).pixels) << film.last;
    DGifCloseFile(gif, &error);
}

// In a density view the film is a WebM, whose first and last frames are
// the two views' density pictures within the colours' rounding to YUV.
TEST_F(ExploreWindowTest, FThenFAgainInADensityViewWritesAWebm)
{
    const ExploredFilm film = RecordFilm({"--explore", "1", "1.2", "8", "20", "--sweeps", "500", "--render", "density"},
                                         "whorlmap-film-001.webm", 90s);
    ASSERT_FALSE(film.path.empty());
    const std::string raw = film.path + ".rgb";
    const std::string command =
        "ffmpeg -v error -y -i '" + film.path + "' -f rawvideo -pix_fmt rgb24 '" + raw + "' </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t samples = std::size_t{kWidth} * kHeight * 3;
    ASSERT_GE(bytes.size(), 2 * samples);
    ASSERT_EQ(bytes.size() % samples, 0u);
    const auto psnr = [&](std::size_t frame, const PngImage& wanted) {
        EXPECT_EQ(wanted.pixels.size(), samples);
        double squares = 0;
        for (std::size_t i = 0; i < samples && i < wanted.pixels.size(); ++i) {
            const double d = static_cast<std::uint8_t>(bytes[frame * samples + i]) - wanted.pixels[i];
            squares += d * d;
        }
        return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * samples / squares);
    };
    EXPECT_GE(psnr(0, Headless(film.first)), 40.0) << film.first;
    EXPECT_GE(psnr(bytes.size() / samples - 1, Headless(film.last)), 40.0) << film.last;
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
    DismissHint(window);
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

// The hits of each pixel of a density recipe's first `sweeps` sweeps, row by
// row, from the --counts file the recipe writes headless.
std::vector<std::uint32_t> HitsOfFirstSweeps(const std::string& recipe, int sweeps)
{
    std::vector<std::string> words = Words(recipe);
    words.erase(words.begin());
    const auto at = std::find(words.begin(), words.end(), "--sweeps");
    EXPECT_NE(at, words.end()) << recipe;
    if (at == words.end())
        return {};
    *std::next(at) = std::to_string(sweeps);
    const std::string dir = testing_support::TempDir();
    words.insert(words.end(), {"--output", dir + "/p.png", "--counts", dir + "/c.npy", "--quiet"});
    const auto outcome = testing_support::RunWhorlmap(words);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    // A .npy file of version 1: its header's length at bytes 8 and 9, the
    // little-endian counts after it.
    const std::string file = testing_support::Slurp(dir + "/c.npy");
    if (file.size() < 10)
        return {};
    const std::size_t start = 10 + (static_cast<unsigned char>(file[8]) | static_cast<unsigned char>(file[9]) << 8);
    std::vector<std::uint32_t> hits;
    for (std::size_t i = start; i + 4 <= file.size(); i += 4)
        hits.push_back(static_cast<std::uint32_t>(static_cast<unsigned char>(file[i])) |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(file[i + 1])) << 8 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(file[i + 2])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(file[i + 3])) << 24);
    return hits;
}

// A density view keeps to --speed as the default view does. Entered with d,
// a second later it lights no pixel that the recipe's first sweeps, as many
// as were due by then, leave dark; drawn unpaced, all its sweeps would be
// there at once. The sweeps due are reckoned from the clock before the key
// and after the look, so a busy machine only makes the bound looser. It
// ends on its recipe's very pixels.
TEST_F(ExploreWindowTest, ADensityViewKeepsToTheSpeed)
{
    constexpr int kSpeed = 20, kSweeps = 100;
    Whorlmap program({"--explore", "2", "0.8", "3", "100", "--sweeps", std::to_string(kSweeps), "--speed",
                      std::to_string(kSpeed), "--render", "density"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string density = "whorlmap 2 0.8 3 100 --size 640x480 --sweeps 100 --render density";
    std::string title = FirstTitle(window);
    EXPECT_EQ(title, density);
    DismissHint(window);
    Press(window, "d");
    title = TitleAfter(window, title);
    EXPECT_EQ(title, "whorlmap 2 0.8 3 100 --size 640x480 --sweeps 100");
    const auto pressed = std::chrono::steady_clock::now();
    Press(window, "d");
    EXPECT_EQ(TitleAfter(window, title), density);
    std::this_thread::sleep_for(1s);
    const std::vector<unsigned long> early = Shown(window);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    const int due = std::min(kSweeps, static_cast<int>(seconds * kSpeed) + 1);
    const std::vector<std::uint32_t> hits = HitsOfFirstSweeps(density, due);
    ASSERT_EQ(hits.size(), early.size());
    int beyond = 0;
    for (std::size_t i = 0; i < early.size(); ++i)
        beyond += early[i] != 0 && hits[i] == 0;
    EXPECT_EQ(beyond, 0) << "pixels lit by sweeps after the " << due << " due in " << seconds << " s";
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(density), 30s), 0);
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
    DismissHint(window);
    // a steps in decimal: 1.2 + 0.01 - 0.001 is 1.209, not its binary sum.
    const struct {
        const char* keys;
        std::string title;
    } steps[] = {
        {"Right", "whorlmap 1 1.21 8 20"},
        {"shift+Left", "whorlmap 1 1.209 8 20"},
        {"Down", "whorlmap 1 1.199 8 20"},
        {"3", "whorlmap 3 1.199 8 20"},
        {"plus", "whorlmap 3 1.199 8 21"},
        {"BackSpace", "whorlmap 3 1.199 8 20"},
        {"minus", "whorlmap 3 1.199 8 19"},
    };
    for (const auto& step : steps) {
        Press(window, step.keys);
        title = TitleAfter(window, title);
        EXPECT_EQ(title, step.title + " --size 640x480 --sweeps 200") << step.keys;
    }
    const PngImage picture = Headless(title);
    EXPECT_EQ(ShowsAfterAWhile(window, picture), 0);
    Press(window, "x Return space F2 Q");
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(program.Running());
    EXPECT_EQ(CurrentTitle(window), title);
    Press(window, "q");
    const auto outcome = program.Wait(3s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}

// l colours the orbits by their exponents, as the recipe then says; p lays
// the periodic orbits' markers over the picture, in white, and takes them
// away again, leaving the picture as it was.
TEST_F(ExploreWindowTest, LColoursByExponentAndPMarksThePeriodicOrbitsOverThePicture)
{
    Whorlmap program({"--explore", "--sweeps", "2000"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string first = FirstTitle(window);
    DismissHint(window);
    Press(window, "l");
    const std::string coloured = TitleAfter(window, first);
    EXPECT_EQ(coloured, "whorlmap 1 1.2 8 20 --colour lyapunov --size 640x480 --sweeps 2000");
    const PngImage picture = Headless(coloured);
    ASSERT_EQ(ShowsAfterAWhile(window, picture), 0);
    Press(window, "p");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int marked = 0;
    while ((marked = Differences(window, picture)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(marked, 0) << "the markers lie over the picture";
    EXPECT_EQ(CurrentTitle(window), coloured);
    Press(window, "p");
    EXPECT_EQ(ShowsAfterAWhile(window, picture), 0) << "and go with the next p";
    Press(window, "l");
    EXPECT_EQ(TitleAfter(window, coloured), first);
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// e opens a formula field over the picture: Enter draws the formula (which
// l colours by exponents), one that does not read keeps the picture and the
// field says why, Esc closes
// the field without leaving, and 1 to 4 go back to the maps' own functions.
TEST_F(ExploreWindowTest, EDrawsTheFormulaTypedInItsField)
{
    Whorlmap program({"--explore", "1", "0.3", "1.5", "30", "--sweeps", "3000"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string first = FirstTitle(window);
    DismissHint(window);
    EXPECT_EQ(first, "whorlmap 1 0.3 1.5 30 --size 640x480 --sweeps 3000");
    Press(window, "e");
    Type(window, "x^2 - x/4");
    Press(window, "Return");
    const std::string title = TitleAfter(window, first);
    EXPECT_EQ(title, "whorlmap 1 0.3 1.5 30 --f 'x^2 - x/4' --size 640x480 --sweeps 3000");
    const PngImage drawn = Headless(title);
    EXPECT_EQ(ShowsAfterAWhile(window, drawn), 0) << "the formula's picture, the field gone";

    // l colours the formula's orbits by their exponents too, and l again takes the colours away.
    Press(window, "l");
    const std::string coloured = TitleAfter(window, title);
    EXPECT_EQ(coloured, "whorlmap 1 0.3 1.5 30 --f 'x^2 - x/4' --colour lyapunov --size 640x480 --sweeps 3000");
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(coloured)), 0) << "the formula's picture by exponents";
    Press(window, "l");
    EXPECT_EQ(TitleAfter(window, coloured), title);
    EXPECT_EQ(ShowsAfterAWhile(window, drawn), 0);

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

// A picture with --marks shows, once its sweeps are drawn, what the file
// of its recipe holds.
TEST_F(ExploreWindowTest, MarksGoIntoAWindowsPictureOnceItsSweepsAreDrawn)
{
    const std::vector<std::string> words = {"1", "1.2", "8", "20", "--sweeps", "3000", "--colour", "lyapunov",
                                            "--legend", "--periodic", "6", "--marks"};
    Whorlmap program(words);
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    std::string recipe = "whorlmap";
    for (const std::string& word : words)
        recipe += " " + word;
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(recipe)), 0);
    Press(window, "x");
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
    DismissHint(window);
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
    // A starved machine has been seen to take its time over closing the
    // window; the deadline is generous, and a failure says how it ended.
    const testing_support::Outcome end = program.Wait(10s);
    EXPECT_EQ(end.exitCode, 0) << testing_support::Describe(end);
}

// Every clicked orbit is seen: the eleventh, drawn after 20 diagonal orbits
// in orbit 31's place, which the diagonal colours would make black, lights
// its pixels. A view may have no diagonal orbits at all, from the command
// line or by -, and its clicked orbits are then drawn alone.
TEST_F(ExploreWindowTest, EveryClickedOrbitIsSeenAndMayStandAlone)
{
    {
        Whorlmap program({"--explore", "--sweeps", "3000"});
        const Window window = FindWindow();
        ASSERT_NE(window, 0u);
        std::string title = FirstTitle(window);
        DismissHint(window);
        for (int i = 0; i < 10; ++i) {
            Click(window, 60 + 47 * i, 400 - 23 * i);
            title = TitleAfter(window, title);
        }
        Click(window, 151, 121);
        title = TitleAfter(window, title);
        EXPECT_EQ(ShowsAfterAWhile(window, Headless(title)), 0);
        const std::string eleventh = LastStart(title);
        ASSERT_FALSE(eleventh.empty()) << title;
        const PngImage alone = Headless("whorlmap 1 1.2 8 0 --orbit " + eleventh + " --size 640x480 --sweeps 3000");
        const std::vector<unsigned long> shown = Shown(window);
        ASSERT_EQ(shown.size(), alone.pixels.size());
        int drawn = 0, lit = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (alone.pixels[i] != 0) {
                ++drawn;
                lit += shown[i] != 0;
            }
        EXPECT_GT(drawn, 100) << eleventh;
        EXPECT_GT(lit, drawn * 95 / 100) << "the eleventh orbit's pixels are lit";
        Press(window, "q");
        EXPECT_EQ(program.Wait(3s).exitCode, 0);
    }
    Whorlmap program({"--explore", "1", "1.2", "8", "0", "--orbit", "0.5,0.5", "--sweeps", "3000"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    std::string title = FirstTitle(window);
    DismissHint(window);
    EXPECT_EQ(title, "whorlmap 1 1.2 8 0 --orbit 0.5,0.5 --size 640x480 --sweeps 3000");
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(title)), 0);
    Press(window, "plus");
    title = TitleAfter(window, title);
    EXPECT_EQ(title, "whorlmap 1 1.2 8 1 --orbit 0.5,0.5 --size 640x480 --sweeps 3000");
    Press(window, "minus");
    title = TitleAfter(window, title);
    EXPECT_EQ(title, "whorlmap 1 1.2 8 0 --orbit 0.5,0.5 --size 640x480 --sweeps 3000");
    Press(window, "minus");
    Click(window, 149, 119);
    title = TitleAfter(window, title);
    EXPECT_EQ(title.rfind("whorlmap 1 1.2 8 0 --orbit 0.5,0.5 --orbit ", 0), 0u) << "- stops at none: " << title;
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(title)), 0);
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// A click while the picture is drawn adds the orbit to what is there: no
// pixel drawn before goes dark, and the new orbit, in the first clicked
// orbit's yellow, is drawn at once. On leaving, the last view's recipe is
// printed.
TEST_F(ExploreWindowTest, AClickKeepsWhatWasDrawn)
{
    Whorlmap program({"--explore", "1", "1.2", "8", "10", "--sweeps", "40000", "--speed", "4000"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    const std::string first = FirstTitle(window);
    DismissHint(window);
    std::this_thread::sleep_for(1s);
    const std::vector<unsigned long> before = Shown(window);
    Click(window, 153, 122);
    const std::string title = TitleAfter(window, first);
    ASSERT_NE(title, first);
    const std::vector<unsigned long> after = Shown(window);
    ASSERT_EQ(before.size(), after.size());
    int drawn = 0, kept = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != 0) {
            ++drawn;
            kept += after[i] != 0;
        }
    EXPECT_GT(drawn, 2000);
    EXPECT_EQ(kept, drawn) << "nothing drawn before the click was wiped";
    const unsigned long yellow = Headless(first).palette[14];
    int added = 0;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (added < 50 && std::chrono::steady_clock::now() < deadline) {
        const std::vector<unsigned long> now = Shown(window);
        added = static_cast<int>(std::count(now.begin(), now.end(), yellow));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(added, 50) << "the clicked orbit is drawn with the picture";
    EXPECT_TRUE(program.Running()) << "the budget is not yet drawn";
    Press(window, "q");
    const auto outcome = program.Wait(3s);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, title + "\n") << "the last view's recipe on standard output";
}

// Once its budget of sweeps is drawn the view rests, using next to no
// processor time, and shows exactly what its recipe draws, orbits clicked
// on the way included: s saves the same file, byte for byte, as --output.
TEST_F(ExploreWindowTest, AViewStopsAtItsBudgetAsItsRecipeDrawsIt)
{
    const std::string folder = testing_support::TempDir();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Whorlmap program({"--explore", "2", "0.8", "3", "30", "--sweeps", "6000", "--speed", "3000"});
    ASSERT_EQ(chdir(here), 0);
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    std::string title = FirstTitle(window);
    DismissHint(window);
    std::this_thread::sleep_for(500ms);
    Click(window, 200, 200);
    title = TitleAfter(window, title);
    std::this_thread::sleep_for(300ms);
    Click(window, 400, 300);
    title = TitleAfter(window, title);
    EXPECT_EQ(title.rfind("whorlmap 2 0.8 3 30 --orbit ", 0), 0u) << title;
    std::string file;
    const PngImage recipe = Headless(title, &file);
    EXPECT_EQ(ShowsAfterAWhile(window, recipe, 10s), 0);
    std::this_thread::sleep_for(300ms);
    const long start = CpuTicks(program.Pid());
    std::this_thread::sleep_for(1s);
    const long rested = CpuTicks(program.Pid()) - start;
    EXPECT_LE(rested * 20, sysconf(_SC_CLK_TCK)) << "no more than 5% of a processor once the budget is drawn";
    Press(window, "s");
    PngImage saved;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!testing_support::ReadPng(folder + "/whorlmap-001.png", saved) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(saved.text["Title"], title);
    EXPECT_EQ(testing_support::Slurp(folder + "/whorlmap-001.png"), file) << "the recipe's --output, byte for byte";
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// The status line takes two lines, however many orbits are clicked: the
// recipe on it is shortened, and whole in the title.
TEST_F(ExploreWindowTest, TheStatusLineStaysTwoLinesAfterFiftyClicks)
{
    Whorlmap program({"--explore", "--sweeps", "200"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    std::string title = FirstTitle(window);
    DismissHint(window);
    Press(window, "Tab");
    for (int batch = 0; batch < 5; ++batch) {
        std::vector<std::pair<int, int>> at;
        for (int i = 0; i < 10; ++i)
            at.emplace_back(40 + 11 * (batch * 10 + i), 60 + 7 * (batch * 10 + i));
        Clicks(window, at);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        std::size_t clicks = 0;
        while (clicks < 10u * (batch + 1) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            title = CurrentTitle(window);
            clicks = 0;
            for (std::size_t p = title.find("--orbit "); p != std::string::npos; p = title.find("--orbit ", p + 1))
                ++clicks;
        }
        ASSERT_EQ(clicks, 10u * (batch + 1)) << title;
    }
    const PngImage picture = Headless(title);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int top = 0, rows = 0;
    do {
        std::this_thread::sleep_for(100ms);
        const std::vector<unsigned long> shown = Shown(window);
        ASSERT_EQ(shown.size(), picture.pixels.size());
        top = kHeight;
        rows = 0;
        for (int row = 0; row < kHeight; ++row) {
            bool differs = false;
            for (int column = 0; column < kWidth; ++column) {
                const std::size_t i = static_cast<std::size_t>(row) * kWidth + column;
                differs = differs || shown[i] != picture.palette[picture.pixels[i]];
            }
            if (differs) {
                top = std::min(top, row);
                ++rows;
            }
        }
    } while ((top < kHeight - 24 || rows < 10) && std::chrono::steady_clock::now() < deadline);
    EXPECT_GE(rows, 10) << "the status line is shown";
    EXPECT_GE(top, kHeight - 24) << "and two lines high, from row " << top;
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// Thirty presses of Shift+Up take a from 1.2 to 1.23, the decimal value.
TEST_F(ExploreWindowTest, ThirtyFineStepsOfAGiveItsDecimalValue)
{
    Whorlmap program({"--explore", "--sweeps", "100"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    std::string title = FirstTitle(window);
    DismissHint(window);
    for (const char* a : {"1.21", "1.22", "1.23"}) {
        std::string tenPresses = "--delay 20";
        for (int i = 0; i < 10; ++i)
            tenPresses += " shift+Up";
        Press(window, tenPresses);
        const std::string wanted = std::string("whorlmap 1 ") + a + " 8 20 --size 640x480 --sweeps 100";
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (title != wanted && std::chrono::steady_clock::now() < deadline)
            title = TitleAfter(window, title, 200ms);
        EXPECT_EQ(title, wanted);
    }
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// a, b, o and v open a field for a, the sweeps, a start and the view:
// Enter applies it, a bad value says what is wrong in the field, Esc
// closes the field without leaving.
TEST_F(ExploreWindowTest, TypedValuesApplyOnEnterAndEscCancelsThem)
{
    Whorlmap program({"--explore", "--sweeps", "100"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    std::string title = FirstTitle(window);
    DismissHint(window);
    const auto type = [&](const std::string& keys, const std::string& text) {
        Press(window, keys);
        if (!text.empty())
            Run("xdotool type --delay 20 -- '" + text + "'");
        Press(window, "Return");
    };
    const struct {
        const char* keys;  // the field's key and what clears its text
        const char* text;
        const char* title;
    } steps[] = {
        {"a BackSpace BackSpace BackSpace", "1.35", "whorlmap 1 1.35 8 20 --size 640x480 --sweeps 100"},
        {"b BackSpace BackSpace BackSpace", "250", "whorlmap 1 1.35 8 20 --size 640x480 --sweeps 250"},
        {"o", "0.5,-0.25", "whorlmap 1 1.35 8 20 --orbit 0.5,-0.25 --size 640x480 --sweeps 250"},
        {"v BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace", "-4,-3,4,3",
         "whorlmap 1 1.35 8 20 --view -4,-3,4,3 --orbit 0.5,-0.25 --size 640x480 --sweeps 250"},
    };
    for (const auto& step : steps) {
        type(step.keys, step.text);
        title = TitleAfter(window, title);
        EXPECT_EQ(title, step.title) << step.keys;
    }
    EXPECT_EQ(ShowsAfterAWhile(window, Headless(title)), 0);
    // A bad value: its message, in light red, at the top; nothing changes.
    const unsigned long red = Headless(title).palette[12];
    const auto reds = [&] {
        const std::vector<unsigned long> shown = Shown(window);
        return std::count(shown.begin(), shown.begin() + 40 * kWidth, red);
    };
    const auto inPicture = reds();
    type("a", "x");
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (reds() < inPicture + 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_GE(reds(), inPicture + 20) << "the field's message";
    EXPECT_EQ(CurrentTitle(window), title);
    Press(window, "Escape");
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(program.Running()) << "Esc closed the field only";
    EXPECT_EQ(reds(), inPicture);
    EXPECT_EQ(CurrentTitle(window), title);
    Press(window, "Escape");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// Backspace or u undoes, y redoes what was undone until the next change;
// Esc during a drag puts the view back and leaves nothing.
TEST_F(ExploreWindowTest, UndoRedoAndEscapeDuringADrag)
{
    Whorlmap program({"--explore", "--sweeps", "100"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    std::string title = FirstTitle(window);
    DismissHint(window);
    const std::string tail = " 8 20 --size 640x480 --sweeps 100";
    const struct {
        const char* keys;
        const char* a;
    } steps[] = {
        {"Right", "1.21"}, {"Right", "1.22"}, {"BackSpace", "1.21"}, {"y", "1.22"},
        {"u", "1.21"},     {"Left", "1.2"},
    };
    for (const auto& step : steps) {
        Press(window, step.keys);
        title = TitleAfter(window, title);
        EXPECT_EQ(title, std::string("whorlmap 1 ") + step.a + tail) << step.keys;
    }
    Press(window, "y");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(CurrentTitle(window), title) << "a change forgot what was undone";

    const std::string w = std::to_string(window);
    Run("xdotool mousemove --sync --window " + w + " " + std::to_string(At(300)) + " " + std::to_string(At(200)) +
        " mousedown 3 mousemove --sync --window " + w + " " + std::to_string(At(320)) + " " + std::to_string(At(190)) +
        " mousemove --sync --window " + w + " " + std::to_string(At(340)) + " " + std::to_string(At(180)));
    // The view follows each move; the last one has settled.
    const std::string panned = SettledTitleAfter(window, title);
    EXPECT_NE(panned.find(" --view "), std::string::npos) << panned;
    Press(window, "Escape");
    EXPECT_EQ(TitleAfter(window, panned), title) << "Esc puts the view back";
    Run("xdotool mousemove --sync --window " + w + " " + std::to_string(At(360)) + " " + std::to_string(At(170)) +
        " mouseup 3");
    std::this_thread::sleep_for(400ms);
    EXPECT_TRUE(program.Running()) << "Esc in a drag does not leave";
    EXPECT_EQ(CurrentTitle(window), title);
    Press(window, "BackSpace");
    EXPECT_EQ(TitleAfter(window, title), "whorlmap 1 1.21" + tail) << "the cancelled drag is no step to undo";
    Press(window, "Escape");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// The undo history of a view with 30000 starts shares them: 2000 notches
// of the wheel, each a step to undo, leave the memory about where it was.
TEST_F(ExploreWindowTest, UndoMemoryStaysSmallWithManyStarts)
{
    std::vector<std::string> args = {"--explore", "1", "1.2", "8", "1", "--sweeps", "10"};
    for (int i = 0; i < 30000; ++i) {
        args.push_back("--orbit");
        args.push_back(Shortest(-7.5 + (i % 300) * 0.05) + "," + Shortest(-7.5 + (i / 300) * 0.15));
    }
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer holds freed memory back for a while, which would count
    // here as memory kept: the program built with it frees at once.
    const char* const options = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           (std::string(options != nullptr ? options : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0")
               .c_str(),
           1);
#endif
    Whorlmap program(args);
    const Window window = FindWindow(20s);
    ASSERT_NE(window, 0u);
    std::string title = TitleAfter(window, "whorlmap", 20s);
    DismissHint(window);
    std::this_thread::sleep_for(500ms);
    const long before = ResidentKb(program.Pid());
    const std::string w = std::to_string(window);
    for (int batch = 0; batch < 40; ++batch) {
        Run("xdotool mousemove --sync --window " + w + " " + std::to_string(At(320 + batch)) + " " +
            std::to_string(At(240)) + " click --repeat 50 --delay 2 " + (batch % 2 == 0 ? "4" : "5"));
        title = TitleAfter(window, title, 10s);
    }
    std::this_thread::sleep_for(500ms);
    const long after = ResidentKb(program.Pid());
    std::printf("resident memory: %ld kB before the notches, %ld kB after\n", before, after);
    EXPECT_GT(before, 0);
    EXPECT_LT(after - before, 64 * 1024) << "kB more after the notches";
    Press(window, "q");
    EXPECT_EQ(program.Wait(20s).exitCode, 0);
}

// The wheel zooms in until doubles can no longer tell the pixels apart:
// there it stops and says so at the top, and the view stays what it was.
TEST_F(ExploreWindowTest, AZoomStopsAtThePrecisionOfDoubles)
{
    Whorlmap program({"--explore", "--view", "1,1,1.000000000002,1.0000000000015", "--sweeps", "100"});
    const Window window = FindWindow();
    ASSERT_NE(window, 0u);
    std::string title = FirstTitle(window);
    DismissHint(window);
    const std::string w = std::to_string(window);
    Run("xdotool mousemove --sync --window " + w + " " + std::to_string(At(321)) + " " + std::to_string(At(241)) +
        " click --repeat 30 --delay 30 4");
    std::this_thread::sleep_for(500ms);
    title = CurrentTitle(window);
    const std::size_t view = title.find("--view ");
    ASSERT_NE(view, std::string::npos) << title;
    double corners[4];
    std::istringstream in(Words(title.substr(view))[1]);
    for (double& corner : corners) {
        char comma;
        in >> corner;
        in >> comma;
    }
    const double pixel = (corners[2] - corners[0]) / (kWidth - 2);
    EXPECT_LT(pixel, 16 * 2.220446049250313e-16) << "zoomed in as far as it may: " << title;
    EXPECT_GE(pixel, 4 * 2.220446049250313e-16) << "and no further: " << title;
    const std::vector<unsigned long> shown = Shown(window);
    const PngImage picture = Headless(title);
    int message = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(20 * kWidth); ++i)
        message += shown[i] != picture.palette[picture.pixels[i]];
    EXPECT_GT(message, 50) << "the message at the top";
    Press(window, "q");
    EXPECT_EQ(program.Wait(3s).exitCode, 0);
}

// The help card and the status line are drawn in the window's own pixels:
// a small picture scaled up and a large one shrunk both show the card
// whole, inside the window, at least at the font's own size.
TEST_F(ExploreWindowTest, TheHelpCardIsWholeAndReadableAtEveryScale)
{
    for (const char* size : {"160x120", "2000x1500"}) {
        SCOPED_TRACE(size);
        // Ten orbits: none of them is drawn in the card's dark blue.
        Whorlmap program({"--explore", "1", "1.2", "8", "10", "--size", size, "--sweeps", "100"});
        XWindowAttributes attributes;
        const Window window = testing_support::FindWindow(display_, "whorlmap", 10s, &attributes);
        ASSERT_NE(window, 0u);
        TitleAfter(window, "whorlmap", 3s);
        Press(window, "h Tab");
        const int width = attributes.width, height = attributes.height;
        int left = width, right = -1, top = height, bottom = -1, ink = 0;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        do {
            std::this_thread::sleep_for(100ms);
            XImage* image = XGetImage(display_, window, 0, 0, width, height, AllPlanes, ZPixmap);
            ASSERT_NE(image, nullptr);
            left = width, right = -1, top = height, bottom = -1, ink = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const unsigned long rgb = XGetPixel(image, x, y) & 0xFFFFFF;
                    if (rgb == 0x0000AA) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                    ink += y >= height - 20 && rgb == 0xFFFFFF;
                }
            XDestroyImage(image);
            // A card drawn before the window told the program its size has
            // the picture's size and is drawn anew once the size arrives,
            // which on a slow machine can come after the key.
        } while ((right < 0 || ink == 0 || right >= width - 1 || bottom >= height - 1) &&
                 std::chrono::steady_clock::now() < deadline);
        ASSERT_GE(right, 0) << "the card is shown";
        EXPECT_GT(left, 0) << "the card lies inside the window";
        EXPECT_LT(right, width - 1);
        EXPECT_GT(top, 0);
        EXPECT_LT(bottom, height - 1);
        EXPECT_GE(right - left + 1, 40 * 8) << "forty columns of 8x8 letters, at least at their own size";
        EXPECT_GT(ink, 100) << "the status line's letters in the window's bottom rows";
        Press(window, "q");
        EXPECT_EQ(program.Wait(3s).exitCode, 0);
    }
}

}  // namespace
