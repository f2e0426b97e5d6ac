// A backend without a window: the frame buffer is written as an indexed PNG
// when graphics are closed. A regular file (or the file a symbolic link
// points at) is replaced whole: the picture goes to a temporary file beside
// it and is renamed over it only when complete, so a failed write never
// leaves a partial file. Anything else (a device such as /dev/null, a FIFO,
// a socket, standard output as "-") is written straight through, for
// renaming a file over it would put a plain file in its place.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/picture_file.hpp"
#include "platform/png_encode.hpp"
#include "platform/processors.hpp"
#include "platform/signals.hpp"

namespace platform {

namespace {

std::string Reason(int error)
{
    return std::strerror(error);
}

// Writes the frame as a 4-bit indexed PNG with the default palette; returns
// an empty string or the reason for a failure. The rows are compressed on
// the given number of threads, 0 for every processor (png_encode.cpp).
std::string WritePng(std::FILE* file, const FrameBuffer& frame,
                     const std::vector<std::pair<std::string, std::string>>& text, int threads)
{
    return EncodePng(file, frame, text, threads > 0 ? threads : ProcessorsAvailable());
}

// The temporary file a signal must remove when it ends the program at once.
// Written by the backend on the program's thread, armed only once the name
// is complete; read by the signal handler.
struct SignalTemp {
    std::atomic<bool> armed{false};
    int folder = -1;
    char name[16] = {};
} signalTemp;

void RemoveTempOnSignal()
{
    if (signalTemp.armed.load())
        unlinkat(signalTemp.folder, signalTemp.name, 0);
}

// Splits a path into its folder and its last name.
void Split(const std::string& path, std::string& folder, std::string& name)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = std::string(1, '.');
        name = path;
        return;
    }
    folder = path.substr(0, slash == 0 ? 1 : slash);  // "/" for a name in the root
    name = path.substr(slash + 1);
}

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one path

// Follows symbolic links from the path to the name that is written: the
// file a link points at is replaced, not the link. A dangling link is
// written through, creating the file it names, as the shell's > does.
// Returns 0 or the reason it cannot; whatever else is wrong with the path
// is found when it is opened.
int Resolve(std::string path, std::string& resolved)
{
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            resolved = path;
            return 0;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target);
        if (length < 0)
            return errno;
        if (length == 0 || static_cast<std::size_t>(length) == sizeof target)
            return ENAMETOOLONG;
        std::string next(target, static_cast<std::size_t>(length));
        if (next.front() != '/') {
            std::string folder, name;
            Split(path, folder, name);
            next = folder + "/" + next;
        }
        path = next;
    }
    return ELOOP;
}

// A name for the temporary file: short, so that it fits in any folder that
// holds the target's name (a name of 255 bytes leaves no room for a
// suffix), and hidden, so that a listing shows the picture only when it is
// complete. O_EXCL makes it safe; the mixing only makes a clash unlikely.
std::string TempName(int attempt)
{
    std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(attempt);
    x += 0x9e3779b97f4a7c15u;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
    x ^= x >> 31;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".wm";
    for (int i = 0; i < 6; ++i, x /= 36)
        name += kLetters[x % 36];
    return name;
}

class PngBackend final : public Backend {
public:
    bool Open(const GraphicsOptions& options, std::string& error) override
    {
        path_ = options.output;
        text_ = options.pngText;
        threads_ = options.threads;
        // Everything that can be found out now is, so that an unwritable
        // place is reported before a long picture is drawn, not after.
        if (const int failure = Prepare(); failure != 0) {
            error = "cannot write " + Shown() + ": " + Reason(failure);
            Discard();
            return false;
        }
        return true;
    }

    void Present(const FrameBuffer&) override {}

    void SetTitle(const std::string& title) override { title_ = title; }

