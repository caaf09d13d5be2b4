// Scene links: who sets one off and how often, the departure (message, fade,
// load), the arrival at the named point in the next scene, and the whole trip
// from the village along the highway to the bazaar and back.
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/platform/input.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "game/app/Scenes.h"
#include "game/hud/Hud.h"
#include "game/kit/VectorText.h"
#include "game/player/FollowCamera.h"
#include "game/player/PlayerController.h"
#include "game/play/PlayerRig.h"
#include "game/travel/AutoCapture.h"
#include "game/travel/SceneLink.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

using eng::Vec3;

// Two small scenes on a floor: "Here" with a link to "There" 6 m east of the
// player, and "There" with the arrival point and a link back.
class SceneLinkTest : public eng::test::EngineTest {
protected:
  static constexpr const char* kArrival = "Arrival_fromHere";

  void SetUp() override {
    EngineTest::SetUp();
    eng::Args::Set(std::vector<std::string>{"tavro"});
    eng::Input::Reset();
    AutoCapture::switched = true;
    SceneLink::pendingArrival.reset();
    eng::SceneManager::Register("Here", [](eng::Scene& s) {
      Floor(s);
      SceneLink::Create(s.CreateObject("Live"), Vec3(6.0f, 1.0f, 0.0f), Vec3(3.0f, 4.0f, 14.0f), "There", kArrival,
                        "Udhar chalo...");
      CreatePlayerRig(s, Vec3(0.0f, 0.1f, 0.0f), 90.0f);
    });
    eng::SceneManager::Register("There", [](eng::Scene& s) {
      Floor(s);
      eng::SceneObject* live = s.CreateObject("Live");
      SceneLink::Arrival(live, kArrival, Vec3(10.0f, 0.1f, 3.0f), -90.0f);
      SceneLink::Create(live, Vec3(-6.0f, 1.0f, 0.0f), Vec3(3.0f, 4.0f, 12.0f), "Here", "Arrival_fromThere", "Wapas...");
      CreatePlayerRig(s, Vec3(0.0f, 0.1f, 0.0f), 0.0f);
    });
  }
  void TearDown() override {
    eng::Input::Reset();
    SceneLink::pendingArrival.reset();
    EngineTest::TearDown();
  }

  static void Floor(eng::Scene& s) {
    eng::SceneObject* floor = s.CreateObject("Floor");
    floor->transform().SetLocalPosition(Vec3(0.0f, -0.1f, 0.0f));
    floor->AddComponent<eng::BoxCollider>(Vec3(0.0f), Vec3(80.0f, 0.2f, 80.0f));
  }

  static PlayerController* Player() { return eng::SceneManager::Current().FindObjectOfType<PlayerController>(); }
  static FollowCamera* Camera() { return eng::SceneManager::Current().FindObjectOfType<FollowCamera>(); }
  static SceneLink* Link() { return eng::SceneManager::Current().FindObjectOfType<SceneLink>(); }

  // Steps 1/30 s frames until `done` or `seconds` have passed; true if done.
  template <class F>
  bool StepUntil(F done, float seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 30.0f); ++i) {
      if (done()) return true;
      Step();
    }
    return done();
  }

  static float Heading(const eng::SceneObject& o) { return o.transform().eulerAngles().y; }
};

