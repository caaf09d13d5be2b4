// The page's near-lossless pictures: every channel stays within the bound of
// its original, and each filter's residuals land on multiples of the step wherever
// the 0..255 range leaves the whole window free.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "near_lossless.h"

namespace {

// `value` gives channel c at (x, y) and must stay in 0..255, because Make casts it to a byte.
struct Picture {
  std::string name;
  std::function<int(int x, int y, int c)> value;
};

// The inputs differ in the room they leave the window: clipped holds only 0 and 255, where half of
// it is cut off, and nearEdges stays within 1..3 and 252..254.
const Picture kPictures[] = {
    {"ramp", [](int x, int y, int c) { return (x * 3 + y * 5 + c * 40) & 255; }},
    {"noise", [](int x, int y, int c) { return int(((uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u) * 2654435761u) >> 24); }},
    {"clipped", [](int x, int y, int c) { return ((x / 3 + y / 2 + c) & 1) ? 255 : 0; }},
    {"nearEdges", [](int x, int y, int c) { return (x + y + c) % 2 ? 254 - (x % 3) : 1 + (y % 3); }},
    {"flat", [](int, int, int c) { return 100 + c; }},
};

std::vector<uint8_t> Make(const Picture& p, int w, int h, int n) {
  std::vector<uint8_t> px(size_t(w) * h * n);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c) px[(size_t(y) * w + x) * n + c] = uint8_t(p.value(x, y, c));
  return px;
}

// Restates the predictions apart from the library's own copy, so a slip there shows up as a
// mismatch; Paeth ties go to a, then b.
int Predict(webtex::Filter f, int a, int b, int c) {
  if (f == webtex::Filter::Sub) return a;
  if (f == webtex::Filter::Up) return b;
  if (f == webtex::Filter::Average) return (a + b) / 2;
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

TEST(WebTextures, EveryChannelStaysWithinTheBoundAndResidualsFallOnTheStep) {
  const int w = 37, h = 23;
  for (const Picture& pic : kPictures)
    for (int n : {1, 3, 4})
      for (int bound : {0, 1, 2})
        for (webtex::Filter f : {webtex::Filter::Sub, webtex::Filter::Up, webtex::Filter::Average, webtex::Filter::Paeth}) {
          SCOPED_TRACE(pic.name + " channels " + std::to_string(n) + " bound " + std::to_string(bound) + " filter " +
                       std::to_string(int(f)));
          std::vector<uint8_t> px = Make(pic, w, h, n);
          std::vector<uint8_t> q = webtex::Quantise(px, w, h, n, bound, f);
          ASSERT_EQ(q.size(), px.size());
          EXPECT_LE(webtex::MaxDifference(px, q), bound);
          if (bound == 0) {
            EXPECT_EQ(q, px);
          }
          const int step = 2 * bound + 1;
          int off = 0;
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
              for (int c = 0; c < n; ++c) {
                size_t i = (size_t(y) * w + x) * n + c;
                // Neighbours come from q, not px, because Quantise predicts from the values it has
                // already chosen.
                int a = x > 0 ? q[i - n] : 0, b = y > 0 ? q[i - size_t(w) * n] : 0;
                int d = x > 0 && y > 0 ? q[i - size_t(w) * n - n] : 0;
                // Wraps the residual into -128..127: q 250 against a prediction of 3 gives 247,
                // 119 after the mask, then -9.
                int v = px[i], r = ((q[i] - Predict(f, a, b, d) + 128) & 255) - 128;
                // With bound 2 the five candidates have consecutive residuals, so one is a
                // multiple of 5 unless they wrap past 127. Candidates lie at most 4 apart, so |r|
                // below 124 rules the wrap out.
                bool windowFree = v - bound >= 0 && v + bound <= 255 && std::abs(r) < 128 - 2 * bound;
                if (windowFree && r % step != 0) ++off;
              }
          EXPECT_EQ(off, 0);
        }
}

TEST(WebTextures, DifferentSizesCompareAsFarOff) {
  // Unequal sizes give 256, which no two bytes can reach.
  EXPECT_GT(webtex::MaxDifference({1, 2, 3}, {1, 2}), 255);
  EXPECT_EQ(webtex::MaxDifference({0, 255, 7}, {2, 250, 7}), 5);
}

}  // namespace
