// The real binary in hostile conditions: --output targets that are not plain
// files, signals while a picture is drawn or written, memory or threads that
// cannot be had, and standard output that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/png_read.hpp"
#include "../support/process.hpp"
#include "../support/x_display.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define WHORLMAP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WHORLMAP_TEST_ASAN 1
#endif
#endif

namespace {

using testing_support::XServer;

using namespace std::chrono_literals;
using testing_support::FilesIn;
using testing_support::PngImage;
using testing_support::ReadPng;
using testing_support::Slurp;
using testing_support::TempDir;
using testing_support::Whorlmap;

// A small picture that is quick to draw.
const std::string kPicture = "1 1.2 8 20 --size 64x48 --sweeps 500";

struct ShellOutcome {
    int exitCode = -1;
    std::string err;
};

bool IsRoot()
{
    return geteuid() == 0;
}

// Root may write any file and start threads beyond any limit, so a few cases
// run the program as nobody instead. That user runs a copy of the program in
// a folder of its own, for the build's program may lie where only its owner
// may enter (a clone in /root, mode 700). When the tests run as a user who
// is not root, that user is the other user already and runs the build's
// program.
struct OtherUser {
    std::string words;    // that run the rest of a command as the user
    std::string program;  // the program the user may run
    std::string missing;  // why no such user can be had, when none can
};

const OtherUser& Other()
{
    static const OtherUser other = [] {
        OtherUser user;
        user.program = WHORLMAP_BINARY;
        if (!IsRoot())
            return user;
        user.words = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
        const std::string dir = TempDir();
        user.program = dir + "/whorlmap";
        std::error_code failed;
        std::filesystem::copy_file(WHORLMAP_BINARY, user.program, failed);
        if (failed || chmod(dir.c_str(), 0755) != 0 || chmod(user.program.c_str(), 0755) != 0) {
            user.missing = "the program could not be copied into " + dir;
            return user;
        }
        // Through a shell, as the cases run it: setpriv itself keeps root's
        // right to pass any folder until it starts the program, a shell
        // started as nobody has none.
        const std::string tryIt = user.words + "sh -c 'exec \"$0\" --version' '" + user.program + "' >/dev/null 2>&1";
        if (std::system(tryIt.c_str()) != 0)
            user.missing = "root cannot run " + user.program + " as nobody here (setpriv is missing, or a folder "
                           "above " + dir + " is closed to others: set TMPDIR to one that is not)";
        return user;
    }();
    return other;
}

// Runs a shell command in a folder, with the program's path in $W and the
// one the other user runs in $U; gives the command's exit code and what it
// wrote to standard error, both kept outside the folder so that they are
// not among the files it holds.
ShellOutcome Shell(const std::string& dir, const std::string& command)
{
    const std::string logs = TempDir();
    const std::string script = "cd '" + dir + "' && W='" WHORLMAP_BINARY "' && U='" + Other().program + "' && ( " +
                               command + " ) 2>" + logs + "/err; echo $? >" + logs + "/code";
    ShellOutcome outcome;
    if (std::system(script.c_str()) != 0)
        return outcome;
    outcome.exitCode = std::stoi(Slurp(logs + "/code"));
    outcome.err = Slurp(logs + "/err");
    return outcome;
}

// The words that run a command as the other user, "$U" its program.
std::string NotRoot()
{
    return Other().words;
}

uid_t Nobody()
{
    const passwd* entry = getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

struct stat Stat(const std::string& path, bool follow = true)
{
    struct stat info {};
    if ((follow ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0)
        info.st_mode = 0;
    return info;
}

bool IsPicture(const std::string& path)
{
    PngImage image;
    return ReadPng(path, image) && image.width == 64 && image.height == 48;
}

std::string Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names)
        all += name + " ";
    return all;
}

// Reads a FIFO as another program would: all of it, or only its first bytes
// before going away. It waits for a writer at most a generous while, so
// that a program that never writes (or replaces the FIFO) fails the test
// instead of hanging it.
std::string ReadFifo(const std::string& path, std::size_t limit)
{
    // Close-on-exec, for this runs beside the test's own thread that starts
    // the program: a copy of the read end inherited by the program would
    // keep the FIFO open after this reader leaves, and the program's writes
    // would wait for ever instead of failing.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    pollfd writer{fd, POLLIN, 0};
    if (fd >= 0 && (poll(&writer, 1, 20000) != 1 || fcntl(fd, F_SETFL, 0) != 0)) {
        close(fd);
        fd = -1;
    }
    std::string bytes;
    char buffer[4096];
    while (fd >= 0 && bytes.size() < limit) {
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (fd >= 0)
        close(fd);
    return bytes;
}

// A listening Unix socket, as a program that takes pictures would offer:
// accepts one connection and reads it to its end. Like ReadFifo it waits a
// generous while at most for the connection.
class SocketReader {
public:
    explicit SocketReader(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 1) != 0)
            return;
        bytes_ = std::async(std::launch::async, [this] {
            pollfd waiting{fd_, POLLIN, 0};
            const int peer = poll(&waiting, 1, 20000) == 1 ? accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC) : -1;
            std::string bytes;
            char buffer[4096];
            for (ssize_t got; peer >= 0 && (got = read(peer, buffer, sizeof buffer)) > 0;)
                bytes.append(buffer, static_cast<std::size_t>(got));
            if (peer >= 0)
                close(peer);
            return bytes;
        });
    }
    ~SocketReader() { close(fd_); }

    // What was sent.
    std::string Bytes() { return bytes_.valid() ? bytes_.get() : std::string(); }

