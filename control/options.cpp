/*
 * Turns the words of a command line into a filled CommandLine, or into one line of text that says
 * what is wrong. A table built once gives an option its name, its reader and its help lines; the
 * parser looks words up there and the help text is formed from it, so the two cannot disagree. A
 * reader checks a single value by itself and stores it. Checks of options against one another wait
 * until the last word is read, so options may come in any order. An empty string means success
 * throughout, and the first error ends the parse with the CommandLine filled only up to there.
 */
#include "control/options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "control/film_moves.hpp"
#include "control/formula.hpp"
#include "control/numbers.hpp"
#include "engine/colour_maps.hpp"
#include "engine/density.hpp"
#include "engine/orbits.hpp"
#include "platform/processors.hpp"

namespace control {

namespace {

// A whole number written in plain decimal digits, within [low, high].
template <class T>
bool ParseCount(const std::string& text, T low, T high, T& value)
{
    // from_chars takes a minus sign for signed types, so the first character is tested here;
    // without this "-0" would pass as 0 wherever the low bound is 0. An empty text must stop here
    // too, before front() looks at it.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    T parsed{};
    // A number too large for T comes back as an error instead of wrapping round, so T's own range
    // is checked along with low and high.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The end test refuses trailing characters: "12x" converts to 12 but stops before the x.
    // Leading zeros are accepted, so "007" is 7.
    if (error != std::errc{} || end != text.data() + text.size() || parsed < low || parsed > high)
        return false;
    // The caller's variable is written only on success, so a default already in it survives a
    // refused text.
    value = parsed;
    return true;
}

// Splits at the first x, so "640x480x2" leaves "480x2" for the height, which ParseCount refuses.
// The width may already be stored when the height fails; ReadSize then reports an error that ends
// the parse.
bool ParseSize(const std::string& text, int& width, int& height)
{
    const auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    return ParseCount(text.substr(0, x), kMinSide, kMaxSide, width) &&
           ParseCount(text.substr(x + 1), kMinSide, kMaxSide, height);
}

// Takes left, bottom, right and top, and needs a window with some width and height: "0,0,0,1" is
// refused. Ordered finite corners are not enough, since -1e308 and 1e308 lie 2e308 apart, which
// overflows to infinity. The view is untouched on failure.
bool ParseView(const std::string& text, WorldWindow& view)
{
    double v[4];
    if (!ParseNumberList(text, v, 4) || !(v[0] < v[2] && v[1] < v[3]))
        return false;
    // The window's width and height must be doubles too.
    if (!std::isfinite(v[2] - v[0]) || !std::isfinite(v[3] - v[1]))
        return false;
    view = {v[0], v[1], v[2], v[3]};
    return true;
}

// The readers of the options' values. Each sets its field of the command
// line and returns an empty string, or the line that says what is wrong;
// name is the option as written, for that line. A flag's reader gets no value.
using Reader = std::string (*)(const std::string& name, const std::string& value, CommandLine& line);

// The field is a template argument, not a parameter, so that each flag gets a function of its own
// that fits the plain function pointer Reader.
template <bool CommandLine::*field>
std::string SetFlag(const std::string&, const std::string&, CommandLine& line)
{
    line.*field = true;
    return {};
}

// SetFlag cannot serve here: its pointer reaches bools of CommandLine itself, and this one lies
// inside the graphics options.
std::string SetFullscreen(const std::string&, const std::string&, CommandLine& line)
{
    line.graphics.fullscreen = true;
    return {};
}

std::string ReadSize(const std::string&, const std::string& v, CommandLine& line)
{
    if (!ParseSize(v, line.graphics.width, line.graphics.height))
        return "--size wants WIDTHxHEIGHT, each from " + std::to_string(kMinSide) + " to " +
               std::to_string(kMaxSide) + ", not '" + v + "'";
    return {};
}

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A whole number from low to 2147483647.
template <std::optional<std::int32_t> CommandLine::*field, std::int32_t low>
std::string ReadCount(const std::string& name, const std::string& v, CommandLine& line)
{
    // The field is an optional, so an option left out stays distinct from a given 0, which for
    // --speed has a meaning of its own. A text such as 2147483648 does not fit the 32-bit count
    // and gets the same message as a malformed one.
    std::int32_t count = 0;
    if (!ParseCount(v, low, kInt32Max, count))
        return name + " wants a whole number from " + std::to_string(low) + " to " + std::to_string(kInt32Max) +
               ", not '" + v + "'";
    line.*field = count;
    return {};
}

std::string ReadOutput(const std::string&, const std::string& v, CommandLine& line)
{
    // An empty value is possible although the parser insists on one: "--output=" gives a value of
    // no characters, and so does an empty quoted word.
    if (v.empty())
        return "--output needs a file name";
    line.graphics.output = v;
    return {};
}

std::string ReadVerify(const std::string&, const std::string& v, CommandLine& line)
{
    if (v.empty())
        return "--verify needs a file name";
    line.verify = v;
    return {};
}

std::string ReadSeed(const std::string&, const std::string& v, CommandLine& line)
{
    std::uint64_t seed = 0;
    // The bounds are those of the type, so what can fail here is malformed text or a number past
    // 64 bits.
    if (!ParseCount(v, std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max(), seed))
        return "--seed wants a whole number from 0 to 18446744073709551615, not '" + v + "'";
    line.seed = seed;
    return {};
}

std::string ReadView(const std::string&, const std::string& v, CommandLine& line)
{
    WorldWindow view{};
    if (!ParseView(v, view))
        return "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '" + v + "'";
    // The numbers and the text they came from are stored together, and only after the text was
    // accepted, so the two always describe the same window.
    line.view = view;
    line.viewText = v;
    return {};
}

std::string ReadOrbit(const std::string&, const std::string& v, CommandLine& line)
{
    double point[2];
    if (!ParseNumberList(v, point, 2))
        return "--orbit wants X,Y: two numbers, not '" + v + "'";
    // As many starts as the orbit arrays hold.
    if (line.orbits.size() == static_cast<std::size_t>(engine::MaxOrbits))
        return "--orbit given more than " + std::to_string(engine::MaxOrbits) + " times";
    // Both lists grow in the same step, so the text at an index belongs to the start at that
    // index. The limit above counts these starts alone; CheckOrbitCount is the one that adds the
    // diagonal orbits.
    line.orbits.push_back({point[0], point[1]});
    line.orbitTexts.push_back(v);
    return {};
}

std::string ReadFilm(const std::string&, const std::string& v, CommandLine& line)
{
    // The moves are parsed only to find an error early and are then dropped. The command line
    // keeps the text, which has to be parsed again where the moves are used.
    FilmMoves moves;
    if (std::string error = ParseFilmMoves(v, moves); !error.empty())
        return error;
    line.film = v;
    return {};
}

// A whole number from 1 to high, for the film's counts.
template <std::optional<std::int32_t> CommandLine::*field, std::int32_t high>
std::string ReadUpTo(const std::string& name, const std::string& v, CommandLine& line)
{
    std::int32_t count = 0;
    if (!ParseCount(v, 1, high, count))
        return name + " wants a whole number from 1 to " + std::to_string(high) + ", not '" + v + "'";
    line.*field = count;
    return {};
}

std::string ReadFrameRange(const std::string&, const std::string& v, CommandLine& line)
{
    const auto colon = v.find(':');
    std::int32_t first = 0, last = 0;
    // The first number becomes the low bound of the second, so K <= L needs no test of its own:
    // "5:3" fails because 3 is below 5, and "3:3" is one frame. The order of the calls matters for
    // this. The film's length cannot be checked yet, as --frames may come later; CheckFilm does
    // that.
    if (colon == std::string::npos || !ParseCount(v.substr(0, colon), 1, kMaxFrames, first) ||
        !ParseCount(v.substr(colon + 1), first, kMaxFrames, last))
        return "--frame-range wants K:L, frames from 1 with K <= L, not '" + v + "'";
    line.frameRange = {{first, last}};
    return {};
}

std::string ReadJoin(const std::string&, const std::string& v, CommandLine& line)
{
    if (v.empty())
        return "--join needs a folder of frames";
    // The folder always ends in a slash from here on, so "frames" and "frames/" are stored alike
    // and a file name can be appended directly. The empty test above is what makes back() valid.
    line.join = v.back() == '/' ? v : v + "/";
    return {};
}

// The checks of a film's options against each other, once all are read;
// a film's folder of frames moves from --output to frameFolder.
std::string CheckFilm(CommandLine& line)
{
    // This is a reference to the field, not a copy, so clearing the field at the end of this
    // function empties it too.
    const std::string& output = line.graphics.output;
    const std::optional<FilmFormat> format = FilmFormatOf(output);
    // Joining is settled first and returns, because the checks below would otherwise demand a film
    // or its frame count. --fps is missing from the refused options because a joined film may set
    // its own rate.
    if (!line.join.empty()) {
        if (!line.film.empty() || !line.positionals.empty() || line.frames || line.loop || line.frameRange ||
            line.density.on)
            return "--join takes its frames from the folder: it goes with --output and --fps only";
        if (!format || *format == FilmFormat::Frames)
            return "--join needs --output FILE.gif or FILE.webm";
        return {};
    }
    // Without a film these options would have no effect, so they are refused instead of being
    // ignored.
    if (line.film.empty()) {
        if (line.frames || line.fps || line.loop || line.frameRange)
            return "--frames, --fps, --loop and --frame-range go with --film";
        return {};
    }
    if (line.positionals.empty())
        return "--film needs a picture's four numbers";
    if (!line.frames)
        return "--film needs --frames N";
#if defined(WHORLMAP_PAGE_FILM)
    // The page plays the film it draws and offers it as downloads of its own.
    if (output.empty()) {
        // In this build a film without --output is complete, so this branch returns before the
        // check that demands a file. With an --output the desktop's checks below apply here as
        // well.
        if (!line.density.counts.empty())
            return "--counts writes one picture's hits, not a film's";
        if (line.frameRange)
            return "--frame-range writes its frames to a folder, which the page has not: draw it on the desktop";
        return {};
    }
#endif
    if (output.empty())
        return "--film needs --output FILE.gif, FILE.webm or FOLDER/";
    // An unknown ending stops here, so the checks below may read the format without testing it
    // again.
    if (!format)
        return "a film is written as FILE.gif, FILE.webm or FOLDER/, not '" + output + "'";
    if (line.density.on && *format == FilmFormat::Gif)
        return "a GIF holds the 16 colours, not --render density's light: write FILE.webm or FOLDER/";
    if (!line.density.counts.empty())
        return "--counts writes one picture's hits, not a film's";
    if (line.frameRange && *format != FilmFormat::Frames)
        return "--frame-range writes its frames to --output FOLDER/";
    // Comparing the last frame is enough, since the reader made sure the first is no larger. With
    // --frames 50, the range 40:60 is refused and 40:50 passes. The frame count is known to be
    // given by now.
    if (line.frameRange && line.frameRange->second > *line.frames)
        return "--frame-range goes beyond the film's " + std::to_string(*line.frames) + " frames";
    if (*format == FilmFormat::Frames) {
        // The name must be copied before the field is cleared, as output refers to that same
        // field. After this the folder is known by frameFolder alone, which ProgramEntry tests to
        // choose its line for an interrupted film.
        line.frameFolder = output;
        line.graphics.output.clear();
        line.graphics.driver = "memory";
    }
    return {};
}

std::string ReadRender(const std::string&, const std::string& v, CommandLine& line)
{
    if (v != "last" && v != "density")
        return "--render wants last (each pixel the last orbit's colour) or density (the hits as light), not '" + v +
               "'";
    // Giving last stores false, the same state as leaving the option out, so the options that go
    // with density are refused after it too.
    line.density.on = v == "density";
    return {};
}

std::string ReadColours(const std::string&, const std::string& v, CommandLine& line)
{
    if (engine::FindColourMap(v) == nullptr) {
        // The list of names comes from the table of colour maps, so a map added there appears in
        // this message without a change here.
        std::string names;
        for (const engine::ColourMapTable& map : engine::kColourMaps)
            names += std::string(names.empty() ? "" : ", ") + map.name;
        return "--colours wants one of " + names + ", not '" + v + "'";
    }
    line.density.colours = v;
    return {};
}

// A positive, finite decimal number.
template <double DensityOptions::*field, std::string DensityOptions::*text>
std::string ReadPositive(const std::string& name, const std::string& v, CommandLine& line)
{
    // The strict policy refuses blanks before the number and gives finite values only. Zero and
    // negative numbers are well formed, so they are refused here.
    const std::optional<double> value = ScanDecimal(v, Decimals::Strict);
    if (!value || !(*value > 0.0) || !std::isfinite(*value))
        return name + " wants a number above 0, not '" + v + "'";
    line.density.*field = *value;
    line.density.*text = v;
    return {};
}

// #rrggbb or one of a few names.
std::string ReadBackground(const std::string&, const std::string& v, CommandLine& line)
{
    static const std::pair<const char*, platform::Rgb> kNames[] = {
        {"black", {0, 0, 0}}, {"white", {255, 255, 255}}, {"grey", {128, 128, 128}}, {"gray", {128, 128, 128}}};
    for (const auto& [name, colour] : kNames)
        if (v == name) {
            line.density.background = colour;
            line.density.backgroundText = v;
            return {};
        }
    unsigned value = 0;
    // The digits are searched by hand because from_chars stops quietly at the first bad one:
    // "#12g456" would be read as 0x12 without an error. With six digits the value fits in 24 bits.
    const bool hex = v.size() == 7 && v[0] == '#' &&
                     v.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos &&
                     std::from_chars(v.data() + 1, v.data() + 7, value, 16).ec == std::errc{};
    if (!hex)
        return "--background wants #rrggbb or black, white, grey, not '" + v + "'";
    // The red byte is the highest, and the casts keep the low eight bits of each shift. For
    // #ff8000 the shifts give 0xff, 0xff80 and 0xff8000, which become 255, 128 and 0.
    line.density.background = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value)};
    line.density.backgroundText = v;
    return {};
}

