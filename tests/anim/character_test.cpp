// The generated characters in a scene: their controllers' states, the poses
// that matter to the game (seat height, cross-legged, counter-swinging arms),
// and the IK pass on a real skeleton.
#include <gtest/gtest.h>

#include <functional>

#include "engine/anim/animator.h"
#include "engine/anim/model.h"
#include "engine/core/scene_object.h"
#include "engine/render/mesh_renderer.h"
#include "tests/anim/anim_fixtures.h"
#include "tests/support/test_support.h"

namespace eng::test {

namespace {

// Runs a callback in the IK pass of its object's animator.
class IKProbe : public Component {
public:
  // Empty by default. Tests assign lambdas that capture their own locals by reference, so a scene
  // may only be stepped with a callback set while those locals are alive.
  std::function<void(Animator&)> onIK;
  void OnIKPass(int layer) override {
    ++passes;
    lastLayer = layer;
    // Calling an empty std::function throws, so a probe with no callback only counts the pass. The
    // animator is looked up on the probe's own object, so both components must sit on the same
    // one.
    if (onIK) onIK(*object().GetComponent<Animator>());
  }
  int passes = 0;
  // -1 means no pass has run yet; the base layer reports 0.
  int lastLayer = -1;
};

class CharacterTest : public EngineTest {
protected:
  // Puts a fresh instance into a new scene and points root, animator and probe at it. A second
  // call in one test moves all three to the new character, as the tests that go on to the vendor
  // rely on.
  void Spawn(const char* file) {
    static std::shared_ptr<Model> cache[2];
    // The loaded models are static and so shared by all tests in the process. Slot 1 is for
    // vendor.gltf and every other name lands in slot 0, so a further character file needs its own
    // slot here.
    auto& model = cache[std::string(file) == "vendor.gltf" ? 1 : 0];
    if (!model) model = Model::Load(CharactersDir() + "/" + file);
    ASSERT_TRUE(model);
    LoadScene("chars", [&](Scene&) {
      root = model->Instantiate(nullptr);
      // Off the origin and turned by 40 degrees, so that world and character space differ and a
      // mix-up of the two shows in the results.
      root->transform().SetPosition(Vec3(2, 0.5f, -1));
      root->transform().SetRotation(AngleAxis(40.0f, Vec3(0, 1, 0)));
      animator = root->GetComponent<Animator>();
      probe = root->AddComponent<IKProbe>();
    });
    ASSERT_TRUE(animator);
  }
  // Dereferences the lookup without a check, so the bone must be mapped and Spawn must have
  // succeeded.
  Transform& Bone(HumanBone b) { return *animator->GetBoneTransform(b); }
  // A bone's position in the character's own frame (feet at y = 0, facing +z).
  Vec3 Local(HumanBone b) { return root->transform().InverseTransformPoint(Bone(b).position()); }
  // The default of 0.6 s is 18 frames at 30 per second, time for a fade to finish and the new pose
  // to hold alone.
  void Settle(float seconds = 0.6f) { RunFor(seconds, 1.0f / 30.0f); }

