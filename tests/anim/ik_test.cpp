// Two-bone IK on a bare arm chain: reach, bend side and out-of-reach targets.
#include <gtest/gtest.h>

#include "engine/anim/ik.h"
#include "engine/core/scene_object.h"
#include "tests/support/test_support.h"

namespace eng::test {

namespace {

// The arm hangs straight down from a shoulder at height 1.4, with bones of 0.28 and 0.25, so it
// can reach 0.53 at most. The builder passed to LoadScene fills the three pointers.
class TwoBoneIK : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    LoadScene("ik", [this](Scene&) {
      root = SceneObject::Create("UpperArm");
      root->transform().SetPosition(Vec3(0, 1.4f, 0));
      mid = SceneObject::Create("LowerArm", root);
      mid->transform().SetLocalPosition(Vec3(0, -0.28f, 0));
      end = SceneObject::Create("Hand", mid);
      end->transform().SetLocalPosition(Vec3(0, -0.25f, 0));
    });
  }
  // Distance of `p` from the line through a and b.
  static float OffLine(Vec3 p, Vec3 a, Vec3 b) {
    // With d of unit length, taking away the part of v along d leaves the perpendicular offset.
    // The points a and b must differ.
    Vec3 d = Normalized(b - a);
    Vec3 v = p - a;
    return Length(v - d * glm::dot(v, d));
  }
  SceneObject *root = nullptr, *mid = nullptr, *end = nullptr;
};

}  // namespace

TEST_F(TwoBoneIK, ReachesTargetsWithTheElbowOnTheHintSide) {
  struct Case {
    Vec3 target, hint;
  } cases[] = {
      {Vec3(0.3f, 1.1f, 0.2f), Vec3(0.0f, 1.0f, -1.0f)},
      {Vec3(0.3f, 1.1f, 0.2f), Vec3(0.0f, 1.0f, 1.0f)},
      {Vec3(-0.2f, 1.5f, 0.35f), Vec3(-1.0f, 1.0f, 0.0f)},
      {Vec3(0.0f, 1.0f, 0.1f), Vec3(1.0f, 1.2f, 0.0f)},  // folded close to the shoulder
  };
  for (const Case& c : cases) {
    // Each case starts from the straight arm again, so a result can't lean on the pose the
    // previous case left.
    root->transform().SetLocalRotation(Identity());
    mid->transform().SetLocalRotation(Identity());
    SolveTwoBoneIK(root->transform(), mid->transform(), end->transform(), c.target, c.hint, Vec3(0, 0, -1));
    const Vec3 a = root->transform().position(), e = mid->transform().position();
    EXPECT_LT(Length(end->transform().position() - c.target), 0.01f);
    // Bone lengths are kept.
    EXPECT_NEAR(Length(e - a), 0.28f, 1e-3f);
    EXPECT_NEAR(Length(end->transform().position() - e), 0.25f, 1e-3f);
    // The elbow bends towards the hint, off the shoulder-target line.
    Vec3 d = Normalized(c.target - a);
    // Only the direction around the shoulder-target axis counts, so the part along that axis is
    // removed from both vectors. A dot product above 0.99 allows about 8 degrees between them.
    Vec3 bend = (e - a) - d * glm::dot(e - a, d);
    Vec3 toHint = (c.hint - a) - d * glm::dot(c.hint - a, d);
    EXPECT_GT(glm::dot(Normalized(bend), Normalized(toHint)), 0.99f);
  }
}

TEST_F(TwoBoneIK, UnreachableTargetStraightensTheArmTowardsIt) {
  // All three targets lie beyond 0.53; the first is 2.0 from the shoulder. The pose is not reset
  // between them.
  for (Vec3 target : {Vec3(0, 1.4f, 2.0f), Vec3(1.5f, 0.2f, -0.5f), Vec3(0, 3.0f, 0.001f)}) {
    SolveTwoBoneIK(root->transform(), mid->transform(), end->transform(), target, Vec3(0, 1, -1), Vec3(0, 0, -1));
    const Vec3 a = root->transform().position();
    EXPECT_LT(OffLine(end->transform().position(), a, target), 0.005f);
    EXPECT_LT(OffLine(mid->transform().position(), a, target), 0.005f);
    EXPECT_NEAR(Length(end->transform().position() - a), 0.53f, 0.002f);
    // The line checks also accept an arm pointing directly away from the target; this sign check
    // rules that out.
    EXPECT_GT(glm::dot(end->transform().position() - a, target - a), 0.0f);
  }
}

}  // namespace eng::test
