// The progress line of a long file picture or film.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace control {

// What a progress line counts: a picture's points, or a film's frames.
enum class Counting { Points, Frames };

// The progress line for a terminal of the given width: the bar, the share
// drawn, the points a second and the time left, as many of them as fit in
// one column less than the width. A film's line shows the frames done of
// all (done and total) and the frames a second instead.
std::string ProgressLine(double fraction, double rate, long left, int columns, Counting counting = Counting::Points,
                         std::int64_t done = 0, std::int64_t total = 0);

// Shows how far a long file picture has come, on one line of the terminal:
// only when standard error is one and the user did not ask for quiet.
class Progress {
public:
    // total: the points the picture draws, or the film's frames; wanted:
    // false for --quiet.
    Progress(std::int64_t total, bool wanted, Counting counting = Counting::Points);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    // Redraws the line for the points drawn so far.
    void Show(std::int64_t done);

private:
    std::int64_t total_;
    std::chrono::steady_clock::time_point start_;
    bool shown_;
    Counting counting_;
    bool drawn_ = false;
};

}  // namespace control
