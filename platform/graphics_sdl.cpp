// The window backend: SDL2 shows the frame buffer in a window, scaled by whole
// factors with sharp pixels, and turns SDL's key events into the keystrokes of
// the PC keyboard. Nothing outside this file includes SDL.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/overlay.hpp"
#include "platform/scan_codes.hpp"

namespace platform {

namespace {

// SDL and Xlib are loaded when the first window opens, not when the program
// starts: the system takes about 9 ms to load SDL and the fifty libraries it
// needs, which every picture drawn to a file would wait for too, and where
// they are missing, pictures can still be drawn to files. Each function
// this file calls is a pointer of the same name here, which hides SDL's or
// Xlib's own declaration; LoadLibraries sets them.
#define WHORLMAP_SDL_FUNCTIONS(F)                                                                           \
    F(SDL_CreateRenderer) F(SDL_CreateTexture) F(SDL_CreateWindow) F(SDL_DestroyRenderer)                   \
    F(SDL_DestroyTexture) F(SDL_DestroyWindow) F(SDL_EventState) F(SDL_GetCurrentVideoDriver)               \
    F(SDL_GetDisplayBounds) F(SDL_GetDisplayUsableBounds) F(SDL_GetError) F(SDL_GetRendererOutputSize)      \
    F(SDL_GetWindowDisplayIndex) F(SDL_GetWindowFlags) F(SDL_GetWindowPosition) F(SDL_GetWindowSize)        \
    F(SDL_GetWindowWMInfo) F(SDL_Init) F(SDL_LockTexture) F(SDL_PollEvent) F(SDL_PushEvent) F(SDL_Quit)     \
    F(SDL_RenderClear) F(SDL_RenderCopy) F(SDL_RenderGetLogicalSize) F(SDL_RenderPresent)                   \
    F(SDL_RenderSetViewport) F(SDL_SetHint) F(SDL_SetRenderDrawColor) F(SDL_SetTextureBlendMode)            \
    F(SDL_SetWindowFullscreen) F(SDL_SetWindowPosition) F(SDL_SetWindowSize) F(SDL_SetWindowTitle)          \
    F(SDL_ShowWindow) F(SDL_StartTextInput) F(SDL_UnlockTexture) F(SDL_WaitEventTimeout) F(SDL_WasInit)     \
    F(SDL_strcasecmp) F(SDL_strcmp)
#define WHORLMAP_X11_FUNCTIONS(F)                                                                           \
    F(XFree) F(XGetErrorText) F(XGetWindowProperty) F(XInternAtom) F(XSetErrorHandler) F(XSetIOErrorHandler)

#define WHORLMAP_POINTER(name) decltype(&::name) name = nullptr;
WHORLMAP_SDL_FUNCTIONS(WHORLMAP_POINTER)
WHORLMAP_X11_FUNCTIONS(WHORLMAP_POINTER)
#undef WHORLMAP_POINTER

// Loads SDL and Xlib, once; false, with the reason, where either or one of
// their functions cannot be had. SDL loads the same Xlib for its own use,
// so the error handlers set through these pointers are the ones it meets.
bool LoadLibraries(std::string& error)
{
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        void* const sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        void* const x11 = sdl == nullptr ? nullptr : dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr) {
            failure = dlerror();
            return;
        }
        const auto find = [](void* library, const char* name, auto& pointer) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(dlsym(library, name));
            if (pointer == nullptr && failure.empty())
                failure = std::string("no function ") + name;
        };
#define WHORLMAP_FIND_SDL(name) find(sdl, #name, name);
#define WHORLMAP_FIND_X11(name) find(x11, #name, name);
        WHORLMAP_SDL_FUNCTIONS(WHORLMAP_FIND_SDL)
        WHORLMAP_X11_FUNCTIONS(WHORLMAP_FIND_X11)
#undef WHORLMAP_FIND_SDL
#undef WHORLMAP_FIND_X11
    });
    error = failure;
    return failure.empty();
}

// The keys that have no character, by their PC scan codes.
struct ExtendedKey {
    SDL_Keycode key;
    std::uint8_t scanCode;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {SDLK_UP, scan::kUp},         {SDLK_DOWN, scan::kDown},         {SDLK_LEFT, scan::kLeft},
    {SDLK_RIGHT, scan::kRight},   {SDLK_HOME, scan::kHome},         {SDLK_END, scan::kEnd},
    {SDLK_PAGEUP, scan::kPageUp}, {SDLK_PAGEDOWN, scan::kPageDown}, {SDLK_INSERT, scan::kInsert},
    {SDLK_DELETE, scan::kDelete}, {SDLK_F1, scan::kF1},             {SDLK_F2, scan::kF2},
    {SDLK_F3, scan::kF3},         {SDLK_F4, scan::kF4},             {SDLK_F5, scan::kF5},
    {SDLK_F6, scan::kF6},         {SDLK_F7, scan::kF7},             {SDLK_F8, scan::kF8},
    {SDLK_F9, scan::kF9},         {SDLK_F10, scan::kF10},           {SDLK_F11, scan::kF11},
    {SDLK_F12, scan::kF12},
};

// Keys whose character the PC gave as a control character; SDL sends no text
// for them.
struct ControlKey {
    SDL_Keycode key;
    std::uint8_t character;
};
constexpr ControlKey kControlKeys[] = {
    {SDLK_RETURN, 13}, {SDLK_KP_ENTER, 13}, {SDLK_ESCAPE, 27}, {SDLK_BACKSPACE, 8}, {SDLK_TAB, 9},
};

