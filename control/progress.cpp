#include "control/progress.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace control {

Progress::Progress(std::int64_t total, bool wanted, Counting counting)
    : total_(total),
      start_(std::chrono::steady_clock::now()),
      shown_(wanted && isatty(STDERR_FILENO) && total > 0),
      counting_(counting)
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
    const std::string bar = std::string(filled, '#') + std::string(kWidth - filled, '.');
    if (counting_ == Counting::Frames)
        std::fprintf(stderr, "\r[%s] %lld/%lld frames  %6.1f frames/s  %ld:%02ld left ", bar.c_str(),
                     static_cast<long long>(done), static_cast<long long>(total_), rate, left / 60, left % 60);
    else
        std::fprintf(stderr, "\r[%s] %3d%%  %7.1f M points/s  %ld:%02ld left ", bar.c_str(),
                     static_cast<int>(fraction * 100), rate / 1e6, left / 60, left % 60);
    drawn_ = true;
}

}  // namespace control
