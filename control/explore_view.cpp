#include "control/explore_view.hpp"

#include <algorithm>
#include <cmath>

#include "control/numbers.hpp"

namespace control {

namespace {

// World units per pixel column and row, as SetUpWorldWindow computes them.
double XScale(const WorldWindow& w, int width)
{
    return (w.x1 - w.x0) / static_cast<double>(width - 2);
}

double YScale(const WorldWindow& w, int height)
{
    return (w.y1 - w.y0) / static_cast<double>(height - 2);
}

}  // namespace

bool SameWindow(const WorldWindow& a, const WorldWindow& b)
{
    return SameBits(a.x0, b.x0) && SameBits(a.y0, b.y0) && SameBits(a.x1, b.x1) && SameBits(a.y1, b.y1);
}

WorldWindow Square(double radius)
{
    return {-radius, -radius, radius, radius};
}

bool Usable(const WorldWindow& w)
{
    return std::isfinite(w.x0) && std::isfinite(w.y0) && std::isfinite(w.x1) && std::isfinite(w.y1) && w.x0 < w.x1 &&
           w.y0 < w.y1 && std::isfinite(w.x1 - w.x0) && std::isfinite(w.y1 - w.y0);
}

bool SameView(const ExploreView& a, const ExploreView& b)
{
    if (a.fNum != b.fNum || a.formula != b.formula || !SameBits(a.a, b.a) || !SameBits(a.radius, b.radius) ||
        a.nOrbits != b.nOrbits || !SameWindow(a.window, b.window) || a.starts.size() != b.starts.size())
        return false;
    for (std::size_t i = 0; i < a.starts.size(); ++i)
        if (!SameBits(a.starts[i].x, b.starts[i].x) || !SameBits(a.starts[i].y, b.starts[i].y))
            return false;
    return true;
}

std::string ReadExploreView(const CommandLine& line, ExploreView& view)
{
    view = ExploreView{};
    if (!line.positionals.empty()) {
        Picture picture;
        if (std::string error = ReadPicture(line.positionals, picture); !error.empty())
            return error;
        view.fNum = picture.fNum;
        view.a = picture.a;
        view.radius = picture.radius;
        view.nOrbits = picture.nOrbits;
    }
    if (std::string error = CheckOrbitCount(view.nOrbits, line.orbits.size()); !error.empty())
        return error;
    view.formula = line.formula;
    view.window = line.view ? *line.view : Square(view.radius);
    view.starts = line.orbits;
    return {};
}

StartPoint WorldOfPixel(const ExploreView& view, int width, int height, int column, int row)
{
    return {view.window.x0 + (column + 0.5) * XScale(view.window, width),
            view.window.y1 - (row + 0.5) * YScale(view.window, height)};
}

bool PixelOfWorld(const ExploreView& view, int width, int height, double x, double y, int& column, int& row)
{
    // PlotPoint's arithmetic, test for test.
    const double u = x - view.window.x0, w = view.window.y1 - y;
    const double c = u / XScale(view.window, width), r = w / YScale(view.window, height);
    if (!(u >= 0.0 && u < view.window.x1 - view.window.x0 && w >= 0.0 && w < view.window.y1 - view.window.y0 &&
          c < width && r < height))
        return false;
    column = static_cast<int>(c);
    row = static_cast<int>(r);
    return true;
}

WorldWindow ZoomedTo(const ExploreView& view, int width, int height, int c0, int r0, int c1, int r1)
{
    const WorldWindow& w = view.window;
    const double xScale = XScale(w, width), yScale = YScale(w, height);
    const double left = w.x0 + std::min(c0, c1) * xScale, right = w.x0 + (std::max(c0, c1) + 1) * xScale;
    const double top = w.y1 - std::min(r0, r1) * yScale, bottom = w.y1 - (std::max(r0, r1) + 1) * yScale;
    double halfWidth = (right - left) / 2, halfHeight = (top - bottom) / 2;
    const double proportion = (w.x1 - w.x0) / (w.y1 - w.y0);
    if (halfWidth < halfHeight * proportion)
        halfWidth = halfHeight * proportion;
    else
        halfHeight = halfWidth / proportion;
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    return {cx - halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight};
}

WorldWindow ZoomedAround(const ExploreView& view, int width, int height, int column, int row, double factor)
{
    const StartPoint p = WorldOfPixel(view, width, height, column, row);
    const WorldWindow& w = view.window;
    return {p.x + (w.x0 - p.x) * factor, p.y + (w.y0 - p.y) * factor, p.x + (w.x1 - p.x) * factor,
            p.y + (w.y1 - p.y) * factor};
}

WorldWindow Dragged(const WorldWindow& from, int width, int height, int c0, int r0, int c1, int r1)
{
    const double dx = (c1 - c0) * XScale(from, width), dy = (r1 - r0) * YScale(from, height);
    return {from.x0 - dx, from.y0 + dy, from.x1 - dx, from.y1 + dy};
}

PixelBox PixelsOfWindow(const ExploreView& view, int width, int height, const WorldWindow& window)
{
    const double xScale = XScale(view.window, width), yScale = YScale(view.window, height);
    const auto column = [&](double x) {
        return static_cast<int>(std::floor(std::clamp((x - view.window.x0) / xScale, -1.0, width + 1.0)));
    };
    const auto row = [&](double y) {
        return static_cast<int>(std::floor(std::clamp((view.window.y1 - y) / yScale, -1.0, height + 1.0)));
    };
    return {column(window.x0), row(window.y1), column(window.x1) - 1, row(window.y0) - 1};
}

}  // namespace control
