#include "engine/layers.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "engine/crew.hpp"
#include "engine/sweeps.hpp"

namespace engine {

namespace {

// Frames whose layer, a word a pixel, takes no more than this are drawn in
// layers.
constexpr std::size_t kLayerBytes = std::size_t{4} << 20;

// A layer's word holds the sweep above the colour, so drawings of this many
// sweeps or more are not drawn in layers.
constexpr std::int64_t kLayerSweeps = std::int64_t{1} << (32 - kLayerColourBits);

// Memory for the layers, left as the system gives it: each thread clears
// its own layer.
struct LayerBlock {
    std::uint32_t* words;
    std::size_t bytes;

    explicit LayerBlock(std::size_t bytes_)
        : words(static_cast<std::uint32_t*>(platform::AllocateFrameMemory(bytes_))), bytes(bytes_)
    {
    }
    ~LayerBlock() { platform::FreeFrameMemory(words, bytes); }
    LayerBlock(const LayerBlock&) = delete;
    LayerBlock& operator=(const LayerBlock&) = delete;
};

}  // namespace

bool DrawnInLayers(std::int64_t limit)
{
    return platform::screen.ScratchIndex() * sizeof(std::uint32_t) <= kLayerBytes && limit < kLayerSweeps;
}

bool RunInLayers(int threads, std::int64_t limit, int n, const std::function<bool(std::int64_t)>& tick)
{
    // The layers are one block, asked for here so that memory which cannot
    // be had fails before any thread starts, and each thread clears its own
    // layer: the system gives a page out when it is first written, and the
    // threads then wait for their pages side by side instead of this thread
    // for all of them. A cache line between layers keeps a layer's scratch
    // word, which every point off the screen writes, off the next thread's
    // lines.
    const std::size_t pixels = platform::screen.pixels.size();
    constexpr std::size_t kLineWords = 64 / sizeof(std::uint32_t);
    const std::size_t stride = (pixels + kLineWords - 1) / kLineWords * kLineWords + kLineWords;
    const std::size_t bytes = stride * static_cast<std::size_t>(threads) * sizeof(std::uint32_t);
    const LayerBlock block(bytes);
    const auto layer = [&](int t) { return block.words + stride * static_cast<std::size_t>(t); };
    struct Layer {
        std::unique_ptr<Drawing> drawing;
        std::atomic<std::int64_t> points{0};
    };
    std::vector<Layer> layers(threads);
    for (int t = 0; t < threads; ++t) {
        const int first = 1 + static_cast<int>(std::int64_t{n} * t / threads);
        const int count = static_cast<int>(std::int64_t{n} * (t + 1) / threads) - first + 1;
        layers[t].drawing = std::make_unique<Drawing>(first, count, nullptr, layer(t));
    }
    const DrawSweepsFunction drawSweeps = DrawSweepsFor(currentMap, Target::Layer);
    Crew crew;
    constexpr std::int64_t kBlock = 1024;  // sweeps between looks at the stop
    const auto draw = [&](int t) {
        Layer& me = layers[t];
        std::fill(layer(t), layer(t) + pixels, 0u);
        for (std::int64_t k = 1; k <= limit && !crew.Stopped(); k += kBlock) {
            const std::int64_t last = drawSweeps(*me.drawing, k, std::min(limit, k + kBlock - 1), nullptr);
            me.points.store(last * me.drawing->count, std::memory_order_relaxed);
        }
    };
    const auto drawn = [&] {
        std::int64_t points = 0;
        for (const Layer& layer : layers)
            points += layer.points.load(std::memory_order_relaxed);
        return points;
    };
    crew.Run(threads, draw, tick, drawn, [] {});
    for (Layer& layer : layers)
        layer.drawing.reset();  // the orbits' points go back to orbitX and orbitY
    if (crew.Stopped())
        return false;

    // Each pixel takes the colour of its last write in the order sweep by
    // sweep, orbit by orbit: the latest sweep wins, and within one sweep the
    // layer of the later orbits. A pixel no orbit drew keeps what it had.
    const std::size_t onScreen = platform::screen.ScratchIndex();
    constexpr std::uint32_t kColour = (std::uint32_t{1} << kLayerColourBits) - 1;
    const auto merge = [&](int t) {
        const std::size_t begin = onScreen * t / threads, end = onScreen * (t + 1) / threads;
        std::uint8_t* __restrict out = platform::screen.pixels.data();
        for (std::size_t p = begin; p < end; ++p) {
            std::uint32_t latest = 0;
            std::uint32_t colour = out[p];
            for (int l = 0; l < threads; ++l) {
                const std::uint32_t word = layer(l)[p];
                const std::uint32_t sweep = word & ~kColour;
                if (sweep != 0 && sweep >= latest) {
                    latest = sweep;
                    colour = word & kColour;
                }
            }
            out[p] = static_cast<std::uint8_t>(colour);
        }
    };
    crew.Run(threads, merge);
    return true;
}

}  // namespace engine
