// The PNG writer. A PNG's pixels are one zlib stream, and deflate is the
// slow part of writing a large picture (a second and more for 16384x16384
// on one core), so the rows are cut into pieces of a fixed size that
// threads compress at once: each piece is a run of deflate blocks that ends
// on a byte boundary (a sync flush) and the last one ends the stream, so
// that the pieces one after another are one valid stream. Each piece starts
// with the 32 KiB of rows before it as its dictionary, as one stream would
// have them, so the file is hardly larger. The pieces do not depend on the
// thread count, and neither does the file.
#include "platform/png_encode.hpp"
#include "platform/pixel_digest.hpp"
#include "platform/processors.hpp"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// Uncompressed bytes a piece holds at least (whole rows): large enough that
// its start and its flush cost nothing to speak of, small enough that a
// poster has pieces for every core.
constexpr std::size_t kPieceBytes = std::size_t{1} << 18;
constexpr std::size_t kWindow = std::size_t{1} << 15;  // deflate's window, and the dictionary a piece gets
// Runs of a colour, and Huffman codes: the pictures are scattered points on
// black, whose runs compress well and whose noise no longer match finds.
// Against zlib's default (which libpng used) the files of the gallery come
// out 10% smaller to 5% larger, written four to eight times as fast.
constexpr int kLevel = 6;
constexpr int kStrategy = Z_RLE;
// What a compressing thread holds beside its stack, at most: a piece's rows
// with their dictionary, its compressed bytes, and zlib's state (about
// 320 KiB at these settings).
constexpr std::size_t kHelperBytes = std::size_t{2} << 20;

// What the pieces are made of: the rows as the file holds them, each a
// filter type byte and the row's filtered samples.
struct Image {
    int width = 0, height = 0;
    std::size_t rowBytes = 0;  // with the filter byte
    std::uint8_t bitDepth = 0, colourType = 0;
    int strategy = kStrategy;
    std::function<void(int y, std::uint8_t* out)> pack;
};

// Each row of a 4-bit PNG: filter type 0 (none), then two pixels a byte,
// the first in the high half.
Image IndexedImage(const FrameBuffer& frame)
{
    Image image{frame.width, frame.height, 1 + (static_cast<std::size_t>(frame.width) + 1) / 2, 4, 3, kStrategy, {}};
    image.pack = [&frame](int y, std::uint8_t* out) {
        const std::uint8_t* row = &frame.pixels[static_cast<std::size_t>(y) * frame.width];
        *out++ = 0;
        int x = 0;
        for (; x + 1 < frame.width; x += 2)
            *out++ = static_cast<std::uint8_t>((row[x] & 15) << 4 | (row[x + 1] & 15));
        if (x < frame.width)
            *out = static_cast<std::uint8_t>((row[x] & 15) << 4);
    };
    return image;
}

// Each row of an RGB PNG: filter type 1 (each byte less the byte of the
// pixel before), which turns the smooth tones of a density picture into
// small numbers that deflate's matches and codes take well.
Image RgbImage(const RgbFrame& frame)
{
    Image image{frame.width, frame.height, 1 + frame.RowBytes(), static_cast<std::uint8_t>(frame.depth), 2,
                Z_DEFAULT_STRATEGY, {}};
    image.pack = [&frame](int y, std::uint8_t* out) {
        const std::size_t size = frame.RowBytes();
        const std::size_t pixel = 3 * frame.SampleBytes();
        const std::uint8_t* row = frame.bytes.data() + static_cast<std::size_t>(y) * size;
        *out++ = 1;
        for (std::size_t i = 0; i < size; ++i)
            out[i] = static_cast<std::uint8_t>(row[i] - (i >= pixel ? row[i - pixel] : 0));
    };
    return image;
}

struct Piece {
    int firstRow = 0, rows = 0;
    std::vector<std::uint8_t> deflated;
    uLong adler = 1;   // of the piece's own uncompressed bytes
    uLong length = 0;  // uncompressed bytes
    bool done = false;
    std::string failure;
};

