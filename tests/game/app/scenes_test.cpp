// The three playable scenes hold what a scene needs (one builder with its
// sets and seed, the player with controller, interactor, capsule and animated
// model, the follow camera with the listener, the map, the environment boot
// and the capture), and their start steps make the player's body, the HUD and
// every ambient loop.
#include <string>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/audio/audio.h"
#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/physics/character_controller.h"
#include "engine/render/camera.h"
#include "engine/ui/ui.h"
#include "game/ambience/Lively.h"
#include "game/dev/SceneDump.h"
#include "game/app/Scenes.h"
#include "game/map/MapSystem.h"
#include "game/hud/Hud.h"
#include "game/play/PlayerInteractor.h"
#include "game/player/FollowCamera.h"
#include "game/player/PlayerController.h"
#include "game/street/TavroStreet.h"
#include "game/travel/AutoCapture.h"
#include "game/village/KirnauliVillage.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

class ScenesTest : public eng::test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    eng::Args::Set(std::vector<std::string>{"tavro"});
    AutoCapture::switched = true;
    RegisterScenes();
  }
  void TearDown() override {
    TavroStreet::SeedOverride.reset();
    EngineTest::TearDown();
  }
};

template <class T>
size_t Count(const eng::Scene& s) {
  return s.FindObjectsOfType<T>(true).size();
}

TEST_F(ScenesTest, EachSceneHoldsWhatASceneNeedsAndStartsIt) {
  struct Case {
    const char* scene;
    bool village;  // KirnauliVillage rather than the street
    bool gallery;
  };
  for (const Case& c : {Case{"SirsautBazaar", false, false}, Case{"Kirnauli", true, false}, Case{"Gallery", true, true}}) {
    SCOPED_TRACE(c.scene);
    eng::Log::Clear();
    ASSERT_TRUE(eng::SceneManager::LoadNow(c.scene));
    const eng::Scene& s = eng::SceneManager::Current();

    ASSERT_EQ(Count<TavroStreet>(s), 1u);
    TavroStreet* builder = s.FindObjectOfType<TavroStreet>(true);
    auto* village = dynamic_cast<KirnauliVillage*>(builder);
    EXPECT_EQ(village != nullptr, c.village);
    if (village) {
      EXPECT_EQ(village->gallery, c.gallery);
    }
    EXPECT_NE(builder->mats, nullptr);
    EXPECT_NE(builder->props, nullptr);
    EXPECT_EQ(builder->seed, 20261207);

    ASSERT_EQ(Count<PlayerController>(s), 1u);
    eng::SceneObject& player = s.FindObjectOfType<PlayerController>()->object();
    EXPECT_NE(player.GetComponent<PlayerInteractor>(), nullptr);
    EXPECT_NE(player.GetComponent<eng::CharacterController>(), nullptr);
    EXPECT_NE(player.GetComponentInChildren<eng::Animator>(), nullptr);

    ASSERT_EQ(Count<FollowCamera>(s), 1u);
    FollowCamera* cam = s.FindObjectOfType<FollowCamera>();
    EXPECT_EQ(cam->target.get(), &player);
    EXPECT_NE(cam->object().GetComponent<eng::Camera>(), nullptr);
    EXPECT_NE(cam->object().GetComponent<eng::AudioListener>(), nullptr);

    EXPECT_EQ(Count<MapSystem>(s), 1u);
    EXPECT_EQ(Count<EnvironmentBoot>(s), 1u);
    EXPECT_EQ(Count<AutoCapture>(s), 1u);

    // The start steps (the body is scaled once its placement settled, two
    // frames on): the HUD, every loop made.
    Step(3);
    EXPECT_EQ(eng::Log::Count("[PlayerController] model height "), 1);
    EXPECT_NE(Hud::instance.get(), nullptr);
    for (SoundZone* z : s.FindObjectsOfType<SoundZone>()) {
      ASSERT_NE(z->source()->clip, nullptr) << z->object().name();
      EXPECT_GT(z->source()->clip->samples(), 0) << z->object().name();
    }
  }
}

// "-seed N" through the game's start path builds the same places as the
// dump's "--seed N", keeps the seed when a scene link loads the other place,
// and shows it on the full map; a bad value keeps the places' own seeds.
TEST_F(ScenesTest, SeedSwitchBuildsEveryPlaceFromItAndTheMapShowsIt) {
  std::string village, bazaar;
  ASSERT_TRUE(SceneDump::Build("Kirnauli", 7, village));
  ASSERT_TRUE(SceneDump::Build("SirsautBazaar", 7, bazaar));
  ASSERT_FALSE(TavroStreet::SeedOverride.has_value());

  eng::Args::Set(std::vector<std::string>{"tavro", "-seed", "7"});
  ApplySeedSwitch();
  ASSERT_TRUE(eng::SceneManager::LoadNow("Kirnauli"));
  EXPECT_EQ(SceneDump::Write(eng::SceneManager::Current()), village);
  Step(2);
  MapSystem* map = eng::SceneManager::Current().FindObjectOfType<MapSystem>();
  ASSERT_NE(map, nullptr);
  bool shown = false;
  for (const eng::Text* t : eng::SceneManager::Current().FindObjectsOfType<eng::Text>(true))
    shown = shown || t->text == "Seed 7";
  EXPECT_TRUE(shown) << "the full map names the seed";
  // The link to the bazaar loads it by name, as here.
  ASSERT_TRUE(eng::SceneManager::LoadNow("SirsautBazaar"));
  EXPECT_EQ(SceneDump::Write(eng::SceneManager::Current()), bazaar);

  for (const char* bad : {"seven", "7.5", ""}) {
    SCOPED_TRACE(bad);
    TavroStreet::SeedOverride.reset();
    eng::Log::Clear();
    eng::Args::Set(std::vector<std::string>{"tavro", "-seed", bad});
    ApplySeedSwitch();
    EXPECT_EQ(eng::Log::Count("[App] -seed '"), 1);
    ASSERT_TRUE(eng::SceneManager::LoadNow("SirsautBazaar"));
    EXPECT_EQ(eng::SceneManager::Current().FindObjectOfType<TavroStreet>(true)->seed, 20261207);
    EXPECT_EQ(eng::SceneManager::Current().FindObjectOfType<MapSystem>()->seed, 20261207);
  }
}

}  // namespace
}  // namespace tavro::test
