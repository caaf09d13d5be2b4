// The scripted uses in the real scenes, headless: the hand pump's pumping and
// drinking, the water tank's ladder, the vendors turning to their customers,
// and a cup of chai raised to the mouth by the hand IK and its correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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
#include "engine/ui/ui.h"
#include "game/app/Scenes.h"
#include "game/kit/PropSet.h"
#include "game/play/HandPumpStation.h"
#include "game/hud/Hud.h"
#include "game/play/Interactable.h"
#include "game/play/Ladder.h"
#include "game/play/Npc.h"
#include "game/player/FollowCamera.h"
#include "game/player/PlayerController.h"
#include "game/travel/AutoCapture.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

using eng::SceneObject;
using eng::Vec3;

// The frame length of these runs. Events are seen at frame ends, so the timing checks allow a
// frame or two: 1.5 * kDt is 0.05 s.
constexpr float kDt = 1.0f / 30.0f;

// Load brings up one of the program's own scenes and finds its player. The tests then place the
// player at a use point, start the scripted use directly and step frame by frame, noting when each
// stage begins and ends.
class ScriptedTest : public eng::test::EngineTest {
protected:
  void TearDown() override {
    eng::Input::Reset();
    eng::Args::Set(std::vector<std::string>{"tavro"});
    EngineTest::TearDown();
  }

  // Starts from a bare command line and no held keys, so that neither a switch nor a key disturbs
  // the script. The scenes have to be registered before one can be loaded by name. The last half
  // second lets the player settle on the ground.
  void Load(const char* scene) {
    eng::Args::Set(std::vector<std::string>{"tavro"});
    eng::Input::Reset();
    AutoCapture::switched = true;
    RegisterScenes();
    ASSERT_TRUE(eng::SceneManager::LoadNow(scene));
    player = eng::SceneManager::Current().FindObjectOfType<PlayerController>();
    ASSERT_NE(player, nullptr);
    RunFor(0.5f);
  }

  // The use point called `name` in the current scene.
  static Interactable* Spot(const std::string& name) {
    for (Interactable* it : eng::SceneManager::Current().FindObjectsOfType<Interactable>())
      if (it->object().name() == name) return it;
    // Null when no active use point has the name; the tests assert on it before they go on.
    return nullptr;
  }

  // Puts the player's feet at `feet` facing `yaw`, free of any action.
  void Place(Vec3 feet, float yaw) {
    // Warp also ends a running action, which the pump's early-leave test uses. The frame after it
    // lets the rest of the scene see the new place.
    player->Warp(feet, yaw);
    Step();
  }

  // Length over the ground, leaving out the height, so that a step or a settling capsule doesn't
  // count as distance.
  static float Flat(Vec3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }
  static float Yaw(const SceneObject& o) { return o.transform().eulerAngles().y; }
  Vec3 Feet() const { return player->transform().position(); }
  // A reference to the live text, which changes with the next toast. Copy it to compare later.
  const std::string& ToastText() const { return Hud::Get()->toast->text; }

  PlayerController* player = nullptr;
};

// ---------------------------------------------------------------- pump

