// Films on the real binary, read back by other decoders: giflib for the GIF,
// libpng for the frames, libwebm's parser and ffmpeg for the WebM video. Every frame must be the
// picture its recipe draws with --output; a job split into ranges must make
// the same files; a looping film must lead back to its start; what is wrong
// must be one line, exit 1 and nothing left behind, and a signal must take
// the partial film away.
#include <gtest/gtest.h>

#include <gif_lib.h>
#include <webm/callback.h>
#include <webm/file_reader.h>
#include <webm/webm_parser.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../support/png_read.hpp"
#include "../support/process.hpp"
#include "control/recipe.hpp"
#include "platform/graphics.hpp"

namespace {

using testing_support::FilesIn;
using testing_support::PngImage;
using testing_support::ReadPng;
using testing_support::RunWhorlmap;
using testing_support::Slurp;
using testing_support::TempDir;
using Words = std::vector<std::string>;
using Pixels = std::vector<std::uint8_t>;

// A small film whose frames differ: a and r both move.
const Words kFilm = {"1", "1.0", "8", "20", "--size", "96x64", "--sweeps", "2000", "--film", "a=1.0:1.4,r=8:5"};

Words With(Words words, const Words& more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

void Draw(const Words& args)
{
    const auto outcome = RunWhorlmap(args);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    ASSERT_EQ(outcome.err, "");
}

// The GIF's frames as colour numbers, read by giflib; every frame must be
// whole and the palette the program's.
std::vector<Pixels> GifFrames(const std::string& path)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_NE(gif, nullptr) << path;
    if (gif == nullptr)
        return {};
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    std::vector<Pixels> frames;
    const ColorMapObject* map = gif->SColorMap;
    EXPECT_NE(map, nullptr);
    for (int i = 0; map != nullptr && i < platform::kColours; ++i)
        EXPECT_EQ(map->Colors[i].Red * 65536 + map->Colors[i].Green * 256 + map->Colors[i].Blue,
                  platform::kPalette[i].r * 65536 + platform::kPalette[i].g * 256 + platform::kPalette[i].b);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        EXPECT_EQ(image.ImageDesc.Width, gif->SWidth);
        EXPECT_EQ(image.ImageDesc.Height, gif->SHeight);
        const std::size_t size = static_cast<std::size_t>(image.ImageDesc.Width) * image.ImageDesc.Height;
        frames.emplace_back(image.RasterBits, image.RasterBits + size);
    }
    DGifCloseFile(gif, &error);
    return frames;
}

PngImage ReadFrame(const std::string& folder, int k)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", k);
    PngImage image;
    EXPECT_TRUE(ReadPng(folder + "/" + name, image)) << name;
    return image;
}

// The picture that --output draws for the recipe.
Pixels DrawRecipe(const std::string& recipe, const std::string& dir)
{
    const auto words = control::ShellWords(recipe);
    EXPECT_TRUE(words && !words->empty() && words->front() == "whorlmap") << recipe;
    if (!words || words->empty())
        return {};
    const std::string path = dir + "/recipe.png";
    const auto outcome = RunWhorlmap(With(Words(words->begin() + 1, words->end()), {"--output", path}));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    PngImage image;
    EXPECT_TRUE(ReadPng(path, image));
    return image.pixels;
}

// What libwebm's parser finds in a WebM file: Debian ships it, though not
// the muxer beside it, so the program's own container is read by theirs.
struct WebmFacts : webm::Callback {
    bool parsed = false;
    std::string docType, codec;
    std::uint64_t width = 0, height = 0;
    int blocks = 0;
    bool firstIsKey = false;

    webm::Status OnEbml(const webm::ElementMetadata&, const webm::Ebml& ebml) override
    {
        docType = ebml.doc_type.value();
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& track) override
    {
        codec = track.codec_id.value();
        width = track.video.value().pixel_width.value();
        height = track.video.value().pixel_height.value();
        return webm::Status(webm::Status::kOkCompleted);
    }
    webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                    webm::Action* action) override
    {
        if (blocks++ == 0)
            firstIsKey = block.is_key_frame;
        *action = webm::Action::kRead;
        return webm::Status(webm::Status::kOkCompleted);
    }
};

