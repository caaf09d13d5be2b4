// The animator's state machine on a one-bone rig: transitions, exit times,
// normalised time, blends, damping and playback speed.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/anim/anim_fixtures.h"
#include "tests/support/test_support.h"

namespace eng::test {

namespace {

// States: "Loop" (1 s looping turn to 90), "Once" (1 s one-shot turn to -90),
// "Blend" (by "Speed": 0 -> 0 degrees, 2 -> 60 degrees) and "Next" (looping).
AnimatorControllerPtr MakeController() {
  auto c = std::make_shared<AnimatorController>();
  c->parameters = {{"Go", AnimatorParameterType::Bool}, {"Speed", AnimatorParameterType::Float},
                   {"Mode", AnimatorParameterType::Int}};
  c->clips = {YawClip("Turn", "Bone", 90.0f, 1.0f, true), YawClip("Back", "Bone", -90.0f, 1.0f, false),
              YawClip("Still", "Bone", 0.0f, 1.0f, true), YawClip("Sixty", "Bone", 60.0f, 1.0f, true)};
  // Make the blend children hold one pose each so weights read as angles.
  c->clips[3]->curves[0].rotations[0] = AngleAxis(60.0f, Vec3(0, 1, 0));
  AnimatorState loop{"Loop", "Turn", "", {}, 1.0f};
  AnimatorState once{"Once", "Back", "", {}, 1.0f};
  AnimatorState blend{"Blend", "", "Speed", {{"Still", 0.0f, 1.0f}, {"Sixty", 2.0f, 1.0f}}, 1.0f};
  AnimatorState next{"Next", "Still", "", {}, 1.0f};
  c->states = {loop, once, blend, next};
  c->defaultState = "Loop";
  AnimatorTransition toOnce{"Loop", "Once", {{ConditionMode::If, "Go", 0}}, false, 1.0f, 0.2f};
  AnimatorTransition onceDone{"Once", "Next", {}, true, 1.0f, 0.0f};
  AnimatorTransition toBlend{"*", "Blend", {{ConditionMode::Equals, "Mode", 2}}, false, 1.0f, 0.0f};
  c->transitions = {toBlend, toOnce, onceDone};
  return c;
}

class AnimatorTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    LoadScene("anim", [this](Scene&) {
      root = SceneObject::Create("Rig");
      bone = SceneObject::Create("Bone", root);
      animator = root->AddComponent<Animator>(MakeController());
    });
  }
  SceneObject* root = nullptr;
  SceneObject* bone = nullptr;
  Animator* animator = nullptr;
};

}  // namespace

TEST_F(AnimatorTest, LoopingStatePlaysAndWrapsWhileNormalisedTimeGrows) {
  Step(15, 1.0f / 30.0f);  // 0.5 s
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Loop"));
  EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.5f, 1e-3f);
  EXPECT_NEAR(LocalYaw(bone->transform()), 45.0f, 0.2f);
  Step(30, 1.0f / 30.0f);  // 1.5 s: the clip wrapped, the state time did not
  EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 1.5f, 1e-3f);
  EXPECT_NEAR(LocalYaw(bone->transform()), 45.0f, 0.2f);
}

TEST_F(AnimatorTest, BoolStartsAFadeAndExitTimeEndsTheOneShot) {
  Step(3);
  animator->SetBool("Go", true);
  Step(1);
  EXPECT_TRUE(animator->IsInTransition(0));
  EXPECT_TRUE(animator->GetNextAnimatorStateInfo(0).IsName("Once"));
  // A third into the fade: "Loop" at 18 degrees, "Once" at -6, weighted 2:1.
  Step(2);
  EXPECT_NEAR(LocalYaw(bone->transform()), 10.0f, 0.8f);
  Step(6);  // past 0.2 s
  EXPECT_FALSE(animator->IsInTransition(0));
  AnimatorStateInfo info = animator->GetCurrentAnimatorStateInfo(0);
  ASSERT_TRUE(info.IsName("Once"));
  EXPECT_FALSE(info.loop);
  // The one-shot plays to its end (the last frame seen is within one step of
  // it), then its exit time hands over in the frame it passes 1.
  float reached = 0.0f;
  for (int i = 0; i < 40 && animator->GetCurrentAnimatorStateInfo(0).IsName("Once"); ++i) {
    reached = animator->GetCurrentAnimatorStateInfo(0).normalizedTime;
    Step(1);
  }
  EXPECT_GE(reached, 1.0f - 1.0f / 30.0f - 1e-4f);
  EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Next"));
}

