#pragma once

// Map 2's shear for a run of orbits on x86-64 with AVX2, or AVX-512 (built
// only there; cr_avx2.cpp, cr_avx512.cpp): y[i] - crmath::Exp(crmath::Log(|x[i]|)
// / 11.0) into y[i], each lane's result exactly the scalar one, bit for bit,
// whatever the other lanes hold.
//
// crmath.hpp is the library's header; this second one is for the engine's
// vector loops alone. The lanes run the fast phases on the library's own
// tables and double-double steps, which stay inside this folder, so the
// vector form lives here too rather than in the engine, and x86-only code
// stays out of crmath.hpp.

#include <immintrin.h>

namespace crmath {

// lanes is a multiple of four.
[[gnu::target("avx2")]] void SubtractRoots11Avx2(const double* x, double* y, int lanes);

// The same in eight lanes a vector (cr_avx512.cpp), the same results bit for
// bit, where HasAvx512() says the processor has AVX-512 F and DQ; lanes is a
// multiple of eight.
bool HasAvx512();
[[gnu::target("avx512f,avx512dq")]] void SubtractRoots11Avx512(const double* x, double* y, int lanes);

}  // namespace crmath
