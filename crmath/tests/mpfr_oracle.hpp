#pragma once

// The reference for the correctly rounded functions: MPFR's result rounded
// to nearest binary64, with the subnormal range emulated as MPFR's manual
// describes (exponent range of binary64, then mpfr_subnormalize). Used by
// the crmath tests, the mathcheck tool and the fuzz target; the program
// itself never links MPFR.

#include <mpfr.h>

namespace oracle {

enum class Function { Exp, Log, Sin, Cos };

inline const char* Name(Function f)
{
    switch (f) {
    case Function::Exp: return "exp";
    case Function::Log: return "log";
    case Function::Sin: return "sin";
    case Function::Cos: return "cos";
    }
    return "?";
}

// One thread's MPFR variables; MPFR's exponent range is per thread too.
class Mpfr {
public:
    Mpfr()
    {
        mpfr_init2(x_, 53);
        mpfr_init2(y_, 53);
    }
    Mpfr(const Mpfr&) = delete;
    Mpfr& operator=(const Mpfr&) = delete;
    ~Mpfr()
    {
        mpfr_clear(x_);
        mpfr_clear(y_);
    }

    double operator()(Function f, double x)
    {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        mpfr_set_d(x_, x, MPFR_RNDN);
        int inexact = 0;
        switch (f) {
        case Function::Exp: inexact = mpfr_exp(y_, x_, MPFR_RNDN); break;
        case Function::Log: inexact = mpfr_log(y_, x_, MPFR_RNDN); break;
        case Function::Sin: inexact = mpfr_sin(y_, x_, MPFR_RNDN); break;
        case Function::Cos: inexact = mpfr_cos(y_, x_, MPFR_RNDN); break;
        }
        inexact = mpfr_check_range(y_, inexact, MPFR_RNDN);
        mpfr_subnormalize(y_, inexact, MPFR_RNDN);
        return mpfr_get_d(y_, MPFR_RNDN);
    }

private:
    mpfr_t x_, y_;
};

}  // namespace oracle
