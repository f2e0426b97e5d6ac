// The canvas backend: the web page shows the frame buffer on a canvas and
// turns the page's key events into the keystrokes of the PC keyboard. The
// program keeps its blocking loops; every wait and, while it draws, a
// short pause about once a frame hand the page back its event loop
// (Emscripten's Asyncify), which is when keys arrive and frames are painted.
// The page's side of this is web/page.js, reached as Module.page.
#include "platform/graphics_web.hpp"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/keyboard.hpp"

namespace platform {

namespace {

// PC scan codes of the keys that have no character, by the names the
// browser gives them; ReadKey delivers them after a 0, as on the desktop.
struct ExtendedKey {
    const char* key;
    std::uint8_t scanCode;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {"ArrowUp", 72}, {"ArrowDown", 80}, {"ArrowLeft", 75}, {"ArrowRight", 77}, {"Home", 71},
    {"End", 79},     {"PageUp", 73},    {"PageDown", 81},  {"Insert", 82},     {"Delete", 83},
    {"F1", 59},      {"F2", 60},        {"F3", 61},        {"F4", 62},         {"F5", 63},
    {"F6", 64},      {"F7", 65},        {"F8", 66},        {"F9", 67},         {"F10", 68},
    {"F11", 133},    {"F12", 134},
};

// Keys whose character the PC gave as a control character.
struct ControlKey {
    const char* key;
    std::uint8_t character;
};
constexpr ControlKey kControlKeys[] = {
    {"Enter", 13}, {"Escape", 27}, {"Backspace", 8}, {"Tab", 9},
};

using Clock = std::chrono::steady_clock;

// While the program draws, it gives the page its event loop back when a
// frame waits to be painted, and at least this often otherwise, so that
// keys still arrive.
constexpr auto kLongestBusy = std::chrono::milliseconds(50);

// The page's side, in web/page.js.
EM_JS(bool, PageOpen, (int width, int height), { return Module.page.open(width, height); });
// The page reads the frame when it paints it; the memory's view is taken
// then, since a grown memory has a new one.
EM_JS(void, PageStage, (const void* rgba, int width, int height), {
    Module.page.stage(function() { return HEAPU8.subarray(rgba, rgba + width * height * 4); });
});
EM_JS(void, PageClose, (), { Module.page.close(); });
EM_JS(void, PageTitle, (const char* title), { Module.page.title(UTF8ToString(title)); });
EM_JS(void, PageWaiting, (bool waiting), { Module.page.waiting(waiting); });
EM_JS(void, PageWake, (), { Module.page.wake(); });
EM_JS(void, PageToggleFullScreen, (), { Module.page.toggleFullScreen(); });
EM_JS(void, PageEnded, (int code), { Module.page.ended(code); });
// Resolves after the page has run what was waiting for it: events, and the
// painting of a frame when one is due. A zero-delay message, unlike a
// timer, is not held back to a few milliseconds when it comes again and again.
EM_ASYNC_JS(void, PageYield, (), { await Module.page.yield(); });
// Resolves at a key or after the time, whichever comes first.
EM_ASYNC_JS(void, PageWait, (int ms), { await Module.page.wait(ms); });

std::uint32_t PackedColour(const Rgb& c)
{
    // ImageData's bytes are red, green, blue and alpha; the memory is little-endian.
    return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | 0xFF000000u;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The keystroke a key event makes, or false for a key that makes none
// (Shift alone, keys beyond ASCII).
bool Translate(const EmscriptenKeyboardEvent& event, Keystroke& key)
{
    for (const ExtendedKey& e : kExtendedKeys)
        if (std::strcmp(event.key, e.key) == 0) {
            key = {0, e.scanCode};
            return true;
        }
    for (const ControlKey& c : kControlKeys)
        if (std::strcmp(event.key, c.key) == 0) {
            key = {c.character, 0};
            return true;
        }
    // A key with a character has that character, one byte of UTF-8, as its name.
    const auto code = static_cast<unsigned char>(event.key[0]);
    if (code < 32 || code >= 127 || event.key[1] != '\0' || event.metaKey)
        return false;
    // Ctrl with a letter gives its control character; with Alt as well it
    // may be AltGr, which has already made the character the name holds.
    if (event.ctrlKey && !event.altKey) {
        if (!IsLetter(event.key[0]))
            return false;
        key = {static_cast<std::uint8_t>((code | 0x20) - 'a' + 1), 0};
        return true;
    }
    key = {code, 0};
    return true;
}

class WebBackend final : public Backend {
public:
    bool Open(const GraphicsOptions& options, std::string& error) override
    {
        width_ = options.width;
        height_ = options.height;
        if (!PageOpen(width_, height_)) {
            error = "no canvas on the page";
            return false;
        }
        rgba_.assign(static_cast<std::size_t>(width_) * height_, PackedColour(kPalette[0]));
        for (int i = 0; i < kColours; ++i)
            packed_[i] = PackedColour(kPalette[i]);
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, true, OnKeyDown);
        lastYield_ = Clock::now();
        return true;
    }

    void Present(const FrameBuffer& frame) override
    {
        const auto start = Clock::now();
        const std::size_t n = rgba_.size();
        const std::uint8_t* in = frame.pixels.data();
        std::uint32_t* out = rgba_.data();
        for (std::size_t i = 0; i < n; ++i)
            out[i] = packed_[in[i] & 15];
        PageStage(out, width_, height_);
        frameWaiting_ = true;
        presentCost_ = Clock::now() - start;
    }

    void PumpEvents(int waitMs) override
    {
        const auto now = Clock::now();
        if (waitMs > 0) {
            PageWaiting(true);
            PageWait(waitMs);
            PageWaiting(false);
        } else if (frameWaiting_ || now - lastYield_ >= kLongestBusy) {
            PageYield();
            const auto after = Clock::now();
            if (frameWaiting_)
                frameCost_ = (frameCost_ * 3 + presentCost_ + (after - now)) / 4;
            frameWaiting_ = false;
            lastYield_ = after;
        }
    }

    void SetTitle(const std::string& title) override { PageTitle(title.c_str()); }

    bool Close(const FrameBuffer&, bool, std::string&) override
    {
        Release();
        return true;
    }

    bool Live() const override { return true; }

    std::chrono::nanoseconds FrameCost() const override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(frameCost_);
    }

