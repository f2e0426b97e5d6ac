// The exponents' loops built for AVX2, on x86-64 only; every other target
// measures with the portable loops of lyapunov.cpp, which give the same
// figures. The loops are the same source (lyapunov_loops.hpp) compiled for
// AVX2, where the compiler runs them in vectors of four orbits; vector and
// scalar IEEE operations round alike. Map 2's roots come from the vector
// lanes of our Log and Exp, AVX-512's where the processor has it, else
// AVX2's, which give each lane exactly the scalar functions' result.
#include <algorithm>

#include "crmath/cr_avx2.hpp"
#include "engine/lyapunov_loops.hpp"

namespace engine::lyapunov_loops {

namespace {

// Map 2's roots of a whole group at once, from the vector lanes that take
// Lanes orbits an instruction: 0 - r is exactly -r, and y + (-r) exactly
// y - r.
template <void (*Subtract)(const double*, double*, int), int Lanes>
struct VectorRoots {
    static constexpr bool kGroupAtOnce = true;
    static_assert(kGroup % Lanes == 0, "the lanes take whole groups");
    [[gnu::always_inline]] static inline void Negative(const Real* x, Real* roots, int n)
    {
        std::fill(roots, roots + n, 0.0);
        Subtract(x, roots, n);
    }
};

using Avx2Roots = VectorRoots<crmath::SubtractRoots11Avx2, 4>;
// The root is most of what a point of map 2 costs here; in lanes of eight,
// with groups wide enough to fill them (kWidestGroup), the exponents cost
// less than the drawing (chaos_bench), which takes the same roots in AVX2.
using Avx512Roots = VectorRoots<crmath::SubtractRoots11Avx512, 8>;

template <Shape S, bool Quick, typename Roots, bool All, int Widest = kGroup>
[[gnu::target("avx2")]] void MeasureRangeAvx2(const ChaosRun& run, const std::vector<std::int64_t>& checkpoints,
                                              const Real* x, const Real* y, int count, OrbitChaos* out)
{
    MeasureRange<S, Quick, Roots, All, Widest>(run, checkpoints, x, y, count, out);
}

template <bool Quick, bool All>
RangeFunction Avx2RangeFor(OrbitMap map)
{
    if (map == MapFunction1)
        return MeasureRangeAvx2<kRoot2, Quick, NoRoots, All>;
    if (map == MapFunction2)
        return crmath::HasAvx512() ? MeasureRangeAvx2<kRoot11, Quick, Avx512Roots, All, kWidestGroup>
                                   : MeasureRangeAvx2<kRoot11, Quick, Avx2Roots, All>;
    return MeasureRangeAvx2<kAbs, Quick, NoRoots, All>;
}

}  // namespace

RangeFunction Avx2RangeFor(OrbitMap map, bool quick, bool all)
{
    if (!__builtin_cpu_supports("avx2"))
        return nullptr;
    if (all)
        return quick ? Avx2RangeFor<true, true>(map) : Avx2RangeFor<false, true>(map);
    return quick ? Avx2RangeFor<true, false>(map) : Avx2RangeFor<false, false>(map);
}

}  // namespace engine::lyapunov_loops
