#pragma once

// The two phases of each correctly rounded function, for the functions
// themselves, the four-lane path in cr_avx2.cpp and the tests and benchmarks
// that measure each phase on its own. A fast phase returns false when its
// rounding test cannot decide (and then leaves `result` unspecified); an
// accurate phase always answers, and takes every argument, special ones too.

#include "crmath/double_double.hpp"

namespace crmath::phases {

bool ExpFast(double x, double& result);
double ExpAccurate(double x);

bool LogFast(double x, double& result);
double LogAccurate(double x);

bool SinFast(double x, double& result);
double SinAccurate(double x);
bool CosFast(double x, double& result);
double CosAccurate(double x);

// Rounds (hi + lo) * 2^e to nearest, hi + lo within err of a value in
// [0.5, 2] before scaling, hi + lo normalised. Handles overflow to infinity
// and subnormal results. Returns false when the rounding is undecided;
// `result` is then the rounding of hi + lo, the best guess there is.
bool RoundScaled(double hi, double lo, double err, int e, double& result);
// The same for the accurate phases: v = h + m + l, any err however small.
bool RoundScaledExactly(const TD& v, double err, int e, double& result);

}  // namespace crmath::phases
