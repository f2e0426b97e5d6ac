// What moves in a film (--film) and where each frame stands: the parameters
// of frame k are computed from k alone, in a fixed order of IEEE operations
// with the correctly rounded Exp and Log, so that every machine draws the
// same frames and a film cut into ranges draws the frames of one job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "control/options.hpp"

namespace control {

// The values a film moves between, each from its first frame's to its last's.
// MOVES is one or more items separated by commas: a=A0:A1 (the angle,
// evenly), r=R0:R1 (the radius, geometrically, so that a zoom looks steady),
// view=X0,Y0,X1,Y1:X0,Y0,X1,Y1 (the world window, each side geometrically).
// A word with '=' begins an item, so the commas inside view's windows stay
// in it; each name may stand once.
struct FilmMoves {
    std::optional<std::pair<double, double>> a;
    std::optional<std::pair<double, double>> radius;
    std::optional<std::pair<WorldWindow, WorldWindow>> view;
};

// Reads MOVES; an empty string, or the line that says what is wrong.
std::string ParseFilmMoves(const std::string& text, FilmMoves& moves);

// Where frame k (0 to frames - 1) stands between the first values (0) and
// the last (1): k / (frames - 1), or 0 for a film of one frame. A looping
// film goes there and back, 2 min(k, frames - k) / frames, so that the
// frame after its last would be its first again.
double FrameTime(std::int64_t k, std::int64_t frames, bool loop);

// A frame's picture: the film's values at time t, the others as given.
// At t = 0 and t = 1 the values are exactly those given.
struct FrameValues {
    double a = 0.0;
    double radius = 0.0;
    std::optional<WorldWindow> view;
};
FrameValues ValuesAt(const FilmMoves& moves, const FrameValues& given, double t);

// The kinds of film, by the --output name: FILE.gif, FILE.webm, FOLDER/ of
// numbered PNG files.
enum class FilmFormat { Gif, WebM, Frames };
std::optional<FilmFormat> FilmFormatOf(const std::string& output);

// The name of frame k (1 to 99999) in a folder of frames: FOLDER/frame-00001.png.
std::string FrameFileName(const std::string& folder, std::int64_t k);

inline constexpr std::int32_t kMaxFrames = 99999;  // five digits in the frames' names
inline constexpr std::int32_t kDefaultFps = 25;
inline constexpr std::int32_t kMaxFps = 100;  // a GIF counts time in hundredths of a second

}  // namespace control
