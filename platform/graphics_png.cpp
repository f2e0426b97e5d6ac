// A backend without a window: the frame buffer is written as an indexed PNG
// when graphics are closed. A regular file (or the file a symbolic link
// points at) is replaced whole: the picture goes to a file beside it that
// has no name while it is written (O_TMPFILE), so that nothing is left
// behind however the program ends, and gets the target's name only when
// complete, so a failed write never leaves a partial file. Where the file
// system makes no such file, a hidden named one takes its place, removed
// on every signal that ends the program. What the path opens to decides
// the rest: a device such as /dev/null, a FIFO, a socket, standard output
// as "-" or through /dev/stdout, a deleted file open through /proc, and a
// file mounted over its name are written straight through, for renaming a
// file over them would put a plain file in their place or fail.
#include <algorithm>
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
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/file_names.hpp"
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

// The descriptor of this program's own that is the same pipe or socket as
// info, open for writing, or -1: /dev/stdout and /proc/self/fd/N lead to
// one, which cannot be opened again (a socket) or would wait for a reader
// that may never come (a pipe whose reader has left).
int OwnDescriptor(const struct stat& info)
{
    struct rlimit files {};
    const rlim_t limit = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    const int last = static_cast<int>(std::min<rlim_t>(limit, 4096));
    for (int fd = 0; fd < last; ++fd) {
        struct stat own {};
        if (fstat(fd, &own) != 0 || own.st_dev != info.st_dev || own.st_ino != info.st_ino)
            continue;
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY)
            return fd;
    }
    return -1;
}

// The attributes that decide how a regular file is replaced.
struct Attributes {
    bool appendOnly = false;  // append-only or immutable: neither replaced nor rewritten
    bool mountPoint = false;  // a file mounted over its name: replacing it is refused as busy
};

Attributes AttributesOf(int folder, const std::string& name)
{
    Attributes attributes;
#if defined(STATX_ATTR_MOUNT_ROOT)
    struct statx info {};
    if (statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_MNT_ID, &info) != 0)
        return attributes;
    const auto has = [&](std::uint64_t attribute) {
        return (info.stx_attributes_mask & attribute) != 0 && (info.stx_attributes & attribute) != 0;
    };
    attributes.appendOnly = has(STATX_ATTR_APPEND) || has(STATX_ATTR_IMMUTABLE);
    attributes.mountPoint = has(STATX_ATTR_MOUNT_ROOT);
    // Kernels before 5.8 know no mount root: a mount of its own, different
    // from the folder's, tells the same.
    struct statx folderInfo {};
    if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 && (info.stx_mask & STATX_MNT_ID) != 0 &&
        statx(folder, ".", 0, STATX_MNT_ID, &folderInfo) == 0 && (folderInfo.stx_mask & STATX_MNT_ID) != 0)
        attributes.mountPoint = info.stx_mnt_id != folderInfo.stx_mnt_id;
#else
    (void)folder;
    (void)name;
#endif
    return attributes;
}

