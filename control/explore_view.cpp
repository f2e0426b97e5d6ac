/*
 * Does the arithmetic behind exploring a picture: reading the first view, turning pixels into
 * world coordinates and back, and making new windows from a dragged rectangle, a wheel notch or a
 * pan. The window functions return a new window and leave the view alone, so the caller decides
 * whether to take it, and Usable and WithinPrecision tell whether it can be drawn. ExploreHistory
 * keeps earlier and undone views within a limit of steps and bytes, counting storage that several
 * views share once. Steps of a thousandth are summed in decimal digits, so that repeated steps do
 * not gather binary rounding.
 */
#include "control/explore_view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "control/numbers.hpp"
#include "control/recipe.hpp"

namespace control {

namespace {

// World units per pixel column and row, as SetUpWorldWindow computes them.
double XScale(const WorldWindow& w, int width)
{
    // The divisor is two less than the width, so the width must be above 2. At width 802 a window
    // from -2 to 2 gives 4 / 800 = 0.005 a column, and x1 falls on the left edge of column 800.
    return (w.x1 - w.x0) / static_cast<double>(width - 2);
}

double YScale(const WorldWindow& w, int height)
{
    return (w.y1 - w.y0) / static_cast<double>(height - 2);
}

// Decimal digits of magnitudes, most significant first, for the steps' sums.
bool Less(const std::string& a, const std::string& b)
{
    // Length decides before the digits do, which holds only for digits without leading zeros;
    // Trimmed takes them off.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string Trimmed(std::string digits)
{
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

std::string Sum(const std::string& a, const std::string& b)
{
    std::string out;
    int carry = 0;
    // The loop runs on while a carry is left, so 95 + 7 gets its third digit and becomes 102.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) || carry != 0; ++i) {
        const int d =
            carry + (i < a.size() ? a[a.size() - 1 - i] - '0' : 0) + (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        out.insert(out.begin(), static_cast<char>('0' + d % 10));
        carry = d / 10;
    }
    return Trimmed(out);
}

// a - b, with a not less than b.
std::string Difference(const std::string& a, const std::string& b)
{
    std::string out = a;
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        int d = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0;
        out[a.size() - 1 - i] = static_cast<char>('0' + d + 10 * borrow);
    }
    return Trimmed(out);
}

}  // namespace

StartList::StartList(const std::vector<StartPoint>& points)
    : points_(std::make_shared<std::vector<StartPoint>>(points)), count_(points.size())
{
}

// Lists may share one vector, each seeing its first count_ points. Appending in place leaves the
// other lists as they were, since their counts do not change.
void StartList::push_back(const StartPoint& point)
{
    // A vector longer than this list's count holds a point that another list appended. With 3
    // points shared and a fourth added elsewhere, this list copies its own 3 before it adds to
    // them.
    if (!points_ || points_->size() != count_)
        points_ = std::make_shared<std::vector<StartPoint>>(begin(), end());
    points_->push_back(point);
    ++count_;
}

void ExploreHistory::Push(const ExploreView& before)
{
    undo_.push_back(before);
    // A new change makes the undone views unreachable, as they followed from a state that has now
    // been left.
    redo_.clear();
    Trim();
}

bool ExploreHistory::Undo(ExploreView& view)
{
    if (undo_.empty())
        return false;
    // The current view goes to the other stack before it is overwritten, so that Redo can bring it
    // back.
    redo_.push_back(view);
    view = undo_.back();
    undo_.pop_back();
    return true;
}

bool ExploreHistory::Redo(ExploreView& view)
{
    if (redo_.empty())
        return false;
    undo_.push_back(view);
    view = redo_.back();
    redo_.pop_back();
    Trim();
    return true;
}

std::size_t ExploreHistory::Bytes() const
{
    std::vector<std::pair<const void*, std::size_t>> storages;
    for (const ExploreView& view : undo_)
        storages.emplace_back(view.starts.Storage(), view.starts.StorageBytes());
    for (const ExploreView& view : redo_)
        storages.emplace_back(view.starts.Storage(), view.starts.StorageBytes());
    // Sorting brings equal storage pointers together, which unique needs to drop the repeats.
    std::sort(storages.begin(), storages.end());
    storages.erase(std::unique(storages.begin(), storages.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first; }),
                   storages.end());
    std::size_t bytes = (undo_.size() + redo_.size()) * sizeof(ExploreView);
    for (const auto& storage : storages)
        bytes += storage.second;
    return bytes;
}

// Drops the oldest undo steps first and leaves the redo steps alone, even if they exceed the
// limits by themselves. The bytes are counted anew after each drop, because dropping a view frees
// no storage that another view still shares.
void ExploreHistory::Trim()
{
    while (!undo_.empty() && (undo_.size() + redo_.size() > steps_ || Bytes() > bytes_))
        undo_.pop_front();
}

// Adds thousandths / 1000 to the value by schoolbook sums on its shortest decimal text. 0.1 with
// 200 becomes 100 + 200 = 300 at the power -3, written 0.300 and read back as 0.3, where a binary
// sum of 0.1 and 0.2 gives 0.30000000000000004.
double SteppedDecimal(double value, int thousandths)
{
    if (!std::isfinite(value))
        return value;
    // The value's shortest text as digits times a power of ten.
    const std::string text = Shortest(value);
    bool negative = false;
    std::string digits;
    int exponent = 0;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    for (bool point = false; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            point = true;
            continue;
        }
        digits += text[i];
        // Each digit after the point lowers the power by one: 1.5 is read as 15 with exponent -1.
        exponent -= point ? 1 : 0;
    }
    if (i < text.size())
        exponent += std::atoi(text.c_str() + i + 1);
    // Both at the smaller power of ten, then added with their signs.
    const int common = std::min(exponent, -3);
    // The common power is at most -3, so neither count of zeros can be negative. For 1.5 and a
    // step of 1, the digits become 1500 and 1, which add up to 1501, or 1.501.
    std::string a = Trimmed(digits + std::string(static_cast<std::size_t>(exponent - common), '0'));
    std::string b = std::to_string(std::abs(thousandths)) + std::string(static_cast<std::size_t>(-3 - common), '0');
    const bool bNegative = thousandths < 0;
    std::string sum;
    bool sumNegative = false;
    // Equal signs add the magnitudes; otherwise the smaller is taken from the larger, whose sign
    // wins. -0.001 stepped by 3 gives 3 - 1 = 2 with the step's sign, so 0.002.
    if (negative == bNegative) {
        sum = Sum(a, b);
        sumNegative = negative;
    } else if (Less(a, b)) {
        sum = Difference(b, a);
        sumNegative = bNegative;
    } else {
        sum = Difference(a, b);
        sumNegative = negative;
    }
    // Written out plainly, the point placed by the power of ten.
    const std::size_t fraction = static_cast<std::size_t>(-common);
    // Zeros in front leave at least one digit before the point: 300 with three decimals becomes
    // 0300.
    if (sum.size() <= fraction)
        sum = std::string(fraction + 1 - sum.size(), '0') + sum;
    const std::string whole = sum.substr(0, sum.size() - fraction), part = sum.substr(sum.size() - fraction);
    const bool zero = sum.find_first_not_of('0') == std::string::npos;
    // A zero sum gets no minus sign, so -0.001 stepped up by 1 gives 0.000 and not a negative
    // zero.
    const std::string written = (sumNegative && !zero ? "-" : "") + whole + "." + part;
    return ScanDecimal(written, Decimals::Strict).value_or(value);
}

