#include "platform/gif_encode.hpp"

#include <stdexcept>
#include <utility>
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
        GifColorType colours[kColours];
        for (int i = 0; i < kColours; ++i)
            colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b};
        ColorMapObject* map = GifMakeMapObject(kColours, colours);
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

    // Room for what giflib will write, so that its 255-byte blocks are not
    // copied again and again as the string grows.
    void Reserve(std::size_t bytes) { bytes_.reserve(bytes); }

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
        if (!fromStart)
            bytes_.erase(0, screenEnd_);
        return std::move(bytes_);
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

std::string GifFrame(const FrameBuffer& frame, int delay)
{
    GifInMemory gif(frame.width, frame.height);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));
    gif.Check(EGifPutExtension(gif.Get(), GRAPHICS_EXT_FUNC_CODE, length, extension));
    gif.Check(EGifPutImageDesc(gif.Get(), 0, 0, frame.width, frame.height, false, nullptr));
    // giflib takes each row as writable though it only reads it.
    std::vector<GifPixelType> row(static_cast<std::size_t>(frame.width));
    for (int y = 0; y < frame.height; ++y) {
        const std::uint8_t* pixels = &frame.pixels[static_cast<std::size_t>(y) * frame.width];
        row.assign(pixels, pixels + frame.width);
        gif.Check(EGifPutLine(gif.Get(), row.data(), frame.width));
    }
    return gif.Finish(false);
}

}  // namespace platform
