// The lively props: fans spin at their rate whatever the frame rate, sways
// hold their rest at amplitude 0 and stay within their swing, LED borders
// chase with every third LED dark, tubes flicker only when faulty, and none of
// them changes a shared material or a static batch of the street.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/random.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/ambience/Lively.h"
#include "game/kit/MeshKit.h"
#include "tests/game/street/street_props_support.h"

namespace tavro::test {
namespace {

using eng::SceneObject;
using eng::Vec3;

// Steps the moving street props frame by frame and compares what they write with values worked out
// here from the same clock. The first four tests attach components by hand under a bare root; the
// last builds the whole street and looks at the props placed there. LED and tube colours are read
// from each renderer's override, and the shared material is compared afterwards, so a prop that
// coloured the material itself would fail.
class LivelyPropsTest : public StreetPropsTest {
protected:
  SceneObject* Root() {
    SceneObject* root = nullptr;
    LoadScene("lively", [&](eng::Scene&) { root = SceneObject::Create("Root"); });
    return root;
  }
  // Turns +z by the local rotation and measures it in the ground plane: +z gives 0, +x gives 90.
  // The result jumps between 180 and -180, so compare two yaws with DeltaAngle, not by
  // subtraction.
  static float Yaw(const SceneObject* o) {
    const Vec3 f = o->transform().localRotation() * Vec3(0.0f, 0.0f, 1.0f);
    return std::atan2(f.x, f.z) * eng::kRad2Deg;
  }
};

TEST_F(LivelyPropsTest, SpinnerTurnsItsRateWhateverTheFrameRate) {
  SceneObject* root = Root();
  struct Case {
    float dps;
    float dt;
  } cases[] = {{540.0f, 1.0f / 30.0f}, {540.0f, 1.0f / 60.0f}, {420.0f, 1.0f / 48.0f}};
  for (const Case& c : cases) {
    SceneObject* fan = SceneObject::Create("Fan", root);
    fan->AddComponent<Spinner>()->degreesPerSecond = c.dps;
    Step(1, c.dt);  // the spinner starts on its first frame
    const float start = Yaw(fan);
    // A quarter second is 15 frames at 1/60 and 12 at 1/48, but 7.5 at 1/30. Rounding can
    // therefore miss by half a frame, which is the tolerance on elapsed below.
    const int frames = static_cast<int>(std::lround(0.25 / static_cast<double>(c.dt)));
    const float t0 = eng::Time::time();
    Step(frames, c.dt);
    const float elapsed = eng::Time::time() - t0;
    EXPECT_NEAR(elapsed, 0.25f, 0.5f * c.dt);
    // The expected turn uses the time that really passed, not 0.25 s. At 540 degrees a second, 15
    // frames of 1/60 give 135 degrees. Both sides are wrapped, so a fan that crosses 180 still
    // compares correctly.
    EXPECT_NEAR(eng::DeltaAngle(start, Yaw(fan)), eng::DeltaAngle(0.0f, c.dps * elapsed), 0.05f) << c.dps << " " << c.dt;
    // Only about the vertical.
    const Vec3 up = fan->transform().localRotation() * Vec3(0.0f, 1.0f, 0.0f);
    EXPECT_NEAR(up.y, 1.0f, 1e-5f);
  }
}

TEST_F(LivelyPropsTest, SwayHoldsItsRestAtZeroAmplitudeAndStaysWithinItsSwing) {
  SceneObject* root = Root();
  // Tilted as well as turned, so a sway that swung about the identity instead of its rest would
  // show.
  const eng::Quat rest = eng::Euler(22.0f, 30.0f, 0.0f);
  SceneObject* still = SceneObject::Create("Still", root);
  still->transform().SetLocalRotation(rest);
  still->AddComponent<Sway>()->amplitude = 0.0f;
  SceneObject* cloth = SceneObject::Create("Cloth", root);
  cloth->transform().SetLocalRotation(rest);
  auto* sway = cloth->AddComponent<Sway>();
  sway->amplitude = 12.0f;

  float largest = 0.0f;
  for (int i = 0; i < 300; ++i) {
    Step(1, 1.0f / 30.0f);
    const eng::Quat q = still->transform().localRotation();
    // Compared exactly, not within a tolerance: at amplitude 0 the rest may not drift at all over
    // the 300 frames.
    EXPECT_EQ(q.w, rest.w);
    EXPECT_EQ(q.x, rest.x);
    EXPECT_EQ(q.y, rest.y);
    EXPECT_EQ(q.z, rest.z);
    const float swing = eng::Angle(rest, cloth->transform().localRotation());
    largest = std::max(largest, swing);
    // (n + 0.4) × amplitude × (0.6 + 0.4) with n below 1.1, and a third as much about z.
    EXPECT_LE(swing, 1.5f * 12.0f * 1.06f);
  }
  // Without this, a cloth that never moved would pass the upper limit.
  EXPECT_GT(largest, 1.0f);
  EXPECT_GE(sway->seed, 0.0f);
  EXPECT_LE(sway->seed, 100.0f);
}

TEST_F(LivelyPropsTest, LedChaseLightsTwoInThreeAndAdvancesSixTimesASecond) {
  SceneObject* root = Root();
  auto shared = eng::Material::Create("led", eng::Color(0.9f, 0.9f, 0.9f, 1.0f));
  std::vector<eng::Ref<eng::Renderer>> segments;
  for (int i = 0; i < 44; ++i)
    segments.emplace_back(
        MeshKit::Block(root, "Led", Vec3(0.05f), Vec3(0.1f * static_cast<float>(i), 0.0f, 0.0f), shared)
            ->GetComponent<eng::MeshRenderer>());
  auto* chase = SceneObject::Create("LedChase", root)->AddComponent<LedChase>();
  chase->segments = segments;

  // Tells lit from dark by brightness. Lit LEDs carry 6 times their colour, so a channel above 1/6
  // passes 1.0, while 0.05 times the colour stays far below it.
  auto pattern = [&] {
    std::vector<bool> lit;
    for (auto& r : segments) lit.push_back(r->emissionOverride()->r > 1.0f || r->emissionOverride()->g > 1.0f ||
                                           r->emissionOverride()->b > 1.0f);
    return lit;
  };
  const float dt = 1.0f / 60.0f;
  // Gives the chase its first frame, so the segments have their overrides before pattern()
  // dereferences them.
  Step(1, dt);
  for (int frame = 0; frame < 40; ++frame) {
    Step(1, dt);
    // The number of the current step, six to the second. At 0.5 s it is 3, so LEDs 0, 3, 6 and so
    // on are dark and LED 1 takes colour (3 + 1) % 4 = 0.
    const long s = static_cast<long>(std::floor(eng::Time::time() * 6.0f));
    const auto lit = pattern();
    int count = 0;
    for (size_t i = 0; i < lit.size(); ++i) {
      count += lit[i];
      EXPECT_EQ(lit[i], (s + static_cast<long>(i)) % 3 != 0);
      const eng::Color want = chase->colors[static_cast<size_t>((s + static_cast<long>(i)) % 4)];
      EXPECT_EQ(*segments[i]->baseColorOverride(), want);
      EXPECT_EQ(*segments[i]->emissionOverride(), want * (lit[i] ? 6.0f : 0.05f));
    }
    // 44 LEDs are 14 groups of three and two over, so 14 or 15 are dark depending on the step.
    EXPECT_TRUE(count == 29 || count == 30) << count;
  }
  // Over a sixth of a second the pattern moves one LED along.
  const auto before = pattern();
  // The loop waits for the step number to change instead of counting ten frames, since rounding in
  // the clock could put the change a frame earlier or later.
  const long s0 = static_cast<long>(std::floor(eng::Time::time() * 6.0f));
  while (static_cast<long>(std::floor(eng::Time::time() * 6.0f)) == s0) Step(1, dt);
  const auto after = pattern();
  // LED i at step s + 1 has the same sum as LED i + 1 at step s. The last LED had no neighbour to
  // take over from, so it is left out.
  for (size_t i = 0; i + 1 < before.size(); ++i) EXPECT_EQ(after[i], before[i + 1]);
  EXPECT_EQ(shared->baseColor, eng::Color(0.9f, 0.9f, 0.9f, 1.0f));
  EXPECT_EQ(shared->emissionColor, eng::Color(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(LivelyPropsTest, TubesFlickerOnlyWhenFaulty) {
  SceneObject* root = Root();
  auto shared = eng::Material::Create("tubeLight");
  auto make = [&](bool faulty) {
    SceneObject* tube = MeshKit::Block(root, "TubeLight", Vec3(1.2f, 0.05f, 0.05f), Vec3(0.0f), shared);
    auto* lamp = SceneObject::Create("TubeLamp", root)->AddComponent<eng::Light>();
    auto* f = tube->AddComponent<TubeFlicker>();
    f->tube = tube->GetComponent<eng::MeshRenderer>();
    f->lamp = lamp;
    f->faulty = faulty;
    return f;
  };
  TubeFlicker* sound = make(false);

  // A sound tube shines steadily and leaves the engine's random sequence alone.
  eng::Random::Reset(7);
  const float expectNext = [] {
    eng::Random::Reset(7);
    return eng::Random::Value();
  }();
  // The draw above moved the sequence on, so it is wound back before the frames run. If the sound
  // tube drew even one number, the value after the 90 frames would no longer be the first of the
  // sequence.
  eng::Random::Reset(7);
  for (int i = 0; i < 90; ++i) {
    Step(1, 1.0f / 30.0f);
    EXPECT_EQ(sound->lamp->intensity, sound->baseIntensity);
    // 3.5 times a slightly warm white of (1, 0.97, 0.9, 1).
    EXPECT_EQ(*sound->tube->emissionOverride(), eng::Color(3.5f, 3.395f, 3.15f, 3.5f));
  }
  EXPECT_EQ(eng::Random::Value(), expectNext);

  // Made only after the sequence has been checked, so that its flicker cannot disturb that result.
  TubeFlicker* bad = make(true);
  int dim = 0, half = 0, full = 0;
  // Twenty seconds at 30 frames a second, long against the gap of at most four seconds checked
  // below.
  for (int i = 0; i < 30 * 20; ++i) {
    Step(1, 1.0f / 30.0f);
    const float a = bad->lamp->intensity / bad->baseIntensity;
    ASSERT_TRUE(std::fabs(a - 0.05f) < 1e-6f || std::fabs(a - 0.6f) < 1e-6f || a == 1.0f) << a;
    dim += std::fabs(a - 0.05f) < 1e-6f;
    half += std::fabs(a - 0.6f) < 1e-6f;
    full += a == 1.0f;
    // The tube and its lamp dim by the same factor: at 0.6 the red channel is 2.1.
    EXPECT_NEAR(bad->tube->emissionOverride()->r, 3.5f * a, 1e-5f);
    // off and next are points on the game clock, not durations, so it is the time left until them
    // that is limited.
    EXPECT_LE(bad->off - eng::Time::time(), 0.35f + 1e-4f);
    EXPECT_LE(bad->next - eng::Time::time(), 4.0f + 1e-4f);
  }
  EXPECT_GT(dim, 0);
  EXPECT_GT(half, 0);
  EXPECT_GT(full, dim + half);  // bursts are short against the gaps between them
  EXPECT_EQ(shared->emissionColor, eng::Color(0.0f, 0.0f, 0.0f, 1.0f));
}

// On the built street the lively props colour their own renderers only: the
// shared materials keep their colours and every static part stays batched.
TEST_F(LivelyPropsTest, StreetOverridesLeaveSharedMaterialsAndBatchesAlone) {
  OpenStreet* b = Make([](OpenStreet&) {});
  auto led = b->mats->led;
  auto tube = b->mats->tubeLight;
  // Copied by value before any frame runs, so a later change to the material cannot change what it
  // is compared with.
  const eng::Color ledBase = led->baseColor, ledEmission = led->emissionColor;
  const eng::Color tubeBase = tube->baseColor, tubeEmission = tube->emissionColor;
  std::vector<eng::MeshRenderer*> statics = b->staticRoot->GetComponentsInChildren<eng::MeshRenderer>();
  // The loops over these lists would pass without checking anything if the lists were empty.
  ASSERT_FALSE(statics.empty());
  for (auto* r : statics) ASSERT_TRUE(r->batched()) << r->object().Path();

  RunFor(2.0f);
  const auto chases = b->liveRoot->GetComponentsInChildren<LedChase>();
  const auto tubes = b->liveRoot->GetComponentsInChildren<TubeFlicker>();
  const auto spinners = b->liveRoot->GetComponentsInChildren<Spinner>();
  ASSERT_FALSE(chases.empty());
  ASSERT_FALSE(tubes.empty());
  ASSERT_FALSE(spinners.empty());
  for (auto* c : chases) {
    EXPECT_EQ(c->segments.size(), 44u);
    for (auto& s : c->segments) EXPECT_TRUE(s->emissionOverride().has_value());
  }
  for (auto* t : tubes) EXPECT_TRUE(t->tube->emissionOverride().has_value());
  EXPECT_EQ(led->baseColor, ledBase);
  EXPECT_EQ(led->emissionColor, ledEmission);
  EXPECT_EQ(tube->baseColor, tubeBase);
  EXPECT_EQ(tube->emissionColor, tubeEmission);
  for (auto* r : statics) EXPECT_TRUE(r->batched()) << r->object().Path();
  // The live parts must stay out of the batches, the reverse of the static ones.
  for (auto* r : b->liveRoot->GetComponentsInChildren<eng::MeshRenderer>()) EXPECT_FALSE(r->batched());
}

}  // namespace
}  // namespace tavro::test
