// The window backend: SDL2 shows the frame buffer in a window, scaled by whole
// factors with sharp pixels, and turns SDL's key events into the keystrokes of
// the PC keyboard. Nothing outside this file includes SDL.
#include <SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"

namespace platform {

namespace {

// PC scan codes of the keys that have no character; ReadKey delivers them
// after a 0.
struct ExtendedKey {
    SDL_Keycode key;
    std::uint8_t scanCode;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {SDLK_UP, 72},     {SDLK_DOWN, 80},   {SDLK_LEFT, 75},     {SDLK_RIGHT, 77},
    {SDLK_HOME, 71},   {SDLK_END, 79},    {SDLK_PAGEUP, 73},   {SDLK_PAGEDOWN, 81},
    {SDLK_INSERT, 82}, {SDLK_DELETE, 83}, {SDLK_F1, 59},       {SDLK_F2, 60},
    {SDLK_F3, 61},     {SDLK_F4, 62},     {SDLK_F5, 63},       {SDLK_F6, 64},
    {SDLK_F7, 65},     {SDLK_F8, 66},     {SDLK_F9, 67},       {SDLK_F10, 68},
    {SDLK_F11, 133},   {SDLK_F12, 134},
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
        shown_.assign(static_cast<std::size_t>(width_) * height_, 0);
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

    void Present(const FrameBuffer& picture) override
    {
        const FrameBuffer& frame = WithOverlay(picture);
        {
            std::lock_guard lock(mutex_);
            staged_.assign(frame.pixels.begin(),
                           frame.pixels.begin() + static_cast<std::ptrdiff_t>(shown_.size()));
            frameWaiting_ = true;
        }
        Wake();
    }

    void PumpEvents(int waitMs) override
    {
        std::unique_lock lock(mutex_);
        if (waitMs > 0 && arrived_.empty() && arrivedPointer_.empty())
            changed_.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [this] { return !arrived_.empty() || !arrivedPointer_.empty(); });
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

    std::chrono::nanoseconds FrameCost() const override
    {
        return std::chrono::nanoseconds(frameCost_.load(std::memory_order_relaxed));
    }

    ~SdlBackend() override { Stop(); }

private:
    enum class State { Opening, Open, Failed, Stopping };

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
            bool frame = false;
            std::string title;
            bool retitle = false;
            {
                std::lock_guard lock(mutex_);
                if (state_ == State::Stopping)
                    break;
                if (frameWaiting_) {
                    shown_.swap(staged_);
                    frameWaiting_ = false;
                    frame = true;
                }
                if (titleWaiting_) {
                    title = title_;
                    titleWaiting_ = false;
                    retitle = true;
                }
            }
            if (retitle)
                SDL_SetWindowTitle(window_, title.c_str());
            if (frame) {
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
        // The program handles Ctrl-C itself, so that it ends through the same
        // path as a key.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
        // Without a display SDL would fall back to drawing off screen, where
        // no one sees the picture; that is a missing display, not a window.
        const bool chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
        if (!chosen && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
            error = "no display";
            return false;
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        const std::string driver = SDL_GetCurrentVideoDriver();
        if (!chosen && (driver == "offscreen" || driver == "dummy")) {
            SDL_Quit();
            error = "no display";
            return false;
        }
        if (driver == "x11")
            XSetIOErrorHandler(OnLostDisplay);
        int factor = 1;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            factor = std::max(1, std::min(usable.w / width_, usable.h / height_));
        // The window stays hidden until its renderer exists: an OpenGL
        // renderer makes SDL destroy and create the window once more, which
        // the user would see as a flash and another program as a window
        // that vanished.
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
        if (options.fullscreen)
            flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window_ = SDL_CreateWindow("whorlmap", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width_ * factor, height_ * factor, flags);
        if (window_ == nullptr)
            return Fail(error);
        // No vsync: presenting must never hold the drawing back.
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
        if (renderer_ == nullptr)
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (renderer_ == nullptr)
            return Fail(error);
        SDL_RenderSetLogicalSize(renderer_, width_, height_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     width_, height_);
        if (texture_ == nullptr)
            return Fail(error);
        for (int i = 0; i < kColours; ++i)
            argb_[i] = 0xFF000000u | (Uint32{kPalette[i].r} << 16) | (Uint32{kPalette[i].g} << 8) |
                       kPalette[i].b;
        SDL_ShowWindow(window_);
        SDL_StartTextInput();
        return true;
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

    // The overlay laid over a copy of the frame, or the frame itself when
    // nothing is laid over it; the program's frame is never touched.
    const FrameBuffer& WithOverlay(const FrameBuffer& picture)
    {
        if (overlay.pixels.size() != picture.pixels.size())
            return picture;
        composed_.width = picture.width;
        composed_.height = picture.height;
        composed_.pixels.resize(picture.pixels.size());
        for (std::size_t i = 0; i < picture.pixels.size(); ++i)
            composed_.pixels[i] = overlay.pixels[i] != kSeeThrough ? overlay.pixels[i] : picture.pixels[i];
        return composed_;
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
        if (texture_ != nullptr)
            SDL_DestroyTexture(texture_);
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

    // Shows the last frame taken from the program.
    void Render()
    {
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0)
            return;
        for (int y = 0; y < height_; ++y) {
            auto* out = reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
            const std::uint8_t* in = &shown_[static_cast<std::size_t>(y) * width_];
            for (int x = 0; x < width_; ++x)
                out[x] = argb_[in[x] & 15];
        }
        SDL_UnlockTexture(texture_);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        shownAt_ = {0, 0, width_, height_};  // the logical size: the frame's own pixels
        SDL_RenderPresent(renderer_);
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
            const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
            SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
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
    std::vector<std::uint8_t> shown_;  // the window thread's frame
    FrameBuffer composed_;             // the program thread's: the frame with the overlay laid over it

    std::thread thread_;
    std::mutex mutex_;                  // guards everything below it
    std::condition_variable changed_;   // the state changed or a keystroke arrived
    State state_ = State::Opening;
    std::string openError_;
    std::vector<std::uint8_t> staged_;  // the program's latest frame, not yet shown
    bool frameWaiting_ = false;
    std::string title_;
    bool titleWaiting_ = false;
    std::vector<Keystroke> arrived_;
    std::vector<PointerEvent> arrivedPointer_;
    std::atomic<std::int64_t> frameCost_{0};  // a render's recent duration in ns, smoothed

    // The window thread's own.
    std::vector<Keystroke> batch_;  // keystrokes of the current look at SDL's queue
    std::vector<PointerEvent> pointerBatch_;  // and its pointer events
    SDL_Rect shownAt_{0, 0, 0, 0};  // where the last render put the picture, in the renderer's coordinates
    int pointerX_ = 0, pointerY_ = 0;  // the pointer's last place in the window, for the wheel
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    Uint32 argb_[kColours] = {};
};

std::unique_ptr<Backend> CreateSdlBackend()
{
    return std::make_unique<SdlBackend>();
}

}  // namespace

const Driver kWindowDriver = {"window", CreateSdlBackend};

}  // namespace platform