std::string ReadSupersample(const std::string&, const std::string& v, CommandLine& line)
{
    int n = 0;
    if (!ParseCount(v, 1, engine::kMaxSupersample, n))
        return "--supersample wants a whole number from 1 to " + std::to_string(engine::kMaxSupersample) + ", not '" +
               v + "'";
    line.density.supersample = n;
    return {};
}

std::string ReadDepth(const std::string&, const std::string& v, CommandLine& line)
{
    // The text is compared, not a number, so "08" is refused although it would read as 8.
    if (v != "8" && v != "16")
        return "--depth wants 8 or 16 (bits a sample), not '" + v + "'";
    line.density.depth = v == "8" ? 8 : 16;
    return {};
}

std::string ReadCounts(const std::string&, const std::string& v, CommandLine& line)
{
    if (v.empty())
        return "--counts needs a file name";
    line.density.counts = v;
    return {};
}

std::string ReadF(const std::string&, const std::string& v, CommandLine& line)
{
    // The terms are thrown away: reading them shows that the formula is well formed, which
    // PictureMap requires of the text it is given later. Only the text is kept.
    std::vector<engine::FormulaTerm> terms;
    if (const std::string error = ReadFormula(v, terms); !error.empty())
        return "--f: " + error;
    line.formula = v;
    return {};
}