  // Null until Spawn has run.
  SceneObject* root = nullptr;
  Animator* animator = nullptr;
  IKProbe* probe = nullptr;
};

}  // namespace

TEST_F(CharacterTest, InstanceHasBoneObjectsSkinAndAnimator) {
  Spawn("player.gltf");
  EXPECT_TRUE(animator->isHuman());
  // The casts need the HumanBone values to run without gaps from 0 to kHumanBoneCount - 1.
  for (int r = 0; r < kHumanBoneCount; ++r) {
    Transform* t = animator->GetBoneTransform(static_cast<HumanBone>(r));
    ASSERT_TRUE(t) << HumanBoneName(static_cast<HumanBone>(r));
    EXPECT_EQ(t->object().name(), HumanBoneName(static_cast<HumanBone>(r)));
  }
  EXPECT_EQ(animator->FindBone("LeftHand"), &Bone(HumanBone::LeftHand).object());
  auto* skin = root->GetComponentInChildren<SkinnedMeshRenderer>();
  ASSERT_TRUE(skin);
  // Skinning pairs each bone with the bind pose at the same index, so the two counts must match.
  EXPECT_EQ(skin->bones.size(), skin->sharedMesh->bindPoses.size());
  EXPECT_FALSE(animator->applyRootMotion);
  // The vendor's materials carry the names the stand-in re-tint looks for,
  // and each copy has its own, so re-tinting one leaves the others alone.
  Spawn("vendor.gltf");
  // This copy comes from its own Load call, not from the cache in Spawn. The temporary model
  // pointer goes at the end of the statement, so the instance has to live on without the test
  // holding its model.
  SceneObject* second = Model::Load(CharactersDir() + "/vendor.gltf")->Instantiate(nullptr);
  std::string names;
  for (auto* r : root->GetComponentsInChildren<Renderer>())
    for (const auto& m : r->materials) {
      // Names are gathered in the same pass that paints the first copy red; the check further down
      // then looks for each part as a substring of the joined list.
      names += m->name + " ";
      m->baseColor = Color(1, 0, 0, 1);
    }
  for (const char* part : {"top", "bottom", "hair", "body"}) EXPECT_NE(names.find(part), std::string::npos) << part;
  for (auto* r : second->GetComponentsInChildren<Renderer>())
    for (const auto& m : r->materials) EXPECT_NE(m->baseColor, Color(1, 0, 0, 1)) << m->name;
}

TEST_F(CharacterTest, AnimatorAddedBeforeItsModelBindsOnceTheBonesArrive) {
  auto model = Model::Load(CharactersDir() + "/player.gltf");
  ASSERT_TRUE(model);
  Animator* a = nullptr;
  LoadScene("late", [&](Scene&) {
    SceneObject* holder = SceneObject::Create("Holder");
    // The order matters here: the animator is added while the holder has no children, so there are
    // no bones for it to find until Instantiate runs on the next line.
    a = holder->AddComponent<Animator>(model->controller);
    model->Instantiate(holder);
  });
  EXPECT_FALSE(a->isHuman());
  // Binding is left to the animator's update, so one frame must pass before the bones can be
  // queried.
  Step(1);
  EXPECT_TRUE(a->isHuman());
  EXPECT_TRUE(a->GetBoneTransform(HumanBone::Head));
}

TEST_F(CharacterTest, PlayerStatesFollowTheParameters) {
  Spawn("player.gltf");
  Step(2);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Locomotion"));
  struct Case {
    int action;
    bool grounded, sneak;
    float speed;
    const char* state;
  } cases[] = {
      {0, true, false, 1.6f, "Locomotion"}, {0, false, false, 0.0f, "Airborne"}, {0, true, true, 1.6f, "Sneak"},
      {1, true, false, 0.0f, "Knock"},      {2, true, false, 0.0f, "EatDrink"},  {3, true, false, 0.0f, "DrinkSpout"},
      {4, true, false, 0.0f, "Sit"},        {5, true, false, 0.0f, "SitLow"},    {6, true, false, 0.0f, "Seated"},
      {7, true, false, 0.0f, "Gesture"},    {8, true, false, 0.0f, "InPlace"},   {9, true, false, 0.0f, "SitDown"},
      {10, true, false, 0.0f, "StandUp"},   {0, true, false, 0.0f, "Locomotion"},
  };
  // The rows run in order on one animator with no reset between them, so each also tests the way
  // out of the row before. The last row, for example, has to get back from "StandUp" to
  // "Locomotion".
  for (const Case& c : cases) {
    animator->SetInteger("Action", c.action);
    animator->SetBool("Grounded", c.grounded);
    animator->SetBool("Sneak", c.sneak);
    animator->SetFloat("Speed", c.speed);
    Settle(0.4f);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName(c.state))
        << "action " << c.action << ": in " << animator->GetCurrentAnimatorStateInfo(0).name << ", wanted " << c.state;
  }
  // The vendor talks while "Talk" is set.
  Spawn("vendor.gltf");
  animator->SetBool("Talk", true);
  Settle(0.5f);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Talk"));
  animator->SetBool("Talk", false);
  Settle(0.6f);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Idle"));
}

