// The two fonts of the graphics kernel: the 8x8 bitmap font (font 0) and the
// Gothic stroked font (font 4). Internal to the platform layer.
#pragma once

#include <cstdint>

namespace platform {

// One move of the pen in font units; a pen-up before a vertex is marked by
// penUp, so each glyph is one list of vertices.
struct StrokeVertex {
    std::int8_t x, y;
    bool penUp;
};

struct StrokedGlyph {
    std::int8_t left, right;  // the glyph's extent: its advance is right - left
    std::uint16_t first;      // index of its first vertex
    std::uint16_t count;      // number of vertices
};

struct StrokedFont {
    const StrokedGlyph* glyphs;
    int firstChar;   // character code of glyphs[0]
    int glyphCount;
    const StrokeVertex* vertices;
    int capTop;      // font-unit y of the top of the capitals
    int blankWidth;  // advance of the blank, used for characters the font lacks
};

inline constexpr int kBitmapFirst = 32;  // the bitmap font covers the printable ASCII characters
inline constexpr int kBitmapLast = 126;

// Row bits of one bitmap glyph, most significant bit leftmost.
using BitmapGlyph = std::uint8_t[8];
extern const BitmapGlyph kBitmapFont[kBitmapLast - kBitmapFirst + 1];

}  // namespace platform
