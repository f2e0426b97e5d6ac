/*
 * Compiles a formula given as postfix terms into straight-line programs, one for its value and one
 * for its slope, and runs them on one x or on strips of x. Build turns the terms into a Builder's
 * instructions, each reading only earlier values; for the slope, Slopes appends further
 * instructions that reuse those of the formula. Allocate then drops what the result does not need
 * and assigns slots: x at 0, the constants next, registers after them. SetFormula stores the two
 * programs in globals, which MapFormula and FormulaSlope evaluate. Single and strip evaluation
 * both go through Apply, so an operation is defined once.
 */
#include "engine/formula.hpp"

#include <algorithm>
#include <cstdlib>

#include "crmath/crmath.hpp"
#include "engine/sweeps.hpp"

namespace engine {

// SetFormula replaces both programs together, so the slope belongs to the same terms as the
// formula.
FormulaProgram currentFormula;
FormulaProgram currentFormulaSlope;

namespace {

// A program before its values have slots: every value is computed once, by
// the instruction that names it. A value is x (0), constant k (-1 - k) or
// the result of instruction k (1 + k).
using Value = int;
constexpr Value kX = 0;

// Operands an operation does not use stay kX. Being 0, they never look like an instruction's
// result, so the liveness pass in Allocate can test all four without asking for the operand count.
struct Node {
    FormulaOp op;
    Value a, b, c, d;
};

// Instructions are only ever appended, and each names values that already exist. The order of
// nodes_ is therefore a valid order of evaluation, which Slopes and Allocate both depend on.
class Builder {
public:
    Value Constant(Real value)
    {
        // The size after the push gives the encoding -1 - k: the first constant is -1, the second
        // -2. Equal constants are not merged; each takes a slot of its own.
        constants_.push_back(value);
        return -static_cast<Value>(constants_.size());
    }

    Value Emit(FormulaOp op, Value a, Value b = kX, Value c = kX, Value d = kX)
    {
        nodes_.push_back(Node{op, a, b, c, d});
        return static_cast<Value>(nodes_.size());
    }

    // a ^ n by binary powering from the leading bit of |n|.
    Value Power(Value a, std::int32_t n)
    {
        if (n == 0)
            return Constant(1.0);
        // Negating as unsigned keeps even the most negative exponent from overflowing.
        const std::uint32_t m = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
        int bit = 31;
        while (!(m >> bit & 1u))
            --bit;
        // The leading bit is already accounted for by starting from a. For n = 5 (binary 101), bit
        // 1 squares to a^2, bit 0 squares to a^4 and multiplies by a: three instructions. For n =
        // 1 the loop does not run and a itself is returned.
        Value r = a;
        for (--bit; bit >= 0; --bit) {
            r = Emit(FormulaOp::Multiply, r, r);
            if (m >> bit & 1u)
                r = Emit(FormulaOp::Multiply, r, a);
        }
        // A negative power costs one division at the end: a^-2 becomes 1 / (a * a).
        return n < 0 ? Emit(FormulaOp::Divide, Constant(1.0), r) : r;
    }

    // Valid only for an instruction's result (v > 0). The reference dies when Emit grows nodes_.
    const Node& At(Value v) const { return nodes_[static_cast<std::size_t>(v - 1)]; }
    std::size_t Count() const { return nodes_.size(); }