// The name under which /proc shows an open descriptor, which links it into
// a folder (linkat with AT_EMPTY_PATH needs a privilege this does not).
std::string DescriptorPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// A file without a name in the folder (the path from the folder
// descriptor), open for writing, that /proc can link into it; -1 where the
// file system makes no such file or there is no /proc to link it through.
int OpenUnnamed(int folder, const char* path, mode_t mode)
{
#if defined(O_TMPFILE)
    const int fd = openat(folder, path, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    struct stat opened {}, linkable {};
    if (fd >= 0 && fstat(fd, &opened) == 0 && stat(DescriptorPath(fd).c_str(), &linkable) == 0 &&
        linkable.st_ino == opened.st_ino && linkable.st_dev == opened.st_dev)
        return fd;
    if (fd >= 0)
        close(fd);
#else
    (void)folder;
    (void)path;
    (void)mode;
#endif
    return -1;
}

// Gives the file without a name a name in the folder; refuses one that is taken.
bool LinkUnnamed(int fd, int folder, const char* name)
{
    return linkat(AT_FDCWD, DescriptorPath(fd).c_str(), folder, name, AT_SYMLINK_FOLLOW) == 0;
}

// A file written beside the picture: to a file beside its name first,
// which takes the name only when Place is called, and is removed when it is
// not. A path that opens to something other than a regular file (a device,
// a FIFO, standard output) is written straight through, as there is no
// file to put in its place.
class BesideFile {
public:
    BesideFile() = default;
    BesideFile(const BesideFile&) = delete;
    BesideFile& operator=(const BesideFile&) = delete;
    ~BesideFile() { Discard(); }

    // Writes the file's content; an empty string or the reason it failed.
    std::string Write(const std::string& path, const FileWriter& writer)
    {
        path_ = path;
        struct stat info {};
        exists_ = stat(path.c_str(), &info) == 0;
        if (!exists_ && errno != ENOENT)
            return Reason(errno);
        if (exists_ && !S_ISREG(info.st_mode))
            return WriteTo(std::fopen(path.c_str(), "wb"), writer);
        // As with the picture, the file a link points at is replaced, not
        // the link: /dev/stdout into a file replaces that file, not
        // /dev/stdout. A file whose links' text does not lead back to it (a
        // deleted file that a descriptor holds) is rewritten where it is.
        std::string target;
        if (const int failure = FollowLinks(path, target); failure != 0)
            return Reason(failure);
        struct stat named {};
        if (exists_ && (stat(target.c_str(), &named) != 0 || named.st_dev != info.st_dev || named.st_ino != info.st_ino))
            return WriteTo(std::fopen(path.c_str(), "wb"), writer);
        path_ = target;
        std::string name;
        SplitPath(target, folder_, name);
        mode_ = info.st_mode & 07777;
        int fd = OpenUnnamed(AT_FDCWD, folder_.c_str(), 0666);
        for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
            temp_ = folder_ + "/" + TempName(attempt);
            fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                temp_.clear();
                if (errno != EEXIST)
                    return Reason(errno);
            }
        }
        if (fd < 0)
            return Reason(EEXIST);
        fd_ = fd;
        std::FILE* file = fdopen(fd_, "wb");
        if (file == nullptr)
            return Reason(errno);
        fd_ = -1;
        return WriteTo(file, writer, true);
    }

    // Gives the file its name, replacing what had it; an empty string or the reason it failed.
    std::string Place()
    {
        if (synced_ < 0)
            return {};
        // A file it replaces keeps its mode, as the picture's does.
        if (exists_ && fchmod(synced_, mode_) != 0)
            return Reason(errno);
        if (temp_.empty()) {
            if (!exists_ && LinkUnnamed(synced_, AT_FDCWD, path_.c_str()))
                return Close();
            for (int attempt = 0; temp_.empty(); ++attempt) {
                temp_ = folder_ + "/" + TempName(attempt);
                if (!LinkUnnamed(synced_, AT_FDCWD, temp_.c_str())) {
                    temp_.clear();
                    if (errno != EEXIST || attempt == 100)
                        return Reason(errno);
                }
            }
        }
        if (std::rename(temp_.c_str(), path_.c_str()) != 0)
            return Reason(errno);
        temp_.clear();
        return Close();
    }