TEST_F(CharacterTest, SitDownEndsOnTheSeatAndTheSeatedPoseRestsOnIt) {
  Spawn("player.gltf");
  Step(2);
  animator->SetInteger("Action", 9);
  float norm = 0.0f;
  // At most 60 frames, two seconds at 30 per second. Only time spent in "SitDown" is recorded, so
  // if the state were left early, norm would stay at its last value and the assertion below would
  // fail.
  for (int i = 0; i < 60 && norm < 0.97f; ++i) {
    Step(1);
    AnimatorStateInfo s = animator->GetCurrentAnimatorStateInfo(0);
    if (s.IsName("SitDown")) norm = s.normalizedTime;
  }
  ASSERT_GE(norm, 0.97f) << "the sit-down clip should reach its end within two seconds";
  // Hips over a 0.45 m seat, about 0.55 m behind the entry point.
  Vec3 hips = Local(HumanBone::Hips);
  EXPECT_NEAR(hips.y, 0.53f, 0.05f);
  // Measured from the root, which stays at the entry point, so the 0.55 m backwards lies in the
  // animated hips themselves.
  EXPECT_NEAR(hips.z, -0.55f, 0.06f);
  // Seated with the root snapped under the hips (seat anchors are on the
  // floor): the same hips height, soles on the floor in front.
  animator->SetInteger("Action", 4);
  // The test does not move the root for this. The seated pose is authored around the root, so its
  // hips come out near z = 0 rather than at -0.55.
  Settle(1.0f);
  ASSERT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Sit"));
  EXPECT_NEAR(Local(HumanBone::Hips).y, 0.53f, 0.04f);
  EXPECT_NEAR(Local(HumanBone::Hips).z, 0.0f, 0.03f);
  for (HumanBone f : {HumanBone::LeftFoot, HumanBone::RightFoot}) EXPECT_NEAR(Local(f).y - 0.08f, 0.0f, 0.04f);  // soles 8 cm below the ankles
  for (HumanBone k : {HumanBone::LeftLowerLeg, HumanBone::RightLowerLeg}) {
    // A lower leg bone starts at the knee, so this compares knee with hip height. With hips at
    // 0.53 the knee may be between 0.42 and 0.54.
    EXPECT_NEAR(Local(k).y, Local(HumanBone::Hips).y - 0.05f, 0.06f) << "thighs level on the seat";
    EXPECT_GT(Local(k).z, 0.3f);
  }
}

TEST_F(CharacterTest, CrossLeggedSitIsLowWithTheShinsCrossing) {
  Spawn("player.gltf");
  animator->SetInteger("Action", 5);
  Settle(1.0f);
  ASSERT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("SitLow"));
  EXPECT_LT(Local(HumanBone::Hips).y, 0.2f);
  for (HumanBone k : {HumanBone::LeftLowerLeg, HumanBone::RightLowerLeg}) EXPECT_LT(Local(k).y, 0.2f);
  for (HumanBone f : {HumanBone::LeftFoot, HumanBone::RightFoot}) EXPECT_GT(Local(f).y, -0.05f);
  // Knees out to the sides, each foot tucked in towards the other side.
  EXPECT_LT(Local(HumanBone::LeftLowerLeg).x, -0.25f);
  EXPECT_GT(Local(HumanBone::RightLowerLeg).x, 0.25f);
  // Left is -x. With the left knee at -0.3, for example, the left foot must be to the right of
  // -0.1; the next line mirrors this for the other leg.
  EXPECT_GT(Local(HumanBone::LeftFoot).x, Local(HumanBone::LeftLowerLeg).x + 0.2f);
  EXPECT_LT(Local(HumanBone::RightFoot).x, Local(HumanBone::RightLowerLeg).x - 0.2f);
}

TEST_F(CharacterTest, WalkSwingsEachArmAgainstItsLeg) {
  Spawn("player.gltf");
  animator->SetFloat("Speed", 1.6f);
  Settle(0.5f);
  // Over one cycle the left hand moves opposite to the left foot.
  double sxy = 0, sxx = 0, syy = 0;
  float footRange = 0.0f, lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < 30; ++i) {
    Step(1, 1.0f / 30.0f);
    const float hand = Local(HumanBone::LeftHand).z, foot = Local(HumanBone::LeftFoot).z;
    sxy += hand * foot;
    sxx += hand * hand;
    syy += foot * foot;
    lo = std::min(lo, foot);
    hi = std::max(hi, foot);
  }
  footRange = hi - lo;
  // A normalised sum of products, from -1 for exactly opposite motion to +1 for motion in step.
  // The means are not taken out, so a constant offset in hand or foot shifts the result, and the
  // bound is a loose -0.3.
  EXPECT_LT(sxy / std::sqrt(sxx * syy), -0.3);
  EXPECT_GT(footRange, 0.4f) << "a walking stride";
}

