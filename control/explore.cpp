#include "control/explore.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "control/chaos.hpp"
#include "control/density_picture.hpp"
#include "control/exits.hpp"
#if defined(WHORLMAP_FILM)
#include "control/film.hpp"
#endif
#include "control/formula.hpp"
#include "control/numbers.hpp"
#include "control/options.hpp"
#include "control/recipe.hpp"
#include "engine/maps.hpp"
#include "engine/lyapunov.hpp"
#include "engine/orbits.hpp"
#include "engine/pacer.hpp"
#include "engine/threaded.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/overlay.hpp"
#include "platform/picture_file.hpp"
#include "platform/processors.hpp"
#include "platform/save_name.hpp"
#include "platform/scan_codes.hpp"
#include "platform/signals.hpp"
#if defined(WHORLMAP_PAGE_FILM)
#include "platform/graphics_web.hpp"
#endif

namespace control {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStep = 10;             // an arrow's change of a, in thousandths
constexpr int kFineStep = 1;          // with Shift
constexpr double kWheelZoom = 0.8;    // a notch of the wheel away from the user; towards it, 1 / 0.8
constexpr int kDragPixels = 3;        // a press that moves less is a click
constexpr double kChunkSeconds = 0.1; // how long the drawing goes on before the status line is renewed
constexpr double kGuessedRate = 1e8;  // points a second before the first measurement
constexpr int kFirstPeriod = 6;       // the periods p finds, 1 to this, until P changes it
// The most points the status line replays to find the orbit under the pointer.
constexpr std::int64_t kPickPoints = 2000000;
// The points a picture may take to be drawn again in its recipe's order at
// once, unseen, once its sweeps are done (see Finish); about a second's
// work at the rates measured. A larger one is drawn again in view.
constexpr double kUnseenPoints = 4e8;
constexpr std::size_t kFieldLength = 200;  // the characters a typed value may have

// The keys without a character that explore uses, as the keyboard hands
// them on after a 0.
using platform::scan::kDown, platform::scan::kF1, platform::scan::kLeft, platform::scan::kRight, platform::scan::kUp;

// The colours of the overlay.
constexpr int kInk = 15, kCard = 1, kBar = 0, kFrameColour = 14, kWarning = 12;

// The text cut to at most columns characters, "..." at its end where it was longer.
std::string Shortened(const std::string& text, std::size_t columns)
{
    if (text.size() <= columns)
        return text;
    if (columns <= 3)
        return text.substr(0, columns);
    return text.substr(0, columns - 3) + "...";
}

// A whole number from 1 to the largest the sweeps can be, or nothing.
std::optional<std::int32_t> ReadBudget(const std::string& text)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long long value = std::stoll(text);
    if (value < 1 || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// The picture explored in the window, and what the user is doing to it.
//
// Every view has a budget of sweeps, after which it is done and the
// program waits. A click adds its orbit to the picture being drawn: the
// new orbit catches up with the others alone, then goes on with them. The
// picture a view shows once its budget is done is its recipe's, pixel for
// pixel: where orbits were added on the way, and so drawn in another order
// than the recipe draws them, it is drawn once more in the recipe's order.
class Explorer {
public:
    Explorer(const ExploreView& start, std::int32_t budget, const CommandLine& line)
        : start_(start), view_(start), budget_(budget), width_(platform::screen.width),
          height_(platform::screen.height), densityOptions_(line.density),
          threads_(line.threads.value_or(platform::ProcessorsAvailable())), pace_(line.speed.value_or(0)),
          densityPacer_(pace_),
          period_(line.periodic > 0 ? line.periodic : kFirstPeriod), marks_(line.periodic > 0),
          manifolds_(line.manifolds), legend_(line.legend)
    {
    }

    // Returns the recipe of the last view.
    std::string Run()
    {
        platform::SetPointerWanted(true);
        // The page's Save PNG saves as s does, at the loop's next turn.
        platform::SetSaveWanted(true);
        Restart();
        for (;;) {
            if (platform::QuitRequested())
                break;
            if (!paused_ && !Done()) {
                Draw();
            } else {
                platform::WaitForKeystroke();
                // A paced density view goes on at its pace from here, not
                // making up for the wait all at once.
                densityPacer_ = engine::Pacer(pace_, std::int64_t{groups_[0].done} + 1);
            }
            if (platform::TakeSaveRequest()) {
                Save();
                overlayChanged_ = true;
            }
            bool leave = false;
            platform::Keystroke key;
            while (!leave && platform::TakeKeystroke(key))
                leave = !HandleKey(key);
            platform::PointerEvent event;
            while (!leave && platform::TakePointerEvent(event))
                HandlePointer(event);
            if (leave || platform::QuitRequested())
                break;
            if (restart_)
                Restart();
            if (overlayChanged_ || status_) {
                DrawOverlay();
                platform::PresentNow();
            }
        }
        platform::SetPointerWanted(false);
        platform::SetSaveWanted(false);
        platform::ClearOverlay();
        return Title();
    }

private:
    // Orbits first to the next group's first - 1, drawn together and having
    // done the same sweeps; the groups after the first are orbits added
    // while it was drawn, each behind the one before it.
    struct Group {
        int first;
        std::int32_t done;
    };

    // Sets the engine's picture to the view and starts it afresh on a
    // cleared screen; the window's title says how to draw it again.
    void Restart()
    {
        engine::SetUpPicture(PictureMap(view_.fNum, view_.formula), view_.a, view_.radius,
                             static_cast<std::int16_t>(view_.nOrbits));
        engine::SetUpWorldWindow(view_.window.x0, view_.window.y0, view_.window.x1, view_.window.y1);
        for (const StartPoint& start : view_.starts)
            engine::AddOrbit(start.x, start.y);
        figures_ = ChaosFigures{};
        if (view_.lyapunov)
            ColourByExponent(figures_, budget_, 0, engine::Figures::Exponent);
        else
            engine::chosenColours.clear();
        if (marks_)
            SearchPeriodicOrbits(figures_, period_, manifolds_, 0);
        picked_ = Picked{};
        platform::ClearDevice();
        engine::SeedOrbits();
        engine::sweepsDone = 0;
        groups_.assign(1, Group{1, 0});
        inOrder_ = true;
        density_.reset();
        densityPieces_ = DensityPieces(pace_);
        densityPacer_ = engine::Pacer(pace_);
        if (densityOptions_.on)
            density_ = std::make_unique<DensityDrawing>(
                densityOptions_, OrbitColours(densityOptions_, view_.lyapunov ? &figures_ : nullptr), threads_);
        platform::SetPictureTitle(Title());
        restart_ = false;
        paused_ = false;
        overlayChanged_ = true;
        measuredAt_ = Clock::now();
        measuredPoints_ = pointsDrawn_ = 0;
    }

    int Orbits() const { return view_.nOrbits + static_cast<int>(view_.starts.size()); }

    // The budget is drawn, in the recipe's order.
    bool Done() const { return groups_.size() == 1 && groups_[0].done >= budget_ && inOrder_; }

    // Draws on until input arrives, the group being drawn catches up, the
    // budget is done, or, so that the status line's speed stays fresh,
    // about a tenth of a second has passed. The last group is the one
    // furthest behind.
    void Draw()
    {
        if (density_) {
            DrawDensity();
            return;
        }
        Group& group = groups_.back();
        const int last = engine::nOrbits;
        const int count = std::max(1, last - group.first + 1);
        const std::int32_t target = groups_.size() > 1 ? groups_[groups_.size() - 2].done : budget_;
        if (group.done < target) {
            // Until the speed is known, a guess near map 1's: an input ends a
            // piece early anyway, so only the status line's freshness is at stake.
            const double rate = pointsPerSecond_ > 0.0 ? pointsPerSecond_ : kGuessedRate;
            const double chunk = std::max(1.0, rate * kChunkSeconds / count);
            engine::iterationLimit = static_cast<std::int32_t>(
                std::min<std::int64_t>(target, group.done + static_cast<std::int64_t>(std::min(chunk, 1e9))));
            const std::int32_t before = group.done;
            // An orbit catching up does so at once, whatever the pace, so
            // that the picture goes on and the new orbit is seen with it.
            const std::int32_t pace = engine::sweepsPerSecond;
            if (groups_.size() > 1)
                engine::sweepsPerSecond = 0;
            group.done = engine::ResumeOrbitRange(group.first, last, group.done);
            engine::sweepsPerSecond = pace;
            pointsDrawn_ += std::int64_t{group.done - before} * (last - group.first + 1);
        }
        if (groups_.size() > 1 && groups_.back().done >= target) {
            // Caught up: it goes on with the group before it.
            groups_.pop_back();
            engine::sweepsDone = 0;
        }
        if (groups_.size() == 1)
            engine::sweepsDone = groups_[0].done;
        if (groups_.size() == 1 && groups_[0].done >= budget_ && !inOrder_)
            Finish(budget_);
        MeasureSpeed();
    }

    // A density picture draws every orbit alike, a piece at a time as
    // DensityPieces sizes them, and shows its light after each. A paced
    // one waits until the piece's last sweep is due, as the default view
    // waits for each sweep; any input ends the wait, and the piece is then
    // left for the next turn.
    void DrawDensity()
    {
        const std::int32_t done = groups_[0].done;
        const std::int32_t end =
            static_cast<std::int32_t>(std::min<std::int64_t>(budget_, done + densityPieces_.Next()));
        if (densityPacer_.Paced()) {
            densityPacer_.BeforeSweep(end);
            if (platform::KeyWaiting())
                return;
        }
        const auto start = Clock::now();
        density_->DrawTo(end);
        density_->Show();
        platform::PresentNow();
        densityPieces_.Took(std::chrono::duration<double>(Clock::now() - start).count());
        pointsDrawn_ += std::int64_t{end - done} * Orbits();
        groups_.assign(1, Group{1, end});
        engine::sweepsDone = end;
        MeasureSpeed();
    }

    void MeasureSpeed()
    {
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - measuredAt_).count();
        if (seconds >= 0.05) {
            pointsPerSecond_ = static_cast<double>(pointsDrawn_ - measuredPoints_) / seconds;
            measuredAt_ = now;
            measuredPoints_ = pointsDrawn_;
        }
    }

    // Draws the picture of every orbit for `sweeps` sweeps in the recipe's
    // order, as the recipe draws it, over the one drawn in another order.
    // A picture that takes no more than about a second is drawn unseen, in
    // one piece, on the processors there are; a larger one is drawn afresh
    // in view.
    void Finish(std::int32_t sweeps)
    {
        const double points = static_cast<double>(sweeps) * std::max(1, Orbits());
        if (points > kUnseenPoints) {
            Restart();
            return;
        }
        platform::ClearDevice();
        engine::iterationLimit = sweeps;
        constexpr std::int64_t kPointsPerThread = 4000000;
        const int threads = static_cast<int>(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(points) / kPointsPerThread, 1, platform::ProcessorsAvailable()));
        // Only a signal that ends the program stops it; the loop then ends.
        engine::RunOrbitsThreaded(threads, [](std::int64_t) { return platform::EndingSignal() == 0; });
        groups_.assign(1, Group{1, sweeps});
        engine::sweepsDone = sweeps;
        inOrder_ = true;
        overlayChanged_ = true;
    }

