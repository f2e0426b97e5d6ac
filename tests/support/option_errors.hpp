// Bad options and the one line that names each: the parser's tests check the
// line in memory, the command-line tests on the real binary.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// One command line that must be refused, and the message it must give. The words are what follows
// the program's name, already split: no shell touches them, so a value may be empty or end in a
// space, as in "0,0,1,1 ", and the message quotes it unchanged. Rows fill the fields by position,
// words first and then the error, so swapping or inserting a field here means changing every row.
// The error is only a pointer, so its text must live as long as the table; string literals do.
struct OptionError {
    std::vector<std::string> words;
    const char* error;  // without the program's "whorlmap: " and the newline
};

// Being inline, the table is one object however many sources include it. Limits are tried one step
// outside: 15 and 16385 for a size from 16 to 16384, 2147483648 for a largest value of 2147483647,
// 201 characters for a formula of at most 200. The view from -1e308 to 1e308 has finite corners,
// but its width of 2e308 overflows a double to infinity. Columns in formula errors count from 1:
// in "2 * (x - 1" the bracket is at 5, and for "x *" the missing operand is at 4, one past the
// end. An option given twice is refused even with equal values; --orbit may repeat.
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
    {{"1", "1.2", "8", "20", "--f", "sinh(x)"}, "--f: unknown name 'sinh' at column 1"},
    {{"1", "1.2", "8", "20", "--f", "2 * (x - 1"}, "--f: unbalanced '(' at column 5"},
    {{"1", "1.2", "8", "20", "--f=x^0.5"}, "--f: the exponent must be a whole number written in digits at column 3"},
    {{"1", "1.2", "8", "20", "--f", "x *"}, "--f: missing operand after '*' at column 4"},
    {{"1", "1.2", "8", "20", "--f", "1.5.2"}, "--f: bad number '1.5.2' at column 1"},
    {{"1", "1.2", "8", "20", "--f", " "}, "--f: the formula is empty"},
    {{"1", "1.2", "8", "20", "--f", std::string(201, 'x')}, "--f: the formula is longer than 200 characters"},
    {{"1", "1.2", "8", "20", "--f"}, "--f needs a value"},
    {{"1", "1.2", "8", "20", "--f", "x", "--f", "x"}, "--f given twice"},
    {{"--f", "x^2"}, "--f needs a picture's four numbers"},
    {{"1", "1.2", "8", "20", "--orbit"}, "--orbit needs a value"},
    {{"1", "1.2", "8", "20", "--periodic", "0"}, "--periodic wants a period from 1 to 24, not '0'"},
    {{"1", "1.2", "8", "20", "--periodic", "25"}, "--periodic wants a period from 1 to 24, not '25'"},
    {{"1", "1.2", "8", "20", "--periodic", "99999999999999999999"},
     "--periodic wants a period from 1 to 24, not '99999999999999999999'"},
    {{"1", "1.2", "8", "20", "--periodic", "-3"}, "--periodic wants a period from 1 to 24, not '-3'"},
    {{"1", "1.2", "8", "20", "--colour", "red"}, "--colour wants lyapunov, not 'red'"},
    {{"1", "1.2", "8", "20", "--colour=Lyapunov"}, "--colour wants lyapunov, not 'Lyapunov'"},
    {{"1", "1.2", "8", "20", "--report="}, "--report needs a file name"},
    {{"--colour", "lyapunov"},
     "--colour, --legend, --report, --periodic, --marks and --manifolds need a picture's four numbers"},
    {{"--report", "x.csv"},
     "--colour, --legend, --report, --periodic, --marks and --manifolds need a picture's four numbers"},
    {{"1", "1.2", "8", "20", "--legend"}, "--legend explains --colour lyapunov: give that too"},
    {{"1", "1.2", "8", "20", "--marks"}, "--marks needs --periodic P"},
    {{"1", "1.2", "8", "20", "--manifolds", "--output", "x.png"}, "--manifolds needs --periodic P"},
    {{"--explore", "--report", "x.csv"}, "--report writes a picture's figures, not with --explore"},
    {{"1", "1.2", "8", "20", "--orbit="}, "--orbit wants X,Y: two numbers, not ''"},
    {{"1", "1.2", "8", "20", "--orbit", "1"}, "--orbit wants X,Y: two numbers, not '1'"},
    {{"1", "1.2", "8", "20", "--orbit", ","}, "--orbit wants X,Y: two numbers, not ','"},
    {{"1", "1.2", "8", "20", "--orbit", "1,2,3"}, "--orbit wants X,Y: two numbers, not '1,2,3'"},
    {{"1", "1.2", "8", "20", "--orbit", "1,2", "--orbit", "nan,1"}, "--orbit wants X,Y: two numbers, not 'nan,1'"},
    {{"1", "1.2", "8", "20", "--orbit", "1,-inf"}, "--orbit wants X,Y: two numbers, not '1,-inf'"},
    {{"1", "1.2", "8", "20", "--orbit", "1e999,0"}, "--orbit wants X,Y: two numbers, not '1e999,0'"},
    {{"1", "1.2", "8", "20", "--orbit", "1.,2"}, "--orbit wants X,Y: two numbers, not '1.,2'"},
    {[] {
         // This row is too long to write out, so a lambda called on the spot builds its words
         // while the table is initialised. The picture's four numbers have to come first in the
         // list: without them the expected error would be another one, that --view and --orbit
         // need a picture's four numbers, as an earlier row shows. The point itself is well
         // formed, two finite numbers, so that the count is the only thing left to complain about.
         std::vector<std::string> words = {"1", "1.2", "8", "20"};
         // Both ends are included, so the loop runs 32768 times, one more than the 32767 allowed.
         // Each turn adds two words, which makes 4 + 2 * 32768 = 65540 words in all. With their
         // ending nulls the added words take 32768 * (8 + 9) = 557056 bytes, and each needs a
         // pointer besides, so running this row on the real binary depends on the system's limit
         // for the size of a program's arguments. A higher limit in the parser needs the same
         // change here and in the message below.
         for (int i = 0; i <= 32767; ++i)
             words.insert(words.end(), {"--orbit", "0.5,0.25"});
         // The result becomes the words of this row. A vector copies its elements out of an
         // initialiser list, so this long row, like the others, is copied once more when the table
         // is built.
         return words;
     }(),
     "--orbit given more than 32767 times"},
};

}  // namespace testing_support
