// The web page's WebM of a film: the page's worker has the browser's own
// VP9 encoder (WebCodecs) encode each frame at 4:4:4 from the planes made
// here, in the desktop's colours, and hands the encoded frames back to be
// written into the desktop's container (webm_mux.hpp).
#include <emscripten.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics.hpp"
#include "platform/webm_mux.hpp"

namespace {

// The film's file as it is written, and the planes of the frame last
// converted; written and read by the calls below, one film at a time.
std::optional<platform::WebmMuxer> muxer;
std::string file;
std::vector<std::uint8_t> planes;

}  // namespace

// A frame's Y, U and V planes, each a byte a pixel, row by row: from its
// colour numbers, or with rgb from the canvas's RGBA words.
extern "C" EMSCRIPTEN_KEEPALIVE const std::uint8_t* WebYuvFrame(const void* pixels, int rgb, int width, int height)
{
    const std::size_t count = static_cast<std::size_t>(width) * height;
    planes.resize(3 * count);
    platform::Yuv colours[platform::kColours];
    for (int i = 0; i < platform::kColours; ++i)
        colours[i] = platform::ToYuv(platform::kPalette[i]);
    for (std::size_t i = 0; i < count; ++i) {
        platform::Yuv c;
        if (rgb != 0) {
            const std::uint32_t word = static_cast<const std::uint32_t*>(pixels)[i];
            c = platform::ToYuv({static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                 static_cast<std::uint8_t>(word >> 16)});
        } else {
            c = colours[static_cast<const std::uint8_t*>(pixels)[i] & 15];
        }
        planes[i] = c.y;
        planes[count + i] = c.u;
        planes[2 * count + i] = c.v;
    }
    return planes.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE void WebWebmStart(int width, int height, int fps, int frames)
{
    file.clear();
    muxer.emplace([](const std::string& bytes) { file += bytes; }, width, height, fps, frames);
}

extern "C" EMSCRIPTEN_KEEPALIVE void WebWebmAdd(int frame, int key, const std::uint8_t* data, int size)
{
    muxer->Add(frame, key != 0, data, static_cast<std::size_t>(size));
}

// The file written so far, and its size.
extern "C" EMSCRIPTEN_KEEPALIVE const char* WebWebmBytes()
{
    return file.data();
}

extern "C" EMSCRIPTEN_KEEPALIVE int WebWebmSize()
{
    return static_cast<int>(file.size());
}