std::string ReadColour(const std::string&, const std::string& v, CommandLine& line)
{
    if (v != "lyapunov")
        return "--colour wants lyapunov, not '" + v + "'";
    line.lyapunov = true;
    return {};
}

std::string ReadReport(const std::string&, const std::string& v, CommandLine& line)
{
    if (v.empty())
        return "--report needs a file name";
    line.report = v;
    return {};
}

std::string ReadPeriod(const std::string&, const std::string& v, CommandLine& line)
{
    // The count goes straight into the field, which ParseCount leaves alone on failure. As 0 is
    // not accepted, a period of 0 later means that the option was not given.
    if (!ParseCount(v, 1, kMaxPeriod, line.periodic))
        return "--periodic wants a period from 1 to " + std::to_string(kMaxPeriod) + ", not '" + v + "'";
    return {};
}

// One option of the command line: the parser and --help both walk the table.
struct Option {
    const char* name;  // with its dashes
    const char* value; // what --help calls its value; null for an option that takes none
    bool repeatable;   // may be given again, each adding to what the earlier gave
    // Called once the parser has settled whether a value belongs here; a flag's reader receives an
    // empty one.
    Reader read;
    std::string help;  // --help's lines for it, separated by newlines
    // Says what the picture is, and may so stand in a picture's recipe,
    // which --verify draws again. An option that writes a file, opens a
    // window or does anything but describe the picture must not: a recipe
    // comes from a file that anyone may have written.
    bool inRecipe = false;
};

