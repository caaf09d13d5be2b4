// The seeded generator's exact sequence.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "game/kit/SeededRandom.h"

namespace tavro {
namespace {

// Pins the raw integer sequence with literal values, then checks seed handling and the derived
// draws by stepping generators in lockstep, so one extra or missing draw would shift every later
// comparison.
TEST(SeededRandom, KnownRawDrawsForSeedZero) {
  SeededRandom r(0);
  EXPECT_EQ(r.NextRaw(), 1559595546);
  EXPECT_EQ(r.NextRaw(), 1755192844);
  EXPECT_EQ(r.NextRaw(), 1649316166);
}

TEST(SeededRandom, SeedsByMagnitudeAndTheMostNegativeLikeTheLargest) {
  // The most negative int32_t has no positive counterpart in 32 bits, so it is expected to share
  // the sequence of the largest value.
  SeededRandom a(std::numeric_limits<int32_t>::min()), b(std::numeric_limits<int32_t>::max());
  SeededRandom c(-20261207), d(20261207);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(a.NextRaw(), b.NextRaw());
    EXPECT_EQ(c.NextRaw(), d.NextRaw());
  }
  // Seeds beyond 161803398 wrap in 32 bits and still give values in range.
  SeededRandom big(2000000000);
  for (int i = 0; i < 1000; ++i) {
    int32_t v = big.NextRaw();
    EXPECT_GE(v, 0);
    EXPECT_LT(v, std::numeric_limits<int32_t>::max());
  }
}

TEST(SeededRandom, UnitAndBelowDeriveFromTheRawDraw) {
  SeededRandom raw(20261207), unit(20261207), below(20261207);
  for (int i = 0; i < 100; ++i) {
    int32_t r = raw.NextRaw();
    double u = unit.NextUnit();
    // Compared exactly, so the product with the reciprocal matters: a plain division could differ
    // in the last bit. For seed 0 the first draw, 1559595546, gives about 0.726, and NextBelow(7)
    // would truncate 5.08 to 5.
    EXPECT_EQ(u, static_cast<double>(r) * (1.0 / 2147483647.0));
    EXPECT_GE(u, 0.0);
    EXPECT_LT(u, 1.0);
    EXPECT_EQ(below.NextBelow(7), static_cast<int32_t>(u * 7.0));
  }
}

TEST(SeededRandom, NextBelowZeroIsZeroAndNegativeIsAnArgumentError) {
  SeededRandom r(1), twin(1);
  EXPECT_EQ(r.NextBelow(0), 0);
  twin.NextRaw();  // NextBelow(0) still draws once
  EXPECT_EQ(r.NextRaw(), twin.NextRaw());
  EXPECT_THROW(r.NextBelow(-1), std::invalid_argument);
}

}  // namespace
}  // namespace tavro
