#include "control/density_picture.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/chaos.hpp"
#include "control/exits.hpp"
#include "control/options.hpp"
#include "control/progress.hpp"
#include "engine/chaos_marks.hpp"
#include "engine/colour_maps.hpp"
#include "engine/density.hpp"
#include "engine/orbits.hpp"
#include "engine/pacer.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/npy_write.hpp"
#include "platform/processors.hpp"

namespace control {

namespace {

std::string Megabytes(std::uint64_t bytes)
{
    return std::to_string((bytes + 999999) / 1000000) + " MB";
}

// The counts for the picture, or the one line that says how much memory
// they and the finished picture need.
std::unique_ptr<engine::DensityCounts> MakeCounts(int supersample, int depth, bool narrow, int threads)
{
    const int width = platform::screen.width, height = platform::screen.height;
    const std::optional<std::size_t> counts = engine::DensityCounts::BytesFor(width, height, supersample, narrow);
    const std::uint64_t picture = std::uint64_t(width) * height * 3 * (depth / 8);
    const std::string size = std::to_string(width) + "x" + std::to_string(height) +
                             (supersample > 1 ? " at supersample " + std::to_string(supersample) : "");
    const std::uint64_t cells = std::uint64_t(width) * height * supersample * supersample;
    const std::uint64_t needed =
        cells * (narrow ? sizeof(engine::NarrowPacking::Word) : sizeof(engine::WidePacking::Word)) + picture;
    const std::uint64_t memory = platform::PhysicalMemory();
    const std::string line = "whorlmap: a density picture of " + size + " needs " + Megabytes(needed) +
                             " of memory for its counts and picture, which cannot be had";
    if (!counts || (memory != 0 && needed > memory))
        Fail({line});
    try {
        return std::make_unique<engine::DensityCounts>(width, height, supersample, narrow, threads);
    } catch (const std::bad_alloc&) {
        Fail({line});
    }
}

// The folder the counts go to must be there before the picture is drawn.
void CheckCountsFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        Fail({"whorlmap: cannot write " + Printable(path) + ": " +
              (stat(folder.c_str(), &info) != 0 ? std::strerror(errno) : "its folder is not a folder")});
}

engine::DensityColours ColoursFor(const DensityOptions& options)
{
    return options.colours.empty() ? engine::PaletteColours()
                                   : engine::MapColours(*engine::FindColourMap(options.colours),
                                                        engine::nOrbits);
}

// The counts go into their file beside the picture's, when the picture is
// written: the two are kept together or not at all.
void WriteCountsBeside(const std::string& path, std::shared_ptr<const engine::DensityCounts> counts)
{
    platform::SetFileBeside(path, [counts](std::FILE* file) {
        return platform::WriteNpyUint32(file, counts->Height(), counts->Width(),
                                        [&](int y, std::uint32_t* out) { counts->CountsRow(y, out); });
    });
}

}  // namespace

engine::DensityColours OrbitColours(const DensityOptions& options, const ChaosFigures* byExponent)
{
    if (byExponent == nullptr)
        return ColoursFor(options);
    // Indexed by orbit number, as the engine's own colours are.
    engine::DensityColours colours{std::vector<platform::Rgb>(engine::MaxOrbits + 1, platform::Rgb{0, 0, 0}), false};
    for (std::size_t i = 0; i < byExponent->orbits.size(); ++i)
        colours.rgb[i + 1] = engine::ExponentRgb(byExponent->orbits[i].exponent, byExponent->top);
    return colours;
}