TEST_F(ScriptedTest, PumpPumpsFourStrokesThenDrinksFromCuppedHands) {
  Load("SirsautBazaar");
  auto* pump = eng::SceneManager::Current().FindObjectOfType<HandPumpStation>();
  Interactable* spot = Spot("HandPumpUse");
  ASSERT_NE(pump, nullptr);
  ASSERT_NE(spot, nullptr);
  Place(spot->transform().position(), Yaw(spot->object()));
  pump->Use(player, spot);
  EXPECT_TRUE(spot->occupied);

  // Frame by frame, until the toast.
  float pumpStart = -1, waterOn = -1, drinkStart = -1, waterOff = -1, doneAt = -1;
  int downSwings = 0;
  bool wasLow = false, handsOnGrip = false;
  // The minimum starts at 1 m, above any bob expected here, so that the first frame with a cup
  // replaces it.
  float maxBob = 0.0f, minBob = 1.0f, maxBend = 0.0f;
  float worstGrip = 0.0f, worstCup = 0.0f;
  eng::Animator* a = player->animator.get();
  ASSERT_NE(a, nullptr);
  // Ends at the closing toast or after 40 s. In the second case doneAt stays negative and the
  // assertion below reports it.
  for (int i = 0; i < 30 * 40 && doneAt < 0.0f; ++i) {
    Step(1, kDt);
    const float now = eng::Time::time();
    using Stage = HandPumpStation::Stage;
    const Stage st = pump->stage();
    const bool water = pump->water->activeSelf();
    if (st == Stage::Pumping) {
      if (pumpStart < 0) pumpStart = now - kDt;  // the first stroke began a frame ago
      // Below halfway between the handle's two end angles counts as down. Just the change from
      // high to low is counted, so a handle that stays down for many frames is still one stroke.
      const bool low = pump->angle < (pump->upAngle + pump->downAngle) / 2.0f;
      if (low && !wasLow) ++downSwings;
      wasLow = low;
      // Remembers whether both hands held their own grips in at least one frame, since the reach
      // is taken up and let go gradually.
      handsOnGrip = handsOnGrip || (player->reach.right == pump->grip && player->reach.left == pump->gripLeft);
      if (player->reach.weight > 0.999f) {
        // The IK really puts the hand on the handle wherever the arm reaches it.
        const Vec3 shoulder = a->GetBoneTransform(eng::HumanBone::RightUpperArm)->position();
        const Vec3 elbow = a->GetBoneTransform(eng::HumanBone::RightLowerArm)->position();
        const Vec3 hand = a->GetBoneTransform(eng::HumanBone::RightHand)->position();
        const Vec3 grip = pump->grip->transform().position();
        const float arm = eng::Length(elbow - shoulder) + eng::Length(hand - elbow);
        // The arm's length is the sum of its two bones. A grip beyond 95 percent of it may be out
        // of the hand's reach, so those frames say nothing about the IK and are left out.
        if (eng::Length(grip - shoulder) < 0.95f * arm) worstGrip = std::max(worstGrip, eng::Length(hand - grip));
      }
    }
    if (water && waterOn < 0) waterOn = now;
    if (st == Stage::Drinking) {
      if (drinkStart < 0) drinkStart = now - kDt;
      // Gives the animator about three frames to take over the action after the stage has changed.
      if (now - drinkStart > 0.1f) {
        EXPECT_EQ(a->GetInteger("Action"), Id(Action::DrinkAtSpout));
      }
      if (SceneObject* cup = player->reach.cupRight.get()) {
        // How far the cup is above its resting height. It must never go below it, and at the top
        // it is 6 cm higher.
        const float bob = cup->transform().localPosition().y - pump->cupY;
        maxBob = std::max(maxBob, bob);
        minBob = std::min(minBob, bob);
        // The extra bend follows the cup's weight, so body and hands go down and come up together.
        // At full weight it is the pump's whole bend.
        EXPECT_FLOAT_EQ(player->reach.bendExtra, player->reach.cupWeight * pump->bend);
        maxBend = std::max(maxBend, player->reach.bendExtra);
        // While the weight is still rising the hand is between its animated pose and the cup, so
        // the gap is measured at full weight only.
        if (player->reach.cupWeight > 0.999f) {
          const Vec3 hand = a->GetBoneTransform(eng::HumanBone::RightHand)->position();
          worstCup = std::max(worstCup, eng::Length(hand - cup->transform().position()));
        }
      }
      // The camera's side for the whole of the drinking. After the toast it has to be back at the
      // usual 1.
      EXPECT_FLOAT_EQ(player->cameraSide, -2.5f);
      if (!water && waterOff < 0) waterOff = now;
    }
    if (ToastText() == HandPumpStation::DoneToast) doneAt = now;
  }
  // The times start at -1, so a positive value proves that the moment was seen at all. Without
  // this the differences below would mean nothing.
  ASSERT_GT(pumpStart, 0.0f);
  ASSERT_GT(drinkStart, 0.0f);
  ASSERT_GT(doneAt, 0.0f);
  EXPECT_TRUE(handsOnGrip);
  EXPECT_LT(worstGrip, 0.03f);
  EXPECT_EQ(downSwings, 4);
  // Water comes 0.9 s into the pumping and runs on into the drinking, where it stops after 4.6 s.
  // The toast follows at 6 s.
  EXPECT_NEAR(waterOn - pumpStart, 0.9f, 1.5f * kDt);
  EXPECT_NEAR(waterOff - drinkStart, 4.6f, 1.5f * kDt);
  EXPECT_NEAR(doneAt - drinkStart, 6.0f, 2.5f * kDt);
  EXPECT_NEAR(pump->angle, pump->upAngle, 0.05f);
  EXPECT_GE(minBob, 0.0f);
  EXPECT_NEAR(maxBob, 0.06f, 0.002f);
  EXPECT_NEAR(maxBend, 85.0f, 0.01f);
  EXPECT_LT(worstCup, 0.05f);

  // Nothing of the run is left on the player; the pump is free again.
  EXPECT_FLOAT_EQ(player->cameraSide, 1.0f);
  EXPECT_FALSE(player->reach.right);
  EXPECT_FALSE(player->reach.left);
  EXPECT_FALSE(player->reach.cupRight);
  EXPECT_FALSE(player->reach.cupLeft);
  EXPECT_EQ(player->reach.cupWeight, 0.0f);
  EXPECT_EQ(player->reach.bendExtra, 0.0f);
  EXPECT_FALSE(pump->water->activeSelf());
  EXPECT_FALSE(spot->occupied);
  // The cups are destroyed at the end of the use; a frame has to pass before the search by name
  // can find them gone.
  Step();
  EXPECT_EQ(pump->object().Find("CupRight"), nullptr);
}

