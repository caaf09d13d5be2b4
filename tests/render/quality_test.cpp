// Quality tiers: the names a switch may give, the device's first choice, and
// the governor stepping down from frame times (once per slow stretch, never
// back up, never while warming up, never when forced).
#include <gtest/gtest.h>

#include <vector>

#include "engine/render/quality.h"

namespace eng {
namespace {

TEST(Quality, NamesParseExactlyAndDevicesStartWhereTheyCan) {
  EXPECT_EQ(ParseQuality("full"), QualityTier::Full);
  EXPECT_EQ(ParseQuality("phone"), QualityTier::Phone);
  EXPECT_EQ(ParseQuality("low"), QualityTier::Low);
  for (const char* bad : {"", "Full", "LOW", "low ", "medium", "2"}) EXPECT_FALSE(ParseQuality(bad)) << bad;

  struct Case {
    bool softwareGL, touchFirst;
    QualityTier want;
  };
  for (const Case& c : {Case{false, false, QualityTier::Full}, Case{false, true, QualityTier::Phone},
                        Case{true, false, QualityTier::Low}, Case{true, true, QualityTier::Low}}) {
    std::string why;
    EXPECT_EQ(InitialQuality({.softwareGL = c.softwareGL, .touchFirst = c.touchFirst}, &why), c.want);
    EXPECT_FALSE(why.empty());
  }
}

// Feeds `seconds` of frames of `frame` seconds each; the tiers seen after each frame.
void Feed(QualityGovernor& g, float frame, float seconds, std::vector<QualityTier>& seen) {
  for (float t = 0.0f; t < seconds; t += frame) {
    g.Feed(frame);
    if (seen.empty() || seen.back() != g.tier()) seen.push_back(g.tier());
  }
}

TEST(Quality, GovernorStepsDownOnceASlowStretchAndNeverBackUp) {
  struct Stretch {
    float frame, seconds;
  };
  struct Case {
    const char* what;
    QualityTier start;
    bool forced;
    std::vector<Stretch> frames;
    std::vector<QualityTier> seen;  // every tier in turn, the start included
  };
  using enum QualityTier;
  const Case cases[] = {
      {"fast frames keep the tier", Full, false, {{1 / 60.0f, 30}}, {Full}},
      {"a slow start while warming up (loading) is forgiven", Full, false, {{0.4f, 1.9f}, {1 / 60.0f, 20}}, {Full}},
      {"slow frames step down one tier a window", Full, false, {{0.1f, 6.0f}}, {Full, Phone}},
      {"staying slow goes on to the lowest and stops there", Full, false, {{0.1f, 60}}, {Full, Phone, Low}},
      {"fast again after a step: no step back up", Full, false, {{0.1f, 6.0f}, {1 / 60.0f, 60}}, {Full, Phone}},
      {"a few long hitches among fast frames are not slowness", Phone, false,
       {{1 / 60.0f, 3}, {0.5f, 1.0f}, {1 / 60.0f, 3}, {0.5f, 1.0f}, {1 / 60.0f, 10}}, {Phone}},
      {"a forced tier stays whatever the frames", Full, true, {{0.2f, 60}}, {Full}},
      {"a forced low tier stays too", Low, true, {{0.2f, 60}}, {Low}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QualityGovernor g(c.start, c.forced);
    std::vector<QualityTier> seen{c.start};
    for (const Stretch& s : c.frames) Feed(g, s.frame, s.seconds, seen);
    EXPECT_EQ(seen, c.seen);
  }
}

}  // namespace
}  // namespace eng
