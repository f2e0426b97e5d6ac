#include "control/explore.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

#include "control/density_picture.hpp"
#include "control/exits.hpp"
#include "control/formula.hpp"
#include "control/options.hpp"
#include "control/recipe.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"
#include "platform/overlay.hpp"
#include "platform/picture_file.hpp"
#include "platform/processors.hpp"
#include "platform/save_name.hpp"
#include "platform/scan_codes.hpp"

namespace control {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStep = 0.01;        // an arrow's change of a
constexpr double kFineStep = 0.001;   // with Shift
constexpr double kWheelZoom = 0.8;    // a notch of the wheel away from the user; towards it, 1 / 0.8
constexpr int kDragPixels = 3;        // a press that moves less is a click
constexpr double kChunkSeconds = 0.1; // how long the drawing goes on before the status line is renewed
constexpr double kGuessedRate = 1e8;  // points a second before the first measurement

// The keys without a character that explore uses, as the keyboard hands
// them on after a 0.
using platform::scan::kDown, platform::scan::kF1, platform::scan::kLeft, platform::scan::kRight, platform::scan::kUp;

// The colours of the overlay.
constexpr int kInk = 15, kCard = 1, kBar = 0, kFrameColour = 14;

// Adds the text to lines of at most columns characters, broken at blanks
// where a word fits on a line.
void Wrap(const std::string& text, std::size_t columns, std::vector<std::string>& lines)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.size(), start + columns);
        if (end < text.size()) {
            const std::size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > start)
                end = blank;
        }
        lines.push_back(text.substr(start, end - start));
        start = end;
        while (start < text.size() && text[start] == ' ')
            ++start;
    }
}

// The picture explored in the window, and what the user is doing to it.
class Explorer {
public:
    Explorer(const ExploreView& start, std::int32_t limit, bool limited, const DensityOptions& density, int threads)
        : start_(start), view_(start), limit_(limit), limited_(limited), width_(platform::screen.width),
          height_(platform::screen.height), densityOptions_(density), threads_(threads)
    {
    }

    void Run()
    {
        platform::SetPointerWanted(true);
        Restart();
        for (;;) {
            if (platform::QuitRequested())
                break;
            if (!paused_ && engine::sweepsDone < limit_)
                Draw();
            else
                platform::WaitForKeystroke();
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
        platform::ClearOverlay();
    }

private:
    // Sets the engine's picture to the view and starts it afresh on a
    // cleared screen; the window's title says how to draw it again.
    void Restart()
    {
        engine::SetUpPicture(PictureMap(view_.fNum, view_.formula), view_.a, view_.radius,
                             static_cast<std::int16_t>(view_.nOrbits));
        engine::SetUpWorldWindow(view_.window.x0, view_.window.y0, view_.window.x1, view_.window.y1);
        for (const StartPoint& start : view_.starts)
            engine::AddOrbit(start.x, start.y);
        platform::ClearDevice();
        engine::SeedOrbits();
        engine::sweepsDone = 0;
        density_.reset();
        if (densityOptions_.on)
            density_ = std::make_unique<DensityDrawing>(densityOptions_, threads_);
        platform::SetPictureTitle(Title());
        restart_ = false;
        paused_ = false;
        overlayChanged_ = true;
        measuredAt_ = Clock::now();
        measuredPoints_ = 0;
    }

    int Orbits() const { return view_.nOrbits + static_cast<int>(view_.starts.size()); }

    // Draws on until input arrives, the sweeps are done, or, so that the
    // status line's speed stays fresh, about a tenth of a second has passed.
    void Draw()
    {
        // Until the speed is known, a guess near map 1's: an input ends a
        // piece early anyway, so only the status line's freshness is at stake.
        const double rate = pointsPerSecond_ > 0.0 ? pointsPerSecond_ : kGuessedRate;
        const double perSweep = std::max(1, Orbits());
        const double chunk = std::max(1.0, rate * kChunkSeconds / perSweep);
        const std::int64_t end = std::min<std::int64_t>(
            limit_, engine::sweepsDone + static_cast<std::int64_t>(std::min(chunk, 1e9)));
        engine::iterationLimit = static_cast<std::int32_t>(end);
        if (density_) {
            density_->DrawTo(end);
            density_->Show();
            engine::sweepsDone = static_cast<std::int32_t>(end);
            platform::PresentNow();
        } else {
            engine::ResumeOrbits();
        }
        const auto now = Clock::now();
        const std::int64_t points = std::int64_t{engine::sweepsDone} * Orbits();
        const double seconds = std::chrono::duration<double>(now - measuredAt_).count();
        if (seconds >= 0.05) {
            pointsPerSecond_ = static_cast<double>(points - measuredPoints_) / seconds;
            measuredAt_ = now;
            measuredPoints_ = points;
        }
    }

    // The recipe of the picture in the window: with --sweeps only where the
    // drawing stops after so many, since otherwise it never ends.
    std::string Title() const
    {
        return ExploreRecipe(view_, width_, height_, limited_ ? std::optional<std::int32_t>(limit_) : std::nullopt) +
               DensityRecipe(densityOptions_);
    }

    // The view becomes next, and what it was can be had back with Backspace.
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
        if (!Usable(window))
            return;  // zoomed beyond what doubles can tell apart
        ExploreView next = view_;
        next.window = window;
        Change(next);
    }

