// The soak's checks catch what they are there for: small scenes standing in
// for the three real ones, each with the player on a floor and one planted
// fault, must end the soak with the violation named and its replay line; the
// same scene without a fault runs clean.
#include <gtest/gtest.h>

#include <functional>
#include <string>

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

}  // namespace
}  // namespace tavro
