// Perform actions on small fixtures: a bench sit with the real player model
// (its "Stand To Sit" and "Sit To Stand" clips) and without a model (the
// clip-less slides); moving during the approach; each failure code; a
// callback that moves on; Warp.
#include <cmath>
#include <functional>
#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "engine/physics/collider.h"
#include "engine/platform/input.h"
#include "game/kit/Layers.h"
#include "game/kit/VectorText.h"
#include "engine/ui/text.h"
#include "game/hud/GameState.h"
#include "game/hud/Hud.h"
#include "game/play/HandPumpStation.h"
#include "game/play/Interactable.h"
#include "game/player/PlayerController.h"
#include "game/play/PlayerRig.h"
#include "game/travel/AutoCapture.h"
#include "tests/game/player/player_fixture.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

using eng::Vec3;

constexpr const char* kToast = "Wahan se nahi pahunch sakte. Ghoom ke jaao.";

struct Box {
  Vec3 centre;
  Vec3 size;
  int layer = Layer::Default;
};

float Flat(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }

class PerformTest : public eng::test::EngineTest {
protected:
  void TearDown() override {
    eng::Input::Reset();
    EngineTest::TearDown();
  }

  // A floor whose top is y = 0, `boxes`, a spot at `spot` facing `yaw`, and
  // the player at `feet` facing +z: the real rig with its model when
  // `model`, else a bare capsule without an animator.
  void Fixture(bool model, Vec3 feet, Vec3 spotAt, float yaw, std::vector<Box> boxes = {}) {
    eng::Args::Set(std::vector<std::string>{"tavro"});
    AutoCapture::switched = true;
    LoadScene("Perform", [=](eng::Scene& s) {
      s.CreateObject("Floor")->AddComponent<eng::BoxCollider>(Vec3(0.0f, -0.5f, 0.0f), Vec3(60.0f, 1.0f, 60.0f));
      for (const Box& b : boxes) {
        eng::SceneObject* o = s.CreateObject("Obstacle");
        o->SetLayer(b.layer);
        o->transform().SetLocalPosition(b.centre);
        o->AddComponent<eng::BoxCollider>(Vec3(0.0f), b.size);
      }
      eng::SceneObject* o = s.CreateObject("Spot");
      o->transform().SetLocalPositionAndRotation(spotAt, eng::Euler(0.0f, yaw, 0.0f));
      if (model) {
        CreatePlayerRig(s, feet, 0.0f);
      } else {
        eng::SceneObject* p = s.CreateObject("Player");
        p->SetLayer(Layer::IgnoreRaycast);
        p->transform().SetLocalPosition(feet);
        auto* cc = p->AddComponent<eng::CharacterController>();
        cc->SetRadius(0.28f);
        cc->SetHeight(1.7f);
        cc->SetCenter(Vec3(0.0f, 0.85f, 0.0f));
        p->AddComponent<PlayerController>();
      }
    });
    player = eng::SceneManager::Current().FindObjectOfType<PlayerController>();
    spot = eng::SceneManager::Current().Find("Spot");
    ASSERT_NE(player, nullptr);
    ASSERT_NE(spot, nullptr);
    RunFor(0.3f);  // settle on the floor (and let the model scale)
    dones = 0;
    eng::Log::Clear();
  }

  void Perform(Action id, float duration) {
    player->Perform(id, spot, duration, [this] { ++dones; });
  }

  // Steps until `until` holds or `limit` s passed; false on the limit.
  bool RunUntil(const std::function<bool()>& until, float limit) {
    const float end = eng::Time::time() + limit;
    while (!until()) {
      if (eng::Time::time() > end) return false;
      Step();
    }
    return true;
  }

  bool ControllerOn() const { return player->cc->enabled(); }
  Vec3 Feet() const { return player->transform().position(); }
  Vec3 SpotAt() const { return spot->transform().position(); }

  PlayerController* player = nullptr;
  eng::SceneObject* spot = nullptr;
  int dones = 0;
};