// Significant digits that show a coordinate one decimal place finer than the pixel's leading
// digit. For 1.5 and a pixel of 0.005 that is 0 - (-3) + 2 = 5. Taking the larger magnitude keeps
// a coordinate of 0 out of the logarithm; a zero or non-finite input gets 17, enough to tell any
// two doubles apart.
int DigitsFor(double coordinate, double pixel)
{
    pixel = std::fabs(pixel);
    const double magnitude = std::max(std::fabs(coordinate), pixel);
    if (!(pixel > 0.0) || !std::isfinite(magnitude))
        return 17;
    const int digits = static_cast<int>(std::floor(std::log10(magnitude)) - std::floor(std::log10(pixel))) + 2;
    return std::clamp(digits, 3, 17);
}

bool WithinPrecision(const WorldWindow& w, int width, int height)
{
    if (!Usable(w))
        return false;
    const auto apart = [](double low, double high, int pixels) {
        // Doubles lie furthest apart at the larger end, so that end decides. Just above 1 the gap
        // is about 2.2e-16, and 802 pixels then need a window at least 800 * 4 * 2.2e-16, about
        // 7.1e-13, wide.
        const double largest = std::max(std::fabs(low), std::fabs(high));
        const double ulp = std::nextafter(largest, std::numeric_limits<double>::infinity()) - largest;
        // Four units in the last place a pixel: the pixels' centres and
        // edges, and the sums on the way to them, stay distinct.
        return (high - low) / static_cast<double>(pixels - 2) >= 4.0 * ulp;
    };
    return apart(w.x0, w.x1, width) && apart(w.y0, w.y1, height);
}