    // The recipe of the picture in the window once its budget is drawn.
    std::string Title() const
    {
        return ExploreRecipe(view_, width_, height_, budget_) + DensityRecipe(densityOptions_);
    }

    // The view becomes next, and what it was can be had back with undo.
    void Change(const ExploreView& next)
    {
        if (SameView(next, view_))
            return;
        history_.Push(view_);
        view_ = next;
        restart_ = true;
    }

    void ChangeWindow(const WorldWindow& window)
    {
        const WorldWindow& now = view_.window;
        if (!Usable(window)) {
            message_ = "the view cannot grow any further";
            return;
        }
        if (!WithinPrecision(window, width_, height_) && window.x1 - window.x0 < now.x1 - now.x0) {
            message_ = "zoom limit: doubles cannot tell these pixels apart";
            return;
        }
        ExploreView next = view_;
        next.window = window;
        Change(next);
    }

    // A click's orbit, or a typed one: added to the picture being drawn.
    void AddStart(const StartPoint& start)
    {
        if (Orbits() >= engine::MaxOrbits) {
            message_ = "no room for more orbits";
            return;
        }
        history_.Push(view_);
        view_.starts.push_back(start);
        platform::SetPictureTitle(Title());
        // A density picture counts every orbit from the first sweep: it
        // starts again with the new one.
        if (restart_ || density_ || !engine::AddOrbit(start.x, start.y)) {
            restart_ = true;
            return;
        }
        engine::orbitX[engine::nOrbits] = start.x;
        engine::orbitY[engine::nOrbits] = start.y;
        if (groups_.back().done > 0) {
            groups_.push_back(Group{engine::nOrbits, 0});
            inOrder_ = false;
        }
    }

