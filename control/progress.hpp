// The progress line of a long file picture or film.
#pragma once

#include <chrono>
#include <cstdint>

namespace control {

// Shows how far a long file picture has come, on one line of the terminal:
// only when standard error is one and the user did not ask for quiet.
class Progress {
public:
    // What is counted: a picture's points, or a film's frames.
    enum class Counting { Points, Frames };

    // total: the points the picture draws (or the film's frames); wanted:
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
