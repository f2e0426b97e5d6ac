// A film's costs: the real binary drawing 300 frames of 1 A 8 20 --sweeps
// 3000 (or the sweeps given) at 640x480, a from 1.0 to 1.4, into a GIF on one thread and on every
// processor (whole process, best of five; and another build's binary,
// when its path follows the sweeps, run in turn with this one's); the same
// frames drawn alone, by as many processes drawing with the engine and
// encoding nothing; where one frame's time goes, on one thread, stage by
// stage (clearing, drawing, the GIF frame, giflib's LZW alone on the frame,
// on a black frame and on a corner of it, the pipe to the program, the
// program's write); and the peak resident memory of a film of 300 and of
// 3000 frames (the largest of the program and its frames' processes, as
// wait4 reports it).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gif_lib.h>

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

// A run on one thread is held to one processor, the last this program may
// use, with the program and its frame's process on it alike: one thread's
// figure is then one core's, whatever else the machine does.
void PinForOneThread(int threads)
{
    cpu_set_t allowed;
    if (threads != 1 || sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    int last = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            last = cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(last, &one);
    sched_setaffinity(0, sizeof one, &one);
}

Run RunBinary(const std::string& binary, int threads, int frames, const std::string& output)
{
    const std::vector<std::string> args = {binary, "1", "1.0", "8", "20", "--sweeps", std::to_string(sweeps),
                                           "--film", "a=1.0:1.4", "--frames", std::to_string(frames), "--threads",
                                           std::to_string(threads), "--quiet", "--output", output};
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Each run writes a new film, as a user's usually does: putting a film
    // over the last run's frees its 10 MB in the rename, a cost of the
    // file system and not of the film.
    std::remove(output.c_str());
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        PinForOneThread(threads);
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

void SetUpFrame(int k)
{
    control::FilmMoves moves;
    moves.a = {{1.0, 1.4}};
    const control::FrameValues values = control::ValuesAt(moves, {1.0, 8.0, {}}, control::FrameTime(k, kFrames, false));
    engine::SetUpPicture(engine::mapTable[1].map, values.a, values.radius, 20);
    engine::iterationLimit = sweeps;
    engine::sweepsPerSecond = 0;
}

void DrawFrame(int k)
{
    SetUpFrame(k);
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
            PinForOneThread(processes);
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

int Discard(GifFileType*, const GifByteType*, int length)
{
    return length;
}

// giflib's LZW alone on the first width x height pixels of the frame, its
// output thrown away: the least that coding a frame of GIF costs.
void BareLzw(const platform::FrameBuffer& frame, int width, int height)
{
    int error = 0;
    GifFileType* gif = EGifOpen(nullptr, Discard, &error);
    GifColorType colours[16] = {};
    ColorMapObject* map = GifMakeMapObject(16, colours);
    EGifPutScreenDesc(gif, frame.width, frame.height, 8, 0, map);
    GifFreeMapObject(map);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* pixels = &frame.pixels[static_cast<std::size_t>(y) * frame.width];
        row.assign(pixels, pixels + width);
        EGifPutLine(gif, row.data(), width);
    }
    EGifCloseFile(gif, &error);
}

// Seconds a frame of each stage, over the film's frames on one thread.
struct Stages {
    double clear = 0, draw = 0, gif = 0, lzw = 0, black = 0, corner = 0, pipe = 0, write = 0;
    double bytes = 0;
};

Stages TimeStages()
{
    Stages s;
    int toChild[2];
    if (pipe(toChild) != 0)
        std::exit(1);
    // What a frame's process sends, read by another process, as the program reads it.
    const pid_t reader = fork();
    if (reader == 0) {
        close(toChild[1]);
        std::vector<char> buffer(1 << 16);
        while (read(toChild[0], buffer.data(), buffer.size()) > 0) {
        }
        _exit(0);
    }
    close(toChild[0]);
    std::FILE* file = std::tmpfile();
    const auto time = [](double& total, const auto& stage) {
        const auto start = Clock::now();
        stage();
        total += std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (int k = 0; k < kFrames; ++k) {
        SetUpFrame(k);
        time(s.clear, [] { platform::ClearDevice(); });
        time(s.draw, [] { engine::RunOrbitsThreaded(1, nullptr); });
        std::string encoded;
        time(s.gif, [&] { encoded = platform::GifFrame(platform::screen, 4); });
        time(s.lzw, [] { BareLzw(platform::screen, platform::screen.width, platform::screen.height); });
        time(s.pipe, [&] {
            for (std::size_t done = 0; done < encoded.size();) {
                const ssize_t n = write(toChild[1], encoded.data() + done, encoded.size() - done);
                if (n <= 0)
                    std::exit(1);
                done += static_cast<std::size_t>(n);
            }
        });
        time(s.write, [&] { std::fwrite(encoded.data(), 1, encoded.size(), file); });
        s.bytes += static_cast<double>(encoded.size());
    }
    std::fclose(file);
    close(toChild[1]);
    waitpid(reader, nullptr, 0);
    platform::ClearDevice();
    time(s.black, [] {
        for (int k = 0; k < kFrames; ++k)
            BareLzw(platform::screen, platform::screen.width, platform::screen.height);
    });
    time(s.corner, [] {
        for (int k = 0; k < kFrames; ++k)
            BareLzw(platform::screen, 64, 48);
    });
    for (double* stage : {&s.clear, &s.draw, &s.gif, &s.lzw, &s.black, &s.corner, &s.pipe, &s.write, &s.bytes})
        *stage /= kFrames;
    return s;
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
    const std::string other = argc > 2 ? argv[2] : "";
    if (!platform::memory::Open(640, 480))
        return 1;
    const int all = platform::ProcessorsAvailable();
    char folder[] = "/tmp/film_bench.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    const std::string output = std::string(folder) + "/film.gif";

    // This build's film and the other's in turn, so that both see the same machine.
    double one = 1e300, every = 1e300, otherOne = 1e300, otherEvery = 1e300;
    for (int i = 0; i < 5; ++i) {
        one = std::min(one, RunBinary(WHORLMAP_BINARY, 1, kFrames, output).seconds);
        if (!other.empty())
            otherOne = std::min(otherOne, RunBinary(other, 1, kFrames, output).seconds);
    }
    for (int i = 0; i < 5; ++i) {
        every = std::min(every, RunBinary(WHORLMAP_BINARY, all, kFrames, output).seconds);
        if (!other.empty())
            otherEvery = std::min(otherEvery, RunBinary(other, all, kFrames, output).seconds);
    }
    const double aloneOne = Best(5, [] { return DrawAlone(1); });
    const double aloneEvery = Best(5, [&] { return DrawAlone(all); });
    const Stages stages = TimeStages();
    const long peakShort = RunBinary(WHORLMAP_BINARY, all, kFrames, output).peakKb;
    const long peakLong = RunBinary(WHORLMAP_BINARY, all, 10 * kFrames, output).peakKb;
    std::remove(output.c_str());
    rmdir(folder);

    std::printf("300 frames of 1 A 8 20 --sweeps %d at 640x480, a from 1.0 to 1.4, into a GIF\n", sweeps);
    std::printf("| | 1 thread | %d threads | ratio |\n|---|---|---|---|\n", all);
    std::printf("| whole film (process) | %.3f s | %.3f s | %.1fx |\n", one, every, one / every);
    if (!other.empty())
        std::printf("| whole film, %s | %.3f s | %.3f s | %.1fx |\n", other.c_str(), otherOne, otherEvery,
                    otherOne / otherEvery);
    std::printf("| its frames drawn alone | %.3f s | %.3f s | %.1fx |\n", aloneOne, aloneEvery, aloneOne / aloneEvery);
    std::printf("| film / drawing alone | %.1fx | %.1fx | |\n", one / aloneOne, every / aloneEvery);
    std::printf("a frame on one thread (ms): clearing %.3f, drawing %.3f, its GIF frame %.3f (%.0f bytes), giflib's "
                "LZW alone %.3f (a black frame %.3f, its 64x48 corner %.4f), the pipe %.3f, the write %.3f\n",
                1e3 * stages.clear, 1e3 * stages.draw, 1e3 * stages.gif, stages.bytes, 1e3 * stages.lzw,
                1e3 * stages.black, 1e3 * stages.corner, 1e3 * stages.pipe, 1e3 * stages.write);
    std::printf("peak resident memory, %d threads: %ld KB for %d frames, %ld KB for %d frames\n", all, peakShort,
                kFrames, peakLong, 10 * kFrames);
    return 0;
}