private:
    // Writes and closes the file; one beside the name stays open, synced,
    // for Place to name.
    std::string WriteTo(std::FILE* file, const FileWriter& writer, bool beside = false)
    {
        if (file == nullptr)
            return Reason(errno);
        errno = 0;
        std::string failure = writer(file);
        if (failure.empty() && std::fflush(file) != 0)
            failure = Reason(errno);
        if (failure.empty() && beside) {
            synced_ = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
            if (synced_ < 0 || fsync(synced_) != 0)
                failure = Reason(errno);
        }
        if (std::fclose(file) != 0 && failure.empty())
            failure = Reason(errno);
        return failure;
    }

    std::string Close()
    {
        const int fd = synced_;
        synced_ = -1;
        return close(fd) != 0 ? Reason(errno) : std::string();
    }

    void Discard()
    {
        if (fd_ >= 0)
            close(fd_);
        if (synced_ >= 0)
            close(synced_);
        fd_ = synced_ = -1;
        if (!temp_.empty())
            unlink(temp_.c_str());
        temp_.clear();
    }

    std::string path_;
    std::string folder_;
    std::string temp_;  // the hidden name of the file beside, while it has one
    int fd_ = -1;       // the file beside, until it is a stream
    int synced_ = -1;   // the file beside, written and synced
    bool exists_ = false;
    mode_t mode_ = 0;   // the mode of the file it replaces
};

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

    void SetWriter(FileWriter writer) override { writer_ = std::move(writer); }

    void SetFileBeside(const std::string& path, FileWriter writer) override
    {
        besides_.push_back({path, std::move(writer)});
    }

    void PumpEvents(int waitMs) override
    {
        if (waitMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }

    bool Close(const FrameBuffer& frame, bool keep, std::string& error) override
    {
        std::string failure, besideFailure, besidePath;
        std::vector<BesideFile> beside(besides_.size());
        if (keep) {
            // Writing looks at no keyboard: a signal now ends the program at
            // once, removing the temporary file.
            EndAtOnceOnSignal(true);
            for (std::size_t i = 0; i < besides_.size() && besideFailure.empty(); ++i)
                if (besideFailure = beside[i].Write(besides_[i].path, besides_[i].writer); !besideFailure.empty())
                    besidePath = besides_[i].path;
            if (besideFailure.empty())
                failure = Write(frame);
            // The files beside take their names only once the picture has its own.
            for (std::size_t i = 0; i < besides_.size() && besideFailure.empty() && failure.empty(); ++i)
                if (besideFailure = beside[i].Place(); !besideFailure.empty())
                    besidePath = besides_[i].path;
            EndAtOnceOnSignal(false);
        }
        Discard();
        if (!besideFailure.empty()) {
            error = "cannot write " + besidePath + ": " + besideFailure;
            return false;
        }
        if (failure.empty())
            return true;
        // A reader that went away ends the program as the pipe's signal
        // would, which the program's entry sees.
        if (failure == Reason(EPIPE) && straight_)
            EndAsBySignal(SIGPIPE);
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
        // What the path opens to, every link followed as opening follows
        // it: /proc's links to pipes and deleted files included, whose
        // text names no file.
        struct stat info {};
        const bool exists = stat(path_.c_str(), &info) == 0;
        if (!exists && errno != ENOENT)
            return errno;
        if (exists && S_ISDIR(info.st_mode))
            return EISDIR;
        if (exists && !S_ISREG(info.st_mode))
            return PrepareStraight(path_, info);
        std::string target;
        if (const int failure = FollowLinks(path_, target); failure != 0)
            return failure;
        // A file whose links' text does not lead back to it (a deleted file
        // that a descriptor holds, shown as "NAME (deleted)") has no name to
        // replace: it is rewritten where it is.
        struct stat named {};
        if (exists && (info.st_nlink == 0 || stat(target.c_str(), &named) != 0 || named.st_dev != info.st_dev ||
                       named.st_ino != info.st_ino))
            return PrepareInPlace(path_);
        std::string folder;
        SplitPath(target, folder, name_);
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
        if (exists) {
            // An append-only or immutable file can be neither replaced nor
            // rewritten; a file mounted over its name (as containers mount
            // single files) cannot be replaced, only rewritten in place.
            const Attributes attributes = AttributesOf(folder_, name_);
            if (attributes.appendOnly)
                return EPERM;
            if (attributes.mountPoint)
                return PrepareInPlace(target);
        }
        // In a folder with the sticky bit, such as /tmp, only the owner of a
        // file or of the folder may rename over the file: that is better
        // said now than after the picture is drawn.
        struct stat folderInfo {};
        if (exists && geteuid() != 0 && fstat(folder_, &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) != 0 &&
            info.st_uid != geteuid() && folderInfo.st_uid != geteuid())
            return EPERM;
        return MakeTemp();
    }

    // Makes the file the picture is written to before it takes the
    // target's place: one without a name where the folder's file system
    // makes such files and /proc can link it, otherwise a hidden one.
    int MakeTemp()
    {
        fd_ = OpenUnnamed(folder_, ".", 0600);
        if (fd_ >= 0) {
            unnamed_ = true;
            return 0;
        }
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
        ArmRemoval();
        return 0;
    }

    // Has a signal that ends the program remove temp_ first.
    void ArmRemoval()
    {
        signalTemp.folder = folder_;
        std::memcpy(signalTemp.name, temp_.c_str(), temp_.size() + 1);
        signalTemp.armed.store(true);
        SetSignalCleanUp(RemoveTempOnSignal);
    }

    int PrepareStraight(const std::string& target, const struct stat& info)
    {
        straight_ = true;
        if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
            if (const int own = OwnDescriptor(info); own >= 0) {
                fd_ = fcntl(own, F_DUPFD_CLOEXEC, 0);
                return fd_ < 0 ? errno : 0;
            }
        }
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

    // A regular file written where it is: opened now, so that a refusal
    // comes before drawing, and emptied only when the picture is complete,
    // so that until then it keeps what it holds.
    int PrepareInPlace(const std::string& target)
    {
        straight_ = true;
        inPlace_ = true;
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
        if (inPlace_ && ftruncate(fd_, 0) != 0)
            return Reason(errno);
        std::FILE* file = fdopen(fd_, "wb");
        if (file == nullptr)
            return Reason(errno);
        fd_ = -1;
        errno = 0;
        auto text = text_;
        if (!title_.empty())
            text.insert(text.begin(), {"Title", title_});
        const RgbFrame* rgb = RgbPicture();
        std::string failure = writer_ ? writer_(file)
                              : rgb != nullptr
                                  ? EncodeRgbPng(file, *rgb, text, threads_ > 0 ? threads_ : ProcessorsAvailable())
                                  : WritePng(file, frame, text, threads_);
        if (failure.empty() && std::fflush(file) != 0)
            failure = Reason(errno);
        if (failure.empty() && !straight_)
            failure = TakePlace(fileno(file));
        if (std::fclose(file) != 0 && failure.empty())
            failure = Reason(errno);
        return failure;
    }

    // Makes the temporary file ready to take the target's place: the mode
    // of the file it replaces and, where the program may give it (as root),
    // its owner; a new file gets the usual permissions. Then it is synced,
    // so that the rename never puts an empty file in place, and takes the
    // target's name.
    std::string TakePlace(int fd)
    {
        struct stat old {};
        mode_t mode = 0;
        const bool exists = fstatat(folder_, name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        if (exists && S_ISREG(old.st_mode)) {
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
        if (unnamed_) {
            // A new name is the file's first link; a name taken meanwhile
            // is replaced as an existing file is.
            if (!exists && LinkUnnamed(fd, folder_, name_.c_str()))
                return {};
            if (!exists && errno != EEXIST)
                return Reason(errno);
            // No call puts a file without a name over another: it gets a
            // hidden name first, which a signal removes, and only the
            // moment between link and rename could leave it behind.
            const EndingSignalsHeld held;
            for (int attempt = 0; temp_.empty(); ++attempt) {
                temp_ = TempName(attempt);
                if (!LinkUnnamed(fd, folder_, temp_.c_str())) {
                    temp_.clear();
                    if (errno != EEXIST || attempt == 100)
                        return Reason(errno);
                }
            }
            ArmRemoval();
        }
        if (renameat(folder_, temp_.c_str(), folder_, name_.c_str()) != 0)
            return Reason(errno);
        signalTemp.armed.store(false);
        temp_.clear();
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
    std::string temp_;   // the temporary file's name in folder_, while it has one
    std::string fifo_;   // a FIFO, opened only to write
    std::string title_;
    int folder_ = -1;
    int fd_ = -1;
    int threads_ = 0;
    bool straight_ = false;  // written straight through, no temporary file
    bool inPlace_ = false;   // a regular file written straight through, emptied first
    bool unnamed_ = false;   // the temporary file has no name until it takes the target's
    std::vector<std::pair<std::string, std::string>> text_;
    FileWriter writer_;  // the file's content instead of the frame's PNG, when set
    // The files written beside the picture, in the order they were set.
    struct Beside {
        std::string path;
        FileWriter writer;
    };
    std::vector<Beside> besides_;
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
    // The picture goes to a file beside its name, without a name where the
    // file system allows (so that nothing is left if the program is
    // killed), else hidden; it is synced and then given its name as a link,
    // which refuses to replace a file: a picture saved while exploring never
    // replaces another, and no one looking at the folder sees half a
    // picture, nor after a crash an empty one.
    std::string folder, name;
    SplitPath(path, folder, name);
    std::string temp;
    int fd = OpenUnnamed(AT_FDCWD, folder.c_str(), 0666);
    const bool unnamed = fd >= 0;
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
        if (!unnamed)
            unlink(temp.c_str());
        return Reason(error);
    }
    errno = 0;
    std::string failure = write(file);
    if (failure.empty() && (std::fflush(file) != 0 || fsync(fileno(file)) != 0))
        failure = Reason(errno);
    if (failure.empty() && unnamed && !LinkUnnamed(fileno(file), AT_FDCWD, path.c_str()))
        failure = Reason(errno);
    if (std::fclose(file) != 0 && failure.empty())
        failure = Reason(errno);
    if (failure.empty() && !unnamed && link(temp.c_str(), path.c_str()) != 0) {
        // A file system without hard links: a rename that looks first.
        struct stat existing {};
        if (errno == EEXIST || lstat(path.c_str(), &existing) == 0)
            failure = Reason(EEXIST);
        else if (std::rename(temp.c_str(), path.c_str()) != 0)
            failure = Reason(errno);
    }
    if (!unnamed)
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
