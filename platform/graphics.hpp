// The graphics kernel: the program draws into a plain frame buffer of 16-colour
// indexed pixels through the operations below, and a backend (a window, a PNG
// file, the web page's canvas, memory for tests) only presents that buffer.
// The newer renderers (density pictures) finish into a true-colour picture
// instead, which takes the frame's place (ShowRgbPicture) and which a
// backend likewise only presents.
// This header and the keystrokes a backend delivers (keyboard.hpp) are the
// contract between the program and its platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/frame_memory.hpp"
#include "platform/rgb_frame.hpp"

namespace platform {

inline constexpr int kColours = 16;

struct Rgb {
    std::uint8_t r, g, b;
};

// The 16-colour default palette; the window and the PNG file both convert
// through this one table, so they show the same pixels.
extern const Rgb kPalette[kColours];

// The screen: width * height colour numbers (0 to 15), row by row from the top
// left. One scratch byte follows the last pixel, so a clipped point can be
// written there instead of being branched around.
struct FrameBuffer {
    int width = 0;
    int height = 0;
    FrameVector<std::uint8_t> pixels;

    std::uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::size_t ScratchIndex() const { return static_cast<std::size_t>(width) * height; }
};

// Written by InitGraph, the drawing operations and the engine's sweeps, which
// store pixels directly; read by the backends, which present it.
extern FrameBuffer screen;

// Writes a file's whole content in place of the frame's PNG, as a film is
// written: an empty string, or the reason it failed.
using FileWriter = std::function<std::string(std::FILE* file)>;

// What the user asked for beyond the defaults. Set by the program before
// InitGraph.
struct GraphicsOptions {
    int width = 640;
    int height = 480;
    bool fullscreen = false;
    std::string driver;  // a registered driver's name; empty picks the window, or the file with output
    std::string output;  // PNG path for the file driver
    std::vector<std::pair<std::string, std::string>> pngText;  // more text chunks for the file driver
    int threads = 0;  // the file driver compresses its PNG on as many; 0 for every processor available
};

// A backend presents the frame buffer and turns native events into the
// program's keystrokes (platform/keyboard.hpp). It never ends the process:
// a closed window is reported through RequestQuit.
class Backend {
public:
    virtual ~Backend() = default;
    // Prepares to show a frame buffer of the given size; false with a reason when it cannot.
    virtual bool Open(const GraphicsOptions& options, std::string& error) = 0;
    // Shows the frame buffer as it is now.
    virtual void Present(const FrameBuffer& frame) = 0;
    // Shows a true-colour picture of the frame's size in its place; a
    // backend that shows nothing while drawing need not.
    virtual void PresentRgb(const RgbFrame& picture) { (void)picture; }
    // Delivers waiting native events; with waitMs > 0 waits up to that long for one.
    virtual void PumpEvents(int waitMs) = 0;
    virtual void SetTitle(const std::string& title) { (void)title; }
    // The file backend writes its file with this, when given, instead of
    // the frame's PNG; the others have no file.
    virtual void SetWriter(FileWriter writer) { (void)writer; }
    // The file backend writes this file beside the picture when it keeps
    // it, and each further one set so, and leaves none where any fails; the
    // others have no file.
    virtual void SetFileBeside(const std::string& path, FileWriter writer)
    {
        (void)path;
        (void)writer;
    }
    // Ends the presentation. keep says whether the picture is wanted (the file
    // backend writes it only then); false with a reason when keeping it failed.
    virtual bool Close(const FrameBuffer& frame, bool keep, std::string& error) = 0;
    // True when a person is watching, so frames are worth presenting while drawing.
    virtual bool Live() const { return false; }
    // How long the backend takes to show one frame, recently; the drawing
    // presents less often when that is slow. Zero when it costs nothing to speak of.
    virtual std::chrono::nanoseconds FrameCost() const { return {}; }
};

struct Driver {
    const char* name;
    std::unique_ptr<Backend> (*create)();
};

// The drivers built into the executable; each lives in its own backend file.
extern const Driver kWindowDriver;  // graphics_sdl.cpp
extern const Driver kFileDriver;    // graphics_png.cpp
extern const Driver kMemoryDriver;  // graphics_memory.cpp

struct StrokedFont;
extern const StrokedFont kGothicFont;  // converted from the Hershey data at build time

// Graphics results, as GraphResult reports them.
inline constexpr int grOk = 0;
inline constexpr int grNotDetected = -2;
inline constexpr int grFileNotFound = -3;
inline constexpr int grInvalidDriver = -4;
inline constexpr int grIOError = -12;

inline constexpr int kDefaultFont = 0;
inline constexpr int kGothicFontNumber = 4;
inline constexpr int kHorizontal = 0;

int RegisterBGIdriver(const Driver& driver);  // negative on failure
int RegisterBGIfont(const StrokedFont& font);  // the font's number, negative on failure
void SetGraphicsOptions(const GraphicsOptions& options);
void InitGraph(int& driver, int& mode, const char* path);
int GraphResult();
const std::string& GraphErrorMsg();  // the reason for the last failure, or empty

enum class Keep { Picture, Nothing };
void CloseGraph(Keep keep = Keep::Picture);

void ClearDevice();
int GetMaxX();
int GetMaxY();
void SetColor(int colour);
void SetTextStyle(int font, int direction, int size);
int TextWidth(std::string_view text);
void OutTextXY(int x, int y, std::string_view text);
// Names the picture: the window shows the name as its title, the file keeps
// it as the PNG's Title text.
void SetPictureTitle(const std::string& title);
// What the file backend writes when graphics are closed, instead of the
// frame's PNG: the temporary file it made at InitGraph, renamed into place
// only when the writer succeeded and removed when a signal ends the program
// while it writes. Nothing for the other backends.
void SetPictureWriter(FileWriter writer);
// A file the file backend writes beside the picture when graphics are
// closed, such as a density picture's counts or the report of a picture's
// figures (each call adds one): written before the picture, to a file
// beside its name, and given that name only once the picture has its own,
// so that where any fails none is left. Nothing for the other backends.
void SetFileBeside(const std::string& path, FileWriter writer);

// Only the low 4 bits of the colour count; points off the screen are clipped.
inline void PutPixel(int x, int y, int colour)
{
    if (static_cast<unsigned>(x) < static_cast<unsigned>(screen.width) &&
        static_cast<unsigned>(y) < static_cast<unsigned>(screen.height))
        screen.At(x, y) = static_cast<std::uint8_t>(colour & 15);
}

// Puts a finished true-colour picture of the screen's size in the frame's
// place: the backends present it instead (the file backend writes it as an
// RGB PNG) until InitGraph or ClearDevice brings the frame back.
void ShowRgbPicture(RgbFrame picture);
// The picture shown in the frame's place, or null while the frame is shown.
const RgbFrame* RgbPicture();

// For the keyboard: the running backend, or null before InitGraph.
Backend* ActiveBackend();

// Frame pacing. While a picture is drawn, the keyboard's every look at the
// events (every few milliseconds) calls PresentWhenDue, which shows the
// frame when a person watches and the last frame is old enough: about 60
// frames a second, fewer where showing one is slow. PresentNow shows it at
// once, before the program waits.
void PresentWhenDue(std::chrono::steady_clock::time_point now);
void PresentNow();

}  // namespace platform