// The options in the order --help lists them.
const std::vector<Option>& Options()
{
    // Built on the first call and kept until the program ends, so pointers to its entries stay
    // valid. It is built at run time because some help lines hold computed numbers, such as the
    // processors of this machine. An entry that leaves out the last member is barred from recipes,
    // so a new option has to be admitted on purpose.
    static const std::vector<Option> options = {
        {"--help", nullptr, false, SetFlag<&CommandLine::help>, "show this text and end"},
        {"--version", nullptr, false, SetFlag<&CommandLine::version>, "show the version and end"},
        {"--size", "WxH", false, ReadSize,
         "screen size in pixels, " + std::to_string(kMinSide) + " to " + std::to_string(kMaxSide) +
             " each side (default 640x480)",
         true},
        {"--fullscreen", nullptr, false, SetFullscreen, "fill the desktop (Alt+Enter toggles it in the window)"},
        {"--speed", "N", false, ReadCount<&CommandLine::speed, 0>,
         "sweeps per second, 0 = as fast as the machine can\n(default 0 for a picture, 600 in the demo)", true},
        {"--sweeps", "N", false, ReadCount<&CommandLine::sweeps, 0>,
         "sweeps a picture draws (default: without end in a window,\n"
         "100000 with --output and in --explore, 3000 in the demo)",
         true},
        {"--output", "FILE", false, ReadOutput, "draw without a window and write the picture as a PNG"},
        {"--threads", "N", false, ReadCount<&CommandLine::threads, 1>,
         "threads of an --output picture (default and most: the\nprocessors the program may run on, here " +
             std::to_string(platform::ProcessorsAvailable()) + ")",
         true},
        {"--seed", "N", false, ReadSeed, "the demo's random pictures repeat for the same N", true},
        {"--quiet", nullptr, false, SetFlag<&CommandLine::quiet>, "no progress report for --output", true},
        {"--view", "X0,Y0,X1,Y1", false, ReadView,
         "the world window from (X0,Y0) at the bottom left to (X1,Y1)\nat the top right, instead of -radius to radius",
         true},
        {"--orbit", "X,Y", true, ReadOrbit,
         "one more orbit, started at (X,Y), after the diagonal ones;\nmay be given again", true},
        {"--f", "FORMULA", false, ReadF,
         "the function f(x) as a formula, such as 'x^2' or 'sin(x)',\n"
         "instead of the one the first number chooses (see below)",
         true},
        {"--colour", "lyapunov", false, ReadColour,
         "each orbit in a colour by its Lyapunov exponent, measured\nover the sweeps drawn (100000 in a window "
         "without\n--sweeps): blue regular, through white, to red chaotic",
         true},
        {"--legend", nullptr, false, SetFlag<&CommandLine::legend>,
         "with --colour lyapunov, the colours' scale in the top left\ncorner", true},
        {"--report", "FILE", false, ReadReport,
         "write each orbit's start, colour, points inside the view,\nescape, exponent and MEGNO, and the periodic "
         "orbits found,\nto FILE: JSON if it ends in .json, else CSV"},
        {"--periodic", "P", false, ReadPeriod,
         "find the periodic orbits of period 1 to P (at most " + std::to_string(kMaxPeriod) +
             ")\ninside the view: elliptic ones are marked o, hyperbolic x,\nover a window's picture",
         true},
        {"--marks", nullptr, false, SetFlag<&CommandLine::marks>,
         "draw --periodic's markers (and --manifolds) into the\npicture: a file's, or a window's once its sweeps are drawn",
         true},
        {"--manifolds", nullptr, false, SetFlag<&CommandLine::manifolds>,
         "with --periodic, the hyperbolic orbits' unstable (magenta)\nand stable (green) manifolds", true},
        {"--explore", nullptr, false, SetFlag<&CommandLine::explore>,
         "explore the picture (1 1.2 8 20 without numbers) in the\nwindow with the mouse and the keys below"},
        {"--render", "MODE", false, ReadRender,
         "last: each pixel the colour of the last orbit to pass (the\n"
         "default); density: every point adds a hit to its pixel, and\nthe hits become light",
         true},
        {"--colours", "NAME", false, ReadColours,
         "density: the orbits along a smooth colour map, viridis,\n"
         "magma, inferno, plasma, cividis, twilight or turbo (default:\nthe 16 colours, orbit by orbit)",
         true},
        {"--gamma", "G", false, ReadPositive<&DensityOptions::gamma, &DensityOptions::gammaText>,
         "density: the tone curve's gamma, above 0 (default 2.2)", true},
        {"--brightness", "B", false, ReadPositive<&DensityOptions::brightness, &DensityOptions::brightnessText>,
         "density: the light's scale, above 0 (default 1; more clips\nthe densest pixels to full brightness)", true},
        {"--background", "COLOUR", false, ReadBackground,
         "density: the colour no point reaches, #rrggbb or black,\nwhite, grey (default black)", true},
        {"--supersample", "N", false, ReadSupersample,
         "density: count at N x N cells a pixel, 1 to 4, and tone\ntheir mean (default 1)", true},
        {"--depth", "BITS", false, ReadDepth, "density: 8 or 16 bits a sample in the PNG (default 8)", true},
        {"--counts", "FILE", false, ReadCounts,
         "density with --output: also write the hits of each pixel as\na NumPy .npy array of uint32, rows by columns"},
        {"--verify", "FILE", false, ReadVerify,
         "draw a PNG this program wrote again from the recipe in its\nTitle text and say whether it is the same"},
        {"--film", "MOVES", false, ReadFilm,
         "draw a film as the picture's values move: a=A0:A1, r=R0:R1\n(geometric), view=X0,Y0,X1,Y1:X0,Y0,X1,Y1 (geometric), or\n"
         "several, separated by commas; into --output FILE.gif,\nFILE.webm or FOLDER/ (numbered PNG frames)"},
        {"--frames", "N", false, ReadUpTo<&CommandLine::frames, kMaxFrames>,
         "the film's frames, 1 to " + std::to_string(kMaxFrames)},
        {"--fps", "N", false, ReadUpTo<&CommandLine::fps, kMaxFps>,
         "the film's frames a second, 1 to " + std::to_string(kMaxFps) + " (default " + std::to_string(kDefaultFps) +
             ")"},
        {"--loop", nullptr, false, SetFlag<&CommandLine::loop>,
         "the film goes there and back, to play on without a jump"},
        {"--frame-range", "K:L", false, ReadFrameRange,
         "draw only frames K to L (from 1), into --output FOLDER/"},
        {"--join", "FOLDER", false, ReadJoin,
         "join FOLDER's frame-NNNNN.png into the --output film"},
    };
    return options;
}