    // The budget becomes sweeps: more go on drawing where the picture is,
    // fewer draw it again.
    void ChangeBudget(std::int32_t sweeps)
    {
        if (sweeps == budget_)
            return;
        budget_ = std::max<std::int32_t>(sweeps, 1);
        if (groups_[0].done > budget_)
            restart_ = true;
        platform::SetPictureTitle(Title());
    }

    enum class Field { None, A, View, Orbit, Sweeps, Formula };

    void OpenField(Field field)
    {
        field_ = field;
        fieldError_.clear();
        switch (field) {
        case Field::A:
            fieldText_ = Shortest(view_.a);
            break;
        case Field::View:
            fieldText_ = Shortest(view_.window.x0) + "," + Shortest(view_.window.y0) + "," +
                         Shortest(view_.window.x1) + "," + Shortest(view_.window.y1);
            break;
        case Field::Orbit:
            fieldText_.clear();
            break;
        case Field::Sweeps:
            fieldText_ = std::to_string(budget_);
            break;
        case Field::Formula:
            fieldText_ = view_.formula;
            break;
        case Field::None:
            break;
        }
    }

    // The field's label, with what stands between it and the text.
    static const char* FieldName(Field field)
    {
        switch (field) {
        case Field::A:
            return "a: ";
        case Field::View:
            return "view x0,y0,x1,y1: ";
        case Field::Orbit:
            return "orbit start x,y: ";
        case Field::Sweeps:
            return "sweeps: ";
        case Field::Formula:
            return "f(x) = ";
        case Field::None:
            break;
        }
        return "";
    }

