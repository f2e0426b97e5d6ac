#include "control/film_page.hpp"

#include "control/exits.hpp"
#include "control/film_frame.hpp"
#include "control/film_moves.hpp"
#include "control/numbers.hpp"
#include "control/recipe.hpp"
#include "platform/graphics.hpp"
#include "platform/graphics_web.hpp"
#include "platform/keyboard.hpp"

namespace control {

void RunPageFilm(const CommandLine& line)
{
    FilmPicture film;
    if (const std::string error = ReadPicture(line.positionals, film.picture); !error.empty())
        Fail({error});
    if (const std::string error = CheckOrbitCount(film.picture.nOrbits, line.orbits.size()); !error.empty())
        Fail({error});
    film.formula = line.formula;
    film.orbits = line.orbits;
    film.chaos = line.Chaos();
    film.density = line.density;
    film.sweeps = line.sweeps.value_or(kFrameSweeps);
    FilmMoves moves;
    ParseFilmMoves(line.film, moves);
    const FrameValues given{film.picture.a, film.picture.radius, line.view};
    const int frames = line.frames.value_or(1);
    const int width = line.graphics.width, height = line.graphics.height;
    platform::PageFilm page(line.fps.value_or(kDefaultFps), line.loop, line.graphics.pngText);
    // A key stops the film, as it stops a picture drawing (the page's Stop
    // sends one): the frame being drawn is left out, and the frames drawn
    // before it make the film.
    const auto keepGoing = [] { return !platform::KeyWaiting(); };
    int drawn = 0;
    for (int k = 1; k <= frames && keepGoing(); ++k) {
        page.AwaitPage(k);
        if (!keepGoing())
            break;
        const FrameValues values = ValuesAt(moves, given, FrameTime(k - 1, frames, line.loop));
        const std::string recipe =
            FrameRecipe(film.picture.fNum, values.a, values.radius, film.picture.nOrbits, film.formula, values.view,
                        line.orbitTexts, film.chaos, film.density, width, height, film.sweeps);
        platform::SetPictureTitle(recipe);
        // The page has no threads to draw on.
        if (!DrawFilmFrame(film, values, 1, keepGoing))
            break;
        platform::PresentNow();
        if (const std::string error = page.AddFrame(k, frames, FrameFileName(page.Name() + "/", k), recipe);
            !error.empty())
            Fail({"whorlmap: " + Printable(error)});
        drawn = k;
        // The page paints the frame while the next is drawn.
        if (platform::Backend* backend = platform::ActiveBackend())
            backend->PumpEvents(0);
    }
    if (drawn > 0)
        page.Finish();
}

}  // namespace control
