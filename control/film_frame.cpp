#include "control/film_frame.hpp"

#include "control/chaos.hpp"
#include "control/density_picture.hpp"
#include "control/formula.hpp"
#include "engine/maps.hpp"
#include "engine/orbits.hpp"
#include "engine/threaded.hpp"
#include "platform/graphics.hpp"

namespace control {

void DrawFilmFrame(const FilmPicture& film, const FrameValues& values, int threads)
{
    engine::SetUpPicture(PictureMap(film.picture.fNum, film.formula), values.a, values.radius, film.picture.nOrbits);
    if (values.view)
        engine::SetUpWorldWindow(values.view->x0, values.view->y0, values.view->x1, values.view->y1);
    for (const StartPoint& start : film.orbits)
        engine::AddOrbit(start.x, start.y);
    engine::iterationLimit = film.sweeps;
    engine::sweepsPerSecond = 0;
    const ChaosFigures figures = FiguresOfPicture(film.chaos, false, film.sweeps, threads);
    platform::ClearDevice();
    if (film.density.on) {
        // Left in the frame's place, as for --output.
        DensityDrawing drawing(film.density, OrbitColours(film.density, film.chaos.lyapunov ? &figures : nullptr),
                               threads);
        drawing.DrawTo(film.sweeps);
        drawing.Show();
        return;
    }
    engine::RunOrbitsThreaded(threads, nullptr);
    MarkPicture(platform::screen, film.chaos, figures);
}

}  // namespace control