TEST_F(ScriptedTest, PumpLeftBeforeTheHandleIsFreedAtOnce) {
  Load("SirsautBazaar");
  auto* pump = eng::SceneManager::Current().FindObjectOfType<HandPumpStation>();
  Interactable* spot = Spot("HandPumpUse");
  ASSERT_NE(pump, nullptr);
  ASSERT_NE(spot, nullptr);
  // From 3 m away, so the approach takes a while.
  Place(spot->transform().position() + Vec3(0.0f, 0.0f, 3.0f), 180.0f);
  pump->Use(player, spot);
  // Three frames are far too few to walk 3 m, so the player is still on the way to the handle.
  Step(3, kDt);
  ASSERT_EQ(pump->stage(), HandPumpStation::Stage::ToHandle);
  player->Warp(Feet(), 0.0f);  // e.g. a scene link takes the player away
  // The pump isn't told that the player has left. It finds out in its own next frame and then
  // frees the spot.
  Step(1, kDt);
  EXPECT_FALSE(spot->occupied);
  EXPECT_EQ(pump->stage(), HandPumpStation::Stage::Idle);
  EXPECT_FALSE(pump->water->activeSelf());
  // A second use right away shows that the broken-off one left nothing behind that would block the
  // pump.
  pump->Use(player, spot);
  Step(1, kDt);
  EXPECT_TRUE(spot->occupied);
  EXPECT_EQ(pump->stage(), HandPumpStation::Stage::ToHandle);
}