// Names must match in full; a shortened name finds nothing and gives null. The pointer refers into
// the static table and is not the caller's to free.
const Option* FindOption(const std::string& name)
{
    for (const Option& option : Options())
        if (name == option.name)
            return &option;
    return nullptr;
}

// --help's list of the options: each name and value in a column of their
// own, its lines beside them.
std::string OptionsHelp()
{
    constexpr std::size_t kColumn = 19;
    std::string text;
    for (const Option& option : Options()) {
        std::string left = option.name;
        if (option.value != nullptr)
            left += std::string(" ") + option.value;
        // Pads to the column, or by one space when the name and value fill it. "--view
        // X0,Y0,X1,Y1" has 18 characters and just fits the 19; "--background COLOUR" has 19, so
        // its first help line starts one place further right.
        left.resize(std::max(kColumn, left.size() + 1), ' ');
        std::size_t start = 0;
        // The last line has no newline, so find's result is cut to the text's length; start then
        // moves one past that and ends the loop. For "ab\ncd" the ends are 2 and 5, and start goes
        // from 0 to 3 to 6.
        for (std::size_t end; start <= option.help.size(); start = end + 1) {
            end = std::min(option.help.find('\n', start), option.help.size());
            text += "  " + left + option.help.substr(start, end - start) + "\n";
            // Lines after the first get blanks in place of the name, so they line up under the
            // help text.
            left.assign(kColumn, ' ');
        }
    }
    return text;
}

}  // namespace

