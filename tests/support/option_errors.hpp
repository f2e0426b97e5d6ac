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
};

}  // namespace testing_support