// A spot of the pump that cannot be reached: the handle's failure still walks
// round to the spout and drinks; the spout's leaves the can't-reach toast
// standing, with no drink toast after it, and the pump free again.
TEST_F(ScriptedTest, PumpWithABlockedWayToastsWhatHappened) {
  constexpr const char* kCantReach = "Wahan se nahi pahunch sakte. Ghoom ke jaao.";
  struct Case {
    const char* what;
    // Chooses which of the pump's two anchors gets the walls. The other one stays reachable, so
    // one case fails early in the script and the other late.
    bool blockSpout;  // else the handle is walled in
    const char* toast;
  };
  const Case cases[] = {
      {"handle walled in", false, HandPumpStation::DoneToast},
      {"spout walled in", true, kCantReach},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load("SirsautBazaar");
    auto* pump = eng::SceneManager::Current().FindObjectOfType<HandPumpStation>();
    Interactable* spot = Spot("HandPumpUse");
    ASSERT_NE(pump, nullptr);
    ASSERT_NE(spot, nullptr);
    const Vec3 at = (c.blockSpout ? pump->drinkAnchor : pump->pumpAnchor)->transform().position();
    // Four walls round the anchor, 0.3 m out: nothing reaches it.
    for (int i = 0; i < 4; ++i) {
      SceneObject* wall = eng::SceneManager::Current().CreateObject("TestWall");
      // The first two walls stand at the sides in x and run along z, the other two the other way
      // round. A length of 0.7 m is more than the 0.65 m over the outer faces, so the corners are
      // closed.
      const float sx = i < 2 ? 0.05f : 0.7f, sz = i < 2 ? 0.7f : 0.05f;
      const Vec3 off = i < 2 ? Vec3(i == 0 ? -0.3f : 0.3f, 0.0f, 0.0f) : Vec3(0.0f, 0.0f, i == 2 ? -0.3f : 0.3f);
      // Raised by half its 2 m height, so the wall starts at the anchor's level and can't be
      // passed below.
      wall->transform().SetLocalPosition(at + off + Vec3(0.0f, 1.0f, 0.0f));
      wall->AddComponent<eng::BoxCollider>(Vec3(0.0f), Vec3(sx, 2.0f, sz));
    }
    Place(spot->transform().position() + Vec3(0.0f, 0.0f, 2.0f), 180.0f);
    eng::Log::Clear();
    pump->Use(player, spot);
    std::vector<std::string> shown;
    // Waits for the pump and the player both, because the player may still be busy when the pump
    // is already idle. 30 s is the limit.
    for (int i = 0; i < 30 * 30 && (pump->stage() != HandPumpStation::Stage::Idle || player->Busy()); ++i) {
      Step(1, kDt);
      // Notes a toast when the text changes, so one that stays up for many frames appears once and
      // repeats can be counted.
      if (shown.empty() || shown.back() != ToastText()) shown.push_back(ToastText());
    }
    ASSERT_EQ(pump->stage(), HandPumpStation::Stage::Idle);
    // One more second for a late toast that would wrongly replace the last one.
    RunFor(1.0f);
    EXPECT_EQ(ToastText(), c.toast);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), HandPumpStation::DoneToast), c.blockSpout ? 0 : 1);
    // Just one anchor is walled in, so one failed walk is logged in either case.
    EXPECT_EQ(eng::Log::Count("[CantReach]"), 1);
    EXPECT_FALSE(spot->occupied);
    EXPECT_FALSE(player->Busy());
    EXPECT_FLOAT_EQ(player->cameraSide, 1.0f);
  }
}