// The CommandLine should come in fresh, as positionals and repeated options are appended to what
// it holds. Positionals are only collected here; their number and values are checked by
// ReadPicture. Kind decides whether all options are open to the words or just those that may stand
// in a recipe.
std::string ParseCommandLine(const std::vector<std::string>& words, CommandLine& line, Words kind)
{
    std::vector<std::string> seen;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // One dash does not make an option, so a negative number such as -1.2 can be given as a
        // positional.
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            line.positionals.push_back(word);
            continue;
        }
        // Only the first bare "--" is dropped. A later one meets the test above and is kept as a
        // positional, as is any word that looks like an option.
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word;
        std::optional<std::string> value;
        // The split is at the first equals sign, so a value may hold more of them: "--film=a=1:2"
        // is the option --film with the value "a=1:2".
        if (const auto eq = word.find('='); eq != std::string::npos) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
        }
        const Option* option = FindOption(name);
        if (option == nullptr || !option->repeatable)
            for (const std::string& earlier : seen)
                if (earlier == name)
                    return name + " given twice";
        // The name is stored without its value, so "--size=640x480" and a later "--size 800x600"
        // count as the same option given twice.
        seen.push_back(name);
        if (option == nullptr)
            return "unknown option " + name + " (see --help)";
        // This stands before the value is taken and the reader is called, so an option barred from
        // recipes changes nothing in the CommandLine.
        if (kind == Words::Recipe && !option->inRecipe)
            return name + " does not describe a picture";
        if (option->value == nullptr) {
            // The optional tells an absent value from an empty one, so "--quiet=" is refused as
            // well as "--quiet=1".
            if (value)
                return name + " takes no value";
        } else if (!value) {
            if (i + 1 == words.size())
                return name + " needs a value";
            // The next word is taken whatever it looks like, which lets "--orbit -1,2" work; it
            // also means that an option after a missing value is read as that value. The step of i
            // keeps the word from being parsed a second time.
            value = words[++i];
        }
        if (std::string error = option->read(name, value.value_or(""), line); !error.empty())
            return error;
    }
    // From here on the options are judged together. Each check returns at once, so where several
    // would fail the order decides which line the user sees.
    if (line.explore && !line.graphics.output.empty())
        return "--explore draws in a window, not with --output";
    if (!line.verify.empty() && (!line.positionals.empty() || line.explore || !line.graphics.output.empty()))
        return "--verify takes the picture from the file's recipe, not from the command line";
    // Exploring is let through without numbers because it has a picture of its own to start from,
    // as the help says; the demo has none that these options could change.
    if (!line.explore && line.positionals.empty() && (line.view || !line.orbits.empty()))
        return "--view and --orbit need a picture's four numbers";
    if (!line.explore && line.positionals.empty() && !line.formula.empty())
        return "--f needs a picture's four numbers";
    if (!line.density.on && line.density.AnyGiven())
        return "--colours, --gamma, --brightness, --background, --supersample, --depth and --counts go with --render "
               "density";
    // Without numbers the program would run the demo, unless it explores or verifies, so those two
    // are excepted.
    if (line.density.on && !line.explore && line.positionals.empty() && line.verify.empty())
        return "--render density draws a picture's four numbers or --explore, not the demo";
    if (!line.density.counts.empty() && line.graphics.output.empty())
        return "--counts goes with --output";
    if (!line.explore && line.positionals.empty() &&
        (line.lyapunov || line.legend || !line.report.empty() || line.periodic > 0 || line.marks || line.manifolds))
        return "--colour, --legend, --report, --periodic, --marks and --manifolds need a picture's four numbers";
    if (line.legend && !line.lyapunov)
        return "--legend explains --colour lyapunov: give that too";
    // If both are given, the line names --marks alone.
    if ((line.marks || line.manifolds) && line.periodic == 0)
        return std::string(line.marks ? "--marks" : "--manifolds") + " needs --periodic P";
    if (line.explore && !line.report.empty())
        return "--report writes a picture's figures, not with --explore";
    if (line.lyapunov && !line.density.colours.empty())
        return "--colour lyapunov and --colours both colour the orbits: give one";
    // Exploring is excepted, so there --legend and --marks may stand beside --render density.
    if (line.density.on && !line.explore && (line.legend || line.marks))
        return "--legend and --marks draw in the 16 colours, not with --render density";
    if (!line.film.empty() && !line.report.empty())
        return "--report writes one picture's figures, not a film's";
    // This must come last, because for a folder of frames it empties the output name. Run earlier,
    // it would make the checks above take a given --output for a missing one, as the one for
    // --counts would.
    return CheckFilm(line);
}

