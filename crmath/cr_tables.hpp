#pragma once

// The constants and tables of the correctly rounded functions, written by
// tools/crmath_tables.cpp into crmath/cr_tables.cpp; what each holds is said
// beside it there. Read-only, shared by cr_exp.cpp, cr_log.cpp,
// cr_sincos.cpp and cr_avx2.cpp.

#include <cstdint>

#include "crmath/double_double.hpp"

namespace crmath::tables {

extern const TD kExp2[256];
extern const double kLn2Over256[4];
extern const double k256OverLn2;
extern const double kExp2Fine[2048];
extern const double kLn2Over1024[2];
extern const double k1024OverLn2;
extern const TD kInverseFactorial[13];

extern const double kLogInverse[512];
extern const TD kLogMinusLogInverse[512];
extern const double kLn2[4];
extern const TD kLog1pCoefficient[21];

extern const TD kSinTable[102];
extern const TD kCosTable[102];
extern const double kSinHeadSplit[204];
extern const double kCosHeadSplit[204];
extern const double kHalfPiParts[4];
extern const double kHalfPiShort[3];
extern const TD kHalfPi;
extern const double kTwoOverPi;
extern const std::uint64_t kTwoOverPiBits[20];
extern const TD kSinCoefficient[10];
extern const TD kCosCoefficient[10];

}  // namespace crmath::tables
