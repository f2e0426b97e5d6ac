// Recipes: the command lines that draw a picture again, as the window's
// title, the PNG's Title text and the web page's address show them. Every
// recipe the program writes is written here, so that they all read back
// alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
struct GraphicsOptions;
}

namespace control {

struct CommandLine;
struct DensityOptions;
struct ExploreView;
struct PictureChaos;
struct WorldWindow;

// The word as a shell reads it back: quoted when it holds anything but
// letters, digits and a few harmless signs.
std::string ShellWord(const std::string& word);

// The words of a recipe as a shell reads them, for the quoting ShellWord
// writes (single quotes, a backslash before one character); nothing when the
// text holds what a shell would read otherwise (an open quote, $, `, ").
std::optional<std::vector<std::string>> ShellWords(const std::string& text);

// The shortest text that reads back as the same double.
std::string Shortest(double value);

// The command-line picture's: the four numbers and --f, --view and --orbit
// as the user wrote them, then the size and the sweeps. A file's recipe names
// both; a window's the size only where one was chosen (without it, a
// recipe of a picture at another size would draw it again at 640x480) and
// the sweeps only where they were given, since otherwise it never ends.
std::string CommandLineRecipe(const CommandLine& line, std::int32_t sweeps);

// " --render density" and the density options as written, or nothing for
// a picture of the last orbits' colours. --counts, which writes a file, is
// no part of a recipe.
std::string DensityRecipe(const DensityOptions& density);

// A random picture of the demo in the window, by its four numbers.
std::string PictureRecipe(int fNum, double a, double radius, int nOrbits, const platform::GraphicsOptions& graphics,
                          std::int32_t sweeps);

// The demo's picture for a file: its labels are part of it, so the series'
// seed, not the picture's own numbers, draws it again.
std::string SeriesRecipe(std::uint64_t seed, const platform::GraphicsOptions& graphics, std::int32_t sweeps);

// The command line that draws an explored view, without size or sweeps:
// "whorlmap 1 1.2 8 20 --f 'x^2' --view X0,Y0,X1,Y1 --orbit X,Y". Every
// number is the shortest text that reads back as the same double; the
// window is left out where it is -radius to radius, --f where the view has
// no formula.
std::string ViewRecipe(const ExploreView& view);

// A film's frame as a picture of its own: the four numbers with the frame's
// a and radius, the film's --f when it has one, the frame's world window
// when it has one, the film's --orbit starts as written, the size and the
// sweeps. Every number the film computed is the shortest text that reads
// back as the same double, so the recipe draws the frame again.
std::string FrameRecipe(int fNum, double a, double radius, int nOrbits, const std::string& formula,
                        const std::optional<WorldWindow>& view, const std::vector<std::string>& orbitTexts,
                        const PictureChaos& chaos, const DensityOptions& density, int width, int height,
                        std::int32_t sweeps);

// The view's recipe for a screen of width x height, with --sweeps when given.
std::string ExploreRecipe(const ExploreView& view, int width, int height, std::optional<std::int32_t> sweeps);

}  // namespace control