// Packs and compresses one piece; the last one ends the stream.
void Compress(const Image& image, Piece& piece, bool last)
{
    const std::size_t rowBytes = image.rowBytes;
    // The rows before the piece that make up its dictionary.
    const int before = std::min(piece.firstRow, static_cast<int>((kWindow + rowBytes - 1) / rowBytes));
    std::vector<std::uint8_t> raw((before + piece.rows) * rowBytes);
    for (int r = 0; r < before + piece.rows; ++r)
        image.pack(piece.firstRow - before + r, &raw[r * rowBytes]);
    const std::size_t dictionary = std::min(kWindow, before * rowBytes);
    const std::uint8_t* input = raw.data() + before * rowBytes;
    piece.length = static_cast<uLong>(piece.rows * rowBytes);
    piece.adler = adler32(adler32(0, nullptr, 0), input, static_cast<uInt>(piece.length));

    z_stream z{};
    // Raw deflate (negative window bits): the stream's header and check
    // value are written around the pieces.
    if (const int started = deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, image.strategy); started != Z_OK) {
        piece.failure = started == Z_MEM_ERROR ? "out of memory" : "zlib: cannot start compressing";
        return;
    }
    if (dictionary > 0)
        deflateSetDictionary(&z, input - dictionary, static_cast<uInt>(dictionary));
    piece.deflated.resize(deflateBound(&z, piece.length) + 16);
    z.next_in = const_cast<Bytef*>(input);
    z.avail_in = static_cast<uInt>(piece.length);
    z.next_out = piece.deflated.data();
    z.avail_out = static_cast<uInt>(piece.deflated.size());
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (result != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0)
        piece.failure = "zlib: compression failed";
    piece.deflated.resize(piece.deflated.size() - z.avail_out);
    deflateEnd(&z);
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A piece of a chunk's data.
struct Span {
    const std::uint8_t* data;
    std::size_t size;
};

