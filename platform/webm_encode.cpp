/*
 * Turns a film's frames into lossless VP9 and writes them through the muxer to a stdio file. The
 * constructor sets up the codec, one reusable YUV image and the muxer; Add and AddRgb differ just
 * in how they look up a pixel's colour, and share Encode, which fills the image, hands it to
 * libvpx and drains the finished packets into the muxer. Finish must come after the last frame, to
 * flush the codec and then the file. Failures at any stage leave as exceptions.
 */
#include "platform/webm_encode.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "platform/graphics.hpp"
#include "platform/webm_mux.hpp"

namespace platform {

struct WebmEncoder::State {
    // Borrowed from the caller: State writes and flushes it but does not close it.
    std::FILE* file = nullptr;
    vpx_codec_ctx_t codec{};
    bool codecOpen = false;
    vpx_image_t image{};
    bool imageOpen = false;
    // The next frame's number, from 0; the time base makes one tick one frame.
    std::int64_t pts = 0;
    std::optional<WebmMuxer> muxer;  // once the codec has started
    Yuv colours[kColours];

    // Also runs when the constructor throws half way, for state_ is complete by then; the two
    // flags tell what there is to release.
    ~State()
    {
        if (imageOpen)
            vpx_img_free(&image);
        if (codecOpen)
            vpx_codec_destroy(&codec);
    }

    [[noreturn]] void FailCodec(const char* what)
    {
        // Before the codec is open there is no context to ask for a detail, so the message ends
        // after what.
        const char* detail = codecOpen ? vpx_codec_error_detail(&codec) : nullptr;
        throw std::runtime_error(std::string("cannot encode the WebM video: ") + what +
                                 (detail != nullptr ? std::string(" (") + detail + ")" : std::string()));
    }

    void Write(const std::string& bytes)
    {
        // ferror also catches an error left on the stream by an earlier write. EIO stands in when
        // the failure set no errno.
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::ferror(file))
            throw std::runtime_error(std::strerror(errno != 0 ? errno : EIO));
    }

    // Takes the encoder's finished frames into clusters.
    void Drain()
    {
        // A null iterator starts at the first waiting packet, and libvpx advances it on each call
        // until it returns null. The packet's data belongs to the codec, so it is written out
        // before the next encode call.
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec, &iter)) {
            if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
                continue;
            muxer->Add(packet->data.frame.pts, (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0,
                       packet->data.frame.buf, packet->data.frame.sz);
        }
    }
};

WebmEncoder::WebmEncoder(std::FILE* file, int width, int height, int fps, std::int64_t frames, int threads)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.file = file;
    for (int i = 0; i < kColours; ++i)
        s.colours[i] = ToYuv(kPalette[i]);
    vpx_codec_enc_cfg_t config{};
    if (vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &config, 0) != VPX_CODEC_OK)
        s.FailCodec("no VP9 encoder");
    config.g_w = static_cast<unsigned>(width);
    config.g_h = static_cast<unsigned>(height);
    // With ticks of 1/fps a packet's pts is a frame number, which is what the muxer's Add expects:
    // frame 1 at 30 fps becomes 33 ms.
    config.g_timebase = {1, fps};
    config.g_profile = 1;  // 4:4:4
    config.g_threads = static_cast<unsigned>(std::max(1, threads));
    config.g_lag_in_frames = 0;  // each frame out as soon as it is in: memory stays at a frame
    config.g_pass = VPX_RC_ONE_PASS;
    config.kf_mode = VPX_KF_AUTO;
    // The longest gap between key frames, so 60 frames at 30 fps; the encoder may place one
    // sooner.
    config.kf_max_dist = static_cast<unsigned>(2 * fps);
    config.rc_end_usage = VPX_Q;
    if (vpx_codec_enc_init(&s.codec, vpx_codec_vp9_cx(), &config, 0) != VPX_CODEC_OK)
        s.FailCodec("VP9 does not start");
    // Set before the settings below, so that a refused one is reported with libvpx's detail and
    // the codec is still destroyed.
    s.codecOpen = true;
    // libvpx 1.12's real-time mode, which is faster, writes past
    // a buffer of its own once a frame is larger than the screen's pixels
    // on more than one thread, as lossless frames of scattered points are
    // (valgrind shows it); its good-quality mode does not.
    if (vpx_codec_control(&s.codec, VP9E_SET_LOSSLESS, 1u) != VPX_CODEC_OK ||
        vpx_codec_control(&s.codec, VP8E_SET_CPUUSED, 5) != VPX_CODEC_OK ||
        vpx_codec_control(&s.codec, VP9E_SET_ROW_MT, 1u) != VPX_CODEC_OK ||
        vpx_codec_control(&s.codec, VP9E_SET_TILE_COLUMNS, 2) != VPX_CODEC_OK)
        s.FailCodec("VP9 refuses its settings");
    if (vpx_img_alloc(&s.image, VPX_IMG_FMT_I444, config.g_w, config.g_h, 16) == nullptr)
        throw std::bad_alloc();
    s.imageOpen = true;
    s.image.cs = VPX_CS_BT_601;
    s.image.range = VPX_CR_STUDIO_RANGE;

    // Comes last because the muxer writes the header at once: a codec that fails to start leaves
    // the file untouched. The captured reference stays good, as State lives on the heap as long as
    // the muxer.
    s.muxer.emplace([&s](const std::string& bytes) { s.Write(bytes); }, width, height, fps, frames);
}

WebmEncoder::~WebmEncoder() = default;

// The width and height must be those given to the constructor, which sized the image.
template <typename Colour>
void WebmEncoder::Encode(int width, int height, const Colour& colour)
{
    State& s = *state_;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* planes[3];
        // A plane's rows lie stride bytes apart, which alignment can make more than the width.
        for (int p = 0; p < 3; ++p)
            planes[p] = s.image.planes[p] + static_cast<std::ptrdiff_t>(y) * s.image.stride[p];
        for (int x = 0; x < width; ++x) {
            const Yuv c = colour(x, y);
            planes[0][x] = c.y;
            planes[1][x] = c.u;
            planes[2][x] = c.v;
        }
    }
    if (vpx_codec_encode(&s.codec, &s.image, s.pts++, 1, 0, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK)
        s.FailCodec("a frame was refused");
    s.Drain();
}

void WebmEncoder::Add(const std::uint8_t* pixels, int width, int height)
{
    const State& s = *state_;
    // The mask keeps the index within 0 to 15, so a byte of 17 gives colour 1.
    Encode(width, height,
           [&](int x, int y) { return s.colours[pixels[static_cast<std::size_t>(y) * width + x] & 15]; });
}

void WebmEncoder::AddRgb(const std::uint8_t* pixels, int width, int height)
{
    Encode(width, height, [&](int x, int y) {
        // Three bytes a pixel: at width 640, pixel (3, 2) starts at byte (2 * 640 + 3) * 3 = 3849.
        const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * width + x) * 3;
        return ToYuv(Rgb{p[0], p[1], p[2]});
    });
}

void WebmEncoder::Finish()
{
    State& s = *state_;
    // A null image tells libvpx that no more frames follow, so that it releases what it holds.
    if (vpx_codec_encode(&s.codec, nullptr, -1, 1, 0, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK)
        s.FailCodec("the last frames were refused");
    s.Drain();
    // Bytes still in stdio's buffer may fail to reach the file only now, so the flush is checked
    // too.
    if (std::fflush(s.file) != 0)
        throw std::runtime_error(std::strerror(errno));
}

}  // namespace platform
