// The canvas backend of the web page (graphics_web.cpp), for the web build's
// program entry.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.hpp"

namespace platform {

// Shows the frame buffer on the page's canvas and takes the page's keys. It
// is the web build's window, so it carries the window's name and is chosen
// as the window is.
extern const Driver kWebDriver;

// Tells the page that the program has ended with this exit code; nothing
// draws or reads keys after it.
void ReportProgramEnd(int code);

// The values at one end of a film, as a recipe writes them: a, the radius
// and the world window X0,Y0,X1,Y1.
struct FilmEnd {
    std::string a, radius, view;
};

// Opens the page's Film control on a film between these ends (explore's
// f, then f again).
void OfferPageFilm(const FilmEnd& from, const FilmEnd& to);

// A film drawn in the page, which plays it: each frame as it is shown goes
// to the page, which keeps it, and its PNG file, with the frame's recipe as
// its Title and the other text given, into a zip that the page offers as
// a download once the film is made.
class PageFilm {
public:
    PageFilm(int fps, bool loop, const std::vector<std::pair<std::string, std::string>>& text);
    ~PageFilm();
    PageFilm(const PageFilm&) = delete;
    PageFilm& operator=(const PageFilm&) = delete;

    // The film's name, whorlmap-film-NNN, numbered as the page's downloads are.
    const std::string& Name() const;
    // Waits, giving the worker its event loop back, until the page has
    // taken in all but the last few frames before frame k, or a key comes:
    // a film's frames, drawn far quicker than the page takes them in,
    // would otherwise pile up on their way to it without end.
    void AwaitPage(int k);
    // The picture shown as frame k of frames, under fileName in the zip;
    // "" or why it could not be kept.
    std::string AddFrame(int k, int frames, const std::string& fileName, const std::string& recipe);
    // Hands the page the zip of the frames.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
