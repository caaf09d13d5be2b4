/*
 * Fills the generator's cell table from a seed and scales its draws to whole-number ranges.
 */
#include "game/kit/SeededRandom.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace tavro {
namespace {
constexpr int32_t M = std::numeric_limits<int32_t>::max();
// Wrapping 32-bit arithmetic, done on unsigned values to stay well defined.
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
}  // namespace

SeededRandom::SeededRandom(int32_t seed) {
  // The lowest int32 value cannot be negated, so M stands in for it; seeds 7 and -7 give the same
  // sequence.
  int32_t s = seed == std::numeric_limits<int32_t>::min() ? M : (seed < 0 ? -seed : seed);
  int32_t mj = Sub(161803398, s);
  cells_[55] = mj;
  int32_t mk = 1;
  for (int i = 1; i < 55; ++i) {
    // 21 and 55 share no factor, so k visits cells 1 to 54 once each: 21, 42, 8, 29 and on.
    int k = (21 * i) % 55;
    cells_[k] = mk;
    mk = Sub(mj, mk);
    if (mk < 0) mk = Add(mk, M);
    mj = cells_[k];
  }
  for (int pass = 0; pass < 4; ++pass) {
    for (int i = 1; i < 56; ++i) {
      cells_[i] = Sub(cells_[i], cells_[1 + (i + 30) % 55]);
      if (cells_[i] < 0) cells_[i] = Add(cells_[i], M);
    }
  }
  p1_ = 0;
  p2_ = 21;
}

int32_t SeededRandom::NextBelow(int32_t n) {
  if (n < 0) throw std::invalid_argument("NextBelow: n must not be negative, got " + std::to_string(n));
  // The cast truncates: a unit of 0.37 with n = 10 gives 3.
  return static_cast<int32_t>(NextUnit() * static_cast<double>(n));
}

}  // namespace tavro
