#pragma once

// Map 2's shear for a run of orbits on x86-64 with AVX2 (built only there;
// cr_avx2.cpp): y[i] - crmath::Exp(crmath::Log(|x[i]|) / 11.0) into y[i], each
// lane's result exactly the scalar one, bit for bit, whatever the other
// lanes hold.
//
// crmath.hpp is the library's header; this second one is for the engine's
// AVX2 sweeps alone. The lanes run the fast phases on the library's own
// tables and double-double steps, which stay inside this folder, so the
// vector form lives here too rather than in the engine, and x86-only code
// stays out of crmath.hpp.

#include <immintrin.h>

namespace crmath {

// lanes is a multiple of four.
[[gnu::target("avx2")]] void SubtractRoots11Avx2(const double* x, double* y, int lanes);

}  // namespace crmath