WebmFacts ParseWebm(const std::string& path)
{
    WebmFacts facts;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return facts;
    webm::FileReader reader(file);
    webm::WebmParser parser;
    facts.parsed = parser.Feed(&facts, &reader).completed_ok();
    return facts;
}

// The WebM's frames as RGB, decoded by ffmpeg.
std::vector<std::uint8_t> WebmRgb(const std::string& path, const std::string& dir)
{
    const std::string raw = dir + "/frames.rgb";
    const std::string command =
        "ffmpeg -v error -y -i '" + path + "' -f rawvideo -pix_fmt rgb24 '" + raw + "' </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = Slurp(raw);
    return {bytes.begin(), bytes.end()};
}

// The PSNR of the decoded samples against those wanted, 8 bits each.
double Psnr(const Pixels& wanted, const std::uint8_t* rgb)
{
    double squares = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const double d = rgb[i] - wanted[i];
        squares += d * d;
    }
    const double mean = squares / static_cast<double>(wanted.size());
    return mean == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mean);
}

Pixels Rgb(const Pixels& indexed)
{
    Pixels rgb;
    for (const std::uint8_t i : indexed) {
        const platform::Rgb& c = platform::kPalette[i];
        rgb.insert(rgb.end(), {c.r, c.g, c.b});
    }
    return rgb;
}

TEST(Film, EveryFrameIsThePictureItsRecipeDraws)
{
    const std::string dir = TempDir();
    constexpr int kFrames = 5;
    const Words frames = {"--frames", std::to_string(kFrames)};
    Draw(With(kFilm, With(frames, {"--output", dir + "/frames/"})));
    Draw(With(kFilm, With(frames, {"--output", dir + "/film.gif"})));
    Draw(With(kFilm, With(frames, {"--output", dir + "/film.webm"})));
    const std::vector<Pixels> gif = GifFrames(dir + "/film.gif");
    ASSERT_EQ(gif.size(), static_cast<std::size_t>(kFrames));
    const WebmFacts facts = ParseWebm(dir + "/film.webm");
    EXPECT_TRUE(facts.parsed);
    EXPECT_EQ(facts.docType, "webm");
    EXPECT_EQ(facts.codec, "V_VP9");
    EXPECT_EQ(facts.width, 96u);
    EXPECT_EQ(facts.height, 64u);
    EXPECT_EQ(facts.blocks, kFrames);
    EXPECT_TRUE(facts.firstIsKey);
    const std::vector<std::uint8_t> webm = WebmRgb(dir + "/film.webm", dir);
    const std::size_t pixels = 96 * 64;
    ASSERT_EQ(webm.size(), kFrames * pixels * 3);
    for (int k = 1; k <= kFrames; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const PngImage frame = ReadFrame(dir + "/frames", k);
        const std::string recipe = frame.text.count("Title") ? frame.text.at("Title") : "";
        EXPECT_EQ(frame.pixels, DrawRecipe(recipe, dir)) << recipe;
        EXPECT_EQ(gif[k - 1], frame.pixels);
        EXPECT_GE(Psnr(Rgb(frame.pixels), &webm[(k - 1) * pixels * 3]), 40.0);
    }
    // The ends are the values as given, and the frames are not all alike.
    EXPECT_EQ(ReadFrame(dir + "/frames", 1).text["Title"], "whorlmap 1 1 8 20 --size 96x64 --sweeps 2000");
    EXPECT_EQ(ReadFrame(dir + "/frames", kFrames).text["Title"], "whorlmap 1 1.4 5 20 --size 96x64 --sweeps 2000");
    EXPECT_NE(gif.front(), gif.back());
}