    // The field's text as the value it is for; the field closes, or stays
    // with the line that says what is wrong.
    void ApplyField()
    {
        double values[4];
        ExploreView next = view_;
        switch (field_) {
        case Field::A:
            if (const std::optional<double> a = ScanDecimal(fieldText_, Decimals::Strict)) {
                next.a = *a;
                Change(next);
            } else {
                fieldError_ = "a is a decimal number, such as 1.2";
                return;
            }
            break;
        case Field::View:
            if (!ParseNumberList(fieldText_, values, 4) ||
                !Usable(WorldWindow{values[0], values[1], values[2], values[3]})) {
                fieldError_ = "a view is x0,y0,x1,y1 with x0 < x1 and y0 < y1";
                return;
            }
            ChangeWindow({values[0], values[1], values[2], values[3]});
            break;
        case Field::Orbit:
            if (!ParseNumberList(fieldText_, values, 2)) {
                fieldError_ = "a start is two numbers x,y";
                return;
            }
            AddStart({values[0], values[1]});
            break;
        case Field::Sweeps:
            if (const std::optional<std::int32_t> sweeps = ReadBudget(fieldText_)) {
                ChangeBudget(*sweeps);
            } else {
                fieldError_ = "sweeps are a whole number from 1 to " +
                              std::to_string(std::numeric_limits<std::int32_t>::max());
                return;
            }
            break;
        case Field::Formula: {
            // A formula that does not read keeps the picture; the field says why.
            std::vector<engine::FormulaTerm> terms;
            fieldError_ = ReadFormula(fieldText_, terms);
            if (!fieldError_.empty())
                return;
            ExploreView next = view_;
            next.formula = fieldText_;
            // The chaos tools measure the maps' own functions only.
            next.lyapunov = false;
            marks_ = false;
            Change(next);
            break;
        }
        case Field::None:
            break;
        }
        field_ = Field::None;
    }

    // A key while a field is open: Enter applies it, Esc closes it.
    void EditField(const platform::Keystroke& key)
    {
        if (key.character == 13) {
            ApplyField();
        } else if (key.character == 27) {
            field_ = Field::None;
        } else if (key.character == 8) {
            if (!fieldText_.empty())
                fieldText_.pop_back();
            fieldError_.clear();
        } else if (key.character >= 32 && key.character < 127 &&
                   fieldText_.size() < (field_ == Field::Formula ? kMaxFormulaLength : kFieldLength)) {
            fieldText_ += static_cast<char>(key.character);
            fieldError_.clear();
        }
    }

    void Undo()
    {
        if (history_.Undo(view_))
            restart_ = true;
        else
            message_ = "nothing to undo";
    }

    void Redo()
    {
        if (history_.Redo(view_))
            restart_ = true;
        else
            message_ = "nothing to redo";
    }

    // False when the user leaves.
    bool HandleKey(const platform::Keystroke& key)
    {
        message_.clear();
        overlayChanged_ = true;
        if (field_ != Field::None) {
            EditField(key);
            return true;
        }
        ExploreView next = view_;
        if (key.character == 0) {
            const int step = key.shifted ? kFineStep : kStep;
            switch (key.scanCode) {
            case kUp:
            case kRight:
                next.a = SteppedDecimal(view_.a, step);
                Change(next);
                break;
            case kDown:
            case kLeft:
                next.a = SteppedDecimal(view_.a, -step);
                Change(next);
                break;
            case kF1:
                ToggleHelp();
                break;
            default:
                break;
            }
            return true;
        }
        switch (key.character) {
        case '1':
        case '2':
        case '3':
        case '4':
            // The map's own function, in place of a formula.
            next.fNum = key.character - '0';
            next.formula.clear();
            Change(next);
            break;
        case 'e':
            OpenField(Field::Formula);
            break;
        case '+':
            if (Orbits() < engine::MaxOrbits) {
                ++next.nOrbits;
                Change(next);
            }
            break;
        case '-':
            if (next.nOrbits > 0) {
                --next.nOrbits;
                Change(next);
            }
            break;
        case 8:   // Backspace
        case 26:  // Ctrl+Z
        case 'u':
            Undo();
            break;
        case 25:  // Ctrl+Y
        case 'y':
            Redo();
            break;
        case 'a':
            OpenField(Field::A);
            break;
        case 'v':
            OpenField(Field::View);
            break;
        case 'o':
            OpenField(Field::Orbit);
            break;
        case 'b':
            OpenField(Field::Sweeps);
            break;
        case ']': {
            constexpr std::int32_t kMost = std::numeric_limits<std::int32_t>::max();
            ChangeBudget(budget_ > kMost / 2 ? kMost : budget_ * 2);
            break;
        }
        case '[':
            ChangeBudget(std::max<std::int32_t>(1, budget_ / 2));
            break;
        case 'r':
            next.window = start_.window;
            Change(next);
            break;
        case 'c':
            // Clicks only add orbits after those the command line gave.
            next.starts = start_.starts;
            Change(next);
            break;
        case ' ':
            paused_ = !paused_;
            break;
        case 's':
            Save();
            break;
        case 'f':
            RecordFilm();
            break;
        case 'h':
            ToggleHelp();
            break;
        case 'd':
            densityOptions_.on = !densityOptions_.on;
            restart_ = true;
            break;
        case 9:  // Tab
            status_ = !status_;
            break;
        case 'l':
        case 'p':
        case 'P':
        case 'm':
            ChaosKey(key.character, next);
            break;
        case 27:  // Esc
            if (drag_ != Drag::None) {
                CancelDrag();
                break;
            }
            return false;
        case 'q':
            return false;
        default:
            break;
        }
        return true;
    }

