// The player's hands and body in the animator's IK pass, in the real bazaar:
// the forward bend with the feet planted, reaching for a target, cupped hands
// winning over a reach, and seated hands resting on the thighs.
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "game/play/Interactable.h"
#include "tests/game/player/player_fixture.h"

namespace tavro::test {
namespace {

using eng::HumanBone;
using eng::SceneObject;
using eng::Vec3;

class HandsTest : public BazaarTest {
protected:
  Vec3 Bone(HumanBone b) const { return player->animator->GetBoneTransform(b)->position(); }
  SceneObject* Marker(Vec3 at) {
    SceneObject* o = eng::SceneManager::Current().CreateObject("Marker");
    o->transform().SetPosition(at);
    return o;
  }
};

TEST_F(HandsTest, BendLeansTheTorsoWithTheFeetPlanted) {
  LoadBazaar();
  RunFor(1.0f);
  ASSERT_TRUE(player->animator);
  const Vec3 f = player->transform().forward();
  const Vec3 leftFoot = Bone(HumanBone::LeftFoot), rightFoot = Bone(HumanBone::RightFoot);
  const Vec3 hips = Bone(HumanBone::Hips);
  const Vec3 chestUp = player->animator->GetBoneTransform(HumanBone::UpperChest)->up();

  player->reach.bendExtra = 70.0f;
  Step();
  // Feet where the clip put them; hips 0.16 m back and 0.07 m down; the upper
  // body leans the whole 70 degrees (38.5 at the hips, 31.5 along the spine).
  EXPECT_LT(eng::Length(Bone(HumanBone::LeftFoot) - leftFoot), 0.01f);
  EXPECT_LT(eng::Length(Bone(HumanBone::RightFoot) - rightFoot), 0.01f);
  const Vec3 moved = Bone(HumanBone::Hips) - hips;
  EXPECT_NEAR(glm::dot(moved, f), -0.16f, 0.01f);
  EXPECT_NEAR(moved.y, -0.07f, 0.01f);
  const Vec3 bentUp = player->animator->GetBoneTransform(HumanBone::UpperChest)->up();
  EXPECT_NEAR(eng::Angle(chestUp, bentUp), 70.0f, 1.5f);
  EXPECT_GT(glm::dot(bentUp - chestUp, f), 0.0f);  // forwards

  // At 0.01 or below there is no bend.
  player->reach.bendExtra = 0.01f;
  Step();
  EXPECT_NEAR(eng::Angle(chestUp, player->animator->GetBoneTransform(HumanBone::UpperChest)->up()), 0.0f, 1.5f);
}

TEST_F(HandsTest, HandsReachTheirTargetsAndCuppedHandsWin) {
  LoadBazaar();
  RunFor(1.0f);
  ASSERT_TRUE(player->animator);
  const Vec3 p = Feet();
  const Vec3 f = player->transform().forward();
  const Vec3 r = player->transform().right();
  SceneObject* reach = Marker(p + f * 0.4f + r * 0.15f + Vec3(0.0f, 1.2f, 0.0f));
  SceneObject* cupR = Marker(p + f * 0.3f + r * 0.06f + Vec3(0.0f, 1.15f, 0.0f));
  SceneObject* cupL = Marker(p + f * 0.3f - r * 0.06f + Vec3(0.0f, 1.15f, 0.0f));

  player->reach.right = reach;
  player->reach.weight = 1.0f;
  Step();
  EXPECT_LT(eng::Length(Bone(HumanBone::RightHand) - reach->transform().position()), 0.01f);

  // Cupped hands take both hands even with a reach target set.
  player->reach.cupRight = cupR;
  player->reach.cupLeft = cupL;
  player->reach.cupWeight = 1.0f;
  player->reach.cupRoll = 70.0f;
  Step();
  EXPECT_LT(eng::Length(Bone(HumanBone::RightHand) - cupR->transform().position()), 0.01f);
  EXPECT_LT(eng::Length(Bone(HumanBone::LeftHand) - cupL->transform().position()), 0.01f);

  // Without weight the hands are the clip's again.
  player->reach.cupWeight = 0.0f;
  player->reach.weight = 0.0f;
  Step();
  EXPECT_GT(eng::Length(Bone(HumanBone::RightHand) - reach->transform().position()), 0.1f);
}

TEST_F(HandsTest, SeatedHandsRestOnTheThighsUnlessReaching) {
  LoadBazaar();
  RunFor(0.5f);
  Interactable* bench = nullptr;
  for (Interactable* it : eng::SceneManager::Current().FindObjectsOfType<Interactable>())
    if (it->object().name() == "Bench") bench = it;
  ASSERT_NE(bench, nullptr);
  player->Warp(PlayerController::EntryPoint(*bench->AnchorOrSelf()), bench->object().transform().eulerAngles().y);
  Step();
  player->Perform(Action::Sit, bench->AnchorOrSelf(), 0.0f, nullptr);
  for (int i = 0; i < 300 && !(player->Arrived() && player->performance->transition == Transition::None); ++i) Step();
  ASSERT_TRUE(player->Arrived());
  RunFor(0.5f);
  // The same seated pose a frame apart, with and without a reach target.
  SceneObject* far = Marker(Feet() + Vec3(0.0f, 5.0f, 0.0f));
  player->reach.right = far;  // weight 0: no reach, but the rest is off
  player->reach.weight = 0.0f;
  Step();
  const float animated = Bone(HumanBone::LeftHand).y;
  player->reach.right = nullptr;
  Step();
  EXPECT_NEAR(Bone(HumanBone::LeftHand).y - animated, 0.06f, 0.01f);
}

}  // namespace
}  // namespace tavro::test
