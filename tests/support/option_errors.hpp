// Bad options and the one line that names each: the parser's tests check the
// line in memory, the command-line tests on the real binary.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct OptionError {
    std::vector<std::string> words;
    const char* error;  // without the program's "whorlmap: " and the newline
};

inline const std::vector<OptionError> kOptionErrors = {
    {{"--bogus", "1", "1.2", "8", "20"}, "unknown option --bogus (see --help)"},
    {{"1", "1.2", "8", "20", "--render", "dense"},
     "--render wants last (each pixel the last orbit's colour) or density (the hits as light), not 'dense'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--colours", "jet"},
     "--colours wants one of viridis, magma, inferno, plasma, cividis, twilight, turbo, not 'jet'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--gamma", "0"}, "--gamma wants a number above 0, not '0'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--gamma", "-2"}, "--gamma wants a number above 0, not '-2'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--gamma", "nan"}, "--gamma wants a number above 0, not 'nan'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--gamma", "1e999"},
     "--gamma wants a number above 0, not '1e999'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--brightness", "-1"},
     "--brightness wants a number above 0, not '-1'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--background", "#12345"},
     "--background wants #rrggbb or black, white, grey, not '#12345'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--background", "#12345g"},
     "--background wants #rrggbb or black, white, grey, not '#12345g'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--supersample", "5"},
     "--supersample wants a whole number from 1 to 4, not '5'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--supersample", "0"},
     "--supersample wants a whole number from 1 to 4, not '0'"},
    {{"1", "1.2", "8", "20", "--render", "density", "--depth", "12"}, "--depth wants 8 or 16 (bits a sample), not '12'"},
    {{"1", "1.2", "8", "20", "--gamma", "2"},
     "--colours, --gamma, --brightness, --background, --supersample, --depth and --counts go with --render density"},
    {{"--render", "density"}, "--render density draws a picture's four numbers or --explore, not the demo"},
    {{"1", "1.2", "8", "20", "--render", "density", "--counts", "x.npy"}, "--counts goes with --output"},
    {{"---"}, "unknown option --- (see --help)"},
    {{"--Size", "64x48"}, "unknown option --Size (see --help)"},
    {{"--size"}, "--size needs a value"},
    {{"1", "1.2", "8", "20", "--size"}, "--size needs a value"},
    {{"--size", "15x480"}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not '15x480'"},
    {{"--size", "640x16385"}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not '640x16385'"},
    {{"--size", "16385x100"}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not '16385x100'"},
    {{"--size", "640*480"}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not '640*480'"},
    {{"--size", "x480"}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not 'x480'"},
    {{"--size", "x"}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not 'x'"},
    {{"--size", ""}, "--size wants WIDTHxHEIGHT, each from 16 to 16384, not ''"},
    {{"--speed", "-1"}, "--speed wants a whole number from 0 to 2147483647, not '-1'"},
    {{"--speed", "2147483648"}, "--speed wants a whole number from 0 to 2147483647, not '2147483648'"},
    {{"--sweeps", "-1"}, "--sweeps wants a whole number from 0 to 2147483647, not '-1'"},
    {{"--sweeps", "2147483648"}, "--sweeps wants a whole number from 0 to 2147483647, not '2147483648'"},
    {{"--threads", "0"}, "--threads wants a whole number from 1 to 2147483647, not '0'"},
    {{"--seed", "x"}, "--seed wants a whole number from 0 to 18446744073709551615, not 'x'"},
    {{"--seed", "18446744073709551616"},
     "--seed wants a whole number from 0 to 18446744073709551615, not '18446744073709551616'"},
    {{"1", "1.2", "8", "20", "--output"}, "--output needs a value"},
    {{"--output="}, "--output needs a file name"},
    {{"--help=yes"}, "--help takes no value"},
    {{"--quiet=yes"}, "--quiet takes no value"},
    {{"--speed", "5", "--speed=6"}, "--speed given twice"},
    {{"--sweeps", "10", "--sweeps", "10"}, "--sweeps given twice"},
    {{"--seed=1", "--seed", "1"}, "--seed given twice"},
    {{"--quiet", "--quiet"}, "--quiet given twice"},
    {{"--explore=yes"}, "--explore takes no value"},
    {{"--explore", "--explore"}, "--explore given twice"},
    {{"--explore", "--output", "x.png"}, "--explore draws in a window, not with --output"},
    {{"1", "1.2", "8", "20", "--view"}, "--view needs a value"},
    {{"--view", "1,2,3,4"}, "--view and --orbit need a picture's four numbers"},
    {{"--orbit", "1,2"}, "--view and --orbit need a picture's four numbers"},
    {{"1", "1.2", "8", "20", "--view", "1,2,3,4", "--view", "1,2,3,4"}, "--view given twice"},
    {{"1", "1.2", "8", "20", "--view="}, "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not ''"},
    {{"1", "1.2", "8", "20", "--view", "2"}, "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '2'"},
    {{"1", "1.2", "8", "20", "--view", "1,2,3"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '1,2,3'"},
    {{"1", "1.2", "8", "20", "--view", "1,2,3,4,5"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '1,2,3,4,5'"},
    {{"1", "1.2", "8", "20", "--view", "1,,3,4"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '1,,3,4'"},
    {{"1", "1.2", "8", "20", "--view", "3,0,1,1"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '3,0,1,1'"},
    {{"1", "1.2", "8", "20", "--view", "0,1,1,0"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '0,1,1,0'"},
    {{"1", "1.2", "8", "20", "--view", "0.5,0,0.5,1"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '0.5,0,0.5,1'"},
    {{"1", "1.2", "8", "20", "--view", "0,-2,1,-2"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '0,-2,1,-2'"},
    {{"1", "1.2", "8", "20", "--view", "nan,0,1,1"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not 'nan,0,1,1'"},
    {{"1", "1.2", "8", "20", "--view", "0,0,inf,1"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '0,0,inf,1'"},
    {{"1", "1.2", "8", "20", "--view", "0,0,1,1e400"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '0,0,1,1e400'"},
    {{"1", "1.2", "8", "20", "--view", "-1e308,0,1e308,1"},  // a width past the doubles
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '-1e308,0,1e308,1'"},
    {{"1", "1.2", "8", "20", "--view", "0x1,0,2,1"},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '0x1,0,2,1'"},
    {{"1", "1.2", "8", "20", "--view", "0,0,1,1 "},
     "--view wants X0,Y0,X1,Y1: four numbers with X0 < X1 and Y0 < Y1, not '0,0,1,1 '"},
    {{"1", "1.2", "8", "20", "--orbit"}, "--orbit needs a value"},
    {{"1", "1.2", "8", "20", "--orbit="}, "--orbit wants X,Y: two numbers, not ''"},
    {{"1", "1.2", "8", "20", "--orbit", "1"}, "--orbit wants X,Y: two numbers, not '1'"},
    {{"1", "1.2", "8", "20", "--orbit", ","}, "--orbit wants X,Y: two numbers, not ','"},
    {{"1", "1.2", "8", "20", "--orbit", "1,2,3"}, "--orbit wants X,Y: two numbers, not '1,2,3'"},
    {{"1", "1.2", "8", "20", "--orbit", "1,2", "--orbit", "nan,1"}, "--orbit wants X,Y: two numbers, not 'nan,1'"},
    {{"1", "1.2", "8", "20", "--orbit", "1,-inf"}, "--orbit wants X,Y: two numbers, not '1,-inf'"},
    {{"1", "1.2", "8", "20", "--orbit", "1e999,0"}, "--orbit wants X,Y: two numbers, not '1e999,0'"},
    {{"1", "1.2", "8", "20", "--orbit", "1.,2"}, "--orbit wants X,Y: two numbers, not '1.,2'"},
    {[] {
         std::vector<std::string> words = {"1", "1.2", "8", "20"};
         for (int i = 0; i <= 32767; ++i)
             words.insert(words.end(), {"--orbit", "0.5,0.25"});
         return words;
     }(),
     "--orbit given more than 32767 times"},
};

}  // namespace testing_support