    void PumpEvents(int waitMs) override
    {
        if (waitMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }

    bool Close(const FrameBuffer& frame, bool keep, std::string& error) override
    {
        std::string failure;
        if (keep) {
            // Writing looks at no keyboard: a signal now ends the program at
            // once, removing the temporary file.
            EndAtOnceOnSignal(true);
            failure = Write(frame);
            EndAtOnceOnSignal(false);
        }
        Discard();
        if (failure.empty())
            return true;
        error = "cannot write " + Shown() + ": " + failure;
        return false;
    }

    ~PngBackend() override { Discard(); }

private:
    std::string Shown() const { return path_ == "-" ? "standard output" : path_; }

    // Finds what the picture goes to and makes ready to write it there;
    // returns 0 or the reason it cannot.
    int Prepare()
    {
        if (path_ == "-") {
            fd_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
            straight_ = true;
            return fd_ < 0 ? errno : 0;
        }
        std::string target;
        if (const int failure = Resolve(path_, target); failure != 0)
            return failure;
        struct stat info {};
        const bool exists = stat(target.c_str(), &info) == 0;
        if (!exists && errno != ENOENT)
            return errno;
        if (exists && S_ISDIR(info.st_mode))
            return EISDIR;
        if (exists && !S_ISREG(info.st_mode))
            return PrepareStraight(target, info);
        std::string folder;
        Split(target, folder, name_);
        if (name_.empty())
            return EISDIR;
        // The rename goes through the folder opened now, so that the picture
        // lands beside its temporary file even if the folder is renamed or
        // moved while the picture is drawn.
        folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0)
            return errno;
        // Replacing takes only the folder's permission; a file the user may
        // not write is refused all the same, as writing into it would be.
        if (exists && faccessat(folder_, name_.c_str(), W_OK, AT_EACCESS) != 0)
            return errno;
        // In a folder with the sticky bit, such as /tmp, only the owner of a
        // file or of the folder may rename over the file: that is better
        // said now than after the picture is drawn.
        struct stat folderInfo {};
        if (exists && geteuid() != 0 && fstat(folder_, &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) != 0 &&
            info.st_uid != geteuid() && folderInfo.st_uid != geteuid())
            return EPERM;
        // A signal that came between making the file and arming its
        // removal would leave the file behind: it waits until both are done.
        const EndingSignalsHeld held;
        for (int attempt = 0; fd_ < 0; ++attempt) {
            temp_ = TempName(attempt);
            fd_ = openat(folder_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
                temp_.clear();
                return errno;
            }
        }
        signalTemp.folder = folder_;
        std::memcpy(signalTemp.name, temp_.c_str(), temp_.size() + 1);
        signalTemp.armed.store(true);
        SetSignalCleanUp(RemoveTempOnSignal);
        return 0;
    }

