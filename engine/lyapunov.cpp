#include "engine/lyapunov.hpp"

#include <algorithm>

#include "engine/lyapunov_loops.hpp"
#include "engine/shares.hpp"
#include "engine/sweeps.hpp"
#include "platform/processors.hpp"

namespace engine {

namespace {

using namespace lyapunov_loops;

// The portable loops, built for the baseline processor; on x86-64 the
// AVX2 ones of lyapunov_avx2.cpp are chosen where the processor has AVX2.
template <bool Quick, bool All>
void MeasureRange1(const ChaosRun& run, const std::vector<std::int64_t>& checkpoints, const Real* x, const Real* y,
                   int count, OrbitChaos* out)
{
    MeasureRange<kRoot2, Quick, NoRoots, All>(run, checkpoints, x, y, count, out);
}

template <bool Quick, bool All>
void MeasureRange2(const ChaosRun& run, const std::vector<std::int64_t>& checkpoints, const Real* x, const Real* y,
                   int count, OrbitChaos* out)
{
    MeasureRange<kRoot11, Quick, NoRoots, All>(run, checkpoints, x, y, count, out);
}

template <bool Quick, bool All>
void MeasureRange3(const ChaosRun& run, const std::vector<std::int64_t>& checkpoints, const Real* x, const Real* y,
                   int count, OrbitChaos* out)
{
    MeasureRange<kAbs, Quick, NoRoots, All>(run, checkpoints, x, y, count, out);
}

// A formula's loops: its programs run over the group (formula.cpp, built
// for the processor at hand), the tangent's arithmetic portable.
template <bool Quick, bool All>
void MeasureRangeFormula(const ChaosRun& run, const std::vector<std::int64_t>& checkpoints, const Real* x,
                         const Real* y, int count, OrbitChaos* out)
{
    MeasureRange<kFormula, Quick, NoRoots, All>(run, checkpoints, x, y, count, out);
}

template <bool Quick, bool All>
RangeFunction RangeFor(OrbitMap map)
{
    if (map == MapFormula)
        return MeasureRangeFormula<Quick, All>;
#if defined(__x86_64__)
    if (const RangeFunction avx2 = Avx2RangeFor(map, Quick, All))
        return avx2;
#endif
    if (map == MapFunction1)
        return MeasureRange1<Quick, All>;
    if (map == MapFunction2)
        return MeasureRange2<Quick, All>;
    return MeasureRange3<Quick, All>;
}

template <bool All>
RangeFunction RangeFor(const ChaosRun& run)
{
#if defined(__x86_64__) || defined(__EMSCRIPTEN__)
    if (QuickClipping(ViewOf(run)))
        return RangeFor<true, All>(run.step.map);
#endif
    return RangeFor<false, All>(run.step.map);
}

}  // namespace

ChaosRun CurrentChaosRun()
{
    return ChaosRun{CurrentMapStep(), xMin, yMax, span, ySpan, xScale, yScale, platform::screen.width,
                    platform::screen.height, iterationLimit};
}

std::vector<OrbitChaos> MeasureChaos(const ChaosRun& run, const Real* x, const Real* y, int count, int threads,
                                     Figures figures)
{
    std::vector<OrbitChaos> out(static_cast<std::size_t>(std::max(count, 0)));
    if (count <= 0)
        return out;
    const bool all = figures == Figures::All;
    std::vector<std::int64_t> checkpoints;
    const std::int64_t samples = all ? std::min<std::int64_t>(kCheckpoints, run.sweeps) : 0;
    for (std::int64_t j = 1; j <= samples; ++j)
        checkpoints.push_back(run.sweeps * j / samples);
    const RangeFunction range = all ? RangeFor<true>(run) : RangeFor<false>(run);
    if (threads <= 0)
        threads = platform::ProcessorsAvailable();
    // Whole groups a thread, so that a thread's share is computed as the
    // groups of one thread are: each orbit's figures depend on nothing else.
    const int groups = (count + kGroup - 1) / kGroup;
    threads = std::max(1, std::min(threads, groups));
    const auto work = [&](int t) {
        const int g0 = static_cast<int>(std::int64_t{groups} * t / threads);
        const int g1 = static_cast<int>(std::int64_t{groups} * (t + 1) / threads);
        const int i0 = g0 * kGroup, i1 = std::min(count, g1 * kGroup);
        if (i1 > i0)
            range(run, checkpoints, x + i0, y + i0, i1 - i0, out.data() + i0);
    };
    RunShares(threads, work);
    return out;
}

namespace {

// The starts SeedOrbits gives, without touching the orbits' points, which
// a drawing may go on from.
void PictureStarts(std::vector<Real>& x, std::vector<Real>& y)
{
    const int n = std::max<int>(nOrbits, 0);
    const int diagonal = n - nGivenOrbits;
    x.resize(static_cast<std::size_t>(n));
    y.resize(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        x[i - 1] = i <= diagonal ? static_cast<Real>(i) * step : givenX[i];
        y[i - 1] = i <= diagonal ? static_cast<Real>(i) * step : givenY[i];
    }
}

}  // namespace

std::vector<OrbitChaos> MeasurePictureChaos(int threads)
{
    return MeasurePictureChaos(CurrentChaosRun(), threads);
}

std::vector<OrbitChaos> MeasurePictureChaos(const ChaosRun& run, int threads, Figures figures)
{
    std::vector<Real> x, y;
    PictureStarts(x, y);
    return MeasureChaos(run, x.data(), y.data(), static_cast<int>(x.size()), threads, figures);
}

int OrbitAtPixel(int column, int row, std::int64_t sweeps)
{
    const platform::FrameBuffer& frame = platform::screen;
    if (column < 0 || row < 0 || column >= frame.width || row >= frame.height)
        return 0;
    const View view = CurrentView();
    const std::uint32_t wanted = static_cast<std::uint32_t>(row) * view.stride + static_cast<std::uint32_t>(column);
    std::vector<Real> x, y;
    PictureStarts(x, y);
    const int n = static_cast<int>(x.size());
    // Sweep by sweep, orbit by orbit, as the drawing stores them: the last
    // to land on the pixel is the one whose colour it shows.
    int last = 0;
    for (std::int64_t k = 1; k <= sweeps; ++k)
        for (int i = 0; i < n; ++i) {
            currentMap(x[i], y[i]);
            if (PixelIndex(x[i], y[i], view) == wanted)
                last = i + 1;
        }
    return last;
}

}  // namespace engine
