// Where a picture the user saves goes: a new numbered file in the current
// folder on the desktop, a download named by its recipe in the web page,
// which has no folder of its own. One definition per backend family:
// save_name.cpp and save_name_web.cpp.
#pragma once

#include <string>

namespace platform {

// The name to write a picture under, given the recipe that draws it again;
// an empty string when no name is free.
std::string SavedPictureName(const std::string& recipe);

// What saving does here, as the card of keys says it.
extern const char* const kSavingDone;

}  // namespace platform