    int PrepareStraight(const std::string& target, const struct stat& info)
    {
        straight_ = true;
        if (S_ISFIFO(info.st_mode)) {
            // Opening a FIFO waits for its reader, which may come only for
            // the finished picture: that wait is left for the write.
            fifo_ = target;
            return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 ? errno : 0;
        }
        if (S_ISSOCK(info.st_mode)) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (target.size() >= sizeof address.sun_path)
                return ENAMETOOLONG;
            std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
            fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd_ < 0 || connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                return errno;
            return 0;
        }
        fd_ = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        return fd_ < 0 ? errno : 0;
    }

    // Writes the picture; returns an empty string or the reason for a failure.
    std::string Write(const FrameBuffer& frame)
    {
        if (!fifo_.empty()) {
            fd_ = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0)
                return Reason(errno);
        }
        std::FILE* file = fdopen(fd_, "wb");
        if (file == nullptr)
            return Reason(errno);
        fd_ = -1;
        errno = 0;
        auto text = text_;
        if (!title_.empty())
            text.insert(text.begin(), {"Title", title_});
        const RgbFrame* rgb = RgbPicture();
        std::string failure = rgb != nullptr
                                  ? EncodeRgbPng(file, *rgb, text, threads_ > 0 ? threads_ : ProcessorsAvailable())
                                  : WritePng(file, frame, text, threads_);
        if (failure.empty() && std::fflush(file) != 0)
            failure = Reason(errno);
        if (failure.empty() && !straight_)
            failure = TakePlace(fileno(file));
        if (std::fclose(file) != 0 && failure.empty())
            failure = Reason(errno);
        if (failure.empty() && !straight_) {
            if (renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0)
                return Reason(errno);
            signalTemp.armed.store(false);
            temp_.clear();
        }
        return failure;
    }

    // Makes the temporary file ready to take the target's place: the mode
    // of the file it replaces and, where the program may give it (as root),
    // its owner; a new file gets the usual permissions. Then it is synced,
    // so that the rename never puts an empty file in place.
    std::string TakePlace(int fd)
    {
        struct stat old {};
        mode_t mode = 0;
        if (fstatat(folder_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
            if (geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0)
                return Reason(errno);
            mode = old.st_mode & 07777;
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        if (fchmod(fd, mode) != 0 || fsync(fd) != 0)
            return Reason(errno);
        return {};
    }

    void Discard()
    {
        // The file goes before its removal on a signal is disarmed, so that
        // a signal in between still removes it (or finds it gone).
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        if (!temp_.empty())
            unlinkat(folder_, temp_.c_str(), 0);
        SetSignalCleanUp(nullptr);
        signalTemp.armed.store(false);
        temp_.clear();
        if (folder_ >= 0)
            close(folder_);
        folder_ = -1;
    }

    std::string path_;   // as the user gave it
    std::string name_;   // the name replaced in folder_, links followed
    std::string temp_;   // the temporary file in folder_, while there is one
    std::string fifo_;   // a FIFO, opened only to write
    std::string title_;
    int folder_ = -1;
    int fd_ = -1;
    int threads_ = 0;
    bool straight_ = false;  // written straight through, no temporary file
    std::vector<std::pair<std::string, std::string>> text_;
};

std::unique_ptr<Backend> CreatePngBackend()
{
    return std::make_unique<PngBackend>();
}

}  // namespace

const Driver kFileDriver = {"file", CreatePngBackend};

namespace {

std::string WriteNewFile(const std::string& path, const std::function<std::string(std::FILE*)>& write)
{
    // The picture goes to a hidden temporary file beside its name, which it
    // then gets as a second name: link refuses to replace a file, so a
    // picture saved while exploring never replaces another, and no one
    // looking at the folder sees half a picture.
    std::string folder, name;
    Split(path, folder, name);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/" + TempName(attempt);
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Reason(errno);
    }
    if (fd < 0)
        return Reason(EEXIST);
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temp.c_str());
        return Reason(error);
    }
    errno = 0;
    std::string failure = write(file);
    if (std::fclose(file) != 0 && failure.empty())
        failure = Reason(errno);
    if (failure.empty() && link(temp.c_str(), path.c_str()) != 0) {
        // A file system without hard links: a rename that looks first.
        struct stat existing {};
        if (errno == EEXIST || lstat(path.c_str(), &existing) == 0)
            failure = Reason(EEXIST);
        else if (std::rename(temp.c_str(), path.c_str()) != 0)
            failure = Reason(errno);
    }
    unlink(temp.c_str());
    return failure;
}

}  // namespace

std::string WritePictureFile(const std::string& path, const FrameBuffer& frame,
                             const std::vector<std::pair<std::string, std::string>>& text)
{
    return WriteNewFile(path, [&](std::FILE* file) { return WritePng(file, frame, text, 0); });
}

std::string WritePictureFile(const std::string& path, const RgbFrame& picture,
                             const std::vector<std::pair<std::string, std::string>>& text)
{
    return WriteNewFile(path, [&](std::FILE* file) { return EncodeRgbPng(file, picture, text, ProcessorsAvailable()); });
}

}  // namespace platform
