#include "control/progress.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace control {

Progress::Progress(std::int64_t total, bool wanted)
    : total_(total), start_(std::chrono::steady_clock::now()), shown_(wanted && isatty(STDERR_FILENO) && total > 0)
{
}

Progress::~Progress()
{
    if (drawn_)
        std::fputc('\n', stderr);
}

void Progress::Show(std::int64_t done)
{
    if (!shown_)
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (seconds < 0.5 && done < total_)
        return;  // short pictures need no bar
    const double fraction = static_cast<double>(done) / static_cast<double>(total_);
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const long left = rate > 0 ? std::lround(static_cast<double>(total_ - done) / rate) : 0;
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(fraction * kWidth);
    std::fprintf(stderr, "\r[%s%s] %3d%%  %7.1f M points/s  %ld:%02ld left ", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), static_cast<int>(fraction * 100), rate / 1e6,
                 left / 60, left % 60);
    drawn_ = true;
}

}  // namespace control