// The log lines' points: two decimals, and a value that rounds to zero
// carries no sign ("[Sit]" and "[CantReach]" printed "-0.00").
TEST(PlayerLog, PointsPrintTwoDecimalsWithoutANegativeZero) {
  struct Case {
    Vec3 v;
    const char* text;
  };
  const Case cases[] = {
      {Vec3(-0.001f, 0.004f, -0.0049f), "(0.00, 0.00, 0.00)"},
      {Vec3(-0.006f, 1.234f, -2.5f), "(-0.01, 1.23, -2.50)"},
      {Vec3(-33.85f, 0.0f, 90.0f), "(-33.85, 0.00, 90.00)"},
  };
  for (const Case& c : cases) EXPECT_EQ(VectorText(c.v), c.text);
}

// A bench seat: the spot 4 m ahead of the player, facing back towards them,
// so the entry point is 0.55 m in front of it on the player's side.
TEST_F(PerformTest, BenchSitWithAndWithoutTheTransitionClips) {
  for (const bool clips : {true, false}) {
    SCOPED_TRACE(clips ? "clips" : "no clips");
    Fixture(clips, Vec3(0.0f), Vec3(0.0f, 0.45f, 4.0f), 180.0f);
    ASSERT_EQ(player->HasClip("Stand To Sit"), clips);
    Perform(Action::Sit, 0.0f);
    ASSERT_TRUE(player->Busy());
    EXPECT_TRUE(player->performance->backIn);
    const Vec3 entry(0.0f, 0.0f, 3.45f);
    EXPECT_NEAR(Flat(player->performance->entry, entry), 0.0f, 1e-4f);
    EXPECT_TRUE(player->CanLeave());

    // Walks there, then turns its back to the seat.
    ASSERT_TRUE(RunUntil([&] { return player->performance->phase == PerformPhase::SitDown; }, 6.0f));
    EXPECT_LT(Flat(Feet(), entry), 0.13f);
    EXPECT_FALSE(ControllerOn());
    const float sitStart = player->performance->phaseStart;

    if (clips) {
      // The clip starts 0.3 s in, the root snaps under the hips when it
      // ends, and a 0.25 s settle puts the feet on the anchor.
      ASSERT_TRUE(RunUntil([&] { return player->action == Action::SitDown; }, 1.0f));
      EXPECT_NEAR(eng::Time::time() - sitStart, 0.3f, 0.04f);
      EXPECT_EQ(player->animator->GetInteger("Action"), Id(Action::SitDown));
      ASSERT_TRUE(RunUntil([&] { return player->Arrived(); }, 5.0f));
      EXPECT_EQ(eng::Log::Count("[Sit] sitdown-end: hips local ("), 1);
      EXPECT_EQ(player->animator->GetInteger("Action"), Id(Action::Sit));
      RunFor(0.3f);
      EXPECT_EQ(eng::Log::Count("[Sit] seated: hips local ("), 1);
      EXPECT_EQ(player->performance->transition, Transition::None);  // settled
    } else {
      // After 0.3 s a 0.55 s smoothstep slide onto the seat; halfway in
      // time is halfway in space.
      const Vec3 from = player->performance->sitFrom;
      ASSERT_TRUE(RunUntil([&] { return eng::Time::time() >= sitStart + 0.3f + 0.275f; }, 1.0f));
      const float t = (eng::Time::time() - sitStart - 0.3f) / 0.55f;
      const float s = t * t * (3.0f - 2.0f * t);
      EXPECT_NEAR(eng::Length(Feet() - eng::Lerp(from, SpotAt(), s)), 0.0f, 1e-3f);
      ASSERT_TRUE(RunUntil([&] { return player->Arrived(); }, 1.0f));
      EXPECT_NEAR(eng::Time::time() - sitStart, 0.85f, 0.04f);
      EXPECT_EQ(eng::Log::Count("[Sit]"), 0);
    }
    EXPECT_NEAR(eng::Length(Feet() - SpotAt()), 0.0f, 1e-4f);
    RunFor(1.0f);
    EXPECT_LT(eng::Angle(player->transform().forward(), spot->transform().forward()), 2.0f);
    EXPECT_EQ(dones, 0);

    // Moving stands the player up and slides back to the entry point in 0.4 s.
    eng::Input::SetKey(eng::Key::W, true);
    Step();
    eng::Input::SetKey(eng::Key::W, false);
    EXPECT_EQ(dones, 1);
    EXPECT_EQ(player->performance->phase, PerformPhase::Leave);
    EXPECT_EQ(player->performance->transition, clips ? Transition::StandingUp : Transition::None);
    EXPECT_NEAR(Flat(player->performance->leaveTo, entry), 0.0f, 1e-4f);
    if (clips) {
      EXPECT_EQ(player->animator->GetInteger("Action"), Id(Action::StandUp));
      ASSERT_TRUE(RunUntil([&] { return player->performance->transition == Transition::None; }, 5.0f));
      EXPECT_EQ(eng::Log::Count("[Sit] standup-end"), 1);
    }
    const float slideStart = player->performance->phaseStart;
    ASSERT_TRUE(RunUntil([&] { return !player->Busy(); }, 1.0f));
    EXPECT_NEAR(eng::Time::time() - slideStart, 0.4f, 0.04f);
    EXPECT_NEAR(Flat(Feet(), entry), 0.0f, 1e-4f);
    EXPECT_TRUE(ControllerOn());
    EXPECT_EQ(player->action, Action::None);
    EXPECT_EQ(dones, 1);
    // Free again: walking moves the player.
    eng::Input::SetKey(eng::Key::S, true);
    RunFor(0.5f);
    eng::Input::SetKey(eng::Key::S, false);
    EXPECT_LT(Feet().z, entry.z - 0.3f);
  }
}

