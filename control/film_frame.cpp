/*
 * Puts one frame's values into the engine's shared state, then draws either a density picture or
 * the orbits with their chaos marks; a frame stopped part way returns false.
 */
#include "control/film_frame.hpp"

#include "control/chaos.hpp"
#include "control/density_picture.hpp"
#include "control/formula.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/threaded.hpp"
#include "platform/graphics.hpp"

namespace control {

bool DrawFilmFrame(const FilmPicture& film, const FrameValues& values, int threads,
                   const std::function<bool()>& keepGoing)
{
    std::function<bool(std::int64_t)> tick;
    // Without keepGoing, tick stays empty rather than wrapping an empty function, since calling
    // one throws std::bad_function_call.
    if (keepGoing)
        tick = [&](std::int64_t) { return keepGoing(); };
    engine::SetUpPicture(PictureMap(film.picture.fNum, film.formula), values.a, values.radius, film.picture.nOrbits);
    if (values.view)
        engine::SetUpWorldWindow(values.view->x0, values.view->y0, values.view->x1, values.view->y1);
    for (const StartPoint& start : film.orbits)
        engine::AddOrbit(start.x, start.y);
    engine::iterationLimit = film.sweeps;
    engine::sweepsPerSecond = 0;
    const ChaosFigures figures = FiguresOfPicture(film.chaos, false, film.sweeps, threads);
    platform::ClearDevice();
    // The figures reach a density picture only as colours, and only with lyapunov on; this branch
    // returns before MarkPicture, so the marks belong to orbit pictures alone.
    if (film.density.on) {
        // Left in the frame's place, as for --output.
        DensityDrawing drawing(film.density, OrbitColours(film.density, film.chaos.lyapunov ? &figures : nullptr),
                               threads);
        if (!drawing.DrawTo(film.sweeps, tick))
            return false;
        drawing.Show();
        return true;
    }
    if (!engine::RunOrbitsThreaded(threads, tick))
        return false;
    MarkPicture(platform::screen, film.chaos, figures);
    return true;
}

}  // namespace control
