// The report of a picture's orbits and periodic orbits, as CSV or JSON by
// the file's name (.json is JSON, anything else CSV). Every number is
// printed in the fewest digits that read back as the same double.
//
// CSV: one header line, then a line per orbit and one per periodic orbit;
// the first field says which (orbit or periodic), and the fields that do
// not apply are empty. A periodic orbit's points are "x y" pairs joined by
// semicolons. Infinite and NaN figures are inf, -inf and nan.
//
// JSON: {"sweeps": n, "orbits": [...], "periodic": [...]}, an object a row
// with the CSV's names; the figures JSON cannot hold (infinite, NaN) are
// null, and the orbit's singular and escaped sweeps say why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/lyapunov.hpp"
#include "engine/periodic.hpp"

namespace engine {

// The columns of the CSV, in order.
inline constexpr const char* kReportColumns =
    "kind,index,start_x,start_y,colour,inside,last_inside,escaped,singular,exponent,megno,period,residue,class,"
    "eigen1_re,eigen1_im,eigen2_re,eigen2_im,points";

// The double in the fewest significant digits (1 to 17) that read back as it.
std::string ShortestReal(Real value);

const char* StabilityName(Stability kind);

// The report's text, CSV or JSON by the file's name; colours[i] is orbit
// i + 1's colour.
std::string ChaosReportText(const std::string& path, std::int64_t sweeps, const std::vector<OrbitChaos>& orbits,
                            const std::vector<int>& colours, const std::vector<PeriodicOrbit>& periodic);

// Writes that text to the file; an empty string when it was written, else
// the reason it was not.
std::string WriteChaosReport(const std::string& path, std::int64_t sweeps, const std::vector<OrbitChaos>& orbits,
                             const std::vector<int>& colours, const std::vector<PeriodicOrbit>& periodic);

}  // namespace engine