TEST_F(CharacterTest, GaitsKeepAFootOnTheGround) {
  Spawn("player.gltf");
  struct Case {
    const char* state;
    float speed;
    bool sneak;
  } cases[] = {{"Locomotion", 0.0f, false}, {"Locomotion", 1.6f, false}, {"Locomotion", 5.5f, false},
               {"Sneak", 1.6f, true}, {"Sneak", 0.0f, true}};
  for (const Case& c : cases) {
    animator->SetFloat("Speed", c.speed);
    animator->SetBool("Sneak", c.sneak);
    float lowest = 1e9f, highest = -1e9f;
    for (int k = 0; k < 40; ++k) {
      // Jumps straight to a phase instead of letting time run: k = 10 gives 0.25 of the cycle.
      // Evaluate(0) then poses the bones there without advancing, so the 40 samples are evenly
      // spaced whatever the clip's length.
      animator->Play(c.state, 0, k / 40.0f);
      animator->Evaluate(0.0f);
      // Soles are 8 cm below the ankles; the lower foot of the two.
      const float sole = std::min(Local(HumanBone::LeftFoot).y, Local(HumanBone::RightFoot).y) - 0.08f;
      lowest = std::min(lowest, sole);
      // As the sole is that of the lower foot, a high value here means that both feet are up at
      // once.
      highest = std::max(highest, sole);
    }
    EXPECT_GT(lowest, -0.035f) << c.state << " speed " << c.speed << ": a foot sinks into the ground";
    // The 5.5 case is a run, which has moments with both feet in the air, so only the sinking
    // check applies to it.
    if (c.speed < 5.0f) {
      EXPECT_LT(highest, 0.045f) << c.state << " speed " << c.speed << ": both feet leave the ground";
    }
  }
}

TEST_F(CharacterTest, IKPassReachesAHandTargetAndReportsAnimatedGoalsFirst) {
  Spawn("player.gltf");
  Step(2);
  // Given in the character's frame, to the right, at 1.2 m and in front, then turned into world
  // space, which the IK calls work in.
  const Vec3 target = root->transform().TransformPoint(Vec3(0.25f, 1.2f, 0.35f));
  Vec3 animatedGoal(0.0f), handInPass(0.0f);
  probe->onIK = [&](Animator& a) {
    // Read before any goal is set, so it must return the animated hand position; the comparison
    // with the bone after the step checks that.
    animatedGoal = a.GetIKPosition(AvatarIKGoal::RightHand);
    handInPass = a.GetBoneTransform(HumanBone::RightHand)->position();
    a.SetIKPositionWeight(AvatarIKGoal::RightHand, 1.0f);
    a.SetIKPosition(AvatarIKGoal::RightHand, target);
    a.SetIKHintPositionWeight(AvatarIKHint::RightElbow, 1.0f);
    a.SetIKHintPosition(AvatarIKHint::RightElbow, root->transform().TransformPoint(Vec3(0.7f, 1.1f, 0.0f)));
  };
  Step(1);
  EXPECT_GT(probe->passes, 0);
  EXPECT_EQ(probe->lastLayer, 0);
  EXPECT_LT(Length(animatedGoal - handInPass), 1e-5f);
  EXPECT_LT(Length(Bone(HumanBone::RightHand).position() - target), 0.01f);
  EXPECT_GT(Local(HumanBone::RightLowerArm).x, 0.25f) << "elbow out towards the hint";
  // Weights start at zero each pass: without the callback the hand goes back.
  probe->onIK = nullptr;
  Step(1);
  EXPECT_GT(Length(Bone(HumanBone::RightHand).position() - target), 0.1f);
}