    ~WebBackend() override { Release(); }

private:
    static EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* event, void*)
    {
        if (event->altKey && std::strcmp(event->key, "Enter") == 0) {
            // Alt+Enter belongs to the page, never to the program, as it
            // belongs to the window on the desktop.
            PageToggleFullScreen();
            return true;
        }
        Keystroke key;
        if (!Translate(*event, key))
            return false;
        PushKeystroke(key);
        PageWake();
        // The page's own use of the key (scrolling, moving the focus) would
        // fight the program's; the browser keeps its shortcuts, with Ctrl,
        // and its function keys (reload, full screen).
        return !event->ctrlKey && key.scanCode < kFirstFunctionKey;
    }

    static constexpr std::uint8_t kFirstFunctionKey = 59;

    // The page paints the last frame and lets go of it; the page's keys
    // are no longer the program's.
    void Release()
    {
        if (!open_)
            return;
        open_ = false;
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, true, nullptr);
        PageClose();
    }

    int width_ = 0;
    int height_ = 0;
    bool open_ = true;
    std::vector<std::uint32_t> rgba_;  // the last frame presented, as the canvas takes it; the page reads it
    std::uint32_t packed_[kColours] = {};
    bool frameWaiting_ = false;  // a frame was staged since the page last ran
    Clock::time_point lastYield_;
    Clock::duration presentCost_{};
    Clock::duration frameCost_{};  // a frame's conversion and painting, recently, smoothed
};

std::unique_ptr<Backend> CreateWebBackend()
{
    return std::make_unique<WebBackend>();
}

}  // namespace

const Driver kWebDriver = {"window", CreateWebBackend};

void ReportProgramEnd(int code)
{
    PageEnded(code);
}

}  // namespace platform

// The engine keeps its pace with sleep_for, which the C library would spend
// spinning, holding the page's event loop all the while. Linked in place of
// nanosleep (--wrap), a sleep hands the event loop to the page instead.
extern "C" int __wrap_nanosleep(const struct timespec* duration, struct timespec* remaining)
{
    emscripten_sleep(static_cast<unsigned>(duration->tv_sec * 1000 + duration->tv_nsec / 1000000));
    if (remaining != nullptr)
        *remaining = {};
    return 0;
}
