/*
 * Turns figures measured on the engine's current picture into orbit colours and into marks laid
 * over a frame. FiguresOfPicture comes before the sweeps, since it settles the shared
 * engine::chosenColours, left empty when the orbits keep their own; the figures it returns then go
 * to MarkPicture or DrawChaosMarks. CheckReportPath stands apart and only tests a path.
 */
#include "control/chaos.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "engine/chaos_marks.hpp"
#include "engine/orbits.hpp"
#include "platform/overlay.hpp"

namespace control {

void ColourByExponent(ChaosFigures& figures, std::int64_t sweeps, int threads, engine::Figures which)
{
    engine::ChaosRun run = engine::CurrentChaosRun();
    run.sweeps = sweeps;
    figures.sweeps = sweeps;
    figures.orbits = engine::MeasurePictureChaos(run, threads, which);
    std::vector<engine::Real> exponents;
    // Two passes, since the scale's top comes from the whole set of exponents and must be known
    // before the first colour.
    for (const engine::OrbitChaos& orbit : figures.orbits)
        exponents.push_back(orbit.exponent);
    figures.top = engine::ExponentTop(exponents);
    engine::chosenColours.clear();
    for (const engine::Real exponent : exponents)
        engine::chosenColours.push_back(static_cast<std::uint8_t>(engine::ExponentColour(exponent, figures.top)));
}

void SearchPeriodicOrbits(ChaosFigures& figures, int maxPeriod, bool manifolds, int threads)
{
    const engine::PeriodicSearch search = engine::CurrentPeriodicSearch(maxPeriod);
    figures.periodic = engine::FindPeriodicOrbits(search, threads);
    // Curves of an earlier search would otherwise stay beside the new orbits when no manifolds are
    // asked for.
    figures.curves.clear();
    if (manifolds)
        figures.curves =
            engine::GrowManifolds(search.step, figures.periodic, engine::CurrentScreenMap(), {}, threads);
}

ChaosFigures FiguresOfPicture(const PictureChaos& chaos, bool report, std::int64_t sweeps, int threads)
{
    ChaosFigures figures;
    if (chaos.lyapunov || report)
        ColourByExponent(figures, sweeps, threads, report ? engine::Figures::All : engine::Figures::Exponent);
    // A report alone still measures through ColourByExponent, which fills the colours; emptying
    // them here also drops those an earlier picture left.
    if (!chaos.lyapunov)
        engine::chosenColours.clear();
    if (chaos.periodic > 0)
        SearchPeriodicOrbits(figures, chaos.periodic, chaos.manifolds, threads);
    return figures;
}

void MarkPicture(platform::FrameBuffer& frame, const PictureChaos& chaos, const ChaosFigures& figures)
{
    // With the legend alone only top is passed on, so no curve or marker is drawn.
    if (chaos.marks)
        DrawChaosMarks(frame, figures, chaos.legend);
    else if (chaos.legend)
        DrawChaosMarks(frame, ChaosFigures{{}, 0, figures.top, {}, {}}, true);
}

void DrawChaosMarks(platform::FrameBuffer& frame, const ChaosFigures& figures, bool legend)
{
    engine::ScreenMap screen = engine::CurrentScreenMap();
    if (&frame == &platform::overlay) {
        // The overlay lies over the picture in the pixels of the screen that
        // shows it, the picture filling a rectangle of them: the marks are
        // placed where the picture shows their points.
        const platform::OverlayLayout layout = platform::CurrentOverlayLayout();
        if (layout.pictureWidth > 0 && layout.pictureHeight > 0) {
            // The scales come first: they need the old width and height, and the shifts need the
            // new scales. A 640-pixel picture shown 1280 wide from column 100 gets half the
            // xScale, and xMin moves left by 100 finer pixels, so the old xMin lands on column
            // 100.
            screen.xScale = screen.xScale * screen.width / layout.pictureWidth;
            screen.yScale = screen.yScale * screen.height / layout.pictureHeight;
            screen.xMin -= layout.pictureX * screen.xScale;
            screen.yMax += layout.pictureY * screen.yScale;
            screen.width = layout.width;
            screen.height = layout.height;
        }
    }
    for (const engine::ManifoldCurve& curve : figures.curves)
        engine::DrawCurve(frame, screen, curve.points, curve.unstable ? kUnstableColour : kStableColour);
    for (const engine::PeriodicOrbit& orbit : figures.periodic)
        for (const engine::Point& point : orbit.points)
            engine::DrawMarker(frame, screen, point, orbit.kind, kMarkColour);
    if (legend)
        engine::DrawLegend(frame, 4, 4, figures.top, 15);
}

std::string CheckReportPath(const std::string& path)
{
#if defined(__EMSCRIPTEN__)
    // The page's files live in its worker's memory and go with it.
    (void)path;
    return "--report writes a file, which the page cannot: run the program on the desktop";
#else
    const std::size_t slash = path.rfind('/');
    // plots/a.txt gives plots, a.txt the current folder and /a.txt the root, where cutting at the
    // slash would leave an empty name.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "--report: there is no folder " + folder;
    if (::access(folder.c_str(), W_OK) != 0)
        return "--report: cannot write into " + folder;
    // A failing stat passes, since the report's file need not exist yet.
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return "--report: " + path + " is a folder";
    return {};
#endif
}

}  // namespace control
