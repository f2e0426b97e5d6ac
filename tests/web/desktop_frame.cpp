// The desktop program's last frame for the browser tests: runs the program
// entry on the given words with a screen in memory in the window's place.
// The keys are typed ahead before the program first looks for one; a wait
// for a key after them ends the program. Writes "WIDTH HEIGHT", the last
// title the program gave its picture, each on a line, then the screen as
// the palette's RGBA bytes.
//   desktop_frame OUTPUT KEYS WORDS...
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "control/main.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/keyboard.hpp"

namespace {

// Written by the program through SetTitle; read by main at the end.
std::string lastTitle;

// The memory backend, keeping the titles it is given.
class Recording final : public platform::Backend {
public:
    bool Open(const platform::GraphicsOptions& options, std::string& error) override
    {
        return inner_->Open(options, error);
    }
    void Present(const platform::FrameBuffer& frame) override { inner_->Present(frame); }
    void PumpEvents(int waitMs) override { inner_->PumpEvents(waitMs); }
    void SetTitle(const std::string& title) override { lastTitle = title; }
    bool Close(const platform::FrameBuffer& frame, bool keep, std::string& error) override
    {
        return inner_->Close(frame, keep, error);
    }
    bool Live() const override { return inner_->Live(); }

private:
    std::unique_ptr<platform::Backend> inner_ = platform::kMemoryDriver.create();
};

// Chosen where the program picks the window.
const platform::Driver kScreenInMemory = {"window", [] { return std::unique_ptr<platform::Backend>(new Recording); }};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: desktop_frame OUTPUT KEYS WORDS...\n");
        return 2;
    }
    const std::string keys = argv[2];
    bool typed = false;
    platform::memory::SetPumpHook([&] {
        if (typed)
            return;
        typed = true;
        for (const char c : keys)
            platform::PushKeystroke({static_cast<std::uint8_t>(c), 0});
    });
    const std::vector<std::string> words(argv + 3, argv + argc);
    const int code = control::ProgramEntry(words, {&kScreenInMemory});
    const platform::FrameBuffer& frame = platform::screen;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr)
        return 2;
    std::fprintf(out, "%d %d\n%s\n", frame.width, frame.height, lastTitle.c_str());
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const platform::Rgb c = platform::kPalette[frame.At(x, y) & 15];
            const unsigned char rgba[4] = {c.r, c.g, c.b, 255};
            std::fwrite(rgba, 1, 4, out);
        }
    return std::fclose(out) == 0 ? code : 2;
}
