// The X server dies under a running whorlmap: the program must end at once
// with one clear line and a failing exit code. Each case starts an X server
// of its own, so that killing it harms no other test.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "../support/process.hpp"
#include "../support/x_display.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Whorlmap;
using testing_support::XServer;

struct Case {
    const char* name;
    std::vector<std::string> args;
    bool pressAKey = false;  // past the demo's title, into a picture
};

class LostDisplayTest : public ::testing::TestWithParam<Case> {};

TEST_P(LostDisplayTest, EndsAtOnceWithOneLine)
{
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.Display().c_str(), 1);
    Whorlmap program(GetParam().args, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    // The window is shown only once the program can draw into it; from then
    // on it is drawing or waiting.
    ASSERT_EQ(std::system("timeout 20 xdotool search --sync --onlyvisible --name '^whorlmap' >/dev/null"), 0)
        << "no window appeared";
    if (GetParam().pressAKey) {
        ASSERT_EQ(std::system("xdotool search --sync --name '^whorlmap' windowfocus --sync key x"), 0);
    }
    ASSERT_TRUE(program.Running()) << "the program must still be running when the display goes";
    server.Kill();
    const auto outcome = program.Wait(3s);
    EXPECT_FALSE(outcome.timedOut) << "the program hung";
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "whorlmap: lost the connection to the display\n");
}

INSTANTIATE_TEST_SUITE_P(
    WhileDrawingOrWaiting, LostDisplayTest,
    ::testing::Values(Case{"WhileAPictureIsDrawn", {"1", "1.2", "8", "100"}},
                      Case{"WhileAFinishedPictureWaits", {"3", "1.7", "6", "10", "--sweeps", "50"}},
                      Case{"WhileTheDemoWaitsOnItsTitle", {}},
                      Case{"WhileTheDemoDraws", {"--seed", "3"}, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
