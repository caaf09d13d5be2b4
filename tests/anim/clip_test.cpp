/*
 * Checks clip time wrapping and curve sampling against tables of hand-worked results, with no
 * scene or engine set-up.
 */
#include <gtest/gtest.h>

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

}  // namespace eng::test