void DrawDensityPicture(const CommandLine& line, const engine::DensityColours& colours)
{
    const DensityOptions& options = line.density;
    if (!options.counts.empty())
        CheckCountsFolder(options.counts);
    const int supersample = options.supersample.value_or(1);
    const int depth = options.depth.value_or(8);
    const engine::ToneCurve tone{options.gamma, options.brightness, options.background};
    const std::int64_t sweeps = std::max<std::int32_t>(engine::iterationLimit, 0);
    const std::int64_t points = sweeps * std::max<int>(engine::nOrbits, 0);
    const int available = platform::ProcessorsAvailable();

    if (line.Headless()) {
        // As for the default picture: a thread for every 4,000,000 points,
        // since each costs its start and, on a small screen, a copy of the
        // counts to add up.
        const int threads =
            line.threads.value_or(static_cast<int>(std::clamp<std::int64_t>(points / 4000000, 1, available)));
        std::unique_ptr<engine::DensityCounts> counts = MakeCounts(supersample, depth, colours.narrow, threads);
        engine::SeedOrbits();
        Progress progress(points, !line.quiet);
        engine::DrawDensity(*counts, 1, sweeps, threads, colours, [&](std::int64_t done) {
            progress.Show(done);
            return !platform::KeyWaiting();
        });
        platform::RgbFrame picture;
        engine::FinishDensity(*counts, tone, depth, threads, picture);
        platform::ShowRgbPicture(std::move(picture));
        if (!options.counts.empty())
            WriteCountsBeside(options.counts, std::move(counts));
        return;
    }

    // In the window: sweeps in chunks of about a tenth of a second, the
    // picture finished and shown after each, so that its light grows as it
    // draws. A paced picture waits before each chunk until its first sweep
    // is due, asleep but for a look at the keys every few milliseconds.
    DensityDrawing drawing(options, colours, line.threads.value_or(available));
    const std::int32_t pace = line.speed.value_or(0);
    DensityPieces pieces(pace);
    engine::Pacer pacer(pace);
    while (drawing.Done() < sweeps) {
        if (pacer.Paced()) {
            pacer.BeforeSweep(drawing.Done() + 1);
            if (platform::KeyWaiting())
                return;
        }
        const auto start = std::chrono::steady_clock::now();
        drawing.DrawTo(std::min(sweeps, drawing.Done() + pieces.Next()));
        drawing.Show();
        platform::PresentNow();
        if (platform::KeyWaiting())
            return;
        pieces.Took(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

std::int64_t DensityPieces::Next() const
{
    if (pace_ <= 0)
        return sweeps_;
    const double paced = static_cast<double>(pace_) * Wanted();
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(paced), 1, sweeps_);
}

double DensityPieces::Wanted() const
{
    constexpr double kPieceSeconds = 0.1;
    constexpr double kFixedShare = 4;
    return std::max(kPieceSeconds, kFixedShare * fixed_);
}

void DensityPieces::Took(double seconds)
{
    const std::int64_t took = Next();
    seconds = std::max(seconds, 1e-4);
    fixed_ = fixed_ < 0.0 ? seconds : std::min(fixed_, seconds);
    const double next = static_cast<double>(took) * Wanted() / seconds;
    sweeps_ = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::min(next, 4e18)), 1, 2 * took);
}

DensityDrawing::DensityDrawing(const DensityOptions& options, engine::DensityColours colours, int threads)
    : colours_(std::move(colours)), tone_{options.gamma, options.brightness, options.background},
      depth_(options.depth.value_or(8)), threads_(threads),
      counts_(MakeCounts(options.supersample.value_or(1), depth_, colours_.narrow, threads))
{
    engine::SeedOrbits();
}

bool DensityDrawing::DrawTo(std::int64_t last, const std::function<bool(std::int64_t points)>& tick)
{
    if (last <= done_)
        return true;
    // A small piece (a paced picture's sweep, the first pieces of any) is
    // drawn on as few threads as its points need, as a headless picture
    // is: starting every processor's thread for a hundred points cost a
    // paced window most of a core.
    const std::int64_t points = (last - done_) * std::max<int>(engine::nOrbits, 0);
    const int threads = static_cast<int>(std::clamp<std::int64_t>(points / 4000000, 1, threads_));
    if (!engine::DrawDensity(*counts_, done_ + 1, last, threads, colours_, tick))
        return false;
    done_ = last;
    return true;
}

void DensityDrawing::Show()
{
    // Finishing costs a few operations a cell: a thread for every 256K
    // cells, so that a small window's picture is finished where it is.
    const std::int64_t cells = static_cast<std::int64_t>(counts_->Cells());
    const int threads = static_cast<int>(std::clamp<std::int64_t>(cells >> 18, 1, threads_));
    platform::RgbFrame picture;
    engine::FinishDensity(*counts_, tone_, depth_, threads, picture);
    platform::ShowRgbPicture(std::move(picture));
}

}  // namespace control