// Reads exactly count numbers separated by commas into values, which must have room for them.
// Blanks are refused, so "1, 2" fails, and so does an empty item as in "1,,2". On failure the
// numbers before the bad one are already stored, so callers use the array only after success.
bool ParseNumberList(const std::string& text, double* values, int count)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    for (int i = 0; i < count; ++i) {
        // The last number runs to the end of the text instead of to a comma. Surplus items are
        // caught that way: for a count of 2, "1,2,3" leaves "2,3" as the last number, which
        // ScanDecimal refuses.
        const char* comma = i + 1 < count ? std::find(p, end, ',') : end;
        if (comma == end && i + 1 < count)
            return false;
        const std::optional<double> value =
            ScanDecimal(std::string_view(p, static_cast<std::size_t>(comma - p)), Decimals::Strict);
        if (!value)
            return false;
        values[i] = *value;
        // After the last number there is no comma to step over, and going one further would form a
        // pointer beyond the end of the text.
        p = comma == end ? end : comma + 1;
    }
    return true;
}

// Makes text from outside fit for a one-line message: a control character could break the line or
// steer the terminal, so it is shown as \x and two hexadecimal digits. Bytes from 128 up pass
// unchanged, which keeps UTF-8 names readable. A backslash is not doubled, so the result cannot be
// turned back into the original with certainty.
std::string Printable(const std::string& text)
{
    std::string shown;
    for (const char c : text) {
        // Where char is signed, a byte from 128 up is negative and would count as less than 32;
        // the cast prevents that.
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code == 127) {
            static constexpr char kHex[] = "0123456789abcdef";
            shown += "\\x";
            // The upper four bits come first, then the lower four: a newline, 10, becomes \x0a.
            shown += kHex[code >> 4];
            shown += kHex[code & 15];
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string HelpText()
{
    // Neighbouring literals are joined before any + is applied, so each + has a std::string on one
    // side. A + put between two bare literals would not compile. The limits come from the
    // constants the checks use, so those figures follow a change there, while numbers written
    // inside the literals have to be changed by hand.
    return "USAGE: whorlmap <function number> <a value> <radius> <nOrbits>\n"
           "       whorlmap                (the demo)\n"
           "       whorlmap --explore [<function number> <a value> <radius> <nOrbits>]\n"
           "       whorlmap <four numbers> --film MOVES --frames N --output FILE.gif\n"
           "       whorlmap --join FOLDER/ --output FILE.gif\n"
           "\n"
           "Draws orbits of the area-preserving map t = y - f(x), x' = x cos a - t sin a,\n"
           "y' = x sin a + t cos a, one colour per orbit, until a key is pressed.\n"
           "\n"
           "  function number  1: f(x) = sqrt|x|   2: f(x) = |x|^(1/11)   3 and 4: f(x) = |x| - 1\n"
           "  a value          the rotation angle in radians, for example 1.2\n"
           "  radius           the picture shows -radius to +radius in x and y\n"
           "  nOrbits          orbits started on the diagonal, 1 to " +
           std::to_string(engine::MaxOrbits) +
           " (0 with --orbit\n"
           "                   or --explore)\n"
           "\n"
           "The demo shows a title, then random labelled pictures; any key starts the\n"
           "next picture and q ends it.\n"
           "\n"
           "Options:\n" +
           OptionsHelp() +
           "\n"
           "A formula (--f) holds x, numbers, pi, e, + - * / and unary minus, ^ with a\n"
           "whole-number exponent, parentheses, abs sqrt exp log sin cos floor sign of one\n"
           "argument and min max of two, at most " +
           std::to_string(kMaxFormulaLength) +
           " characters. It is evaluated as written,\n"
           "so it draws the same picture in every build; where f(x) is not finite, the\n"
           "orbit leaves the picture. 1 1.2 8 20 --f 'sqrt(abs(x))' draws map 1's picture.\n"
           "\n"
           "Keys: any key ends a picture; in the demo any key starts the next picture\n"
           "and q ends it. Alt+Enter toggles full screen; closing the window or Ctrl-C ends.\n"
           "\n"
           "Exploring: a click adds an orbit there, a drag zooms into the rectangle (Esc\n"
           "cancels it), the wheel zooms about the pointer, a right or middle drag moves\n"
           "the view. Arrows change a by 0.01 (Shift: 0.001); a, v, o and b type a, the\n"
           "view, an orbit's start or the sweeps, e a formula for the function (Enter\n"
           "applies, Esc cancels); [ and ] halve and double the sweeps; 1 to 4 choose the\n"
           "function, + and - add and remove diagonal orbits, Backspace, u or Ctrl+Z\n"
           "undoes, y or Ctrl+Y redoes, r returns to the first view, c clears the clicked\n"
           "orbits, space pauses, s saves whorlmap-NNN.png here, f and f again write the\n"
           "film between the two views as whorlmap-film-NNN.gif (.webm for density)\n"
           "here, h or F1 shows the keys, Tab a status line (with the start and exponent\n"
           "of the orbit under the pointer, and the colours' scale), q or Esc leaves and\n"
           "prints the recipe. l colours the orbits by their exponents, p marks the\n"
           "periodic orbits of the view (P raises their longest period, up to " + std::to_string(kMaxPeriod) + ", then\n"
           "1 again), m adds their manifolds. Each view draws 100000 sweeps unless\n"
           "--sweeps says otherwise; the title holds the command that draws it again.\n"
           "\n"
           "Exit codes: 0 after a normal end (Ctrl-C in a window is one), 1 after an\n"
           "error, 128 + the signal's number when a signal ends the program (SIGHUP 129,\n"
           "SIGINT 130, SIGQUIT 131, SIGPIPE 141, SIGTERM 143; no --output file is\n"
           "written then).\n";
}

}  // namespace control
