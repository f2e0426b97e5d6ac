// Writes crmath/cr_tables.cpp, the constants and tables of the correctly
// rounded exp, log, sin and cos, computed with MPFR at 500 bits and split
// into doubles rounded to nearest. Run with no arguments it prints the file;
// with --check FILE it regenerates the file in memory and fails unless FILE
// is the same byte for byte, which a test does so that the committed tables
// cannot drift from this program.
//
// The program itself never links MPFR: only this tool and the tests do.

#include <mpfr.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr mpfr_prec_t kPrecision = 500;

// One MPFR number at the working precision, freed on scope exit.
struct Big {
    mpfr_t v;
    Big() { mpfr_init2(v, kPrecision); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
    ~Big() { mpfr_clear(v); }
};

std::string Hex(double d)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a", d);
    return text;
}

// Splits v into doubles, piece i rounded to bits[i] bits (so that products
// with small integers stay exact), each rounded to nearest from what the
// earlier ones leave.
std::vector<double> Pieces(const mpfr_t v, const std::vector<int>& bits)
{
    Big rest;
    mpfr_set(rest.v, v, MPFR_RNDN);
    std::vector<double> out;
    for (const int b : bits) {
        mpfr_t piece;
        mpfr_init2(piece, b);
        mpfr_set(piece, rest.v, MPFR_RNDN);
        const double d = mpfr_get_d(piece, MPFR_RNDN);
        mpfr_clear(piece);
        out.push_back(d);
        mpfr_sub_d(rest.v, rest.v, d, MPFR_RNDN);
    }
    return out;
}

// `count` pieces, the first of `firstBits` bits and the others full.
std::vector<double> Pieces(const mpfr_t v, int count, int firstBits = 53)
{
    std::vector<int> bits(count, 53);
    bits[0] = firstBits;
    return Pieces(v, bits);
}

std::string TripleDouble(const mpfr_t v)
{
    const std::vector<double> p = Pieces(v, 3);
    std::ostringstream out;
    out << "{" << Hex(p[0]) << ", " << Hex(p[1]) << ", " << Hex(p[2]) << "}";
    return out.str();
}

void TdArray(std::ostream& out, const char* name, const char* what, const std::vector<std::string>& rows)
{
    out << "// " << what << "\nconst TD " << name << "[" << rows.size() << "] = {\n";
    for (const std::string& row : rows)
        out << "    " << row << ",\n";
    out << "};\n\n";
}

void DoubleArray(std::ostream& out, const char* name, const char* what, const std::vector<double>& values)
{
    out << "// " << what << "\nconst double " << name << "[" << values.size() << "] = {";
    for (std::size_t i = 0; i < values.size(); ++i)
        out << (i % 4 == 0 ? "\n    " : " ") << Hex(values[i]) << ",";
    out << "\n};\n\n";
}