private:
    int fd_ = -1;
    std::future<std::string> bytes_;
};

void WriteFile(const std::string& path, const std::string& text, mode_t mode)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// Puts a device of memory's major number (1) in the folder under its /dev
// name. Root makes a node of its own: a program that wrongly replaced it
// would otherwise replace the real /dev/null, as root may. Anyone else gets
// a link to the real one, which they cannot replace. False when root may
// not make nodes here.
bool Device(const std::string& dir, const std::string& name, unsigned minor)
{
    const std::string path = dir + "/" + name;
    if (IsRoot())
        return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
    return symlink(("/dev/" + name).c_str(), path.c_str()) == 0;
}

// Sets an environment variable for the programs a test starts, and puts the
// old value back at the end.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The display's libraries leave allocations at exit that no code of the
// program made (see window_test); the program's own are checked headless.
std::string WithoutLeakCheck()
{
    const char* old = std::getenv("ASAN_OPTIONS");
    return (old != nullptr && *old != '\0' ? std::string(old) + ":" : "") + "detect_leaks=0";
}

TEST(Output, EveryKindOfTargetGetsThePictureAndKeepsWhatItIs)
{
    const mode_t mask = umask(0);
    umask(mask);
    const std::string name255 = std::string(251, 'n') + ".png";
    // A picture far larger than a pipe holds, so that a reader who leaves
    // early finds the program still writing.
    const std::string large = "1 1.2 8 1000 --size 1000x1000 --sweeps 300";
    std::future<std::string> reader;  // the FIFO cases' reader
    std::unique_ptr<SocketReader> socketReader;
    const struct {
        const char* what;
        // Prepares the folder and gives the command, run in it.
        std::function<std::string(const std::string& dir)> prepare;
        int exitCode;
        std::string err;  // after "whorlmap: cannot write ": the path and the reason
        // What holds afterwards; files is the folder's listing, sorted.
        std::function<void(const std::string& dir, const std::string& files)> check;
        // What the case needs that prepare found missing when it gives no command.
        const char* needs = "root (another user, a device of the test's own)";
    } cases[] = {
        {"a symbolic link to a file: the file is replaced, the link stays",
         [](const std::string& dir) {
             WriteFile(dir + "/real.png", "old", 0640);
             symlink("real.png", (dir + "/link.png").c_str());
             return "\"$W\" " + kPicture + " --output link.png";
         },
         0, "",
         [](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "link.png real.png ");
             EXPECT_TRUE(S_ISLNK(Stat(dir + "/link.png", false).st_mode));
             EXPECT_TRUE(IsPicture(dir + "/real.png"));
             EXPECT_EQ(Stat(dir + "/real.png").st_mode & 07777, 0640u);
         }},
        {"a dangling symbolic link: the file it names is made",
         [](const std::string& dir) {
             mkdir((dir + "/sub").c_str(), 0755);
             symlink("sub/made.png", (dir + "/dangling.png").c_str());
             return "\"$W\" " + kPicture + " --output dangling.png";
         },
         0, "",
         [mask](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "dangling.png sub ");
             EXPECT_TRUE(S_ISLNK(Stat(dir + "/dangling.png", false).st_mode));
             EXPECT_TRUE(IsPicture(dir + "/sub/made.png"));
             EXPECT_EQ(Stat(dir + "/sub/made.png").st_mode & 07777, 0666 & ~mask);
             EXPECT_EQ(Sorted(FilesIn(dir + "/sub")), "made.png ");
         }},
        {"a FIFO: its reader gets the picture, no file takes its place",
         [&reader](const std::string& dir) {
             mkfifo((dir + "/fifo").c_str(), 0644);
             reader = std::async(std::launch::async, ReadFifo, dir + "/fifo", std::string::npos);
             return "\"$W\" " + kPicture + " --output fifo";
         },
         0, "",
         [&reader](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "fifo ");
             EXPECT_TRUE(S_ISFIFO(Stat(dir + "/fifo").st_mode));
             const std::string copy = TempDir() + "/read.png";
             std::ofstream(copy) << reader.get();
             EXPECT_TRUE(IsPicture(copy));
         }},
        {"a FIFO whose reader goes away: the end SIGPIPE gives, without a line",
         [&reader, large](const std::string& dir) {
             mkfifo((dir + "/fifo").c_str(), 0644);
             reader = std::async(std::launch::async, ReadFifo, dir + "/fifo", 8);
             return "\"$W\" " + large + " --output fifo";
         },
         141, "",
         [&reader](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "fifo ");
             EXPECT_TRUE(S_ISFIFO(Stat(dir + "/fifo").st_mode));
             EXPECT_EQ(reader.get(), "\x89PNG\r\n\x1a\n");
         }},
        {"a socket: its listener gets the picture",
         [&socketReader](const std::string& dir) {
             socketReader = std::make_unique<SocketReader>(dir + "/socket");
             return "\"$W\" " + kPicture + " --output socket";
         },
         0, "",
         [&socketReader](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "socket ");
             EXPECT_TRUE(S_ISSOCK(Stat(dir + "/socket").st_mode));
             const std::string copy = TempDir() + "/read.png";
             std::ofstream(copy) << socketReader->Bytes();
             EXPECT_TRUE(IsPicture(copy));
         }},
        {"a null device stays the device it is",
         [](const std::string& dir) { return Device(dir, "null", 3) ? "\"$W\" " + kPicture + " --output null" : ""; },
         0, "",
         [](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "null ");
             EXPECT_TRUE(S_ISCHR(Stat(dir + "/null").st_mode));
             EXPECT_EQ(Stat(dir + "/null").st_rdev, makedev(1, 3));
         }},
        {"a full device: the write fails in one line",
         [](const std::string& dir) { return Device(dir, "full", 7) ? "\"$W\" " + kPicture + " --output full" : ""; },
         1, "full: No space left on device",
         [](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "full ");
             EXPECT_TRUE(S_ISCHR(Stat(dir + "/full").st_mode));
             EXPECT_EQ(Stat(dir + "/full").st_rdev, makedev(1, 7));
         }},
        {"- to a pipe",
         [](const std::string&) { return "\"$W\" " + kPicture + " --output - | cat >piped.png"; }, 0, "",
         [](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "piped.png ");
             EXPECT_TRUE(IsPicture(dir + "/piped.png"));
         }},
        {"- to a pipe whose reader goes away: the end SIGPIPE gives, without a line",
         [large](const std::string&) {
             return "{ \"$W\" " + large + " --output -; echo $? >code; } | head -c 10 >/dev/null; exit $(cat code)";
         },
         141, "",
         [](const std::string&, const std::string& files) { EXPECT_EQ(files, "code "); }},
        {"/dev/stdout to a pipe: the pipe, not a file named after it",
         [](const std::string&) {
             return "{ \"$W\" " + kPicture + " --output /dev/stdout; echo $? >code; } | cat >piped.png; exit $(cat code)";
         },
         0, "",
         [](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "code piped.png ");
             EXPECT_TRUE(IsPicture(dir + "/piped.png"));
         }},
        {"/proc/self/fd/N of a deleted file: that file, no new one",
         [](const std::string&) {
             return "exec 3>gone.png && rm gone.png && \"$W\" " + kPicture +
                    " --output /proc/self/fd/3 && cat /proc/self/fd/3 >kept.png";
         },
         0, "",
         [](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "kept.png ");
             EXPECT_TRUE(IsPicture(dir + "/kept.png"));
         }},
        {"a file mounted over its name: written in place, into the file mounted there",
         [](const std::string& dir) {
             WriteFile(dir + "/host.png", "host", 0644);
             WriteFile(dir + "/target.png", "old", 0644);
             if (!IsRoot() || std::system("unshare -m true 2>/dev/null") != 0)
                 return std::string();
             // In a mount namespace of its own, so that the mount ends with the command.
             return "unshare -m sh -c 'mount --bind host.png target.png && exec \"$0\" " + kPicture +
                    " --output target.png' \"$W\"";
         },
         0, "",
         [](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "host.png target.png ");
             EXPECT_TRUE(IsPicture(dir + "/host.png"));
             EXPECT_EQ(Slurp(dir + "/target.png"), "old");
         },
         "root and a mount namespace (unshare -m)"},
        {"an append-only file: refused before drawing, not after",
         [](const std::string& dir) {
             WriteFile(dir + "/append.png", "old", 0644);
             if (std::system(("chattr +a '" + dir + "/append.png' 2>/dev/null").c_str()) != 0)
                 return std::string();
             return std::string("timeout 20 \"$W\" 1 1.2 8 20 --size 64x48 --sweeps 2000000000 --output append.png");
         },
         1, "append.png: Operation not permitted",
         [](const std::string& dir, const std::string& files) {
             // Made removable again, for the folder goes at the end.
             EXPECT_EQ(std::system(("chattr -a '" + dir + "/append.png'").c_str()), 0);
             EXPECT_EQ(files, "append.png ");
             EXPECT_EQ(Slurp(dir + "/append.png"), "old");
         },
         "root and a file system with attributes (chattr +a)"},
        {"past the size limit for files (ulimit -f): one line, nothing left",
         [large](const std::string&) { return "ulimit -f 20 && \"$W\" " + large + " --output big.png"; },
         1, "big.png: File too large",
         [](const std::string&, const std::string& files) { EXPECT_EQ(files, ""); }},
        {"past the size limit for files, where no file can be made without a name: the hidden one goes",
         [large](const std::string&) {
             return "ulimit -f 20 && LD_PRELOAD='" NO_TMPFILE_LIBRARY "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" "
                    "\"$W\" " + large + " --output big.png";
         },
         1, "big.png: File too large",
         [](const std::string&, const std::string& files) { EXPECT_EQ(files, ""); }},
        {"a file the user may not write is refused and kept",
         [](const std::string& dir) {
             // The folder is writable: replacing the file would take only that.
             chmod(dir.c_str(), 0777);
             WriteFile(dir + "/locked.png", "old", IsRoot() ? 0644 : 0444);
             return NotRoot() + "\"$U\" " + kPicture + " --output locked.png";
         },
         1, "locked.png: Permission denied",
         [](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "locked.png ");
             EXPECT_EQ(Slurp(dir + "/locked.png"), "old");
         }},
        {"another user's file in a sticky folder such as /tmp: refused before drawing, not after",
         [](const std::string& dir) {
             chmod(dir.c_str(), 01777);
             WriteFile(dir + "/shared.png", "old", 0666);
             if (!IsRoot())
                 return std::string();
             // Without the early refusal the picture would draw for ever.
             return "timeout 20 " + NotRoot() + "\"$U\" 1 1.2 8 20 --size 64x48 --sweeps 2000000000 --output shared.png";
         },
         1, "shared.png: Operation not permitted",
         [](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "shared.png ");
             EXPECT_EQ(Slurp(dir + "/shared.png"), "old");
         }},
        {"a file of mode 600 keeps its mode, and its owner when root replaces it",
         [](const std::string& dir) {
             WriteFile(dir + "/private.png", "old", 0600);
             if (IsRoot()) {
                 EXPECT_EQ(chown((dir + "/private.png").c_str(), Nobody(), Nobody()), 0);
             }
             return "\"$W\" " + kPicture + " --output private.png";
         },
         0, "",
         [](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, "private.png ");
             EXPECT_TRUE(IsPicture(dir + "/private.png"));
             const struct stat info = Stat(dir + "/private.png");
             EXPECT_EQ(info.st_mode & 07777, 0600u);
             EXPECT_EQ(info.st_uid, IsRoot() ? Nobody() : geteuid());
         }},
        {"a name of 255 bytes",
         [name255](const std::string&) { return "\"$W\" " + kPicture + " --output " + name255; }, 0, "",
         [name255](const std::string& dir, const std::string& files) {
             EXPECT_EQ(files, name255 + " ");
             EXPECT_TRUE(IsPicture(dir + "/" + name255));
         }},
    };
    if (!Other().missing.empty())
        GTEST_SKIP() << Other().missing << ", so a refused file cannot be tried";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = TempDir();
        const std::string command = c.prepare(dir);
        if (command.empty()) {
            std::cout << "left out: " << c.what << ": it needs " << c.needs << "\n";
            continue;
        }
        const ShellOutcome outcome = Shell(dir, command);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.err, c.err.empty() ? "" : "whorlmap: cannot write " + c.err + "\n");
        c.check(dir, Sorted(FilesIn(dir)));
        if (reader.valid())
            reader.wait();
    }
}

