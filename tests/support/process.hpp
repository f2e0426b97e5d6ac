// Runs the real whorlmap binary for the system tests.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

struct Outcome {
    int exitCode = -1;  // -1 when killed by a signal or still running at the deadline
    bool timedOut = false;
    int signal = 0;  // the signal that ended it, not counting the kill at the deadline
    std::string out;
    std::string err;
};

// A running whorlmap with its standard output and error captured to files.
class Whorlmap {
public:
    explicit Whorlmap(const std::vector<std::string>& args, const std::vector<std::string>& unset = {});
    ~Whorlmap();
    Whorlmap(const Whorlmap&) = delete;
    Whorlmap& operator=(const Whorlmap&) = delete;

    // Waits for the end up to the timeout; a process still running then is killed.
    Outcome Wait(std::chrono::milliseconds timeout);
    bool Running();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string outPath_, errPath_;
};

// How it ended, for a failed expectation: its exit code, the signal that
// ended it or the deadline it missed, and what it wrote on its error output.
std::string Describe(const Outcome& outcome);

// Runs whorlmap to its end.
Outcome RunWhorlmap(const std::vector<std::string>& args, const std::vector<std::string>& unset = {},
            std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A fresh empty folder under the system's temporary folder.
std::string TempDir();

bool FileExists(const std::string& path);
// The whole file, or an empty string when it cannot be read.
std::string Slurp(const std::string& path);
std::vector<std::string> FilesIn(const std::string& dir);

}  // namespace testing_support