void Exp(std::ostream& out)
{
    Big v, t;
    std::vector<std::string> rows;
    for (int i = 0; i < 256; ++i) {
        mpfr_set_ui(t.v, i, MPFR_RNDN);
        mpfr_div_ui(t.v, t.v, 256, MPFR_RNDN);
        mpfr_exp2(v.v, t.v, MPFR_RNDN);
        rows.push_back(TripleDouble(v.v));
    }
    TdArray(out, "kExp2", "2^(i/256), i = 0..255.", rows);
    {
        // The fast phase's finer table: a first term of 27 bits, so that its
        // product with a reduced argument of 26 bits is exact, and the rest
        // rounded.
        std::vector<double> split;
        for (int i = 0; i < 1024; ++i) {
            mpfr_set_ui(t.v, i, MPFR_RNDN);
            mpfr_div_ui(t.v, t.v, 1024, MPFR_RNDN);
            mpfr_exp2(v.v, t.v, MPFR_RNDN);
            for (double d : Pieces(v.v, 2, 27))
                split.push_back(d);
        }
        DoubleArray(out, "kExp2Fine",
                    "2^(i/1024) as two doubles at 2i and 2i + 1: the first rounded to 27 bits, the "
                    "second what it leaves, rounded.",
                    split);
        // ln(2)/1024 in two pieces, the first of 32 bits so that k times it
        // is exact for |k| < 2^21, and 1024/ln(2).
        mpfr_const_log2(v.v, MPFR_RNDN);
        mpfr_div_ui(v.v, v.v, 1024, MPFR_RNDN);
        DoubleArray(out, "kLn2Over1024", "ln(2)/1024 in two pieces, 32 and 53 bits.", Pieces(v.v, 2, 32));
        mpfr_ui_div(t.v, 1, v.v, MPFR_RNDN);
        out << "// 1024/ln(2), rounded; it only picks k.\nconst double k1024OverLn2 = "
            << Hex(mpfr_get_d(t.v, MPFR_RNDN)) << ";\n\n";
    }

    mpfr_const_log2(v.v, MPFR_RNDN);
    mpfr_div_ui(v.v, v.v, 256, MPFR_RNDN);
    {
        // Two pieces of 34 bits, so that k times each is exact for |k| <
        // 2^19, then two full ones.
        DoubleArray(out, "kLn2Over256", "ln(2)/256 in four pieces, 34, 34, 53 and 53 bits.",
                    Pieces(v.v, {34, 34, 53, 53}));
    }
    mpfr_ui_div(t.v, 1, v.v, MPFR_RNDN);
    out << "// 256/ln(2), rounded; it only picks k.\nconst double k256OverLn2 = "
        << Hex(mpfr_get_d(t.v, MPFR_RNDN)) << ";\n\n";

    rows.clear();
    mpfr_set_ui(v.v, 1, MPFR_RNDN);
    for (int n = 0; n <= 12; ++n) {
        if (n > 0)
            mpfr_div_ui(v.v, v.v, n, MPFR_RNDN);
        rows.push_back(TripleDouble(v.v));
    }
    TdArray(out, "kInverseFactorial", "1/n!, n = 0..12: the exponential's Taylor coefficients.", rows);
}

void Log(std::ostream& out)
{
    Big v, c;
    std::vector<double> inverse;
    std::vector<std::string> rows;
    for (int i = 0; i < 512; ++i) {
        // The mantissa m in [1, 2) has top nine bits i; r is a multiple of
        // 2^-10 near 1 over the middle of m's interval, so that m r - 1 is
        // exact in two products; on the last interval m is halved and r is
        // 1, so that numbers just below 1 meet 1 itself.
        double r = 1.0;
        if (i != 0 && i != 511) {
            const double middle = 1.0 + (i + 0.5) / 512.0;
            mpfr_set_d(c.v, 1024.0 / middle, MPFR_RNDN);
            mpfr_rint(c.v, c.v, MPFR_RNDN);
            r = mpfr_get_d(c.v, MPFR_RNDN) / 1024.0;
        }
        const double low = i == 511 ? 0.5 * (1.0 + i / 512.0) : 1.0 + i / 512.0;
        const double high = i == 511 ? 1.0 : 1.0 + (i + 1) / 512.0;
        if (!(low * r - 1.0 > -0x1p-9 && high * r - 1.0 <= 0x1p-9)) {
            std::cerr << "crmath_tables: |m r - 1| reaches 2^-9 on interval " << i << "\n";
            std::exit(1);
        }
        inverse.push_back(r);
        mpfr_set_d(v.v, r, MPFR_RNDN);
        mpfr_log(v.v, v.v, MPFR_RNDN);
        mpfr_neg(v.v, v.v, MPFR_RNDN);
        // The first term a multiple of 2^-42, so that e ln 2's first piece
        // plus it is exact.
        Big first;
        mpfr_mul_2ui(first.v, v.v, 42, MPFR_RNDN);
        mpfr_rint(first.v, first.v, MPFR_RNDN);
        mpfr_div_2ui(first.v, first.v, 42, MPFR_RNDN);
        const double h = mpfr_get_d(first.v, MPFR_RNDN);
        mpfr_sub_d(v.v, v.v, h, MPFR_RNDN);
        const std::vector<double> rest = Pieces(v.v, 2);
        std::ostringstream row;
        row << "{" << Hex(h) << ", " << Hex(rest[0]) << ", " << Hex(rest[1]) << "}";
        rows.push_back(row.str());
    }
    DoubleArray(out, "kLogInverse",
                "For the mantissa's top nine bits i, r: a multiple of 2^-10 near 1 over the middle of "
                "the mantissa's interval, 1 next to 1.",
                inverse);
    TdArray(out, "kLogMinusLogInverse", "-ln(r) for each r above, the first term a multiple of 2^-42.", rows);

    mpfr_const_log2(v.v, MPFR_RNDN);
    DoubleArray(out, "kLn2",
                "ln(2) in four pieces, the first of 42 bits so that e times it is exact for "
                "|e| < 2^11.",
                Pieces(v.v, 4, 42));

    rows.clear();
    for (int n = 0; n <= 20; ++n) {
        if (n == 0) {
            mpfr_set_ui(v.v, 0, MPFR_RNDN);
        } else {
            mpfr_set_si(v.v, n % 2 ? 1 : -1, MPFR_RNDN);
            mpfr_div_ui(v.v, v.v, n, MPFR_RNDN);
        }
        rows.push_back(TripleDouble(v.v));
    }
    TdArray(out, "kLog1pCoefficient", "(-1)^(n+1)/n, n = 0..20 (the first unused): ln(1+z)'s Taylor coefficients.",
            rows);
}

