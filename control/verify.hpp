// --verify: a saved picture carries its recipe, and since the same recipe
// draws the same pixels everywhere, the program can draw it again and say
// whether the file holds that picture.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace control {

// Draws the words of a command line (the program entry, for the recipe with
// --output added) and returns its exit code.
using Redraw = std::function<int(const std::vector<std::string>& words)>;

// Checks the PNG file: writes "same" and returns 0, or says how it differs
// (its pixels damaged since it was saved, or another picture than its
// recipe draws) and returns 1; a file that is no PNG or holds no recipe is
// an error line and 1.
int RunVerify(const std::string& path, const Redraw& redraw);

}  // namespace control