    // l, p, P and m.
    void ChaosKey(char key, ExploreView& next)
    {
        switch (key) {
        case 'l':
            next.lyapunov = !view_.lyapunov;
            Change(next);
            break;
        case 'p':
            marks_ = !marks_;
            Search();
            break;
        case 'P':
            // The longest period searched, 1 to kMaxPeriod and round again.
            period_ = period_ % kMaxPeriod + 1;
            marks_ = true;
            Search();
            message_ = "periodic orbits of period 1 to " + std::to_string(period_);
            break;
        case 'm':
            manifolds_ = !manifolds_;
            marks_ = marks_ || manifolds_;
            Search();
            break;
        default:
            break;
        }
    }

    // The periodic orbits (and manifolds) of the view as p, P and m want
    // them, over the picture, which goes on as it was.
    void Search()
    {
        figures_.periodic.clear();
        figures_.curves.clear();
        if (marks_)
            SearchPeriodicOrbits(figures_, period_, manifolds_, 0);
    }

    void ToggleHelp()
    {
        help_ = !help_;
        helpSeen_ = true;
    }

    // The drag ends as if it had not begun: a pan puts the view back.
    void CancelDrag()
    {
        if (drag_ == Drag::Pan && !SameView(view_, dragFrom_)) {
            view_ = dragFrom_;
            restart_ = true;
        }
        drag_ = Drag::None;
    }

    void HandlePointer(const platform::PointerEvent& event)
    {
        using Kind = platform::PointerEvent::Kind;
        if (event.kind == Kind::Layout) {
            overlayChanged_ = true;
            return;
        }
        pointerC_ = event.x;
        pointerR_ = event.y;
        pointerInside_ = event.inside;
        if (status_)
            overlayChanged_ = true;
        switch (event.kind) {
        case Kind::Press:
            // A press beside the picture starts nothing; one already going
            // on is not disturbed by a second button.
            if (!event.inside || drag_ != Drag::None)
                return;
            drag_ = event.button == 1 ? Drag::Zoom : Drag::Pan;
            dragButton_ = event.button;
            pressC_ = nowC_ = event.x;
            pressR_ = nowR_ = event.y;
            dragFrom_ = view_;
            message_.clear();
            overlayChanged_ = true;
            return;
        case Kind::Move:
            if (drag_ == Drag::None)
                return;
            nowC_ = event.x;
            nowR_ = event.y;
            overlayChanged_ = true;
            if (drag_ == Drag::Pan && Moved()) {
                // The view follows the pointer; the undo step is the whole drag.
                const WorldWindow window = Dragged(dragFrom_.window, width_, height_, pressC_, pressR_, nowC_, nowR_);
                if (Usable(window) && !SameWindow(window, view_.window)) {
                    view_.window = window;
                    restart_ = true;
                }
            }
            return;
        case Kind::Release:
            if (drag_ == Drag::None || event.button != dragButton_)
                return;
            nowC_ = event.x;
            nowR_ = event.y;
            Release();
            return;
        case Kind::Wheel:
            if (event.inside)
                ChangeWindow(wheelZoom_.Notch(view_, width_, height_, event.x, event.y, event.wheel > 0,
                                              event.wheel > 0 ? kWheelZoom : 1.0 / kWheelZoom));
            overlayChanged_ = true;
            return;
        case Kind::Layout:
            return;
        }
    }

    bool Moved() const { return std::abs(nowC_ - pressC_) >= kDragPixels || std::abs(nowR_ - pressR_) >= kDragPixels; }

