// The chaos tools' costs. First the figures of a picture's orbits against
// drawing the same points, one core: all of them, as a report wants, and
// the exponents alone, which colouring orbits by their exponent measures
// first before it draws them, so that its cost is the sum. Then the
// periodic orbits of period 1 to 12 in 640x480 views of maps 1 to 4 on every
// thread, and their manifolds. Each also for two formulas: sqrt(abs(x)),
// which is map 1's function, and the quadratic map's x^2. Best of several
// repetitions each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "engine/formula.hpp"
#include "engine/lyapunov.hpp"
#include "engine/manifolds.hpp"
#include "engine/orbits.hpp"
#include "engine/periodic.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/processors.hpp"

namespace {

double BestSeconds(int repetitions, const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

using engine::FormulaOp;
using Terms = std::vector<engine::FormulaTerm>;

const Terms kRoot = {{FormulaOp::X}, {FormulaOp::Abs}, {FormulaOp::Sqrt}};
const Terms kSquare = {{FormulaOp::X}, {FormulaOp::Power, 0.0, 2}};

struct Picture {
    const char* name;
    int fNum;
    double a, radius;
    const Terms* formula;  // or none for map fNum's own function
};

// The orbit benchmark's pictures, map 4's range for the periodic orbits,
// and the formulas.
const Picture kPictures[] = {{"1", 1, 1.2, 8.0, nullptr},
                             {"2", 2, 0.8, 3.0, nullptr},
                             {"3", 3, 2.6, 6.0, nullptr},
                             {"4", 4, 2.5, 8.0, nullptr},
                             {"`sqrt(abs(x))`", 1, 1.2, 8.0, &kRoot},
                             {"`x^2`", 1, 1.3284, 0.8, &kSquare}};

void SetUp(const Picture& p, int orbits, std::int32_t sweeps)
{
    platform::memory::Open(640, 480);
    engine::sweepsPerSecond = 0;
    if (p.formula)
        engine::SetFormula(*p.formula);
    engine::SetUpPicture(p.formula ? engine::MapFormula : engine::mapTable[p.fNum].map, p.a, p.radius,
                         static_cast<std::int16_t>(orbits));
    engine::iterationLimit = sweeps;
}

}  // namespace

int main()
{
    constexpr int kOrbits = 100;
    constexpr std::int32_t kSweeps = 20000;
    std::printf("| map | orbits | sweeps | drawing | all figures | exponents alone | --colour lyapunov against "
                "drawing |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Picture& p : kPictures) {
        if (p.fNum == 4)
            continue;
        SetUp(p, kOrbits, kSweeps);
        const double draw = BestSeconds(10, [] { engine::RunOrbits(); });
        const double measure = BestSeconds(10, [] { (void)engine::MeasurePictureChaos(1); });
        // What --colour lyapunov measures before it draws.
        const double exponents = BestSeconds(10, [] {
            (void)engine::MeasurePictureChaos(engine::CurrentChaosRun(), 1, engine::Figures::Exponent);
        });
        std::printf("| %s | %d | %d | %.1f ms | %.1f ms | %.1f ms | %.2fx |\n", p.name, kOrbits, kSweeps, draw * 1e3,
                    measure * 1e3, exponents * 1e3, (draw + exponents) / draw);
        platform::CloseGraph(platform::Keep::Nothing);
    }
    std::printf("\n| map | a | view | periods | orbits found | search, %d threads | manifold points | manifolds |\n",
                platform::ProcessorsAvailable());
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Picture& p : kPictures) {
        SetUp(p, 1, 1);
        const engine::PeriodicSearch search = engine::CurrentPeriodicSearch(12);
        std::vector<engine::PeriodicOrbit> orbits;
        const double find = BestSeconds(3, [&] { orbits = engine::FindPeriodicOrbits(search, 0); });
        std::vector<engine::ManifoldCurve> curves;
        const double grow = BestSeconds(3, [&] {
            curves = engine::GrowManifolds(search.step, orbits, engine::CurrentScreenMap(), {}, 0);
        });
        std::size_t points = 0;
        for (const engine::ManifoldCurve& c : curves)
            points += c.points.size();
        std::printf("| %s | %g | %gx%g | 1-12 | %zu | %.0f ms | %zu | %.0f ms |\n", p.name, p.a, engine::span,
                    engine::ySpan, orbits.size(), find * 1e3, points, grow * 1e3);
        platform::CloseGraph(platform::Keep::Nothing);
    }
}