// A chabutra: a 0.55 m brick platform sat on from its front edge, the anchor
// (the seated feet) a little inside the edge at 0.15 m. The way back onto it
// is swept above the platform, where the hips pass; where the player would not
// fit on the entry point, it stands further out.
TEST_F(PerformTest, SitOnAPlatformFromItsEdge) {
  struct Case {
    float inside;      // anchor behind the platform's front face, m
    float entryOut;    // least distance of the entry from the anchor, m
  };
  for (const Case c : {Case{0.15f, 0.55f}, Case{0.3f, 0.6f}}) {
    SCOPED_TRACE(c.inside);
    // Face at z = 3.5; the platform runs 1 m back from it.
    Fixture(true, Vec3(0.0f), Vec3(0.0f, 0.15f, 3.5f + c.inside), 180.0f,
            {{Vec3(0.0f, 0.275f, 4.0f), Vec3(3.0f, 0.55f, 1.0f)}});
    Perform(Action::Sit, 0.0f);
    ASSERT_TRUE(player->Busy());
    const float out = SpotAt().z - player->performance->entry.z;
    EXPECT_GE(out, c.entryOut - 1e-3f);
    EXPECT_LE(out, 1.0f + 1e-3f);
    EXPECT_TRUE(player->Free(player->performance->entry));
    ASSERT_TRUE(RunUntil([&] { return player->Arrived(); }, 8.0f));
    EXPECT_EQ(eng::Log::Count("[CantReach]"), 0);
    RunFor(1.0f);
    EXPECT_NEAR(eng::Length(Feet() - SpotAt()), 0.0f, 1e-4f);
    // Getting up steps back down to the entry point.
    eng::Input::SetKey(eng::Key::W, true);
    Step();
    eng::Input::SetKey(eng::Key::W, false);
    EXPECT_NEAR(eng::Length(player->performance->leaveTo - player->performance->entry), 0.0f, 1e-4f);
    ASSERT_TRUE(RunUntil([&] { return !player->Busy(); }, 6.0f));
  }
}

