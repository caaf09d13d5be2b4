// The soak's checks catch what they are there for: small scenes standing in
// for the three real ones, each with the player on a floor and one planted
// fault, must end the soak with the violation named and its replay line; the
// same scene without a fault runs clean.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "game/app/Scenes.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/platform/input.h"
#include "game/dev/Soak.h"
#include "game/hud/GameState.h"
#include "game/play/Interactable.h"
#include "game/player/PlayerController.h"
#include "game/play/PlayerRig.h"
#include "tests/support/test_support.h"

namespace tavro {
namespace {

// Runs `fault` every frame from 1 s of scene time on.
class Fault : public eng::Component {
public:
  std::function<void(Fault&)> each;
  void OnUpdate() override {
    if (each && eng::Time::timeSinceLevelLoad() > 1.0f) each(*this);
  }
};

struct Case {
  const char* name;
  std::function<void(Fault&)> fault;  // none: a clean scene
  const char* says;                   // part of the violation line; "" for a clean run
};

class SoakTest : public eng::test::EngineTest, public ::testing::WithParamInterface<Case> {
protected:
  void TearDown() override {
    eng::Input::Reset();
    GameState::ResetOnPlay();
    EngineTest::TearDown();
  }
};

TEST_P(SoakTest, NamesThePlantedFault) {
  const Case& c = GetParam();
  auto setup = [&](eng::Scene& scene) {
    eng::SceneObject* floor = scene.CreateObject("Floor");
    floor->AddComponent<eng::BoxCollider>(eng::Vec3(0.0f, -0.5f, 0.0f), eng::Vec3(400.0f, 1.0f, 400.0f));
    CreatePlayerRig(scene, eng::Vec3(0.0f, 0.1f, 0.0f), 0.0f);
    scene.CreateObject("Fault")->AddComponent<Fault>()->each = c.fault;
  };
  for (const char* name : {"Kirnauli", "SirsautBazaar", "Gallery"}) eng::SceneManager::Register(name, setup);
  testing::internal::CaptureStdout();
  const int status = Soak::Run(12.0f, 4);
  const std::string out = testing::internal::GetCapturedStdout();
  if (*c.says == '\0') {
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("no violation"), std::string::npos) << out;
  } else {
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("replay: tavro --soak "), std::string::npos) << out;
    EXPECT_NE(out.find("--seed 4"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SoakTest,
    ::testing::Values(
        Case{"Clean", nullptr, ""},
        Case{"ObjectsPileUp", [](Fault& f) { eng::SceneObject::Create("Litter", &f.object()); }, "objects"},
        Case{"WalletBelowZero", [](Fault&) { GameState::Money = -3; }, "the wallet holds -3 rupees"},
        Case{"PlayerThroughTheFloor",
             [](Fault& f) {
               if (auto* p = f.object().scene().FindObjectOfType<PlayerController>())
                 if (p->transform().position().y > -4.0f) p->Warp(eng::Vec3(0.0f, -5.0f, 0.0f), 0.0f);
             },
             "has no ground under the feet"},
        Case{"SpotLeftOccupied",
             [](Fault& f) {
               auto* it = f.object().GetComponent<Interactable>();
               if (!it) it = f.object().AddComponent<Interactable>();
               it->occupied = true;
             },
             "occupied with nobody at it"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The memory check over scene loads of the real scenes: the clean game passes,
// and a planted leak of two kilobytes a load fails, though it is a few parts in
// a hundred thousand of the heap and resident memory moves more than that.
struct LeakPerLoad : eng::FrameHooks {
  size_t bytes = 0;
  float lastSinceLoad = 0.0f;
  std::vector<std::unique_ptr<char[]>> kept;
  void OnFrameBegin() override {
    const float since = eng::Time::timeSinceLevelLoad();
    if (bytes > 0 && since < lastSinceLoad) kept.emplace_back(new char[bytes]);  // the first frame of a load
    lastSinceLoad = since;
  }
};

TEST(SoakLoads, APlantedLeakFailsAndTheCleanGamePasses) {
  RegisterScenes();
  const std::pair<size_t, int> cases[] = {{0, 0}, {2048, 1}};
  for (const auto& [leak, status] : cases) {
    LeakPerLoad hook;
    hook.bytes = leak;
    eng::Engine::AddHooks(&hook);
    testing::internal::CaptureStdout();
    const int got = Soak::Loads(Soak::MinLoads + 6);
    const std::string out = testing::internal::GetCapturedStdout();
    eng::Engine::RemoveHooks(&hook);
    EXPECT_EQ(got, status) << "leak " << leak << ": " << out;
    EXPECT_NE(out.find(status ? ": LEAK;" : ": no leak;"), std::string::npos) << out;
    if (leak > 0) {
      EXPECT_GE(hook.kept.size(), static_cast<size_t>(Soak::MinLoads)) << out;
    }
  }
}

TEST(SoakLoads, GrowthIsTheMedianSlope) {
  using S = std::vector<std::pair<int, size_t>>;
  EXPECT_DOUBLE_EQ(Soak::GrowthPerLoad(S{{0, 1000}, {3, 1000}, {6, 1000}}), 0.0);
  EXPECT_DOUBLE_EQ(Soak::GrowthPerLoad(S{{0, 1000}, {3, 4000}, {6, 7000}, {9, 10000}}), 1000.0);
  // One sample taken while a block was held for a moment does not tilt it.
  EXPECT_DOUBLE_EQ(Soak::GrowthPerLoad(S{{0, 1000}, {3, 1000}, {6, 901000}, {9, 1000}, {12, 1000}}), 0.0);
}

}  // namespace
}  // namespace tavro