// The chaos options that change the pixels are in every frame's recipe and
// drawing: the exponents' colours and their scale, the periodic orbits'
// markers and manifolds, each found again for the frame's own a and r.
TEST(Film, TheChaosOptionsAreDrawnIntoEveryFrame)
{
    const std::string dir = TempDir();
    const Words chaos = {"--colour", "lyapunov", "--legend", "--periodic", "2", "--marks", "--manifolds"};
    const Words film = With(kFilm, With(chaos, {"--frames", "3"}));
    Draw(With(film, {"--output", dir + "/frames/"}));
    Draw(With(film, {"--output", dir + "/film.gif"}));
    Draw(With(kFilm, {"--frames", "3", "--output", dir + "/plain.gif"}));
    const std::vector<Pixels> gif = GifFrames(dir + "/film.gif");
    const std::vector<Pixels> plain = GifFrames(dir + "/plain.gif");
    ASSERT_EQ(gif.size(), 3u);
    ASSERT_EQ(plain.size(), 3u);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const PngImage frame = ReadFrame(dir + "/frames", k);
        const std::string recipe = frame.text.count("Title") ? frame.text.at("Title") : "";
        EXPECT_NE(recipe.find(" --colour lyapunov --legend --periodic 2 --marks --manifolds --size 96x64"),
                  std::string::npos)
            << recipe;
        EXPECT_EQ(frame.pixels, DrawRecipe(recipe, dir)) << recipe;
        EXPECT_EQ(gif[k - 1], frame.pixels);
        EXPECT_NE(gif[k - 1], plain[k - 1]);
    }
}

// A density film: every frame the RGB picture its recipe draws, in a
// folder exactly and in a WebM within 40 dB, joined as drawn; a GIF, which
// holds 16 colours, is refused.
TEST(Film, ADensityFilmsFramesAreTheirRecipesLight)
{
    const std::string dir = TempDir();
    const Words film = {"2",        "0.8",     "3",         "40",     "--size",        "96x64", "--sweeps", "2000",
                        "--render", "density", "--colours", "plasma", "--film",        "a=0.8:0.9",
                        "--frames", "3"};
    Draw(With(film, {"--output", dir + "/frames/"}));
    Draw(With(film, {"--output", dir + "/film.webm"}));
    Draw({"--join", dir + "/frames", "--output", dir + "/joined.webm"});
    const std::vector<std::uint8_t> webm = WebmRgb(dir + "/film.webm", dir);
    const std::size_t samples = 96 * 64 * 3;
    ASSERT_EQ(webm.size(), 3 * samples);
    EXPECT_EQ(WebmRgb(dir + "/joined.webm", dir), webm);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const PngImage frame = ReadFrame(dir + "/frames", k);
        EXPECT_EQ(frame.colourType, 2);
        const std::string recipe = frame.text.count("Title") ? frame.text.at("Title") : "";
        EXPECT_NE(recipe.find(" --sweeps 2000 --render density --colours plasma"), std::string::npos) << recipe;
        EXPECT_EQ(frame.pixels, DrawRecipe(recipe, dir)) << recipe;
        EXPECT_GE(Psnr(frame.pixels, &webm[(k - 1) * samples]), 40.0);
    }
    EXPECT_NE(ReadFrame(dir + "/frames", 1).pixels, ReadFrame(dir + "/frames", 3).pixels);
    const auto gif = RunWhorlmap({"--join", dir + "/frames", "--output", dir + "/joined.gif"});
    EXPECT_EQ(gif.exitCode, 1);
    EXPECT_NE(gif.err.find("frame-00001.png is in true colour, which a GIF cannot hold"), std::string::npos)
        << gif.err;
    EXPECT_FALSE(testing_support::FileExists(dir + "/joined.gif"));
}

TEST(Film, AZoomFromOneViewToAnotherEndsOnEach)
{
    const std::string dir = TempDir();
    Draw({"1", "1.2", "8", "20", "--f", "sin(x)", "--size", "64x64", "--sweeps", "1000", "--orbit", "0.5,0.25",
          "--film", "view=-8,-8,8,8:-1,-2,3,2", "--frames", "3", "--output", dir + "/"});
    EXPECT_EQ(ReadFrame(dir, 1).text["Title"],
              "whorlmap 1 1.2 8 20 --f 'sin(x)' --view -8,-8,8,8 --orbit 0.5,0.25 --size 64x64 --sweeps 1000");
    EXPECT_EQ(ReadFrame(dir, 3).text["Title"],
              "whorlmap 1 1.2 8 20 --f 'sin(x)' --view -1,-2,3,2 --orbit 0.5,0.25 --size 64x64 --sweeps 1000");
    // Halfway, each side is the geometric mean of its ends.
    const PngImage middle = ReadFrame(dir, 2);
    double x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(middle.text.at("Title").c_str(), "whorlmap 1 1.2 8 20 --f 'sin(x)' --view %lf,%lf,%lf,%lf",
                          &x0, &y0, &x1, &y1),
              4);
    EXPECT_NEAR(x1 - x0, 8.0, 1e-12);
    EXPECT_NEAR(y1 - y0, 8.0, 1e-12);
    EXPECT_EQ(middle.pixels, DrawRecipe(middle.text.at("Title"), dir));
}

