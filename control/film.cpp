// A film's frames are drawn by processes of their own, one frame each at a
// time: the engine draws one picture at a time into one screen, and a
// frame of a few thousand sweeps is too small to share between threads,
// so each process draws whole frames on one thread (a film of fewer frames
// than processors gives each frame several). The processes are started
// before anything else runs, hand each frame back encoded as the film
// wants it (a GIF frame, the raw pixels for the video encoder, or nothing
// for a PNG file they wrote themselves) and the program writes the frames
// in order while later ones are drawn; it hands out no frame more than a
// few ahead of the one it writes next, so memory stays at a few frames.
#include "control/film.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "control/chaos.hpp"
#include "control/density_picture.hpp"
#include "control/exits.hpp"
#include "control/explore_view.hpp"
#include "control/film_frame.hpp"
#include "control/film_moves.hpp"
#include "control/formula.hpp"
#include "control/numbers.hpp"
#include "control/progress.hpp"
#include "control/recipe.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/threaded.hpp"
#include "platform/gif_encode.hpp"
#include "platform/graphics.hpp"
#include "platform/picture_file.hpp"
#include "platform/png_read.hpp"
#include "platform/processors.hpp"
#include "platform/signals.hpp"
#include "platform/webm_encode.hpp"

namespace control {

namespace {

std::string Reason(int error)
{
    return std::strerror(error);
}

// What a frame's process makes of its frame for the film: a GIF frame,
// whose LZW code GIF keeps apart, the raw pixels for the video encoder, or
// nothing once it has written the frame's PNG file itself, with its recipe
// as its Title and never over a file that is there.
struct FrameEncoding {
    FilmFormat format = FilmFormat::Gif;
    int delay = 0;  // a GIF frame's, in hundredths of a second
    std::string folder;
    std::vector<std::pair<std::string, std::string>> text;

    std::string Encode(const platform::FrameBuffer& frame, std::int64_t k, const std::string& recipe) const
    {
        if (format == FilmFormat::Gif)
            return platform::GifFrame(frame, delay);
        if (format == FilmFormat::WebM)
            return std::string(frame.pixels.begin(),
                               frame.pixels.begin() + static_cast<std::ptrdiff_t>(frame.ScratchIndex()));
        WriteFrame(frame, k, recipe);
        return {};
    }

    // A true-colour frame (a density picture): the video's frames are 8
    // bits a sample, the high byte of a 16-bit one; a GIF holds none.
    std::string Encode(const platform::RgbFrame& picture, std::int64_t k, const std::string& recipe) const
    {
        if (format == FilmFormat::Gif)
            throw std::runtime_error("a GIF holds the 16 colours, not a true-colour frame");
        if (format == FilmFormat::WebM) {
            if (picture.depth == 8)
                return std::string(picture.bytes.begin(), picture.bytes.end());
            std::string bytes(picture.bytes.size() / 2, '\0');
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<char>(picture.bytes[2 * i]);
            return bytes;
        }
        WriteFrame(picture, k, recipe);
        return {};
    }

private:
    template <typename Picture>
    void WriteFrame(const Picture& picture, std::int64_t k, const std::string& recipe) const
    {
        auto pngText = text;
        pngText.insert(pngText.begin(), {"Title", recipe});
        const std::string name = FrameFileName(folder, k);
        if (std::string failure = platform::WritePictureFile(name, picture, pngText); !failure.empty())
            throw std::runtime_error("cannot write " + Printable(name) + ": " + failure);
    }
};

// How long a GIF frame stays, in the hundredths of a second GIF counts in.
int GifDelay(int fps)
{
    return std::max(1, (200 + fps) / (2 * fps));
}

// Writes a film's encoded frames in order into its file.
class FilmWriter {
public:
    virtual ~FilmWriter() = default;
    virtual void Add(const std::string& encoded) = 0;
    virtual void Finish() = 0;
};

void CheckWritten(std::FILE* file)
{
    if (std::ferror(file))
        throw std::runtime_error(Reason(errno != 0 ? errno : EIO));
}

class GifWriter final : public FilmWriter {
public:
    GifWriter(std::FILE* file, int width, int height) : file_(file) { Write(platform::GifStart(width, height)); }
    void Add(const std::string& encoded) override { Write(encoded); }
    void Finish() override
    {
        Write(std::string(1, platform::kGifEnd));
        if (std::fflush(file_) != 0)
            CheckWritten(file_);
    }

private:
    void Write(const std::string& bytes)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        CheckWritten(file_);
    }