// A picture and the files written beside it (a density picture's counts,
// the report of its figures) are written together or not at all: where one
// cannot be written, the others are not left behind, nor is a file one
// would have replaced lost, nor a device or FIFO it went to removed. The
// PNG is written after the drawing, so each failure here comes once all
// are ready.
TEST(Output, APictureAndTheFilesBesideItAreKeptTogetherOrNotAtAll)
{
    const mode_t mask = umask(0);
    umask(mask);
    const std::string density = "\"$W\" 2 0.8 3 20 --sweeps 300 --render density --size ";
    const std::string orbits = "\"$W\" 1 1.2 8 20 --sweeps 500 --size ";
    // A picture whose PNG is larger than 20 KiB, and one whose report is.
    const std::string largePicture = "\"$W\" 1 1.2 8 60 --size 1000x1000 --sweeps 1000";
    const std::string largeReport = "\"$W\" 1 1.2 8 300 --size 64x48 --sweeps 50";
    const std::string noTmpfile =
        "LD_PRELOAD='" NO_TMPFILE_LIBRARY "' ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\" ";
    const struct {
        const char* what;
        std::function<std::string(const std::string& dir)> prepare;
        std::string err;  // after "whorlmap: cannot write ": the path and the reason, or empty
        std::string files;
        std::string kept600 = "";  // the file of mode 600 that was replaced and keeps its mode
    } cases[] = {
        {"the picture into a full device: the counts are not left",
         [&](const std::string& dir) {
             return Device(dir, "full", 7) ? density + "64x48 --output full --counts c.npy" : "";
         },
         "full: No space left on device", "full "},
        {"the picture into a full device: the counts it would replace are kept",
         [&](const std::string& dir) {
             WriteFile(dir + "/c.npy", "old", 0644);
             return Device(dir, "full", 7) ? density + "64x48 --output full --counts c.npy" : "";
         },
         "full: No space left on device", "c.npy full "},
        {"the counts into a full device: the picture it would replace is kept, and so is the device",
         [&](const std::string& dir) {
             WriteFile(dir + "/d.png", "old", 0644);
             return Device(dir, "full", 7) ? density + "64x48 --output d.png --counts full" : "";
         },
         "full: No space left on device", "d.png full "},
        {"the counts past the size limit for files: neither is left",
         [&](const std::string&) { return "ulimit -f 20 && " + density + "320x200 --output d.png --counts c.npy"; },
         "c.npy: File too large", ""},
        {"the same where no file can be made without a name: the hidden one goes",
         [&](const std::string&) {
             return "ulimit -f 20 && " + noTmpfile + density + "320x200 --output d.png --counts c.npy";
         },
         "c.npy: File too large", ""},
        {"both written, the counts replacing a file of mode 600 and keeping its mode",
         [&](const std::string& dir) {
             WriteFile(dir + "/c.npy", "old", 0600);
             return density + "64x48 --output d.png --counts c.npy";
         },
         "", "c.npy d.png ", "c.npy"},
        {"the picture into a full device: the report is not left",
         [&](const std::string& dir) {
             return Device(dir, "full", 7) ? orbits + "64x48 --output full --report r.csv" : "";
         },
         "full: No space left on device", "full "},
        {"the picture into a full device: the report it would replace is kept",
         [&](const std::string& dir) {
             WriteFile(dir + "/r.csv", "old", 0644);
             return Device(dir, "full", 7) ? orbits + "64x48 --output full --report r.csv" : "";
         },
         "full: No space left on device", "full r.csv "},
        {"the report into a full device: the picture it would replace is kept, and so is the device",
         [&](const std::string& dir) {
             WriteFile(dir + "/d.png", "old", 0644);
             return Device(dir, "full", 7) ? orbits + "64x48 --output d.png --report full" : "";
         },
         "full: No space left on device", "d.png full "},
        {"the picture past the size limit for files: the report is not left",
         [&](const std::string&) { return "ulimit -f 20 && " + largePicture + " --output d.png --report r.csv"; },
         "d.png: File too large", ""},
        {"the report past the size limit for files: neither is left, nor half a report",
         [&](const std::string&) { return "ulimit -f 20 && " + largeReport + " --output d.png --report r.csv"; },
         "r.csv: File too large", ""},
        {"the same where no file can be made without a name: the hidden one goes",
         [&](const std::string&) {
             return "ulimit -f 20 && " + noTmpfile + largeReport + " --output d.png --report r.csv";
         },
         "r.csv: File too large", ""},
        {"the report into a FIFO: written straight through, the FIFO left",
         [&](const std::string& dir) {
             EXPECT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
             return "cat fifo >got.csv & " + orbits + "64x48 --output d.png --report fifo; code=$?; wait; exit $code";
         },
         "", "d.png fifo got.csv "},
        {"the report through a symbolic link: the file it points at, keeping its mode, and the link stays",
         [&](const std::string& dir) {
             WriteFile(dir + "/r.csv", "old", 0600);
             EXPECT_EQ(symlink("r.csv", (dir + "/l.csv").c_str()), 0);
             return orbits + "64x48 --output d.png --report l.csv";
         },
         "", "d.png l.csv r.csv ", "r.csv"},
        {"the counts through a link to the program's standard output, which goes to a file: that file",
         [&](const std::string& dir) {
             EXPECT_EQ(symlink("/proc/self/fd/1", (dir + "/out").c_str()), 0);
             return density + "64x48 --output d.png --counts out >c.npy";
         },
         "", "c.npy d.png out "},
        {"the picture into a full device: neither the counts nor the report is left",
         [&](const std::string& dir) {
             return Device(dir, "full", 7) ? density + "64x48 --output full --counts c.npy --report r.json" : "";
         },
         "full: No space left on device", "full "},
        {"all three written, the report replacing a file of mode 600 and keeping its mode",
         [&](const std::string& dir) {
             WriteFile(dir + "/r.json", "old", 0600);
             return density + "64x48 --output d.png --counts c.npy --report r.json";
         },
         "", "c.npy d.png r.json ", "r.json"},
    };
    // What each file the program writes starts with.
    const std::pair<const char*, std::string> starts[] = {
        {"c.npy", "\x93NUMPY"}, {"d.png", "\x89PNG\r\n"}, {"r.csv", "kind,index,"},
        {"got.csv", "kind,index,"}, {"r.json", "{\"sweeps\": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = TempDir();
        const std::string command = c.prepare(dir);
        if (command.empty()) {
            std::cout << "left out: " << c.what << ": it needs root to make a device node here\n";
            continue;
        }
        const ShellOutcome outcome = Shell(dir, command);
        EXPECT_EQ(outcome.exitCode, c.err.empty() ? 0 : 1);
        EXPECT_EQ(outcome.err, c.err.empty() ? "" : "whorlmap: cannot write " + c.err + "\n");
        EXPECT_EQ(Sorted(FilesIn(dir)), c.files);
        if (c.files.find("full") != std::string::npos) {
            EXPECT_TRUE(S_ISCHR(Stat(dir + "/full").st_mode));
        }
        if (c.files.find("fifo") != std::string::npos) {
            EXPECT_TRUE(S_ISFIFO(Stat(dir + "/fifo").st_mode));
        }
        for (const auto& [name, start] : starts) {
            const std::string path = dir + "/" + name;
            if (access(path.c_str(), F_OK) != 0)
                continue;
            if (c.err.empty()) {
                EXPECT_EQ(Slurp(path).compare(0, start.size(), start), 0) << path;
                EXPECT_EQ(Stat(path).st_mode & 07777, name == c.kept600 ? 0600u : 0666u & ~mask) << path;
            } else {
                EXPECT_TRUE(Slurp(path) == "old") << path << " was replaced";
            }
        }
    }
}

// Two of --output, --counts and --report that name one file, however it is
// spelled, would overwrite each other's data: the program refuses them
// before it draws, writes nothing and keeps an old file of that name. Names
// that both lead to a device, a FIFO or a pipe are written one after the
// other, as a user who throws them away or reads them all means.
TEST(Output, TwoOptionsThatNameOneFileAreRefusedAndNothingIsWritten)
{
    const std::string density = "\"$W\" 2 0.8 3 20 --sweeps 300 --render density --size 64x48 --quiet ";
    const std::string orbits = "\"$W\" 1 1.2 8 20 --sweeps 300 --size 64x48 --quiet ";
    const struct {
        const char* what;
        std::function<std::string(const std::string& dir)> prepare;
        std::string err;    // the line after "whorlmap: ", empty where the run is allowed
        std::string files;  // what the folder holds after it
    } cases[] = {
        {"the same name for the picture and the counts, an old file of that name kept",
         [&](const std::string& dir) {
             WriteFile(dir + "/x.png", "old", 0644);
             return density + "--output x.png --counts x.png";
         },
         "--counts x.png is the same file as --output x.png", "x.png "},
        {"a name spelled two ways, not yet there",
         [&](const std::string&) { return orbits + "--output x.png --report ./x.png"; },
         "--report ./x.png is the same file as --output x.png", ""},
        {"the counts and the report, one through a folder and back",
         [&](const std::string& dir) {
             EXPECT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
             return density + "--output d.png --counts c.npy --report sub/../c.npy";
         },
         "--report sub/../c.npy is the same file as --counts c.npy", "sub "},
        {"a hard link to the picture's old file",
         [&](const std::string& dir) {
             WriteFile(dir + "/x.png", "old", 0644);
             EXPECT_EQ(link((dir + "/x.png").c_str(), (dir + "/h.png").c_str()), 0);
             return orbits + "--output h.png --report x.png";
         },
         "--report x.png is the same file as --output h.png", "h.png x.png "},
        {"a symbolic link to a name not yet there",
         [&](const std::string& dir) {
             EXPECT_EQ(symlink("made.npy", (dir + "/l.npy").c_str()), 0);
             return density + "--output d.png --counts l.npy --report made.npy";
         },
         "--report made.npy is the same file as --counts l.npy", "l.npy "},
        {"standard output appended to the picture's old file, and the report there too",
         [&](const std::string& dir) {
             WriteFile(dir + "/x.png", "old", 0644);
             return orbits + "--output - --report /dev/stdout >>x.png";
         },
         "--report /dev/stdout is the same file as --output -", "x.png "},
        {"/dev/null for all three: thrown away, as asked",
         [&](const std::string&) {
             return density + "--output /dev/null --counts /dev/null --report /dev/null";
         },
         "", ""},
        {"standard output into a pipe, and the report there too: the report, then the picture",
         [&](const std::string&) { return orbits + "--output - --report /dev/stdout | cat >got"; }, "", "got "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = TempDir();
        const ShellOutcome outcome = Shell(dir, c.prepare(dir));
        EXPECT_EQ(outcome.err, c.err.empty() ? "" : "whorlmap: " + c.err + "\n");
        EXPECT_EQ(Sorted(FilesIn(dir)), c.files);
        for (const std::string name : {"x.png", "h.png"})
            if (access((dir + "/" + name).c_str(), F_OK) == 0) {
                EXPECT_TRUE(Slurp(dir + "/" + name) == "old") << name << " was replaced";
            }
        if (c.files == "got ") {
            const std::string got = Slurp(dir + "/got");
            EXPECT_EQ(got.rfind("kind,index,", 0), 0u);
            EXPECT_NE(got.find("\x89PNG\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(outcome.exitCode, c.err.empty() ? 0 : 1);
        }
    }
}

// True when the program holds a file of the folder open: its temporary
// file, which has no name where the file system allows.
bool HoldsFileIn(pid_t pid, const std::string& dir)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : FilesIn(fds)) {
        char target[4096];
        const ssize_t length = readlink((fds + "/" + fd).c_str(), target, sizeof target);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)).rfind(dir + "/", 0) == 0)
            return true;
    }
    return false;
}