TEST_F(SceneLinkTest, WalkingInShowsTheMessageFadesOutAndArrivesFacingOnward) {
  ASSERT_TRUE(eng::SceneManager::LoadNow("Here"));
  Step();
  eng::Input::SetKey(eng::Key::W, true);
  ASSERT_TRUE(StepUntil([] { return eng::Log::Contains("[SceneLink]"); }, 10.0f));

  // The line names the link, where the player's collider stood and the target.
  std::string line;
  for (const auto& e : eng::Log::Entries())
    if (e.text.rfind("[SceneLink]", 0) == 0) line = e.text;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m,
                               std::regex(R"(\[SceneLink\] SceneLink_There entered by player at \((-?\d+\.\d\d), )"
                                          R"((-?\d+\.\d\d), (-?\d+\.\d\d)\) -> There)")))
      << line;
  const Vec3 feet = Player()->transform().position();
  EXPECT_NEAR(std::stof(m[1]), feet.x, 0.3f);
  EXPECT_NEAR(std::stof(m[1]), 6.0f - 1.5f - 0.28f, 0.5f);  // the capsule just touching the volume
  EXPECT_NEAR(std::stof(m[3]), 0.0f, 0.05f);
  EXPECT_TRUE(Link()->used);
  ASSERT_NE(Hud::Get(), nullptr);
  EXPECT_EQ(Hud::Get()->toast->text, "Udhar chalo...");

  // Halfway through the fade: half black, still here, nothing pending, and
  // the player still walks. Stepping out and back in changes nothing.
  Step(9);
  EXPECT_NEAR(Hud::Get()->fader->color.a, 0.5f, 0.1f);
  EXPECT_EQ(eng::SceneManager::ActiveName(), "Here");
  EXPECT_FALSE(SceneLink::pendingArrival.has_value());
  EXPECT_GT(Player()->transform().position().x, feet.x + 0.2f);
  eng::Input::SetKey(eng::Key::W, false);
  Player()->Warp(Vec3(0.0f, 0.1f, 0.0f), 90.0f);
  Step();
  Player()->Warp(Vec3(6.0f, 0.1f, 0.0f), 90.0f);
  Step();

  ASSERT_TRUE(StepUntil([] { return eng::SceneManager::ActiveName() == "There"; }, 1.0f));
  EXPECT_EQ(eng::Log::Count("entered by player"), 1);
  EXPECT_EQ(SceneLink::pendingArrival, kArrival);  // carried across the load
  EXPECT_LT(eng::Time::timeSinceLevelLoad(), 1e-4f);

  eng::SceneManager::Current().RunStarts();  // the new scene's start places the arriving player
  EXPECT_EQ(eng::Log::Count("[SceneLink] arriving at Arrival_fromHere: (10.00, 0.10, 3.00)"), 1);
  EXPECT_FALSE(SceneLink::pendingArrival.has_value());
  const Vec3 at = Player()->transform().position();
  EXPECT_NEAR(at.x, 10.0f, 1e-3f);
  EXPECT_NEAR(at.z, 3.0f, 1e-3f);
  EXPECT_NEAR(at.y, 0.12f, 0.03f);
  EXPECT_NEAR(eng::DeltaAngle(Heading(Player()->object()), -90.0f), 0.0f, 0.5f);
  EXPECT_NEAR(eng::DeltaAngle(Camera()->yaw, -90.0f), 0.0f, 0.5f);
  // The new HUD starts clear and its link is armed.
  EXPECT_FLOAT_EQ(Hud::Get()->fader->color.a, 0.0f);
  EXPECT_FALSE(Link()->used);
}

TEST_F(SceneLinkTest, TwoPlayerCollidersInOneFrameFireOnce) {
  ASSERT_TRUE(eng::SceneManager::LoadNow("Here"));
  // A second collider on a child of the player: both enter in the same frame.
  eng::SceneObject* probe = eng::SceneObject::Create("Probe", &Player()->object());
  probe->SetLayer(2);
  probe->AddComponent<eng::BoxCollider>(Vec3(0.0f, 0.9f, 0.0f), Vec3(0.4f, 0.4f, 0.4f));
  Step();
  Player()->Warp(Vec3(6.0f, 0.1f, 0.0f), 90.0f);
  Step(2);
  EXPECT_EQ(eng::Log::Count("entered by player"), 1);
  EXPECT_TRUE(Link()->used);
  Step(30);
  EXPECT_EQ(eng::Log::Count("entered by player"), 1);
  EXPECT_EQ(eng::SceneManager::ActiveName(), "There");
}

