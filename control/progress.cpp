#include "control/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/ioctl.h>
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

namespace {

// The terminal's width in columns: as the terminal says, else as COLUMNS
// says, else the usual 80.
int Columns()
{
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    if (const char* columns = std::getenv("COLUMNS")) {
        const int value = std::atoi(columns);
        if (value > 0)
            return value;
    }
    return 80;
}

}  // namespace

std::string ProgressLine(double fraction, double rate, long left, int columns, Counting counting, std::int64_t done,
                         std::int64_t total)
{
    char percent[48], speed[48], time[48];
    if (counting == Counting::Frames) {
        std::snprintf(percent, sizeof percent, " %lld/%lld frames", static_cast<long long>(done),
                      static_cast<long long>(total));
        std::snprintf(speed, sizeof speed, "  %6.1f frames/s", rate);
    } else {
        std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(fraction * 100));
        std::snprintf(speed, sizeof speed, "  %7.1f M points/s", rate / 1e6);
    }
    std::snprintf(time, sizeof time, "  %ld:%02ld left", left / 60, left % 60);
    // The last column stays free: a line that fills it makes some terminals
    // wrap, and the next \r would then rewrite only the second line. What
    // matters most stays longest: the percentage, the time left, the speed,
    // then the bar, which shrinks first.
    const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 1));
    std::string tail = percent;
    const bool timeFits = tail.size() + std::strlen(time) <= room;
    const bool speedFits = timeFits && tail.size() + std::strlen(time) + std::strlen(speed) <= room;
    if (speedFits)
        tail.append(speed);
    if (timeFits)
        tail.append(time);
    constexpr std::size_t kWidest = 30, kNarrowest = 4;
    std::string line;
    if (tail.size() + 2 + kNarrowest <= room) {
        const std::size_t width = std::min(kWidest, room - tail.size() - 2);
        const auto filled = static_cast<std::size_t>(fraction * static_cast<double>(width));
        line.append(1, '[').append(filled, '#').append(width - filled, '.').append(1, ']');
    }
    line += tail;
    if (line.size() > room)
        line.resize(room);
    return line;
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
    // One line, rewritten in place; what the line before left beyond this
    // one's end is erased.
    std::string text(1, '\r');
    text += ProgressLine(fraction, rate, left, Columns(), counting_, done, total_);
    text += "\x1b[K";
    std::fputs(text.c_str(), stderr);
    drawn_ = true;
}

}  // namespace control