// Waits until the program has made its temporary file, or has ended.
bool WaitForTempFile(Whorlmap& program, const std::string& dir)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    const auto made = [&] { return !FilesIn(dir).empty() || HoldsFileIn(program.Pid(), dir); };
    while (!made() && program.Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    return made();
}

TEST(Output, AFolderRenamedWhileDrawingStillGetsThePicture)
{
    const std::string dir = TempDir();
    const std::string folder = dir + "/pictures";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // One thread: long enough a drawing to be caught in the middle.
    Whorlmap program(
        {"1", "1.2", "8", "100", "--sweeps", "1000000", "--threads", "1", "--quiet", "--output", folder + "/p.png"});
    ASSERT_TRUE(WaitForTempFile(program, folder));
    // Stopped, the program cannot finish while the folder moves: the
    // temporary file still open shows that it had not. It has no name, or
    // where the file system gives it one, a hidden name.
    kill(program.Pid(), SIGSTOP);
    ASSERT_TRUE(HoldsFileIn(program.Pid(), folder));
    const std::vector<std::string> before = FilesIn(folder);
    ASSERT_LE(before.size(), 1u);
    if (!before.empty()) {
        EXPECT_EQ(before[0].rfind(".", 0), 0u) << "the temporary file is hidden: " << before[0];
    }
    ASSERT_EQ(rename(folder.c_str(), (dir + "/moved").c_str()), 0);
    kill(program.Pid(), SIGCONT);
    const auto outcome = program.Wait(60s);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(FilesIn(dir + "/moved"), std::vector<std::string>{"p.png"});
    PngImage image;
    EXPECT_TRUE(ReadPng(dir + "/moved/p.png", image));
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"moved"}) << "nothing where the folder was";
}

