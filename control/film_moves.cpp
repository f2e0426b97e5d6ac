/*
 * Turns the text of a film's moves into ranges, and a frame's number into the values that frame
 * draws. ParseFilmMoves splits the text into items and checks each range, FrameTime places a frame
 * between 0 and 1, and ValuesAt interpolates every range given at that time. The interpolation
 * relies on the parser's checks: radii above 0 and windows with positive, finite sides. Nothing is
 * kept between calls, so frames can be computed in any order.
 */
#include "control/film_moves.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "control/numbers.hpp"
#include "crmath/crmath.hpp"

namespace control {

namespace {

// The items of MOVES: split at the commas, a word without '=' joined back to
// the item before it.
std::vector<std::string> Items(const std::string& text)
{
    // For a=0:1,view=0,0,1,1:0,0,2,2 the six words after view=0 hold no '=' and are joined back to
    // it, which leaves two items. An empty text gives one empty item, which ParseFilmMoves
    // refuses.
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (items.empty() || word.find('=') != std::string::npos)
            items.push_back(word);
        else
            items.back() += "," + word;
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

bool ReadWindow(const std::string& text, WorldWindow& window)
{
    double v[4];
    // The comparisons are negated as a whole so that a NaN fails them too. Two finite edges can
    // still lie so far apart that their difference overflows, and EdgeShare divides by these
    // sides, hence the finite test.
    if (!ParseNumberList(text, v, 4) || !(v[0] < v[2] && v[1] < v[3]) || !std::isfinite(v[2] - v[0]) ||
        !std::isfinite(v[3] - v[1]))
        return false;
    window = {v[0], v[1], v[2], v[3]};
    return true;
}

bool ReadNumber(const std::string& text, double& value)
{
    const std::optional<double> read = ScanDecimal(text, Decimals::Strict);
    if (!read)
        return false;
    value = *read;
    return true;
}

double Linear(double from, double to, double t)
{
    return from + (to - from) * t;
}

double Geometric(double from, double to, double t)
{
    const double logFrom = crmath::Log(from);
    // Equal steps of t multiply the value by equal factors: from 1 to 4, t = 0.5 gives 2, not 2.5.
    // Both ends must be above 0.
    return crmath::Exp(logFrom + (crmath::Log(to) - logFrom) * t);
}

// How far an edge of the window has gone at time t when the window's side
// goes from `from` to `to` geometrically: (s^t - 1) / (s - 1) for s = to /
// from, so that the point the zoom closes in on stays where it is on the
// screen; t for a side that keeps its length, which only moves.
double EdgeShare(double from, double to, double t)
{
    // For a side going from 4 to 1, s is 0.25; at t = 0.5 the share is (0.5 - 1) / (0.25 - 1) =
    // 2/3, so the side is 4 - 3 * 2/3 = 2, the geometric middle. With s = 1 the quotient would be
    // 0 / 0.
    const double s = to / from;
    if (s == 1.0)
        return t;
    return (crmath::Exp(crmath::Log(s) * t) - 1.0) / (s - 1.0);
}

}  // namespace

std::string ParseFilmMoves(const std::string& text, FilmMoves& moves)
{
    const std::string wanted = "--film wants a=A0:A1, r=R0:R1 or view=X0,Y0,X1,Y1:X0,Y0,X1,Y1, separated by commas";
    // Cleared first, because a set range below means its name has already been read. After an
    // error the items before the faulty one stay in moves, so use it only when the returned string
    // is empty.
    moves = {};
    for (const std::string& item : Items(text)) {
        const std::size_t eq = item.find('=');
        const std::size_t colon = item.find(':');
        // A colon before the '=' would make the length of the from part wrap around below.
        if (eq == std::string::npos || colon == std::string::npos || colon < eq)
            return wanted + ", not '" + item + "'";
        const std::string name = item.substr(0, eq);
        const std::string from = item.substr(eq + 1, colon - eq - 1);
        const std::string to = item.substr(colon + 1);
        if ((name == "a" && moves.a) || (name == "r" && moves.radius) || (name == "view" && moves.view))
            return "--film names " + name + " twice";
        if (name == "a" || name == "r") {
            double v0 = 0.0, v1 = 0.0;
            if (!ReadNumber(from, v0) || !ReadNumber(to, v1))
                return "--film's " + name + " wants two numbers, " + name + "=FROM:TO, not '" + item + "'";
            if (name == "a") {
                moves.a = {v0, v1};
            } else {
                if (!(v0 > 0.0) || !(v1 > 0.0))
                    return "--film's r moves geometrically, so both radii must be above 0, not '" + item + "'";
                moves.radius = {v0, v1};
            }
        } else if (name == "view") {
            WorldWindow w0{}, w1{};
            if (!ReadWindow(from, w0) || !ReadWindow(to, w1))
                return "--film's view wants two windows X0,Y0,X1,Y1 with X0 < X1 and Y0 < Y1, not '" + item + "'";
            moves.view = {w0, w1};
        } else {
            return "--film moves a, r or view, not '" + name + "'";
        }
    }
    return {};
}

double FrameTime(std::int64_t k, std::int64_t frames, bool loop)
{
    // With 4 looping frames the times are 0, 0.5, 1, 0.5. An odd count never reaches 1: 5 frames
    // give 0, 0.4, 0.8, 0.8, 0.4.
    if (loop)
        return static_cast<double>(2 * std::min(k, frames - k)) / static_cast<double>(frames);
    if (frames < 2)
        return 0.0;
    return static_cast<double>(k) / static_cast<double>(frames - 1);
}

FrameValues ValuesAt(const FilmMoves& moves, const FrameValues& given, double t)
{
    FrameValues values = given;
    // The ends are the values as given, whatever Exp(Log(x)) rounds to.
    const auto pick = [t](const auto& range, auto between) {
        // The value between comes as a callable, so nothing is computed for it at the two ends.
        return t == 0.0 ? range.first : t == 1.0 ? range.second : between();
    };
    if (const auto& a = moves.a)
        values.a = pick(*a, [&] { return Linear(a->first, a->second, t); });
    if (const auto& r = moves.radius)
        values.radius = pick(*r, [&] { return Geometric(r->first, r->second, t); });
    if (const auto& view = moves.view)
        values.view = pick(*view, [&] {
            const WorldWindow& w0 = view->first;
            const WorldWindow& w1 = view->second;
            // Both edges of a side must use the same share; that is what makes the side's length
            // follow the geometric course.
            const double across = EdgeShare(w0.x1 - w0.x0, w1.x1 - w1.x0, t);
            const double up = EdgeShare(w0.y1 - w0.y0, w1.y1 - w1.y0, t);
            return WorldWindow{Linear(w0.x0, w1.x0, across), Linear(w0.y0, w1.y0, up), Linear(w0.x1, w1.x1, across),
                               Linear(w0.y1, w1.y1, up)};
        });
    return values;
}

std::optional<FilmFormat> FilmFormatOf(const std::string& output)
{
    const auto endsWith = [&](const std::string& end) {
        // A name that is nothing but the ending, such as .gif, does not count as a film's name.
        if (output.size() <= end.size())
            return false;
        // Upper and lower case count as the same, so end must be given in lower case. The cast is
        // needed because tolower is undefined for negative char values other than EOF.
        for (std::size_t i = 0; i < end.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(output[output.size() - end.size() + i])) != end[i])
                return false;
        return true;
    };
    if (!output.empty() && output.back() == '/')
        return FilmFormat::Frames;
    if (endsWith(".gif"))
        return FilmFormat::Gif;
    if (endsWith(".webm"))
        return FilmFormat::WebM;
    return std::nullopt;
}

std::string FrameFileName(const std::string& folder, std::int64_t k)
{
    // Room for any long long: at most 20 characters, with 6 before, 4 after and the closing zero.
    // The folder must bring its own slash.
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05lld.png", static_cast<long long>(k));
    return folder + name;
}

}  // namespace control
