// The fixture of the tests that watch the real program's window under
// xvfb-run: a connection of their own to the display, the window's title,
// and at the end a wait for the finished program's window to go.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "x_display.hpp"

namespace testing_support {

class ProgramWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "these tests run under xvfb-run";
        // A window can vanish between listing it and asking about it; that
        // is an answer here, not a reason for Xlib to end the test.
        XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    }

    void TearDown() override
    {
        if (display_ == nullptr)
            return;
        // The server closes a finished program's window a moment after the
        // process ends; the next test must not find it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (FindWindow(display_, "whorlmap", std::chrono::milliseconds(0)) != 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        XCloseDisplay(display_);
    }

    std::string CurrentTitle(Window window) { return WindowTitle(display_, window); }

    // Waits until the title differs from `from`, and returns it.
    std::string TitleAfter(Window window, const std::string& from, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string title = CurrentTitle(window);
        while (title == from && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            title = CurrentTitle(window);
        }
        return title;
    }

    ::Display* display_ = nullptr;
};

}  // namespace testing_support
