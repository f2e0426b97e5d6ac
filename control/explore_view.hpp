// What --explore explores: a value, ExploreView, and the geometry between
// the screen's pixels and its world. The loop that changes it by the mouse
// and the keys is explore.cpp's; everything here is pure and tested alone.
#pragma once

#include <string>
#include <vector>

#include "control/options.hpp"

namespace control {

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
    std::vector<StartPoint> starts;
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
// The window moved so that what was at pixel (c0, r0) is at (c1, r1).
WorldWindow Dragged(const WorldWindow& from, int width, int height, int c0, int r0, int c1, int r1);

// What the user has done so far, for Backspace: the views before each change.
class ExploreHistory {
public:
    void Push(const ExploreView& before) { views_.push_back(before); }
    // The view before the last change, or false when nothing is left to undo.
    bool Undo(ExploreView& view)
    {
        if (views_.empty())
            return false;
        view = views_.back();
        views_.pop_back();
        return true;
    }

private:
    std::vector<ExploreView> views_;
};

}  // namespace control