TEST_F(SceneLinkTest, OtherBodiesDoNotTravel) {
  ASSERT_TRUE(eng::SceneManager::LoadNow("Here"));
  Step();
  // A loose moving box, and a box above a non-player object, pass through.
  eng::SceneObject* crate = eng::SceneManager::Current().CreateObject("Crate");
  crate->AddComponent<eng::BoxCollider>(Vec3(0.0f), Vec3(0.5f, 0.5f, 0.5f));
  eng::SceneObject* cart = eng::SceneManager::Current().CreateObject("Cart");
  eng::SceneObject* wheel = eng::SceneObject::Create("Wheel", cart);
  wheel->AddComponent<eng::BoxCollider>(Vec3(0.0f), Vec3(0.5f, 0.5f, 0.5f));
  for (float x = 0.0f; x <= 8.0f; x += 0.5f) {
    crate->transform().SetLocalPosition(Vec3(x, 1.0f, 3.0f));
    cart->transform().SetLocalPosition(Vec3(x, 1.0f, -3.0f));
    Step();
  }
  EXPECT_FALSE(Link()->used);
  EXPECT_EQ(eng::Log::Count("[SceneLink]"), 0);
  Step(30);
  EXPECT_EQ(eng::SceneManager::ActiveName(), "Here");
}

TEST_F(SceneLinkTest, ALinkToASceneNotInTheBuildLeavesNothingPending) {
  ASSERT_TRUE(eng::SceneManager::LoadNow("Here"));
  Link()->targetScene = "Nowhere";
  Step();
  Player()->Warp(Vec3(6.0f, 0.1f, 0.0f), 90.0f);
  Step(45);  // out and back in, 0.6 s each
  EXPECT_EQ(eng::Log::Count("[SceneLink] SceneLink_There: scene 'Nowhere' is not in this build"), 1);
  EXPECT_EQ(eng::SceneManager::ActiveName(), "Here");
  EXPECT_FALSE(SceneLink::pendingArrival.has_value());
  EXPECT_FLOAT_EQ(Hud::Get()->fader->color.a, 0.0f);  // faded back in
}

TEST_F(SceneLinkTest, ArrivalsThatAreNotPendingOrNotFound) {
  // A plain load (first scene, hot key) logs nothing and leaves the player
  // where the scene put it.
  ASSERT_TRUE(eng::SceneManager::LoadNow("There"));
  Step();
  EXPECT_EQ(eng::Log::Count("[SceneLink]"), 0);
  EXPECT_NEAR(Player()->transform().position().x, 0.0f, 1e-3f);

  // An arrival name the scene does not have: logged, cleared, ignored.
  SceneLink::pendingArrival = "Arrival_nowhere";
  ASSERT_TRUE(eng::SceneManager::LoadNow("There"));
  Step();
  EXPECT_EQ(eng::Log::Count("[SceneLink] arriving at Arrival_nowhere: NOT FOUND"), 1);
  EXPECT_FALSE(SceneLink::pendingArrival.has_value());
  EXPECT_NEAR(Player()->transform().position().x, 0.0f, 1e-3f);
  ASSERT_TRUE(eng::SceneManager::LoadNow("There"));
  Step();
  EXPECT_EQ(eng::Log::Count("[SceneLink]"), 1);

  SceneLink::pendingArrival = "";  // empty counts as none
  ASSERT_TRUE(eng::SceneManager::LoadNow("There"));
  Step();
  EXPECT_EQ(eng::Log::Count("[SceneLink]"), 1);
}

