/*
 * Starts the program under test as a child process, collects its exit status and captured output,
 * and offers small file helpers. The constructor forks with both outputs sent to files in a fresh
 * folder; Wait polls Running until the child ends or the deadline passes, then reads those files.
 * pid_ and status_ carry the state between them: status_ stays -1 until the child has been reaped.
 */
#include "process.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder is made before the fork, so that the parent records it for removal. Variables in
// unset are removed in the child alone.
Whorlmap::Whorlmap(const std::vector<std::string>& args, const std::vector<std::string>& unset)
{
    const std::string dir = TempDir();
    outPath_ = dir + "/out";
    errPath_ = dir + "/err";
    pid_ = fork();
    if (pid_ == 0) {
        for (const std::string& name : unset)
            unsetenv(name.c_str());
        const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Whatever the test's other threads had open stays with the test:
        // an inherited end of a pipe or FIFO would change what the
        // program sees when the test's side closes it.
        close_range(3, ~0U, 0);
        std::vector<char*> argv;
        std::string program = WHORLMAP_BINARY;
        argv.push_back(program.data());
        // execv wants writable char pointers, so argv points into these copies, which must live
        // until the call.
        std::vector<std::string> copies = args;
        for (std::string& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. Unlike exit, _exit runs no static destructors, so the
        // child does not delete the test's temporary folders.
        _exit(127);
    }
}

Whorlmap::~Whorlmap()
{
    if (Running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
}

bool Whorlmap::Running()
{
    // Once reaped, the pid may belong to another process, so it must not be waited for again.
    if (pid_ <= 0 || status_ != -1)
        return false;
    const pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_)
        return false;
    // Keeps the mark for "not reaped yet" whatever waitpid did to the status.
    status_ = -1;
    return true;
}

Outcome Whorlmap::Wait(std::chrono::milliseconds timeout)
{
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Asked again, as the child may have ended just at the deadline. After a kill here, signal
    // stays 0 and timedOut tells the story.
    if (Running()) {
        outcome.timedOut = true;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    } else if (WIFEXITED(status_)) {
        outcome.exitCode = WEXITSTATUS(status_);
    } else if (WIFSIGNALED(status_)) {
        outcome.signal = WTERMSIG(status_);
    }
    outcome.out = Slurp(outPath_);
    outcome.err = Slurp(errPath_);
    return outcome;
}

std::string Describe(const Outcome& outcome)
{
    std::string ended = outcome.timedOut     ? "still running at its deadline"
                        : outcome.signal != 0 ? "ended by signal " + std::to_string(outcome.signal)
                                              : "exited with " + std::to_string(outcome.exitCode);
    return ended + "; its errors: " + outcome.err;
}

Outcome RunWhorlmap(const std::vector<std::string>& args, const std::vector<std::string>& unset,
            std::chrono::milliseconds timeout)
{
    Whorlmap program(args, unset);
    return program.Wait(timeout);
}

std::string TempDir()
{
    // The folders go when the test program ends, so that runs leave nothing behind.
    static struct Folders {
        std::vector<std::string> made;
        ~Folders()
        {
            std::error_code ignored;
            // The error_code form reports failure without throwing, which in a destructor would
            // end the program.
            for (const std::string& dir : made)
                std::filesystem::remove_all(dir, ignored);
        }
    } folders;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base ? base : "/tmp") + "/whorlmap-test.XXXXXX";
    // mkdtemp writes the real name over the X's in place, so pattern is the folder's path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    folders.made.push_back(pattern);
    return pattern;
}

// stat follows symbolic links, so a link to nothing counts as missing.
bool FileExists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// Names come in the order the system lists them, unsorted; a folder that cannot be opened gives an
// empty list.
std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

}  // namespace testing_support