bool SameWindow(const WorldWindow& a, const WorldWindow& b)
{
    return SameBits(a.x0, b.x0) && SameBits(a.y0, b.y0) && SameBits(a.x1, b.x1) && SameBits(a.y1, b.y1);
}

WorldWindow Square(double radius)
{
    return {-radius, -radius, radius, radius};
}

// The differences are tested as well as the edges: -1e308 and 1e308 are both finite, but the width
// between them overflows to infinity.
bool Usable(const WorldWindow& w)
{
    return std::isfinite(w.x0) && std::isfinite(w.y0) && std::isfinite(w.x1) && std::isfinite(w.y1) && w.x0 < w.x1 &&
           w.y0 < w.y1 && std::isfinite(w.x1 - w.x0) && std::isfinite(w.y1 - w.y0);
}

bool SameView(const ExploreView& a, const ExploreView& b)
{
    if (a.fNum != b.fNum || a.formula != b.formula || !SameBits(a.a, b.a) || !SameBits(a.radius, b.radius) ||
        a.nOrbits != b.nOrbits || !SameWindow(a.window, b.window) || a.starts.size() != b.starts.size() ||
        a.lyapunov != b.lyapunov)
        return false;
    for (std::size_t i = 0; i < a.starts.size(); ++i)
        if (!SameBits(a.starts[i].x, b.starts[i].x) || !SameBits(a.starts[i].y, b.starts[i].y))
            return false;
    return true;
}

// Returns an empty string on success and otherwise the message. The view is reset first and filled
// on the way, so after an error it may be half filled and must not be used.
std::string ReadExploreView(const CommandLine& line, ExploreView& view)
{
    view = ExploreView{};
    if (!line.positionals.empty()) {
        Picture picture;
        if (std::string error = ReadPicture(line.positionals, picture, Diagonal::MayBeNone); !error.empty())
            return error;
        view.fNum = picture.fNum;
        view.a = picture.a;
        view.radius = picture.radius;
        view.nOrbits = picture.nOrbits;
    }
    if (std::string error = CheckOrbitCount(view.nOrbits, line.orbits.size()); !error.empty())
        return error;
    // A window of no width shows nothing at all, and nothing can be zoomed
    // out of it; a picture drawn once may still have it, as designed.
    if (!line.view && !(view.radius > 0.0))
        return "radius must be above 0 to explore (or give --view)";
    view.formula = line.formula;
    // A window given with --view takes the place of the square, which is why the radius is tested
    // only without one.
    view.window = line.view ? *line.view : Square(view.radius);
    view.starts = line.orbits;
    view.lyapunov = line.lyapunov;
    return {};
}

// Gives the centre of the pixel, so that PixelOfWorld leads back to the same pixel and does not
// waver at an edge. Rows count downwards from y1.
StartPoint WorldOfPixel(const ExploreView& view, int width, int height, int column, int row)
{
    return {view.window.x0 + (column + 0.5) * XScale(view.window, width),
            view.window.y1 - (row + 0.5) * YScale(view.window, height)};
}