// Xlib calls this when the display's connection is gone, and allows no way
// back: if it returned, Xlib would end the process itself after two lines
// of its own. So it says what happened in one line and ends the program
// here, the only place left to do it. Two threads can find the connection
// gone at once: besides the window thread, the program's thread reaches
// the X server whenever it wakes the window thread, since SDL sends that
// event through a second connection of its own. The first says so and ends
// the program; any other waits for that, instead of saying it again or
// ending the program before the line is written.
int OnLostDisplay(Display*)
{
    static std::atomic_flag said = ATOMIC_FLAG_INIT;
    if (said.test_and_set())
        for (;;)
            pause();
    static constexpr char kLine[] = "whorlmap: lost the connection to the display\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    _exit(1);
}

// Our X window. Written by the window thread once the window has its
// renderer (an OpenGL renderer may have made it anew); read by OnXError,
// on whichever thread Xlib meets an error.
std::atomic<unsigned long> ourWindow{0};
// Set once our window is known to be gone: destroyed from outside, as a
// crashing window manager or `xdotool windowclose` does, seen either as
// the server's notice of it (by the window thread) or as a refused request
// about it (by OnXError). Read by the window thread, which then ends the
// program as for a closed window and makes no more calls about the window.
std::atomic<bool> windowGone{false};

// Xlib calls this for a request the server refused. Its own handler would
// print several lines and end the process on whichever thread met the
// error, while the window thread still runs. A request about our window
// is refused when the window is gone, which ends the program as a closed
// window does; every request after that may be refused too, and none of
// them matters any more. Any other refusal is a fault the program cannot
// mend: one line and exit code 1.
int OnXError(Display* display, XErrorEvent* error)
{
    const bool aboutOurWindow = error->resourceid != 0 && error->resourceid == ourWindow.load();
    if (aboutOurWindow && (error->error_code == BadWindow || error->error_code == BadDrawable ||
                           error->error_code >= FirstExtensionError))
        windowGone.store(true);
    if (windowGone.load())
        return 0;
    char text[128] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    const std::string line = "whorlmap: the display refused a request: " + std::string(text) + "\n";
    [[maybe_unused]] const auto written = write(STDERR_FILENO, line.data(), line.size());
    _exit(1);
}

// Whether a Wayland display could be reached at all: through a socket
// handed over, a socket's full path, or the runtime folder that holds the
// sockets, as the Wayland library looks for them.
bool WaylandReachable()
{
    const auto absolute = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] == '/';
    };
    return std::getenv("WAYLAND_SOCKET") != nullptr || absolute("WAYLAND_DISPLAY") || absolute("XDG_RUNTIME_DIR");
}

// The drivers that show nothing to anyone; a picture there would run for
// ever, unseen.
bool InvisibleDriver(const char* name)
{
    return name != nullptr && (SDL_strcasecmp(name, "dummy") == 0 || SDL_strcasecmp(name, "offscreen") == 0);
}

// How the window shows a picture of width x height pixels on an output of
// outWidth x outHeight: a picture that fits is scaled by the largest whole
// factor that fits; a larger one is shrunk by the smallest whole divisor
// that makes it fit, every shown pixel standing for a square of them.
struct Fit {
    int factor;
    int divisor;
};

Fit FitFor(int width, int height, int outWidth, int outHeight)
{
    outWidth = std::max(outWidth, 1);
    outHeight = std::max(outHeight, 1);
    if (width <= outWidth && height <= outHeight)
        return {std::min(outWidth / width, outHeight / height), 1};
    return {1, std::max((width + outWidth - 1) / outWidth, (height + outHeight - 1) / outHeight)};
}

int Shrunk(int size, int divisor)
{
    return (size + divisor - 1) / divisor;
}

// Shrinks a frame by the divisor: every shown pixel takes the highest colour
// number of its square, so that a single orbit point in it is not lost to
// the black around it. Rows are taken whole first, where the loop runs over
// contiguous bytes.
void ShrinkFrame(const FrameBuffer& frame, int divisor, std::vector<std::uint8_t>& rowMax,
                 std::vector<std::uint8_t>& out)
{
    const int width = frame.width, height = frame.height;
    const int outWidth = Shrunk(width, divisor), outHeight = Shrunk(height, divisor);
    out.resize(static_cast<std::size_t>(outWidth) * outHeight);
    rowMax.resize(static_cast<std::size_t>(width));
    // Plain pointers in locals: a byte store through a vector's element
    // could be the vector's own pointer for all the compiler knows, which
    // keeps the loop from being vectorised.
    std::uint8_t* const acc = rowMax.data();
    const std::uint8_t* const pixels = frame.pixels.data();
    for (int oy = 0; oy < outHeight; ++oy) {
        const int top = oy * divisor, bottom = std::min(height, top + divisor);
        std::memcpy(acc, pixels + static_cast<std::size_t>(top) * width, static_cast<std::size_t>(width));
        for (int y = top + 1; y < bottom; ++y) {
            const std::uint8_t* const row = pixels + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                acc[x] = std::max(acc[x], row[x]);
        }
        std::uint8_t* const shown = out.data() + static_cast<std::size_t>(oy) * outWidth;
        for (int ox = 0; ox < outWidth; ++ox) {
            const int left = ox * divisor, right = std::min(width, left + divisor);
            std::uint8_t most = 0;
            for (int x = left; x < right; ++x)
                most = std::max(most, acc[x]);
            shown[ox] = most;
        }
    }
}