// The follow camera through a whole use of the pump: it swings round for the
// front view while the player drinks bent over the spout, but never into the
// player's head or capsule, however close the pump's head stands.
TEST_F(ScriptedTest, CameraKeepsClearOfThePlayerThroughThePump) {
  Load("SirsautBazaar");
  auto* pump = eng::SceneManager::Current().FindObjectOfType<HandPumpStation>();
  auto* cam = eng::SceneManager::Current().FindObjectOfType<FollowCamera>();
  Interactable* spot = Spot("HandPumpUse");
  ASSERT_NE(pump, nullptr);
  ASSERT_NE(cam, nullptr);
  ASSERT_NE(spot, nullptr);
  Place(spot->transform().position(), Yaw(spot->object()));
  pump->Use(player, spot);
  eng::Transform* head = player->animator->GetBoneTransform(eng::HumanBone::Head);
  ASSERT_NE(head, nullptr);
  const float r = player->cc->radius(), tall = player->cc->height();
  float nearestHead = 1e9f, nearestAxis = 1e9f, swungFrom = -1.0f, swungTo = 0.0f;
  bool drank = false;
  // The pump is idle before its use as well as after it, so idle ends the loop only once drinking
  // has been seen.
  for (int i = 0; i < 30 * 20 && !(drank && pump->stage() == HandPumpStation::Stage::Idle); ++i) {
    Step(1, kDt);
    const Vec3 c = cam->transform().position();
    const Vec3 f = Feet();
    nearestHead = std::min(nearestHead, eng::Length(c - head->position()));
    // The point on the capsule's axis closest to the camera. The axis runs between the centres of
    // the two round ends, which lie one radius in from the feet and from the top.
    const Vec3 onAxis(f.x, std::clamp(c.y, f.y + r, f.y + tall - r), f.z);
    nearestAxis = std::min(nearestAxis, eng::Length(c - onAxis));
    if (pump->stage() == HandPumpStation::Stage::Drinking) {
      drank = true;
      if (swungFrom < 0.0f) swungFrom = cam->yaw;
      swungTo = cam->yaw;
    }
  }
  // If the player never drank, the camera never had to swing, and the distances below would prove
  // little.
  ASSERT_TRUE(drank);
  EXPECT_GT(std::fabs(eng::DeltaAngle(swungFrom, swungTo)), 45.0f);  // it did swing round
  // Measured from the axis, so the radius is added: the camera stays at least 0.3 m off the
  // capsule's surface.
  EXPECT_GT(nearestAxis, r + 0.3f);
  EXPECT_GT(nearestHead, 0.9f);
}

// ---------------------------------------------------------------- ladder

TEST_F(ScriptedTest, LadderTakesThePlayerUpAndDownBehindAFade) {
  struct Case {
    const char* spot;
    const char* to;
    // Movement keys held during the climb must neither break it off nor shift the place of
    // arrival.
    bool walking;  // the player holds W all the way
  };
  const Case cases[] = {
      {"TankiLadderUp", "LadderTop", false},
      {"TankiLadderDown", "LadderBottom", false},
      {"TankiLadderUp", "LadderTop", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spot) + (c.walking ? " walking" : ""));
    Load("Kirnauli");
    Interactable* spot = Spot(c.spot);
    ASSERT_NE(spot, nullptr);
    auto* ladder = spot->object().GetComponent<Ladder>();
    ASSERT_NE(ladder, nullptr);
    ASSERT_TRUE(ladder->to);
    EXPECT_EQ(ladder->to->name(), c.to);
    // Read before the use, as the goal the arrival is compared with.
    const Vec3 target = ladder->to->transform().position();
    const Vec3 fwd = ladder->to->transform().forward();

    Place(spot->transform().position(), Yaw(spot->object()));
    if (c.walking) eng::Input::SetKey(eng::Key::W, true);
    ladder->Use(player, spot);
    EXPECT_TRUE(spot->occupied);
    Hud* hud = Hud::Get();
    using Stage = Ladder::Stage;
    float fadeStart = -1, warpAt = -1, freeAt = -1;
    float blackFrom = -1, blackTo = -1;
    Vec3 arrived(0.0f);
    Vec3 arrivedFwd(0.0f);
    for (int i = 0; i < 30 * 10 && freeAt < 0.0f; ++i) {
      Step(1, kDt);
      const float now = eng::Time::time();
      if (ladder->stage() == Stage::FadeOut && fadeStart < 0) fadeStart = now;
      // Caught in the first frame of the stage, because a walking player leaves the spot soon
      // after.
      if (ladder->stage() == Stage::Warp && warpAt < 0) {
        warpAt = now;
        arrived = Feet();
        arrivedFwd = player->transform().forward();
      }
      // Takes the first and the last fully black frame, which gives the length of the black phase
      // without relying on the ladder's own stages.
      if (hud->fader->color.a > 0.999f) {
        if (blackFrom < 0) blackFrom = now;
        blackTo = now;
      }
      if (!spot->occupied) freeAt = now;
    }
    eng::Input::SetKey(eng::Key::W, false);
    ASSERT_GT(fadeStart, 0.0f);
    ASSERT_GT(warpAt, 0.0f);
    ASSERT_GT(freeAt, 0.0f);
    EXPECT_LT(Flat(arrived - target), 0.02f);
    EXPECT_NEAR(arrived.y, target.y, 0.05f);
    EXPECT_LT(eng::Angle(arrivedFwd, fwd), 0.5f);
    EXPECT_NEAR(warpAt - fadeStart, 0.35f, 1.5f * kDt);
    EXPECT_NEAR(blackTo - blackFrom, 0.25f, 1.5f * kDt);
    // The parts add up: 0.35 s to black, 0.25 s of black and 0.35 s back to clear make 0.95 s. The
    // spot is freed only at the end of them, when the fader is clear again.
    EXPECT_NEAR(freeAt - fadeStart, 0.95f, 2.5f * kDt);
    EXPECT_NEAR(hud->fader->color.a, 0.0f, 1e-3f);
    EXPECT_FALSE(player->Busy());
    // Still at the far end (a walking player walks on from there; the foot
    // of the ladder stands close enough to the gallery's guard wall that the
    // capsule settles a little away from it).
    RunFor(0.3f, kDt);
    // With the key held the player has had time to walk on, hence the wider limit of 1.5 m. The
    // height is still held to 0.1 m, so a fall from the top would fail.
    EXPECT_LT(Flat(Feet() - target), c.walking ? 1.5f : 0.3f);
    EXPECT_NEAR(Feet().y, target.y, 0.1f);
  }
}