    void Release()
    {
        const Drag drag = drag_;
        drag_ = Drag::None;
        overlayChanged_ = true;
        if (drag == Drag::Pan) {
            if (!SameView(view_, dragFrom_))
                history_.Push(dragFrom_);
            return;
        }
        if (Moved()) {
            ChangeWindow(ZoomedTo(view_, width_, height_, pressC_, pressR_, nowC_, nowR_));
            return;
        }
        AddStart(WorldOfPixel(view_, width_, height_, pressC_, pressR_));
    }

    // Writes what the frame holds now, every sweep drawn so far, with the
    // recipe that draws it again, under the name the platform gives it. A
    // picture with orbits still catching up is first drawn in the recipe's
    // order as far as its first orbits have come.
    void Save()
    {
        if (!inOrder_ || groups_.size() > 1)
            Finish(groups_[0].done);
        const std::string title =
            ExploreRecipe(view_, width_, height_, groups_[0].done) + DensityRecipe(densityOptions_);
        const std::vector<std::pair<std::string, std::string>> text = {
            {"Title", title}, {"Software", std::string("whorlmap ") + kVersion}};
        std::string name;
        const platform::RgbFrame* rgb = platform::RgbPicture();
        const std::string failure = rgb != nullptr ? platform::SavePicture(title, *rgb, text, name)
                                                   : platform::SavePicture(title, platform::screen, text, name);
        if (name.empty()) {
            message_ = "no free name for a picture here";
            return;
        }
        message_ = failure.empty() ? "saved " + name : "cannot save " + name + ": " + failure;
    }

    // The first f marks where a film starts, the second draws it from there
    // to the view now, apart from the window.
    void RecordFilm()
    {
#if defined(WHORLMAP_FILM)
        if (!filmStart_) {
            filmStart_ = view_;
            message_ = "a film starts here: f again where it ends";
            return;
        }
        message_ = StartExploredFilm(*filmStart_, view_, densityOptions_, width_, height_, budget_);
        filmStart_.reset();
#elif defined(WHORLMAP_PAGE_FILM)
        // The page's Film control takes the two views, to be drawn as the
        // user chooses there, in frames and pace.
        if (!filmStart_) {
            filmStart_ = view_;
            message_ = "a film starts here: f again where it ends";
            return;
        }
        const auto ends = [](const ExploreView& view) {
            const WorldWindow& w = view.window;
            return platform::FilmEnd{Shortest(view.a), Shortest(view.radius),
                                     Shortest(w.x0) + "," + Shortest(w.y0) + "," + Shortest(w.x1) + "," + Shortest(w.y1)};
        };
        platform::OfferPageFilm(ends(*filmStart_), ends(view_));
        message_ = "the film's ends are in Film, under the picture";
        filmStart_.reset();
#else
        message_ = "films are drawn by the desktop program";
#endif
    }


    // The overlay is drawn in the pixels of the screen that shows the
    // picture, its text scaled up with a window much larger than 640x480.
    void DrawOverlay()
    {
        overlayChanged_ = false;
        platform::ClearOverlay();
        layout_ = platform::CurrentOverlayLayout();
        scale_ = std::max(1, std::min(layout_.width / 640, layout_.height / 480));
        // The colours' scale is part of the status the status line shows,
        // and always there with --legend.
        const bool legend = view_.lyapunov && (status_ || legend_);
        if (marks_ || legend) {
            platform::PrepareOverlay();
            DrawChaosMarks(platform::overlay, figures_, legend);
        }
        if (help_)
            DrawHelp();
        if (status_)
            DrawStatus();
        const int cell = 8 * scale_, line = 10 * scale_;
        const std::size_t columns = static_cast<std::size_t>(std::max(1, layout_.width / cell - 1));
        int top = 2 * scale_;
        if (!message_.empty()) {
            platform::OverlayText(cell / 2, top, Shortened(message_, columns), kInk, kBar, scale_);
            top += line;
        }
        if (field_ != Field::None) {
            const std::string shown = std::string(FieldName(field_)) + fieldText_ + "_";
            // The end of a long text is where the typing is.
            const std::string tail = shown.size() > columns ? shown.substr(shown.size() - columns) : shown;
            platform::OverlayText(cell / 2, top, tail, kInk, kCard, scale_);
            top += line;
            const std::string hint = fieldError_.empty() ? "Enter applies, Esc cancels" : fieldError_;
            platform::OverlayText(cell / 2, top, Shortened(hint, columns), fieldError_.empty() ? kInk : kWarning, kBar,
                                  scale_);
        }
        if (!helpSeen_) {
            static const std::string kHint = "h: help";
            platform::OverlayText(layout_.width - (static_cast<int>(kHint.size()) + 1) * cell, 2 * scale_, kHint, kInk,
                                  kBar, scale_);
        }
        if (drag_ == Drag::Zoom && Moved()) {
            // The rectangle shown is the window the picture will become.
            const WorldWindow to = ZoomedTo(view_, width_, height_, pressC_, pressR_, nowC_, nowR_);
            const PixelBox box = PixelsOfWindow(view_, width_, height_, to);
            platform::OverlayRectangle(ShownX(box.c0), ShownY(box.r0), ShownX(box.c1 + 1) - 1, ShownY(box.r1 + 1) - 1,
                                       kFrameColour);
        }
    }

