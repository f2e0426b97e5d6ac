#pragma once

// Map 2's eleventh root four lanes at a time on x86-64 with AVX2 (built only
// there; cr_avx2.cpp). Each lane's result is exactly the scalar
// cr::Exp(cr::Log(m) / 11.0) of its own lane, bit for bit, whatever the
// other lanes hold.

#include <immintrin.h>

namespace engine::cr {

[[gnu::target("avx2")]] __m256d Root11Avx2(__m256d magnitude);

}  // namespace engine::cr
