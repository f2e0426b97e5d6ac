#include "platform/graphics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/fonts.hpp"
#include "platform/keyboard.hpp"
#include "platform/overlay.hpp"

namespace platform {

// The standard EGA values of the default palette, colour numbers 0 to 15.
const Rgb kPalette[kColours] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

FrameBuffer screen;

namespace {

constexpr int kMaxDrivers = 8;

// The kernel's own state. Registration fills the driver and font slots before
// InitGraph; the rest lives from InitGraph to CloseGraph.
const Driver* drivers[kMaxDrivers];
int driverCount = 0;
const StrokedFont* gothicFont = nullptr;
GraphicsOptions options;
std::unique_ptr<Backend> backend;
int result = grOk;
std::string errorText;
int colour = 15;
int textFont = kDefaultFont;
int textSize = 1;

using Clock = std::chrono::steady_clock;

constexpr auto kFrameInterval = std::chrono::microseconds(16667);  // about 60 frames a second
// Where showing a frame is slow (a display without a graphics card draws
// the scaled window on the CPU, as Xvfb does, about 8 ms a frame), frames
// come less often, so that showing them keeps a core busy at most a quarter
// of the time: about 30 frames a second under Xvfb.
constexpr int kFrameShare = 4;
// The true-colour picture in the frame's place, while rgbShown (ShowRgbPicture).
RgbFrame rgbPicture;
bool rgbShown = false;

// When the frame was last shown; written by PresentWhenDue and PresentNow, reset
// by InitGraph.
Clock::time_point lastPresent;


// Scale factors of the stroked font for sizes 1 to 10, as numerator and
// denominator of the design size.
constexpr int kStrokeScale[10][2] = {{3, 5}, {2, 3}, {3, 4}, {1, 1}, {4, 3},
                                     {5, 3}, {2, 1}, {5, 2}, {3, 1}, {4, 1}};

void Fail(int code, std::string text)
{
    result = code;
    errorText = std::move(text);
}

const StrokedGlyph* GlyphOf(const StrokedFont& font, unsigned char c)
{
    const int index = c - font.firstChar;
    if (index < 0 || index >= font.glyphCount)
        return nullptr;
    return &font.glyphs[index];
}

double StrokeScale()
{
    const int size = std::clamp(textSize, 1, 10);
    return static_cast<double>(kStrokeScale[size - 1][0]) / kStrokeScale[size - 1][1];
}

// One-pixel line between two points, both ends included.
void DrawLine(int x0, int y0, int x1, int y1)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        PutPixel(x0, y0, colour);
        if (x0 == x1 && y0 == y1)
            return;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Draws one stroked glyph with its left extent at x and the top of the
// capitals at y; returns the advance in pixels.
int DrawStrokedGlyph(const StrokedFont& font, int x, int y, unsigned char c)
{
    const double scale = StrokeScale();
    const StrokedGlyph* glyph = GlyphOf(font, c);
    if (glyph == nullptr)
        return static_cast<int>(std::lround(font.blankWidth * scale));
    int lastX = 0, lastY = 0;
    for (int i = 0; i < glyph->count; ++i) {
        const StrokeVertex& v = font.vertices[glyph->first + i];
        const int px = x + static_cast<int>(std::lround((v.x - glyph->left) * scale));
        const int py = y + static_cast<int>(std::lround((v.y - font.capTop) * scale));
        if (!v.penUp)
            DrawLine(lastX, lastY, px, py);
        lastX = px;
        lastY = py;
    }
    return static_cast<int>(std::lround((glyph->right - glyph->left) * scale));
}

int StrokedAdvance(const StrokedFont& font, unsigned char c)
{
    const StrokedGlyph* glyph = GlyphOf(font, c);
    const int units = glyph ? glyph->right - glyph->left : font.blankWidth;
    return static_cast<int>(std::lround(units * StrokeScale()));
}

void DrawBitmapGlyph(int x, int y, unsigned char c)
{
    if (c < kBitmapFirst || c > kBitmapLast)
        return;  // no glyph: the character advances as a blank
    const BitmapGlyph& glyph = kBitmapFont[c - kBitmapFirst];
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            if (glyph[row] & (0x80 >> col))
                PutPixel(x + col, y + row, colour);
}

bool StrokedStyle()
{
    return textFont == kGothicFontNumber && gothicFont != nullptr;
}

}  // namespace

int RegisterBGIdriver(const Driver& driver)
{
    if (driver.create == nullptr || driver.name == nullptr || driverCount == kMaxDrivers)
        return grInvalidDriver;
    for (int i = 0; i < driverCount; ++i)
        if (drivers[i] == &driver)
            return i;
    drivers[driverCount] = &driver;
    return driverCount++;
}

int RegisterBGIfont(const StrokedFont& font)
{
    if (font.glyphs == nullptr || font.glyphCount <= 0)
        return grFileNotFound;
    gothicFont = &font;
    return kGothicFontNumber;
}

void SetGraphicsOptions(const GraphicsOptions& newOptions)
{
    options = newOptions;
}

void InitGraph(int& driver, int& mode, const char* path)
{
    (void)path;  // every driver is linked in; nothing is loaded from disk
    result = grOk;
    errorText.clear();
    std::string wanted = options.driver;
    if (wanted.empty())
        wanted = options.output.empty() ? "window" : "file";
    const Driver* chosen = nullptr;
    for (int i = 0; i < driverCount; ++i)
        if (wanted == drivers[i]->name) {
            chosen = drivers[i];
            driver = i;
        }
    if (chosen == nullptr) {
        Fail(grNotDetected, "no graphics driver '" + wanted + "' in this program");
        return;
    }
    mode = 0;
    screen.width = options.width;
    screen.height = options.height;
    screen.pixels.assign(screen.ScratchIndex() + 1, 0);
    colour = 15;
    textFont = kDefaultFont;
    textSize = 1;
    ResetKeyboard();
    ClearOverlay();
    SetOverlayLayout({});
    SetPointerWanted(false);
    SetSaveWanted(false);
    lastPresent = {};
    rgbShown = false;
    rgbPicture = RgbFrame{};
    backend = chosen->create();
    std::string error;
    if (!backend->Open(options, error)) {
        backend.reset();
        Fail(grNotDetected, error);
    }
}

int GraphResult()
{
    const int last = result;
    result = grOk;
    return last;
}

const std::string& GraphErrorMsg()
{
    return errorText;
}

void CloseGraph(Keep keep)
{
    if (!backend)
        return;
    std::string error;
    if (!backend->Close(screen, keep == Keep::Picture, error))
        Fail(grIOError, error);
    backend.reset();
}

Backend* ActiveBackend()
{
    return backend.get();
}

namespace {

void Show(Backend& shown)
{
    if (rgbShown)
        shown.PresentRgb(rgbPicture);
    else
        shown.Present(screen);
}

}  // namespace

void PresentWhenDue(Clock::time_point now)
{
    if (backend && backend->Live() &&
        now - lastPresent >= std::max<Clock::duration>(kFrameInterval, backend->FrameCost() * kFrameShare)) {
        Show(*backend);
        lastPresent = now;
    }
}

void PresentNow()
{
    if (backend && backend->Live()) {
        Show(*backend);
        lastPresent = Clock::now();
    }
}

void ShowRgbPicture(RgbFrame picture)
{
    rgbPicture = std::move(picture);
    rgbShown = true;
}

const RgbFrame* RgbPicture()
{
    return rgbShown ? &rgbPicture : nullptr;
}

void ClearDevice()
{
    rgbShown = false;
    std::fill(screen.pixels.begin(), screen.pixels.end(), 0);
}

int GetMaxX()
{
    return screen.width - 1;
}

int GetMaxY()
{
    return screen.height - 1;
}

void SetColor(int newColour)
{
    colour = newColour & 15;
}

void SetTextStyle(int font, int direction, int size)
{
    (void)direction;  // only horizontal text is drawn
    textFont = font;
    textSize = size;
}

int TextWidth(std::string_view text)
{
    if (!StrokedStyle())
        return 8 * static_cast<int>(text.size());
    int width = 0;
    for (unsigned char c : text)
        width += StrokedAdvance(*gothicFont, c);
    return width;
}

void OutTextXY(int x, int y, std::string_view text)
{
    for (unsigned char c : text) {
        if (StrokedStyle()) {
            x += DrawStrokedGlyph(*gothicFont, x, y, c);
        } else {
            DrawBitmapGlyph(x, y, c);
            x += 8;
        }
    }
}

void SetPictureTitle(const std::string& title)
{
    if (backend)
        backend->SetTitle(title);
}

void SetPictureWriter(FileWriter writer)
{
    if (backend)
        backend->SetWriter(std::move(writer));
}

void SetFileBeside(const std::string& path, FileWriter writer)
{
    if (backend)
        backend->SetFileBeside(path, std::move(writer));
}

}  // namespace platform
