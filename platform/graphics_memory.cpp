// A backend that presents nothing: the frame buffer stays in memory for the
// tests to read, and keys come from a test's hook.
#include "platform/graphics_memory.hpp"

#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"

namespace platform {

namespace {

// Neither Open nor Close resets the hook: it stays until SetPumpHook replaces it, and an empty
// function removes it.
std::function<void()> pumpHook;

class MemoryBackend final : public Backend {
public:
    bool Open(const GraphicsOptions&, std::string&) override
    {
        SetPollInterval(std::chrono::microseconds(0));
        return true;
    }

    void Present(const FrameBuffer&) override {}

    void PumpEvents(int waitMs) override
    {
        if (pumpHook)
            pumpHook();
        // The hook has run by now, so a key it pressed counts; with waitMs 0 no quit is requested
        // here.
        if (waitMs > 0 && !KeyBuffered())
            RequestQuit();
    }

    bool Close(const FrameBuffer&, bool, std::string&) override
    {
        SetPollInterval(std::chrono::microseconds(2000));
        return true;
    }

    // Lets PresentWhenDue and PresentNow take their full path, though Present does nothing.
    bool Live() const override { return true; }
};

std::unique_ptr<Backend> CreateMemoryBackend()
{
    return std::make_unique<MemoryBackend>();
}

}  // namespace

const Driver kMemoryDriver = {"memory", CreateMemoryBackend};

void memory::SetPumpHook(std::function<void()> hook)
{
    pumpHook = std::move(hook);
}

bool memory::Open(int width, int height)
{
    GraphicsOptions options;
    options.driver = kMemoryDriver.name;
    options.width = width;
    options.height = height;
    // Repeated calls add no second entry: RegisterBGIdriver finds the same address and returns its
    // index.
    RegisterBGIdriver(kMemoryDriver);
    RegisterBGIfont(kGothicFont);
    SetGraphicsOptions(options);
    int driver = 0, mode = 0;
    InitGraph(driver, mode, "");
    // GraphResult resets the code as it reads it; the reason for a failure stays in GraphErrorMsg.
    return GraphResult() == grOk;
}

}  // namespace platform
