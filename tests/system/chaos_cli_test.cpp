// The chaos options on the real binary: the report read back as CSV and as
// JSON, the file with and without --marks, the same file and report for
// any thread count, --verify on such a file, and the bad values.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/png_read.hpp"
#include "../support/process.hpp"
#include "engine/chaos_marks.hpp"
#include "engine/chaos_report.hpp"

namespace {

using testing_support::FileExists;
using testing_support::FilesIn;
using testing_support::PngImage;
using testing_support::ReadPng;
using testing_support::RunWhorlmap;
using testing_support::Slurp;
using testing_support::TempDir;
using Words = std::vector<std::string>;

// 14 orbits, so that each has a default colour of its own (2 to 15).
const Words kPicture = {"1", "1.2", "8", "14", "--size", "160x120", "--sweeps", "3000", "--quiet"};

Words With(Words words, const Words& more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

PngImage Draw(const Words& options, const std::string& file)
{
    const auto outcome = RunWhorlmap(With(With(kPicture, options), {"--output", file}));
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    PngImage image;
    EXPECT_TRUE(ReadPng(file, image)) << file;
    return image;
}

std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, by))
        parts.push_back(part);
    if (!text.empty() && text.back() == by)
        parts.emplace_back();
    return parts;
}

// The CSV as rows of fields by the header's names.
std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& text)
{
    const std::vector<std::string> lines = Split(text, '\n');
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), engine::kReportColumns);
    const std::vector<std::string> names = Split(lines.front(), ',');
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty())
            continue;
        const std::vector<std::string> fields = Split(lines[i], ',');
        EXPECT_EQ(fields.size(), names.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < names.size() && k < fields.size(); ++k)
            row[names[k]] = fields[k];
        rows.push_back(row);
    }
    return rows;
}

// The report lists every orbit once, in order, from the start the
// diagonal gives it, in the colour its exponent gives it on the scale up
// to the largest exponent; and every periodic orbit of period 1 to 4 with
// its points, classed by its residue. The JSON holds the same rows.
TEST(ChaosCli, TheReportReadsBackAsCsvAndJson)
{
    const std::string dir = TempDir();
    const Words chaos = {"--colour", "lyapunov", "--periodic", "4"};
    const PngImage image = Draw(With(chaos, {"--report", dir + "/r.csv"}), dir + "/p.png");
    const auto rows = ReadCsv(Slurp(dir + "/r.csv"));
    std::vector<std::map<std::string, std::string>> orbits, periodic;
    for (const auto& row : rows)
        (row.at("kind") == "orbit" ? orbits : periodic).push_back(row);
    ASSERT_EQ(orbits.size(), 14u);
    ASSERT_FALSE(periodic.empty());
    EXPECT_EQ(orbits.size() + periodic.size(), rows.size()) << "every row an orbit or a periodic orbit";
    double top = 0.0;
    for (const auto& row : orbits)
        if (std::isfinite(std::stod(row.at("exponent"))))
            top = std::max(top, std::stod(row.at("exponent")));
    ASSERT_GT(top, 0.0) << "map 1 at a = 1.2 has chaotic orbits";
    std::set<int> shown(image.pixels.begin(), image.pixels.end());
    for (std::size_t i = 0; i < orbits.size(); ++i) {
        const auto& row = orbits[i];
        SCOPED_TRACE(row.at("index"));
        EXPECT_EQ(row.at("index"), std::to_string(i + 1));
        const double start = static_cast<double>(i + 1) * (8.0 / 14.0);
        EXPECT_EQ(std::stod(row.at("start_x")), start);
        EXPECT_EQ(std::stod(row.at("start_y")), start);
        const int colour = std::stoi(row.at("colour"));
        EXPECT_EQ(colour, engine::ExponentColour(std::stod(row.at("exponent")), top));
        EXPECT_LE(std::stoll(row.at("inside")), 3000);
        if (std::stoll(row.at("inside")) > 0) {
            EXPECT_EQ(shown.count(colour), 1u) << "an orbit inside the view is in the picture in its colour";
        }
        EXPECT_EQ(row.at("escaped"), "0");
    }
    for (const auto& row : periodic) {
        const int period = std::stoi(row.at("period"));
        EXPECT_GE(period, 1);
        EXPECT_LE(period, 4);
        EXPECT_EQ(Split(row.at("points"), ';').size(), static_cast<std::size_t>(period));
        const double residue = std::stod(row.at("residue"));
        EXPECT_EQ(row.at("class"), residue > 0.0 && residue < 1.0 ? "elliptic" : "hyperbolic") << residue;
    }

    Draw(With(chaos, {"--report", dir + "/r.json"}), dir + "/q.png");
    const std::string json = Slurp(dir + "/r.json");
    const std::size_t split = json.find("\"periodic\": [");
    ASSERT_NE(split, std::string::npos) << json;
    std::size_t orbitRows = 0, periodicRows = 0;
    for (const std::string& line : Split(json, '\n'))
        if (line.rfind("{\"index\": ", 0) == 0)
            ++(json.find(line) < split ? orbitRows : periodicRows);
    EXPECT_EQ(orbitRows, orbits.size());
    EXPECT_EQ(periodicRows, periodic.size());
    EXPECT_NE(json.find("\"exponent\": " + orbits[0].at("exponent") + ","), std::string::npos);
    EXPECT_NE(json.find("\"residue\": " + periodic[0].at("residue") + ","), std::string::npos);
}

