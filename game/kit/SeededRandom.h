#pragma once
// The seeded generator every builder draws from: a subtractive generator whose
// layouts depend on it bit for bit, so every step below is exact 32-bit
// two's-complement arithmetic.
#include <array>
#include <cstdint>

namespace tavro {

class SeededRandom {
public:
  explicit SeededRandom(int32_t seed);

  // An integer in [0, 2147483647).
  int32_t NextRaw();
  // A double in [0, 1): NextRaw() times the double nearest 1/2147483647.
  double NextUnit();
  // An integer in [0, n), 0 when n is 0. A negative n throws std::invalid_argument.
  int32_t NextBelow(int32_t n);

private:
  std::array<int32_t, 56> cells_{};  // element 0 unused
  int p1_ = 0;
  int p2_ = 21;
};

}  // namespace tavro