// Moving during the approach gives up on a seat after 0.3 s (the player
// slides to the seat's entry point when it is free and the way there clear,
// else to the floor where it stands), but not on a paid, timed action.
TEST_F(PerformTest, MovingDuringTheApproach) {
  enum class Ends { AtEntry, Here, Acting };
  struct Case {
    const char* what;
    Action id;
    float duration;
    std::vector<Box> boxes;
    Ends ends;
  };
  const Box onEntry{Vec3(0.0f, 0.5f, 4.45f), Vec3(0.3f, 1.0f, 0.3f), Layer::Blocker};
  const std::vector<Case> cases = {
      {"seat", Action::Sit, 0.0f, {}, Ends::AtEntry},
      {"seat, its entry taken", Action::Sit, 0.0f, {onEntry}, Ends::Here},
      {"timed", Action::EatDrink, 2.0f, {}, Ends::Acting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture(false, Vec3(0.0f), Vec3(0.0f, 0.0f, 5.0f), 180.0f, c.boxes);
    Perform(c.id, c.duration);
    ASSERT_TRUE(player->Busy());
    eng::Input::SetKey(eng::Key::D, true);
    RunFor(0.2f);
    EXPECT_EQ(player->performance->phase, PerformPhase::Approach);  // not before 0.3 s
    RunFor(0.2f);
    eng::Input::SetKey(eng::Key::D, false);
    if (c.ends == Ends::Acting) {
      EXPECT_EQ(player->performance->phase, PerformPhase::Approach);
      ASSERT_TRUE(RunUntil([&] { return player->Arrived(); }, 6.0f));
      EXPECT_NEAR(Flat(Feet(), SpotAt()), 0.0f, 0.13f);
      EXPECT_EQ(player->action, Action::EatDrink);
      EXPECT_EQ(dones, 0);
      ASSERT_TRUE(RunUntil([&] { return dones == 1; }, 2.2f));
      EXPECT_NEAR(eng::Time::time() - player->performance->start, 2.0f, 0.05f);
      ASSERT_TRUE(RunUntil([&] { return !player->Busy(); }, 1.0f));
      continue;
    }
    EXPECT_EQ(player->performance->phase, PerformPhase::Leave);
    EXPECT_EQ(dones, 1);
    const Vec3 here = player->performance->leaveFrom;
    const Vec3 to = c.ends == Ends::AtEntry ? player->performance->entry : Vec3(here.x, 0.0f, here.z);
    EXPECT_NEAR(eng::Length(player->performance->leaveTo - to), 0.0f, 1e-3f);
    ASSERT_TRUE(RunUntil([&] { return !player->Busy(); }, 1.0f));
    EXPECT_NEAR(eng::Length(Feet() - to), 0.0f, 1e-3f);
    EXPECT_TRUE(ControllerOn());
    EXPECT_EQ(dones, 1);
  }
}

// Every way of failing to get there ends free, with the log line, the toast
// and the callback.
TEST_F(PerformTest, FailureCodes) {
  struct Case {
    const char* what;
    int code;
    bool model;
    Action id;
    Vec3 spot;
    std::vector<Box> boxes;
    std::function<void(PerformTest&)> midway;  // run 0.5 s into the approach
  };
  const std::vector<Case> cases = {
      // A low crate (0.7 m, seen by reach lines over it) around the spot:
      // the route ends beside it and the slide runs into it.
      {"slide blocked", 498, false, Action::Knock, Vec3(0.0f, 0.0f, 3.0f), {{Vec3(0.0f, 0.35f, 3.0f), Vec3(0.6f, 0.7f, 0.6f)}}, {}},
      // A wider one: the nearest clear cell is 1 m from the spot.
      {"route short", 391, false, Action::Knock, Vec3(0.0f, 0.0f, 3.0f), {{Vec3(0.0f, 0.35f, 3.0f), Vec3(1.1f, 0.7f, 1.1f)}}, {}},
      // Wider still: no clear cell near the spot, and it is far.
      {"no route", 397, false, Action::Knock, Vec3(0.0f, 0.0f, 3.0f), {{Vec3(0.0f, 0.35f, 3.0f), Vec3(2.4f, 0.7f, 2.4f)}}, {}},
      // A wall put up after the route was planned, 4 m from the goal.
      {"walk stalled", 513, false, Action::Knock, Vec3(0.0f, 0.0f, 6.0f), {},
       [](PerformTest& t) {
         eng::SceneObject* o = eng::SceneManager::Current().CreateObject("LateWall");
         o->transform().SetLocalPosition(Vec3(0.0f, 1.0f, 2.0f));
         o->AddComponent<eng::BoxCollider>(Vec3(0.0f), Vec3(4.0f, 2.0f, 0.2f));
         (void)t;
       }},
      // A bar between the entry point and the seat, at chest height.
      {"seat blocked", 538, true, Action::Sit, Vec3(0.0f, 0.0f, 4.0f), {{Vec3(0.0f, 1.1f, 3.9f), Vec3(1.0f, 0.6f, 0.05f)}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture(c.model, Vec3(0.0f), c.spot, 180.0f, c.boxes);
    // Like a stall's completion, the callback toasts its own message.
    player->Perform(c.id, spot, 2.0f, [this] {
      ++dones;
      Hud::Get()->Toast("Garam chai! Mood fresh.");
    });
    if (c.midway) {
      RunFor(0.5f);
      c.midway(*this);
    }
    ASSERT_TRUE(RunUntil([&] { return dones == 1; }, 8.0f));
    EXPECT_FALSE(player->Busy());
    EXPECT_TRUE(ControllerOn());
    EXPECT_EQ(player->action, Action::None);
    EXPECT_FALSE(player->performance);
    EXPECT_EQ(eng::Log::Count("[CantReach] line " + std::to_string(c.code) + " pos ("), 1);
    EXPECT_EQ(eng::Log::Count("[CantReach]"), 1);
    EXPECT_EQ(Hud::Get()->toast->text, kToast);  // not the spot's message
    RunFor(0.5f);
    EXPECT_EQ(dones, 1);
  }
}

// A stall against something the route missed, near the goal and in clear
// sight: the rest is slid instead.
TEST_F(PerformTest, StalledNearTheGoalSlidesTheRest) {
  // The crate is on the blocker layer: solid to the walk, invisible to the
  // reach line and the slide's sweep.
  Fixture(false, Vec3(0.0f), Vec3(0.0f, 0.0f, 3.0f), 180.0f);
  Perform(Action::Knock, 1.0f);
  RunFor(0.3f);
  eng::SceneObject* o = eng::SceneManager::Current().CreateObject("LateCrate");
  o->SetLayer(Layer::Blocker);
  o->transform().SetLocalPosition(Vec3(0.0f, 0.3f, 2.75f));
  o->AddComponent<eng::BoxCollider>(Vec3(0.0f), Vec3(1.0f, 0.6f, 0.2f));
  ASSERT_TRUE(RunUntil([&] { return player->Arrived(); }, 6.0f));
  EXPECT_EQ(player->performance->walkLeft, 0);  // slid
  EXPECT_NEAR(Flat(Feet(), SpotAt()), 0.0f, 1e-4f);
  EXPECT_EQ(eng::Log::Count("[CantReach]"), 0);
}

// A callback may start the next action (a pump's handle, then its spout):
// the player goes straight on without leaving. Warp drops everything
// without running the callback.
TEST_F(PerformTest, ChainedActionsAndWarp) {
  Fixture(false, Vec3(0.0f), Vec3(0.0f, 0.0f, 2.0f), 180.0f);
  eng::SceneObject* next = eng::SceneManager::Current().CreateObject("Next");
  next->transform().SetLocalPosition(Vec3(1.0f, 0.0f, 2.5f));
  int second = 0;
  player->Perform(Action::None, spot, 0.8f, [&] {
    ++dones;
    player->Perform(Action::DrinkAtSpout, next, 5.0f, [&] { ++second; });
  });
  ASSERT_TRUE(RunUntil([&] { return dones == 1; }, 6.0f));
  EXPECT_EQ(player->performance->anchor.get(), next);
  EXPECT_EQ(player->performance->phase, PerformPhase::Approach);
  ASSERT_TRUE(RunUntil([&] { return player->Arrived(); }, 3.0f));
  EXPECT_EQ(player->action, Action::DrinkAtSpout);

  // As if a vault were in flight too: the warp ends it where it stands.
  player->vault = Vault{.from = Vec3(-5.0f, 0.0f, 0.0f), .to = Vec3(-4.0f, 0.5f, 0.0f), .peak = 1.0f, .t = 0.5f};
  player->Warp(Vec3(5.0f, 0.0f, 5.0f), 90.0f);
  EXPECT_FALSE(player->Busy());
  EXPECT_TRUE(ControllerOn());
  EXPECT_NEAR(eng::Length(Feet() - Vec3(5.0f, 0.02f, 5.0f)), 0.0f, 1e-4f);
  EXPECT_NEAR(player->transform().eulerAngles().y, 90.0f, 0.01f);
  RunFor(6.0f);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(dones, 1);
  EXPECT_NEAR(eng::Length(Feet() - Vec3(5.0f, 0.0f, 5.0f)), 0.0f, 0.05f);  // on the floor where it was put
}

// A spot destroyed in use frees the player instead of leaving its capsule
// switched off.
TEST_F(PerformTest, SpotDestroyedInUseFreesThePlayer) {
  Fixture(false, Vec3(0.0f), Vec3(0.0f, 0.0f, 1.5f), 180.0f);
  Perform(Action::EatDrink, 10.0f);
  ASSERT_TRUE(RunUntil([&] { return player->Arrived(); }, 4.0f));
  EXPECT_FALSE(ControllerOn());
  spot->Destroy();
  RunFor(0.2f);
  EXPECT_FALSE(player->Busy());
  EXPECT_TRUE(ControllerOn());
  EXPECT_EQ(dones, 1);
  EXPECT_EQ(eng::Log::Count("[PlayerController] the spot of the running action is gone"), 1);
}

// A chai bought in the real bazaar from the street's west end: the walk to
// the counter along the street, 5 s of drinking with the clay cup in hand
// (the hands pose it, so "Action" shows 0), the cup gone afterwards, the
// done toast, and the player stepping back with Rs 40 left.
TEST_F(BazaarTest, ChaiPurchaseEndToEnd) {
  GameState::ResetOnPlay();
  LoadBazaar({"-autointeract", "ChaiCart", "-autointeractat", "2"});
  ASSERT_TRUE(RunUntilTrue([&] { return player->Busy(); }, 3.0f));
  EXPECT_EQ(eng::Log::Count("[Interact] ChaiCart anchor ("), 1);
  EXPECT_EQ(GameState::Money, 40);
  const eng::SceneObject* cart = player->performance->anchor.get();
  ASSERT_NE(cart, nullptr);
  EXPECT_FALSE(player->performance->backIn);

  ASSERT_TRUE(RunUntilTrue([&] { return player->Arrived(); }, 60.0f));
  EXPECT_EQ(eng::Log::Count("[CantReach]"), 0);
  const Vec3 stand = player->transform().position();
  EXPECT_LT(std::hypot(stand.x - cart->transform().position().x, stand.z - cart->transform().position().z), 0.13f);
  EXPECT_EQ(player->action, Action::EatDrink);
  ASSERT_TRUE(player->hands.held);
  const float actStart = eng::Time::time();
  RunFor(1.0f);
  EXPECT_EQ(player->animator->GetInteger("Action"), 0);
  EXPECT_GT(player->hands.drinkTime, 0.9f);
  EXPECT_FALSE(player->CanLeave());
  Keys({eng::Key::W}, true);  // moving does not cut a paid drink short
  RunFor(1.0f);
  Keys({eng::Key::W}, false);
  EXPECT_TRUE(player->Arrived());

  ASSERT_TRUE(RunUntilTrue([&] { return player->performance->phase == PerformPhase::Leave; }, 4.0f));
  EXPECT_NEAR(eng::Time::time() - actStart, 5.0f, 0.05f);
  EXPECT_FALSE(player->hands.held);
  EXPECT_EQ(Hud::Get()->toast->text, "Garam chai! Mood fresh.");
  ASSERT_TRUE(RunUntilTrue([&] { return !player->Busy(); }, 1.0f));
  EXPECT_TRUE(player->cc->enabled());
  EXPECT_EQ(GameState::Money, 40);
}

// The walk to a spot ends at any frame rate, from 120 frames a second down to
// the longest frame step: the bench's entry point, the chai cart and the
// pump's walk round from its handle to its spout, and the village's water
// tank ladder, whose way from the top floor runs beside the stair down to the
// landing below, each at fixed steps. None of them paces to and fro past a
// waypoint, none gives up, and each ends where it should stand.
TEST_F(BazaarTest, EveryApproachEndsAtEveryFrameStep) {
  enum class Kind { Seat, Stall, Pump };
  struct Case {
    const char* scene;
    const char* name;
    Kind kind;
    Vec3 near;    // the spot is the one of its name nearest this
    Vec3 offset;  // the start from the spot's anchor (none: the spot's own object)
  };
  const Case cases[] = {
      {"SirsautBazaar", "Bench", Kind::Seat, Vec3(-34.0f, 0.0f, -2.0f), Vec3(0.0f, 0.0f, 3.0f)},
      {"SirsautBazaar", "ChaiCart", Kind::Stall, Vec3(-33.0f, 0.0f, -4.0f), Vec3(2.1f, 0.0f, -2.1f)},
      {"SirsautBazaar", "HandPumpUse", Kind::Pump, Vec3(30.0f, 0.0f, -5.0f), Vec3(0.0f)},
      {"Kirnauli", "TankiLadderUp", Kind::Stall, Vec3(-43.0f, 9.5f, 159.0f), Vec3(0.93f, 0.0f, -0.52f)},
  };
  const float steps[] = {1.0f / 120.0f, 1.0f / 30.0f, 0.15f, 0.2f, 0.26f, 0.3f, 0.333f};
  for (const Case& c : cases) {
    for (const float dt : steps) {
      SCOPED_TRACE(std::string(c.name) + " at a step of " + std::to_string(dt));
      LoadNamed(c.scene);
      RunFor(0.5f, dt);
      Interactable* it = nullptr;
      for (Interactable* i : eng::SceneManager::Current().FindObjectsOfType<Interactable>())
        if (i->object().name() == c.name && (!it || Flat(i->transform().position(), c.near) <
                                                        Flat(it->transform().position(), c.near)))
          it = i;
      ASSERT_NE(it, nullptr);
      Vec3 start = c.kind == Kind::Pump ? it->transform().position() : it->AnchorOrSelf()->transform().position() + c.offset;
      start.y = PlayerController::FloorAt(start, 2.0f, start.y);
      ASSERT_TRUE(player->Free(start));
      player->Warp(start, 0.0f);
      Step(2, dt);
      eng::Log::Clear();

      auto* pump = it->object().GetComponentInParent<HandPumpStation>();
      if (c.kind == Kind::Pump) {
        ASSERT_NE(pump, nullptr);
        pump->Use(player, it);
      } else {
        player->Perform(static_cast<Action>(it->actionId), it->AnchorOrSelf(), it->duration, it->handProp,
                        it->handPropHeight, nullptr);
      }
      auto arrived = [&] {
        if (c.kind == Kind::Pump) return pump->stage() == HandPumpStation::Stage::Drinking;
        return player->Busy() && player->performance->phase != PerformPhase::Approach;
      };
      int turnsBack = 0;
      Vec3 last = Feet(), lastMove(0.0f);
      const float end = eng::Time::time() + 20.0f;
      while (!arrived() && eng::Time::time() < end && eng::Log::Count("[CantReach]") == 0) {
        Step(1, dt);
        Vec3 move = Feet() - last;
        move.y = 0.0f;
        last = Feet();
        if (player->Busy() && player->performance->phase == PerformPhase::Approach && eng::Length(move) > 0.01f && eng::Length(lastMove) > 0.01f &&
            glm::dot(move, lastMove) < 0.0f)
          ++turnsBack;
        lastMove = move;
      }
      EXPECT_EQ(eng::Log::Count("[CantReach]"), 0);
      EXPECT_EQ(turnsBack, 0);
      EXPECT_TRUE(arrived());
      if (!arrived()) continue;
      const Vec3 goal = c.kind == Kind::Seat ? player->performance->entry : player->performance->anchor->transform().position();
      EXPECT_LT(Flat(c.kind == Kind::Seat ? player->performance->sitFrom : Feet(), goal), 0.13f);
    }
  }
}

}  // namespace
}  // namespace tavro::test
