#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

#include "engine/anim/clip.h"
#include "tests/anim/anim_fixtures.h"

namespace eng::test {

TEST(AnimationClip, WrapsWhenLoopingAndHoldsOtherwise) {
  AnimationClip c;
  c.length = 2.0f;
  struct Case {
    bool loop;
    float t, expected;
  } cases[] = {
      {true, 0.5f, 0.5f}, {true, 2.5f, 0.5f}, {true, 4.0f, 0.0f}, {true, -0.5f, 1.5f},
      {false, 0.5f, 0.5f}, {false, 2.5f, 2.0f}, {false, -1.0f, 0.0f},
  };
  for (const Case& k : cases) {
    // Length is 2, so looping maps 2.5 to 0.5 and -0.5 to 1.5: negative time has to wrap up into
    // the clip, not stay negative.
    c.loop = k.loop;
    EXPECT_NEAR(c.WrapTime(k.t), k.expected, 1e-5f) << "loop " << k.loop << " t " << k.t;
  }
  AnimationClip empty;
  EXPECT_EQ(empty.WrapTime(3.0f), 0.0f);
}

TEST(AnimationClip, SamplesBetweenKeysAndLeavesUnkeyedPartsAlone) {
  // Positions and rotations have separate key times. At t = 2 the position is halfway between keys
  // 1 and 3, while the rotation is already on its last key.
  BoneCurve k;
  k.positionTimes = {0.0f, 1.0f, 3.0f};
  k.positions = {Vec3(0), Vec3(1, 0, 0), Vec3(1, 2, 0)};
  k.rotationTimes = {0.0f, 2.0f};
  k.rotations = {Identity(), AngleAxis(90.0f, Vec3(0, 1, 0))};
  struct Case {
    float t;
    Vec3 pos;
    float yaw;
  } cases[] = {{0.0f, Vec3(0), 0.0f}, {0.5f, Vec3(0.5f, 0, 0), 22.5f}, {2.0f, Vec3(1, 1, 0), 90.0f},
               {-1.0f, Vec3(0), 0.0f}, {5.0f, Vec3(1, 2, 0), 90.0f}};
  for (const Case& c : cases) {
    Vec3 p(9.0f), s(7.0f);
    Quat r = Identity();
    AnimationClip::Sample(k, c.t, p, r, s);
    EXPECT_NEAR(Length(p - c.pos), 0.0f, 1e-5f) << "t " << c.t;
    EXPECT_NEAR(Angle(r, AngleAxis(c.yaw, Vec3(0, 1, 0))), 0.0f, 0.05f) << "t " << c.t;
    EXPECT_EQ(s, Vec3(7.0f)) << "scale has no keys and must stay";
  }
}

// A prepared clip samples every rotation bit for bit as the spherical
// interpolation between its keys does: pairs on the same side and on opposite
// sides of the sphere, keys too close for the sine (mixed linearly), equal
// keys, and times at, between and past the keys.
TEST(AnimationClip, PreparedRotationsAreExactlyTheInterpolatedOnes) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  auto random = [&] { return glm::normalize(Quat(u(gen), u(gen), u(gen), u(gen))); };
  auto bits = [](Quat q) {
    return std::array<uint32_t, 4>{std::bit_cast<uint32_t>(q.w), std::bit_cast<uint32_t>(q.x),
                                   std::bit_cast<uint32_t>(q.y), std::bit_cast<uint32_t>(q.z)};
  };
  BoneCurve plain;
  for (int i = 0; i < 400; ++i) {
    plain.rotationTimes.push_back(0.1f * static_cast<float>(i));
    Quat q = random();
    if (i % 5 == 1) q = plain.rotations.back();                                               // equal keys
    if (i % 5 == 2) q = glm::normalize(plain.rotations.back() + Quat(0.0f, 1e-4f, 0.0f, 0.0f));  // too close
    if (i % 5 == 3) q = -q;                                                                    // either side
    plain.rotations.push_back(q);
  }
  AnimationClip clip;
  clip.curves = {plain};
  clip.Prepare();
  const BoneCurve& prepared = clip.curves[0];
  ASSERT_EQ(prepared.rotationSpans.size(), plain.rotations.size() - 1);
  int linear = 0;
  for (const RotationSpan& s : prepared.rotationSpans) linear += s.linear;
  EXPECT_GT(linear, 80) << "the close and equal keys take the linear mix";
  for (float t = -0.05f; t < 40.5f; t += 0.013f) {
    Vec3 p(0.0f), sc(1.0f);
    Quat a = Identity(), b = Identity();
    AnimationClip::Sample(plain, t, p, a, sc);
    AnimationClip::Sample(prepared, t, p, b, sc);
    ASSERT_EQ(bits(a), bits(b)) << "t " << t;
  }
  // Spans at the ends of the fraction, and past them (clamped as Slerp clamps).
  for (size_t i = 0; i + 1 < plain.rotations.size(); i += 7)
    for (float f : {-0.5f, 0.0f, 0.25f, 1.0f, 1.5f})
      ASSERT_EQ(bits(prepared.rotationSpans[i].At(plain.rotations[i], f)),
                bits(Slerp(plain.rotations[i], plain.rotations[i + 1], f)))
          << "key " << i << " fraction " << f;
}

}  // namespace eng::test