TEST_F(AnimatorTest, OneDimensionalBlendWeighsByParameter) {
  animator->SetInteger("Mode", 2);
  Step(1);
  ASSERT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Blend"));
  struct Case {
    float speed, yaw;
  } cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.5f, 15.0f}, {1.0f, 30.0f}, {2.0f, 60.0f}, {5.0f, 60.0f}};
  for (const Case& c : cases) {
    animator->SetFloat("Speed", c.speed);
    Step(1);
    EXPECT_NEAR(LocalYaw(bone->transform()), c.yaw, 0.3f) << "Speed " << c.speed;
  }
}

TEST_F(AnimatorTest, PlaybackSpeedScalesStateTime) {
  animator->speed = 2.0f;
  Step(6, 0.05f);
  EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.6f, 1e-3f);
  animator->speed = 0.0f;
  Step(6, 0.05f);
  EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.6f, 1e-3f);
}

TEST_F(AnimatorTest, ParametersByNameAndIdIgnoreUnknownNames) {
  const int id = Animator::StringToHash("Speed");
  EXPECT_EQ(id, Animator::StringToHash("Speed"));
  EXPECT_NE(id, Animator::StringToHash("speed"));
  animator->SetFloat(id, 1.25f);
  EXPECT_FLOAT_EQ(animator->GetFloat("Speed"), 1.25f);
  animator->SetInteger("Mode", 7);
  EXPECT_EQ(animator->GetInteger(Animator::StringToHash("Mode")), 7);
  animator->SetFloat("Missing", 3.0f);
  animator->SetBool("Missing", true);
  EXPECT_FALSE(animator->HasParameter(Animator::StringToHash("Missing")));
  EXPECT_EQ(animator->GetFloat("Missing"), 0.0f);
  EXPECT_FALSE(animator->GetBool("Missing"));
}

TEST_F(AnimatorTest, DampedFloatConvergesSmoothlyWithoutOvershoot) {
  // Same smoothing at two frame rates: both approach 4 monotonically, agree
  // closely at 0.1 s, and have arrived after one second.
  float at01[2] = {0.0f, 0.0f};
  const float rates[2] = {1.0f / 30.0f, 1.0f / 120.0f};
  for (int r = 0; r < 2; ++r) {
    const float dt = rates[r];
    animator->SetFloat("Speed", 0.0f);
    float last = 0.0f;
    int frames = static_cast<int>(std::lround(1.0f / dt));
    for (int i = 1; i <= frames; ++i) {
      animator->SetFloat("Speed", 4.0f, 0.08f, dt);
      float v = animator->GetFloat("Speed");
      EXPECT_GE(v, last - 1e-6f);
      EXPECT_LE(v, 4.0f);
      last = v;
      if (std::fabs(i * dt - 0.1f) < dt * 0.5f) at01[r] = v;
    }
    EXPECT_NEAR(last, 4.0f, 1e-3f) << "dt " << dt;
    EXPECT_GT(at01[r], 1.5f) << "dt " << dt;
    EXPECT_LT(at01[r], 3.9f) << "dt " << dt;
  }
  EXPECT_NEAR(at01[0], at01[1], 0.25f);
  // No time step, no change; no smoothing time, a plain set.
  animator->SetFloat("Speed", 1.0f);
  animator->SetFloat("Speed", 9.0f, 0.1f, 0.0f);
  EXPECT_FLOAT_EQ(animator->GetFloat("Speed"), 1.0f);
  animator->SetFloat("Speed", 9.0f, 0.0f, 0.1f);
  EXPECT_FLOAT_EQ(animator->GetFloat("Speed"), 9.0f);
}

TEST(AnimatorController, JsonRoundTripAndMalformedInput) {
  Log::SetEcho(false);
  Log::Clear();
  AnimatorControllerPtr c = MakeController();
  auto back = AnimatorController::FromJson(c->ToJson(), c->clips);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ToJson(), c->ToJson());
  EXPECT_EQ(back->FindState("Blend"), 2);
  EXPECT_EQ(back->states[2].blend[1].threshold, 2.0f);
  EXPECT_EQ(back->transitions[0].from, "*");
  for (const char* bad : {"{", "{\"parameters\": [], \"states\": []}",
                          R"({"parameters":[{"name":"x","type":"vec"}],"states":[],"transitions":[]})",
                          R"({"parameters":[],"states":[{"name":"A"}],"transitions":[{"to":"B"}]})"}) {
    Log::Clear();
    EXPECT_FALSE(AnimatorController::FromJson(bad, {})) << bad;
    EXPECT_EQ(Log::Count("Animator controller: malformed data"), 1) << bad;
  }
  Log::SetEcho(true);
}

}  // namespace eng::test
