#include "control/recipe.hpp"

#include <cstdio>
#include <string_view>

#include <fast_float/fast_float.h>

#include "control/explore_view.hpp"
#include "control/numbers.hpp"
#include "control/options.hpp"
#include "platform/graphics.hpp"

namespace control {

namespace {

// A real for the four numbers, which ParseReal reads: the shortest text,
// unless ParseReal would not read that back (its exponent is limited to 63),
// then the shortest without an exponent: the first of printf's texts with
// 0, 1, 2... decimals that reads back, which is what std::to_chars gives in
// fixed notation, but the web build's C++ library has none for doubles.
std::string RecipeReal(double value)
{
    const std::string shortest = Shortest(value);
    if (SameBits(ParseReal(shortest), value))
        return shortest;
    // A double's exact value has at most 309 digits before the point and
    // 1074 after it.
    std::string text(1400, '\0');
    int length = 0;
    for (int decimals = 0; decimals <= 1074; ++decimals) {
        length = std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
        if (SameBits(ParseReal(std::string_view(text.data(), static_cast<std::size_t>(length))), value))
            break;
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// "whorlmap F A R N", the numbers as the command line reads them back.
std::string FourNumbers(int fNum, double a, double radius, int nOrbits)
{
    return "whorlmap " + std::to_string(fNum) + " " + RecipeReal(a) + " " + RecipeReal(radius) + " " +
           std::to_string(nOrbits);
}

std::string Size(int width, int height)
{
    return " --size " + std::to_string(width) + 'x' + std::to_string(height);
}

std::string Sweeps(std::int32_t sweeps)
{
    return " --sweeps " + std::to_string(sweeps);
}

// " --size WxH" where the user chose a size other than the default.
std::string ChosenSize(const platform::GraphicsOptions& chosen)
{
    const platform::GraphicsOptions defaults;
    if (chosen.width == defaults.width && chosen.height == defaults.height)
        return {};
    return Size(chosen.width, chosen.height);
}

// " --view X0,Y0,X1,Y1", each the shortest text that reads back.
std::string ViewOption(const WorldWindow& window)
{
    return " --view " + Shortest(window.x0) + "," + Shortest(window.y0) + "," + Shortest(window.x1) + "," +
           Shortest(window.y1);
}

// The chaos options that change the picture, in the order --help lists them.
std::string ChaosOptions(bool lyapunov, bool legend, int periodic, bool marks, bool manifolds)
{
    std::string options;
    if (lyapunov)
        options += " --colour lyapunov";
    if (legend)
        options += " --legend";
    if (periodic > 0)
        options += " --periodic " + std::to_string(periodic);
    if (marks)
        options += " --marks";
    if (manifolds)
        options += " --manifolds";
    return options;
}

}  // namespace

std::string ShellWord(const std::string& word)
{
    const bool plain = !word.empty() && word.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"
                                                               "ABCDEFGHIJKLMNOPQRSTUVWXYZ+-.,_=/:") ==
                                            std::string::npos;
    if (plain)
        return word;
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::optional<std::vector<std::string>> ShellWords(const std::string& text)
{
    std::vector<std::string> words;
    std::optional<std::string> word;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'') {
            const std::size_t end = text.find('\'', i + 1);
            if (end == std::string::npos)
                return std::nullopt;
            word = word.value_or("") + text.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '\\') {
            if (i + 1 == text.size())
                return std::nullopt;
            word = word.value_or("") + text[++i];
        } else if (c == ' ') {
            if (word)
                words.push_back(*word);
            word.reset();
        } else if (c == '"' || c == '$' || c == '`' || c == '\t' || c == '\n') {
            // The program never writes these outside single quotes, and a
            // shell would read them as more than themselves.
            return std::nullopt;
        } else {
            word = word.value_or("") + c;
        }
    }
    if (word)
        words.push_back(*word);
    return words;
}

std::string Shortest(double value)
{
    // The first of printf's texts with 1 to 17 significant digits that reads
    // back as the same double; 17 always does. std::to_chars would do it in
    // one call, but the web build's C++ library has none for doubles.
    char text[32];
    for (int digits = 1; digits <= 17; ++digits) {
        const int length = std::snprintf(text, sizeof text, "%.*g", digits, value);
        double back = 0.0;
        fast_float::from_chars(text, text + length, back);
        if (back == value)
            break;
    }
    return text;
}

std::string CommandLineRecipe(const CommandLine& line, std::int32_t sweeps)
{
    // A word that starts with "--" reads back as one of the four numbers
    // only after "--", which ends the options: then every option goes first.
    bool optionLike = false;
    std::string words;
    for (const std::string& word : line.positionals) {
        optionLike = optionLike || word.compare(0, 2, "--") == 0;
        words += ' ' + ShellWord(word);
    }
    std::string recipe = "whorlmap";
    if (!optionLike)
        recipe += words;
    if (!line.formula.empty())
        recipe += " --f " + ShellWord(line.formula);
    // The world window and the orbits' starts as written: they read back as
    // the same doubles.
    if (line.view)
        recipe += " --view " + ShellWord(line.viewText);
    for (const std::string& start : line.orbitTexts)
        recipe += " --orbit " + ShellWord(start);
    recipe += ChaosOptions(line.lyapunov, line.legend, line.periodic, line.marks, line.manifolds);
    recipe += line.Headless() ? Size(line.graphics.width, line.graphics.height) : ChosenSize(line.graphics);
    if (line.Headless() || line.sweeps)
        recipe += Sweeps(sweeps);
    recipe += DensityRecipe(line.density);
    if (optionLike)
        recipe += " --" + words;
    return recipe;
}

std::string DensityRecipe(const DensityOptions& density)
{
    if (!density.on)
        return {};
    std::string recipe = " --render density";
    if (!density.colours.empty())
        recipe += " --colours " + ShellWord(density.colours);
    if (!density.gammaText.empty())
        recipe += " --gamma " + ShellWord(density.gammaText);
    if (!density.brightnessText.empty())
        recipe += " --brightness " + ShellWord(density.brightnessText);
    if (!density.backgroundText.empty())
        recipe += " --background " + ShellWord(density.backgroundText);
    if (density.supersample)
        recipe += " --supersample " + std::to_string(*density.supersample);
    if (density.depth)
        recipe += " --depth " + std::to_string(*density.depth);
    return recipe;
}

std::string PictureRecipe(int fNum, double a, double radius, int nOrbits, const platform::GraphicsOptions& graphics,
                          std::int32_t sweeps)
{
    return FourNumbers(fNum, a, radius, nOrbits) + ChosenSize(graphics) + Sweeps(sweeps);
}

std::string SeriesRecipe(std::uint64_t seed, const platform::GraphicsOptions& graphics, std::int32_t sweeps)
{
    return "whorlmap --seed " + std::to_string(seed) + Size(graphics.width, graphics.height) + Sweeps(sweeps);
}

std::string FrameRecipe(int fNum, double a, double radius, int nOrbits, const std::string& formula,
                        const std::optional<WorldWindow>& view, const std::vector<std::string>& orbitTexts,
                        const PictureChaos& chaos, const DensityOptions& density, int width, int height,
                        std::int32_t sweeps)
{
    std::string recipe = FourNumbers(fNum, a, radius, nOrbits);
    if (!formula.empty())
        recipe += " --f " + ShellWord(formula);
    if (view)
        recipe += ViewOption(*view);
    for (const std::string& start : orbitTexts)
        recipe += " --orbit " + ShellWord(start);
    recipe += ChaosOptions(chaos.lyapunov, chaos.legend, chaos.periodic, chaos.marks, chaos.manifolds);
    return recipe + Size(width, height) + Sweeps(sweeps) + DensityRecipe(density);
}

std::string ViewRecipe(const ExploreView& view)
{
    std::string recipe = FourNumbers(view.fNum, view.a, view.radius, view.nOrbits);
    if (!view.formula.empty())
        recipe += " --f " + ShellWord(view.formula);
    if (!SameWindow(view.window, Square(view.radius)))
        recipe += ViewOption(view.window);
    for (const StartPoint& start : view.starts)
        recipe += " --orbit " + Shortest(start.x) + "," + Shortest(start.y);
    return recipe + ChaosOptions(view.lyapunov, false, 0, false, false);
}

std::string ExploreRecipe(const ExploreView& view, int width, int height, std::optional<std::int32_t> sweeps)
{
    std::string recipe = ViewRecipe(view) + Size(width, height);
    if (sweeps)
        recipe += Sweeps(*sweeps);
    return recipe;
}

}  // namespace control