    std::optional<FormulaProgram> Allocate(Value result) const;

private:
    std::vector<Real> constants_;
    std::vector<Node> nodes_;
};

// The default covers the operations of one operand, so a new one with another count needs a case
// here, or Allocate leaves its further operands at slot 0, which is x.
int Operands(FormulaOp op)
{
    switch (op) {
    case FormulaOp::X:
    case FormulaOp::Number:
        return 0;
    case FormulaOp::Add:
    case FormulaOp::Subtract:
    case FormulaOp::Multiply:
    case FormulaOp::Divide:
    case FormulaOp::Min:
    case FormulaOp::Max:
        return 2;
    case FormulaOp::PickLess:
    case FormulaOp::PickGreater:
        return 4;
    default:
        return 1;
    }
}

// Gives every value a slot: x and the constants their own, each
// instruction's result a register that is free again after the value's
// last use. Instructions whose values nothing uses are left out.
std::optional<FormulaProgram> Builder::Allocate(Value result) const
{
    const std::size_t n = nodes_.size();
    std::vector<bool> live(n + 1, false);
    if (result > 0)
        live[static_cast<std::size_t>(result)] = true;
    // lastUse[v]: the last instruction that reads v (n + 1 for the result).
    std::vector<std::size_t> lastUse(n + 1, 0);
    // n + 1 is past every instruction, so the result's register is never handed out again.
    if (result > 0)
        lastUse[static_cast<std::size_t>(result)] = n + 1;
    // Users come after the values they read, so going backwards settles whether an instruction is
    // live before its operands are looked at.
    for (std::size_t k = n; k >= 1; --k) {
        if (!live[k])
            continue;
        const Node& node = nodes_[k - 1];
        for (const Value v : {node.a, node.b, node.c, node.d})
            if (v > 0) {
                live[static_cast<std::size_t>(v)] = true;
                // k falls, so the first reader met is the last to run; max also keeps the result's
                // n + 1 from being lowered.
                lastUse[static_cast<std::size_t>(v)] = std::max(lastUse[static_cast<std::size_t>(v)], k);
            }
    }
    FormulaProgram program;
    program.constants = constants_;
    const int firstRegister = 1 + static_cast<int>(constants_.size());
    program.slots = firstRegister;
    std::vector<int> slotOf(n + 1, 0);
    std::vector<int> free;
    // Constant -3, the third one, gets slot 3, since slot 0 is x. An instruction's slot is known
    // here only once the loop below has passed it.
    const auto slot = [&](Value v) { return v > 0 ? slotOf[static_cast<std::size_t>(v)] : v == kX ? 0 : -v; };
    // For x * x - 1 the constant has slot 1 and registers start at 2. The product goes to slot 2;
    // the subtraction is its last reader, so slot 2 is freed and taken again for the difference,
    // and the program needs 3 slots.
    for (std::size_t k = 1; k <= n; ++k) {
        if (!live[k])
            continue;
        const Node& node = nodes_[k - 1];
        const int count = Operands(node.op);
        const Value operands[4] = {node.a, node.b, node.c, node.d};
        FormulaInstruction instruction{node.op, 0, 0, 0, 0, 0};
        std::uint16_t* fields[4] = {&instruction.a, &instruction.b, &instruction.c, &instruction.d};
        for (int i = 0; i < count; ++i)
            *fields[i] = static_cast<std::uint16_t>(slot(operands[i]));
        // The operands are read before the result is written, so a register
        // whose value ends here may take the result.
        for (int i = 0; i < count; ++i) {
            const Value v = operands[i];
            // The search keeps a register from being freed twice when one value is both operands,
            // as in r * r; two later values would otherwise share it.
            if (v > 0 && lastUse[static_cast<std::size_t>(v)] == k &&
                std::find(free.begin(), free.end(), slotOf[static_cast<std::size_t>(v)]) == free.end())
                free.push_back(slotOf[static_cast<std::size_t>(v)]);
        }
        int to;
        if (!free.empty()) {
            to = free.back();
            free.pop_back();
        } else {
            to = program.slots++;
        }
        if (program.slots > kMaxFormulaSlots)
            return std::nullopt;
        slotOf[k] = to;
        instruction.to = static_cast<std::uint16_t>(to);
        program.code.push_back(instruction);
    }
    // Repeats the test for a program with no live instructions, where the loop never reaches it
    // but the constants alone may be too many.
    if (program.slots > kMaxFormulaSlots)
        return std::nullopt;
    program.result = slot(result);
    return program;
}

// Reads the terms into the builder; the value of the whole formula, or none
// when the terms are not one.
std::optional<Value> Build(const std::vector<FormulaTerm>& terms, Builder& builder)
{
    std::vector<Value> stack;
    for (const FormulaTerm& term : terms) {
        const int count = term.op == FormulaOp::Power ? 1 : Operands(term.op);
        // The four-operand picks are refused as terms; they arise only from the slope rules for
        // min and max.
        if (count > 2 || stack.size() < static_cast<std::size_t>(count))
            return std::nullopt;
        Value value;
        if (term.op == FormulaOp::X) {
            value = kX;
        } else if (term.op == FormulaOp::Number) {
            value = builder.Constant(term.value);
        } else if (term.op == FormulaOp::Power) {
            if (term.exponent < -kMaxFormulaExponent || term.exponent > kMaxFormulaExponent)
                return std::nullopt;
            value = builder.Power(stack.back(), term.exponent);
            stack.pop_back();
        } else if (count == 1) {
            value = builder.Emit(term.op, stack.back());
            stack.pop_back();
        } else {
            // The right operand was pushed last, so it is on top: the terms x, 2, Subtract mean x
            // - 2.
            const Value b = stack.back();
            stack.pop_back();
            value = builder.Emit(term.op, stack.back(), b);
            stack.pop_back();
        }
        stack.push_back(value);
        // Tested after each term, so a long list stops early. Constants are not counted here;
        // Allocate bounds them.
        if (builder.Count() > static_cast<std::size_t>(kMaxFormulaSlots))
            return std::nullopt;
    }
    // An empty list leaves no value and the terms x, x leave two; neither is a formula.
    if (stack.size() != 1)
        return std::nullopt;
    return stack.back();
}

// The slope of every value of f, by the rules of formula.hpp, each built
// after the values it needs; kZero stands for a slope that is exactly zero.
class Slopes {
public:
    // A marker, not a real value: it is positive and would be taken for an instruction's result,
    // so it must be tested for and never passed to Emit as an operand.
    static constexpr Value kZero = 1 << 30;