void SinCos(std::ostream& out)
{
    Big v, t;
    std::vector<std::string> sines, cosines;
    // The first terms split again, into 27 bits and the 26 left, so that
    // their products with a reduced argument split into 26-bit halves are
    // exact.
    std::vector<double> sineSplit, cosineSplit;
    for (int j = 0; j < 102; ++j) {
        mpfr_set_ui(t.v, j, MPFR_RNDN);
        mpfr_div_ui(t.v, t.v, 128, MPFR_RNDN);
        mpfr_sin(v.v, t.v, MPFR_RNDN);
        sines.push_back(TripleDouble(v.v));
        const double sineHead = Pieces(v.v, 1)[0];
        sineSplit.push_back(Pieces(v.v, 1, 27)[0]);
        sineSplit.push_back(sineHead - sineSplit.back());
        mpfr_cos(v.v, t.v, MPFR_RNDN);
        cosines.push_back(TripleDouble(v.v));
        const double cosineHead = Pieces(v.v, 1)[0];
        cosineSplit.push_back(Pieces(v.v, 1, 27)[0]);
        cosineSplit.push_back(cosineHead - cosineSplit.back());
    }
    TdArray(out, "kSinTable", "sin(j/128), j = 0..101.", sines);
    TdArray(out, "kCosTable", "cos(j/128), j = 0..101.", cosines);
    DoubleArray(out, "kSinHeadSplit",
                "For each j above, sin(j/128)'s first term as a 27-bit head and the rest, exact.", sineSplit);
    DoubleArray(out, "kCosHeadSplit",
                "For each j above, cos(j/128)'s first term as a 27-bit head and the rest, exact.", cosineSplit);

    mpfr_const_pi(v.v, MPFR_RNDN);
    mpfr_div_2ui(v.v, v.v, 1, MPFR_RNDN);
    {
        // Cody and Waite's pieces: three of 33 bits, so that k times each is
        // exact for |k| < 2^20, then a full one.
        DoubleArray(out, "kHalfPiParts", "pi/2 in four pieces, 33, 33, 33 and 53 bits.",
                    Pieces(v.v, {33, 33, 33, 53}));
        // The common arguments' pieces: two of 43 bits, so that k times each
        // is exact for |k| < 2^10, then a full one.
        DoubleArray(out, "kHalfPiShort", "pi/2 in three pieces, 43, 43 and 53 bits.", Pieces(v.v, {43, 43, 53}));
    }
    out << "// pi/2.\nconst TD kHalfPi = " << TripleDouble(v.v) << ";\n\n";
    mpfr_ui_div(t.v, 1, v.v, MPFR_RNDN);
    out << "// 2/pi, rounded; it only picks the quadrant.\nconst double kTwoOverPi = "
        << Hex(mpfr_get_d(t.v, MPFR_RNDN)) << ";\n\n";

    {
        mpfr_t big;
        mpfr_init2(big, 1600);
        mpfr_const_pi(big, MPFR_RNDN);
        mpfr_ui_div(big, 2, big, MPFR_RNDN);
        mpfr_mul_2ui(big, big, 1280, MPFR_RNDN);
        mpz_t z;
        mpz_init(z);
        mpfr_get_z(z, big, MPFR_RNDZ);
        out << "// floor(2/pi * 2^1280) as twenty 64-bit words, least significant first.\n"
               "const std::uint64_t kTwoOverPiBits[20] = {";
        for (int w = 0; w < 20; ++w) {
            mpz_t word;
            mpz_init(word);
            mpz_fdiv_q_2exp(word, z, 64 * w);
            mpz_fdiv_r_2exp(word, word, 64);
            std::uint64_t value = 0;
            std::size_t count = 0;
            mpz_export(&value, &count, -1, sizeof value, 0, 0, word);
            char text[32];
            std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
            out << (w % 4 == 0 ? "\n    " : " ") << text << ",";
            mpz_clear(word);
        }
        out << "\n};\n\n";
        mpz_clear(z);
        mpfr_clear(big);
    }

    std::vector<std::string> sinCoefficients, cosCoefficients;
    mpfr_set_ui(v.v, 1, MPFR_RNDN);
    for (int n = 0; n <= 19; ++n) {
        if (n > 0)
            mpfr_div_ui(v.v, v.v, n, MPFR_RNDN);
        Big signedValue;
        mpfr_set(signedValue.v, v.v, MPFR_RNDN);
        if ((n / 2) % 2)
            mpfr_neg(signedValue.v, signedValue.v, MPFR_RNDN);
        (n % 2 ? sinCoefficients : cosCoefficients).push_back(TripleDouble(signedValue.v));
    }
    TdArray(out, "kSinCoefficient", "(-1)^n/(2n+1)!, n = 0..9: the sine's Taylor coefficients.", sinCoefficients);
    TdArray(out, "kCosCoefficient", "(-1)^n/(2n)!, n = 0..9: the cosine's Taylor coefficients.", cosCoefficients);
}

std::string Generate()
{
    std::ostringstream out;
    out << "// Generated by tools/crmath_tables.cpp (MPFR at 500 bits, each piece rounded to\n"
           "// nearest); do not edit. Regenerate with: crmath_tables > crmath/cr_tables.cpp\n"
           "// The crmath_tables test checks that this file is what the tool prints.\n\n"
           "#include \"crmath/cr_tables.hpp\"\n\n"
           "namespace crmath::tables {\n\n";
    Exp(out);
    Log(out);
    SinCos(out);
    out << "}  // namespace crmath::tables\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string text = Generate();
    if (argc == 1) {
        std::cout << text;
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--check") {
        std::ifstream in(argv[2], std::ios::binary);
        std::ostringstream committed;
        committed << in.rdbuf();
        if (in && committed.str() == text) {
            std::cout << argv[2] << " is what crmath_tables prints\n";
            return 0;
        }
        std::cerr << argv[2] << " differs from what crmath_tables prints; regenerate it\n";
        return 1;
    }
    std::cerr << "usage: crmath_tables [--check FILE]\n";
    return 2;
}
