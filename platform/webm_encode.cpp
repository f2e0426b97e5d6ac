#include "platform/webm_encode.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include "platform/graphics.hpp"

namespace platform {

namespace {

// The EBML elements the file uses, by their IDs (marker bits included).
constexpr std::uint32_t kEbml = 0x1A45DFA3, kEbmlVersion = 0x4286, kEbmlReadVersion = 0x42F7,
                        kEbmlMaxIdLength = 0x42F2, kEbmlMaxSizeLength = 0x42F3, kDocType = 0x4282,
                        kDocTypeVersion = 0x4287, kDocTypeReadVersion = 0x4285;
constexpr std::uint32_t kSegment = 0x18538067, kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1,
                        kDuration = 0x4489, kMuxingApp = 0x4D80, kWritingApp = 0x5741;
constexpr std::uint32_t kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7, kTrackUid = 0x73C5,
                        kTrackType = 0x83, kFlagLacing = 0x9C, kCodecId = 0x86, kVideo = 0xE0, kPixelWidth = 0xB0,
                        kPixelHeight = 0xBA;
constexpr std::uint32_t kCluster = 0x1F43B675, kClusterTimestamp = 0xE7, kSimpleBlock = 0xA3;
// A size of all ones: unknown, the element ending where its parent or the
// next of its kind begins.
const std::string kUnknownSize("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);

void PutId(std::string& out, std::uint32_t id)
{
    int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    while (bytes-- > 0)
        out += static_cast<char>((id >> (8 * bytes)) & 0xFF);
}

// A size in the fewest bytes EBML's variable-length integers allow.
void PutSize(std::string& out, std::uint64_t size)
{
    int bytes = 1;
    while (bytes < 8 && size >= (std::uint64_t{1} << (7 * bytes)) - 1)
        ++bytes;
    const std::uint64_t coded = size | (std::uint64_t{1} << (7 * bytes));
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((coded >> (8 * i)) & 0xFF);
}

std::string Element(std::uint32_t id, const std::string& body)
{
    std::string out;
    PutId(out, id);
    PutSize(out, body.size());
    return out + body;
}

std::string Unsigned(std::uint32_t id, std::uint64_t value)
{
    std::string body;
    int bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0)
        ++bytes;
    for (int i = bytes - 1; i >= 0; --i)
        body += static_cast<char>((value >> (8 * i)) & 0xFF);
    return Element(id, body);
}

std::string Float(std::uint32_t id, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    std::string body;
    for (int i = 7; i >= 0; --i)
        body += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return Element(id, body);
}

// The palette's colours in BT.601's studio range, which VP9 and its
// decoders assume, in integers so that every machine converts alike.
struct Yuv {
    std::uint8_t y, u, v;
};

Yuv ToYuv(const Rgb& c)
{
    const int r = c.r, g = c.g, b = c.b;
    return {static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
            static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
            static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

}  // namespace

struct WebmEncoder::State {
    std::FILE* file = nullptr;
    int fps = 0;
    vpx_codec_ctx_t codec{};
    bool codecOpen = false;
    vpx_image_t image{};
    bool imageOpen = false;
    std::int64_t pts = 0;
    std::int64_t clusterStart = -1;  // the open cluster's timestamp in milliseconds, -1 for none
    Yuv colours[kColours];

    ~State()
    {
        if (imageOpen)
            vpx_img_free(&image);
        if (codecOpen)
            vpx_codec_destroy(&codec);
    }

    [[noreturn]] void FailCodec(const char* what)
    {
        const char* detail = codecOpen ? vpx_codec_error_detail(&codec) : nullptr;
        throw std::runtime_error(std::string("cannot encode the WebM video: ") + what +
                                 (detail != nullptr ? std::string(" (") + detail + ")" : std::string()));
    }

    void Write(const std::string& bytes)
    {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::ferror(file))
            throw std::runtime_error(std::strerror(errno != 0 ? errno : EIO));
    }

    std::int64_t Milliseconds(std::int64_t frame) const { return (frame * 1000 + fps / 2) / fps; }

    // A cluster's size is left unknown too, as live WebM and browsers'
    // own recorders write them, so that each frame goes out as it comes:
    // the next cluster's start ends it.
    void OpenCluster(std::int64_t ms)
    {
        std::string start;
        PutId(start, kCluster);
        start += kUnknownSize;
        Write(start + Unsigned(kClusterTimestamp, static_cast<std::uint64_t>(ms)));
        clusterStart = ms;
    }

    // Takes the encoder's finished frames into clusters.
    void Drain()
    {
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec, &iter)) {
            if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
                continue;
            const std::int64_t ms = Milliseconds(packet->data.frame.pts);
            const bool key = (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
            if (key || clusterStart < 0 || ms - clusterStart > 30000)
                OpenCluster(ms);
            const std::int64_t relative = ms - clusterStart;
            std::string block;
            block += static_cast<char>(0x81);  // track 1
            block += static_cast<char>((relative >> 8) & 0xFF);
            block += static_cast<char>(relative & 0xFF);
            block += static_cast<char>(key ? 0x80 : 0x00);
            block.append(static_cast<const char*>(packet->data.frame.buf), packet->data.frame.sz);
            Write(Element(kSimpleBlock, block));
        }
    }
};

WebmEncoder::WebmEncoder(std::FILE* file, int width, int height, int fps, std::int64_t frames, int threads)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.file = file;
    s.fps = fps;
    for (int i = 0; i < kColours; ++i)
        s.colours[i] = ToYuv(kPalette[i]);
    vpx_codec_enc_cfg_t config{};
    if (vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &config, 0) != VPX_CODEC_OK)
        s.FailCodec("no VP9 encoder");
    config.g_w = static_cast<unsigned>(width);
    config.g_h = static_cast<unsigned>(height);
    config.g_timebase = {1, fps};
    config.g_profile = 1;  // 4:4:4
    config.g_threads = static_cast<unsigned>(std::max(1, threads));
    config.g_lag_in_frames = 0;  // each frame out as soon as it is in: memory stays at a frame
    config.g_pass = VPX_RC_ONE_PASS;
    config.kf_mode = VPX_KF_AUTO;
    config.kf_max_dist = static_cast<unsigned>(2 * fps);
    config.rc_end_usage = VPX_Q;
    if (vpx_codec_enc_init(&s.codec, vpx_codec_vp9_cx(), &config, 0) != VPX_CODEC_OK)
        s.FailCodec("VP9 does not start");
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

    const std::string header =
        Element(kEbml, Unsigned(kEbmlVersion, 1) + Unsigned(kEbmlReadVersion, 1) + Unsigned(kEbmlMaxIdLength, 4) +
                           Unsigned(kEbmlMaxSizeLength, 8) + Element(kDocType, "webm") +
                           Unsigned(kDocTypeVersion, 4) + Unsigned(kDocTypeReadVersion, 2));
    // The segment's size is left unknown (all ones), so that the file can
    // be written straight through, to a pipe too.
    std::string segment;
    PutId(segment, kSegment);
    segment += kUnknownSize;
    const std::string info =
        Element(kInfo, Unsigned(kTimestampScale, 1000000) +
                           Float(kDuration, static_cast<double>(frames) * 1000.0 / static_cast<double>(fps)) +
                           Element(kMuxingApp, "whorlmap") + Element(kWritingApp, "whorlmap"));
    const std::string video =
        Element(kVideo, Unsigned(kPixelWidth, static_cast<std::uint64_t>(width)) +
                            Unsigned(kPixelHeight, static_cast<std::uint64_t>(height)));
    const std::string tracks =
        Element(kTracks, Element(kTrackEntry, Unsigned(kTrackNumber, 1) + Unsigned(kTrackUid, 1) +
                                                  Unsigned(kTrackType, 1) + Unsigned(kFlagLacing, 0) +
                                                  Element(kCodecId, "V_VP9") + video));
    s.Write(header + segment + info + tracks);
}

WebmEncoder::~WebmEncoder() = default;

template <typename Colour>
void WebmEncoder::Encode(int width, int height, const Colour& colour)
{
    State& s = *state_;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* planes[3];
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
    Encode(width, height,
           [&](int x, int y) { return s.colours[pixels[static_cast<std::size_t>(y) * width + x] & 15]; });
}

void WebmEncoder::AddRgb(const std::uint8_t* pixels, int width, int height)
{
    Encode(width, height, [&](int x, int y) {
        const std::uint8_t* p = pixels + (static_cast<std::size_t>(y) * width + x) * 3;
        return ToYuv(Rgb{p[0], p[1], p[2]});
    });
}

void WebmEncoder::Finish()
{
    State& s = *state_;
    if (vpx_codec_encode(&s.codec, nullptr, -1, 1, 0, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK)
        s.FailCodec("the last frames were refused");
    s.Drain();
    if (std::fflush(s.file) != 0)
        throw std::runtime_error(std::strerror(errno));
}

}  // namespace platform