    std::FILE* file_;
};

// Its frames are colour numbers, or with rgb three bytes a pixel.
class WebmWriter final : public FilmWriter {
public:
    WebmWriter(std::FILE* file, int width, int height, int fps, std::int64_t frames, int threads, bool rgb)
        : encoder_(file, width, height, fps, frames, threads), width_(width), height_(height), rgb_(rgb)
    {
    }
    void Add(const std::string& encoded) override
    {
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(encoded.data());
        if (rgb_)
            encoder_.AddRgb(pixels, width_, height_);
        else
            encoder_.Add(pixels, width_, height_);
    }
    void Finish() override { encoder_.Finish(); }

private:
    platform::WebmEncoder encoder_;
    int width_, height_;
    bool rgb_;
};

// Starts the film's bytes on their way to the disk as it is written, so
// that the sync which makes the file safe to take its name at the end finds
// little left to do: the whole of a long film's sync at the end took a
// tenth of a film drawn on every processor. A hint only: a pipe or a
// device has no pages to write and ignores it, and a failed flush leaves
// its error on the file for the next write to report.
class WriteBehind {
public:
    explicit WriteBehind(std::FILE* file) : file_(file) {}

    // A folder's film has no file of its own.
    void After()
    {
        if (file_ == nullptr)
            return;
        const off_t at = ftello(file_);
        if (at < 0 || at - started_ < kStep || std::fflush(file_) != 0)
            return;
        sync_file_range(fileno(file_), started_, at - started_, SYNC_FILE_RANGE_WRITE);
        started_ = at;
    }

private:
    static constexpr off_t kStep = off_t{1} << 20;
    std::FILE* file_;
    off_t started_ = 0;
};

// A folder's frames are written by the processes that draw them.
class FolderWriter final : public FilmWriter {
public:
    void Add(const std::string&) override {}
    void Finish() override {}
};

// The processes that draw the frames. Each reads frame numbers from its
// own pipe and answers each with a Reply and its bytes on another, in the
// order they came; it ends when its pipe closes, or with the program (it is
// killed then). Once Stop is called, each skips the frames it was given
// and not yet begun.
class FrameProcesses {
public:
    enum class Outcome : std::int32_t { Drawn, Failed, Skipped };
    struct Reply {
        std::int64_t frame;
        std::uint64_t length;
        Outcome outcome;  // when failed, the bytes are the reason
    };
    struct Result {
        int process;
        std::int64_t frame;
        Outcome outcome;
        std::string bytes;
    };

    template <typename Draw>
    FrameProcesses(int count, const Draw& draw)
    {
        // One flag that every process sees, set by the program.
        void* shared =
            mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            throw std::runtime_error("cannot start the frames' processes: " + Reason(errno));
        stop_ = new (shared) std::atomic<int>(0);
        const pid_t parent = getpid();
        for (int i = 0; i < count; ++i) {
            int orders[2], replies[2];
            if (pipe(orders) != 0)
                throw std::runtime_error("cannot start the frames' processes: " + Reason(errno));
            if (pipe(replies) != 0) {
                const int error = errno;
                close(orders[0]);
                close(orders[1]);
                throw std::runtime_error("cannot start the frames' processes: " + Reason(error));
            }
            const pid_t pid = fork();
            if (pid < 0) {
                const int error = errno;
                for (int fd : {orders[0], orders[1], replies[0], replies[1]})
                    close(fd);
                throw std::runtime_error("cannot start the frames' processes: " + Reason(error));
            }
            if (pid == 0) {
                close(orders[1]);
                close(replies[0]);
                for (const Process& earlier : processes_) {
                    close(earlier.orders);
                    close(earlier.replies);
                }
                Serve(parent, orders[0], replies[1], *stop_, draw);
            }
            close(orders[0]);
            close(replies[1]);
            processes_.push_back({pid, orders[1], replies[0]});
        }
    }

    FrameProcesses(const FrameProcesses&) = delete;
    FrameProcesses& operator=(const FrameProcesses&) = delete;

