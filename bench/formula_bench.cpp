// Points per second of a formula's sweeps on one core, one point being one
// map step and one plot: "sqrt(abs(x))" against map 1, which draws the same
// picture, and "x^2" against a straightforward loop that evaluates the same
// formula through a tree of nodes for every point. The best of five runs of
// each, on a screen in memory; prints a table with the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/formula.hpp"
#include "engine/formula.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/keyboard.hpp"

namespace {

// The yardstick's formula: a tree of nodes, evaluated by a virtual call a
// node, as a first interpreter is written.
struct Node {
    virtual ~Node() = default;
    virtual double Eval(double x) const = 0;
};

struct Variable : Node {
    double Eval(double x) const override { return x; }
};

struct Product : Node {
    std::unique_ptr<Node> left, right;
    Product(std::unique_ptr<Node> l, std::unique_ptr<Node> r) : left(std::move(l)), right(std::move(r)) {}
    double Eval(double x) const override { return left->Eval(x) * right->Eval(x); }
};

// The orbit run with t = y - tree(x), point by point, plotted by the
// engine's own PlotPoint, whose test for the window has no branches (a
// plot with branches made this loop slower still, 53 instead of 97 million
// points a second), so that the tree's evaluation is what the comparison
// measures.
void TreeRunOrbits(const Node& f, std::int32_t sweeps)
{
    engine::SeedOrbits();
    for (std::int32_t k = 0; k < sweeps; ++k)
        for (int i = 1; i <= engine::nOrbits; ++i) {
            double& x = engine::orbitX[i];
            double& y = engine::orbitY[i];
            engine::Rotate(x, y, y - f.Eval(x));
            engine::PlotPoint(x, y, i + 1);
        }
}

constexpr int kOrbits = 100;
constexpr std::int32_t kSweeps = 20000;

// Millions of points a second, the best of five runs.
double Rate(const std::function<void()>& run, const std::function<void()>& setUp)
{
    platform::memory::Open(640, 480);
    platform::SetPollInterval(std::chrono::microseconds(2000));  // as in a window
    engine::sweepsPerSecond = 0;
    engine::iterationLimit = kSweeps;
    setUp();
    double best = 1e300;
    for (int repeat = 0; repeat < 5; ++repeat) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    platform::CloseGraph(platform::Keep::Nothing);
    return static_cast<double>(kOrbits) * kSweeps / best / 1e6;
}

void SetFormula(const char* text)
{
    std::vector<engine::FormulaTerm> terms;
    if (!control::ReadFormula(text, terms).empty() || !engine::SetFormula(terms))
        std::abort();
}

}  // namespace

int main()
{
    const Product square(std::make_unique<Variable>(), std::make_unique<Variable>());
    const auto picture = [](engine::OrbitMap map, double a, double radius) {
        return [=] { engine::SetUpPicture(map, a, radius, kOrbits); };
    };
    std::printf("%-34s %10s %8s\n", "640x480, 100 orbits, one core", "Mpoints/s", "ratio");
    const double map1 = Rate(engine::RunOrbits, picture(engine::MapFunction1, 1.2, 8.0));
    SetFormula("sqrt(abs(x))");
    const double root = Rate(engine::RunOrbits, picture(engine::MapFormula, 1.2, 8.0));
    std::printf("%-34s %10.1f\n%-34s %10.1f %7.2fx time\n", "map 1", map1, "--f \"sqrt(abs(x))\"", root, map1 / root);
    SetFormula("x^2");
    const double tree = Rate([&] { TreeRunOrbits(square, kSweeps); },
                             picture(engine::MapFormula, 1.3, 0.6));
    const double program = Rate(engine::RunOrbits, picture(engine::MapFormula, 1.3, 0.6));
    std::printf("%-34s %10.1f\n%-34s %10.1f %7.2fx points\n", "x^2 through a tree of nodes", tree, "--f \"x^2\"",
                program, program / tree);
}
