// WebM's container for one VP9 video track, and the colours its frames are
// encoded in: shared by the desktop's encoder (webm_encode.cpp, through
// libvpx) and the web page's (the browser's own VP9 encoder), so that both
// write the same file around their frames. Debian's libwebm ships the
// headers of its parser but not of its muxer, so the container (EBML,
// WebM's subset of Matroska) is written here: a header, the track, and the
// frames in clusters that each start with a key frame, written as they
// come with their sizes left open, as live WebM is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics.hpp"

namespace platform {

// A colour in BT.601's studio range, which VP9 and its decoders assume,
// converted in integers so that every machine converts alike.
struct Yuv {
    std::uint8_t y, u, v;
};
Yuv ToYuv(const Rgb& c);

class WebmMuxer {
public:
    // Writes the file's header and track through write, which throws when
    // it cannot.
    WebmMuxer(std::function<void(const std::string&)> write, int width, int height, int fps, std::int64_t frames);

    // The encoded frame of this number (from 0), a key frame or not.
    void Add(std::int64_t frame, bool key, const void* data, std::size_t size);

private:
    std::int64_t Milliseconds(std::int64_t frame) const { return (frame * 1000 + fps_ / 2) / fps_; }
    void OpenCluster(std::int64_t ms);

    std::function<void(const std::string&)> write_;
    int fps_;
    std::int64_t clusterStart_ = -1;  // the open cluster's timestamp in milliseconds, -1 for none
};

}  // namespace platform
