// The memory backend's hooks for tests: the frame buffer itself is read
// through platform::screen.
#pragma once

#include <functional>

namespace platform::memory {

// Called each time the program looks at the event queue, so that a test can
// press keys at a chosen moment. Without a hook, waiting for a key that
// never comes requests a quit instead of hanging.
void SetPumpHook(std::function<void()> hook);

// Starts the graphics on a screen in memory of the given size, with both
// fonts registered; true when that worked.
bool Open(int width = 640, int height = 480);

}  // namespace platform::memory
