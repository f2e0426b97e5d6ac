// Fuzz target for the formula reader: any text gives a message or a
// program, never both, never a crash or a hang; a program and its slope
// compute the same values one x at a time and in a strip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "control/formula.hpp"
#include "engine/formula.hpp"

namespace {

bool Same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

void Check(const engine::FormulaProgram& program)
{
    std::vector<double> xs(engine::kFormulaStrip, 0.5);
    const double specials[] = {0.0, -0.0, 1.0, -1.5, 1e-310, 1e300, -1e300, INFINITY, -INFINITY, NAN, 3.25, 700.0};
    std::memcpy(xs.data(), specials, sizeof specials);
    engine::FormulaRegisters registers(program);
    const double* strip = registers.Run(xs.data(), engine::kFormulaStrip);
    for (int i = 0; i < engine::kFormulaStrip; ++i)
        if (!Same(strip[i], engine::EvaluateFormula(program, xs[i])))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<engine::FormulaTerm> terms;
    const std::string message = control::ReadFormula(text, terms);
    if (!message.empty()) {
        // A message is one line, and the reader leaves no terms behind.
        if (!terms.empty() || message.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    const auto f = engine::CompileFormula(terms);
    const auto slope = engine::CompileFormulaSlope(terms);
    if (!f || !slope)
        std::abort();
    Check(*f);
    Check(*slope);
    return 0;
}
