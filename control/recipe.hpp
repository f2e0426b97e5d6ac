// Recipes: the command line that draws a picture again, as the window's
// title and the PNG's Title text show it.
#pragma once

#include <string>

namespace control {

// The word as a shell reads it back: quoted when it holds anything but
// letters, digits and a few harmless signs.
std::string ShellWord(const std::string& word);

// "--size WxH --sweeps N" of the current picture, for the recipe a PNG keeps.
std::string SizeAndSweeps();

// " --size WxH" where the user chose a size other than the default, for the
// recipes a window and the web page show: without it, a recipe of a picture
// at another size would draw it again at 640x480.
std::string ChosenSize();

// The shortest text that reads back as the same double.
std::string Shortest(double value);

}  // namespace control