    // Where the picture's column and row begin in the overlay.
    int ShownX(int column) const
    {
        return layout_.pictureX + static_cast<int>(std::int64_t{column} * layout_.pictureWidth / width_);
    }
    int ShownY(int row) const
    {
        return layout_.pictureY + static_cast<int>(std::int64_t{row} * layout_.pictureHeight / height_);
    }

    void DrawHelp() const
    {
        static const std::string kSaveLine = std::string("s            ") + platform::kSavingDone;
        const char* const kLines[] = {
            "whorlmap --explore",
            "",
            "click        start an orbit here",
            "drag         zoom into the rectangle",
            "wheel        zoom in and out",
            "right drag   move the view (Esc: back)",
            "arrows       change a (Shift: finer)",
            "a v o b      type a, the view, a start",
            "             or the sweeps (Enter)",
            "[ and ]      halve and double the sweeps",
            "1 to 4       function number",
            "e            type a formula for f(x)",
            "+ and -      more or fewer orbits",
            "Backspace u  undo (Ctrl+Z)",
            "y            redo (Ctrl+Y)",
            "r            back to the first view",
            "c            clear the clicked orbits",
            "space        pause and go on",
            "d            density: the hits as light, or not",
            kSaveLine.c_str(),
            "f            film from here to a second f",
            "Tab          status line",
            "l            colour orbits by exponent",
            "             (Tab: with their scale)",
            "p            periodic orbits: o, x",
            "P            their longest period",
            "m            their manifolds",
            "h or F1      this card",
            "q or Esc     leave",
        };
        constexpr int kCount = sizeof kLines / sizeof kLines[0];
        constexpr int kColumns = 40;
        // As large as the window allows, down to the font's own size.
        int scale = scale_;
        while (scale > 1 &&
               ((kColumns * 8 + 16) * scale > layout_.width || (kCount * 10 + 14) * scale > layout_.height))
            --scale;
        const int cardWidth = (kColumns * 8 + 16) * scale, cardHeight = (kCount * 10 + 14) * scale;
        const int left = std::max(0, (layout_.width - cardWidth) / 2),
                  top = std::max(0, (layout_.height - cardHeight) / 2);
        platform::OverlayBar(left, top, left + cardWidth - 1, top + cardHeight - 1, kCard);
        platform::OverlayRectangle(left, top, left + cardWidth - 1, top + cardHeight - 1, kInk);
        for (int i = 0; i < kCount; ++i)
            platform::OverlayText(left + 8 * scale, top + (8 + i * 10) * scale, kLines[i], kInk, kCard, scale);
    }

    // Two lines at the bottom, whatever the orbits: the map, a, the orbits,
    // the sweeps, the speed, the pointer's world point and the orbit under
    // it, then the recipe, shortened to the line (the title holds it whole).
    void DrawStatus()
    {
        char facts[240];
        const int given = static_cast<int>(view_.starts.size());
        const std::int32_t done = groups_.empty() ? 0 : groups_[0].done;
        std::snprintf(facts, sizeof facts, "map %d  a %s  orbits %d+%d  sweeps %ld/%ld", view_.fNum,
                      Shortest(view_.a).c_str(), view_.nOrbits, given, static_cast<long>(done),
                      static_cast<long>(budget_));
        std::string first = facts;
        if (Done()) {
            first += " done";
        } else {
            std::snprintf(facts, sizeof facts, "  %.1f M points/s%s", pointsPerSecond_ / 1e6,
                          paused_ ? "  paused" : "");
            first += facts;
        }
        if (pointerInside_) {
            const StartPoint at = WorldOfPixel(view_, width_, height_, pointerC_, pointerR_);
            const double pixelX = (view_.window.x1 - view_.window.x0) / (width_ - 2);
            const double pixelY = (view_.window.y1 - view_.window.y0) / (height_ - 2);
            char where[96];
            std::snprintf(where, sizeof where, "  at %.*g, %.*g", DigitsFor(at.x, pixelX), at.x,
                          DigitsFor(at.y, pixelY), at.y);
            first += where + PickedText();
        }
        const int cell = 8 * scale_, line = 9 * scale_;
        const std::size_t columns = static_cast<std::size_t>(std::max(1, layout_.width / cell));
        const int top = layout_.height - 2 * line - scale_;
        platform::OverlayBar(0, top - scale_, layout_.width - 1, layout_.height - 1, kBar);
        platform::OverlayText(0, top, Shortened(first, columns), kInk, kBar, scale_);
        platform::OverlayText(0, top + line, Shortened(Title(), columns), kInk, kBar, scale_);
    }

