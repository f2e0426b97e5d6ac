// How soon --explore shows an input's effect: the real binary in a window of
// its X server (run it under xvfb-run), a key or a click made by the XTest
// extension as a real one would be, and the time from sending it to the
// window's new title, which the program sets as it starts the new view (the
// frame follows at the window's next present). Prints the smallest, median,
// 90th percentile and largest of 40 tries.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x_display.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using testing_support::WindowTitle;

void Measure(Display* display, const std::vector<std::string>& args, bool clicks)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string program = WHORLMAP_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The program's window once it has its recipe for a title.
    const Window window = testing_support::FindWindow(display, "whorlmap ", std::chrono::seconds(10));
    if (window == 0) {
        std::fprintf(stderr, "no window\n");
        std::exit(1);
    }
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XWindowAttributes where{};
    XGetWindowAttributes(display, window, &where);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const unsigned right = XKeysymToKeycode(display, XK_Right);
    std::vector<double> ms;
    for (int i = 0; i < 40; ++i) {
        const std::string before = WindowTitle(display, window);
        const auto sent = Clock::now();
        if (clicks) {
            // Every click lands on a pixel of its own, so every one starts an orbit.
            XTestFakeMotionEvent(display, -1, where.x + 100 + 13 * i, where.y + 120 + 9 * i, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
        } else {
            XTestFakeKeyEvent(display, right, True, CurrentTime);
            XTestFakeKeyEvent(display, right, False, CurrentTime);
        }
        XFlush(display);
        while (WindowTitle(display, window) == before && Clock::now() - sent < std::chrono::seconds(2)) {
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::string picture;
    for (const std::string& a : args)
        picture += " " + a;
    std::sort(ms.begin(), ms.end());
    std::printf("%-6s%-32s min %5.2f  median %5.2f  p90 %5.2f  max %5.2f ms\n", clicks ? "click" : "key",
                picture.c_str(), ms.front(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
}

}  // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "explore_latency runs under an X server (xvfb-run)\n");
        return 1;
    }
    for (const bool clicks : {false, true})
        for (const auto& args : {std::vector<std::string>{"--explore"},
                                 std::vector<std::string>{"--explore", "2", "0.8", "3", "100"},
                                 std::vector<std::string>{"--explore", "--size", "1920x1080"}})
            Measure(display, args, clicks);
    XCloseDisplay(display);
    return 0;
}
