// The words density pictures count in (density.hpp), apart from the rest of
// the accumulator so that the sweeps (sweeps.hpp), which count their points
// as they compute them, can add to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics.hpp"

namespace engine {

// A cell's hits and the sums of its points' red, green and blue since the
// cell last spilled, packed in one word to which each point adds its
// colour's word with one plain add. A word spills before a field can
// overflow: when its hits reach kSpillHits, the word's totals move to the
// exact totals beside the words (DensitySpills) and the word starts again
// from 0. The wide word holds any colour; the narrow one, of the same size,
// colours whose channels are multiples of 85 (the 16 colours'), in steps
// of 85, so that it spills forty times less often: a spill's add to totals
// all over the memory cost more than the points between two spills did.
struct WidePacking {
    using Word = std::uint64_t;
    static constexpr int kChannelBits = 17;  // 514 hits of 255 fit in 17 bits
    static constexpr int kHitsShift = 3 * kChannelBits;
    static constexpr std::uint64_t kSpillHits = 514;
    static constexpr unsigned kUnit = 1;  // a channel's step
};

struct NarrowPacking {
    using Word = std::uint64_t;
    static constexpr int kChannelBits = 16;  // 21845 hits of 3 fit in 16 bits
    static constexpr int kHitsShift = 3 * kChannelBits;
    static constexpr std::uint64_t kSpillHits = 21845;
    static constexpr unsigned kUnit = 85;
};

// A cell's exact totals.
struct DensityTotals {
    std::uint64_t hits = 0, red = 0, green = 0, blue = 0;
};

template <typename P>
inline typename P::Word PackColour(const platform::Rgb& c)
{
    using W = typename P::Word;
    return W{1} << P::kHitsShift | W(c.r / P::kUnit) << (2 * P::kChannelBits) |
           W(c.g / P::kUnit) << P::kChannelBits | W(c.b / P::kUnit);
}

template <typename P>
inline DensityTotals Unpack(typename P::Word w)
{
    constexpr typename P::Word mask = (typename P::Word{1} << P::kChannelBits) - 1;
    return DensityTotals{std::uint64_t(w >> P::kHitsShift), std::uint64_t((w >> (2 * P::kChannelBits)) & mask) * P::kUnit,
                         std::uint64_t((w >> P::kChannelBits) & mask) * P::kUnit, std::uint64_t(w & mask) * P::kUnit};
}

// The totals of the cells that spilled, in tiles of neighbouring cells,
// each tile made when a cell of it first spills: only where the points are
// dense, and a spill is one add in place, in any order. The scratch cell's
// spills are dropped.
class DensitySpills {
public:
    explicit DensitySpills(std::size_t cells);

    // Out of line: inlined, its rare work made the loop around AddHit
    // slower.
    template <typename P>
    [[gnu::noinline, gnu::cold]] void Spill(std::uint32_t cell, typename P::Word w)
    {
        Add(cell, Unpack<P>(w));
    }

    void Add(std::size_t cell, const DensityTotals& t);
    void Add(const DensitySpills& other);
    // A cell's spilled totals, or null where it has none.
    const DensityTotals* Find(std::size_t cell) const;
    // Calls f(cell, totals) for every cell of every tile made.
    template <typename F>
    void ForEach(const F& f) const
    {
        for (std::size_t t = 0; t < tiles_.size(); ++t)
            if (tiles_[t])
                for (std::size_t i = 0; i < kTileCells; ++i)
                    f((t << kTileShift) + i, tiles_[t][i]);
    }
    bool Empty() const;
    // Cells of a tile: threads that count disjoint runs of whole tiles may
    // spill into one DensitySpills at once.
    static constexpr int kTileShift = 12;

private:
    static constexpr std::size_t kTileCells = std::size_t{1} << kTileShift;
    std::size_t cells_;
    std::vector<std::unique_ptr<DensityTotals[]>> tiles_;
};

// Adds one point of the given colour word to cell, spilling the word into
// spills when its hits reach kSpillHits.
template <typename P>
[[gnu::always_inline]] inline void AddHit(typename P::Word* __restrict words, std::uint32_t cell,
                                          typename P::Word colour, DensitySpills& spills)
{
    typename P::Word v = words[cell] + colour;
    // The hits are the word's top field, so a word holds kSpillHits or
    // more exactly when it is at least kSpillHits in that field.
    if (__builtin_expect(v >= (typename P::Word(P::kSpillHits) << P::kHitsShift), 0)) {
        spills.Spill<P>(cell, v);
        v = 0;
    }
    words[cell] = v;
}

}  // namespace engine
