// A film as a WebM video: VP9 through libvpx, losslessly and without
// halving the colours' resolution (profile 1, 4:4:4), so that single
// points stay sharp and keep their colour; the only loss is the rounding
// of the palette's colours to YUV. A key frame comes every two seconds,
// each starting a cluster of the container (webm_mux.hpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace platform {

class WebmEncoder {
public:
    // Throws std::runtime_error when libvpx cannot start or the file cannot be written.
    WebmEncoder(std::FILE* file, int width, int height, int fps, std::int64_t frames, int threads);
    ~WebmEncoder();
    WebmEncoder(const WebmEncoder&) = delete;
    WebmEncoder& operator=(const WebmEncoder&) = delete;

    // The next frame: width x height colour numbers, row by row.
    void Add(const std::uint8_t* pixels, int width, int height);
    // The next frame in true colour: width x height pixels, row by row, each
    // its red, green and blue byte.
    void AddRgb(const std::uint8_t* pixels, int width, int height);
    // Writes the frames the encoder still holds.
    void Finish();

private:
    struct State;
    // Encodes the frame whose pixel (x, y) has the colour colour(x, y) gives.
    template <typename Colour>
    void Encode(int width, int height, const Colour& colour);

    std::unique_ptr<State> state_;
};

}  // namespace platform
