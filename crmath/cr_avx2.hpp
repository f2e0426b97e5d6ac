#pragma once

// Map 2's shear for a run of orbits on x86-64 with AVX2 (built only there;
// cr_avx2.cpp): y[i] - crmath::Exp(crmath::Log(|x[i]|) / 11.0) into y[i], each
// lane's result exactly the scalar one, bit for bit, whatever the other
// lanes hold.

#include <immintrin.h>

namespace crmath {

// lanes is a multiple of four.
[[gnu::target("avx2")]] void SubtractRoots11Avx2(const double* x, double* y, int lanes);

}  // namespace crmath