    // The orbit whose pixel is under the pointer, found again only when the
    // pointer or the sweeps drawn have moved on.
    struct Picked {
        int column = -1, row = -1;
        std::int64_t sweeps = -1;
        std::string text;
    };

    std::string PickedText()
    {
        const std::int64_t sweeps =
            std::min<std::int64_t>(engine::sweepsDone, kPickPoints / std::max(1, Orbits()));
        if (picked_.column == pointerC_ && picked_.row == pointerR_ && picked_.sweeps == sweeps)
            return picked_.text;
        picked_ = Picked{pointerC_, pointerR_, sweeps, ""};
        const int orbit = engine::OrbitAtPixel(pointerC_, pointerR_, sweeps);
        if (orbit == 0)
            return picked_.text;
        engine::OrbitChaos chaos;
        if (static_cast<std::size_t>(orbit) <= figures_.orbits.size()) {
            chaos = figures_.orbits[static_cast<std::size_t>(orbit) - 1];
        } else {
            // Without the colours, this orbit's exponent alone, over as many sweeps.
            engine::ChaosRun run = engine::CurrentChaosRun();
            run.sweeps = budget_;
            const bool diagonal = orbit <= engine::nOrbits - engine::nGivenOrbits;
            const double x = diagonal ? orbit * engine::step : engine::givenX[orbit];
            const double y = diagonal ? orbit * engine::step : engine::givenY[orbit];
            chaos = engine::MeasureChaos(run, &x, &y, 1, 1, engine::Figures::Exponent).front();
        }
        char text[120];
        std::snprintf(text, sizeof text, "  orbit %d from %.6g, %.6g", orbit, chaos.startX, chaos.startY);
        picked_.text = text;
        std::snprintf(text, sizeof text, "  exponent %.3g", chaos.exponent);
        picked_.text += text;
        return picked_.text;
    }

    enum class Drag { None, Zoom, Pan };

    const ExploreView start_;
    ExploreView view_;
    ExploreHistory history_;
    std::int32_t budget_;  // the sweeps a view draws
    const int width_, height_;
    DensityOptions densityOptions_;  // on while the picture is drawn as density
    const int threads_;
    const std::int32_t pace_;  // --speed: sweeps a second, 0 for as fast as the machine can
    std::unique_ptr<DensityDrawing> density_;
    DensityPieces densityPieces_;  // the size of density_'s next piece
    engine::Pacer densityPacer_;   // when density_'s sweeps are due
    WheelZoom wheelZoom_;          // the windows the wheel has passed at the pointer's pixel

    std::vector<Group> groups_;  // the orbits as far as each has been drawn
    bool inOrder_ = true;        // the frame holds what the recipe draws for the first group's sweeps

    bool restart_ = false;         // the view changed: draw it afresh
    bool overlayChanged_ = false;  // what lies over the picture must be drawn again
    bool paused_ = false;
    bool help_ = false;
    bool helpSeen_ = false;  // the help was shown once, so its hint is no longer
    bool status_ = false;
    std::string message_;  // a line at the top: the name a picture was saved under
    std::optional<ExploreView> filmStart_;  // where the film f started begins, until f ends it
    Field field_ = Field::None;
    std::string fieldText_;   // what was typed into the open field
    std::string fieldError_;  // why it was not taken
    platform::OverlayLayout layout_;
    int scale_ = 1;  // the overlay's text scale

    Drag drag_ = Drag::None;
    int dragButton_ = 0;
    int pressC_ = 0, pressR_ = 0, nowC_ = 0, nowR_ = 0;
    ExploreView dragFrom_;
    int pointerC_ = 0, pointerR_ = 0;
    bool pointerInside_ = false;

    int period_;           // p finds the periodic orbits of period 1 to this
    bool marks_;           // they are shown
    bool manifolds_;       // and so are their manifolds
    const bool legend_;    // --legend: the colours' scale shown with them
    ChaosFigures figures_;  // the view's exponents, periodic orbits and manifolds
    Picked picked_;

    double pointsPerSecond_ = 0.0;
    Clock::time_point measuredAt_;
    std::int64_t measuredPoints_ = 0, pointsDrawn_ = 0;
};

}  // namespace

void RunExplore(const CommandLine& line)
{
    ExploreView start;
    if (const std::string error = ReadExploreView(line, start); !error.empty()) {
        platform::CloseGraph(platform::Keep::Nothing);
        Fail({error});
    }
    engine::sweepsPerSecond = line.speed.value_or(0);
    const std::string recipe = Explorer(start, line.sweeps.value_or(kExploreSweeps), line).Run();
    // The last view's recipe, for the terminal it was started from.
    std::printf("%s\n", recipe.c_str());
    std::fflush(stdout);
}

}  // namespace control
