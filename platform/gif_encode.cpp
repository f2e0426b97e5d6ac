#include "platform/gif_encode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <gif_lib.h>

namespace platform {

namespace {

// A GIF that giflib writes into a string, from its screen on; Finish
// returns the bytes with the file's end.
class GifInMemory {
public:
    GifInMemory(int width, int height)
    {
        int error = 0;
        gif_ = EGifOpen(&bytes_, Append, &error);
        if (gif_ == nullptr)
            Fail(error);
        EGifSetGifVersion(gif_, true);
        const int n = std::getenv("GIF_WIDE") ? 2 * kColours : kColours;
        GifColorType colours[2 * kColours] = {};
        for (int i = 0; i < kColours; ++i)
            colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
        ColorMapObject* map = GifMakeMapObject(n, colours);
        if (map == nullptr)
            Fail(E_GIF_ERR_NOT_ENOUGH_MEM);
        const int result = EGifPutScreenDesc(gif_, width, height, 8, 0, map);
        GifFreeMapObject(map);
        Check(result);
        screenEnd_ = bytes_.size();
    }

    GifInMemory(const GifInMemory&) = delete;
    GifInMemory& operator=(const GifInMemory&) = delete;

    ~GifInMemory()
    {
        if (gif_ != nullptr)
            EGifCloseFile(gif_, nullptr);
    }

    GifFileType* Get() { return gif_; }

    void Check(int result)
    {
        if (result != GIF_OK)
            Fail(gif_->Error);
    }

    // The bytes written after the screen and its palette, or from the
    // start, without the file's end.
    std::string Finish(bool fromStart)
    {
        int error = 0;
        const int result = EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        if (result != GIF_OK)
            Fail(error);
        if (bytes_.empty() || bytes_.back() != kGifEnd)
            throw std::runtime_error("giflib wrote no end to the GIF");
        bytes_.pop_back();
        return fromStart ? bytes_ : bytes_.substr(screenEnd_);
    }

private:
    [[noreturn]] static void Fail(int error)
    {
        const char* reason = GifErrorString(error);
        throw std::runtime_error(std::string("cannot encode the GIF: ") + (reason != nullptr ? reason : "giflib failed"));
    }

    static int Append(GifFileType* gif, const GifByteType* data, int length)
    {
        static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
        return length;
    }

    std::string bytes_;
    std::size_t screenEnd_ = 0;
    GifFileType* gif_ = nullptr;
};

// EXPERIMENT
const int kStrategy = [] { const char* s = std::getenv("GIF_STRATEGY"); return s ? s[0] - 'A' : 2; }();
inline bool KeepLiteral(std::uint8_t now) { return kStrategy == 0 || (kStrategy == 2 && now == 0); }
constexpr std::uint8_t kBackground = 0;

struct Rectangle {
    int left, top, width, height;
};

// The smallest rectangle that holds every pixel in which the frames differ;
// of no width when none does.
Rectangle Changed(const FrameBuffer& frame, const FrameBuffer& previous)
{
    const int width = frame.width;
    const auto row = [width](const FrameBuffer& f, int y) { return &f.pixels[static_cast<std::size_t>(y) * width]; };
    const auto same = [&](int y) { return std::memcmp(row(frame, y), row(previous, y), width) == 0; };
    int top = 0;
    while (top < frame.height && same(top))
        ++top;
    if (top == frame.height)
        return {0, 0, 0, 0};
    int bottom = frame.height - 1;
    while (same(bottom))
        --bottom;
    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::uint8_t* now = row(frame, y);
        const std::uint8_t* before = row(previous, y);
        int x = 0;
        while (x < left && now[x] == before[x])
            ++x;
        left = std::min(left, x);
        int r = width - 1;
        while (r > right && now[r] == before[r])
            --r;
        right = std::max(right, r);
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

// Calls visit(now, before, out) for each pixel of the area, row by row,
// out its place in pixels.
template <typename Visit>
void ForEachPixel(const FrameBuffer& frame, const FrameBuffer& previous, const Rectangle& area, const Visit& visit,
                  std::vector<GifPixelType>& pixels)
{
    GifPixelType* out = pixels.data();
    for (int y = area.top; y < area.top + area.height; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * frame.width + area.left;
        const std::uint8_t* now = &frame.pixels[start];
        const std::uint8_t* before = &previous.pixels[start];
        for (int x = 0; x < area.width; ++x)
            visit(now[x], before[x], *out++);
    }
}

}  // namespace

std::string GifStart(int width, int height)
{
    GifInMemory gif(width, height);
    // The application block that asks viewers to loop: 0 repeats for ever.
    static const char kNetscape[] = "NETSCAPE2.0";
    const GifByteType repeat[3] = {1, 0, 0};
    gif.Check(EGifPutExtensionLeader(gif.Get(), APPLICATION_EXT_FUNC_CODE));
    gif.Check(EGifPutExtensionBlock(gif.Get(), 11, kNetscape));
    gif.Check(EGifPutExtensionBlock(gif.Get(), 3, repeat));
    gif.Check(EGifPutExtensionTrailer(gif.Get()));
    return gif.Finish(true);
}

std::string GifFrame(const FrameBuffer& frame, const FrameBuffer* previous, int delay)
{
    const Rectangle box = previous != nullptr ? Changed(frame, *previous) : Rectangle{0, 0, frame.width, frame.height};
    // A frame like the one before is one unchanged pixel: an image of no
    // pixels is GIF's own but not every decoder's.
    const Rectangle area = box.width > 0 ? box : Rectangle{0, 0, 1, 1};
    if (std::getenv("GIF_BOX")) std::fprintf(stderr, "%d %d %d %d\n", area.left, area.top, area.width, area.height);
    // giflib masks the pixels in place though it only reads them, so they
    // are copied; the transparent colour is the first that no changed
    // pixel takes, none when all 16 do.
    std::vector<GifPixelType> pixels(static_cast<std::size_t>(area.width) * area.height);
    int transparent = NO_TRANSPARENT_COLOR;
    if (previous != nullptr && box.width > 0) {
        bool taken[kColours] = {};
        ForEachPixel(frame, *previous, area, [&](std::uint8_t now, std::uint8_t before, GifPixelType&) {
            if (now != before || KeepLiteral(now))
                taken[now & (kColours - 1)] = true;
        }, pixels);
        for (int c = 0; c < kColours && transparent == NO_TRANSPARENT_COLOR; ++c)
            if (!taken[c])
                transparent = c;
        if (transparent == NO_TRANSPARENT_COLOR && std::getenv("GIF_WIDE"))
            transparent = kColours;
    }
    ForEachPixel(frame, previous != nullptr ? *previous : frame, area,
                 [&](std::uint8_t now, std::uint8_t before, GifPixelType& out) {
                     out = now == before && !KeepLiteral(now) && transparent != NO_TRANSPARENT_COLOR
                               ? static_cast<GifPixelType>(transparent)
                               : now;
                 },
                 pixels);

    GifInMemory gif(frame.width, frame.height);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
    gif.Check(EGifPutExtension(gif.Get(), GRAPHICS_EXT_FUNC_CODE, length, extension));
    gif.Check(EGifPutImageDesc(gif.Get(), area.left, area.top, area.width, area.height, false, nullptr));
    gif.Check(EGifPutLine(gif.Get(), pixels.data(), static_cast<int>(pixels.size())));
    return gif.Finish(false);
}

}  // namespace platform