// Writes one chunk: length, type, the data of the spans one after another,
// and the CRC of type and data.
bool WriteChunk(std::FILE* file, const char* type, std::initializer_list<Span> spans)
{
    std::size_t size = 0;
    for (const Span& span : spans)
        size += span.size;
    std::vector<std::uint8_t> head;
    Put32(head, static_cast<std::uint32_t>(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(crc32(0, nullptr, 0), head.data() + 4, 4);
    if (std::fwrite(head.data(), 1, head.size(), file) != head.size())
        return false;
    for (const Span& span : spans) {
        // zlib's crc32 of no buffer is its starting value, whatever it is given.
        if (span.size == 0)
            continue;
        crc = crc32(crc, span.data, static_cast<uInt>(span.size));
        if (std::fwrite(span.data, 1, span.size, file) != span.size)
            return false;
    }
    std::vector<std::uint8_t> tail;
    Put32(tail, static_cast<std::uint32_t>(crc));
    return std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
}

bool WriteChunk(std::FILE* file, const char* type, const std::vector<std::uint8_t>& data)
{
    return WriteChunk(file, type, {Span{data.data(), data.size()}});
}

// Writes the image with the palette (none when empty), the text chunks and
// the digest of its samples.
std::string Encode(std::FILE* file, const Image& image, const std::vector<std::uint8_t>& palette,
                   const std::vector<std::pair<std::string, std::string>>& text, const std::string& digest,
                   int threads)
{
    const auto failed = [] { return std::string(errno != 0 ? std::strerror(errno) : "write error"); };
    static const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::fwrite(kSignature, 1, sizeof kSignature, file) != sizeof kSignature)
        return failed();
    std::vector<std::uint8_t> header;
    Put32(header, static_cast<std::uint32_t>(image.width));
    Put32(header, static_cast<std::uint32_t>(image.height));
    // The depth and colour type, then deflate, adaptive filtering and no interlace.
    header.insert(header.end(), {image.bitDepth, image.colourType, 0, 0, 0});
    if (!WriteChunk(file, "IHDR", header) || (!palette.empty() && !WriteChunk(file, "PLTE", palette)))
        return failed();
    std::vector<std::pair<std::string, std::string>> chunks = text;
    chunks.emplace_back(kDigestKey, digest);
    for (const auto& [key, value] : chunks) {
        std::vector<std::uint8_t> chunk(key.begin(), key.end());
        chunk.push_back(0);
        chunk.insert(chunk.end(), value.begin(), value.end());
        if (!WriteChunk(file, "tEXt", chunk))
            return failed();
    }

    const std::size_t rowBytes = image.rowBytes;
    const int rowsPerPiece = static_cast<int>(std::max<std::size_t>(1, kPieceBytes / rowBytes));
    std::vector<Piece> pieces((image.height + rowsPerPiece - 1) / rowsPerPiece);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        pieces[p].firstRow = static_cast<int>(p) * rowsPerPiece;
        pieces[p].rows = std::min(rowsPerPiece, image.height - pieces[p].firstRow);
    }
    // The threads take the pieces in order and the calling thread writes
    // each as soon as it and those before it are done; no thread runs more
    // than `ahead` pieces past the one being written, so that the
    // compressed pieces waiting in memory stay few.
    // No more helpers start than the memory left holds: on a machine of
    // many processors under a memory limit their stacks alone would take
    // the address space the pieces need, and the file would not be written.
    threads = std::max(1, std::min({threads, static_cast<int>(pieces.size()), ThreadsThatFit(kHelperBytes)}));
    const std::size_t ahead = 2 * static_cast<std::size_t>(threads);
    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0, written = 0;
    bool quit = false;
    const auto work = [&] {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return quit || next >= pieces.size() || next < written + ahead; });
            if (quit || next >= pieces.size())
                return;
            Piece& piece = pieces[next++];
            hold.unlock();
            try {
                Compress(image, piece, &piece == &pieces.back());
            } catch (const std::bad_alloc&) {
                piece.failure = "out of memory";
            }
            hold.lock();
            piece.done = true;
            changed.notify_all();
        }
    };
    // The helpers are stopped and joined however this function is left:
    // a thread destroyed unjoined would end the program.
    struct Helpers {
        std::mutex& lock;
        std::condition_variable& changed;
        bool& quit;
        std::vector<std::thread> threads;
        ~Helpers()
        {
            {
                const std::lock_guard<std::mutex> hold(lock);
                quit = true;
            }
            changed.notify_all();
            for (std::thread& thread : threads)
                thread.join();
        }
    } helpers{lock, changed, quit, {}};
    try {
        for (int t = 1; t < threads; ++t)
            helpers.threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked for still write the file.
    }
    // With no helper the calling thread compresses each piece itself just
    // before writing it; otherwise it only writes.
    std::string failure;
    std::uint32_t adler = 1;
    static const std::uint8_t kZlibHeader[] = {0x78, 0x9c};  // deflate, 32 KiB window, default level
    for (std::size_t p = 0; p < pieces.size() && failure.empty(); ++p) {
        Piece& piece = pieces[p];
        if (helpers.threads.empty()) {
            Compress(image, piece, p + 1 == pieces.size());
        } else {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return piece.done; });
        }
        if (!piece.failure.empty()) {
            failure = piece.failure;
            break;
        }
        adler = static_cast<std::uint32_t>(adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.length)));
        // The stream's header before the first piece, its check value after the last.
        std::vector<std::uint8_t> check;
        if (p + 1 == pieces.size())
            Put32(check, adler);
        if (!WriteChunk(file, "IDAT",
                        {Span{kZlibHeader, p == 0 ? sizeof kZlibHeader : 0},
                         Span{piece.deflated.data(), piece.deflated.size()}, Span{check.data(), check.size()}}))
            failure = failed();
        std::vector<std::uint8_t>().swap(piece.deflated);
        {
            const std::lock_guard<std::mutex> hold(lock);
            written = p + 1;
        }
        changed.notify_all();
    }
    if (!failure.empty())
        return failure;
    if (!WriteChunk(file, "IEND", {}))
        return failed();
    return {};
}

}  // namespace

std::string EncodePng(std::FILE* file, const FrameBuffer& frame,
                      const std::vector<std::pair<std::string, std::string>>& text, int threads)
{
    try {
        std::vector<std::uint8_t> palette;
        for (const Rgb& c : kPalette)
            palette.insert(palette.end(), {c.r, c.g, c.b});
        return Encode(file, IndexedImage(frame), palette, text,
                      PixelDigest(frame.pixels.data(), static_cast<std::size_t>(frame.width) * frame.height), threads);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
}

std::string EncodeRgbPng(std::FILE* file, const RgbFrame& frame,
                         const std::vector<std::pair<std::string, std::string>>& text, int threads)
{
    if (frame.depth != 8 && frame.depth != 16)
        return "an RGB picture has 8 or 16 bits a sample";
    try {
        // The samples as the file holds them, the high byte first at 16 bits.
        return Encode(file, RgbImage(frame), {}, text, PixelDigest(frame.bytes.data(), frame.bytes.size()), threads);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    }
}

}  // namespace platform