TEST_F(CharacterTest, FeetStayPlantedWhileTheBodyBendsAndTurns) {
  Spawn("player.gltf");
  Step(2);
  Vec3 planted[2];
  probe->onIK = [&](Animator& a) {
    const AvatarIKGoal feet[2] = {AvatarIKGoal::LeftFoot, AvatarIKGoal::RightFoot};
    for (int i = 0; i < 2; ++i) planted[i] = a.GetIKPosition(feet[i]);
    // Up cross forward gives the character's right, and a positive turn about it tips the upper
    // body forward. The pitch is applied first and the turn about world up after it, both on top
    // of the animated body rotation.
    const Vec3 f = root->transform().forward(), side = glm::cross(Vec3(0, 1, 0), f);
    // Pitch forward 38.5 degrees and turn 20 degrees, hips back and down.
    a.SetBodyRotation(AngleAxis(20.0f, Vec3(0, 1, 0)) * AngleAxis(38.5f, side) * a.bodyRotation());
    // Lowering the hips by 7 cm brings them nearer the floor, which helps the legs still reach the
    // planted feet after the 16 cm shift back.
    a.SetBodyPosition(a.bodyPosition() - f * 0.16f - Vec3(0, 0.07f, 0));
    for (int i = 0; i < 2; ++i) {
      a.SetIKPositionWeight(feet[i], 1.0f);
      a.SetIKRotationWeight(feet[i], 1.0f);
      a.SetIKPosition(feet[i], planted[i]);
      // Feeds the animated rotation back as the goal at full weight, so the feet keep their
      // direction instead of turning with the body.
      a.SetIKRotation(feet[i], a.GetIKRotation(feet[i]));
    }
  };
  Step(1);
  EXPECT_LT(Length(Bone(HumanBone::LeftFoot).position() - planted[0]), 0.01f);
  EXPECT_LT(Length(Bone(HumanBone::RightFoot).position() - planted[1]), 0.01f);
  // The body did move: the head went forward and down.
  EXPECT_GT(Local(HumanBone::Head).z, 0.15f);
  EXPECT_LT(Local(HumanBone::Head).y, 1.45f);
}

TEST_F(CharacterTest, LookAtTurnsTheHeadWithinItsClamp) {
  Spawn("player.gltf");
  Step(2);
  struct Case {
    float yaw, clamp, expectMin, expectMax;
  } cases[] = {
      {-30.0f, 0.5f, 27.0f, 33.0f},   // in range: looks right at it
      {150.0f, 0.5f, 80.0f, 91.0f},   // behind: stops at (1 - 0.5) x 180
      {100.0f, 0.6f, 64.0f, 73.0f},   // a tighter clamp stops sooner
      {60.0f, 1.0f, 0.0f, 3.0f},      // fully clamped: no turn
  };
  for (const Case& c : cases) {
    Vec3 head0;
    // Replaced on each round, because it refers to that round's head0 and case.
    probe->onIK = [&](Animator& a) {
      head0 = a.GetBoneTransform(HumanBone::Head)->position();
      const Vec3 dir = root->transform().TransformDirection(AngleAxis(c.yaw, Vec3(0, 1, 0)) * Vec3(0, 0, 1));
      // The target is 3 m away at the head's own height, so looking at it needs a turn to the side
      // and no nod.
      a.SetLookAtPosition(head0 + dir * 3.0f);
      a.SetLookAtWeight(1.0f, 0.3f, 1.0f, 0.0f, c.clamp);
    };
    Step(1);
    // The head's turn from the body's facing, measured on the ground plane.
    const Vec3 fwd = Bone(HumanBone::Head).rotation() * Vec3(0, 0, 1);
    // Flattening both directions leaves out any pitch. The angle has no sign, which is why yaw -30
    // expects 27 to 33. For clamp 0.6 the limit is (1 - 0.6) x 180 = 72, just inside the upper
    // bound of 73.
    const float turned = Angle(ProjectOnPlane(fwd, Vec3(0, 1, 0)), ProjectOnPlane(root->transform().forward(), Vec3(0, 1, 0)));
    EXPECT_GE(turned, c.expectMin) << "yaw " << c.yaw << " clamp " << c.clamp;
    EXPECT_LE(turned, c.expectMax) << "yaw " << c.yaw << " clamp " << c.clamp;
  }
}

}  // namespace eng::test
