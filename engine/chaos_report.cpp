/*
 * Formats orbit results as text and saves them. ChaosReportText picks Json or Csv from the path's
 * ending, and WriteChaosReport puts that text in a file, so both give the same content. Numbers
 * that are Real pass through ShortestReal, in JSON by way of JsonReal, which replaces non-finite
 * values. The sweep count appears only in the JSON form.
 */
#include "engine/chaos_report.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace engine {

namespace {

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The size test must come first: the unsigned subtraction would wrap for a short s, and
    // compare would throw. The match is case-sensitive, so ".JSON" gives CSV.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// JSON's form of a figure: null for what it cannot hold.
std::string JsonReal(Real value)
{
    return std::isfinite(value) ? ShortestReal(value) : "null";
}

void Csv(std::ostream& out, const std::vector<OrbitChaos>& orbits, const std::vector<int>& colours,
         const std::vector<PeriodicOrbit>& periodic)
{
    // The rows below are laid out by hand to match the 19 names of kReportColumns; a column added
    // there needs a field or a comma in both loops.
    out << kReportColumns << '\n';
    for (std::size_t i = 0; i < orbits.size(); ++i) {
        const OrbitChaos& o = orbits[i];
        // An orbit fills the first 11 columns and the trailing 8 commas leave the rest empty.
        // Where colours is shorter than orbits, the colour is 0.
        out << "orbit," << i + 1 << ',' << ShortestReal(o.startX) << ',' << ShortestReal(o.startY) << ','
            << (i < colours.size() ? colours[i] : 0) << ',' << o.inside << ',' << o.lastInside << ',' << o.escaped
            << ',' << o.singular << ',' << ShortestReal(o.exponent) << ',' << ShortestReal(o.megno)
            << ",,,,,,,,\n";
    }
    for (std::size_t i = 0; i < periodic.size(); ++i) {
        const PeriodicOrbit& p = periodic[i];
        // The ten commas after the index skip the nine orbit-only columns, from start_x to megno.
        out << "periodic," << i + 1 << ",,,,,,,,,," << p.period << ',' << ShortestReal(p.residue) << ','
            << StabilityName(p.kind);
        for (int k = 0; k < 2; ++k)
            out << ',' << ShortestReal(p.eigenRe[k]) << ',' << ShortestReal(p.eigenIm[k]);
        out << ',';
        // No commas inside this field, so it needs no quoting: points (0.5, 1) and (2, -3) become
        // "0.5 1;2 -3".
        for (std::size_t j = 0; j < p.points.size(); ++j)
            out << (j > 0 ? ";" : "") << ShortestReal(p.points[j].x) << ' ' << ShortestReal(p.points[j].y);
        out << '\n';
    }
}

void Json(std::ostream& out, std::int64_t sweeps, const std::vector<OrbitChaos>& orbits,
          const std::vector<int>& colours, const std::vector<PeriodicOrbit>& periodic)
{
    out << "{\"sweeps\": " << sweeps << ",\n\"orbits\": [";
    for (std::size_t i = 0; i < orbits.size(); ++i) {
        const OrbitChaos& o = orbits[i];
        // The separator is written before each object but the first, so no comma trails the last
        // one and an empty list closes as "[]".
        out << (i > 0 ? ",\n" : "\n") << "{\"index\": " << i + 1 << ", \"start_x\": " << JsonReal(o.startX)
            << ", \"start_y\": " << JsonReal(o.startY) << ", \"colour\": " << (i < colours.size() ? colours[i] : 0)
            << ", \"inside\": " << o.inside << ", \"last_inside\": " << o.lastInside << ", \"escaped\": "
            << o.escaped << ", \"singular\": " << o.singular << ", \"exponent\": " << JsonReal(o.exponent)
            << ", \"megno\": " << JsonReal(o.megno) << '}';
    }
    out << "],\n\"periodic\": [";
    for (std::size_t i = 0; i < periodic.size(); ++i) {
        const PeriodicOrbit& p = periodic[i];
        out << (i > 0 ? ",\n" : "\n") << "{\"index\": " << i + 1 << ", \"period\": " << p.period
            << ", \"residue\": " << JsonReal(p.residue) << ", \"class\": \"" << StabilityName(p.kind) << '"';
        out << ", \"eigen1_re\": " << JsonReal(p.eigenRe[0]) << ", \"eigen1_im\": " << JsonReal(p.eigenIm[0])
            << ", \"eigen2_re\": " << JsonReal(p.eigenRe[1]) << ", \"eigen2_im\": " << JsonReal(p.eigenIm[1])
            << ", \"points\": [";
        for (std::size_t j = 0; j < p.points.size(); ++j)
            out << (j > 0 ? ", [" : "[") << JsonReal(p.points[j].x) << ", " << JsonReal(p.points[j].y) << ']';
        out << "]}";
    }
    out << "]}\n";
}

}  // namespace

std::string ShortestReal(Real value)
{
    // NaN never equals itself, so the loop below could not recognise it; handling infinities here
    // too fixes their spelling whatever the C library prints.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0.0 ? "inf" : "-inf";
    // The first of printf's texts with 1 to 17 significant digits that
    // reads back as the same double; 17 always does. std::to_chars would do
    // it in one call, but the web build's C++ library has none for doubles.
    // Both C libraries the program is built with read and print doubles
    // correctly rounded.
    char text[32];
    // 0.1 stops at one digit, while 1.0 / 3 needs 16. The shortest text may be in exponent form:
    // 100 gives "1e+02". The longest, with sign, 17 digits, point and a three-digit exponent, is
    // 24 characters and fits the buffer.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

const char* StabilityName(Stability kind)
{
    switch (kind) {
    case Stability::Elliptic: return "elliptic";
    case Stability::Hyperbolic: return "hyperbolic";
    case Stability::Parabolic: return "parabolic";
    }
    // Reached only by a value outside the three enumerators. The names are string literals, so
    // callers need not free them, and they go into the JSON unescaped.
    return "?";
}

std::string ChaosReportText(const std::string& path, std::int64_t sweeps, const std::vector<OrbitChaos>& orbits,
                            const std::vector<int>& colours, const std::vector<PeriodicOrbit>& periodic)
{
    std::ostringstream text;
    if (EndsWith(path, ".json"))
        Json(text, sweeps, orbits, colours, periodic);
    else
        Csv(text, orbits, colours, periodic);
    return text.str();
}

std::string WriteChaosReport(const std::string& path, std::int64_t sweeps, const std::vector<OrbitChaos>& orbits,
                             const std::vector<int>& colours, const std::vector<PeriodicOrbit>& periodic)
{
    // Built in full before the file is opened, because opening truncates whatever was there.
    const std::string text = ChaosReportText(path, sweeps, orbits, colours, periodic);
    // Binary mode keeps each '\n' a single byte on Windows too, so the report's bytes do not
    // depend on the platform.
    std::ofstream file(path, std::ios::binary);
    if (!file)
        return path + ": " + std::strerror(errno);
    file << text;
    // Closing flushes the buffered text, so an error such as a full disk may show only now; the
    // stream must be tested after this, not before.
    file.close();
    if (!file)
        return path + ": could not be written";
    return {};
}

}  // namespace engine
