// The canvas backend: the web page shows the frame buffer on a canvas, the
// overlay on a second canvas over it, and its key events become the
// keystrokes of the PC keyboard; its mouse events become pointer events
// while the program asks for them. The program runs
// in a worker of the page (web/worker.js, reached here as Module.page), so
// that painting frames never holds the drawing back. It keeps its blocking
// loops: every wait and, while it draws, a short pause at each frame give
// the worker its event loop back (Emscripten's Asyncify), which is when the
// page's keys arrive.
#include "platform/graphics_web.hpp"

#include <emscripten.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/keyboard.hpp"
#include "platform/overlay.hpp"
#include "platform/picture_file.hpp"
#include "platform/png_encode.hpp"
#include "platform/save_name.hpp"
#include "platform/scan_codes.hpp"
#include "platform/zip_memory.hpp"

namespace platform {

namespace {

// The keys that have no character, by the names the browser gives them and
// their PC scan codes.
struct ExtendedKey {
    const char* key;
    std::uint8_t scanCode;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {"ArrowUp", scan::kUp},       {"ArrowDown", scan::kDown},    {"ArrowLeft", scan::kLeft},
    {"ArrowRight", scan::kRight}, {"Home", scan::kHome},         {"End", scan::kEnd},
    {"PageUp", scan::kPageUp},    {"PageDown", scan::kPageDown}, {"Insert", scan::kInsert},
    {"Delete", scan::kDelete},    {"F1", scan::kF1},             {"F2", scan::kF2},
    {"F3", scan::kF3},            {"F4", scan::kF4},             {"F5", scan::kF5},
    {"F6", scan::kF6},            {"F7", scan::kF7},             {"F8", scan::kF8},
    {"F9", scan::kF9},            {"F10", scan::kF10},           {"F11", scan::kF11},
    {"F12", scan::kF12},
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

// While the program draws, it gives the worker its event loop back when it
// has sent a frame, and at least this often otherwise, so that keys still
// arrive.
constexpr auto kLongestBusy = std::chrono::milliseconds(50);

// The most of a film's frames on their way to the page, sent but not yet
// taken in by it: enough that a page taking in frames as fast as they are
// drawn never holds the drawing back, few enough that Stop stops within a
// frame or two.
constexpr int kFramesAhead = 3;

// The page's side, in web/worker.js. The palette goes to the page once, as
// the canvas's RGBA words.
EM_JS(void, PageOpen, (int width, int height, const std::uint32_t* palette), {
    Module.page.open(width, height, HEAPU32.slice(palette >> 2, (palette >> 2) + 16));
});
// The page gets a copy of the frame's colour numbers and paints them through
// the palette on its own thread, so that the drawing pays only for the copy.
EM_JS(void, PageStage, (const std::uint8_t* pixels, int width, int height), {
    Module.page.stage(HEAPU8.slice(pixels, pixels + width * height), width, height);
});
// A true-colour picture as the canvas's RGBA words, painted as they are.
EM_JS(void, PageStageRgb, (const std::uint32_t* words, int width, int height), {
    Module.page.stageRgb(HEAPU32.slice(words >> 2, (words >> 2) + width * height), width, height);
});
// The overlay's colour numbers, kSeeThrough where the frame shows, or null
// for nothing laid over it; painted over the frame, never into it.
EM_JS(void, PageOverlay, (const std::uint8_t* pixels, int width, int height), {
    Module.page.overlay(pixels ? HEAPU8.slice(pixels, pixels + width * height) : null, width, height);
});
// A PNG file for the page to offer as a download under the name given.
EM_JS(void, PageDownload, (const char* name, const std::uint8_t* bytes, int size), {
    Module.page.download(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size));
});
// A film's frame for the page to keep and play: its recipe and its PNG
// file, which the page reads its pixels from (web/png.js) and its Save PNG
// saves while the frame is shown.
EM_JS(void, PageFilmFrame, (int k, int frames, const char* recipe, const char* png, int pngSize), {
    Module.page.filmFrame(k, frames, UTF8ToString(recipe), HEAPU8.slice(png, png + pngSize));
});
// The film is made: its name, the zip of its frames' PNG files and how it plays.
EM_JS(void, PageFilmMade, (const char* name, const std::uint8_t* zip, int size, int fps, bool loop), {
    Module.page.filmMade(UTF8ToString(name), HEAPU8.slice(zip, zip + size), fps, loop);
});
// The ends of a film for the page's Film control.
EM_JS(void, PageOfferFilm, (const char* a0, const char* r0, const char* view0, const char* a1, const char* r1,
                            const char* view1), {
    Module.page.offerFilm({ a: UTF8ToString(a0), r: UTF8ToString(r0), view: UTF8ToString(view0) },
                          { a: UTF8ToString(a1), r: UTF8ToString(r1), view: UTF8ToString(view1) });
});
// The page's next number for a download, counted on from the last it remembers.
EM_JS(int, PageNextFilm, (), { return Module.page.nextSave(); });
EM_JS(void, PageClose, (), { Module.page.close(); });
EM_JS(void, PageTitle, (const char* title), { Module.page.title(UTF8ToString(title)); });
EM_JS(void, PageWaiting, (bool waiting), { Module.page.waiting(waiting); });
EM_JS(void, PageWake, (), { Module.page.wake(); });
EM_JS(void, PageEnded, (int code), { Module.page.ended(code); });
// Resolves once the worker has taken the messages waiting for it, keys among
// them. A zero-delay message, unlike a timer, is not held back to a few
// milliseconds when it comes again and again.
EM_ASYNC_JS(void, PageYield, (), { await Module.page.yield(); });
// Resolves at a key or after the time, whichever comes first.
EM_ASYNC_JS(void, PageWait, (int ms), { await Module.page.wait(ms); });
// Resolves once the page has taken frame k of a film in, or at a key.
EM_ASYNC_JS(void, PageFilmTaken, (int k), { await Module.page.filmTaken(k); });
// Resolves after the time, or later: while the page is hidden, its yields
// and sleeps hold the program back, so that a tab no one sees draws nothing.
EM_ASYNC_JS(void, PageSleep, (int ms), { await Module.page.sleep(ms); });

std::uint32_t PackedColour(const Rgb& c)
{
    // ImageData's bytes are red, green, blue and alpha; the memory, the
    // page's as the program's, is little-endian.
    return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 | 0xFF000000u;
}

// The picture as the canvas's RGBA words, the high byte of a 16-bit sample.
void RgbaWords(const RgbFrame& picture, std::vector<std::uint32_t>& words)
{
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
    const std::size_t sample = picture.SampleBytes();
    words.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* in = picture.bytes.data() + i * 3 * sample;
        words[i] = PackedColour(Rgb{in[0], in[sample], in[2 * sample]});
    }
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The keystroke a key event makes, by the key's name (KeyboardEvent.key) and
// its modifiers, or false for a key that makes none (Shift alone, keys
// beyond ASCII).
bool Translate(const char* name, bool ctrl, bool alt, bool meta, Keystroke& key)
{
    for (const ExtendedKey& e : kExtendedKeys)
        if (std::strcmp(name, e.key) == 0) {
            key = {0, e.scanCode};
            return true;
        }
    for (const ControlKey& c : kControlKeys)
        if (std::strcmp(name, c.key) == 0) {
            key = {c.character, 0};
            return true;
        }
    // A key with a character has that character, one byte of UTF-8, as its name.
    const auto code = static_cast<unsigned char>(name[0]);
    if (code < 32 || code >= 127 || name[1] != '\0' || meta)
        return false;
    // Ctrl with a letter gives its control character; with Alt as well it
    // may be AltGr, which has already made the character the name holds.
    if (ctrl && !alt) {
        if (!IsLetter(name[0]))
            return false;
        key = {static_cast<std::uint8_t>((code | 0x20) - 'a' + 1), 0};
        return true;
    }
    key = {code, 0};
    return true;
}

// Whether the program takes the page's keys: written by the backend when it
// opens and closes, read by WebKeyDown.
bool takingKeys = false;

// What the page's Save PNG writes: the picture's title and the file's other
// text, as the file backend would write them, written by the backend; and,
// once the backend has closed, a copy of its last frame, which the kernel
// no longer keeps.
std::string pictureTitle;
std::vector<std::pair<std::string, std::string>> pictureText;
FrameBuffer closedFrame;
RgbFrame closedPicture;  // or the true-colour picture in its place, when one was

// Encodes a file into bytes, as the desktop's file backend would write it,
// on one thread (the page has no others); "" or why it could not.
std::string Encode(const std::function<std::string(FILE*)>& encode, std::string& bytes)
{
    char* memory = nullptr;
    std::size_t size = 0;
    FILE* file = open_memstream(&memory, &size);
    if (file == nullptr)
        return "out of memory";
    std::string failure = encode(file);
    if (std::fclose(file) != 0 && failure.empty())
        failure = "out of memory";
    if (failure.empty())
        bytes.assign(memory, size);
    std::free(memory);
    return failure;
}

// Encodes the picture and hands the file to the page.
std::string Download(const std::string& name, const std::function<std::string(FILE*)>& encode)
{
    std::string bytes;
    std::string failure = Encode(encode, bytes);
    if (failure.empty())
        PageDownload(name.c_str(), reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    return failure;
}

std::string Download(const std::string& name, const FrameBuffer& frame,
                     const std::vector<std::pair<std::string, std::string>>& text)
{
    return Download(name, [&](FILE* file) { return EncodePng(file, frame, text, 1); });
}

std::string Download(const std::string& name, const RgbFrame& picture,
                     const std::vector<std::pair<std::string, std::string>>& text)
{
    return Download(name, [&](FILE* file) { return EncodeRgbPng(file, picture, text, 1); });
}

class WebBackend final : public Backend {
public:
    bool Open(const GraphicsOptions& options, std::string&) override
    {
        width_ = options.width;
        height_ = options.height;
        std::uint32_t palette[kColours];
        for (int i = 0; i < kColours; ++i)
            palette[i] = PackedColour(kPalette[i]);
        PageOpen(width_, height_, palette);
        takingKeys = true;
        pictureText = options.pngText;
        closedFrame = {};
        closedPicture = {};
        lastYield_ = Clock::now();
        return true;
    }

    // Sends the frame, and the overlay where it has changed; a frame the
    // page already has is not sent again, so that a program waiting for
    // the mouse costs nothing at every move of it.
    void Present(const FrameBuffer& frame) override
    {
        const auto start = Clock::now();
        const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
        SendOverlay();
        if (sent_.size() == pixels && std::memcmp(sent_.data(), frame.pixels.data(), pixels) == 0)
            return;
        sent_.assign(frame.pixels.begin(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(pixels));
        sentRgb_.clear();  // the next true-colour picture is new to the page
        ShowWaiting(false);
        PageStage(sent_.data(), width_, height_);
        frameWaiting_ = true;
        presentCost_ = Clock::now() - start;
    }

    // Sends a true-colour picture as the canvas's words, and the overlay
    // where it has changed. As with a frame, a picture the page already has
    // is not sent again: a paced density picture waits between its pieces
    // with the picture unchanged, and each copy out of the program's memory
    // and onto the canvas would cost the page as much as a new one.
    void PresentRgb(const RgbFrame& picture) override
    {
        if (picture.width != width_ || picture.height != height_)
            return;
        const auto start = Clock::now();
        SendOverlay();
        if (sentRgbDepth_ == picture.depth && sentRgb_.size() == picture.bytes.size() &&
            std::equal(sentRgb_.begin(), sentRgb_.end(), picture.bytes.begin()))
            return;
        sentRgb_.assign(picture.bytes.begin(), picture.bytes.end());
        sentRgbDepth_ = picture.depth;
        RgbaWords(picture, rgba_);
        sent_.clear();  // the next indexed frame is new to the page
        PageStageRgb(rgba_.data(), width_, height_);
        frameWaiting_ = true;
        presentCost_ = Clock::now() - start;
    }

    void PumpEvents(int waitMs) override
    {
        const auto now = Clock::now();
        // The page hears that the program waits when a wait starts and that
        // it draws again only when it does: a wait for a key is a run of
        // short waits, between which the page would otherwise see it draw.
        if (waitMs > 0) {
            ShowWaiting(true);
            PageWait(waitMs);
            return;
        }
        ShowWaiting(false);
        if (frameWaiting_ || now - lastYield_ >= kLongestBusy) {
            PageYield();
            const auto after = Clock::now();
            if (frameWaiting_)
                frameCost_ = (frameCost_ * 3 + presentCost_ + (after - now)) / 4;
            frameWaiting_ = false;
            lastYield_ = after;
        }
    }

    void SetTitle(const std::string& title) override
    {
        pictureTitle = title;
        PageTitle(title.c_str());
    }

    bool Close(const FrameBuffer& frame, bool, std::string&) override
    {
        closedFrame.width = frame.width;
        closedFrame.height = frame.height;
        closedFrame.pixels.assign(frame.pixels.begin(),
                                  frame.pixels.begin() + static_cast<std::ptrdiff_t>(frame.ScratchIndex()));
        const RgbFrame* picture = RgbPicture();
        closedPicture = picture != nullptr ? *picture : RgbFrame{};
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
    // The overlay has the page's own size for it (WebLayout), which a
    // change of the window changes: its size is sent with it.
    void SendOverlay()
    {
        const std::size_t laid = overlay.ScratchIndex();
        const bool overlaid = laid > 0 && overlay.pixels.size() > laid;
        const bool overlayChanged =
            overlaid ? sentOverlayWidth_ != overlay.width || sentOverlay_.size() != laid ||
                           std::memcmp(sentOverlay_.data(), overlay.pixels.data(), laid) != 0
                     : !sentOverlay_.empty();
        if (!overlayChanged)
            return;
        if (overlaid) {
            sentOverlay_.assign(overlay.pixels.begin(), overlay.pixels.begin() + static_cast<std::ptrdiff_t>(laid));
            sentOverlayWidth_ = overlay.width;
            PageOverlay(sentOverlay_.data(), overlay.width, overlay.height);
        } else {
            sentOverlay_.clear();
            PageOverlay(nullptr, width_, height_);
        }
    }

    void ShowWaiting(bool waiting)
    {
        if (waiting != waitingShown_)
            PageWaiting(waiting);
        waitingShown_ = waiting;
    }

    // The page paints the last frame; its keys are no longer the program's.
    void Release()
    {
        if (!open_)
            return;
        open_ = false;
        takingKeys = false;
        PageClose();
    }

    int width_ = 0;
    int height_ = 0;
    bool open_ = true;
    bool frameWaiting_ = false;  // a frame was sent since the worker last ran
    bool waitingShown_ = false;  // the page was last told that the program waits
    Clock::time_point lastYield_;
    Clock::duration presentCost_{};
    Clock::duration frameCost_{};  // a frame's copy and the pause after it, recently, smoothed
    std::vector<std::uint8_t> sent_;         // the frame the page has last been sent
    std::vector<std::uint8_t> sentOverlay_;  // the overlay it has, empty for none
    int sentOverlayWidth_ = 0;               // and its width
    std::vector<std::uint32_t> rgba_;        // a true-colour picture's words, being sent
    std::vector<std::uint8_t> sentRgb_;      // the true-colour picture the page has last been sent, empty for none
    int sentRgbDepth_ = 0;                   // and its depth
};

std::unique_ptr<Backend> CreateWebBackend()
{
    return std::make_unique<WebBackend>();
}

}  // namespace

const Driver kWebDriver = {"window", CreateWebBackend};

void OfferPageFilm(const FilmEnd& from, const FilmEnd& to)
{
    PageOfferFilm(from.a.c_str(), from.radius.c_str(), from.view.c_str(), to.a.c_str(), to.radius.c_str(),
                  to.view.c_str());
}

struct PageFilm::State {
    std::string name;
    int fps = 0;
    bool loop = false;
    std::vector<std::pair<std::string, std::string>> text;
    ZipMemory zip;
};

PageFilm::PageFilm(int fps, bool loop, const std::vector<std::pair<std::string, std::string>>& text)
    : state_(new State{{}, fps, loop, text, {}})
{
    char name[32];
    std::snprintf(name, sizeof name, "whorlmap-film-%03d", PageNextFilm());
    state_->name = name;
}

PageFilm::~PageFilm() = default;

const std::string& PageFilm::Name() const
{
    return state_->name;
}

void PageFilm::AwaitPage(int k)
{
    if (k > kFramesAhead && !KeyBuffered())
        PageFilmTaken(k - kFramesAhead);
}

std::string PageFilm::AddFrame(int k, int frames, const std::string& fileName, const std::string& recipe)
{
    State& s = *state_;
    auto text = s.text;
    text.insert(text.begin(), {"Title", recipe});
    const RgbFrame* picture = RgbPicture();
    std::string png;
    const std::string failure =
        picture != nullptr ? Encode([&](FILE* file) { return EncodeRgbPng(file, *picture, text, 1); }, png)
                           : Encode([&](FILE* file) { return EncodePng(file, screen, text, 1); }, png);
    if (!failure.empty())
        return failure;
    if (std::string added = s.zip.Add(fileName, png); !added.empty())
        return added;
    PageFilmFrame(k, frames, recipe.c_str(), png.data(), static_cast<int>(png.size()));
    return {};
}

void PageFilm::Finish()
{
    const std::vector<std::uint8_t> zip = state_->zip.Finish();
    PageFilmMade(state_->name.c_str(), zip.data(), static_cast<int>(zip.size()), state_->fps, state_->loop);
}

void ReportProgramEnd(int code)
{
    PageEnded(code);
}

// A page cannot write into a folder: the picture becomes a download under
// the name given, and the browser, not the program, keeps it from
// replacing a file already there.
std::string WritePictureFile(const std::string& path, const FrameBuffer& frame,
                             const std::vector<std::pair<std::string, std::string>>& text)
{
    return Download(path, frame, text);
}

std::string WritePictureFile(const std::string& path, const RgbFrame& picture,
                             const std::vector<std::pair<std::string, std::string>>& text)
{
    return Download(path, picture, text);
}

}  // namespace platform

// The page's Save PNG: the picture shown, or the last one once graphics
// have closed, as the desktop's --output writes it, with its title; a
// program that saves for itself (explore) is asked to, as its s does.
// Returns 0, or 1 when there is no picture or it cannot be written.
extern "C" EMSCRIPTEN_KEEPALIVE int WebSavePicture()
{
    using namespace platform;
    if (takingKeys && RequestSave()) {
        PageWake();
        return 0;
    }
    const FrameBuffer& frame = takingKeys ? screen : closedFrame;
    if (frame.width == 0)
        return 1;
    const std::string& title = pictureTitle;
    std::vector<std::pair<std::string, std::string>> text = pictureText;
    if (!title.empty())
        text.insert(text.begin(), {"Title", title});
    const RgbFrame* picture = takingKeys ? RgbPicture() : closedPicture.width > 0 ? &closedPicture : nullptr;
    const std::string failure = picture != nullptr ? Download(SavedPictureName(title), *picture, text)
                                                   : Download(SavedPictureName(title), frame, text);
    return failure.empty() ? 0 : 1;
}

// The size in pixels of the overlay the page lays over the picture, which
// it shows at the picture's size on the page: its text then has the page's
// resolution, not the picture's, whether the picture is enlarged or shrunk.
// A program that lays things over the picture hears of it as the window's
// change of layout.
extern "C" EMSCRIPTEN_KEEPALIVE void WebLayout(int width, int height)
{
    using namespace platform;
    if (!takingKeys || width < 1 || height < 1)
        return;
    SetOverlayLayout({width, height, 0, 0, width, height});
    PushPointerEvent({PointerEvent::Kind::Layout, 0, 0, false, 0, 0});
    if (PointerWaiting())
        PageWake();
}

// The page's keydown events, which the worker passes on while the program
// waits or pauses (Alt+Enter stays with the page, as it stays with the
// window on the desktop).
extern "C" EMSCRIPTEN_KEEPALIVE void WebKeyDown(const char* name, int ctrl, int alt, int meta, int shift)
{
    platform::Keystroke key;
    if (!platform::takingKeys || !platform::Translate(name, ctrl != 0, alt != 0, meta != 0, key))
        return;
    key.shifted = shift != 0;
    platform::PushKeystroke(key);
    platform::PageWake();
}

// The page's mouse events, already in the frame's pixels (page.js undoes the
// canvas's scale and place), passed on as the keys are: kind 0 press, 1
// release, 2 move, 3 wheel. Returns whether the program takes pointer
// events, so that the page leaves the browser its own use of the mouse
// (the context menu, scrolling) otherwise: one it takes waits in the queue
// until the program, which is not running during this call, reads it.
extern "C" EMSCRIPTEN_KEEPALIVE int WebPointer(int kind, int button, int wheel, int inside, int x, int y)
{
    using Kind = platform::PointerEvent::Kind;
    if (!platform::takingKeys || kind < 0 || kind > 3)
        return 0;
    platform::PointerEvent event{static_cast<Kind>(kind), static_cast<std::uint8_t>(button),
                                 static_cast<std::int8_t>(wheel > 0 ? 1 : wheel < 0 ? -1 : 0), inside != 0, 0, 0};
    event.x = std::clamp(x, 0, platform::screen.width - 1);
    event.y = std::clamp(y, 0, platform::screen.height - 1);
    event.inside = event.inside && x == event.x && y == event.y;
    platform::PushPointerEvent(event);
    if (!platform::PointerWaiting())
        return 0;
    platform::PageWake();
    return 1;
}

// The engine keeps its pace with sleep_for, which the C library would spend
// spinning, holding the page's event loop all the while. Linked in place of
// nanosleep (--wrap), a sleep hands the event loop to the page instead.
extern "C" int __wrap_nanosleep(const struct timespec* duration, struct timespec* remaining)
{
    platform::PageSleep(static_cast<int>(duration->tv_sec * 1000 + duration->tv_nsec / 1000000));
    if (remaining != nullptr)
        *remaining = {};
    return 0;
}
