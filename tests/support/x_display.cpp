/*
 * Starts a private Xvfb server for tests and looks up windows by title through Xlib. The server
 * tells its display number through a pipe, and display_ is set only if a number arrived.
 */
#include "x_display.hpp"

#include <csignal>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

XServer::XServer()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early ends the read below instead of
    // blocking it.
    close(fds[1]);
    std::string number;
    char c;
    // The server writes its number and a newline: "99" becomes ":99".
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (!number.empty())
        display_ = ":" + number;
}

void XServer::Kill()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        // Makes a second Kill do nothing.
        pid_ = -1;
    }
}

Window FindWindow(::Display* display, const std::string& prefix, std::chrono::milliseconds timeout,
                  XWindowAttributes* attributes)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The body runs before the clock is checked, so a timeout of 0 still looks once.
    do {
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, root, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                XWindowAttributes seen;
                // rfind from position 0 matches only at the start of the title. Windows not yet
                // viewable are passed over and tried again next round.
                if (WindowTitle(display, children[i]).rfind(prefix, 0) == 0 &&
                    XGetWindowAttributes(display, children[i], &seen) && seen.map_state == IsViewable) {
                    found = children[i];
                    if (attributes != nullptr)
                        *attributes = seen;
                }
            }
            XFree(children);
        }
        if (found != 0)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

std::string WindowTitle(::Display* display, Window window)
{
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name != nullptr) {
        title = name;
        XFree(name);
    }
    return title;
}

}  // namespace testing_support