    // Closing their pipes ends them once their frame is done.
    ~FrameProcesses()
    {
        for (const Process& process : processes_) {
            close(process.orders);
            close(process.replies);
        }
        for (const Process& process : processes_)
            while (waitpid(process.pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        munmap(stop_, sizeof *stop_);
    }

    int Count() const { return static_cast<int>(processes_.size()); }

    void Stop() { stop_->store(1); }

    void Order(int process, std::int64_t frame)
    {
        if (!WriteAll(processes_[process].orders, &frame, sizeof frame))
            throw std::runtime_error("a frame's process ended before its frame");
    }

    // The next reply of the processes that have a frame; false when a signal
    // came first.
    bool Next(const std::vector<int>& busy, Result& result)
    {
        std::vector<pollfd> fds;
        for (const int process : busy)
            fds.push_back({processes_[process].replies, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                return false;
            throw std::runtime_error("cannot wait for the frames: " + Reason(errno));
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            Reply reply{};
            const int fd = fds[i].fd;
            if (!ReadAll(fd, &reply, sizeof reply))
                throw std::runtime_error("a frame's process ended before its frame");
            result.process = busy[i];
            result.frame = reply.frame;
            result.outcome = reply.outcome;
            result.bytes.resize(reply.length);
            if (!ReadAll(fd, result.bytes.data(), result.bytes.size()))
                throw std::runtime_error("a frame's process ended before its frame");
            return true;
        }
        return false;
    }

private:
    struct Process {
        pid_t pid;
        int orders;   // the program writes frame numbers
        int replies;  // the process writes its frames
    };

    static bool WriteAll(int fd, const void* data, std::size_t length)
    {
        const char* p = static_cast<const char*>(data);
        while (length > 0) {
            const ssize_t written = write(fd, p, length);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            p += written;
            length -= static_cast<std::size_t>(written);
        }
        return true;
    }

    static bool ReadAll(int fd, void* data, std::size_t length)
    {
        char* p = static_cast<char*>(data);
        while (length > 0) {
            const ssize_t got = read(fd, p, length);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            p += got;
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // A frame process's life. It must never return into the program, nor
    // run its clean-ups at exit: the program's objects (the file backend's
    // temporary file among them) are the program's, so it ends with _exit.
    // Signals are the program's to handle; it dies with the program.
    template <typename Draw>
    [[noreturn]] static void Serve(pid_t parent, int orders, int replies, const std::atomic<int>& stop,
                                   const Draw& draw)
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        platform::SetSignalCleanUp(nullptr);
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
            std::signal(signal, SIG_IGN);
        std::signal(SIGPIPE, SIG_DFL);
        for (;;) {
            std::int64_t frame = 0;
            if (!ReadAll(orders, &frame, sizeof frame))
                _exit(0);
            Reply reply{frame, 0, Outcome::Drawn};
            std::string bytes;
            try {
                if (stop.load() != 0)
                    reply.outcome = Outcome::Skipped;
                else
                    bytes = draw(frame);
            } catch (const std::exception& error) {
                reply.outcome = Outcome::Failed;
                bytes = error.what();
            } catch (...) {
                reply.outcome = Outcome::Failed;
                bytes = "a frame could not be drawn";
            }
            reply.length = bytes.size();
            if (!WriteAll(replies, &reply, sizeof reply) || !WriteAll(replies, bytes.data(), bytes.size()))
                _exit(1);
        }
    }

    std::vector<Process> processes_;
    std::atomic<int>* stop_ = nullptr;  // set by the program, read by the processes before each frame
};

// Everything a frame needs, read once from the command line.
struct FilmPlan {
    Picture picture;
    std::string formula;  // --f as written, or empty
    FilmMoves moves;
    std::optional<WorldWindow> view;
    std::vector<StartPoint> orbits;
    std::vector<std::string> orbitTexts;
    PictureChaos chaos;
    DensityOptions density;
    int width = 0, height = 0;
    std::int32_t sweeps = 0;
    std::int64_t frames = 0;
    bool loop = false;
    std::int64_t first = 1, last = 1;  // the frames drawn, 1-based
    int fps = kDefaultFps;
    int threads = 1;
    bool quiet = false;
    FilmFormat format = FilmFormat::Gif;
    std::string folder;
    std::vector<std::pair<std::string, std::string>> pngText;
};

FrameValues ValuesOf(const FilmPlan& plan, std::int64_t k)
{
    return ValuesAt(plan.moves, {plan.picture.a, plan.picture.radius, plan.view},
                    FrameTime(k - 1, plan.frames, plan.loop));
}

std::string RecipeOf(const FilmPlan& plan, const FrameValues& values)
{
    return FrameRecipe(plan.picture.fNum, values.a, values.radius, plan.picture.nOrbits, plan.formula, values.view,
                       plan.orbitTexts, plan.chaos, plan.density, plan.width, plan.height, plan.sweeps);
}

// Draws frame k into the screen as the command line draws its recipe for a file.
void DrawFrame(const FilmPlan& plan, const FrameValues& values, int threads)
{
    DrawFilmFrame({plan.picture, plan.formula, plan.orbits, plan.chaos, plan.density, plan.sweeps}, values, threads);
}

// What a film's format writes with: into the file, or nothing for a folder.
std::unique_ptr<FilmWriter> MakeWriter(FilmFormat format, std::FILE* file, int width, int height, int fps,
                                       std::int64_t frames, int threads, bool rgb)
{
    if (format == FilmFormat::Gif)
        return std::make_unique<GifWriter>(file, width, height);
    if (format == FilmFormat::WebM)
        return std::make_unique<WebmWriter>(file, width, height, fps, frames, threads, rgb);
    return std::make_unique<FolderWriter>();
}

// Draws the plan's frames on its processes and writes them in order; an
// empty string, or the reason it failed. A signal stops it between frames.
std::string DrawFilm(const FilmPlan& plan, std::FILE* file)
{
    try {
        const std::int64_t count = plan.last - plan.first + 1;
        const int processes = static_cast<int>(std::min<std::int64_t>(plan.threads, count));
        const int threadsAFrame = std::max(1, plan.threads / processes);
        const FrameEncoding encoding{plan.format, GifDelay(plan.fps), plan.folder, plan.pngText};
        FrameProcesses crew(processes, [&](std::int64_t k) {
            const FrameValues values = ValuesOf(plan, k);
            DrawFrame(plan, values, threadsAFrame);
            if (const platform::RgbFrame* picture = platform::RgbPicture())
                return encoding.Encode(*picture, k, RecipeOf(plan, values));
            return encoding.Encode(platform::screen, k, RecipeOf(plan, values));
        });
        // The writer comes after the processes, so that none of them starts
        // with the video encoder's threads and memory.
        const std::unique_ptr<FilmWriter> writer =
            MakeWriter(plan.format, file, plan.width, plan.height, plan.fps, count, plan.threads, plan.density.on);
        // Each process holds a second frame to begin while the program
        // takes its first, so that none waits for the program between
        // frames; three frames a process ahead of the one written next are
        // enough for none to wait while the program writes, and bound what
        // is held.
        constexpr int kHeld = 2;
        const std::int64_t ahead = (kHeld + 1) * std::int64_t{processes};
        Progress progress(count, !plan.quiet, Counting::Frames);
        std::map<std::int64_t, std::string> drawn;
        std::vector<int> held(static_cast<std::size_t>(processes), 0);
        std::vector<int> busy;
        std::int64_t next = plan.first, ordered = plan.first;
        bool stopping = false;
        FrameProcesses::Result result;
        WriteBehind behind(file);
        const auto writeFrame = [&](const std::string& encoded) {
            writer->Add(encoded);
            behind.After();
            ++next;
            progress.Show(next - plan.first);
        };
        while (next <= plan.last) {
            if (!stopping && platform::EndingSignal() != 0) {
                // The frames begun are finished, the others skipped.
                stopping = true;
                crew.Stop();
            }
            while (!stopping && ordered <= plan.last && ordered < next + ahead) {
                const int p = static_cast<int>(std::min_element(held.begin(), held.end()) - held.begin());
                if (held[p] == kHeld)
                    break;
                crew.Order(p, ordered++);
                ++held[p];
            }
            busy.clear();
            for (int p = 0; p < processes; ++p)
                if (held[p] > 0)
                    busy.push_back(p);
            if (busy.empty())
                return {};  // a signal: the frames ordered are done
            if (!crew.Next(busy, result))
                continue;
            --held[result.process];
            if (result.outcome == FrameProcesses::Outcome::Skipped)
                continue;
            if (result.outcome == FrameProcesses::Outcome::Failed)
                return result.bytes;
            // A frame in its turn goes straight out, its buffer kept for the next.
            if (result.frame == next)
                writeFrame(result.bytes);
            else
                drawn[result.frame] = std::move(result.bytes);
            for (auto it = drawn.find(next); it != drawn.end(); it = drawn.find(next)) {
                writeFrame(it->second);
                drawn.erase(it);
            }
        }
        writer->Finish();
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

// A frame of a folder, as the film's frames are written: an indexed PNG in
// the program's palette into frame, or a density picture's RGB PNG into
// rgb, which returns true. Throws when it is neither.
bool ReadFrame(const std::string& name, platform::FrameBuffer& frame, platform::RgbFrame& rgb)
{
    platform::PngPicture picture;
    std::string reason;
    if (platform::ReadPngFile(name, picture, reason) != platform::PngRead::Ok)
        throw std::runtime_error("cannot read " + Printable(name) + ": " + reason);
    if (!picture.indexed && picture.channels == 3) {
        rgb.width = picture.width;
        rgb.height = picture.height;
        rgb.depth = 8 * picture.bytesPerSample;
        rgb.bytes.assign(picture.samples.begin(), picture.samples.end());
        return true;
    }
    bool ours = picture.indexed && picture.palette.size() <= platform::kColours;
    for (std::size_t i = 0; ours && i < picture.palette.size(); ++i) {
        const platform::Rgb& c = picture.palette[i];
        const platform::Rgb& mine = platform::kPalette[i];
        ours = c.r == mine.r && c.g == mine.g && c.b == mine.b;
    }
    for (std::size_t i = 0; ours && i < picture.samples.size(); ++i)
        ours = picture.samples[i] < picture.palette.size();
    if (!ours)
        throw std::runtime_error(Printable(name) + " is no frame of this program's: not in its 16 colours");
    frame.width = picture.width;
    frame.height = picture.height;
    frame.pixels.assign(picture.samples.begin(), picture.samples.end());
    return false;
}

// Writes the folder's frames 1 to count, in order, into the film.
std::string JoinFrames(const std::string& folder, std::int64_t count, FilmFormat format, int fps, int threads,
                       bool quiet, std::FILE* file)
{
    try {
        std::unique_ptr<FilmWriter> writer;
        const FrameEncoding encoding{format, GifDelay(fps), {}, {}};
        platform::FrameBuffer frame;
        platform::RgbFrame rgb;
        int width = 0, height = 0;
        bool trueColour = false;  // the film's frames are density pictures
        Progress progress(count, !quiet, Counting::Frames);
        WriteBehind behind(file);
        for (std::int64_t k = 1; k <= count; ++k) {
            const std::string name = FrameFileName(folder, k);
            const bool isRgb = ReadFrame(name, frame, rgb);
            const int w = isRgb ? rgb.width : frame.width, h = isRgb ? rgb.height : frame.height;
            if (!writer) {
                if (isRgb && format == FilmFormat::Gif)
                    throw std::runtime_error(Printable(name) +
                                             " is in true colour, which a GIF cannot hold: join into FILE.webm");
                width = w;
                height = h;
                trueColour = isRgb;
                writer = MakeWriter(format, file, width, height, fps, count, threads, trueColour);
            } else if (w != width || h != height) {
                throw std::runtime_error(Printable(name) + " is " + std::to_string(w) + "x" + std::to_string(h) +
                                         ", the frames before it " + std::to_string(width) + "x" +
                                         std::to_string(height));
            } else if (isRgb != trueColour) {
                throw std::runtime_error(Printable(name) + (isRgb ? " is in true colour" : " is in the 16 colours") +
                                         ", the frames before it not");
            }
            writer->Add(isRgb ? encoding.Encode(rgb, k, {}) : encoding.Encode(frame, k, {}));
            behind.After();
            progress.Show(k);
        }
        writer->Finish();
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

void MakeFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), 0777) == 0)
        return;
    const int error = errno;
    struct stat info {};
    if (error == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    Fail({"whorlmap: cannot make the folder " + Printable(folder) + ": " + Reason(error == EEXIST ? ENOTDIR : error)});
}

// The first whorlmap-film-NNN.gif (or .webm) here that is not there yet;
// empty when none is free.
std::string FreeFilmName(const char* extension)
{
    for (int n = 1; n <= 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "whorlmap-film-%03d.%s", n, extension);
        struct stat info {};
        if (lstat(name, &info) != 0 && errno == ENOENT)
            return name;
    }
    return {};
}

std::string Ends(double from, double to)
{
    return Shortest(from) + ":" + Shortest(to);
}

std::string WindowText(const WorldWindow& w)
{
    return Shortest(w.x0) + "," + Shortest(w.y0) + "," + Shortest(w.x1) + "," + Shortest(w.y1);
}

}  // namespace

std::string StartExploredFilm(const ExploreView& from, const ExploreView& to, const DensityOptions& density,
                              int width, int height, std::int32_t sweeps)
{
    constexpr int kExploredFrames = 100;
    std::string moves;
    const auto add = [&moves](const std::string& item) { moves += (moves.empty() ? "" : ",") + item; };
    if (!SameBits(from.a, to.a))
        add("a=" + Ends(from.a, to.a));
    if (!SameBits(from.radius, to.radius) && from.radius > 0 && to.radius > 0)
        add("r=" + Ends(from.radius, to.radius));
    if (!SameWindow(from.window, to.window))
        add("view=" + WindowText(from.window) + ":" + WindowText(to.window));
    if (moves.empty())
        return "no film: a, the radius and the view are as they were at f";
    // A density picture's light is no GIF's 16 colours: its film is a WebM.
    const std::optional<std::vector<std::string>> recipe = ShellWords(ViewRecipe(to) + DensityRecipe(density));
    const std::string name = FreeFilmName(density.on ? "webm" : "gif");
    if (!recipe || recipe->empty() || name.empty())
        return "no free name for a film here";
    std::vector<std::string> words(recipe->begin() + 1, recipe->end());
    for (const std::string& word : {std::string("--size"), std::to_string(width) + "x" + std::to_string(height),
                                    std::string("--sweeps"), std::to_string(sweeps), std::string("--film"), moves,
                                    std::string("--frames"), std::to_string(kExploredFrames), std::string("--quiet"),
                                    std::string("--output"), name})
        words.push_back(word);
    std::vector<char*> argv;
    static char program[] = "whorlmap";
    argv.push_back(program);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The film is drawn by a grandchild, which nobody needs to wait for;
    // between the forks and exec only calls that are safe in a child of a
    // program with threads.
    const pid_t child = fork();
    if (child < 0)
        return "cannot start the film: " + Reason(errno);
    if (child == 0) {
        if (fork() == 0) {
            const int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, STDIN_FILENO);
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
            execv("/proc/self/exe", argv.data());
            _exit(127);
        }
        _exit(0);
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return "drawing the film " + name + " (" + std::to_string(kExploredFrames) + " frames)";
}

void RunFilm(const CommandLine& line)
{
    auto plan = std::make_shared<FilmPlan>();
    if (const std::string error = ReadPicture(line.positionals, plan->picture); !error.empty())
        Fail({error});
    if (const std::string error = CheckOrbitCount(plan->picture.nOrbits, line.orbits.size()); !error.empty())
        Fail({error});
    plan->formula = line.formula;
    ParseFilmMoves(line.film, plan->moves);
    plan->view = line.view;
    plan->orbits = line.orbits;
    plan->orbitTexts = line.orbitTexts;
    plan->chaos = line.Chaos();
    plan->density = line.density;
    plan->width = line.graphics.width;
    plan->height = line.graphics.height;
    plan->sweeps = line.sweeps.value_or(kFrameSweeps);
    plan->frames = line.frames.value_or(1);
    plan->loop = line.loop;
    plan->first = line.frameRange ? line.frameRange->first : 1;
    plan->last = line.frameRange ? line.frameRange->second : plan->frames;
    plan->fps = line.fps.value_or(kDefaultFps);
    plan->threads = line.threads.value_or(platform::ProcessorsAvailable());
    plan->quiet = line.quiet;
    plan->pngText = line.graphics.pngText;
    if (line.frameFolder.empty()) {
        plan->format = *FilmFormatOf(line.graphics.output);
        platform::SetPictureWriter([plan](std::FILE* file) { return DrawFilm(*plan, file); });
        return;
    }
    plan->format = FilmFormat::Frames;
    plan->folder = line.frameFolder;
    MakeFolder(plan->folder);
    if (const std::string error = DrawFilm(*plan, nullptr); !error.empty())
        Fail({"whorlmap: " + Printable(error)});
}

void RunJoin(const CommandLine& line)
{
    // The frames are 1 to the last before the first missing number.
    std::int64_t count = 0;
    for (struct stat info {}; count < kMaxFrames && stat(FrameFileName(line.join, count + 1).c_str(), &info) == 0;)
        ++count;
    if (count == 0)
        Fail({"whorlmap: " + Printable(line.join) + " holds no frame-00001.png"});
    const FilmFormat format = *FilmFormatOf(line.graphics.output);
    const int fps = line.fps.value_or(kDefaultFps);
    const int threads = line.threads.value_or(platform::ProcessorsAvailable());
    const bool quiet = line.quiet;
    platform::SetPictureWriter([=, folder = line.join](std::FILE* file) {
        return JoinFrames(folder, count, format, fps, threads, quiet, file);
    });
}

}  // namespace control