// Without --marks a file holds the orbits only: with the colours by
// exponent every pixel an orbit drew takes its orbit's new colour, and
// --periodic changes nothing. --marks draws the markers (and manifolds)
// over them, in the marks' colours; the file is the same on 1 and 15
// threads, and --verify draws it again from its recipe.
TEST(ChaosCli, MarksGoIntoTheFileOnlyWithMarks)
{
    const std::string dir = TempDir();
    const PngImage plain = Draw({}, dir + "/plain.png");
    const PngImage coloured = Draw({"--colour", "lyapunov"}, dir + "/coloured.png");
    const PngImage searched = Draw({"--colour", "lyapunov", "--periodic", "6"}, dir + "/searched.png");
    EXPECT_EQ(searched.pixels, coloured.pixels);
    ASSERT_EQ(plain.pixels.size(), coloured.pixels.size());
    std::map<int, int> recoloured;
    for (std::size_t i = 0; i < plain.pixels.size(); ++i) {
        const int was = plain.pixels[i], now = coloured.pixels[i];
        if (was == 0) {
            EXPECT_EQ(now, 0) << "pixel " << i;
            continue;
        }
        const auto [it, fresh] = recoloured.emplace(was, now);
        EXPECT_EQ(it->second, now) << "orbit colour " << was << " at pixel " << i;
        (void)fresh;
    }
    EXPECT_GT(recoloured.size(), 1u);

    for (const char* threads : {"1", "15"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const std::string file = dir + "/marked" + threads + ".png";
        const PngImage marked = Draw({"--colour", "lyapunov", "--legend", "--periodic", "6", "--marks", "--manifolds",
                                      "--threads", threads, "--report", dir + "/r" + threads + ".csv"},
                                     file);
        ASSERT_EQ(marked.pixels.size(), coloured.pixels.size());
        int changed = 0;
        for (std::size_t i = 0; i < marked.pixels.size(); ++i) {
            const int column = static_cast<int>(i % 160), row = static_cast<int>(i / 160);
            if (marked.pixels[i] == coloured.pixels[i] || (column < 90 && row < 30))
                continue;  // the legend's corner aside
            ++changed;
            EXPECT_TRUE(marked.pixels[i] == 15 || marked.pixels[i] == 13 || marked.pixels[i] == 10)
                << "a mark's colour at " << column << "," << row << ": " << int(marked.pixels[i]);
        }
        EXPECT_GT(changed, 0) << "markers and manifolds drawn";
        const auto verify = RunWhorlmap({"--verify", file});
        EXPECT_EQ(verify.out, "same\n") << verify.err;
    }
    EXPECT_EQ(Slurp(dir + "/marked1.png"), Slurp(dir + "/marked15.png"));
    EXPECT_EQ(Slurp(dir + "/r1.csv"), Slurp(dir + "/r15.csv"));
}

// A formula's map takes every chaos option: the quadratic map coloured by
// exponent, with its periodic orbits marked and reported, the same file and
// report on 1 and 15 threads, and --verify draws it again; sqrt(abs(x))
// reports exactly what map 1 does.
TEST(ChaosCli, AFormulaTakesTheChaosOptions)
{
    const std::string dir = TempDir();
    for (const char* threads : {"1", "15"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const std::string file = dir + "/q" + threads + ".png";
        const auto outcome =
            RunWhorlmap({"1", "1.3284", "0.8", "40", "--f", "x^2", "--view", "-1,-0.95,1,1", "--size", "160x120",
                         "--sweeps", "3000", "--quiet", "--colour", "lyapunov", "--periodic", "5", "--marks",
                         "--threads", threads, "--report", dir + "/q" + threads + ".csv", "--output", file});
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        const auto verify = RunWhorlmap({"--verify", file});
        EXPECT_EQ(verify.out, "same\n") << verify.err;
    }
    EXPECT_EQ(Slurp(dir + "/q1.png"), Slurp(dir + "/q15.png"));
    const std::string report = Slurp(dir + "/q1.csv");
    EXPECT_EQ(report, Slurp(dir + "/q15.csv"));
    const auto rows = ReadCsv(report);
    int orbits = 0, periodic = 0, elliptic = 0;
    for (const auto& row : rows) {
        orbits += row.at("kind") == "orbit";
        periodic += row.at("kind") == "periodic";
        // The origin is the elliptic fixed point, R = sin(a/2)^2.
        if (row.at("kind") == "periodic" && row.at("period") == "1" && row.at("class") == "elliptic") {
            ++elliptic;
            EXPECT_NEAR(std::stod(row.at("residue")), 0.3799852075, 1e-9);
        }
    }
    EXPECT_EQ(orbits, 40);
    EXPECT_GT(periodic, 1);
    EXPECT_EQ(elliptic, 1);

    const Words map1 = {"1",       "1.2",     "8",       "14", "--size",     "160x120",
                        "--sweeps", "3000",   "--quiet", "--colour", "lyapunov", "--periodic", "6"};
    ASSERT_EQ(RunWhorlmap(With(map1, {"--report", dir + "/m.csv", "--output", dir + "/m.png"})).exitCode, 0);
    ASSERT_EQ(
        RunWhorlmap(With(map1, {"--f", "sqrt(abs(x))", "--report", dir + "/f.csv", "--output", dir + "/f.png"})).exitCode,
        0);
    EXPECT_EQ(Slurp(dir + "/f.csv"), Slurp(dir + "/m.csv"));
}

// A density picture coloured by exponent: at a brightness that lights
// every hit pixel fully, a pixel is the mean colour of the points on it,
// so one that a single orbit reaches is that orbit's place on the
// exponent's scale in true colour (ExponentRgb), never the 16 colours'.
// The hits are those of the density picture without it, and --verify
// draws the file again from its recipe.
TEST(ChaosCli, ADensityPictureColouredByExponentCarriesEachOrbitsColour)
{
    const std::string dir = TempDir();
    const Words density = {"--render", "density", "--brightness", "1e9"};
    const PngImage plain = Draw(density, dir + "/plain.png");
    const PngImage coloured =
        Draw(With(density, {"--colour", "lyapunov", "--report", dir + "/r.csv"}), dir + "/coloured.png");
    ASSERT_EQ(coloured.colourType, 2);
    ASSERT_EQ(coloured.pixels.size(), plain.pixels.size());
    std::vector<engine::Real> exponents;
    for (const auto& row : ReadCsv(Slurp(dir + "/r.csv")))
        if (row.at("kind") == "orbit")
            exponents.push_back(std::stod(row.at("exponent")));
    ASSERT_EQ(exponents.size(), 14u);
    const engine::Real top = engine::ExponentTop(exponents);
    std::set<std::uint32_t> expected, found;
    for (const engine::Real exponent : exponents) {
        const platform::Rgb rgb = engine::ExponentRgb(exponent, top);
        expected.insert(std::uint32_t{rgb.r} << 16 | rgb.g << 8 | rgb.b);
    }
    std::size_t lit = 0;
    for (std::size_t i = 0; i < coloured.pixels.size(); i += 3) {
        const std::uint32_t was = plain.pixels[i] << 16 | plain.pixels[i + 1] << 8 | plain.pixels[i + 2];
        const std::uint32_t now = coloured.pixels[i] << 16 | coloured.pixels[i + 1] << 8 | coloured.pixels[i + 2];
        EXPECT_EQ(was == 0, now == 0) << "pixel " << i / 3 << ": the same hits";
        lit += now != 0;
        if (expected.count(now) != 0)
            found.insert(now);
    }
    EXPECT_GT(lit, 0u);
    EXPECT_GT(found.size(), 1u) << "pixels of single orbits in their exponents' colours";
    EXPECT_NE(coloured.pixels, plain.pixels);
    const auto verify = RunWhorlmap({"--verify", dir + "/coloured.png"});
    EXPECT_EQ(verify.out, "same\n") << verify.err;
}

// Bad values end with one line and exit code 1, and write nothing: a
// report into a folder that is not there is found before the picture.
TEST(ChaosCli, BadValuesWriteNothing)
{
    const std::string dir = TempDir();
    const struct {
        Words options;
        std::string error;
    } cases[] = {
        {{"--report", dir + "/none/r.csv"}, "whorlmap: --report: there is no folder " + dir + "/none\n"},
        {{"--report", dir}, "whorlmap: --report: " + dir + " is a folder\n"},
        {{"--periodic", "0"}, "whorlmap: --periodic wants a period from 1 to 24, not '0'\n"},
        {{"--periodic", "100000"}, "whorlmap: --periodic wants a period from 1 to 24, not '100000'\n"},
        {{"--colour", "chaos"}, "whorlmap: --colour wants lyapunov, not 'chaos'\n"},
    };
    for (const auto& c : cases) {
        const auto outcome = RunWhorlmap(With(With(kPicture, c.options), {"--output", dir + "/p.png"}));
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.err, c.error);
        EXPECT_EQ(FilesIn(dir), Words{}) << c.error;
    }
}

}  // namespace