// The window runs on a thread of its own, which makes every SDL call: a
// present then costs the drawing only a copy of the frame, however slowly
// the display shows it, and the display's events are read while the
// program draws. Keystrokes and quits travel to the program's thread through
// a queue that PumpEvents empties, so the keyboard's buffer is only ever
// touched by the program's thread.
class SdlBackend final : public Backend {
public:
    bool Open(const GraphicsOptions& options, std::string& error) override
    {
        width_ = options.width;
        height_ = options.height;
        std::unique_lock lock(mutex_);
        thread_ = std::thread([this, options] { Run(options); });
        changed_.wait(lock, [this] { return state_ != State::Opening; });
        if (state_ == State::Failed) {
            error = openError_;
            lock.unlock();
            thread_.join();
            return false;
        }
        return true;
    }

    // Hands the frame to the window thread as the window shows it: as it is,
    // or shrunk where the picture is larger than the window, which keeps a
    // huge picture's present to one pass over its pixels and everything
    // after it small. A frame the window already has is not handed over
    // again, so a picture that waits or changes rarely costs nothing to
    // show.
    // The overlay travels beside the frame, at the window's resolution, and
    // only when it has changed.
    void Present(const FrameBuffer& frame) override
    {
        const bool overlayChanged = OverlayChanged();
        const auto start = std::chrono::steady_clock::now();
        const int divisor = divisor_.load(std::memory_order_relaxed);
        const std::size_t pixels = static_cast<std::size_t>(width_) * height_;
        bool frameChanged = true;
        if (divisor == 1) {
            if (sentDivisor_ == 1 && sent_.size() == pixels &&
                std::memcmp(sent_.data(), frame.pixels.data(), pixels) == 0) {
                if (!overlayChanged)
                    return;
                frameChanged = false;
            } else {
                sent_.assign(frame.pixels.begin(), frame.pixels.begin() + static_cast<std::ptrdiff_t>(pixels));
                outgoing_ = sent_;
            }
        } else {
            ShrinkFrame(frame, divisor, rowMax_, outgoing_);
            if (sentDivisor_ == divisor && sent_ == outgoing_) {
                NotePresentCost(start);
                if (!overlayChanged)
                    return;
                frameChanged = false;
            } else {
                sent_ = outgoing_;
            }
        }
        if (frameChanged) {
            sentDivisor_ = divisor;
            sentRgb_.clear();  // the next true-colour picture is new to the window
        }
        {
            std::lock_guard lock(mutex_);
            if (frameChanged) {
                staged_.swap(outgoing_);
                stagedDivisor_ = divisor;
                rgbWaiting_ = false;
                frameWaiting_ = true;
            }
            if (overlayChanged)
                StageOverlay();
        }
        if (frameChanged)
            NotePresentCost(start);
        Wake();
    }

    // Hands the overlay last sent on to the window thread; mutex_ is held.
    void StageOverlay()
    {
        stagedOverlay_ = sentOverlay_;
        stagedOverlayWidth_ = sentOverlayWidth_;
        stagedOverlayHeight_ = sentOverlayHeight_;
        overlayWaiting_ = true;
    }

    // A true-colour picture goes to the window thread as ARGB, and the
    // overlay as Present sends it; where the window wants the picture
    // shrunk, every divisor-th pixel of every divisor-th row stands for its
    // block. As with a frame, a picture the window already has is not
    // handed over again: a paced density picture waits between its pieces
    // with the picture unchanged.
    void PresentRgb(const RgbFrame& picture) override
    {
        if (picture.width != width_ || picture.height != height_)
            return;
        const bool overlayChanged = OverlayChanged();
        const int divisor = divisor_.load(std::memory_order_relaxed);
        const int width = Shrunk(width_, divisor), height = Shrunk(height_, divisor);
        outgoingRgb_.resize(static_cast<std::size_t>(width) * height);
        const std::size_t sample = picture.SampleBytes();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int px = std::min(width_ - 1, x * divisor), py = std::min(height_ - 1, y * divisor);
                const std::uint8_t* in = picture.bytes.data() + static_cast<std::size_t>(py) * picture.RowBytes() +
                                         static_cast<std::size_t>(px) * 3 * sample;
                outgoingRgb_[static_cast<std::size_t>(y) * width + x] =
                    0xFF000000u | Uint32{in[0]} << 16 | Uint32{in[sample]} << 8 | in[2 * sample];
            }
        const bool pictureChanged = sentRgbDivisor_ != divisor || sentRgb_ != outgoingRgb_;
        if (!pictureChanged && !overlayChanged)
            return;
        if (pictureChanged) {
            sentRgb_ = outgoingRgb_;
            sentRgbDivisor_ = divisor;
        }
        sent_.clear();  // the next indexed frame is new to the window
        {
            std::lock_guard lock(mutex_);
            if (pictureChanged) {
                stagedRgb_.swap(outgoingRgb_);
                stagedDivisor_ = divisor;
                rgbWaiting_ = true;
                frameWaiting_ = true;
            }
            if (overlayChanged)
                StageOverlay();
        }
        Wake();
    }

    void PumpEvents(int waitMs) override
    {
        std::unique_lock lock(mutex_);
        if (waitMs > 0 && arrived_.empty() && arrivedPointer_.empty() && !refresh_ && !layoutWaiting_)
            changed_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] {
                return !arrived_.empty() || !arrivedPointer_.empty() || refresh_ || layoutWaiting_;
            });
        if (layoutWaiting_) {
            layoutWaiting_ = false;
            SetOverlayLayout(layout_);
            PushPointerEvent({PointerEvent::Kind::Layout, 0, 0, false, 0, 0});
        }
        for (const PointerEvent& pointer : arrivedPointer_)
            PushPointerEvent(pointer);
        arrivedPointer_.clear();
        for (const Keystroke key : arrived_) {
            if (key.character == kQuit.character && key.scanCode == kQuit.scanCode)
                RequestQuit();
            else
                PushKeystroke(key);
        }
        arrived_.clear();
        const bool refresh = refresh_;
        refresh_ = false;
        lock.unlock();
        // The window's size now asks for the frame shrunk otherwise; only
        // the program's thread may read the screen.
        if (refresh) {
            if (const RgbFrame* rgb = RgbPicture())
                PresentRgb(*rgb);
            else
                Present(screen);
        }
    }

    void SetTitle(const std::string& title) override
    {
        {
            std::lock_guard lock(mutex_);
            title_ = title;
            titleWaiting_ = true;
        }
        Wake();
    }

    bool Close(const FrameBuffer&, bool, std::string&) override
    {
        Stop();
        return true;
    }

    bool Live() const override { return true; }

    // What a frame costs: the window thread's render and the program's own
    // share, which only a shrunk picture makes worth counting.
    std::chrono::nanoseconds FrameCost() const override
    {
        return std::chrono::nanoseconds(frameCost_.load(std::memory_order_relaxed) + presentCost_);
    }

    ~SdlBackend() override { Stop(); }

