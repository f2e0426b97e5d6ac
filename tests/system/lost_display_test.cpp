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

namespace {

using namespace std::chrono_literals;
using testing_support::Whorlmap;

// An Xvfb of our own; it tells its display number through a pipe once it
// takes connections.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }

    ~XServer() { Kill(); }

    const std::string& Display() const { return display_; }

    void Kill()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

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