struct EndingSignal {
    int signal;
    const char* name;
};
constexpr EndingSignal kEndingSignals[] = {
    {SIGHUP, "SIGHUP"},   {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGTERM, "SIGTERM"},
    {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"}, {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
    {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"},
};

// The environment in which the program finds no file system that makes
// files without a name, so that it falls back on a hidden temporary file:
// the preloaded library refuses O_TMPFILE. AddressSanitizer, which wants its
// own library first, is told to allow it.
std::vector<std::unique_ptr<ScopedEnv>> WithoutUnnamedFiles()
{
    std::vector<std::unique_ptr<ScopedEnv>> env;
    env.push_back(std::make_unique<ScopedEnv>("LD_PRELOAD", NO_TMPFILE_LIBRARY));
    const char* old = std::getenv("ASAN_OPTIONS");
    env.push_back(std::make_unique<ScopedEnv>(
        "ASAN_OPTIONS", (old != nullptr && *old != '\0' ? std::string(old) + ":" : "") + "verify_asan_link_order=0"));
    return env;
}

TEST(Output, ASignalWhileDrawingRemovesTheTemporaryFileAndEndsWith128PlusItsNumber)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "a temporary file without a name" : "a hidden temporary file (no O_TMPFILE)");
        const auto env = unnamed ? std::vector<std::unique_ptr<ScopedEnv>>() : WithoutUnnamedFiles();
        for (const auto& [signal, name] : kEndingSignals) {
            SCOPED_TRACE(name);
            const std::string dir = TempDir();
            const std::string path = dir + "/p.png";
            Whorlmap program({"1", "1.2", "8", "20", "--size", "64x48", "--sweeps", "2000000000", "--output", path});
            ASSERT_TRUE(WaitForTempFile(program, dir));
            EXPECT_EQ(FilesIn(dir).size(), unnamed ? 0u : 1u) << "the temporary file while the picture is drawn";
            kill(program.Pid(), signal);
            const auto outcome = program.Wait(10s);
            EXPECT_EQ(outcome.exitCode, 128 + signal);
            EXPECT_EQ(outcome.err, "whorlmap: interrupted; " + path + " was not written\n");
            EXPECT_TRUE(FilesIn(dir).empty());
        }
    }
}

