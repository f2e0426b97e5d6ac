// The WebAssembly SIMD sweeps, built by Emscripten only; every other target
// draws with the portable sweeps of sweeps.cpp or the AVX2 ones, which give
// the same pictures.
#include <wasm_simd128.h>

#include "engine/sweeps.hpp"

namespace engine {

namespace {

// Maps 1 and 3 have sweeps of their own here, written with intrinsics so
// that the order of the work, not only its arithmetic, is ours: each pair
// of orbits' step is followed by the stores of their pixels of the sweep
// before, and the pixels' indices are found without converting a double to
// an integer (see WasmStep). They compute the same IEEE operations as
// SweepBody and PixelIndex, and clip as QuickClipping (sweeps.hpp)
// explains, for the views it accepts, as the AVX2 sweeps do.

// The shear functions, two orbits at a time, in the operations of Shear1
// and Shear3. Map 2 calls our Log and Exp per point and keeps the portable
// sweeps.
struct WasmShear1 {
    [[gnu::always_inline]] static inline v128_t Apply(v128_t x, v128_t y)
    {
        return wasm_f64x2_sub(y, wasm_f64x2_sqrt(wasm_f64x2_abs(x)));
    }
};

struct WasmShear3 {
    [[gnu::always_inline]] static inline v128_t Apply(v128_t x, v128_t y)
    {
        return wasm_f64x2_add(wasm_f64x2_sub(y, wasm_f64x2_abs(x)), wasm_f64x2_splat(1.0));
    }
};

// The view's constants, in vector registers.
struct WasmView {
    v128_t cosA, sinA, xMin, yMax, xScale, yScale, stride, scratch;
    v128_t spanBits, ySpanBits, minusOne, integerBits;
};

// Two orbits' step, and the pixels it lands on written to where, as
// indices into the frame; a point off the screen gets the scratch byte.
// The quotients of a point on the screen lie in [0, width) and [0, height)
// (QuickClipping), so their whole parts, and the row's times the stride
// plus the column's, are exact in doubles: the index is PixelIndex's. It
// becomes an integer without a conversion, which this compiler makes one
// lane at a time, each with its tests for NaN and overflow: a whole number
// n below 2^52 plus 2^52 is exact, and the low 32 bits of the sum are n.
template <typename Shear>
[[gnu::always_inline]] inline void WasmStep(Real* __restrict x, Real* __restrict y, const WasmView& v,
                                            std::uint32_t* where)
{
    const v128_t oldX = wasm_v128_load(x);
    const v128_t oldY = wasm_v128_load(y);
    const v128_t t = Shear::Apply(oldX, oldY);
    const v128_t newX = wasm_f64x2_sub(wasm_f64x2_mul(oldX, v.cosA), wasm_f64x2_mul(t, v.sinA));
    const v128_t newY = wasm_f64x2_add(wasm_f64x2_mul(oldX, v.sinA), wasm_f64x2_mul(t, v.cosA));
    wasm_v128_store(x, newX);
    wasm_v128_store(y, newY);
    const v128_t u = wasm_f64x2_sub(newX, v.xMin);
    const v128_t w = wasm_f64x2_sub(v.yMax, newY);
    const v128_t column = wasm_f64x2_trunc(wasm_f64x2_div(u, v.xScale));
    const v128_t row = wasm_f64x2_trunc(wasm_f64x2_div(w, v.yScale));
    // Both offsets non-negative (their bits' or is), each below its span.
    const v128_t inside = wasm_v128_and(wasm_i64x2_gt(wasm_v128_or(u, w), v.minusOne),
                                        wasm_v128_and(wasm_i64x2_gt(v.spanBits, u), wasm_i64x2_gt(v.ySpanBits, w)));
    const v128_t index = wasm_f64x2_add(wasm_f64x2_mul(row, v.stride), column);
    const v128_t bits = wasm_f64x2_add(wasm_v128_bitselect(index, v.scratch, inside), v.integerBits);
    wasm_v128_store64_lane(where, wasm_i32x4_shuffle(bits, bits, 0, 2, 0, 2), 0);
}

// The sweeps of DrawSweepsBody, two orbits at a time, each pair's pixels
// of the sweep before stored right after the pair's step, or handed on.
// The browser's compiler overlaps one pair's divisions with the next
// pair's by itself: two vectors a turn of the loop drew no more points a
// second under node, four, which run out of registers, up to a fifth
// fewer.
template <typename Shear, Target To>
std::int64_t DrawSweepsWasm(Drawing& d, std::int64_t first, std::int64_t last, Pacer* pacer)
{
    const View& view = d.view;
    const WasmView v{wasm_f64x2_splat(view.cosA),
                     wasm_f64x2_splat(view.sinA),
                     wasm_f64x2_splat(view.xMin),
                     wasm_f64x2_splat(view.yMax),
                     wasm_f64x2_splat(view.xScale),
                     wasm_f64x2_splat(view.yScale),
                     wasm_f64x2_splat(static_cast<Real>(view.stride)),
                     wasm_f64x2_splat(static_cast<Real>(view.scratch)),
                     wasm_f64x2_splat(view.span),
                     wasm_f64x2_splat(view.ySpan),
                     wasm_i64x2_splat(-1),
                     wasm_f64x2_splat(0x1p52)};
    Real* __restrict x = d.x.data();
    Real* __restrict y = d.y.data();
    const std::uint8_t* __restrict colour = &orbitColour[d.first];
    std::uint8_t* __restrict frame = d.colours;
    std::uint32_t* __restrict layer = d.layer;
    const CountTarget counts = d.counts;
    // Whole pairs; the padding's pixels go to the scratch byte.
    const int lanes = (d.count + 1) / 2 * 2;
    return DrawSweepsDeferred(d, first, last, pacer,
                              [&](std::uint32_t* index, const std::uint32_t* pending, std::uint32_t before)
                                  __attribute__((always_inline)) {
                                  for (int i = 0; i < lanes; i += 2) {
                                      WasmStep<Shear>(x + i, y + i, v, index + i);
                                      StorePixels<To>(pending + i, 2, colour + i, frame, layer, before);
                                      CountPixels<To>(pending + i, 2, counts, i);
                                  }
                              });
}

// The map's sweeps for the target. The page has no threads, and only
// threads draw into layers or hand their pixels on: it leaves those to the
// portable sweeps rather than carry code it never runs. It does count
// density pictures.
template <typename Shear>
DrawSweepsFunction WasmFor(Target to)
{
#if defined(__EMSCRIPTEN_PTHREADS__)
    if (to == Target::Hand)
        return DrawSweepsWasm<Shear, Target::Hand>;
    if (to == Target::Layer)
        return DrawSweepsWasm<Shear, Target::Layer>;
#endif
    if (to == Target::Counts)
        return DrawSweepsWasm<Shear, Target::Counts>;
    if (to == Target::WideCounts)
        return DrawSweepsWasm<Shear, Target::WideCounts>;
    return to == Target::Frame ? DrawSweepsWasm<Shear, Target::Frame> : nullptr;
}

}  // namespace

DrawSweepsFunction QuickSweepsFor(OrbitMap map, Target to)
{
    if (!QuickClipping(CurrentView()))
        return nullptr;
    if (map == MapFunction1)
        return WasmFor<WasmShear1>(to);
    if (map == MapFunction3)
        return WasmFor<WasmShear3>(to);
    return nullptr;
}

}  // namespace engine
