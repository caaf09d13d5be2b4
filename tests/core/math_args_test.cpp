// Rotation conventions, smoothing and rounding, and the switch conventions.
#include <gtest/gtest.h>

#include <optional>

#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/core/random.h"

namespace eng {
namespace {

// Checks the rotation, angle, rounding and noise helpers against fixed numbers, and the
// command-line switch lookup against short argument lists. Rotations are mostly compared by what
// they do to a vector, within a tolerance per component, because q and -q are the same turn and
// would differ when compared part by part. The Args tests share state: Args::Set stores the list
// that the later lookups search, so a case has to call it before it reads.
void ExpectVec(Vec3 a, Vec3 b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(RotationConventions, YawPitchAndEulerOrder) {
  ExpectVec(Euler(0, 90, 0) * Vec3(0, 0, 1), Vec3(1, 0, 0));   // a yaw of 90 takes +z to +x
  ExpectVec(Euler(90, 0, 0) * Vec3(0, 0, 1), Vec3(0, -1, 0));  // a pitch of +90 tips +z down
  // Euler (x, y, z) applies z first, then x, then y.
  Quat q = Euler(30, 40, 50);
  // Products act on the vector from right to left, so the z turn stands last. The probe vector has
  // three unequal components, so a swapped order shows.
  Quat manual = AngleAxis(40, {0, 1, 0}) * AngleAxis(30, {1, 0, 0}) * AngleAxis(50, {0, 0, 1});
  ExpectVec(q * Vec3(0.3f, -0.2f, 0.9f), manual * Vec3(0.3f, -0.2f, 0.9f));
  // Round trip through Euler angles, with angles in [0, 360).
  ExpectVec(EulerAngles(Euler(30, 40, 50)), Vec3(30, 40, 50), 1e-3f);
  // Negative angles come back with 360 added: -10 as 350, -90 as 270.
  ExpectVec(EulerAngles(Euler(-10, -90, 0)), Vec3(350, 270, 0), 1e-3f);
}

TEST(RotationConventions, LookRotationFromToAndSlerp) {
  Quat look = LookRotation({1, 0, 0});
  ExpectVec(look * Vec3(0, 0, 1), Vec3(1, 0, 0));
  ExpectVec(look * Vec3(1, 0, 0), Vec3(0, 0, -1));  // right = Cross(up, forward)
  // Here forward is parallel to the default up, so Cross(up, forward) is zero and right has to
  // come from another axis.
  ExpectVec(LookRotation({0, -1, 0}) * Vec3(0, 0, 1), Vec3(0, -1, 0));  // straight down still works
  ExpectVec(FromToRotation({0, 0, 1}, {0, 1, 0}) * Vec3(0, 0, 1), Vec3(0, 1, 0));
  // Opposite vectors have a zero cross product and many valid axes, so only the image of +z is
  // checked.
  ExpectVec(FromToRotation({0, 0, 1}, {0, 0, -1}) * Vec3(0, 0, 1), Vec3(0, 0, -1));
  ExpectVec(Slerp(Identity(), Euler(0, 90, 0), 0.5f) * Vec3(0, 0, 1), Normalized(Vec3(1, 0, 1)));
  ExpectVec(Slerp(Identity(), Euler(0, 90, 0), 2.0f) * Vec3(0, 0, 1), Vec3(1, 0, 0));  // t clamps
  EXPECT_NEAR(YawOf({1, 0, 0}), 90.0f, 1e-4f);
}

TEST(ScalarHelpers, AnglesSmoothingAndRoundingHalvesToEven) {
  // 10 - 350 is -340, which wraps to 20, the short way round.
  EXPECT_FLOAT_EQ(DeltaAngle(350, 10), 20);
  EXPECT_FLOAT_EQ(DeltaAngle(10, 350), -20);
  EXPECT_FLOAT_EQ(DeltaAngle(0, 180), 180);
  // One minus exp(-rate × dt): 10 × 0.1 gives an exponent of -1, about 0.632.
  EXPECT_NEAR(Smooth(10, 0.1f), 1.0f - std::exp(-1.0f), 1e-6f);
  EXPECT_EQ(Smooth(10, 0), 0.0f);
  EXPECT_EQ(RoundToInt(0.5f), 0);
  EXPECT_EQ(RoundToInt(1.5f), 2);
  EXPECT_EQ(RoundToInt(2.5f), 2);
  EXPECT_EQ(RoundToInt(-2.5f), -2);
  EXPECT_EQ(RoundToInt(2.6f), 3);
}

TEST(Noise, PerlinStaysInRangeAndVariesSmoothly) {
  // Each starts at the far end of the range, so the first sample inside it moves both.
  float lo = 1, hi = 0;
  for (int i = 0; i < 2000; ++i) {
    float v = PerlinNoise(i * 0.137f, i * 0.071f + 3.3f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    EXPECT_LT(std::fabs(PerlinNoise(i * 0.137f + 0.001f, i * 0.071f + 3.3f) - v), 0.01f);
  }
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_GT(hi - lo, 0.5f);
}

// For one switch, value is what Value must find and first what FirstValue must find; nullopt means
// neither has an argument to return.
struct ArgCase {
  std::vector<std::string> argv;
  const char* sw;
  bool has;
  std::optional<std::string> value;
  std::optional<std::string> first;
};

TEST(ArgConventions, TableOfCases) {
  const ArgCase cases[] = {
      {{"tavro", "-map", "bazaar"}, "-map", true, "bazaar", "bazaar"},
      {{"tavro", "-map"}, "-map", true, std::nullopt, std::nullopt},  // last argument has no value
      {{"tavro", "-shots", "a", "-shots", "b"}, "-shots", true, "b", "a"},  // last occurrence wins
      {{"tavro", "-map", "gallery", "-map", "bazaar"}, "-map", true, "bazaar", "gallery"},
      {{"tavro", "-map", "x", "-map"}, "-map", true, "x", "x"},
      {{"tavro", "-MAP", "bazaar"}, "-map", false, std::nullopt, std::nullopt},  // case-sensitive
      {{"tavro", " -map", "bazaar"}, "-map", false, std::nullopt, std::nullopt},  // whole argument
      {{"-audit"}, "-audit", true, std::nullopt, std::nullopt},
      {{"tavro", "-shots", "-shotTimes"}, "-shots", true, "-shotTimes", "-shotTimes"},
  };
  for (const ArgCase& c : cases) {
    Args::Set(c.argv);
    SCOPED_TRACE(c.argv.back());
    EXPECT_EQ(Args::Has(c.sw), c.has);
    EXPECT_EQ(Args::Value(c.sw), c.value);
    EXPECT_EQ(Args::FirstValue(c.sw), c.first);
  }
}

TEST(ArgConventions, NumbersThatDoNotParseLeaveTheSettingAlone) {
  float f = 7;
  // The last value, "far", does not parse, so the read falls back to the earlier 4.5.
  Args::Set({"tavro", "-camdist", "4.5", "-camdist", "far"});
  EXPECT_TRUE(Args::ReadFloat("-camdist", f));
  EXPECT_FLOAT_EQ(f, 4.5f);
  Args::Set({"tavro", "-camdist", "abc"});
  f = 7;
  EXPECT_FALSE(Args::ReadFloat("-camdist", f));
  EXPECT_FLOAT_EQ(f, 7);
  // A value may begin with a dash: -2e1 is read as -20, not as another switch.
  Args::Set({"tavro", "-camdist", "-2e1"});
  Args::ReadFloat("-camdist", f);
  EXPECT_FLOAT_EQ(f, -20);
  int id = 0;
  Args::Set({"tavro", "-autoaction", "3", "-autoaction", "3.5"});
  Args::ReadInt("-autoaction", id);
  EXPECT_EQ(id, 3);
  for (const char* bad : {"", "1,5", "0x10", "nan", "inf", "1.2.3", "--1"}) EXPECT_FALSE(Args::ParseNumber(bad)) << bad;
  EXPECT_EQ(Args::ParseNumber(" 2.5 "), 2.5);
  EXPECT_EQ(Args::ParseNumber("+3"), 3.0);
}

// A value kept as a float is checked as a float: 1e39 is a finite double but
// an infinite float, so a time or place of 1e39 would never come or be nowhere.
// Each refused value is named once, however often the switch is read.
TEST(ArgConventions, FloatValuesMustBeFiniteFloats) {
  const std::pair<const char*, std::optional<float>> cases[] = {
      {"1e38", 1e38f}, {"-3.4e38", -3.4e38f}, {"1e39", std::nullopt}, {"-1e39", std::nullopt},
      {"1e-50", 0.0f}, {"2.5", 2.5f},         {"inf", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(Args::ParseFloat(text), want) << text;

  Log::Clear();
  float f = 7;
  Args::Set({"tavro", "-autowalk", "1e39"});
  EXPECT_FALSE(Args::ReadFloat("-autowalk", f));
  EXPECT_FALSE(Args::ReadFloat("-autowalk", f));
  EXPECT_FLOAT_EQ(f, 7);
  EXPECT_EQ(Log::Count("[Args] -autowalk '1e39' is not a number; ignored"), 1);
}

}  // namespace
}  // namespace eng