    // The keys while the formula field is open: they edit it, Enter draws
    // its formula, or, for a formula that does not read, shows why and
    // keeps the picture; Esc closes it.
    void HandleFieldKey(const platform::Keystroke& key)
    {
        std::string& text = *field_;
        switch (key.character) {
        case 13: {  // Enter
            std::vector<engine::FormulaTerm> terms;
            fieldMessage_ = ReadFormula(text, terms);
            if (!fieldMessage_.empty())
                return;
            ExploreView next = view_;
            next.formula = text;
            Change(next);
            field_.reset();
            return;
        }
        case 27:  // Esc
            field_.reset();
            return;
        case 8:  // Backspace
            if (!text.empty())
                text.pop_back();
            break;
        default:
            if (key.character < 32 || key.character > 126 || text.size() == kMaxFormulaLength)
                return;
            text += static_cast<char>(key.character);
            break;
        }
        fieldMessage_.clear();
    }

    // False when the user leaves.
    bool HandleKey(const platform::Keystroke& key)
    {
        message_.clear();
        overlayChanged_ = true;
        if (field_) {
            HandleFieldKey(key);
            return true;
        }
        ExploreView next = view_;
        if (key.character == 0) {
            const double step = key.shifted ? kFineStep : kStep;
            switch (key.scanCode) {
            case kUp:
            case kRight:
                next.a = view_.a + step;
                Change(next);
                break;
            case kDown:
            case kLeft:
                next.a = view_.a - step;
                Change(next);
                break;
            case kF1:
                help_ = !help_;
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
            field_ = view_.formula;
            fieldMessage_.clear();
            break;
        case '+':
            if (Orbits() < engine::MaxOrbits) {
                ++next.nOrbits;
                Change(next);
            }
            break;
        case '-':
            if (next.nOrbits > 1) {
                --next.nOrbits;
                Change(next);
            }
            break;
        case 8:  // Backspace
            if (history_.Undo(view_))
                restart_ = true;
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
        case 'h':
            help_ = !help_;
            break;
        case 'd':
            densityOptions_.on = !densityOptions_.on;
            restart_ = true;
            break;
        case 9:  // Tab
            status_ = !status_;
            break;
        case 'q':
        case 27:  // Esc
            return false;
        default:
            break;
        }
        return true;
    }

    void HandlePointer(const platform::PointerEvent& event)
    {
        using Kind = platform::PointerEvent::Kind;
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
                ChangeWindow(ZoomedAround(view_, width_, height_, event.x, event.y,
                                          event.wheel > 0 ? kWheelZoom : 1.0 / kWheelZoom));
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
        if (Orbits() >= engine::MaxOrbits)
            return;
        ExploreView next = view_;
        next.starts.push_back(WorldOfPixel(view_, width_, height_, pressC_, pressR_));
        Change(next);
    }

    // Writes what the frame holds now, every sweep drawn so far, with the
    // recipe that draws it again, under the name the platform gives it.
    void Save()
    {
        const std::string title =
            ExploreRecipe(view_, width_, height_, engine::sweepsDone) + DensityRecipe(densityOptions_);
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

    void DrawOverlay()
    {
        overlayChanged_ = false;
        platform::ClearOverlay();
        if (help_)
            DrawHelp();
        if (status_)
            DrawStatus();
        if (field_)
            DrawField();
        else if (!message_.empty())
            platform::OverlayText(4, 4, message_.substr(0, static_cast<std::size_t>(std::max(0, width_ / 8 - 1))),
                                  kInk, kBar);
        if (drag_ == Drag::Zoom && Moved()) {
            // The rectangle shown is the window the picture will become.
            const WorldWindow to = ZoomedTo(view_, width_, height_, pressC_, pressR_, nowC_, nowR_);
            const PixelBox box = PixelsOfWindow(view_, width_, height_, to);
            platform::OverlayRectangle(box.c0, box.r0, box.c1, box.r1, kFrameColour);
        }
    }

    // The formula field across the top, with the end of what was typed
    // where it is longer than the screen is wide, and below it the reader's
    // message for a formula that did not read.
    void DrawField() const
    {
        const std::size_t columns = static_cast<std::size_t>(std::max(1, width_ / 8 - 1));
        std::string line = "f(x) = " + *field_ + "_";
        if (line.size() > columns)
            line.erase(0, line.size() - columns);
        const int rows = fieldMessage_.empty() ? 1 : 2;
        platform::OverlayBar(0, 0, width_ - 1, 4 + rows * 10, kBar);
        platform::OverlayText(4, 4, line, kInk, kBar);
        if (!fieldMessage_.empty())
            platform::OverlayText(4, 14, fieldMessage_.substr(0, columns), kInk, kBar);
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
            "right drag   move the view",
            "arrows       change a (Shift: finer)",
            "1 to 4       function number",
            "e            type a formula for f(x)",
            "+ and -      more or fewer orbits",
            "Backspace    undo",
            "r            back to the first view",
            "c            clear the clicked orbits",
            "space        pause and go on",
            "d            density: the hits as light, or not",
            kSaveLine.c_str(),
            "Tab          status line",
            "h or F1      this card",
            "q or Esc     leave",
        };
        constexpr int kCount = sizeof kLines / sizeof kLines[0];
        constexpr int kColumns = 38;
        const int cardWidth = kColumns * 8 + 16, cardHeight = kCount * 10 + 14;
        const int left = std::max(0, (width_ - cardWidth) / 2), top = std::max(0, (height_ - cardHeight) / 2);
        platform::OverlayBar(left, top, left + cardWidth - 1, top + cardHeight - 1, kCard);
        platform::OverlayRectangle(left, top, left + cardWidth - 1, top + cardHeight - 1, kInk);
        for (int i = 0; i < kCount; ++i)
            platform::OverlayText(left + 8, top + 8 + i * 10, kLines[i], kInk, kCard);
    }

    // The map, a, the orbits, the speed and the pointer's world point, then
    // the recipe of the picture, wrapped over as many lines as it needs.
    void DrawStatus() const
    {
        char facts[200];
        const int orbits = view_.nOrbits;
        const int given = static_cast<int>(view_.starts.size());
        std::snprintf(facts, sizeof facts, "map %d  a %.9g  orbits %d+%d  %.1f M points/s%s", view_.fNum, view_.a,
                      orbits, given, pointsPerSecond_ / 1e6, paused_ ? "  paused" : "");
        std::string first = facts;
        if (pointerInside_) {
            const StartPoint at = WorldOfPixel(view_, width_, height_, pointerC_, pointerR_);
            char where[80];
            std::snprintf(where, sizeof where, "  at %.9g, %.9g", at.x, at.y);
            first += where;
        }
        const std::size_t columns = static_cast<std::size_t>(std::max(1, width_ / 8));
        std::vector<std::string> lines;
        Wrap(first, columns, lines);
        Wrap(Title(), columns, lines);
        const int top = height_ - static_cast<int>(lines.size()) * 9 - 1;
        platform::OverlayBar(0, top - 1, width_ - 1, height_ - 1, kBar);
        for (std::size_t i = 0; i < lines.size(); ++i)
            platform::OverlayText(0, top + static_cast<int>(i) * 9, lines[i], kInk, kBar);
    }

    enum class Drag { None, Zoom, Pan };

    const ExploreView start_;
    ExploreView view_;
    ExploreHistory history_;
    const std::int32_t limit_;  // the sweeps each redraw draws
    const bool limited_;        // given by --sweeps, so the title says so
    const int width_, height_;
    DensityOptions densityOptions_;  // on while the picture is drawn as density
    const int threads_;
    std::unique_ptr<DensityDrawing> density_;

    bool restart_ = false;         // the view changed: draw it afresh
    bool overlayChanged_ = false;  // what lies over the picture must be drawn again
    bool paused_ = false;
    bool help_ = false;
    bool status_ = false;
    std::string message_;  // a line at the top: the name a picture was saved under
    std::optional<std::string> field_;  // the formula being typed, while its field is open
    std::string fieldMessage_;          // why the formula last entered does not read

    Drag drag_ = Drag::None;
    int dragButton_ = 0;
    int pressC_ = 0, pressR_ = 0, nowC_ = 0, nowR_ = 0;
    ExploreView dragFrom_;
    int pointerC_ = 0, pointerR_ = 0;
    bool pointerInside_ = false;

    double pointsPerSecond_ = 0.0;
    Clock::time_point measuredAt_;
    std::int64_t measuredPoints_ = 0;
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
    const std::int32_t limit = line.sweeps.value_or(std::numeric_limits<std::int32_t>::max());
    Explorer(start, limit, line.sweeps.has_value(), line.density,
             line.threads.value_or(platform::ProcessorsAvailable()))
        .Run();
}

}  // namespace control
