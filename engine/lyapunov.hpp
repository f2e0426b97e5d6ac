// How chaotic each orbit of a picture is: its maximal Lyapunov exponent and
// its mean MEGNO, measured along exactly the points the drawing visits,
// with the points inside the view and when the orbit left for good.
//
// The exponent is Benettin's: a tangent vector carried by the tangent map
// (tangent.hpp) and renormalised, its growth summed in logarithms
// (G. Benettin, L. Galgani, A. Giorgilli and J.-M. Strelcyn, "Lyapunov
// characteristic exponents for smooth dynamical systems and for
// Hamiltonian systems; a method for computing all of them", Meccanica 15
// (1980) 9-20 and 21-30). The renormalisation divides by a power of two,
// which is exact, and counts it, so that no logarithm is taken along the
// way: ln|w_n| = E_n ln 2 + ln|m_n| with the count E_n and the remaining
// vector m_n. The figures so come out exactly as from renormalising every
// step, at the cost of a few integer operations a step.
//
// The second indicator is the mean exponential growth factor of nearby
// orbits, MEGNO (P. M. Cincotta and C. Simó, "Simple tools to study global
// dynamics in non-axisymmetric galactic potentials - I", Astron. Astrophys.
// Suppl. 147 (2000) 205-228; for maps, P. M. Cincotta, C. M. Giordano and
// C. Simó, Physica D 182 (2003) 151-178):
//   Y_n = (2/n) sum_{k=1..n} k ln(|w_k| / |w_{k-1}|),
// and its mean over the run. On an invariant curve the tangent vector grows
// linearly and the mean tends to 2 (to 0 near a stable periodic orbit); in
// the chaotic sea it grows like n times half the exponent, so it tells the two
// apart within a few hundred sweeps, where the exponent itself still
// creeps towards zero as ln(n)/n. Summation by parts turns Y_n into
// 2 L_n - (2/n) sum_{k<n} L_k with L_k = ln|w_k|, and the sum of the L_k is
// the logarithm of a product, kept as a mantissa and a count of twos like
// the vector: again no logarithm a step. The mean is taken over 32 sweeps
// evenly spaced through the run (every sweep of a shorter one) instead of
// every sweep, so that a sweep costs a dozen operations beside the map's.
//
// Every figure is computed with IEEE operations in a fixed order and our
// correctly rounded Log (and Exp for map 2, and a formula's programs), one
// orbit independent of the others: the same on every machine, for every
// thread count.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/tangent.hpp"

namespace engine {

struct OrbitChaos {
    Real startX = 0.0, startY = 0.0;
    std::int64_t inside = 0;      // points inside the view over the run
    std::int64_t lastInside = 0;  // the sweep of the last point inside; 0 when none was
    // The sweep whose point was no longer finite (the orbit escaped and never
    // comes back); 0 when it stayed finite.
    std::int64_t escaped = 0;
    // The sweep that started from x = 0, where f' is unbounded (maps 1 and
    // 2), or from a point where a formula's f' is not finite and its image
    // is; from then on the exponent and MEGNO are +infinity. 0 when none did.
    std::int64_t singular = 0;
    // The maximal Lyapunov exponent per sweep over the sweeps measured (all
    // of them, or those before the escape); +inf after a singular point,
    // NaN when no sweep was measured.
    Real exponent = 0.0;
    Real megno = 0.0;  // the mean MEGNO, likewise
};

// What the orbits are measured over: the map, the view whose pixels count
// as inside (as the drawing's PixelIndex decides), and the sweeps.
struct ChaosRun {
    MapStep step;
    Real xMin = 0.0, yMax = 0.0, span = 0.0, ySpan = 0.0, xScale = 1.0, yScale = 1.0;
    int width = 0, height = 0;
    std::int64_t sweeps = 0;
};

// The current picture's run: currentMap, the view SetUpView or
// SetUpWorldWindow set on platform::screen, and iterationLimit sweeps.
ChaosRun CurrentChaosRun();

// What a measurement computes: every figure of OrbitChaos, or only what
// the colours need, the exponent (with escaped and singular, which it
// depends on; inside and lastInside stay 0, megno is NaN), which leaves
// MEGNO's sums and the count of points inside out of every step
// (chaos_bench measures both). The exponent is the same either way, bit for
// bit.
enum class Figures { All, Exponent };

// Measures count orbits from (x[i], y[i]) over the run, split over up to
// threads threads (0: every processor this program may use); the results
// are the same for every thread count.
std::vector<OrbitChaos> MeasureChaos(const ChaosRun& run, const Real* x, const Real* y, int count,
                                     int threads, Figures figures = Figures::All);

// The current picture's orbits 1 to nOrbits from their starts (those
// SeedOrbits gives), measured over the current run: element i - 1 is orbit i.
std::vector<OrbitChaos> MeasurePictureChaos(int threads);
// The same over a run of one's own, such as the current one with other sweeps.
std::vector<OrbitChaos> MeasurePictureChaos(const ChaosRun& run, int threads, Figures figures = Figures::All);

// The orbit (1 to nOrbits) whose point the current picture's drawing
// stores last in the pixel (column, row) of platform::screen over sweeps 1
// to `sweeps`, so the one whose colour the pixel shows; 0 when none lands
// there. Costs nOrbits times sweeps steps of the map.
int OrbitAtPixel(int column, int row, std::int64_t sweeps);

}  // namespace engine