// ---------------------------------------------------------------- vendors

TEST_F(ScriptedTest, VendorsStandAtTheirHeightAndTurnToTheirCustomer) {
  struct Case {
    const char* scene;
    const char* name;
    float height;
  };
  for (const Case c : {Case{"SirsautBazaar", "Chaiwala", 1.63f}, Case{"Kirnauli", "Dukandar", 1.66f}}) {
    SCOPED_TRACE(c.name);
    Load(c.scene);
    Npc* npc = nullptr;
    for (Npc* n : eng::SceneManager::Current().FindObjectsOfType<Npc>())
      if (n->object().name() == c.name) npc = n;
    ASSERT_NE(npc, nullptr);
    ASSERT_TRUE(npc->animator);
    EXPECT_FLOAT_EQ(npc->targetHeight, c.height);
    eng::Transform* head = npc->animator->GetBoneTransform(eng::HumanBone::Head);
    ASSERT_NE(head, nullptr);
    const float scaleY = npc->animator->transform().lossyScale().y;
    // The head bone lies below the top of the head, so 0.11 m of the model's own measure is added,
    // scaled like the model. Bone height plus that has to give the vendor's full height.
    EXPECT_NEAR(head->position().y - npc->transform().position().y + 0.11f * scaleY, c.height, 0.01f);

    // A buyer right behind him.
    const Vec3 at = npc->transform().position();
    const Vec3 rest = npc->transform().forward();
    SceneObject* buyer = eng::SceneManager::Current().CreateObject("Buyer");
    // Exactly opposite to the way he faces at rest, the longest turn he can be asked to make.
    buyer->transform().SetPosition(at - rest * 1.5f);
    npc->Serve(buyer, 3.0f);
    // A copy, since the toast on the screen may change while the checks run.
    const std::string said = ToastText();
    EXPECT_NE(std::find(npc->lines.begin(), npc->lines.end(), said), npc->lines.end());
    // Halfway through the 3 s of talk: he has finished turning and is still talking.
    RunFor(1.5f, kDt);
    EXPECT_LT(eng::Angle(npc->transform().forward(), -rest), 2.0f);
    EXPECT_TRUE(npc->animator->GetBool(Npc::TalkId));
    // Five seconds since the sale, so two are left after the talk for turning back.
    RunFor(3.5f, kDt);  // the talk is over: back to the way he was placed
    EXPECT_FALSE(npc->animator->GetBool(Npc::TalkId));
    EXPECT_LT(eng::Angle(npc->transform().forward(), rest), 1.0f);

    // A customer straight above gives no direction: he keeps facing his rest.
    buyer->transform().SetPosition(at + Vec3(0.05f, 2.0f, 0.05f));
    npc->Serve(buyer, 3.0f);
    RunFor(1.0f, kDt);
    // The buyer is about 7 cm off in the flat, too little to take a direction from. Turning
    // towards it would swing him 45 degrees off the world axes.
    EXPECT_LT(eng::Angle(npc->transform().forward(), rest), 0.5f);
  }
}

