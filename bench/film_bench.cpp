// A film's costs: the real binary drawing 300 frames of 1 A 8 20 --sweeps
// 3000 (or the sweeps given) at 640x480, a from 1.0 to 1.4, into a GIF on one thread and on every
// processor (whole process, best of five); the same frames drawn alone, by
// as many processes drawing with the engine and encoding nothing; one
// frame's GIF encoding; and the peak resident memory of a film of 300 and
// of 3000 frames (the largest of the program and its frames' processes, as
// wait4 reports it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "control/film_moves.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/threaded.hpp"
#include "platform/gif_encode.hpp"
#include "platform/graphics_memory.hpp"
#include "platform/processors.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 300;
int sweeps = 3000;  // a frame's, from the command line

struct Run {
    double seconds;
    long peakKb;
};

Run RunBinary(int threads, int frames, const std::string& output)
{
    const std::vector<std::string> args = {WHORLMAP_BINARY, "1", "1.0", "8", "20", "--sweeps", std::to_string(sweeps),
                                           "--film", "a=1.0:1.4", "--frames", std::to_string(frames), "--threads",
                                           std::to_string(threads), "--quiet", "--output", output};
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "film_bench: the film failed\n");
        std::exit(1);
    }
    return {seconds, usage.ru_maxrss};
}

void DrawFrame(int k)
{
    control::FilmMoves moves;
    moves.a = {{1.0, 1.4}};
    const control::FrameValues values = control::ValuesAt(moves, {1.0, 8.0, {}}, control::FrameTime(k, kFrames, false));
    engine::SetUpPicture(engine::mapTable[1].map, values.a, values.radius, 20);
    engine::iterationLimit = sweeps;
    engine::sweepsPerSecond = 0;
    platform::ClearDevice();
    engine::RunOrbitsThreaded(1, nullptr);
}

// The film's frames drawn by `processes` processes, one frame each at a
// time as the film deals them out, nothing encoded or sent.
double DrawAlone(int processes)
{
    const auto start = Clock::now();
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int k = p; k < kFrames; k += processes)
                DrawFrame(k);
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (const pid_t pid : pids)
        waitpid(pid, nullptr, 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename F>
double Best(int times, const F& f)
{
    double best = 1e300;
    for (int i = 0; i < times; ++i)
        best = std::min(best, f());
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1)
        sweeps = std::atoi(argv[1]);
    if (!platform::memory::Open(640, 480))
        return 1;
    const int all = platform::ProcessorsAvailable();
    char folder[] = "/tmp/film_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    const std::string output = std::string(folder) + "/film.gif";

    const double one = Best(5, [&] { return RunBinary(1, kFrames, output).seconds; });
    const double every = Best(5, [&] { return RunBinary(all, kFrames, output).seconds; });
    const double aloneOne = Best(5, [] { return DrawAlone(1); });
    const double aloneEvery = Best(5, [&] { return DrawAlone(all); });
    DrawFrame(kFrames / 2);
    const double gif = Best(5, [] {
        const auto start = Clock::now();
        for (int i = 0; i < 20; ++i)
            platform::GifFrame(platform::screen, 4);
        return std::chrono::duration<double>(Clock::now() - start).count() / 20;
    });
    const long peakShort = RunBinary(all, kFrames, output).peakKb;
    const long peakLong = RunBinary(all, 10 * kFrames, output).peakKb;
    std::remove(output.c_str());
    rmdir(folder);

    std::printf("300 frames of 1 A 8 20 --sweeps %d at 640x480, a from 1.0 to 1.4, into a GIF\n", sweeps);
    std::printf("| | 1 thread | %d threads | ratio |\n|---|---|---|---|\n", all);
    std::printf("| whole film (process) | %.3f s | %.3f s | %.1fx |\n", one, every, one / every);
    std::printf("| its frames drawn alone | %.3f s | %.3f s | %.1fx |\n", aloneOne, aloneEvery, aloneOne / aloneEvery);
    std::printf("| film / drawing alone | %.1fx | %.1fx | |\n", one / aloneOne, every / aloneEvery);
    std::printf("one frame's drawing %.2f ms, its GIF encoding (giflib) %.2f ms\n", 1e3 * aloneOne / kFrames, 1e3 * gif);
    std::printf("peak resident memory, %d threads: %ld KB for %d frames, %ld KB for %d frames\n", all, peakShort,
                kFrames, peakLong, 10 * kFrames);
    return 0;
}
