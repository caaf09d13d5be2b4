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

  // An integer in [0, 2147483647). Inline: the sound synthesis draws millions.
  int32_t NextRaw() {
    if (++p1_ >= 56) p1_ = 1;
    if (++p2_ >= 56) p2_ = 1;
    // Wrapping 32-bit arithmetic, done on unsigned values to stay well defined.
    int32_t r = static_cast<int32_t>(static_cast<uint32_t>(cells_[p1_]) - static_cast<uint32_t>(cells_[p2_]));
    if (r == 2147483647) --r;
    if (r < 0) r = static_cast<int32_t>(static_cast<uint32_t>(r) + 2147483647u);
    cells_[p1_] = r;
    return r;
  }
  // A double in [0, 1): NextRaw() times the double nearest 1/2147483647 (a
  // multiplication, not a division).
  double NextUnit() { return static_cast<double>(NextRaw()) * (1.0 / 2147483647.0); }
  // An integer in [0, n), 0 when n is 0. A negative n throws std::invalid_argument.
  int32_t NextBelow(int32_t n);

private:
  std::array<int32_t, 56> cells_{};  // element 0 unused
  int p1_ = 0;
  int p2_ = 21;
};

}  // namespace tavro