// ---------------------------------------------------------------- chai

TEST_F(ScriptedTest, ChaiCupRisesFromTheChestToTheMouth) {
  Load("SirsautBazaar");
  Interactable* sale = Spot("ChaiCart");
  ASSERT_NE(sale, nullptr);
  ASSERT_TRUE(sale->handProp);
  eng::Animator* a = player->animator.get();
  ASSERT_NE(a, nullptr);
  eng::Transform* leftHand = a->GetBoneTransform(eng::HumanBone::LeftHand);
  eng::Transform* head = a->GetBoneTransform(eng::HumanBone::Head);
  ASSERT_NE(leftHand, nullptr);
  ASSERT_NE(head, nullptr);
  Place(sale->transform().position(), Yaw(sale->object()));
  bool done = false;
  // Starts the drink with the cart's own values but without the interactor, so no money or prompt
  // takes part. The callback reports the end.
  player->Perform(Action::EatDrink, sale->AnchorOrSelf(), sale->duration, sale->handProp, sale->handPropHeight,
                  [&] { done = true; });
  for (int i = 0; i < 300 && !player->Arrived(); ++i) Step(1, kDt);
  ASSERT_TRUE(player->Arrived());
  ASSERT_TRUE(player->hands.held);
  // Belongs to the player's hands and is gone once the drink ends, so it must not be used after
  // the last loop.
  SceneObject* cup = player->hands.held.get();
  EXPECT_EQ(&cup->parent()->transform(), leftHand);
  EXPECT_NE(cup->GetComponent<KeepUpright>(), nullptr);

  // The rim's distance from the mouth, as the hand IK and the correction see them.
  auto rimToMouth = [&] {
    // The player's facing without its vertical part, so that a tilt doesn't move the rim or the
    // mouth up or down.
    const Vec3 f = eng::Normalized(Vec3(player->transform().forward().x, 0.0f, player->transform().forward().z));
    const eng::Bounds b = PropSet::Bounds(cup);
    // Starts at the middle of the cup's top and goes half its depth back towards the face: the
    // edge the player drinks from.
    const Vec3 rim = b.center + Vec3(0.0f, b.extents.y, 0.0f) - f * b.extents.z;
    // An estimate from the head bone: 13 cm forward and 3 cm up.
    const Vec3 mouth = head->position() + f * 0.13f + Vec3(0.0f, 0.03f, 0.0f);
    return eng::Length(rim - mouth);
  };
  Step(1, kDt);
  const float startHeight = PropSet::Bounds(cup).center.y;
  const float startGap = rimToMouth();
  while (player->hands.drinkTime < 1.0f && player->Arrived()) Step(1, kDt);
  // The cup has to start well away from the mouth, or the small gap on the next line would not
  // show that it was raised.
  EXPECT_GT(startGap, 0.15f);
  EXPECT_LT(rimToMouth(), 0.03f);
  EXPECT_GT(PropSet::Bounds(cup).center.y, startHeight + 0.1f);
  EXPECT_FLOAT_EQ(player->hands.drinkWeight, 1.0f);
  EXPECT_EQ(a->GetInteger("Action"), 0);  // the drink is posed by the IK, not a clip
  // The drink goes on for the rest of its time; up to 10 s are allowed for it.
  for (int i = 0; i < 300 && !done; ++i) Step(1, kDt);
  EXPECT_TRUE(done);
  EXPECT_FALSE(player->hands.held);
}

}  // namespace
}  // namespace tavro::test