    // The values of f are the builder's instructions so far; their operands
    // come before them, so their slopes are found in order.
    explicit Slopes(Builder& builder) : builder_(builder), one_(builder.Constant(1.0)), slopes_(builder.Count() + 1)
    {
        // The bound is the size fixed before the first rule ran. Rules append instructions as they
        // go, and testing against Count() would take the slopes of slopes too.
        for (std::size_t k = 1; k < slopes_.size(); ++k) {
            // A copy: emitting grows the builder's instructions.
            const Node node = builder_.At(static_cast<Value>(k));
            slopes_[k] = Rule(static_cast<Value>(k), node);
        }
    }

    Value Of(Value v) const { return v == kX ? one_ : v < 0 ? kZero : slopes_[static_cast<std::size_t>(v)]; }

private:
    Value Rule(Value v, const Node& n)
    {
        Builder& b = builder_;
        const Value da = Of(n.a);
        // An operation of one operand holds kX in b, whose slope would read as one.
        const Value db = Operands(n.op) >= 2 ? Of(n.b) : kZero;
        switch (n.op) {
        case FormulaOp::Add:
            return da == kZero ? db : db == kZero ? da : b.Emit(FormulaOp::Add, da, db);
        case FormulaOp::Subtract:
            return db == kZero  ? da
                   : da == kZero ? b.Emit(FormulaOp::Negate, db)
                                 : b.Emit(FormulaOp::Subtract, da, db);
        case FormulaOp::Negate:
            return da == kZero ? kZero : b.Emit(FormulaOp::Negate, da);
        case FormulaOp::Multiply: {
            const Value left = da == kZero ? kZero : b.Emit(FormulaOp::Multiply, da, n.b);
            const Value right = db == kZero ? kZero : b.Emit(FormulaOp::Multiply, n.a, db);
            return left == kZero ? right : right == kZero ? left : b.Emit(FormulaOp::Add, left, right);
        }
        case FormulaOp::Divide: {
            if (db == kZero)
                return da == kZero ? kZero : b.Emit(FormulaOp::Divide, da, n.b);
            // v is the quotient q = a / b itself, so the slope is (a' - q * b') / b without
            // squaring b. For 1 / x at x = 2, q is 0.5 and the slope -0.5 / 2 = -0.25.
            const Value qdb = b.Emit(FormulaOp::Multiply, v, db);
            const Value top = da == kZero ? b.Emit(FormulaOp::Negate, qdb) : b.Emit(FormulaOp::Subtract, da, qdb);
            return b.Emit(FormulaOp::Divide, top, n.b);
        }
        case FormulaOp::Abs:
            return da == kZero ? kZero : b.Emit(FormulaOp::Multiply, b.Emit(FormulaOp::Sign, n.a), da);
        case FormulaOp::Sqrt:
            // The root v is reused: a' * v / (a + a) equals a' / (2 * v). At a = 4 both give a' /
            // 4.
            return da == kZero ? kZero
                               : b.Emit(FormulaOp::Divide, b.Emit(FormulaOp::Multiply, da, v),
                                        b.Emit(FormulaOp::Add, n.a, n.a));
        case FormulaOp::Exp:
            return da == kZero ? kZero : b.Emit(FormulaOp::Multiply, v, da);
        case FormulaOp::Log:
            return da == kZero ? kZero : b.Emit(FormulaOp::Divide, da, n.a);
        case FormulaOp::Sin:
            return da == kZero ? kZero : b.Emit(FormulaOp::Multiply, b.Emit(FormulaOp::Cos, n.a), da);
        case FormulaOp::Cos:
            return da == kZero ? kZero
                               : b.Emit(FormulaOp::Negate, b.Emit(FormulaOp::Multiply, b.Emit(FormulaOp::Sin, n.a), da));
        case FormulaOp::Min:
        case FormulaOp::Max: {
            if (da == kZero && db == kZero)
                return kZero;
            // The picks need real operands, so a zero slope becomes a constant here. They compare
            // just as Min and Max do in Apply, so where a equals b both the value and the slope
            // come from b.
            const Value left = da == kZero ? b.Constant(0.0) : da;
            const Value right = db == kZero ? b.Constant(0.0) : db;
            return b.Emit(n.op == FormulaOp::Min ? FormulaOp::PickLess : FormulaOp::PickGreater, n.a, n.b, left, right);
        }
        default:  // floor, sign
            return kZero;
        }
    }

