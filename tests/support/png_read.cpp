/*
 * Decodes a whole PNG into a PngImage with libpng's row reader: header, palette, pixels, then
 * text. Failures inside libpng jump back to one place that cleans up and returns false.
 */
#include "png_read.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace testing_support {

// Palette entries are appended and the image is not reset first, so pass a fresh one; after a
// failure it may be partly filled.
bool ReadPng(const std::string& path, PngImage& image)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping here, where setjmp then returns nonzero.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.colourType = png_get_color_type(png, info);
    image.bitDepth = png_get_bit_depth(png, info);
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count))
        for (int i = 0; i < count; ++i)
            image.palette.push_back((std::uint32_t{palette[i].red} << 16) | (palette[i].green << 8) |
                                    palette[i].blue);
    // Spreads 1, 2 and 4-bit samples to a byte each. It must precede the update below, or rowBytes
    // would be the packed size.
    if (image.bitDepth < 8)
        png_set_packing(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    image.pixels.assign(rowBytes * image.height, 0);
    for (int y = 0; y < image.height; ++y)
        png_read_row(png, &image.pixels[rowBytes * y], nullptr);
    // Reads the chunks after the pixels too, so text stored there is found below.
    png_read_end(png, info);
    png_textp text = nullptr;
    int textCount = 0;
    png_get_text(png, info, &text, &textCount);
    for (int i = 0; i < textCount; ++i)
        image.text[text[i].key] = text[i].text;
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return true;
}

}  // namespace testing_support
