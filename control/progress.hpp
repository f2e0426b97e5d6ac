// The progress line of a long file picture.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace control {

// The progress line for a terminal of the given width: the bar, the share
// drawn, the points a second and the time left, as many of them as fit in
// one column less than the width.
std::string ProgressLine(double fraction, double rate, long left, int columns);

// Shows how far a long file picture has come, on one line of the terminal:
// only when standard error is one and the user did not ask for quiet.
class Progress {
public:
    // total: the points the picture draws; wanted: false for --quiet.
    Progress(std::int64_t total, bool wanted);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    // Redraws the line for the points drawn so far.
    void Show(std::int64_t done);

private:
    std::int64_t total_;
    std::chrono::steady_clock::time_point start_;
    bool shown_;
    bool drawn_ = false;
};

}  // namespace control
