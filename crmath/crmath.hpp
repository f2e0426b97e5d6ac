#pragma once

// Correctly rounded binary64 exponential, logarithm, sine and cosine.
//
// Each function returns the double nearest the exact mathematical value of
// its argument (round to nearest, the IEEE default), for every double: the
// result is fixed by the mathematics, not by this code, so it is the same on
// every machine, compiler, C library and in WebAssembly. Zeros, infinities,
// NaN, overflow and underflow (subnormal results included) give the IEEE
// results: Exp(-inf) = +0, Exp(+inf) = +inf, Exp overflows to +inf and
// underflows through the subnormals to +0; Log(+-0) = -inf, Log(x < 0) and
// Log(-inf) = NaN, Log(+inf) = +inf; Sin and Cos of +-inf are NaN, Sin(-0) =
// -0; a NaN argument gives a NaN. Floating-point exception flags and errno
// are not part of the contract.
//
// The code uses only IEEE addition, subtraction, multiplication and
// division of doubles (plus integer arithmetic), with exact products by
// Dekker's splitting, so it neither needs nor is changed by fused
// multiply-add; it calls nothing in the C library. It must be compiled
// without floating-point contraction (-ffp-contract=off, as the build sets
// for every file): a compiler that fused a product into a later sum would
// break the exact transforms these functions rest on.
//
// This is the library's one header for its users; the others in this
// folder are its own, but for cr_avx2.hpp, the vector form that the
// engine's AVX2 sweeps call (it says why it is apart). README.md here says
// how the promise is checked.

namespace crmath {

double Exp(double x);
double Log(double x);
double Sin(double x);
double Cos(double x);

}  // namespace crmath
