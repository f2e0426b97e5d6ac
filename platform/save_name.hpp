// Where a picture the user saves goes: a new numbered file in the current
// folder on the desktop, a download named by its recipe in the web page,
// which has no folder of its own. One definition per backend family:
// save_name.cpp and save_name_web.cpp.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.hpp"

namespace platform {

// The name of picture n: three digits up to 999, as always; past that a
// letter for each digit more (a1000 to a9999, then b10000 on), so that a
// folder's pictures sort by their numbers, as a listing shows them, where
// whorlmap-1000.png would come before whorlmap-999.png.
inline std::string PictureName(int n)
{
    char name[32];
    if (n < 1000)
        std::snprintf(name, sizeof name, "whorlmap-%03d.png", n);
    else
        std::snprintf(name, sizeof name, "whorlmap-%c%d.png", n < 10000 ? 'a' : 'b', n);
    return name;
}

// The name to write a picture under, given the recipe that draws it again;
// an empty string when no name is free.
std::string SavedPictureName(const std::string& recipe);

// Saves the frame with the text chunks under the name SavedPictureName
// gives, which it sets: empty when no name is free. Another program saving
// here at the same moment may take that name first; the picture then gets
// the next free one. An empty string, or the reason it failed.
std::string SavePicture(const std::string& recipe, const FrameBuffer& frame,
                        const std::vector<std::pair<std::string, std::string>>& text, std::string& name);
// The same for a true-colour picture, as an RGB PNG.
std::string SavePicture(const std::string& recipe, const RgbFrame& picture,
                        const std::vector<std::pair<std::string, std::string>>& text, std::string& name);

// What saving does here, as the card of keys says it.
extern const char* const kSavingDone;

}  // namespace platform
