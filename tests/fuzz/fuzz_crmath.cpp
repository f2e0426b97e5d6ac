// The correctly rounded functions against MPFR on the fuzzer's doubles:
// each eight bytes of the input are one argument for all four functions,
// and any result that is not MPFR's rounded to nearest stops the run.

#include "crmath/crmath.hpp"
#include "crmath/tests/mpfr_oracle.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One set of MPFR variables for the whole run, made on first use.
    static oracle::Mpfr mpfr;
    const struct {
        oracle::Function function;
        double (*ours)(double);
    } functions[] = {{oracle::Function::Exp, crmath::Exp},
                     {oracle::Function::Log, crmath::Log},
                     {oracle::Function::Sin, crmath::Sin},
                     {oracle::Function::Cos, crmath::Cos}};
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        double x;
        std::memcpy(&x, data + at, sizeof x);
        for (const auto& f : functions) {
            const double got = f.ours(x);
            const double want = mpfr(f.function, x);
            std::uint64_t a, b;
            std::memcpy(&a, &got, sizeof a);
            std::memcpy(&b, &want, sizeof b);
            if (a != b && !(std::isnan(got) && std::isnan(want))) {
                std::fprintf(stderr, "%s(%a) = %a, MPFR says %a\n", oracle::Name(f.function), x, got, want);
                std::abort();
            }
        }
    }
    return 0;
}
