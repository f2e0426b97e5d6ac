/*
 * Loads a PNG into a PngPicture through libpng and turns its stored samples into 16-bit colours on
 * request. ReadPngFile checks the signature, sets up libpng and hands over to Read, which fills
 * the picture; a libpng error jumps from OnError back into Read, which returns false, and
 * ReadPngFile then empties the picture. Samples are kept much as the file holds them, so palette
 * lookup and scaling wait until Colour is called.
 */
#include "platform/png_read.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/graphics.hpp"

namespace platform {

namespace {

constexpr int kLargestSide = 16384;  // the largest screen the program draws

// libpng reports through these instead of writing to standard error; the
// error ends the read through the jump buffer.
struct Failure {
    char message[256] = {};
};

void OnError(png_structp png, png_const_charp message)
{
    // The text is copied before the jump because it may lie in a stack buffer that the jump
    // abandons; past 255 characters it is cut. libpng requires that an error handler never return.
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp)
{
}

// The part of the read that libpng may jump out of: nothing here owns
// memory that a jump would leak, for the picture's buffers belong to the
// caller and libpng's to png and info.
bool Read(std::FILE* file, png_structp png, png_infop info, PngPicture& picture, std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    // A larger side makes png_read_info fail, so the casts to int below cannot overflow.
    png_set_user_limits(png, kLargestSide, kLargestSide);
    png_read_info(png, info);
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    picture.indexed = colourType == PNG_COLOR_TYPE_PALETTE;
    picture.bytesPerSample = depth == 16 ? 2 : 1;
    picture.channels = png_get_channels(png, info);
    picture.greyDepth = colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? depth : 0;
    png_colorp palette = nullptr;
    int count = 0;
    // An RGB file may carry a suggested palette too, so indexed, not a filled palette, tells
    // whether samples are indices.
    if (png_get_PLTE(png, info, &palette, &count) != 0)
        for (int i = 0; i < count; ++i)
            picture.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
    // Spreads samples of 1, 2 or 4 bits to one a byte without scaling them. This must come before
    // png_read_update_info, so that rowBytes counts the unpacked bytes: a 4-bit row of 640 pixels
    // takes 640, not 320.
    if (depth < 8)
        png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    picture.samples.assign(rowBytes * static_cast<std::size_t>(picture.height), 0);
    rows.resize(static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[static_cast<std::size_t>(y)] = &picture.samples[rowBytes * static_cast<std::size_t>(y)];
    png_read_image(png, rows.data());
    // Also gathers text chunks that follow the pixels, so the text is fetched only afterwards.
    png_read_end(png, info);
    png_textp text = nullptr;
    int texts = 0;
    png_get_text(png, info, &text, &texts);
    for (int i = 0; i < texts; ++i)
        picture.text.emplace_back(text[i].key, std::string(text[i].text, text[i].text_length));
    return true;
}

}  // namespace

void PngPicture::Colour(std::size_t pixel, std::uint16_t rgb[3]) const
{
    // Rows follow one another without padding, so pixel is y * width + x and must lie inside the
    // picture. In 16-bit RGB the stride is 6, and pixel 10 starts at byte 60.
    const std::size_t stride = static_cast<std::size_t>(channels) * bytesPerSample;
    const std::uint8_t* p = &samples[pixel * stride];
    const auto sample = [&](int channel) -> std::uint16_t {
        const std::uint8_t* s = p + channel * bytesPerSample;
        return bytesPerSample == 2 ? static_cast<std::uint16_t>((s[0] << 8) | s[1])
                                   : static_cast<std::uint16_t>(s[0] * 257);
    };
    if (indexed) {
        // An index past the palette's end gives black.
        const Rgb c = p[0] < palette.size() ? palette[p[0]] : Rgb{0, 0, 0};
        rgb[0] = static_cast<std::uint16_t>(c.r * 257);
        rgb[1] = static_cast<std::uint16_t>(c.g * 257);
        rgb[2] = static_cast<std::uint16_t>(c.b * 257);
    } else if (greyDepth != 0) {
        // Grey below 8 bits comes unscaled, one sample a byte.
        const std::uint16_t grey = greyDepth < 8 ? static_cast<std::uint16_t>(p[0] * 65535u / ((1u << greyDepth) - 1))
                                                 : sample(0);
        // At depth 4 a sample of 5 has become 5 * 65535 / 15 = 21845.
        rgb[0] = rgb[1] = rgb[2] = grey;
    } else {
        for (int c = 0; c < 3; ++c)
            rgb[c] = sample(c);
    }
}

PngRead ReadPngFile(const std::string& path, PngPicture& picture, std::string& reason)
{
    // Read appends to palette and text, so entries from an earlier read must go first.
    picture = PngPicture{};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return PngRead::CannotOpen;
    }
    png_byte signature[8] = {};
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature || png_sig_cmp(signature, 0, 8) != 0) {
        std::fclose(file);
        reason = "not a PNG file";
        return PngRead::NotPng;
    }
    // libpng checks the signature again itself and needs the file from its start.
    std::rewind(file);
    Failure failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, OnError, OnWarning);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::fclose(file);
        reason = "out of memory";
        return PngRead::Damaged;
    }
    // Declared outside Read so that a jump cannot skip its destructor.
    std::vector<png_bytep> rows;
    const bool ok = Read(file, png, info, picture, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    if (!ok) {
        reason = failure.message[0] != '\0' ? failure.message : "unreadable";
        picture = PngPicture{};
        return PngRead::Damaged;
    }
    return PngRead::Ok;
}

}  // namespace platform