// SIGKILL cannot be caught: the file being written has no name, so that
// nothing is left but the old picture, kill after kill.
TEST(Output, AKillLeavesNothingButTheOldPicture)
{
    const std::string dir = TempDir();
    const std::string path = dir + "/p.png";
    WriteFile(path, "old", 0644);
    for (int kill9 = 0; kill9 < 3; ++kill9) {
        Whorlmap program({"1", "1.2", "8", "20", "--size", "64x48", "--sweeps", "2000000000", "--output", path});
        ASSERT_TRUE(WaitForTempFile(program, dir));
        kill(program.Pid(), SIGKILL);
        program.Wait(10s);
        EXPECT_EQ(Sorted(FilesIn(dir)), "p.png ");
        EXPECT_EQ(Slurp(path), "old");
    }
}

// A second signal ends the program at once, from the signal handler, which
// must remove the temporary file itself: stopped, the program gets both
// signals before it can look at the first.
TEST(Output, ASecondSignalEndsTheProgramAtOnceAndStillRemovesTheTemporaryFile)
{
    const std::string dir = TempDir();
    const std::string path = dir + "/p.png";
    Whorlmap program({"1", "1.2", "8", "20", "--size", "64x48", "--sweeps", "2000000000", "--output", path});
    ASSERT_TRUE(WaitForTempFile(program, dir));
    kill(program.Pid(), SIGSTOP);
    kill(program.Pid(), SIGTERM);
    kill(program.Pid(), SIGHUP);
    kill(program.Pid(), SIGCONT);
    const auto outcome = program.Wait(10s);
    // The kernel hands the two over in an order of its own; the first counts.
    EXPECT_TRUE(outcome.exitCode == 128 + SIGTERM || outcome.exitCode == 128 + SIGHUP) << outcome.exitCode;
    EXPECT_EQ(outcome.err, "whorlmap: interrupted; " + path + " was not written\n");
    EXPECT_TRUE(FilesIn(dir).empty());
}