// The real scenes: from the village spawn south onto the highway, east along
// it into the link at x = 240, into the bazaar; then west into the bazaar's
// link and back to the village's arrival point. "-autowalk" counts again from
// 0 in each scene.
class RoundTripTest : public SceneLinkTest {
protected:
  void SetUp() override {
    eng::test::EngineTest::SetUp();
    eng::Input::Reset();
    AutoCapture::switched = true;
    SceneLink::pendingArrival.reset();
    eng::Args::Set(std::vector<std::string>{"tavro", "-autowalk", "0.5"});
    RegisterScenes();
  }
  void TearDown() override {
    eng::Args::Set(std::vector<std::string>{"tavro"});
    SceneLinkTest::TearDown();
  }
  // Holds W (and Shift to run) with the camera turned to `yaw` until `done`.
  template <class F>
  bool Go(float yaw, bool run, F done, float seconds) {
    eng::Input::SetKey(eng::Key::W, true);
    eng::Input::SetKey(eng::Key::LeftShift, run);
    bool ok = StepUntil(
        [&] {
          if (FollowCamera* c = Camera()) c->yaw = yaw;
          return done();
        },
        seconds);
    eng::Input::SetKey(eng::Key::W, false);
    eng::Input::SetKey(eng::Key::LeftShift, false);
    return ok;
  }
};

TEST_F(RoundTripTest, VillageToBazaarAndBack) {
  ASSERT_TRUE(eng::SceneManager::LoadNow("Kirnauli"));
  Step();
  // The scripted run ahead ends at 0.5 s of scene time.
  StepUntil([] { return eng::Time::timeSinceLevelLoad() > 0.7f; }, 1.0f);
  ASSERT_TRUE(Go(180.0f, true, [] { return Player()->transform().position().z < -1.0f; }, 10.0f));
  ASSERT_TRUE(Go(90.0f, true, [] { return eng::SceneManager::ActiveName() == "SirsautBazaar"; }, 40.0f))
      << "stopped at " << VectorText(Player()->transform().position());
  EXPECT_EQ(eng::Log::Count("[SceneLink] SceneLink_SirsautBazaar entered by player at ("), 1);
  EXPECT_EQ(eng::Log::Count(" -> SirsautBazaar"), 1);

  eng::SceneManager::Current().RunStarts();
  EXPECT_EQ(eng::Log::Count("[SceneLink] arriving at Arrival_fromKirnauli: (-88.00, 0.10, 0.00)"), 1);
  Vec3 at = Player()->transform().position();
  EXPECT_NEAR(at.x, -88.0f, 1e-2f);
  EXPECT_NEAR(at.y, 0.12f, 0.03f);
  EXPECT_NEAR(at.z, 0.0f, 1e-2f);
  EXPECT_NEAR(eng::DeltaAngle(Heading(Player()->object()), 90.0f), 0.0f, 0.5f);
  EXPECT_NEAR(eng::DeltaAngle(Camera()->yaw, 90.0f), 0.0f, 0.5f);
  // "-autowalk" runs the player east again for the first 0.5 s here.
  StepUntil([] { return eng::Time::timeSinceLevelLoad() > 0.7f; }, 1.0f);
  EXPECT_GT(Player()->transform().position().x, -88.0f + 2.0f);

  ASSERT_TRUE(Go(-90.0f, true, [] { return eng::SceneManager::ActiveName() == "Kirnauli"; }, 20.0f))
      << "stopped at " << VectorText(Player()->transform().position());
  EXPECT_EQ(eng::Log::Count("[SceneLink] SceneLink_Kirnauli entered by player at ("), 1);
  eng::SceneManager::Current().RunStarts();
  EXPECT_EQ(eng::Log::Count("[SceneLink] arriving at Arrival_fromBazaar: (230.00, 0.10, -2.00)"), 1);
  at = Player()->transform().position();
  EXPECT_NEAR(at.x, 230.0f, 1e-2f);
  EXPECT_NEAR(at.z, -2.0f, 1e-2f);
  EXPECT_NEAR(eng::DeltaAngle(Heading(Player()->object()), -90.0f), 0.0f, 0.5f);
  EXPECT_NEAR(eng::DeltaAngle(Camera()->yaw, -90.0f), 0.0f, 0.5f);
  EXPECT_FALSE(SceneLink::pendingArrival.has_value());
}

}  // namespace
}  // namespace tavro::test
