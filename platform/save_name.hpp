// Where a picture the user saves goes: a new numbered file in the current
// folder on the desktop, a download named by its recipe in the web page,
// which has no folder of its own. One definition per backend family:
// save_name.cpp and save_name_web.cpp.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.hpp"

namespace platform {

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
