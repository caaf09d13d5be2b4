/*
 * Scans a picture once and swaps each channel value for the one in its window whose filter
 * residual is cheapest. Predictions read the output being built, since a decoder has only those
 * values, so the scan must run top to bottom and left to right. The comparison of two pictures
 * stands apart and shares no state with the scan.
 */
#include "near_lossless.h"

#include <algorithm>
#include <cstdlib>

namespace webtex {

static int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

static int Predict(Filter f, int a, int b, int c) {
  switch (f) {
    case Filter::Sub: return a;
    case Filter::Up: return b;
    case Filter::Average: return (a + b) >> 1;
    case Filter::Paeth: break;
  }
  return Paeth(a, b, c);
}

std::vector<uint8_t> Quantise(const std::vector<uint8_t>& px, int w, int h, int n, int bound, Filter filter) {
  std::vector<uint8_t> out(px.size());
  const int step = 2 * bound + 1;
  const size_t stride = size_t(w) * n;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c) {
        size_t i = y * stride + size_t(x) * n + c;
        // Outside the picture the filter reads zeros.
        int a = x > 0 ? out[i - n] : 0;
        int b = y > 0 ? out[i - stride] : 0;
        int d = x > 0 && y > 0 ? out[i - stride - n] : 0;
        int p = Predict(filter, a, b, d), v = px[i];
        // The filter's residual is taken modulo 256; the cost of a candidate is
        // its size as a signed byte, any multiple of the step ranking first.
        int best = v, bestCost = 1 << 30;
        for (int t = std::max(0, v - bound); t <= std::min(255, v + bound); ++t) {
          int r = ((t - p + 128) & 255) - 128;
          // The 1024 outweighs any residual, at most 128 in size. With v 100, p 93 and bound 2,
          // candidates 98..102 leave 5..9, so 98 wins at cost 5.
          int cost = std::abs(r) + (r % step == 0 ? 0 : 1024);
          if (cost < bestCost) bestCost = cost, best = t;
        }
        out[i] = uint8_t(best);
      }
  return out;
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 256 exceeds any byte difference, so a size mismatch fails every bound up to 255.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

}  // namespace webtex