private:
    enum class State { Opening, Open, Failed, Stopping };

    // Only a shrinking present costs the program enough to count; a plain
    // copy of a frame that fits a screen takes microseconds.
    void NotePresentCost(std::chrono::steady_clock::time_point start)
    {
        const std::int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - start).count();
        presentCost_ = sentDivisor_ > 1 ? (presentCost_ * 3 + took) / 4 : 0;
    }

    // What the window thread hands over for a quit: no real keystroke is 0 and 255.
    static constexpr Keystroke kQuit = {0, 255};

    void Stop()
    {
        if (!thread_.joinable())
            return;
        {
            // Woken under the lock: once the window thread sees the state,
            // it quits SDL, and no call into SDL may come after that.
            std::lock_guard lock(mutex_);
            state_ = State::Stopping;
            Wake();
        }
        thread_.join();
    }

    // An event of our own, so that the window thread leaves its wait.
    void Wake()
    {
        SDL_Event wake{};
        wake.type = SDL_USEREVENT;
        SDL_PushEvent(&wake);
    }

    // The window thread: opens the window, then shows frames and reads
    // events until the program closes the graphics.
    void Run(const GraphicsOptions& options)
    {
        std::string error;
        const bool opened = OpenWindow(options, error);
        {
            std::lock_guard lock(mutex_);
            state_ = opened ? State::Open : State::Failed;
            openError_ = error;
        }
        changed_.notify_all();
        if (!opened)
            return;
        for (;;) {
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, 100)) {
                Handle(event);
                while (SDL_PollEvent(&event))
                    Handle(event);
                DeliverBatch();
            }
            // A window destroyed from outside ends the program as a closed
            // one does; from then on nothing is drawn or named.
            const bool gone = windowGone.load();
            if (gone && !goneReported_) {
                goneReported_ = true;
                Deliver(kQuit);
                DeliverBatch();
            }
            bool frame = false, overlaid = false;
            std::string title;
            bool retitle = false;
            {
                std::lock_guard lock(mutex_);
                if (state_ == State::Stopping)
                    break;
                if (frameWaiting_) {
                    if (rgbWaiting_)
                        shownRgb_.swap(stagedRgb_);
                    else
                        shown_.swap(staged_);
                    shownIsRgb_ = rgbWaiting_;
                    shownDivisor_ = stagedDivisor_;
                    frameWaiting_ = false;
                    frame = true;
                }
                if (overlayWaiting_) {
                    shownOverlay_.swap(stagedOverlay_);
                    shownOverlayWidth_ = stagedOverlayWidth_;
                    shownOverlayHeight_ = stagedOverlayHeight_;
                    overlayWaiting_ = false;
                    overlaid = true;
                }
                if (titleWaiting_) {
                    title = title_;
                    titleWaiting_ = false;
                    retitle = true;
                }
            }
            if (retitle && !gone)
                SDL_SetWindowTitle(window_, title.c_str());
            if (overlaid && !gone) {
                MakeOverlayTexture();
                frame = true;
            }
            if (frame && !gone) {
                const auto start = std::chrono::steady_clock::now();
                Render();
                const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now() - start).count();
                frameCost_.store((frameCost_.load(std::memory_order_relaxed) * 3 + took) / 4,
                                 std::memory_order_relaxed);
            }
        }
        Release();
    }

    bool OpenWindow(const GraphicsOptions& options, std::string& error)
    {
        if (!LoadLibraries(error))
            return false;
        // The program handles Ctrl-C itself, so that it ends through the same
        // path as a key.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        // Where OpenGL is drawn by the CPU (Mesa's llvmpipe: Xvfb, a machine
        // without a graphics card), its own threads would do a frame's work
        // out of sight of FrameCost, a core's worth of them for a window
        // showing 20 frames a second. Drawn on this thread, a frame costs
        // what the window measures, and the pacing keeps that to a quarter
        // of a core. A user's own choice stands; the program's thread waits
        // in Open meanwhile, so nothing reads the environment at the same time.
        setenv("LP_NUM_THREADS", "0", 0);
        // Without a display SDL would fall back to drawing off screen, where
        // no one sees the picture; that is a missing display, not a window.
        // The drivers that show nothing are refused even when asked for by
        // name: a picture there would draw unseen for ever.
        const char* const asked = std::getenv("SDL_VIDEODRIVER");
        const bool waylandNamed = std::getenv("WAYLAND_DISPLAY") != nullptr;
        if (InvisibleDriver(asked) || (asked == nullptr && std::getenv("DISPLAY") == nullptr &&
                                       (!waylandNamed || !WaylandReachable()))) {
            error = "no display";
            return false;
        }
        // Tried without a way to reach it, the Wayland library writes a line
        // of its own ("XDG_RUNTIME_DIR is invalid...") before the program's
        // "Graphics Device Error!": SDL tries X11 alone then.
        if (asked == nullptr && !WaylandReachable())
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        if (InvisibleDriver(SDL_GetCurrentVideoDriver())) {
            SDL_Quit();
            error = "no display";
            return false;
        }
        const bool x11 = SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
        if (x11) {
            XSetIOErrorHandler(OnLostDisplay);
            XSetErrorHandler(OnXError);
            // The server's notice that a window was destroyed reaches us
            // only as a raw X event.
            SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        }
        Fit fit{1, 1};
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            fit = FitFor(width_, height_, usable.w, usable.h);
        divisor_.store(fit.divisor, std::memory_order_relaxed);
        windowedWidth_ = Shrunk(width_, fit.divisor) * fit.factor;
        windowedHeight_ = Shrunk(height_, fit.divisor) * fit.factor;
        // The window stays hidden until its renderer exists: an OpenGL
        // renderer makes SDL destroy and create the window once more, which
        // the user would see as a flash and another program as a window
        // that vanished.
        const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
        window_ = SDL_CreateWindow("whorlmap", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowedWidth_,
                                   windowedHeight_, flags);
        if (window_ == nullptr)
            return Fail(error);
        // No vsync: presenting must never hold the drawing back.
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_ == nullptr)
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ == nullptr)
            return Fail(error);
        if (!SizeTexture(Shrunk(width_, fit.divisor), Shrunk(height_, fit.divisor)))
            return Fail(error);
        if (x11) {
            SDL_SysWMinfo info;
            SDL_VERSION(&info.version);
            if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11)
                ourWindow.store(info.info.x11.window);
        }
        for (int i = 0; i < kColours; ++i)
            argb_[i] = 0xFF000000u | (Uint32{kPalette[i].r} << 16) | (Uint32{kPalette[i].g} << 8) |
                       kPalette[i].b;
        SDL_ShowWindow(window_);
        // Full screen from the start goes the way Alt+Enter goes, which
        // knows what to do without a window manager; SDL would place a
        // window that is not yet shown anew when it shows it.
        if (options.fullscreen)
            ToggleFullscreen();
        SDL_StartTextInput();
        return true;
    }

    // A texture of the shown picture's size, made anew when that changes.
    bool SizeTexture(int width, int height)
    {
        if (texture_ != nullptr && width == textureWidth_ && height == textureHeight_)
            return true;
        if (texture_ != nullptr)
            SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width,
                                     height);
        textureWidth_ = texture_ != nullptr ? width : 0;
        textureHeight_ = texture_ != nullptr ? height : 0;
        return texture_ != nullptr;
    }

    // Takes a keystroke, or kQuit, for the program's thread. The keys of one
    // look at SDL's queue travel together under one lock, so that a burst of
    // keys reaches the type-ahead buffer as it was typed, in one piece.
    void Deliver(Keystroke key) { batch_.push_back(key); }

    void DeliverBatch()
    {
        if (batch_.empty() && pointerBatch_.empty())
            return;
        {
            std::lock_guard lock(mutex_);
            arrived_.insert(arrived_.end(), batch_.begin(), batch_.end());
            arrivedPointer_.insert(arrivedPointer_.end(), pointerBatch_.begin(), pointerBatch_.end());
        }
        batch_.clear();
        pointerBatch_.clear();
        changed_.notify_all();
    }

    // True when the overlay differs from the one last handed over, which
    // sentOverlay_ then holds (empty for none).
    bool OverlayChanged()
    {
        const std::size_t size = static_cast<std::size_t>(overlay.width) * overlay.height;
        const bool empty = overlay.pixels.size() < size + 1 || size == 0;
        if (empty) {
            if (sentOverlay_.empty())
                return false;
            sentOverlay_.clear();
            sentOverlayWidth_ = sentOverlayHeight_ = 0;
            return true;
        }
        if (sentOverlayWidth_ == overlay.width && sentOverlayHeight_ == overlay.height && sentOverlay_.size() == size &&
            std::memcmp(sentOverlay_.data(), overlay.pixels.data(), size) == 0)
            return false;
        sentOverlay_.assign(overlay.pixels.begin(), overlay.pixels.begin() + static_cast<std::ptrdiff_t>(size));
        sentOverlayWidth_ = overlay.width;
        sentOverlayHeight_ = overlay.height;
        return true;
    }

    // The overlay's drawn part as a texture that blends over the picture:
    // only the rectangle around its pixels that are not see-through, which
    // is all a render then has to blend.
    void MakeOverlayTexture()
    {
        overlayAt_ = {0, 0, 0, 0};
        const int width = shownOverlayWidth_, height = shownOverlayHeight_;
        int left = width, right = -1, top = height, bottom = -1;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = &shownOverlay_[static_cast<std::size_t>(y) * width];
            for (int x = 0; x < width; ++x)
                if (row[x] != kSeeThrough) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = y;
                }
        }
        if (right < 0)
            return;
        const int w = right - left + 1, h = bottom - top + 1;
        if (overlayTexture_ == nullptr || overlayTextureWidth_ != w || overlayTextureHeight_ != h) {
            if (overlayTexture_ != nullptr)
                SDL_DestroyTexture(overlayTexture_);
            overlayTexture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
            overlayTextureWidth_ = overlayTexture_ != nullptr ? w : 0;
            overlayTextureHeight_ = overlayTexture_ != nullptr ? h : 0;
            if (overlayTexture_ == nullptr)
                return;
            SDL_SetTextureBlendMode(overlayTexture_, SDL_BLENDMODE_BLEND);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(overlayTexture_, nullptr, &pixels, &pitch) != 0)
            return;
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
            const std::uint8_t* in = &shownOverlay_[static_cast<std::size_t>(top + y) * width + left];
            for (int x = 0; x < w; ++x)
                out[x] = in[x] == kSeeThrough ? 0u : argb_[in[x] & 15];
        }
        SDL_UnlockTexture(overlayTexture_);
        overlayAt_ = {left, top, w, h};
    }

    // Tells the program where the picture lies in the window's pixels, when
    // that has changed, so that its overlay has the window's resolution.
    void PublishLayout(int outWidth, int outHeight, const SDL_Rect& picture)
    {
        const OverlayLayout now{outWidth, outHeight, picture.x, picture.y, picture.w, picture.h};
        if (now.width == published_.width && now.height == published_.height && now.pictureX == published_.pictureX &&
            now.pictureY == published_.pictureY && now.pictureWidth == published_.pictureWidth &&
            now.pictureHeight == published_.pictureHeight)
            return;
        published_ = now;
        {
            std::lock_guard lock(mutex_);
            layout_ = now;
            layoutWaiting_ = true;
        }
        changed_.notify_all();
    }

    // A pointer event for the program, its window position mapped through
    // the destination the last render drew the picture into: the picture's
    // real place in the window, wherever scaling and letterboxing put it.
    // Where the renderer has a logical size, SDL has mapped the position
    // into it already.
    void DeliverPointer(PointerEvent::Kind kind, int button, int wheel, int windowX, int windowY)
    {
        double x = windowX, y = windowY;
        int logicalWidth = 0, logicalHeight = 0;
        SDL_RenderGetLogicalSize(renderer_, &logicalWidth, &logicalHeight);
        if (logicalWidth <= 0 || logicalHeight <= 0) {
            int windowWidth = 0, windowHeight = 0, outWidth = 0, outHeight = 0;
            SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
            if (SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight) != 0 || windowWidth <= 0 ||
                windowHeight <= 0 || shownAt_.w <= 0 || shownAt_.h <= 0)
                return;
            // Window points to output pixels (more of them on a high-density
            // screen), then through the destination to the frame's pixels.
            const double outX = (windowX + 0.5) * outWidth / windowWidth;
            const double outY = (windowY + 0.5) * outHeight / windowHeight;
            x = std::floor((outX - shownAt_.x) * width_ / shownAt_.w);
            y = std::floor((outY - shownAt_.y) * height_ / shownAt_.h);
        }
        PointerEvent event{kind, static_cast<std::uint8_t>(button), static_cast<std::int8_t>(wheel), false, 0, 0};
        event.inside = x >= 0 && x < width_ && y >= 0 && y < height_;
        event.x = static_cast<int>(std::clamp(x, 0.0, width_ - 1.0));
        event.y = static_cast<int>(std::clamp(y, 0.0, height_ - 1.0));
        pointerBatch_.push_back(event);
        pointerX_ = windowX;
        pointerY_ = windowY;
    }

    void HandlePointer(const SDL_Event& event)
    {
        using Kind = PointerEvent::Kind;
        switch (event.type) {
        case SDL_MOUSEMOTION:
            DeliverPointer(Kind::Move, 0, 0, event.motion.x, event.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = event.button.button == SDL_BUTTON_LEFT     ? 1
                               : event.button.button == SDL_BUTTON_MIDDLE ? 2
                               : event.button.button == SDL_BUTTON_RIGHT  ? 3
                                                                          : 0;
            if (button != 0)
                DeliverPointer(event.type == SDL_MOUSEBUTTONDOWN ? Kind::Press : Kind::Release, button, 0,
                               event.button.x, event.button.y);
            break;
        }
        case SDL_MOUSEWHEEL: {
            // The wheel names no place; the pointer is where it last moved.
            const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            if (notches != 0)
                DeliverPointer(Kind::Wheel, 0, notches > 0 ? 1 : -1, pointerX_, pointerY_);
            break;
        }
        default:
            break;
        }
    }

    bool Fail(std::string& error)
    {
        error = SDL_GetError();
        Release();
        return false;
    }

    void Release()
    {
        // SDL's teardown of a window destroyed from outside would ask the
        // server about it again, and SDL_Quit puts Xlib's own error handler
        // back before it reads the refusals (with those of the wake-ups sent
        // to the window meanwhile), which would end the process from this
        // thread. The program ends straight after; its end frees it all.
        if (windowGone.load())
            return;
        if (texture_ != nullptr)
            SDL_DestroyTexture(texture_);
        if (overlayTexture_ != nullptr)
            SDL_DestroyTexture(overlayTexture_);
        overlayTexture_ = nullptr;
        if (renderer_ != nullptr)
            SDL_DestroyRenderer(renderer_);
        if (window_ != nullptr)
            SDL_DestroyWindow(window_);
        if (SDL_WasInit(SDL_INIT_VIDEO))
            SDL_Quit();
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
    }

    // Shows the last frame taken from the program, fitted to the window's
    // output as it is now: the size is asked for at every render, since a
    // window without a window manager may not be the size SDL was told.
    void Render()
    {
        if (windowGone.load())
            return;
        int outWidth = 0, outHeight = 0;
        if (SDL_GetRendererOutputSize(renderer_, &outWidth, &outHeight) != 0)
            return;
        const int wanted = FitFor(width_, height_, outWidth, outHeight).divisor;
        if (wanted != divisor_.load(std::memory_order_relaxed)) {
            divisor_.store(wanted, std::memory_order_relaxed);
            {
                std::lock_guard lock(mutex_);
                refresh_ = true;
            }
            changed_.notify_all();
        }
        SDL_RenderSetViewport(renderer_, nullptr);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const int width = Shrunk(width_, shownDivisor_), height = Shrunk(height_, shownDivisor_);
        const std::size_t size = shownIsRgb_ ? shownRgb_.size() : shown_.size();
        if (size == static_cast<std::size_t>(width) * height && SizeTexture(width, height)) {
            void* pixels = nullptr;
            int pitch = 0;
            if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0)
                return;
            for (int y = 0; y < height; ++y) {
                auto* out = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
                if (shownIsRgb_) {
                    std::memcpy(out, &shownRgb_[static_cast<std::size_t>(y) * width], sizeof(Uint32) * width);
                    continue;
                }
                const std::uint8_t* in = &shown_[static_cast<std::size_t>(y) * width];
                for (int x = 0; x < width; ++x)
                    out[x] = argb_[in[x] & 15];
            }
            SDL_UnlockTexture(texture_);
            const SDL_Rect to = Destination(width, height, outWidth, outHeight);
            SDL_RenderCopy(renderer_, texture_, nullptr, &to);
            shownAt_ = to;
            PublishLayout(outWidth, outHeight, to);
        }
        if (overlayTexture_ != nullptr && overlayAt_.w > 0)
            SDL_RenderCopy(renderer_, overlayTexture_, nullptr, &overlayAt_);
        SDL_RenderPresent(renderer_);
    }

    // Where a picture of width x height goes on the output: scaled by the
    // largest whole factor that fits and centred, black around it. A frame
    // shrunk for a larger window than now (its successor is on its way) is
    // scaled down to fit meanwhile.
    static SDL_Rect Destination(int width, int height, int outWidth, int outHeight)
    {
        int shownWidth = width, shownHeight = height;
        if (const int factor = std::min(outWidth / width, outHeight / height); factor >= 1) {
            shownWidth *= factor;
            shownHeight *= factor;
        } else {
            const double scale = std::min(static_cast<double>(outWidth) / width,
                                          static_cast<double>(outHeight) / height);
            shownWidth = std::max(1, static_cast<int>(width * scale));
            shownHeight = std::max(1, static_cast<int>(height * scale));
        }
        return {(outWidth - shownWidth) / 2, (outHeight - shownHeight) / 2, shownWidth, shownHeight};
    }

    // Alt+Enter. A window manager makes a window full screen when asked;
    // without one nobody does, while SDL takes the window for the desktop's
    // size all the same, so there the window is moved and sized over the
    // desktop by hand, and back again.
    void ToggleFullscreen()
    {
        if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            SDL_SetWindowFullscreen(window_, 0);
            if (!WindowManagerFills())
                PlaceWindowed();
            return;
        }
        if (filling_) {
            filling_ = false;
            PlaceWindowed();
            return;
        }
        if (WindowManagerFills()) {
            SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
            return;
        }
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &bounds) != 0)
            return;
        SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
        SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
        filling_ = true;
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
    }

    void PlaceWindowed()
    {
        SDL_SetWindowSize(window_, windowedWidth_, windowedHeight_);
        SDL_SetWindowPosition(window_, windowedX_, windowedY_);
    }

    // True unless the display is X and no window manager there says it
    // makes windows full screen.
    bool WindowManagerFills()
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11)
            return true;
        Display* display = info.info.x11.display;
        const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
        const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
        if (supported == None || fullscreen == None)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success &&
            data != nullptr) {
            if (type == XA_ATOM && format == 32) {
                const Atom* atoms = reinterpret_cast<const Atom*>(data);
                found = std::find(atoms, atoms + count, fullscreen) != atoms + count;
            }
            XFree(data);
        }
        return found;
    }

    void Handle(const SDL_Event& event)
    {
        switch (event.type) {
        case SDL_QUIT:
            Deliver(kQuit);
            break;
        case SDL_USEREVENT:
            break;  // only a wake-up: the loop looks at the frame and the title
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                Render();
            break;
        case SDL_SYSWMEVENT:
            if (event.syswm.msg->subsystem == SDL_SYSWM_X11 &&
                event.syswm.msg->msg.x11.event.type == DestroyNotify &&
                event.syswm.msg->msg.x11.event.xdestroywindow.window == ourWindow.load())
                windowGone.store(true);
            break;
        case SDL_KEYDOWN:
            HandleKey(event.key.keysym);
            break;
        case SDL_MOUSEMOTION:
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
            HandlePointer(event);
            break;
        case SDL_TEXTINPUT:
            for (const char* c = event.text.text; *c != '\0'; ++c) {
                const auto code = static_cast<unsigned char>(*c);
                // Characters beyond ASCII have no place in the PC's keystrokes.
                if (code >= 32 && code < 127)
                    Deliver({code, 0});
            }
            break;
        default:
            break;
        }
    }

    void HandleKey(const SDL_Keysym& key)
    {
        const bool alt = (key.mod & KMOD_ALT) != 0;
        const bool ctrl = (key.mod & KMOD_CTRL) != 0;
        if (alt && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)) {
            // Alt+Enter belongs to the window, never to the program.
            if (!windowGone.load())
                ToggleFullscreen();
            return;
        }
        if (ctrl && (key.sym == SDLK_c || key.sym == SDLK_PAUSE)) {
            Deliver(kQuit);  // Ctrl-C and Ctrl-Break interrupt, as on the PC
            return;
        }
        for (const ExtendedKey& e : kExtendedKeys)
            if (e.key == key.sym) {
                Deliver({0, e.scanCode, (key.mod & KMOD_SHIFT) != 0});
                return;
            }
        for (const ControlKey& c : kControlKeys)
            if (c.key == key.sym) {
                Deliver({c.character, 0});
                return;
            }
        // Ctrl with a letter gives its control character; SDL sends no text for it.
        if (ctrl && key.sym >= SDLK_a && key.sym <= SDLK_z)
            Deliver({static_cast<std::uint8_t>(key.sym - SDLK_a + 1), 0});
        // Every other key with a character arrives as SDL_TEXTINPUT; modifier
        // keys alone are no keystrokes at all.
    }

    int width_ = 0;
    int height_ = 0;
    // The divisor by which the window wants frames shrunk (1: as they are).
    // Written by the window thread from the window's size (and once before
    // the window shows), read by Present on the program's thread.
    std::atomic<int> divisor_{1};

    // The program thread's own.
    std::vector<std::uint8_t> sent_;      // the last frame handed over, as handed over
    int sentDivisor_ = 0;
    std::vector<std::uint8_t> outgoing_;  // the frame being handed over
    std::vector<Uint32> outgoingRgb_;     // or the true-colour picture
    std::vector<Uint32> sentRgb_;         // the last true-colour picture handed over, empty after a frame
    int sentRgbDivisor_ = 0;
    std::vector<std::uint8_t> rowMax_;    // ShrinkFrame's row of maxima
    std::int64_t presentCost_ = 0;        // a shrinking Present's recent duration in ns, smoothed
    std::vector<std::uint8_t> sentOverlay_;  // the last overlay handed over, empty for none
    int sentOverlayWidth_ = 0, sentOverlayHeight_ = 0;

    std::thread thread_;
    std::mutex mutex_;                  // guards everything below it
    std::condition_variable changed_;   // the state changed, a keystroke arrived or a frame is wanted
    State state_ = State::Opening;
    std::string openError_;
    std::vector<std::uint8_t> staged_;  // the program's latest frame, not yet shown
    std::vector<Uint32> stagedRgb_;     // or its latest true-colour picture, when rgbWaiting_
    bool rgbWaiting_ = false;
    int stagedDivisor_ = 1;
    bool frameWaiting_ = false;
    bool refresh_ = false;              // the window wants the frame shrunk anew
    std::vector<std::uint8_t> stagedOverlay_;  // the program's latest overlay, not yet shown
    int stagedOverlayWidth_ = 0, stagedOverlayHeight_ = 0;
    bool overlayWaiting_ = false;
    OverlayLayout layout_;              // the window's layout, for the program's overlay
    bool layoutWaiting_ = false;        // and not yet handed to it
    std::string title_;
    bool titleWaiting_ = false;
    std::vector<Keystroke> arrived_;
    std::vector<PointerEvent> arrivedPointer_;
    std::atomic<std::int64_t> frameCost_{0};  // a render's recent duration in ns, smoothed

    // The window thread's own.
    std::vector<std::uint8_t> shown_;  // the frame on the screen
    std::vector<Uint32> shownRgb_;     // or the true-colour picture, when shownIsRgb_
    bool shownIsRgb_ = false;
    int shownDivisor_ = 1;
    std::vector<std::uint8_t> shownOverlay_;  // the overlay on the screen
    int shownOverlayWidth_ = 0, shownOverlayHeight_ = 0;
    SDL_Texture* overlayTexture_ = nullptr;   // its drawn part
    int overlayTextureWidth_ = 0, overlayTextureHeight_ = 0;
    SDL_Rect overlayAt_{0, 0, 0, 0};          // where that goes, in output pixels
    OverlayLayout published_;                 // the layout last told to the program
    std::vector<Keystroke> batch_;  // keystrokes of the current look at SDL's queue
    std::vector<PointerEvent> pointerBatch_;  // and its pointer events
    SDL_Rect shownAt_{0, 0, 0, 0};  // where the last render put the picture, in output pixels
    int pointerX_ = 0, pointerY_ = 0;  // the pointer's last place in the window, for the wheel
    bool goneReported_ = false;     // the quit for a window destroyed from outside is on its way
    bool filling_ = false;          // sized over the desktop by Alt+Enter, for want of a window manager
    int windowedX_ = SDL_WINDOWPOS_CENTERED, windowedY_ = SDL_WINDOWPOS_CENTERED;
    int windowedWidth_ = 0, windowedHeight_ = 0;  // where Alt+Enter puts the window back
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0, textureHeight_ = 0;
    Uint32 argb_[kColours] = {};
};

std::unique_ptr<Backend> CreateSdlBackend()
{
    return std::make_unique<SdlBackend>();
}

}  // namespace

const Driver kWindowDriver = {"window", CreateSdlBackend};

}  // namespace platform