TEST(Output, ASignalEndsAPictureOrTheDemoInAWindowWith128PlusItsNumberButCtrlCWithZero)
{
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    const ScopedEnv display("DISPLAY", server.Display());
    const ScopedEnv asan("ASAN_OPTIONS", WithoutLeakCheck());
    const std::vector<std::string> picture = {"1", "1.2", "8", "20"};
    const struct {
        std::vector<std::string> args;
        EndingSignal signal;
        int exitCode;
    } cases[] = {
        {picture, {SIGHUP, "SIGHUP"}, 129},  {picture, {SIGINT, "SIGINT"}, 0},
        {picture, {SIGQUIT, "SIGQUIT"}, 131}, {picture, {SIGTERM, "SIGTERM"}, 143},
        {picture, {SIGPIPE, "SIGPIPE"}, 141}, {{}, {SIGTERM, "SIGTERM in the demo"}, 143},
        {{}, {SIGINT, "SIGINT in the demo"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal.name);
        Whorlmap program(c.args, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        ASSERT_EQ(std::system("timeout 20 xdotool search --sync --onlyvisible --name '^whorlmap' >/dev/null"), 0)
            << "no window appeared";
        kill(program.Pid(), c.signal.signal);
        const auto outcome = program.Wait(5s);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.err, "");
    }
}

// True when the program's main thread waits in openat, as it does for a
// FIFO's reader.
bool WaitsInOpen(pid_t pid)
{
    std::istringstream call(Slurp("/proc/" + std::to_string(pid) + "/syscall"));
    long number = -1;
    call >> number;
    return number == SYS_openat;
}

TEST(Output, ASignalWhileWritingEndsAtOnceAndAReaderLeavingIsNoSignal)
{
    if (Slurp("/proc/self/syscall").empty())
        GTEST_SKIP() << "this kernel shows no /proc/PID/syscall, so the wait for the reader cannot be seen";
    for (const auto& [signal, name] : kEndingSignals) {
        SCOPED_TRACE(name);
        const std::string dir = TempDir();
        const std::string fifo = dir + "/fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        Whorlmap program({"1", "1.2", "8", "20", "--size", "64x48", "--sweeps", "50", "--output", fifo});
        // The loader opens files too, briefly: the wait for the reader is
        // the openat that lasts.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (int seen = 0; seen < 3 && program.Running() && std::chrono::steady_clock::now() < deadline;) {
            seen = WaitsInOpen(program.Pid()) ? seen + 1 : 0;
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(WaitsInOpen(program.Pid())) << "the finished picture waits for the FIFO's reader";
        kill(program.Pid(), signal);
        if (signal == SIGPIPE) {
            // While the picture is written, a reader who goes away is a
            // failed write, not an end: SIGPIPE is ignored then, and the
            // reader who comes later still gets the picture.
            std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(program.Running());
            const std::string copy = TempDir() + "/read.png";
            std::ofstream(copy) << ReadFifo(fifo, std::string::npos);
            EXPECT_EQ(program.Wait(10s).exitCode, 0);
            EXPECT_TRUE(IsPicture(copy));
            continue;
        }
        const auto outcome = program.Wait(10s);
        EXPECT_EQ(outcome.exitCode, 128 + signal);
        EXPECT_EQ(outcome.err, "whorlmap: interrupted; " + fifo + " was not written\n");
        EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"fifo"});
    }
}

