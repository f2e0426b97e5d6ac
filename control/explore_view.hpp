// What --explore explores: a value, ExploreView, and the geometry between
// the screen's pixels and its world. The loop that changes it by the mouse
// and the keys is explore.cpp's; everything here is pure and tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "control/options.hpp"

namespace control {

// The orbits started from points of their own, in the order added: a list
// that its copies share. Explore keeps a view for every change it can undo,
// and copies of a view with thousands of starts would each hold them all
// again; here a copy costs a pointer, and a start appended to the longest
// of the copies that share the points extends the shared storage in place,
// which the others, which see only as many points as they had, never notice.
class StartList {
public:
    StartList() = default;
    StartList(const std::vector<StartPoint>& points);  // NOLINT: a list is written as its points
    StartList(std::initializer_list<StartPoint> points) : StartList(std::vector<StartPoint>(points)) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const StartPoint& operator[](std::size_t i) const { return (*points_)[i]; }
    const StartPoint* begin() const { return points_ ? points_->data() : nullptr; }
    const StartPoint* end() const { return begin() + count_; }
    void push_back(const StartPoint& point);

    // The storage, shared by the lists it came from, and the bytes it takes.
    const void* Storage() const { return points_.get(); }
    std::size_t StorageBytes() const { return points_ ? points_->capacity() * sizeof(StartPoint) : 0; }

private:
    std::shared_ptr<std::vector<StartPoint>> points_;  // at least count_ points; the first count_ are this list's
    std::size_t count_ = 0;
};

// An explored picture: the map (its function a formula where one is
// given), the angle, the diagonal orbits (radius and count, as the four
// numbers give them), the world window on the screen and the orbits started
// from points of their own, in the order added.
struct ExploreView {
    int fNum = 1;
    std::string formula;  // one that reads, or empty for map fNum's own function
    double a = 1.2;
    double radius = 8.0;
    int nOrbits = 20;
    WorldWindow window{-8.0, -8.0, 8.0, 8.0};
    StartList starts;
    bool lyapunov = false;  // the orbits coloured by their exponents
};

// Equal when every number has the same bits: the same recipe.
bool SameView(const ExploreView& a, const ExploreView& b);
bool SameWindow(const WorldWindow& a, const WorldWindow& b);

// The window from -radius to radius in x and y.
WorldWindow Square(double radius);

// A window the engine can draw and the command line reads back.
bool Usable(const WorldWindow& w);

// The view a command line asks for: its four numbers (1 1.2 8 20 without
// any), --f, --view (-radius to radius without it) and the --orbit starts.
// Returns an empty string or the line that says what is wrong.
std::string ReadExploreView(const CommandLine& line, ExploreView& view);

// The mapping between the screen's pixels and the world, as the engine's
// view draws it on a screen of width x height pixels.
// The world point at the centre of the pixel.
StartPoint WorldOfPixel(const ExploreView& view, int width, int height, int column, int row);
// The pixel where the engine plots the world point; false when it plots nothing.
bool PixelOfWorld(const ExploreView& view, int width, int height, double x, double y, int& column, int& row);

// The pixels from (c0, r0) to (c1, r1), both corners included.
struct PixelBox {
    int c0, r0, c1, r1;
};
// The pixels that show the world window on the view's screen, each edge
// kept within a pixel of the screen's.
PixelBox PixelsOfWindow(const ExploreView& view, int width, int height, const WorldWindow& window);

// The window that the rectangle of pixels dragged from (c0, r0) to (c1, r1),
// both corners' pixels included, becomes: widened or heightened about its
// centre to the current window's proportions, so that the picture keeps
// the shape of its pixels.
WorldWindow ZoomedTo(const ExploreView& view, int width, int height, int c0, int r0, int c1, int r1);
// The window scaled by factor about the centre of the pixel (below 1 zooms in).
WorldWindow ZoomedAround(const ExploreView& view, int width, int height, int column, int row, double factor);
// The wheel's zoom about the pixel under the pointer. Scaling by a factor
// and then by its inverse rounds twice, so zooming in and back out would
// leave a window a few units in the last place off the one it left (a
// radius of -8.000000000000002 for -8), a recipe that is not the one the
// user had. So the notches at one pixel climb a ladder of windows: a rung
// once reached is kept, and notches back return the very windows passed.
// Another pixel, or a window changed otherwise, starts a new ladder.
class WheelZoom {
public:
    // The window one notch in (in: true, the factor below 1) or out from
    // the view's, about the centre of the pixel.
    WorldWindow Notch(const ExploreView& view, int width, int height, int column, int row, bool in, double factor);

private:
    std::vector<WorldWindow> rungs_;  // from the widest to the narrowest window
    std::size_t at_ = 0;              // the rung the view was left on
    int column_ = -1, row_ = -1;      // the ladder's pixel
    int width_ = 0, height_ = 0;      // on a screen of this size
};

// The window moved so that what was at pixel (c0, r0) is at (c1, r1).
WorldWindow Dragged(const WorldWindow& from, int width, int height, int c0, int r0, int c1, int r1);

// The value plus thousandths, stepped in decimal: the shortest text of the
// value with the thousandths added digit by digit, read as the nearest
// double. So 1.2 and one thousandth give 1.201, not the binary sum
// 1.2009999999999998, and a long walk of steps never drifts.
double SteppedDecimal(double value, int thousandths);

// The significant digits that tell the world points of neighbouring pixels
// apart at the coordinate, for pixels `pixel` world units wide.
int DigitsFor(double coordinate, double pixel);

// True when the window is usable and its pixels are far enough apart for
// doubles to tell each one's points from its neighbours'; a zoom deeper
// than that would show a picture of rounding.
bool WithinPrecision(const WorldWindow& window, int width, int height);

// What the user has done so far: the views before each change, for undo,
// and those undone, for redo. Bounded both in steps and in memory; the
// oldest steps go first. Memory counts each view and, once, every storage
// of starts that the kept views share.
class ExploreHistory {
public:
    static constexpr std::size_t kSteps = 10000;
    static constexpr std::size_t kBytes = std::size_t{32} << 20;

    explicit ExploreHistory(std::size_t steps = kSteps, std::size_t bytes = kBytes) : steps_(steps), bytes_(bytes) {}

    // The view before a change; whatever was undone cannot be redone after it.
    void Push(const ExploreView& before);
    // The view before the last change, the current one kept for redo; false
    // when nothing is left to undo.
    bool Undo(ExploreView& view);
    // The view the last undo left; false when there is none.
    bool Redo(ExploreView& view);

    std::size_t UndoSteps() const { return undo_.size(); }
    std::size_t RedoSteps() const { return redo_.size(); }
    std::size_t Bytes() const;

private:
    void Trim();

    std::deque<ExploreView> undo_;  // oldest first
    std::vector<ExploreView> redo_;  // the latest undone last
    std::size_t steps_, bytes_;
};

}  // namespace control