TEST(Film, ARangeSplitInThreeAndJoinedIsTheOneJobsFilm)
{
    const std::string dir = TempDir();
    const Words film = With(kFilm, {"--frames", "7"});
    Draw(With(film, {"--output", dir + "/whole/"}));
    // On two processes, each holding a second frame, so that frames come
    // back out of order and the film must still be written in order.
    Draw(With(film, {"--threads", "2", "--output", dir + "/whole.gif"}));
    // The three parts at once, as GNU parallel runs them.
    std::string command = "parallel --halt now,fail=1 " WHORLMAP_BINARY;
    for (const std::string& word : With(film, {"--frame-range", "{}", "--output", dir + "/split/"}))
        command += " '" + word + "'";
    command += " ::: 6:7 1:2 3:5 </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_EQ(FilesIn(dir + "/split").size(), 7u);
    for (int k = 1; k <= 7; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%05d.png", k);
        EXPECT_EQ(Slurp(dir + "/split" + name), Slurp(dir + "/whole" + name)) << name;
    }
    Draw({"--join", dir + "/split", "--output", dir + "/joined.gif"});
    EXPECT_EQ(Slurp(dir + "/joined.gif"), Slurp(dir + "/whole.gif"));
    EXPECT_FALSE(Slurp(dir + "/whole.gif").empty());
}

TEST(Film, ALoopLeadsBackToItsStartAndOneFrameIsOne)
{
    const std::string dir = TempDir();
    Draw(With(kFilm, {"--frames", "6", "--loop", "--output", dir + "/loop.gif"}));
    const std::vector<Pixels> loop = GifFrames(dir + "/loop.gif");
    ASSERT_EQ(loop.size(), 6u);
    // There and back: the last frame is the second, so the first follows it
    // as it follows the first; halfway is the end.
    EXPECT_EQ(loop[5], loop[1]);
    EXPECT_EQ(loop[4], loop[2]);
    EXPECT_NE(loop[5], loop[0]);
    Draw(With(kFilm, {"--frames", "6", "--output", dir + "/straight.gif"}));
    EXPECT_EQ(loop[3], GifFrames(dir + "/straight.gif").back());
    EXPECT_EQ(loop[0], GifFrames(dir + "/straight.gif").front());

    Draw(With(kFilm, {"--frames", "1", "--output", dir + "/one/"}));
    EXPECT_EQ(FilesIn(dir + "/one"), Words{"frame-00001.png"});
    EXPECT_EQ(ReadFrame(dir + "/one", 1).text["Title"], "whorlmap 1 1 8 20 --size 96x64 --sweeps 2000");
}

