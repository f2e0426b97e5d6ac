// The real binary in a real window: runs under its own X server (xvfb-run),
// looks at the screen through Xlib and presses real keys with xdotool.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../support/png_read.hpp"
#include "../support/process.hpp"
#include "../support/window_fixture.hpp"
#include "../support/x_display.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Whorlmap;
using Args = std::vector<std::string>;

class WindowTest : public testing_support::ProgramWindowTest {
protected:
    // The top-level window whose name starts with the prefix, waiting for it to appear.
    Window FindWindow(const std::string& prefix, std::chrono::milliseconds timeout = 10s)
    {
        return testing_support::FindWindow(display_, prefix, timeout);
    }

    // The window's title, once it is no longer the bare program name.
    std::string Title(Window window, std::chrono::milliseconds timeout = 2s)
    {
        return TitleAfter(window, "whorlmap", timeout);
    }

    // Counts the pixels of each colour in a rectangle of the window.
    std::map<unsigned long, int> Colours(Window window, int x, int y, int width, int height)
    {
        std::map<unsigned long, int> counts;
        XImage* image = XGetImage(display_, window, x, y, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return counts;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                ++counts[XGetPixel(image, col, row) & 0xFFFFFF];
        XDestroyImage(image);
        return counts;
    }

    // Every pixel of a rectangle of the window, row by row.
    std::vector<unsigned long> Pixels(Window window, int x, int y, int width, int height)
    {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(display_, window, x, y, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                pixels.push_back(XGetPixel(image, col, row) & 0xFFFFFF);
        XDestroyImage(image);
        return pixels;
    }

    // The picture of width x height pixels a window shows, each scaled to a
    // block: the top left pixel of each block, row by row.
    std::vector<unsigned long> ShownPicture(Window window, int width, int height)
    {
        const int factor = Geometry(window).width / width;
        const std::vector<unsigned long> shown = Pixels(window, 0, 0, width * factor, height * factor);
        if (factor < 1 || shown.size() != static_cast<std::size_t>(width) * factor * height * factor)
            return {};
        std::vector<unsigned long> picture;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.push_back(shown[static_cast<std::size_t>(y) * factor * width * factor + x * factor]);
        return picture;
    }

    // Waits for the window to take the size.
    bool WaitForSize(Window window, int width, int height)
    {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        for (;;) {
            const XWindowAttributes geometry = Geometry(window);
            if (geometry.width == width && geometry.height == height)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    XWindowAttributes Geometry(Window window)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        return attributes;
    }

    // What a window manager's close button sends.
    void AskToClose(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    static void Press(Window window, const std::string& key)
    {
        const std::string command =
            "xdotool windowfocus --sync " + std::to_string(window) + " key " + key;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

};

// The pixels of the 8-bit RGB PNG the picture writes, as 0xRRGGBB, row by
// row; none where it writes none.
std::vector<unsigned long> FilePixels(const Args& picture)
{
    const std::string file = testing_support::TempDir() + "/d.png";
    Args toFile = picture;
    toFile.insert(toFile.end(), {"--output", file});
    testing_support::PngImage image;
    if (testing_support::RunWhorlmap(toFile).exitCode != 0 || !testing_support::ReadPng(file, image))
        return {};
    std::vector<unsigned long> pixels;
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3)
        pixels.push_back(static_cast<unsigned long>(image.pixels[i]) << 16 | image.pixels[i + 1] << 8 |
                         image.pixels[i + 2]);
    return pixels;
}

constexpr unsigned long kGreen = 0x00AA00, kCyan = 0x00AAAA, kLightBlue = 0x5555FF, kWhite = 0xFFFFFF;

TEST_F(WindowTest, APictureGrowsUntilAKeyEndsIt)
{
    Whorlmap program({"1", "1.2", "8", "20"});
    const Window window = FindWindow("whorlmap");
    ASSERT_NE(window, 0u);
    EXPECT_EQ(Title(window), "whorlmap 1 1.2 8 20");
    // 640x480 doubled is the largest whole factor on a 1280x1024 screen.
    const XWindowAttributes geometry = Geometry(window);
    EXPECT_EQ(geometry.width, 1280);
    EXPECT_EQ(geometry.height, 960);
    std::this_thread::sleep_for(700ms);
    auto colours = Colours(window, 0, 0, geometry.width, geometry.height);
    EXPECT_GT(colours[kGreen], 1000) << "orbit 1";
    EXPECT_GT(colours[kCyan], 1000) << "orbit 2";
    EXPECT_GT(colours.size(), 10u) << "most of the 16 colours are orbits";
    for (const auto& [rgb, count] : colours)
        EXPECT_TRUE(rgb == 0 || rgb == kGreen || rgb == kCyan || rgb == kLightBlue || rgb == kWhite ||
                    rgb == 0x0000AA || rgb == 0xAA0000 || rgb == 0xAA00AA || rgb == 0xAA5500 ||
                    rgb == 0xAAAAAA || rgb == 0x555555 || rgb == 0x55FF55 || rgb == 0x55FFFF ||
                    rgb == 0xFF5555 || rgb == 0xFF55FF || rgb == 0xFFFF55)
            << std::hex << rgb << " is not in the palette";
    Press(window, "a");
    const auto outcome = program.Wait(2s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}

// A density picture in the window: once drawn, the window shows the very
// pixels of the PNG the same recipe writes, each scaled to a block.
TEST_F(WindowTest, ADensityPictureShowsThePixelsOfItsFile)
{
    const Args picture = {"2", "0.8", "3", "100", "--size", "320x200", "--sweeps", "3000", "--render", "density",
                          "--colours", "viridis"};
    const std::vector<unsigned long> want = FilePixels(picture);
    ASSERT_EQ(want.size(), std::size_t{320} * 200);

    Whorlmap program(picture);
    const Window window = FindWindow("whorlmap");
    ASSERT_NE(window, 0u);
    EXPECT_EQ(Title(window), "whorlmap 2 0.8 3 100 --size 320x200 --sweeps 3000 --render density --colours viridis");
    ASSERT_GE(Geometry(window).width / 320, 1);
    // The picture is done in well under this.
    std::size_t differing = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
        std::this_thread::sleep_for(200ms);
        const std::vector<unsigned long> shown = ShownPicture(window, 320, 200);
        ASSERT_EQ(shown.size(), want.size());
        differing = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
            differing += shown[i] != want[i];
    } while (differing > 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(differing, 0u);
    EXPECT_TRUE(program.Running());
    Press(window, "space");
    EXPECT_EQ(program.Wait(2s).exitCode, 0);
}

TEST_F(WindowTest, AFinishedPictureStaysUntilAKey)
{
    Whorlmap program({"3", "1.7", "6", "10", "--sweeps", "100", "--size", "320x200"});
    const Window window = FindWindow("whorlmap");
    ASSERT_NE(window, 0u);
    // The title's recipe draws this picture again: its size and sweeps too.
    EXPECT_EQ(Title(window), "whorlmap 3 1.7 6 10 --size 320x200 --sweeps 100");
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(program.Running());
    Press(window, "space");
    const auto outcome = program.Wait(2s);
    EXPECT_EQ(outcome.exitCode, 0);
}

// A formula's picture in the window: the title holds the formula as one
// shell word, and the window shows the file that recipe draws.
TEST_F(WindowTest, AFormulasPictureShowsWhatItsTitleDrawsToAFile)
{
    Whorlmap program({"1", "0.3", "1.5", "30", "--f", "x^2 - x/4", "--sweeps", "3000", "--size", "320x200"});
    const Window window = FindWindow("whorlmap");
    ASSERT_NE(window, 0u);
    EXPECT_EQ(Title(window), "whorlmap 1 0.3 1.5 30 --f 'x^2 - x/4' --size 320x200 --sweeps 3000");
    const std::string file = testing_support::TempDir() + "/picture.png";
    ASSERT_EQ(testing_support::RunWhorlmap({"1", "0.3", "1.5", "30", "--f", "x^2 - x/4", "--sweeps", "3000", "--size",
                                            "320x200", "--quiet", "--output", file})
                  .exitCode,
              0);
    testing_support::PngImage picture;
    ASSERT_TRUE(testing_support::ReadPng(file, picture));
    const int factor = Geometry(window).width / picture.width;
    ASSERT_GE(factor, 1);
    // The window shows the picture once it has drawn its sweeps, at the
    // centre of each of its squares of factor x factor pixels.
    int different = -1;
    for (const auto deadline = std::chrono::steady_clock::now() + 5s;
         different != 0 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
        const std::vector<unsigned long> shown = Pixels(window, 0, 0, picture.width * factor, picture.height * factor);
        different = 0;
        for (int row = 0; row < picture.height; ++row)
            for (int column = 0; column < picture.width; ++column)
                different += shown[static_cast<std::size_t>(row * factor + factor / 2) * picture.width * factor +
                                   column * factor + factor / 2] !=
                             picture.palette[picture.pixels[static_cast<std::size_t>(row) * picture.width + column]];
    }
    EXPECT_EQ(different, 0);
    Press(window, "space");
    EXPECT_EQ(program.Wait(2s).exitCode, 0);
}

TEST_F(WindowTest, ModifierKeysAloneAreNoKeystrokes)
{
    Whorlmap program({"1", "1.2", "8", "20"});
    const Window window = FindWindow("whorlmap");
    ASSERT_NE(window, 0u);
    Press(window, "Shift_L Control_L Alt_L");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(program.Running());
    Press(window, "Right");
    EXPECT_EQ(program.Wait(2s).exitCode, 0);
}

TEST_F(WindowTest, ClosingTheWindowEndsTheProgramCleanly)
{
    for (const auto& args : {std::vector<std::string>{"2", "0.9", "3", "15"}, std::vector<std::string>{}}) {
        Whorlmap program(args);
        const Window window = FindWindow("whorlmap");
        ASSERT_NE(window, 0u);
        std::this_thread::sleep_for(200ms);
        AskToClose(window);
        const auto outcome = program.Wait(2s);
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
}

TEST_F(WindowTest, CtrlCInTheTerminalEndsTheProgramCleanly)
{
    Whorlmap program({"1", "1.2", "8", "20"});
    ASSERT_NE(FindWindow("whorlmap"), 0u);
    kill(program.Pid(), SIGINT);
    const auto outcome = program.Wait(2s);
    EXPECT_EQ(outcome.exitCode, 0);
}

// Counts the pixels of one colour.
int Count(const std::map<unsigned long, int>& colours, unsigned long rgb)
{
    const auto it = colours.find(rgb);
    return it == colours.end() ? 0 : it->second;
}

TEST_F(WindowTest, TheDemoShowsItsTitleThenLabelledPicturesUntilLowerCaseQ)
{
    Whorlmap program({"--seed", "5"});
    const Window window = FindWindow("whorlmap");
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(500ms);
    // The window shows the 640x480 screen doubled.
    const auto word = Colours(window, 0, 0, 1280, 200);
    const auto orbit = Colours(window, 0, 200, 1280, 700);
    const auto prompt = Colours(window, 0, 2 * 469, 1280, 2 * 11);
    EXPECT_GT(Count(word, kGreen), 2000) << "the title word";
    EXPECT_EQ(Count(word, kLightBlue) + Count(word, kWhite), 0);
    EXPECT_GT(Count(orbit, kLightBlue), 2000) << "the title orbit";
    EXPECT_GT(Count(prompt, kWhite), 500) << "the prompt";
    EXPECT_EQ(Title(window, 0ms), "whorlmap");

    Press(window, "x");
    const std::string first = Title(window);
    EXPECT_EQ(first.rfind("whorlmap ", 0), 0u);
    EXPECT_NE(first.find(" --sweeps 3000"), std::string::npos) << first;
    std::this_thread::sleep_for(300ms);
    const auto labels = Colours(window, 0, 0, 2 * 88, 2 * 28);
    EXPECT_GT(Count(labels, kWhite), 300) << "the three labels";
    const int early = 1280 * 960 - Count(Colours(window, 0, 0, 1280, 960), 0);
    std::this_thread::sleep_for(700ms);
    const int later = 1280 * 960 - Count(Colours(window, 0, 0, 1280, 960), 0);
    EXPECT_GT(later, early) << "the picture grows at its pace";

    Press(window, "Q");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(program.Running()) << "upper-case Q only starts the next picture";
    const std::string second = Title(window, 0ms);
    EXPECT_NE(second, first);

    Press(window, "Right");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(program.Running()) << "a cursor key only starts the next picture";
    EXPECT_NE(Title(window, 0ms), second);

    Press(window, "q");
    const auto outcome = program.Wait(2s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}

// A thousand keystrokes in one burst, as a cat on the keyboard would type them.
void Flood(Window window, const std::string& keys)
{
    const std::string command =
        "xdotool windowfocus --sync " + std::to_string(window) + " type --delay 0 " + keys;
    ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST_F(WindowTest, AFloodOfKeysEndsAPictureLikeOneKey)
{
    Whorlmap program({"1", "1.2", "8", "20"});
    const Window window = FindWindow("whorlmap");
    ASSERT_NE(window, 0u);
    Flood(window, std::string(1000, 'x'));
    const auto outcome = program.Wait(3s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
}

TEST_F(WindowTest, TheTypeAheadDropsAllButFifteenKeysOfAFlood)
{
    Whorlmap program({"--seed", "9"});
    const Window window = FindWindow("whorlmap");
    ASSERT_NE(window, 0u);
    // While the program is stopped the whole burst piles up for it, so it
    // meets all thousand keys at once: the title takes the first, 14 more
    // skip pictures, and the rest, with the "q" at the end, are dropped as
    // the PC's keyboard buffer dropped them.
    kill(program.Pid(), SIGSTOP);
    Flood(window, std::string(999, 'x') + "q");
    std::this_thread::sleep_for(200ms);
    kill(program.Pid(), SIGCONT);
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(program.Running()) << "the q at the end of the flood was kept";
    const std::string title = Title(window);
    EXPECT_NE(title.find(" --sweeps 3000"), std::string::npos) << "the demo draws a picture: " << title;
    Press(window, "q");
    const auto outcome = program.Wait(2s);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}

// What `xdotool windowclose` does, as a window manager that crashes
// would: the window is destroyed under the running program.
void DestroyFromOutside(Window window)
{
    const std::string command = "xdotool windowclose " + std::to_string(window);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(WindowTest, AWindowDestroyedFromOutsideEndsTheProgramLikeAClosedOne)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool pastTheTitle;
    };
    const Case cases[] = {
        {"a picture being drawn", {"1", "1.2", "8", "20"}, false},
        {"a paced picture", {"1", "1.2", "8", "20", "--speed", "50"}, false},
        {"a finished picture waiting for a key", {"3", "1.7", "6", "10", "--sweeps", "100"}, false},
        {"the demo's title", {}, false},
        {"a demo picture", {"--seed", "4"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Whorlmap program(c.args);
        const Window window = FindWindow("whorlmap");
        ASSERT_NE(window, 0u);
        if (c.pastTheTitle)
            Press(window, "x");
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(program.Running());
        DestroyFromOutside(window);
        const auto outcome = program.Wait(3s);
        EXPECT_FALSE(outcome.timedOut) << "the program goes on without its window";
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
    }
}

// Without a window manager nobody makes a window full screen when asked:
// Alt+Enter sizes the window over the desktop itself, and the picture is
// scaled by the largest whole factor that fits, centred, black around it.
// Back in the window, it is the picture it was.
TEST_F(WindowTest, AltEnterWithoutAWindowManagerFillsTheScreenAndComesBack)
{
    for (const bool startFullscreen : {false, true}) {
        SCOPED_TRACE(startFullscreen ? "started with --fullscreen" : "started in a window");
        std::vector<std::string> args = {"1", "1.2", "8", "20", "--sweeps", "3000"};
        if (startFullscreen)
            args.push_back("--fullscreen");
        Whorlmap program(args);
        const Window window = FindWindow("whorlmap");
        ASSERT_NE(window, 0u);
        if (startFullscreen) {
            ASSERT_TRUE(WaitForSize(window, 1280, 1024));
            std::this_thread::sleep_for(500ms);
            Press(window, "alt+Return");
        }
        // 640x480 doubled is the largest whole factor on a 1280x1024 screen.
        ASSERT_TRUE(WaitForSize(window, 1280, 960));
        std::this_thread::sleep_for(500ms);
        const std::vector<unsigned long> windowed = Pixels(window, 0, 0, 1280, 960);
        ASSERT_EQ(windowed.size(), 1280u * 960u);
        const auto colours = Colours(window, 0, 0, 1280, 960);
        ASSERT_GT(1280 * 960 - Count(colours, 0), 5000) << "a picture to compare";

        Press(window, "alt+Return");
        ASSERT_TRUE(WaitForSize(window, 1280, 1024)) << "the window fills the screen";
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(Count(Colours(window, 0, 0, 1280, 32), 0), 1280 * 32) << "a black bar above";
        EXPECT_EQ(Count(Colours(window, 0, 992, 1280, 32), 0), 1280 * 32) << "a black bar below";
        EXPECT_TRUE(Pixels(window, 0, 32, 1280, 960) == windowed) << "the same picture between the bars";

        Press(window, "alt+Return");
        ASSERT_TRUE(WaitForSize(window, 1280, 960)) << "the window comes back";
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(Pixels(window, 0, 0, 1280, 960) == windowed) << "the same picture as before";

        Press(window, "space");
        EXPECT_EQ(program.Wait(2s).exitCode, 0);
    }
}

// The drivers that show nothing would draw unseen for ever; they are a
// missing display, whether a display is there or not.
TEST_F(WindowTest, DriversThatShowNothingAreRefused)
{
    for (const char* driver : {"dummy", "offscreen"})
        for (const bool withDisplay : {true, false})
            for (const auto& args : {std::vector<std::string>{"1", "1.2", "8", "20"}, std::vector<std::string>{}}) {
                SCOPED_TRACE(std::string(driver) + (withDisplay ? " with" : " without") + " a display" +
                             (args.empty() ? ", the demo" : ", a picture"));
                setenv("SDL_VIDEODRIVER", driver, 1);
                const auto outcome = testing_support::RunWhorlmap(
                    args, withDisplay ? std::vector<std::string>{} : std::vector<std::string>{"DISPLAY"}, 10s);
                unsetenv("SDL_VIDEODRIVER");
                EXPECT_FALSE(outcome.timedOut);
                EXPECT_EQ(outcome.exitCode, 1);
                EXPECT_EQ(outcome.err, "Graphics Device Error!\n");
            }
}

// The CPU time, user and system, the process has used so far, in seconds.
double CpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    // The name in field 2 is in parentheses and has no spaces here.
    for (int i = 1; i <= 13; ++i)
        stat >> field;
    long user = 0, system = 0;
    stat >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The share of a core the program takes over three seconds, after a
// second to settle into its pace.
double ShareOfACore(pid_t pid)
{
    std::this_thread::sleep_for(1s);
    const double before = CpuSeconds(pid);
    std::this_thread::sleep_for(3s);
    return (CpuSeconds(pid) - before) / 3;
}

// One sweep a second changes the picture once a second; showing it more
// often than that (which under Xvfb costs most of a core) shows nothing
// new.
TEST_F(WindowTest, APacedPictureShowsFramesOnlyWhenItChanges)
{
    Whorlmap program({"1", "1.2", "8", "20", "--speed", "1"});
    ASSERT_NE(FindWindow("whorlmap"), 0u);
    EXPECT_LT(ShareOfACore(program.Pid()), 0.2);
    ASSERT_TRUE(program.Running());
    kill(program.Pid(), SIGINT);
    EXPECT_FALSE(program.Wait(2s).timedOut);
}

// A density picture paced by --speed grows at its pace: a second into 100
// sweeps at 20 a second it shows a fraction of the points its file has
// (which the unpaced picture draws in a few milliseconds), and once its
// sweeps are done the window shows the file's very pixels.
TEST_F(WindowTest, APacedDensityPictureGrowsAtItsPaceAndEndsOnItsFilesPixels)
{
    const Args picture = {"2", "0.8", "3", "100", "--size", "320x200", "--sweeps", "100", "--render", "density",
                          "--colours", "viridis"};
    const std::vector<unsigned long> want = FilePixels(picture);
    const auto lit = [](const std::vector<unsigned long>& pixels) {
        return std::count_if(pixels.begin(), pixels.end(), [](unsigned long rgb) { return rgb != 0; });
    };
    ASSERT_GT(lit(want), 1000);

    Args paced = picture;
    paced.insert(paced.end(), {"--speed", "20"});
    Whorlmap program(paced);
    const Window window = FindWindow("whorlmap");
    ASSERT_NE(window, 0u);
    std::this_thread::sleep_for(1s);
    const std::vector<unsigned long> early = ShownPicture(window, 320, 200);
    ASSERT_EQ(early.size(), want.size());
    // About a fifth of the points by now; half allows for a slow start.
    EXPECT_LT(lit(early), lit(want) / 2) << "the picture did not keep to its pace";
    std::vector<unsigned long> shown;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
        std::this_thread::sleep_for(250ms);
        shown = ShownPicture(window, 320, 200);
    } while (shown != want && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(shown == want) << "the finished picture is not its file's";
    EXPECT_TRUE(program.Running());
    Press(window, "space");
    EXPECT_EQ(program.Wait(2s).exitCode, 0);
}

// A density picture paced at a sweep a second sleeps between its pieces,
// and a key ends it at once, in the middle of a wait.
TEST_F(WindowTest, APacedDensityPictureWaitsAsleepAndAKeyEndsItAtOnce)
{
    Whorlmap program({"2", "0.8", "3", "100", "--size", "320x200", "--render", "density", "--speed", "1"});
    const Window window = FindWindow("whorlmap");
    ASSERT_NE(window, 0u);
    EXPECT_LT(ShareOfACore(program.Pid()), 0.2);
    ASSERT_TRUE(program.Running());
    Press(window, "x");
    const auto outcome = program.Wait(1s);
    EXPECT_FALSE(outcome.timedOut) << "the wait outlived the key by a second";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}

// However large the picture, a key or a closed window ends it at once:
// a frame of 8192x8192 pixels is shrunk to the window's size before it is
// shown, instead of being copied and converted whole (which took seconds
// to let go of a key, the README's window table says). Larger frames
// behave alike, but in the sanitizers' build freeing a frame of
// 16384x16384 alone takes most of a second (the frame's destructor, a loop
// over its bytes there).
TEST_F(WindowTest, AKeyOrACloseEndsAHugePictureAtOnce)
{
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "a key" : "a close");
        Whorlmap program({"1", "1.2", "8", "20", "--size", "8192x8192"});
        const Window window = FindWindow("whorlmap", 30s);
        ASSERT_NE(window, 0u);
        const XWindowAttributes geometry = Geometry(window);
        EXPECT_LE(geometry.width, 1280) << "the window fits the screen";
        EXPECT_LE(geometry.height, 1024);
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(program.Running());
        if (byKey)
            Press(window, "x");
        else
            AskToClose(window);
        const auto outcome = program.Wait(1s);
        EXPECT_FALSE(outcome.timedOut) << "the picture outlived its end by a second";
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    }
}

// A picture larger than the screen gets a window that fits, the picture
// shrunk by the smallest whole divisor that fits (8192 / 8 = 1024 rows on
// a screen of 1024), every shown pixel the highest colour number of its
// square, so that no lone point is lost: the same picture written as a
// file, shrunk so, is what the window shows.
TEST_F(WindowTest, APictureLargerThanTheScreenIsShownShrunkByAWholeDivisor)
{
    const std::vector<std::string> picture = {"1", "1.2", "8", "20", "--sweeps", "2000", "--size", "8192x8192"};
    const std::string file = testing_support::TempDir() + "/p.png";
    std::vector<std::string> headless = picture;
    headless.insert(headless.end(), {"--output", file, "--quiet"});
    ASSERT_EQ(testing_support::RunWhorlmap(headless).exitCode, 0);
    testing_support::PngImage png;
    ASSERT_TRUE(testing_support::ReadPng(file, png));
    ASSERT_EQ(png.width, 8192);
    ASSERT_EQ(png.height, 8192);

    std::vector<unsigned long> expected(1024 * 1024);
    int lit = 0;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 1024; ++x) {
            std::uint8_t most = 0;
            for (int dy = 0; dy < 8; ++dy)
                for (int dx = 0; dx < 8; ++dx)
                    most = std::max(most, png.pixels[static_cast<std::size_t>(y * 8 + dy) * 8192 + x * 8 + dx]);
            lit += most != 0;
            expected[static_cast<std::size_t>(y) * 1024 + x] = png.palette.at(most);
        }
    ASSERT_GT(lit, 5000) << "a picture to compare";

    Whorlmap program(picture);
    const Window window = FindWindow("whorlmap", 30s);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(WaitForSize(window, 1024, 1024));
    // The picture is finished soon after the window shows, and then stays as
    // it is. The sanitizers' and the race detector's builds shrink a frame
    // this large ten times more slowly, so the last one may come late.
    int wrong = -1;
    for (const auto deadline = std::chrono::steady_clock::now() + 40s;
         wrong != 0 && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(200ms)) {
        const std::vector<unsigned long> shown = Pixels(window, 0, 0, 1024, 1024);
        ASSERT_EQ(shown.size(), expected.size());
        wrong = 0;
        for (std::size_t i = 0; i < shown.size(); ++i)
            wrong += shown[i] != expected[i];
    }
    EXPECT_EQ(wrong, 0) << "pixels unlike the file's, shrunk";
    Press(window, "space");
    EXPECT_EQ(program.Wait(2s).exitCode, 0);
}

}  // namespace