// Leaves column and row untouched when it returns false. The left and top edges belong to the
// window, the right and bottom ones do not, and a NaN fails the comparisons.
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
    // The corners may come in any order. The + 1 takes in the far pixel whole, so a rectangle with
    // both corners on one pixel still has a width.
    const double left = w.x0 + std::min(c0, c1) * xScale, right = w.x0 + (std::max(c0, c1) + 1) * xScale;
    const double top = w.y1 - std::min(r0, r1) * yScale, bottom = w.y1 - (std::max(r0, r1) + 1) * yScale;
    double halfWidth = (right - left) / 2, halfHeight = (top - bottom) / 2;
    const double proportion = (w.x1 - w.x0) / (w.y1 - w.y0);
    // Widens the side that is too short for the window's proportion, so the whole rectangle stays
    // in view. In a square window, half sizes of 1 by 3 become 3 by 3.
    if (halfWidth < halfHeight * proportion)
        halfWidth = halfHeight * proportion;
    else
        halfHeight = halfWidth / proportion;
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    return {cx - halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight};
}

// The point under the pixel keeps its place on the screen; a factor below 1 zooms in, above 1 out.
// Around x = 1, a window from -2 to 2 with factor 0.5 becomes -0.5 to 1.5, and 1 is still three
// quarters of the way across.
WorldWindow ZoomedAround(const ExploreView& view, int width, int height, int column, int row, double factor)
{
    const StartPoint p = WorldOfPixel(view, width, height, column, row);
    const WorldWindow& w = view.window;
    return {p.x + (w.x0 - p.x) * factor, p.y + (w.y0 - p.y) * factor, p.x + (w.x1 - p.x) * factor,
            p.y + (w.y1 - p.y) * factor};
}

// Keeps the windows passed through as a ladder from widest to narrowest, so a notch back returns
// the very same window without rounding drift. The factor must suit the direction and matters only
// when a new rung is made.
WorldWindow WheelZoom::Notch(const ExploreView& view, int width, int height, int column, int row, bool in,
                            double factor)
{
    // The ladder holds for one pixel, one picture size and the window it last returned. A change
    // in any of them, such as a pan between notches, starts it again from the current window.
    if (rungs_.empty() || column != column_ || row != row_ || width != width_ || height != height_ ||
        !SameWindow(rungs_[at_], view.window)) {
        rungs_.assign(1, view.window);
        at_ = 0;
        column_ = column;
        row_ = row;
        width_ = width;
        height_ = height;
    }
    if (in) {
        if (at_ + 1 == rungs_.size())
            rungs_.push_back(ZoomedAround(view, width, height, column, row, factor));
        ++at_;
    } else if (at_ > 0) {
        --at_;
    } else {
        // The new window goes in front and at_ stays 0, which now points to it.
        rungs_.insert(rungs_.begin(), ZoomedAround(view, width, height, column, row, factor));
    }
    return rungs_[at_];
}

// Moves the window against the pointer, so the picture follows it: 100 columns to the right at
// 0.005 a column lowers x0 and x1 by 0.5. Rows grow downwards, hence the opposite sign for y.
WorldWindow Dragged(const WorldWindow& from, int width, int height, int c0, int r0, int c1, int r1)
{
    const double dx = (c1 - c0) * XScale(from, width), dy = (r1 - r0) * YScale(from, height);
    return {from.x0 - dx, from.y0 + dy, from.x1 - dx, from.y1 + dy};
}

PixelBox PixelsOfWindow(const ExploreView& view, int width, int height, const WorldWindow& window)
{
    const double xScale = XScale(view.window, width), yScale = YScale(view.window, height);
    const auto column = [&](double x) {
        // Clamping comes before the cast, since converting a double beyond the range of int is
        // undefined. Edges outside the picture end up just past its border.
        return static_cast<int>(std::floor(std::clamp((x - view.window.x0) / xScale, -1.0, width + 1.0)));
    };
    const auto row = [&](double y) {
        return static_cast<int>(std::floor(std::clamp((view.window.y1 - y) / yScale, -1.0, height + 1.0)));
    };
    // The box includes its last column and row, hence the - 1: an edge at the start of column 20
    // makes 19 the last one.
    return {column(window.x0), row(window.y1), column(window.x1) - 1, row(window.y0) - 1};
}

}  // namespace control