    Builder& builder_;
    Value one_;
    std::vector<Value> slopes_;
};

// One operation on one orbit's operands: the single definition of what
// each operation computes, for one x and for strips of them.
[[gnu::always_inline]] inline Real Apply(FormulaOp op, Real a, Real b, Real c, Real d)
{
    switch (op) {
    case FormulaOp::Negate: return -a;
    case FormulaOp::Abs: return __builtin_fabs(a);
    case FormulaOp::Sqrt: return __builtin_sqrt(a);
    case FormulaOp::Exp: return crmath::Exp(a);
    case FormulaOp::Log: return crmath::Log(a);
    case FormulaOp::Sin: return crmath::Sin(a);
    case FormulaOp::Cos: return crmath::Cos(a);
    case FormulaOp::Floor: return __builtin_floor(a);
    // Zero of either sign and NaN come back unchanged.
    case FormulaOp::Sign: return a > 0.0 ? 1.0 : a < 0.0 ? -1.0 : a;
    case FormulaOp::Add: return a + b;
    case FormulaOp::Subtract: return a - b;
    case FormulaOp::Multiply: return a * b;
    case FormulaOp::Divide: return a / b;
    // A comparison with NaN is false, so Min and Max return b if either operand is NaN.
    case FormulaOp::Min: return a < b ? a : b;
    case FormulaOp::Max: return a > b ? a : b;
    case FormulaOp::PickLess: return a < b ? c : d;
    case FormulaOp::PickGreater: return a > b ? c : d;
    default: return a;
    }
}

// One instruction over n orbits, kLanes at a time: each group's operands
// are all read before its results are written, so the result may overwrite
// an operand and the compiler still computes a group in vector registers.
template <FormulaOp Op>
[[gnu::always_inline]] inline void RunInstruction(int n, Real* to, const Real* a, const Real* b, const Real* c,
                                                  const Real* d)
{
    // The last group is computed whole even when n is not a multiple of kLanes, so every array, x
    // included, must be readable up to the next multiple. The test against Add below relies on the
    // enum listing operations of two operands from Add on.
    for (int i = 0; i < n; i += kLanes) {
        Real r[kLanes];
        for (int j = 0; j < kLanes; ++j) {
            if constexpr (Op == FormulaOp::PickLess || Op == FormulaOp::PickGreater)
                r[j] = Apply(Op, a[i + j], b[i + j], c[i + j], d[i + j]);
            else if constexpr (Op >= FormulaOp::Add)
                r[j] = Apply(Op, a[i + j], b[i + j], 0.0, 0.0);
            else
                r[j] = Apply(Op, a[i + j], 0.0, 0.0, 0.0);
        }
        for (int j = 0; j < kLanes; ++j)
            to[i + j] = r[j];
    }
}

WHORLMAP_CLONES void RunProgram(const FormulaProgram& program, Real* registers, const Real* x, int n)
{
    // Slot 0 is the caller's x and has no strip in registers, so slot s lies at strip s - 1.
    // Dropping const is sound because Allocate never gives an instruction slot 0 as its target.
    const auto at = [&](int s) -> Real* { return s == 0 ? const_cast<Real*>(x) : registers + (s - 1) * kFormulaStrip; };
    for (const FormulaInstruction& i : program.code) {
        Real* to = at(i.to);
        const Real* a = at(i.a);
        const Real* b = at(i.b);
        const Real* c = at(i.c);
        const Real* d = at(i.d);
        // The operation is chosen once per instruction, not per orbit. One without a case here is
        // skipped, leaving its register with old contents.
        switch (i.op) {
#define WHORLMAP_CASE(Op)                                    \
    case FormulaOp::Op:                                      \
        RunInstruction<FormulaOp::Op>(n, to, a, b, c, d);    \
        break;
            WHORLMAP_CASE(Copy)
            WHORLMAP_CASE(Negate)
            WHORLMAP_CASE(Abs)
            WHORLMAP_CASE(Sqrt)
            WHORLMAP_CASE(Exp)
            WHORLMAP_CASE(Log)
            WHORLMAP_CASE(Sin)
            WHORLMAP_CASE(Cos)
            WHORLMAP_CASE(Floor)
            WHORLMAP_CASE(Sign)
            WHORLMAP_CASE(Add)
            WHORLMAP_CASE(Subtract)
            WHORLMAP_CASE(Multiply)
            WHORLMAP_CASE(Divide)
            WHORLMAP_CASE(Min)
            WHORLMAP_CASE(Max)
            WHORLMAP_CASE(PickLess)
            WHORLMAP_CASE(PickGreater)
#undef WHORLMAP_CASE
        default:
            break;
        }
    }
}

}  // namespace

std::optional<FormulaProgram> CompileFormula(const std::vector<FormulaTerm>& terms)
{
    Builder builder;
    const std::optional<Value> f = Build(terms, builder);
    if (!f)
        return std::nullopt;
    // A formula that is just x has no instruction, so a Copy gives it a register as its result. A
    // constant formula needs none: its result is the constant's slot.
    return builder.Allocate(*f == kX ? builder.Emit(FormulaOp::Copy, kX) : *f);
}

std::optional<FormulaProgram> CompileFormulaSlope(const std::vector<FormulaTerm>& terms)
{
    Builder builder;
    const std::optional<Value> f = Build(terms, builder);
    if (!f)
        return std::nullopt;
    Slopes slopes(builder);
    Value slope = slopes.Of(*f);
    if (slope == Slopes::kZero)
        slope = builder.Constant(0.0);
    // Build's limit was tested before the slope rules added their instructions. All are counted,
    // including those Allocate would drop.
    if (builder.Count() > static_cast<std::size_t>(kMaxFormulaSlots))
        return std::nullopt;
    return builder.Allocate(slope);
}

Real EvaluateFormula(const FormulaProgram& program, Real x)
{
    // Large enough because Allocate refuses programs with more slots. For x * x - 1 at x = 3, slot
    // 1 holds 1, slot 2 becomes 9 and then 8.
    Real slots[kMaxFormulaSlots];
    slots[0] = x;
    std::copy(program.constants.begin(), program.constants.end(), slots + 1);
    for (const FormulaInstruction& i : program.code)
        slots[i.to] = Apply(i.op, slots[i.a], slots[i.b], slots[i.c], slots[i.d]);
    return slots[program.result];
}

// Keeps a pointer, so the program must outlive this object. The strips are sized and filled for
// the program as it is now; if it is replaced, the registers must be built anew.
FormulaRegisters::FormulaRegisters(const FormulaProgram& program)
    : program_(&program), slots_(static_cast<std::size_t>(program.slots - 1) * kFormulaStrip)
{
    for (std::size_t k = 0; k < program.constants.size(); ++k)
        std::fill_n(slots_.begin() + static_cast<std::ptrdiff_t>(k * kFormulaStrip), kFormulaStrip,
                    program.constants[k]);
}

// n may be at most kFormulaStrip. The result points into the registers, or to x itself, and the
// next Run may overwrite it. Constants' strips are never written, so they need no refilling
// between runs.
const Real* FormulaRegisters::Run(const Real* x, int n)
{
    RunProgram(*program_, slots_.data(), x, n);
    return program_->result == 0 ? x : slots_.data() + (program_->result - 1) * kFormulaStrip;
}

bool SetFormula(const std::vector<FormulaTerm>& terms)
{
    // Both are compiled before either global changes, so on failure the previous pair stays in
    // use. The globals are replaced without a lock: nothing may evaluate them during the call.
    std::optional<FormulaProgram> f = CompileFormula(terms);
    std::optional<FormulaProgram> slope = CompileFormulaSlope(terms);
    if (!f || !slope)
        return false;
    currentFormula = std::move(*f);
    currentFormulaSlope = std::move(*slope);
    return true;
}

void MapFormula(Real& x, Real& y)
{
    Rotate(x, y, y - EvaluateFormula(currentFormula, x));
}

Real FormulaSlope(Real x)
{
    return EvaluateFormula(currentFormulaSlope, x);
}

}  // namespace engine
