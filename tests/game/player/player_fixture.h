#pragma once
// The real "SirsautBazaar" scene, headless, with the player at the street's
// west end facing east, loaded with a given command line; input is injected
// through the engine's test setters. The street is bare: its passers-by and
// animals would wander through these scripted runs of the player's own
// moves (the life's tests walk the player among them).
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/platform/input.h"
#include "game/travel/AutoCapture.h"
#include "game/player/FollowCamera.h"
#include "game/player/PlayerController.h"
#include "game/app/Scenes.h"
#include "game/life/StreetLife.h"
#include "tests/support/test_support.h"

namespace tavro::test {

class BazaarTest : public eng::test::EngineTest {
protected:
  void TearDown() override {
    eng::Input::Reset();
    eng::Input::SetGamepad(false);
    eng::Input::SetCursorLocked(false);
    eng::Input::SetCursorVisible(true);
    eng::Args::Set(std::vector<std::string>{"tavro"});
    StreetLife::Enabled = true;
    EngineTest::TearDown();
  }

  // Loads the bazaar with `switches` after the program name.
  void LoadBazaar(std::vector<std::string> switches = {}) { LoadNamed("SirsautBazaar", std::move(switches)); }

  // Loads the scene registered as `scene` the same way.
  void LoadNamed(const std::string& scene, std::vector<std::string> switches = {}) {
    switches.insert(switches.begin(), "tavro");
    eng::Args::Set(switches);
    eng::Input::Reset();
    AutoCapture::switched = true;  // no start-scene switch in tests
    StreetLife::Enabled = false;
    RegisterScenes();
    ASSERT_TRUE(eng::SceneManager::LoadNow(scene));
    player = eng::SceneManager::Current().FindObjectOfType<PlayerController>();
    cam = eng::SceneManager::Current().FindObjectOfType<FollowCamera>();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(cam, nullptr);
  }

  // A box collider of `size` centred at `centre` (world) on `layer`.
  eng::SceneObject* Box(eng::Vec3 centre, eng::Vec3 size, int layer = 0) {
    eng::SceneObject* o = eng::SceneManager::Current().CreateObject("TestBox");
    o->SetLayer(layer);
    o->transform().SetLocalPosition(centre);
    o->AddComponent<eng::BoxCollider>(eng::Vec3(0.0f), size);
    return o;
  }

  // Holds (or releases) keys; they take effect at the next frame.
  static void Keys(std::initializer_list<eng::Key> keys, bool held) {
    for (eng::Key k : keys) eng::Input::SetKey(k, held);
  }
  // Presses a key for exactly one frame.
  void Tap(eng::Key key) {
    eng::Input::SetKey(key, true);
    Step();
    eng::Input::SetKey(key, false);
  }

  eng::Vec3 Feet() const { return player->transform().position(); }

  // Steps until `until` holds or `limit` s passed; false on the limit.
  bool RunUntilTrue(const std::function<bool()>& until, float limit) {
    const float end = eng::Time::time() + limit;
    while (!until()) {
      if (eng::Time::time() > end) return false;
      Step();
    }
    return true;
  }

  PlayerController* player = nullptr;
  FollowCamera* cam = nullptr;
};

}  // namespace tavro::test
