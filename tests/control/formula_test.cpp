// Formulas typed as text: what they compute against the same formulas
// written in C++ here, bit for bit; their slopes; their messages; and their
// pictures against the built-in maps they equal.
#include "control/formula.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "crmath/crmath.hpp"
#include "engine/formula.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/threaded.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_memory.hpp"

namespace {

using engine::Real;
using crmath::Cos;
using crmath::Exp;
using crmath::Log;
using crmath::Sin;

// The cases with pi and e are compared bit for bit, so these two must be the very doubles that the
// parser gives those names; a value one unit off in the last place would fail them.
constexpr Real kPi = 3.141592653589793;
constexpr Real kE = 2.718281828459045;

// Every x a test tries: zeros of both signs, subnormals, the extremes,
// infinities, NaN, plain values, and random bit patterns of every size.
std::vector<Real> Arguments()
{
    // The 24 fixed values come first. Among them 700 and -745.5 bracket the ends of the
    // exponential: exp(700) is still finite, while exp(-745.5) is below half the smallest
    // subnormal and rounds to zero.
    std::vector<Real> xs = {0.0,     -0.0,     DBL_TRUE_MIN, -DBL_TRUE_MIN, 1e-310, -3e-320, DBL_MIN,
                            -DBL_MIN, 1e300,   -1e300,       DBL_MAX,       -DBL_MAX, 1.0,    -1.0,
                            0.5,     -2.5,     3.0,          1e-5,          700.0,   -745.5, 1e22,
                            std::numeric_limits<Real>::infinity(), -std::numeric_limits<Real>::infinity(),
                            std::numeric_limits<Real>::quiet_NaN()};
    // The seed is fixed and the C++ standard defines this generator's output, so a failure comes
    // back at the same x on every run.
    std::mt19937_64 random(2024);
    for (int i = 0; i < 2000; ++i) {
        // One draw gives two arguments. Taken as a bit pattern it can be a double of any size,
        // infinities and NaNs included. Shifted right by 11 it is a whole number below 2^53; less
        // 2^52 and times 2^-49 it lies from -8 up to, but not including, 8. No step of that
        // rounds, since 53 bits fit a double.
        const std::uint64_t bits = random();
        Real x;
        // memcpy copies the bits unchanged; a cast would convert the number instead, and reading
        // through a Real pointer would break the aliasing rule.
        std::memcpy(&x, &bits, sizeof x);
        xs.push_back(x);
        // And as many of a size a picture meets.
        xs.push_back(static_cast<Real>(static_cast<std::int64_t>(bits >> 11) - (std::int64_t{1} << 52)) * 0x1p-49);
    }
    // ExpectComputes hands Run a full strip each time, so the length must be a multiple of
    // kFormulaStrip or the last strip would read past the end of the vector. 24 + 2 * 2000 = 4024
    // values are in place before this padding.
    while (xs.size() % engine::kFormulaStrip != 0)
        xs.push_back(0.25);
    return xs;
}

// The same double, or NaN for both: a NaN's payload is no part of a picture.
bool Same(Real a, Real b)
{
    // Comparing bytes tells 0.0 from -0.0, which == takes as equal. The isnan test comes first
    // because two NaNs may differ in their bits.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Reads a formula that the test expects to be good. An ASSERT cannot stand in a function that
// returns a value, so a reading error is only recorded here, and the callers' own ASSERT on the
// compiled program stops the test.
std::vector<engine::FormulaTerm> Read(const std::string& text)
{
    std::vector<engine::FormulaTerm> terms;
    const std::string error = control::ReadFormula(text, terms);
    EXPECT_EQ(error, "") << text;
    return terms;
}

// The program on every argument, one at a time and in strips, against f.
void ExpectComputes(const std::string& text, const engine::FormulaProgram& program, const std::function<Real(Real)>& f)
{
    const std::vector<Real> xs = Arguments();
    // One set of registers serves all strips of the program, so this also shows that nothing left
    // from an earlier strip leaks into a later one. Each result is compared before the next Run.
    engine::FormulaRegisters registers(program);
    int wrong = 0;
    for (std::size_t s = 0; s < xs.size(); s += engine::kFormulaStrip) {
        const Real* strip = registers.Run(&xs[s], engine::kFormulaStrip);
        // After three wrong values the comparisons stop, though the remaining strips still run. A
        // formula that is wrong everywhere then gives three messages, not thousands.
        for (int i = 0; i < engine::kFormulaStrip && wrong < 3; ++i) {
            const Real x = xs[s + i];
            const Real want = f(x);
            // The single evaluation and the strip are held to the same C++ value, so they must
            // agree with each other as well, down to the sign of a zero.
            const Real one = engine::EvaluateFormula(program, x);
            if (!Same(one, want) || !Same(strip[i], want)) {
                ++wrong;
                ADD_FAILURE() << text << " at x = " << std::hexfloat << x << ": " << one << " alone, " << strip[i]
                              << " in a strip, " << want << " in C++";
            }
        }
    }
}

TEST(Formula, ComputesWhatTheSameFormulaInCppDoesBitForBit)
{
    // Each lambda's grouping is part of what is expected, because rounding depends on the order of
    // the operations: x^5 is the fourth power times x, x^6 the cube times itself, and x^-2 one
    // division after the square. The order of operands counts in min and max too: a comparison
    // with NaN is false and picks the second, so min(x, 1) at NaN is 1 but min(1, x) is NaN. By
    // the same rule max(x, 0) at -0.0 gives 0.0. sign hands zeros and NaN back as they came.
    const struct {
        const char* text;
        std::function<Real(Real)> f;
    } cases[] = {
        {"x", [](Real x) { return x; }},
        {"x^2", [](Real x) { return x * x; }},
        {"x^3 - x", [](Real x) { return x * x * x - x; }},
        {"x^4", [](Real x) { return (x * x) * (x * x); }},
        {"x^5", [](Real x) { return ((x * x) * (x * x)) * x; }},
        {"x^6", [](Real x) { return ((x * x) * x) * ((x * x) * x); }},
        {"x^-2", [](Real x) { return 1.0 / (x * x); }},
        {"x^0", [](Real) { return 1.0; }},
        {"(x+1)^2", [](Real x) { return (x + 1.0) * (x + 1.0); }},
        {"-x^2", [](Real x) { return -(x * x); }},
        {"2*-x", [](Real x) { return 2.0 * -x; }},
        {"x - -x", [](Real x) { return x - -x; }},
        {"1 - x + x", [](Real x) { return (1.0 - x) + x; }},
        {"x/3 - 2*x", [](Real x) { return x / 3.0 - 2.0 * x; }},
        {"x / 3 / 7", [](Real x) { return (x / 3.0) / 7.0; }},
        {"(x + 1) * (x - 1)", [](Real x) { return (x + 1.0) * (x - 1.0); }},
        {"sqrt(abs(x))", [](Real x) { return std::sqrt(std::fabs(x)); }},
        {"exp(log(abs(x))/11)", [](Real x) { return Exp(Log(std::fabs(x)) / 11.0); }},
        {"abs(x) - 1", [](Real x) { return std::fabs(x) - 1.0; }},
        {"sin(x)", [](Real x) { return Sin(x); }},
        {"cos(x) * 0.5 + 1e-3", [](Real x) { return Cos(x) * 0.5 + 0.001; }},
        {"sin(cos(x)) - exp(-x)", [](Real x) { return Sin(Cos(x)) - Exp(-x); }},
        {"log(x)", [](Real x) { return Log(x); }},
        {"min(x, 1) - max(x, -2)", [](Real x) { return (x < 1.0 ? x : 1.0) - (x > -2.0 ? x : -2.0); }},
        {"min(1, x)", [](Real x) { return 1.0 < x ? 1.0 : x; }},
        {"max(x, 0)", [](Real x) { return x > 0.0 ? x : 0.0; }},  // zeros of both signs meet
        {"min(x, -0)", [](Real x) { return x < -0.0 ? x : -0.0; }},
        {"floor(x * pi)", [](Real x) { return std::floor(x * kPi); }},
        {"sign(x) * e", [](Real x) { return (x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : x) * kE; }},
        {"sign(x)", [](Real x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : x; }},
        {"2.5E+2 - x*0.1", [](Real x) { return 250.0 - x * 0.1; }},
        {"7", [](Real) { return 7.0; }},
        {"((x))", [](Real x) { return x; }},
        {"x^2 * x^2 - 3*x + 1", [](Real x) { return ((x * x) * (x * x) - 3.0 * x) + 1.0; }},
    };
    for (const auto& c : cases) {
        // The compiler returns an empty optional for terms it cannot turn into a program; the
        // ASSERT stops before that is dereferenced.
        const std::optional<engine::FormulaProgram> program = engine::CompileFormula(Read(c.text));
        ASSERT_TRUE(program) << c.text;
        ExpectComputes(c.text, *program, c.f);
    }
}

TEST(Formula, SlopesFollowTheRulesPerOperation)
{
    // The slope of abs is this sign, so at zero and at NaN it gives x itself back, keeping the
    // sign of the zero.
    const auto sign = [](Real x) { return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : x; };
    // The expected slopes are written in the order in which the rules compute them, with 1.0
    // standing for the slope of x. The root's rule is dx * sqrt(x) / (x + x): at x = 4 that is 2 /
    // 8 = 0.25. The quotient's rule reuses the quotient: x/(x+1) at 1 gives (1 - 0.5) / 2 = 0.25.
    // min and max take the slope of the operand they chose, so min(x, 1) at a tie has the
    // constant's slope, 0. Terms with a slope of zero must drop out: 3*x keeps slope 3 at
    // infinity, where adding 0 * x would give NaN.
    const struct {
        const char* text;
        std::function<Real(Real)> slope;
    } cases[] = {
        {"x", [](Real) { return 1.0; }},
        {"5", [](Real) { return 0.0; }},
        {"x^2", [](Real x) { return 1.0 * x + x * 1.0; }},
        {"x^3 - x",
         [](Real x) {
             const Real d2 = 1.0 * x + x * 1.0;
             return (d2 * x + (x * x) * 1.0) - 1.0;
         }},
        {"3*x", [](Real) { return 3.0 * 1.0; }},
        {"2 - x", [](Real) { return -1.0; }},
        {"-x", [](Real) { return -1.0; }},
        {"sin(x)", [](Real x) { return Cos(x) * 1.0; }},
        {"cos(x) * 0.5", [](Real x) { return -(Sin(x) * 1.0) * 0.5; }},
        {"sqrt(x)", [](Real x) { return (1.0 * std::sqrt(x)) / (x + x); }},
        {"sqrt(abs(x))", [&](Real x) { return ((sign(x) * 1.0) * std::sqrt(std::fabs(x))) / (std::fabs(x) + std::fabs(x)); }},
        {"1/x", [](Real x) { return -((1.0 / x) * 1.0) / x; }},
        {"x/(x+1)", [](Real x) { return (1.0 - (x / (x + 1.0)) * 1.0) / (x + 1.0); }},
        {"x/4", [](Real) { return 1.0 / 4.0; }},
        {"exp(log(abs(x))/11)",
         [&](Real x) {
             const Real a = std::fabs(x), da = sign(x) * 1.0;
             const Real l = Log(a), dl = da / a;
             return Exp(l / 11.0) * (dl / 11.0);
         }},
        {"min(x, 1)", [](Real x) { return x < 1.0 ? 1.0 : 0.0; }},
        {"max(x*x, 2-x)", [](Real x) { return x * x > 2.0 - x ? 1.0 * x + x * 1.0 : -1.0; }},
        {"floor(x) + x", [](Real) { return 1.0; }},
        {"sign(x) * x", [&](Real x) { return sign(x) * 1.0; }},
    };
    for (const auto& c : cases) {
        // CompileFormulaSlope takes the same terms as CompileFormula and yields an ordinary
        // program, so ExpectComputes can try it on all the arguments, infinities and NaN included.
        const std::optional<engine::FormulaProgram> program = engine::CompileFormulaSlope(Read(c.text));
        ASSERT_TRUE(program) << c.text;
        ExpectComputes(std::string("the slope of ") + c.text, *program, c.slope);
    }
}

// The rules themselves, against the slopes' definition: central differences
// of f agree with f' where f is smooth.
TEST(Formula, SlopesAgreeWithDifferences)
{
    // None of the four points lies on a kink or outside a domain: abs(x-3) bends at 3, min(x*x, 3)
    // near 1.732 and max(-x, 2*x) at 0, and log(x+2) and sqrt(x+1) stay defined down at -0.45. A
    // new formula or point must keep to this, or the difference no longer approximates a slope.
    const char* formulas[] = {"x^3 - x", "sin(x)*cos(x)", "exp(x/2)", "log(x+2)", "sqrt(x+1)", "1/(x+2)^2",
                              "x/(x*x+1)", "abs(x-3)", "min(x*x, 3) + max(-x, 2*x)", "-cos(x^2)"};
    for (const char* text : formulas)
        for (const Real x : {0.3, 0.71, -0.45, 1.9}) {
            const auto terms = Read(text);
            const auto f = engine::CompileFormula(terms);
            const auto slope = engine::CompileFormulaSlope(terms);
            ASSERT_TRUE(f && slope) << text;
            // With this step the difference's own error is of the order of h * h, about 1e-12,
            // plus rounding of about 1e-16 / h, or 1e-10. Both are far below the tolerance of
            // 1e-6; a much smaller h would let the rounding grow.
            const Real h = 1e-6;
            const Real difference =
                (engine::EvaluateFormula(*f, x + h) - engine::EvaluateFormula(*f, x - h)) / (2.0 * h);
            // The 1 in the tolerance is for slopes near zero, and the second part makes it
            // relative for steep ones.
            EXPECT_NEAR(engine::EvaluateFormula(*slope, x), difference, 1e-6 * (1.0 + std::fabs(difference)))
                << text << " at " << x;
        }
}

TEST(Formula, BadFormulasNameTheirProblemAndItsColumn)
{
    // Columns count from 1 and point at the start of the offending piece, or one past the end when
    // something is missing there: "x+" has two characters and reports column 3. "2e" is not a bad
    // number: with no digits after it the e is read as a name, so an operator is missing. "1e999"
    // does read as a number, but one past the range of a double. An exponent of fourteen nines
    // must still get the range message and not wrap round to a small one.
    const struct {
        std::string text, message;
    } cases[] = {
        {"sinh(x)", "unknown name 'sinh' at column 1"},
        {"2*y", "unknown name 'y' at column 3"},
        {"", "the formula is empty"},
        {"  \t", "the formula is empty"},
        {std::string(201, 'x'), "the formula is longer than 200 characters"},
        {"(x+1", "unbalanced '(' at column 1"},
        {"sin((x)", "unbalanced '(' at column 4"},
        {"x+1)", "unbalanced ')' at column 4"},
        {"x+", "missing operand after '+' at column 3"},
        {"x*/2", "missing operand after '*' at column 3"},
        {"*x", "missing operand at column 1"},
        {"()", "missing operand after '(' at column 2"},
        {"x 2", "missing operator before '2' at column 3"},
        {"2x", "missing operator before 'x' at column 2"},
        {"x(2)", "missing operator before '(' at column 2"},
        {"2e", "missing operator before 'e' at column 2"},
        {"x^2.5", "the exponent must be a whole number written in digits at column 3"},
        {"x^x", "the exponent must be a whole number written in digits at column 3"},
        {"x^(2)", "the exponent must be a whole number written in digits at column 3"},
        {"x^1e2", "the exponent must be a whole number written in digits at column 3"},
        {"x^-", "the exponent must be a whole number written in digits at column 3"},
        {"x^1025", "the exponent must be from -1024 to 1024 at column 3"},
        {"x^-99999999999999", "the exponent must be from -1024 to 1024 at column 3"},
        {"x^2^3", "a power of a power needs parentheses at column 4"},
        {"1.", "bad number '1.' at column 1"},
        {".5", "bad number '.5' at column 1"},
        {"x+1.2.3", "bad number '1.2.3' at column 3"},
        {"1e999", "bad number '1e999' at column 1"},
        {"sin x", "'sin' needs its argument in parentheses at column 5"},
        {"sin", "'sin' needs its argument in parentheses at column 4"},
        {"sin(x, 1)", "'sin' takes one argument at column 6"},
        {"min(x)", "'min' takes two arguments at column 6"},
        {"max(x, 1, 2)", "'max' takes two arguments at column 9"},
        {"x, 1", "',' outside min or max at column 2"},
        {"(x, 1)", "',' outside min or max at column 3"},
        {"x # 2", "unexpected character '#' at column 3"},
        {"x\x1b", "unexpected character '\\x1b' at column 2"},
        {"x = 2", "unexpected character '=' at column 3"},
    };
    for (const auto& c : cases) {
        // The vector starts with a term in it, so the check below shows that a failed reading
        // empties it and leaves no old formula behind.
        std::vector<engine::FormulaTerm> terms = {engine::FormulaTerm{engine::FormulaOp::X}};
        EXPECT_EQ(control::ReadFormula(c.text, terms), c.message) << "'" << c.text << "'";
        EXPECT_TRUE(terms.empty()) << c.text;
    }
    // The limit is the length, not less.
    std::string longest = "x";
    // Adding two characters at a time from length 1 stops at 199 for a limit of 200. The blank
    // added below fills the last place, so blanks count towards the length and may end a formula.
    while (longest.size() + 2 <= control::kMaxFormulaLength)
        longest += "+x";
    std::vector<engine::FormulaTerm> terms;
    EXPECT_EQ(control::ReadFormula(longest + std::string(control::kMaxFormulaLength - longest.size(), ' '), terms),
              "");
    EXPECT_FALSE(terms.empty());
}

// Pictures, drawn by RunOrbits or by threads, as frames and final points.
struct Result {
    // Both are copies, so they outlive the screen and the engine's arrays, which the next drawing
    // uses again.
    std::vector<std::uint8_t> frame;
    std::vector<Real> x, y;
    // The points are compared by their bytes: an orbit that ended in NaN then equals itself, which
    // == would deny, and zeros of different sign differ. Every Result here has as many y as x, so
    // comparing the lengths of x covers both.
    bool operator==(const Result& other) const
    {
        return frame == other.frame && x.size() == other.x.size() &&
               std::memcmp(x.data(), other.x.data(), x.size() * sizeof(Real)) == 0 &&
               std::memcmp(y.data(), other.y.data(), y.size() * sizeof(Real)) == 0;
    }
};

struct Picture {
    Real a, radius;
    int orbits, width, height;
    bool zoomed;  // a world window of its own, off the centre
};

// The plain loop and Draw must run the same number of sweeps, since the final points are compared
// and not only the pixels.
constexpr int kSweeps = 2000;

// Draws one picture from start to end on a screen in memory. Zero threads means RunOrbits on the
// calling thread; any other number goes to RunOrbitsThreaded.
Result Draw(engine::OrbitMap map, const Picture& p, int threads)
{
    platform::memory::Open(p.width, p.height);
    // These are globals of the engine, so each picture sets them again and does not depend on the
    // test that ran before.
    engine::iterationLimit = kSweeps;
    engine::sweepsPerSecond = 0;
    engine::SetUpPicture(map, p.a, p.radius, static_cast<std::int16_t>(p.orbits));
    // The window is set after SetUpPicture and before the run. At radius 8 its arguments are 2, 1,
    // 6 and 4, so the view does not lie round the origin.
    if (p.zoomed)
        engine::SetUpWorldWindow(0.25 * p.radius, 0.125 * p.radius, 0.75 * p.radius, 0.5 * p.radius);
    if (threads == 0)
        engine::RunOrbits();
    else
        EXPECT_TRUE(engine::RunOrbitsThreaded(threads, nullptr));
    // The last element of the pixel buffer is left out of the comparison. The plain loop's picture
    // is cut in the same way, and the two must stay alike for the frames to have equal lengths.
    Result r{{platform::screen.pixels.begin(), platform::screen.pixels.end() - 1}, {}, {}};
    // The orbits' points start at index 1, not 0, in the engine's arrays.
    r.x.assign(&engine::orbitX[1], &engine::orbitX[1] + p.orbits);
    r.y.assign(&engine::orbitY[1], &engine::orbitY[1] + p.orbits);
    platform::CloseGraph(platform::Keep::Nothing);
    return r;
}

// The same picture by the formula's sweeps, quick and portable, on one
// thread and on several, as by the reference drawing.
void ExpectSamePictures(const std::string& text, const Picture& p, const Result& reference)
{
    // SetFormula stores the program that MapFormula then uses, so it must come before any drawing.
    // A failed ASSERT here leaves only this function; the calling test goes on with its next case.
    ASSERT_TRUE(engine::SetFormula(Read(text)));
    // Eight drawings per picture: two kinds of sweep times four thread counts. The odd counts
    // mostly do not divide the orbits evenly, as with 20 orbits on 3 threads.
    for (const bool quick : {true, false})
        for (const int threads : {0, 1, 3, 5}) {
            engine::quickSweeps = quick;
            EXPECT_TRUE(Draw(engine::MapFormula, p, threads) == reference)
                << text << ", a " << p.a << ", " << p.orbits << " orbits, " << p.width << "x" << p.height
                << (p.zoomed ? " zoomed" : "") << (quick ? ", quick" : ", portable") << ", " << threads << " threads";
        }
    // quickSweeps is a global and the last round left it false; without this, later drawings would
    // run the portable sweeps unnoticed.
    engine::quickSweeps = true;
}

TEST(Formula, TheFormulasOfMapsOneAndTwoDrawTheirPicturesPixelForPixel)
{
    // The number picks a built-in map from mapTable, and the text must be the same computation, in
    // the same order, as that map: one operation rounded otherwise would show in the final points.
    const struct {
        int fNum;
        const char* formula;
        Picture picture;
    } cases[] = {
        {1, "sqrt(abs(x))", {1.2, 8.0, 20, 640, 480, false}},
        {1, "sqrt(abs(x))", {1.2, 8.0, 100, 320, 240, true}},
        {1, "sqrt(abs(x))", {2.2, 3.0, 600, 200, 150, false}},  // more orbits than one strip
        {1, "sqrt(abs(x))", {1.2, 8.0, 60, 2100, 2100, false}},  // threads that hand their pixels on
        {2, "exp(log(abs(x))/11)", {0.8, 3.0, 17, 97, 61, false}},
        {2, "exp(log(abs(x))/11)", {1.5, 4.0, 40, 160, 120, true}},
    };
    // The reference is finished before ExpectSamePictures sets the formula, and Draw returns
    // copies, so one reference serves all eight comparisons.
    for (const auto& c : cases)
        ExpectSamePictures(c.formula, c.picture, Draw(engine::mapTable[c.fNum].map, c.picture, 0));
}

// Any formula's sweeps against the plainest loop, the map point by point.
TEST(Formula, SweepsDrawWhatTheFormulaPointByPointDraws)
{
    const char* formulas[] = {"x^2", "x^3 - x", "sin(x) + min(x, 0.5)*pi", "x", "1/x - floor(x)"};
    // One picture is whole and one zoomed, so points that fall outside the view are met as well.
    const Picture pictures[] = {{1.3, 2.0, 20, 160, 120, false}, {0.6, 1.5, 530, 120, 90, true}};
    for (const char* text : formulas)
        for (const Picture& p : pictures) {
            ASSERT_TRUE(engine::SetFormula(Read(text)));
            platform::memory::Open(p.width, p.height);
            engine::SetUpPicture(engine::MapFormula, p.a, p.radius, static_cast<std::int16_t>(p.orbits));
            if (p.zoomed)
                engine::SetUpWorldWindow(0.25 * p.radius, 0.125 * p.radius, 0.75 * p.radius, 0.5 * p.radius);
            // Draw leaves the starting points to the run, but this loop does without a run and
            // must ask for them itself, after SetUpPicture has fixed the orbits.
            engine::SeedOrbits();
            // The loop moves these copies and leaves the engine's arrays alone; the copies become
            // the final points of the reference.
            std::vector<Real> x(&engine::orbitX[1], &engine::orbitX[1] + p.orbits);
            std::vector<Real> y(&engine::orbitY[1], &engine::orbitY[1] + p.orbits);
            // A sweep moves every orbit once before any orbit moves again. The plotting follows
            // that order too, and the faster sweeps are held to its outcome.
            for (int k = 0; k < kSweeps; ++k)
                for (int i = 0; i < p.orbits; ++i) {
                    // The map changes both coordinates in place, so the point plotted is the one
                    // after the step and the starting point itself is never plotted here.
                    engine::MapFormula(x[i], y[i]);
                    // i counts from 0 while the orbits' slots count from 1, so orbit 1 is plotted
                    // with 2, orbit 2 with 3, and so on.
                    engine::PlotPoint(x[i], y[i], i + 2);
                }
            Result plain{{platform::screen.pixels.begin(), platform::screen.pixels.end() - 1}, x, y};
            // The screen is closed once its pixels are copied, because ExpectSamePictures opens
            // one of its own for each drawing.
            platform::CloseGraph(platform::Keep::Nothing);
            ExpectSamePictures(text, p, plain);
        }
}

TEST(Formula, SetFormulaKeepsTheOldOneWhenTheTermsAreNoFormula)
{
    ASSERT_TRUE(engine::SetFormula(Read("x^2")));
    using engine::FormulaOp;
    using engine::FormulaTerm;
    // Terms stand in postfix order, operands before their operator. Here Add finds one operand
    // where it needs two; the next case leaves two values at the end where a formula leaves one,
    // and the empty list leaves none.
    EXPECT_FALSE(engine::SetFormula({FormulaTerm{FormulaOp::X}, FormulaTerm{FormulaOp::Add}}));
    EXPECT_FALSE(engine::SetFormula({FormulaTerm{FormulaOp::X}, FormulaTerm{FormulaOp::X}}));
    EXPECT_FALSE(engine::SetFormula({}));
    // An exponent of 5000 is beyond the 1024 that the reader allows, so SetFormula must check
    // terms that never went through the reader.
    EXPECT_FALSE(engine::SetFormula({FormulaTerm{FormulaOp::X}, FormulaTerm{FormulaOp::Power, 0.0, 5000}}));
    // After four refusals x^2 is still in force: 3 * 3 = 9. Its slope, 1 * 3 + 3 * 1 = 6, shows
    // that the program and its slope were kept together.
    EXPECT_EQ(engine::EvaluateFormula(engine::currentFormula, 3.0), 9.0);
    EXPECT_EQ(engine::FormulaSlope(3.0), 6.0);
}

}  // namespace
