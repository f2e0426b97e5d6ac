// The reader of formulas typed as f(x), such as "x^2" or "sin(x) - x/3".
//
// The language: the variable x; numbers as --view and --orbit write them
// (digits, an optional point and fraction, an optional exponent); pi and e;
// + - * / and unary minus; ^ with a whole-number exponent written in digits
// after an optional minus, from -1024 to 1024; parentheses; the functions
// abs, sqrt, exp, log, sin, cos, floor and sign of one argument and min and
// max of two. Spaces and tabs are ignored. ^ binds tightest and a power of
// a power needs parentheses, then unary minus (-x^2 is -(x^2)), then * and
// /, then + and -, each left to right. engine/formula.hpp says what each
// operation computes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/formula.hpp"

namespace control {

inline constexpr std::size_t kMaxFormulaLength = 200;

// Reads a formula into its terms, in the postfix order CompileFormula
// takes. Returns an empty string, or the line that names the problem and
// its column (counted from 1), such as "unknown name 'sinh' at column 1".
std::string ReadFormula(std::string_view text, std::vector<engine::FormulaTerm>& terms);

// The map a picture draws: map fNum's, or, given a formula (one that reads),
// the map of that formula, which becomes the engine's current formula.
engine::OrbitMap PictureMap(int fNum, const std::string& formula);

}  // namespace control
