// The canvas backend of the web page (graphics_web.cpp), for the web build's
// program entry.
#pragma once

#include "platform/graphics.hpp"

namespace platform {

// Shows the frame buffer on the page's canvas and takes the page's keys. It
// is the web build's window, so it carries the window's name and is chosen
// as the window is.
extern const Driver kWebDriver;

// Tells the page that the program has ended with this exit code; nothing
// draws or reads keys after it.
void ReportProgramEnd(int code);

}  // namespace platform
