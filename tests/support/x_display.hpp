// X11 helpers for the tests that watch the real program's window: an X
// server of a test's own, and finding the program's window and its title.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <string>

#include <sys/types.h>

namespace testing_support {

// An Xvfb of the test's own (1280x1024, 24 bits), killed when it goes out
// of scope, so that killing it harms no other test. It tells its display
// number through a pipe once it takes connections.
class XServer {
public:
    XServer();
    ~XServer() { Kill(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& Display() const { return display_; }
    void Kill();

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The viewable top-level window whose name starts with the prefix, waiting
// up to the timeout for it to appear; 0 when none did. Its attributes are
// stored where asked.
Window FindWindow(::Display* display, const std::string& prefix, std::chrono::milliseconds timeout,
                  XWindowAttributes* attributes = nullptr);

// The window's name as it is now; empty when it has none.
std::string WindowTitle(::Display* display, Window window);

}  // namespace testing_support
