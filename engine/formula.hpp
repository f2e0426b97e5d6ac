// Maps of the user's own: a function f typed as a formula, compiled once
// into a short register program that the sweeps run over many orbits at a
// time, one instruction over all of them before the next. The formula is
// evaluated as written: every operation is one IEEE operation (or one of
// our correctly rounded functions) in the order the formula gives, nothing
// reordered or fused, so one formula gives the same picture everywhere.
//
// A reader (control/formula.hpp) turns the text into terms in postfix
// order; CompileFormula turns those into a program for f, and
// CompileFormulaSlope into one for f', by rules per operation:
//   d x = 1, d number = d pi = d e = 0, and a zero is left out of the sums
//   and products below rather than multiplied or added (so 3 * x has the
//   slope 3 * 1, and where da is zero, da - e is -e and
//   (da - q * db) / b is -(q * db) / b); where every operand's d is zero,
//   so is the result's;
//   d(a + b) = da + db, d(a - b) = da - db, d(-a) = -da;
//   d(a * b) = da * b + a * db;
//   d(a / b) = (da - (a / b) * db) / b;
//   powers are their multiplications (below), each by the product rule;
//   d abs(a) = sign(a) * da, d sqrt(a) = (da * sqrt(a)) / (a + a) (which
//   for sqrt(abs(x)) is map 1's own sqrt|x| / (2x), bit for bit, so that
//   its exponents and periodic orbits are map 1's);
//   d exp(a) = exp(a) * da, d log(a) = da / a;
//   d sin(a) = cos(a) * da, d cos(a) = -(sin(a) * da);
//   d min(a, b) = (a < b ? da : db), d max(a, b) = (a > b ? da : db);
//   d floor(a) = d sign(a) = 0.
// a ^ n, for a whole n, is computed by binary powering from the leading bit
// of |n|: r = a, then for each lower bit r = r * r, and r = r * a where the
// bit is set (a^3 = (a * a) * a, a^4 = (a * a) * (a * a),
// a^5 = ((a * a) * (a * a)) * a); a ^ 0 = 1 and a ^ -n = 1 / (a ^ n).
// min(a, b) = (a < b ? a : b), max(a, b) = (a > b ? a : b), as the
// processors' own minimum and maximum take them (a NaN in a gives b);
// sign(a) = 1 above zero, -1 below, and a itself for zeros and NaN.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/maps.hpp"

namespace engine {

enum class FormulaOp : std::uint8_t {
    // Leaves: no operands.
    X, Number,
    // One operand. Copy only makes a program whose result would be x
    // itself write it to a register of its own.
    Copy, Negate, Abs, Sqrt, Exp, Log, Sin, Cos, Floor, Sign,
    // A whole-number power of one operand (FormulaTerm::exponent).
    Power,
    // Two operands.
    Add, Subtract, Multiply, Divide, Min, Max,
    // Four operands, only in slope programs: a < b ? c : d, a > b ? c : d.
    PickLess, PickGreater,
};

// One term of a formula in postfix order: an operation applies to the
// results of the terms before it, the last operand last.
struct FormulaTerm {
    FormulaOp op;
    Real value = 0.0;           // a Number's value
    std::int32_t exponent = 0;  // a Power's exponent
};

// Exponents a power may have, and the longest program the engine compiles.
inline constexpr std::int32_t kMaxFormulaExponent = 1024;
inline constexpr int kMaxFormulaSlots = 4096;

// A compiled program. Its values live in slots: slot 0 is x, the next
// slots hold the constants, the rest are registers that instructions
// write. An instruction writes its slot `to` from slots a, b, c, d, all
// read before it writes, so `to` may be one of them.
struct FormulaInstruction {
    FormulaOp op;  // never X, Number or Power
    std::uint16_t to, a, b, c, d;
};

struct FormulaProgram {
    std::vector<Real> constants;            // slots 1 to constants.size()
    std::vector<FormulaInstruction> code;   // in the order they run
    int slots = 1;                          // x, the constants and the registers
    int result = 0;                         // the slot that holds f(x) at the end
};

// The programs for f and for f' from a formula's terms; none when the terms
// are not a formula (an operation short of operands, or left over), or the
// program would need more than kMaxFormulaSlots slots. A reader's terms
// always compile.
std::optional<FormulaProgram> CompileFormula(const std::vector<FormulaTerm>& terms);
std::optional<FormulaProgram> CompileFormulaSlope(const std::vector<FormulaTerm>& terms);

// f(x) for one x.
Real EvaluateFormula(const FormulaProgram& program, Real x);

// Orbits evaluated at a time: the registers of so many fit the first-level
// cache, and one instruction's dispatch is spread over them.
inline constexpr int kFormulaStrip = 256;

// The registers of one drawing that runs a program over strips of orbits,
// with the constants filled in once.
class FormulaRegisters {
public:
    explicit FormulaRegisters(const FormulaProgram& program);

    // Evaluates f at x[0] to x[n - 1], n a multiple of kLanes and at most
    // kFormulaStrip; returns where f(x[i]) is, at [i]. The result stays
    // until the next call.
    const Real* Run(const Real* x, int n);

private:
    const FormulaProgram* program_;
    std::vector<Real> slots_;  // slot s at (s - 1) * kFormulaStrip
};

// The formula of the current picture and its slope, read by MapFormula,
// the formula's sweeps and the tangent map. Written by SetFormula, before
// a picture with MapFormula is set up.
extern FormulaProgram currentFormula;
extern FormulaProgram currentFormulaSlope;

// Compiles the terms into currentFormula and currentFormulaSlope; false,
// leaving both as they were, when they do not compile.
bool SetFormula(const std::vector<FormulaTerm>& terms);

// The map of a formula: t = y - f(x) with f the current formula, then the
// rotation of every map.
void MapFormula(Real& x, Real& y);

// f'(x) of the current formula, for the tangent map.
Real FormulaSlope(Real x);

}  // namespace engine
