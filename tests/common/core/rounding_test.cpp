// The house rounding: nearest, halves to even; the clamped form for texts
// read from outside.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "common/rounding.h"

using namespace orbi;

// Every case runs through all three functions, so they must agree inside 32 bits. Only an exact
// half is a tie: 0.49999999999999994 and 0.5000000000000001, one step either side of 0.5, go to 0
// and 1.
TEST(Rounding, HalvesGoToEven) {
  struct Case {
    double v;
    std::int32_t want;
  };
  for (const Case c : {Case{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2},
                       {0.49999999999999994, 0}, {0.5000000000000001, 1}, {-7.2, -7}, {7.6, 8}, {0.0, 0}}) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(roundHalfEven(c.v), c.want);
    EXPECT_EQ(roundHalfEven64(c.v), c.want);
    EXPECT_EQ(roundToInt32(c.v), c.want);
  }
  EXPECT_EQ(roundHalfEven64(4294967296.5), 4294967296);  // past 32 bits, still to even
  EXPECT_EQ(roundHalfEven64(-4294967297.5), -4294967298);
}

TEST(Rounding, OutsideValuesAreClampedAndNaNIsZero) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    std::int32_t want;
  };
  // Values past the int32 range and infinities saturate at kMax or kMin, and NaN gives 0.
  // -2147483647.5 ties to the even -2147483648, which is kMin itself, while 2147483646.5 stays at
  // 2147483646.
  for (const Case c : {Case{1e12, kMax}, {-1e12, kMin}, {kInf, kMax}, {-kInf, kMin},
                       {std::numeric_limits<double>::quiet_NaN(), 0}, {2147483647.4, kMax}, {2147483647.6, kMax},
                       {2147483646.5, 2147483646}, {-2147483648.4, kMin}, {-2147483647.5, kMin},
                       {-2147483646.5, -2147483646}}) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(roundToInt32(c.v), c.want);
  }
}