TEST(Output, MemoryOrThreadsThatCannotBeHadGiveOneLineAndLeaveNothing)
{
    const struct {
        const char* what;
        std::string limit;
        std::string picture;
        std::vector<std::string> errs;  // the one line, as either of these
        bool underAsan;  // ASan reserves far more address space than any limit here
        bool window = false;
        bool cut = false;  // the picture is drawn after the line, which starts as errs[0] says
    } cases[] = {
        {"the frame", "ulimit -v 200000", "--size 16384x16384", {"whorlmap: out of memory\n"}, false},
        // Threads far past the processors, whose stacks of 8 MiB (one an
        // orbit, 100) and memory would be more than the limit leaves beside
        // the frame: cut to what the processors and the limit allow, with a
        // line, and the picture is drawn.
        {"threads far past the processors, under a memory limit", "ulimit -v 700000 && ulimit -s 8192",
         "--size 8192x8192 --threads 100000", {"whorlmap: --threads 100000 cut to "}, false, false, true},
        // Tighter still: the picture is drawn on one thread, and the file
        // is still written, though compressing it on every processor would
        // not fit beside the frame.
        {"threads far past the processors, under a tight memory limit", "ulimit -v 300000 && ulimit -s 8192",
         "--size 8192x8192 --threads 100000", {"whorlmap: --threads 100000 cut to "}, false, false, true},
        // Run as a user who is not root: root may start threads beyond the limit.
        // Two threads, which no machine of two processors or more cuts to
        // fewer with a line of its own before the one looked for.
        {"a thread", "ulimit -u 1", "--size 800x800 --threads 2",
         {"whorlmap: cannot start a thread: Resource temporarily unavailable\n"}, true},
        // A density picture's counts, after the frame: the line says what
        // they and the finished picture need.
        {"a density picture's counts", "ulimit -v 700000", "--size 8192x8192 --render density --supersample 2",
         {"whorlmap: a density picture of 8192x8192 at supersample 2 needs 2349 MB of memory for its counts and "
          "picture, which cannot be had\n"},
         false},
        // A density picture whose threads share out their counts: those
        // started stop together without the others.
        {"a thread of a density picture", "ulimit -u 1", "--size 2000x2000 --threads 4 --render density",
         {"whorlmap: cannot start a thread: Resource temporarily unavailable\n"}, true},
        {"the frame, in a window", "ulimit -v 200000", "--size 16384x16384", {"whorlmap: out of memory\n"}, false,
         true},
        // The window has a thread of its own.
        {"a thread, in a window", "ulimit -u 1", "", {"whorlmap: cannot start a thread: Resource temporarily unavailable\n"},
         true, true},
    };
    if (!Other().missing.empty())
        GTEST_SKIP() << Other().missing << ", and root may start any thread";
    XServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    const ScopedEnv display("DISPLAY", server.Display());
    const ScopedEnv asan("ASAN_OPTIONS", WithoutLeakCheck());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef WHORLMAP_TEST_ASAN
        if (!c.underAsan) {
            std::cout << "left out under AddressSanitizer, which reserves terabytes of address space: " << c.what
                      << "\n";
            continue;
        }
#endif
        const std::string dir = TempDir();
        chmod(dir.c_str(), 0777);
        // bash for ulimit -u, which a plain sh need not have. Without the
        // leak check: it starts a thread of its own at exit, which the
        // limit forbids.
        const ShellOutcome outcome =
            Shell(dir, NotRoot() + "bash -c '" + c.limit + " && exec \"$0\" 1 1.2 8 100 " +
                           c.picture + (c.window ? "" : " --sweeps 10 --output p.png") + "' \"$U\"");
        if (c.cut) {
            EXPECT_EQ(outcome.exitCode, 0);
            EXPECT_EQ(outcome.err.rfind(c.errs[0], 0), 0u) << outcome.err;
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
            EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"p.png"});
            continue;
        }
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_NE(std::find(c.errs.begin(), c.errs.end(), outcome.err), c.errs.end()) << outcome.err;
        EXPECT_TRUE(FilesIn(dir).empty());
    }
}

TEST(Output, TextThatCannotBeWrittenIsReportedWithExitCodeOne)
{
    const struct {
        std::string command;
        int exitCode;
        std::string err;
    } cases[] = {
        {"\"$W\" --help >/dev/full", 1, "whorlmap: cannot write the help: No space left on device\n"},
        {"\"$W\" --version >/dev/full", 1, "whorlmap: cannot write the version: No space left on device\n"},
        {"\"$W\" --help >&-", 1, "whorlmap: cannot write the help: Bad file descriptor\n"},
        // An error's own line that cannot be written: the exit code still tells.
        {"\"$W\" --bogus 2>/dev/full", 1, ""},
        {"\"$W\" --help >/dev/null", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const ShellOutcome outcome = Shell(TempDir(), c.command);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.err, c.err);
    }
}

}  // namespace
