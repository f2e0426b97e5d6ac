#include "platform/webm_mux.hpp"

#include <cstring>
#include <utility>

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

}  // namespace

Yuv ToYuv(const Rgb& c)
{
    const int r = c.r, g = c.g, b = c.b;
    return {static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16),
            static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128),
            static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128)};
}

WebmMuxer::WebmMuxer(std::function<void(const std::string&)> write, int width, int height, int fps,
                     std::int64_t frames)
    : write_(std::move(write)), fps_(fps)
{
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
    write_(header + segment + info + tracks);
}

// A cluster's size is left unknown too, as live WebM and browsers' own
// recorders write them, so that each frame goes out as it comes: the next
// cluster's start ends it.
void WebmMuxer::OpenCluster(std::int64_t ms)
{
    std::string start;
    PutId(start, kCluster);
    start += kUnknownSize;
    write_(start + Unsigned(kClusterTimestamp, static_cast<std::uint64_t>(ms)));
    clusterStart_ = ms;
}

void WebmMuxer::Add(std::int64_t frame, bool key, const void* data, std::size_t size)
{
    const std::int64_t ms = Milliseconds(frame);
    if (key || clusterStart_ < 0 || ms - clusterStart_ > 30000)
        OpenCluster(ms);
    const std::int64_t relative = ms - clusterStart_;
    std::string block;
    block += static_cast<char>(0x81);  // track 1
    block += static_cast<char>((relative >> 8) & 0xFF);
    block += static_cast<char>(relative & 0xFF);
    block += static_cast<char>(key ? 0x80 : 0x00);
    block.append(static_cast<const char*>(data), size);
    write_(Element(kSimpleBlock, block));
}

}  // namespace platform