TEST(Film, WhatIsWrongIsOneLineAndLeavesNothingBehind)
{
    struct Case {
        Words args;
        const char* err;
    };
    const std::string dir = TempDir();
    const std::string file = dir + "/file";
    const Case cases[] = {
        {{"--film", "b=1:2", "--frames", "3", "--output", "$/f.gif"}, "--film moves a, r or view, not 'b'"},
        {{"--film", "a=1", "--frames", "3", "--output", "$/f.gif"}, "--film wants a=A0:A1"},
        {{"--film", "a=1:2", "--frames", "0", "--output", "$/f.gif"}, "--frames wants a whole number from 1"},
        {{"--film", "a=1:2", "--frames", "3", "--output", "$/f.mp4"}, "a film is written as FILE.gif"},
        {{"--film", "a=1:2", "--frames", "3", "--output", "$/file/frames/"}, "cannot make the folder"},
        {{"--film", "a=1:2", "--frames", "3", "--output", "$/no/f.gif"}, "cannot write"},
        {{"--film", "a=1:2", "--frames", "3", "--frame-range", "2:4", "--output", "$/d/"}, "goes beyond"},
        {{"--film", "a=1:2", "--frames", "3", "--report", "$/r.csv", "--output", "$/f.gif"},
         "--report writes one picture's figures, not a film's"},
        {{"--film", "a=1:2", "--frames", "3", "--render", "density", "--output", "$/f.gif"},
         "a GIF holds the 16 colours, not --render density's light"},
        {{"--film", "a=1:2", "--frames", "3", "--render", "density", "--counts", "$/c.npy", "--output", "$/d/"},
         "--counts writes one picture's hits, not a film's"},
    };
    for (const Case& c : cases) {
        Words args = {"1", "1.2", "8", "20"};
        for (std::string word : c.args) {
            if (word.front() == '$')
                word = dir + word.substr(1);
            args.push_back(word);
        }
        std::FILE* made = std::fopen(file.c_str(), "w");
        ASSERT_NE(made, nullptr);
        std::fclose(made);
        const auto outcome = RunWhorlmap(args);
        EXPECT_EQ(outcome.exitCode, 1) << c.err;
        EXPECT_EQ(outcome.err.find("whorlmap: "), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
        EXPECT_EQ(FilesIn(dir), Words{"file"}) << c.err;
    }
    const auto outcome = RunWhorlmap({"--join", dir, "--output", dir + "/f.gif"});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.err.find("holds no frame-00001.png"), std::string::npos) << outcome.err;
    EXPECT_EQ(FilesIn(dir), Words{"file"});
}

// How many processes run with the film's own sweep count in their command
// line: the frames' processes are forks of the program and carry its
// words. The brackets keep the shell that runs pgrep from matching.
int FilmProcesses()
{
    std::FILE* pgrep = popen("pgrep -c -f -- '--sweeps 299999[3]'", "r");
    int count = 0;
    if (pgrep == nullptr || std::fscanf(pgrep, "%d", &count) != 1)
        count = -1;
    if (pgrep != nullptr)
        pclose(pgrep);
    return count;
}

TEST(Film, ASignalTakesThePartialFilmAway)
{
    const std::string dir = TempDir();
    // A film far too long to finish, with a sweep count of its own to find its processes by.
    const Words film = {"1", "1.0", "8", "20", "--sweeps", "2999993", "--film", "a=1.0:1.4", "--frames", "9999"};
    for (const std::string& output : {dir + "/film.gif", dir + "/frames/"}) {
        SCOPED_TRACE(output);
        testing_support::Whorlmap running(With(film, {"--output", output}));
        // Until the film is on its way: a temporary file, or the first frames.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const bool folder = output.back() == '/';
        // The film's file is made without a name where the system can, so
        // its processes say the film is drawn; a folder shows its frames.
        const auto onItsWay = [&] {
            return folder ? FilesIn(dir + "/frames").size() >= 2 : FilmProcesses() >= 2;
        };
        while (std::chrono::steady_clock::now() < deadline && !onItsWay())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(onItsWay());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(running.Running());
        kill(running.Pid(), SIGTERM);
        const auto outcome = running.Wait(std::chrono::seconds(20));
        EXPECT_EQ(outcome.exitCode, 128 + SIGTERM);
        if (folder) {
            // The frames finished stay, whole; none is half written.
            for (const std::string& name : FilesIn(dir + "/frames")) {
                EXPECT_EQ(name.rfind("frame-", 0), 0u) << name;
                PngImage image;
                EXPECT_TRUE(ReadPng(dir + "/frames/" + name, image)) << name;
            }
            EXPECT_NE(outcome.err.find("holds the frames finished so far"), std::string::npos) << outcome.err;
        } else {
            EXPECT_EQ(FilesIn(dir), Words{}) << "the partial film stays";
            EXPECT_NE(outcome.err.find("was not written"), std::string::npos) << outcome.err;
        }
        const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (FilmProcesses() != 0 && std::chrono::steady_clock::now() < gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(FilmProcesses(), 0) << "a frame's process outlived the program";
    }
}

}  // namespace
