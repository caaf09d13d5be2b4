// The use points the builders make, in the real scenes built from several
// seeds. Every spot can be used: the player is put a step or two from it and
// uses it; the walk must get there and the action begin (spots with no free
// floor near them to start from, on the tank or at the pump's platform, are
// left to their own tests). And nothing the builders place collides with
// another building: no seat's way in and no tree's trunk stands inside
// another building's solid parts.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/platform/input.h"
#include "game/app/Scenes.h"
#include "game/hud/GameState.h"
#include "game/kit/Action.h"
#include "game/kit/Layers.h"
#include "game/kit/VectorText.h"
#include "game/play/Interactable.h"
#include "game/play/PlayerInteractor.h"
#include "game/player/PlayerController.h"
#include "game/street/TavroStreet.h"
#include "game/travel/AutoCapture.h"
#include "tests/support/test_support.h"

namespace tavro {
namespace {

using eng::Vec3;

// A scene built from a seed.
struct Build {
  const char* scene;
  int32_t seed;
};

// Loads the scene of `b` built from its seed; the builder, or null.
TavroStreet* Load(const Build& b) {
  eng::Args::Set(std::vector<std::string>{"tavro"});
  AutoCapture::switched = true;
  RegisterScenes();
  TavroStreet::SeedOverride = b.seed;
  const bool loaded = eng::SceneManager::LoadNow(b.scene);
  TavroStreet::SeedOverride.reset();
  return loaded ? eng::SceneManager::Current().FindObjectOfType<TavroStreet>() : nullptr;
}

const Build kBuilds[] = {{"SirsautBazaar", 20261207}, {"SirsautBazaar", 7}, {"SirsautBazaar", 424242},
                         {"SirsautBazaar", 31337},    {"Kirnauli", 20261207},     {"Kirnauli", 7},
                         {"Kirnauli", 424242},        {"Kirnauli", 31337},        {"Gallery", 20261207},
                         {"Gallery", 7},              {"Gallery", 424242},        {"Gallery", 31337}};
void PrintTo(const Build& b, std::ostream* os) { *os << b.scene << " seed " << b.seed; }
std::string BuildName(const ::testing::TestParamInfo<Build>& info) {
  return std::string(info.param.scene) + "_" + std::to_string(info.param.seed);
}

class SpotsTest : public eng::test::EngineTest, public ::testing::WithParamInterface<Build> {
protected:
  void TearDown() override {
    eng::Input::Reset();
    GameState::ResetOnPlay();
    EngineTest::TearDown();
  }
};

// A free standing place for the player 1 to 3 m in front of (or beside) the spot.
std::optional<Vec3> StartNear(const PlayerController& p, const eng::SceneObject& spot) {
  const Vec3 at = spot.transform().position();
  Vec3 fwd = spot.transform().forward();
  fwd.y = 0.0f;
  fwd = glm::normalize(fwd);
  const Vec3 side(fwd.z, 0.0f, -fwd.x);
  for (float d : {1.2f, 1.6f, 2.0f, 2.6f, 3.2f, 4.0f, 5.0f})
    for (Vec3 dir : {fwd, side, -side, -fwd}) {
      Vec3 feet = at + dir * d;
      feet.y = PlayerController::FloorAt(feet, 1.0f, -100.0f);
      if (feet.y < -50.0f || std::fabs(feet.y - at.y) > 1.2f) continue;
      if (p.Free(feet + Vec3(0.0f, 0.05f, 0.0f))) return feet + Vec3(0.0f, 0.05f, 0.0f);
    }
  return std::nullopt;
}

TEST_P(SpotsTest, EverySpotCanBeUsed) {
  ASSERT_NE(Load(GetParam()), nullptr);
  Step(2);
  eng::Scene& scene = eng::SceneManager::Current();
  auto* player = scene.FindObjectOfType<PlayerController>();
  auto* interactor = scene.FindObjectOfType<PlayerInteractor>();
  ASSERT_NE(player, nullptr);
  const std::vector<Interactable*> spots = scene.FindObjectsOfType<Interactable>();
  ASSERT_FALSE(spots.empty());
  std::vector<std::string> failed;
  for (Interactable* it : spots) {
    if (it->onUse) continue;  // a passer-by's greeting: a person, not a place to use
    const std::string name = it->object().Path();
    GameState::Money = 50;
    std::optional<Vec3> start = StartNear(*player, *it->AnchorOrSelf());
    if (!start) continue;
    Vec3 look = it->transform().position() - *start;
    player->Warp(*start, glm::degrees(std::atan2(look.x, look.z)));
    Step(2);
    eng::Log::Clear();
    interactor->Use(it);
    bool arrived = false;
    for (int i = 0; i < 30 * 15 && player->Busy(); ++i) {
      Step();
      if (player->Arrived()) arrived = true;
    }
    if (!arrived) {
      std::string why = ": never arrived";
      for (const auto& e : eng::Log::Entries())
        if (e.text.rfind("[CantReach]", 0) == 0) why = ": " + e.text;
      failed.push_back(name + why);
    }
    // Get up and walk off.
    player->Warp(*start, 0.0f);
    Step(2);
  }
  EXPECT_TRUE(failed.empty()) << [&] {
    std::string s;
    for (const std::string& f : failed) s += f + "\n";
    return s;
  }() << failed.size() << " of " << spots.size();
}

INSTANTIATE_TEST_SUITE_P(Seeds, SpotsTest, ::testing::ValuesIn(kBuilds), BuildName);

// ---- placements that collide ----

using PlacementTest = SpotsTest;

// The built parts (under `built`) that the capsule from p1 to p2 overlaps,
// other than those under `own`.
std::vector<std::string> Blocking(Vec3 p1, Vec3 p2, float r, const eng::SceneObject* built,
                                  const eng::SceneObject* own) {
  std::vector<std::string> hits;
  for (eng::Collider* c : eng::Physics::OverlapCapsule(p1, p2, r, Mask::Solid)) {
    const eng::SceneObject& o = c->attachedObject();
    if (c->isTrigger() || !o.IsChildOf(built) || o.IsChildOf(own)) continue;
    hits.push_back(o.Path());
  }
  return hits;
}

// A seat's way in is the step in front of it that the sitter backs on from:
// a body standing there, from knee to chest height, must touch no other
// building. A trunk above its first metre (it may stand on its own platform)
// must stand in no other building. Only what the builder built counts (the
// map's edge walls are no building).
TEST_P(PlacementTest, SeatsAndTrunksStandClearOfOtherBuildings) {
  eng::Log::SetEcho(false);
  const TavroStreet* builder = Load(GetParam());
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(builder->seed, GetParam().seed);
  eng::Physics::SyncTransforms();
  eng::Scene& scene = eng::SceneManager::Current();
  const eng::SceneObject* built = builder->staticRoot;
  std::vector<std::string> faults;
  for (Interactable* it : scene.FindObjectsOfType<Interactable>()) {
    if (it->actionId != Id(Action::Sit)) continue;
    const eng::SceneObject& seat = *it->AnchorOrSelf();
    const Vec3 e = PlayerController::EntryPoint(seat);
    for (const std::string& h :
         Blocking(e + Vec3(0.0f, 0.6f, 0.0f), e + Vec3(0.0f, 1.4f, 0.0f), 0.25f, built, seat.parent()))
      faults.push_back("seat " + seat.Path() + " entry " + VectorText(e) + " in " + h);
  }
  for (eng::SceneObject* o : scene.AllObjects()) {
    if (o->name() != "Trunk") continue;
    auto* cap = o->GetComponent<eng::CapsuleCollider>();
    if (!cap) continue;
    Vec3 a, b;
    float r = 0.0f;
    cap->WorldSegment(a, b, r);
    if (a.y > b.y) std::swap(a, b);
    for (const std::string& h : Blocking(a + Vec3(0.0f, 1.0f, 0.0f), b, r, built, o->parent()))
      faults.push_back("trunk " + o->Path() + " at " + VectorText(a) + " in " + h);
  }
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

INSTANTIATE_TEST_SUITE_P(Seeds, PlacementTest, ::testing::ValuesIn(kBuilds), BuildName);

}  // namespace
}  // namespace tavro
