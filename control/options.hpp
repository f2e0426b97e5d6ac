// The options a user may add to the four-number command line. Each starts with
// "--" and may stand anywhere; every other word is one of the four numbers.
// An option is one row of the table in options.cpp (its name, the value it
// takes, the reader that sets its field of CommandLine, its lines of --help),
// which both ParseCommandLine and HelpText walk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.hpp"

namespace control {

// A world window, from (x0, y0) at the bottom left to (x1, y1) at the top right.
struct WorldWindow {
    double x0, y0, x1, y1;
};

// The start of an orbit given by its point rather than on the diagonal.
struct StartPoint {
    double x, y;
};

// The chaos options that change a picture's pixels.
struct PictureChaos {
    bool lyapunov = false;
    bool legend = false;
    int periodic = 0;
    bool marks = false;
    bool manifolds = false;
};

// How a density picture is drawn and toned (--render density and the
// options after it); each text is the value as written, for the recipe,
// and empty where the option was not given.
struct DensityOptions {
    bool on = false;                // --render density
    std::string colours;            // a smooth colour map's name; empty for the palette's orbit colours
    double gamma = 2.2;
    std::string gammaText;
    double brightness = 1.0;
    std::string brightnessText;
    platform::Rgb background{0, 0, 0};
    std::string backgroundText;
    std::optional<int> supersample;  // 1 to 4
    std::optional<int> depth;        // 8 or 16
    std::string counts;              // the .npy file of the hit counts

    // Whether any option but --render was given.
    bool AnyGiven() const
    {
        return !colours.empty() || !gammaText.empty() || !brightnessText.empty() || !backgroundText.empty() ||
               supersample || depth || !counts.empty();
    }
};

struct CommandLine {
    std::vector<std::string> positionals;
    platform::GraphicsOptions graphics;
    bool help = false;
    bool version = false;
    bool quiet = false;
    std::optional<std::int32_t> speed;    // sweeps per second, 0 = as fast as the machine can
    std::optional<std::int32_t> sweeps;   // sweeps one picture draws
    std::optional<std::int32_t> threads;  // threads of a file render
    std::optional<std::uint64_t> seed;    // seed of the demo's random pictures
    bool explore = false;                 // the picture in a window that follows the mouse and keys
    std::optional<WorldWindow> view;      // the world window instead of -radius to radius
    std::string viewText;                 // --view as written, for the recipe
    std::vector<StartPoint> orbits;       // --orbit starts, in the order given
    std::vector<std::string> orbitTexts;  // and as written
    std::string formula;                  // --f as written, a formula that reads; empty without it
    std::string verify;                   // --verify's file: draw its recipe again and compare
    std::string film;                     // --film's MOVES (film_moves.hpp), checked when read
    std::optional<std::int32_t> frames;   // the film's frames
    std::optional<std::int32_t> fps;      // its frames a second
    bool loop = false;                    // the film goes there and back
    std::optional<std::pair<std::int32_t, std::int32_t>> frameRange;  // only frames K to L, 1-based
    std::string join;                     // --join's folder of frames, made into the --output film
    // A film's folder of numbered frames: its --output, which no graphics
    // driver writes (the film draws in memory and writes the frames itself).
    std::string frameFolder;
    DensityOptions density;               // --render density and how its light is made
    bool lyapunov = false;                // --colour lyapunov: each orbit coloured by its exponent
    bool legend = false;                  // the exponent's colours explained in a corner
    std::string report;                   // --report's file: the orbits' figures as CSV or JSON
    int periodic = 0;                     // --periodic: the longest period searched; 0 = no search
    bool marks = false;                   // the periodic orbits' markers drawn into the file
    bool manifolds = false;               // the hyperbolic periodic orbits' manifolds drawn too

    PictureChaos Chaos() const { return {lyapunov, legend, periodic, marks, manifolds}; }

    // The picture goes to a file, not to a window.
    bool Headless() const { return !graphics.output.empty() || !frameFolder.empty(); }
};

inline constexpr int kMinSide = 16;
// The longest period --periodic searches for: the search's time grows with
// the square of it.
inline constexpr int kMaxPeriod = 24;
#ifdef __EMSCRIPTEN__
// The web page's pictures stay within what a phone's browser holds (the
// README's table of the page's memory).
inline constexpr int kMaxSide = 4096;
#else
inline constexpr int kMaxSide = 16384;
#endif

// Where the words come from: the user's command line, or a picture's recipe
// read from a file, which may hold only the options that describe a picture.
enum class Words { CommandLine, Recipe };

// Sorts the words into options and positionals. Returns an empty string, or
// the one line that tells the user what is wrong.
std::string ParseCommandLine(const std::vector<std::string>& words, CommandLine& line,
                             Words kind = Words::CommandLine);

// Reads a list of decimal numbers separated by commas, such as --view's and
// --orbit's, each by ScanDecimal's strict policy. True when the text holds
// exactly that many.
bool ParseNumberList(const std::string& text, double* values, int count);

// The text with its control characters written as \xNN, so that what the
// user typed is shown on one line and cannot steer the terminal.
std::string Printable(const std::string& text);

// The text of --help.
std::string HelpText();

inline constexpr const char* kVersion = WHORLMAP_VERSION;

}  // namespace control
