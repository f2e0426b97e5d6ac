// Converts a Hershey font in James Hurt's .jhf format into a C++ table for
// the stroked font of the graphics kernel. Run at build time:
//   hershey_to_cpp INPUT.jhf OUTPUT.cpp SYMBOL
// Each glyph record holds a 5-column number, a 3-column vertex count, then
// pairs of characters offset from 'R': first the left and right extent, then
// the vertices, where " R" lifts the pen. Records longer than one line wrap
// onto the next, so records are read by their vertex count, not by lines.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Vertex {
    int x, y;
    bool penUp;
};

struct Glyph {
    int left, right;
    std::vector<Vertex> vertices;
};

bool ReadGlyphs(const std::string& text, std::vector<Glyph>& glyphs, std::string& error)
{
    std::string flat;  // the records with their line breaks removed
    for (char c : text)
        if (c != '\n' && c != '\r')
            flat += c;
    std::size_t pos = 0;
    while (pos < flat.size()) {
        if (flat.size() - pos < 10) {
            error = "truncated record at offset " + std::to_string(pos);
            return false;
        }
        const int count = std::stoi(flat.substr(pos + 5, 3));
        if (count < 1 || pos + 8 + 2 * static_cast<std::size_t>(count) > flat.size()) {
            error = "bad vertex count at offset " + std::to_string(pos);
            return false;
        }
        const char* p = flat.data() + pos + 8;
        Glyph g{p[0] - 'R', p[1] - 'R', {}};
        bool penUp = true;
        for (int i = 1; i < count; ++i) {
            const char cx = p[2 * i], cy = p[2 * i + 1];
            if (cx == ' ' && cy == 'R') {
                penUp = true;
                continue;
            }
            g.vertices.push_back({cx - 'R', cy - 'R', penUp});
            penUp = false;
        }
        glyphs.push_back(std::move(g));
        pos += 8 + 2 * static_cast<std::size_t>(count);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: hershey_to_cpp INPUT.jhf OUTPUT.cpp SYMBOL\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "hershey_to_cpp: cannot read " << argv[1]
                  << " (install the Debian package hershey-fonts-data)\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Glyph> glyphs;
    std::string error;
    if (!ReadGlyphs(text.str(), glyphs, error)) {
        std::cerr << "hershey_to_cpp: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    // The file holds the printable ASCII characters from the blank on.
    constexpr int kFirstChar = 32;
    if (glyphs.size() < 95) {
        std::cerr << "hershey_to_cpp: " << argv[1] << ": only " << glyphs.size() << " glyphs\n";
        return 1;
    }
    int capTop = 0;
    for (int c = 'A'; c <= 'Z'; ++c)
        for (const Vertex& v : glyphs[c - kFirstChar].vertices)
            capTop = std::min(capTop, v.y);

    std::ofstream out(argv[2]);
    out << "// Generated from " << argv[1] << " by hershey_to_cpp; do not edit.\n"
        << "// The Hershey Fonts were originally created by Dr. A. V. Hershey while working at the\n"
        << "// U. S. National Bureau of Standards. The format of the font data was originally\n"
        << "// created by James Hurt, Cognition, Inc.\n"
        << "#include \"platform/fonts.hpp\"\n#include \"platform/graphics.hpp\"\n\n"
        << "namespace platform {\nnamespace {\n\nconstexpr StrokeVertex kVertices[] = {\n";
    std::size_t index = 0;
    std::vector<std::size_t> first;
    for (const Glyph& g : glyphs) {
        first.push_back(index);
        out << "   ";
        for (const Vertex& v : g.vertices)
            out << " {" << v.x << ", " << v.y << ", " << (v.penUp ? "true" : "false") << "},";
        out << "\n";
        index += g.vertices.size();
    }
    if (index == 0)
        out << "    {0, 0, true},\n";
    out << "};\n\nconstexpr StrokedGlyph kGlyphs[] = {\n";
    for (std::size_t i = 0; i < glyphs.size(); ++i)
        out << "    {" << glyphs[i].left << ", " << glyphs[i].right << ", " << first[i] << ", "
            << glyphs[i].vertices.size() << "},\n";
    out << "};\n\n}  // namespace\n\nconst StrokedFont " << argv[3] << " = {kGlyphs, " << kFirstChar
        << ", " << glyphs.size() << ", kVertices, " << capTop << ", "
        << (glyphs[0].right - glyphs[0].left) << "};\n\n}  // namespace platform\n";
    if (!out) {
        std::cerr << "hershey_to_cpp: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
