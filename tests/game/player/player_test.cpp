// The player in the real bazaar street: movement, blocking, push-off from
// blockers, the animator's parameters, the scripted switches and the model's
// scaling, driven by injected input.
#include <cmath>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/physics/character_controller.h"
#include "tests/game/player/player_fixture.h"

namespace tavro::test {
namespace {

using eng::Key;
using eng::Vec3;

// These tests load a scene, inject keys, step frames, and then read the controller's and
// animator's own state rather than any rendered result. Keys stay held until a test releases them,
// and a change counts only from the next stepped frame, so a step or timed run must come between
// setting a key and checking its effect. Tests that loop over cases reload the bazaar each time,
// so no speed or position carries over. The last two tests build small scenes of their own instead
// of the street.
float Flat(Vec3 v) { return std::sqrt(v.x * v.x + v.z * v.z); }

TEST_F(BazaarTest, StandsAtTheWestEndFacingEastAndScalesItsModel) {
  LoadBazaar();
  RunFor(1.0f);
  EXPECT_NEAR(Feet().x, -88.0f, 0.05f);
  EXPECT_NEAR(Feet().z, 0.0f, 0.05f);
  EXPECT_NEAR(Feet().y, 0.0f, 0.1f);  // settled onto the road
  EXPECT_NEAR(player->transform().eulerAngles().y, 90.0f, 0.5f);
  EXPECT_TRUE(player->Grounded());

  ASSERT_TRUE(player->animator);
  EXPECT_NE(player->animator->object().GetComponent<IKRelay>(), nullptr);
  EXPECT_EQ(eng::Log::Count("[PlayerController] model height "), 1);
  EXPECT_TRUE(eng::Log::Contains("to 1.68 m"));
  // The head bone now stands targetHeight - 0.11 m (scaled) above the feet.
  eng::Transform* head = player->animator->GetBoneTransform(eng::HumanBone::Head);
  ASSERT_NE(head, nullptr);
  const float scaleY = player->animator->transform().lossyScale().y;
  EXPECT_NEAR(head->position().y - Feet().y + 0.11f * scaleY, 1.68f, 0.03f);
}

// From its first frame the player stands: at 30 frames a second and at three,
// in the first scene of a run and in one loaded later.
TEST_F(BazaarTest, StandsFromTheFirstFrame) {
  for (const float dt : {1.0f / 30.0f, 0.333f}) {
    for (const bool later : {false, true}) {
      SCOPED_TRACE(std::to_string(dt) + (later ? ", a later scene" : ", the first scene"));
      if (later) {
        LoadBazaar();
        RunFor(2.0f, dt);
      }
      LoadBazaar();
      int airborne = 0;
      for (int i = 0; i < 10; ++i) {
        Step(1, dt);
        EXPECT_TRUE(player->animator->GetBool("Grounded"));
        airborne += player->animator->GetCurrentAnimatorStateInfo(0).IsName("Airborne");
      }
      EXPECT_EQ(airborne, 0);
    }
  }
}

TEST_F(BazaarTest, DiagonalIsNoFasterThanStraight) {
  struct Case {
    const char* name;
    std::initializer_list<Key> keys;
    Vec3 direction;  // camera faces east: W east, D south
  };
  // On a diagonal each axis gets 0.7071, because 0.7071 squared twice adds up to 1, so the
  // expected direction keeps unit length.
  const Case cases[] = {
      {"W", {Key::W}, Vec3(1, 0, 0)},
      {"W+D", {Key::W, Key::D}, Vec3(0.7071f, 0, -0.7071f)},
      {"Up+Left", {Key::Up, Key::Left}, Vec3(0.7071f, 0, 0.7071f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadBazaar();
    RunFor(0.5f);
    Keys(c.keys, true);
    RunFor(1.0f);  // up to speed
    const Vec3 start = Feet();
    RunFor(1.0f);
    EXPECT_NEAR(player->Speed(), player->settings.walkSpeed, 0.02f);
    const Vec3 moved = Feet() - start;
    EXPECT_NEAR(moved.x / Flat(moved), c.direction.x, 0.01f);
    EXPECT_NEAR(moved.z / Flat(moved), c.direction.z, 0.01f);
    // The window lasts 1 s, so the distance in metres equals the speed. Adding the two key
    // directions without normalising would cover about 1.41 times as much.
    EXPECT_NEAR(Flat(moved), player->settings.walkSpeed * 1.0f, 0.02f);
    // The model turns to face the way it goes.
    EXPECT_LT(eng::Angle(player->transform().forward(), c.direction), 1.0f);
    Keys(c.keys, false);
  }
}

TEST_F(BazaarTest, RunningIntoAWallDropsTheSpeedAndStopsWithoutASlide) {
  LoadBazaar();
  RunFor(0.5f);
  Box(Feet() + Vec3(1.5f, 1.5f, 0.0f), Vec3(0.4f, 3.0f, 6.0f));
  Keys({Key::W, Key::LeftShift}, true);
  RunFor(1.0f);
  EXPECT_LT(player->Speed(), 0.3f);  // planned 15 m/s, measured next to nothing
  EXPECT_LT(Flat(player->locomotion.velocity), 0.3f);  // the stored speed is the actual one
  EXPECT_LT(Feet().x, -88.0f + 1.5f - 0.2f - 0.27f);
  Keys({Key::W, Key::LeftShift}, false);
  Step();
  const Vec3 released = Feet();
  RunFor(1.0f);
  EXPECT_LT(Flat(Feet() - released), 0.02f);
}

TEST_F(BazaarTest, ContactLogIsWrittenOneFrameInTen) {
  LoadBazaar();
  RunFor(0.5f);
  // The near face is 0.4 m ahead, only 0.12 m beyond the capsule's 0.28 m radius, so contact
  // starts soon after W goes down.
  eng::SceneObject* wall = Box(Feet() + Vec3(0.6f, 1.5f, 0.0f), Vec3(0.4f, 3.0f, 6.0f));
  wall->SetName("Wall");
  // This flag is static and outlives the scene, so it has to be switched off again below or later
  // tests would log contacts too.
  PlayerController::logHits = true;
  Keys({Key::W}, true);
  int loggedFrames = 0;
  for (int i = 0; i < 40; ++i) {
    const int before = eng::Log::Count("[Hit] ");
    Step();
    // One frame can log several contacts, such as the wall and the ground, so the test counts
    // frames in which the total grew, not lines.
    if (eng::Log::Count("[Hit] ") > before) {
      ++loggedFrames;
      EXPECT_EQ(eng::Time::frameCount() % 10, 0);
    }
  }
  PlayerController::logHits = false;
  // Any 40 consecutive frames hold exactly four multiples of ten. The lower bound of three allows
  // for one of them passing without a logged contact.
  EXPECT_GE(loggedFrames, 3);
  EXPECT_LE(loggedFrames, 4);
  EXPECT_TRUE(eng::Log::Contains("[Hit] Wall layer 0 normal (-1.00, 0.00, 0.00) parent "));
  EXPECT_TRUE(eng::Log::Contains("[Hit] Ground layer 0 normal (0.00, 1.00, 0.00) parent Static"));
}

TEST_F(BazaarTest, StandingOnABlockerPushesOffButARoofNeverDoes) {
  struct Case {
    int layer;
    bool pushes;
  };
  for (Case c : {Case{6, true}, Case{0, false}}) {
    SCOPED_TRACE(c.layer);
    LoadBazaar();
    // A bench seat (or a flat roof) under the player, its centre 0.3 m west.
    const Vec3 at = Feet();
    Box(at + Vec3(-0.3f, 0.2f, 0.0f), Vec3(1.6f, 0.4f, 0.8f), c.layer);
    player->transform().SetPosition(at + Vec3(0.0f, 0.45f, 0.0f));
    Step(3);
    if (!c.pushes) {
      RunFor(1.0f);
      EXPECT_EQ(player->locomotion.slideOffUntil, 0.0f);
      EXPECT_NEAR(Feet().x, at.x, 0.01f);
      continue;
    }
    ASSERT_GT(player->locomotion.slideOffUntil, eng::Time::time());
    EXPECT_NEAR(player->locomotion.slideOffUntil - eng::Time::time(), 0.3f, 0.07f);
    EXPECT_NEAR(player->locomotion.slideOff.x, 2.4f, 1e-4f);  // away from the bench's centre
    EXPECT_NEAR(player->locomotion.slideOff.z, 0.0f, 1e-4f);
    // Jumping and steering are ignored while sliding off.
    Keys({Key::S}, true);
    Tap(Key::Space);
    EXPECT_LE(player->locomotion.velocity.y, 0.0f);
    EXPECT_NEAR(player->locomotion.velocity.x, 2.4f, 0.3f);
    Keys({Key::S}, false);
  }
}

TEST_F(BazaarTest, DigitKeysShowActions) {
  LoadBazaar();
  RunFor(0.5f);
  eng::Animator* a = player->animator.get();
  ASSERT_NE(a, nullptr);

  // 7 is a one-shot of 0.5 s.
  Tap(Key::Alpha7);
  Step();
  EXPECT_EQ(a->GetInteger("Action"), 7);
  EXPECT_FLOAT_EQ(a->speed, 1.0f);
  // This check falls about 0.3 s in, inside the 0.5 s one-shot; the next falls at about 0.6 s,
  // after it has ended.
  RunFor(0.3f);
  EXPECT_EQ(a->GetInteger("Action"), 7);
  RunFor(0.3f);
  EXPECT_EQ(a->GetInteger("Action"), 0);

  // 3 stays until the player moves; the highest digit pressed wins.
  eng::Input::SetKey(Key::Alpha2, true);
  // Both keys go down before the same step, so a single frame sees them together and has to
  // choose.
  eng::Input::SetKey(Key::Alpha3, true);
  Step();
  Keys({Key::Alpha2, Key::Alpha3}, false);
  RunFor(2.0f);
  EXPECT_EQ(a->GetInteger("Action"), 3);
  Tap(Key::W);
  EXPECT_EQ(a->GetInteger("Action"), 0);
  EXPECT_EQ(player->action, Action::None);
}

TEST_F(BazaarTest, SneakingShowsWalkSpeedAndStillnessIsNotSneaking) {
  LoadBazaar();
  RunFor(0.5f);
  eng::Animator* a = player->animator.get();
  ASSERT_NE(a, nullptr);
  Tap(Key::C);
  EXPECT_TRUE(player->locomotion.sneaking);
  Keys({Key::W}, true);
  RunFor(2.0f);
  EXPECT_NEAR(player->Speed(), player->settings.sneakSpeed, 0.02f);
  EXPECT_NEAR(a->GetFloat("Speed"), 1.6f, 0.03f);
  EXPECT_TRUE(a->GetBool("Sneak"));
  Keys({Key::W}, false);
  RunFor(1.0f);
  EXPECT_TRUE(player->locomotion.sneaking);
  EXPECT_FALSE(a->GetBool("Sneak"));
  Tap(Key::C);
  EXPECT_FALSE(player->locomotion.sneaking);
}

TEST_F(BazaarTest, PlaybackSpeedFollowsTheRunningSpeed) {
  struct Case {
    float runSpeed;
    float playback;
  };
  // The expected values fit speed / 5.5 held between 1 and 2.2: 15 gives 2.73, cut to 2.2; 11
  // gives 2.0; 5 gives 0.91, raised to 1.
  for (Case c : {Case{15.0f, 2.2f}, Case{11.0f, 2.0f}, Case{5.0f, 1.0f}}) {
    SCOPED_TRACE(c.runSpeed);
    LoadBazaar();
    // Each load creates a new player, so the setting has to be changed after loading and before
    // the run starts.
    player->settings.runSpeed = c.runSpeed;
    RunFor(0.3f);
    Keys({Key::W, Key::LeftShift}, true);
    RunFor(1.5f);
    EXPECT_NEAR(player->Speed(), c.runSpeed, 0.05f);
    EXPECT_NEAR(player->animator->speed, c.playback, 0.01f);
    EXPECT_TRUE(player->animator->GetBool("Grounded"));
    Keys({Key::W, Key::LeftShift}, false);
  }
}

TEST_F(BazaarTest, AutoJumpJumpsOnceAtItsTimeAndNotInTheAir) {
  LoadBazaar({"-autojump", "3"});
  RunFor(0.5f);
  const float ground = Feet().y;
  int jumps = 0;
  float jumpedAt = -1.0f;
  float peak = ground;
  bool pressed = false;
  while (eng::Time::timeSinceLevelLoad() < 5.0f) {
    const bool before = !player->locomotion.lastGrounded;
    Step();
    if (!before && !player->locomotion.lastGrounded) {
      ++jumps;
      jumpedAt = eng::Time::timeSinceLevelLoad();
    }
    peak = std::max(peak, Feet().y);
    // Space pressed right after take-off, while "Grounded" still reads true,
    // does nothing.
    eng::Input::SetKey(Key::Space, jumps == 1 && !pressed);
    if (jumps == 1) pressed = true;
  }
  EXPECT_EQ(jumps, 1);
  EXPECT_GT(jumpedAt, 3.0f);
  EXPECT_LT(jumpedAt, 3.0f + 0.04f);
  EXPECT_FALSE(player->scripted.jumpAt);  // spent
  EXPECT_NEAR(peak - ground, 4.6f * 4.6f / (2.0f * 18.0f), 0.12f);  // one jump's height, about 0.59 m
}

TEST_F(BazaarTest, ScriptedWalksAndSwitches) {
  // -autowalk runs ahead until its time; -autowalkat walks for 0.4 s.
  LoadBazaar({"-autowalk", "1", "-autoaction", "5", "-camside", "-2.5", "-autowalkat", "x"});
  EXPECT_EQ(player->action, Action::SitLow);
  EXPECT_TRUE(player->camSideLocked);
  EXPECT_FLOAT_EQ(player->cameraSide, -2.5f);
  EXPECT_FALSE(player->scripted.walkAt);  // "x" does not parse
  RunFor(0.8f);
  EXPECT_GT(player->Speed(), 10.0f);
  EXPECT_EQ(player->action, Action::None);  // moving ends the shown action
  RunFor(1.5f);
  EXPECT_LT(player->Speed(), 0.5f);

  LoadBazaar({"-autowalkat", "1"});
  const Vec3 start = Feet();
  // At 0.9 s the walk has not begun. It runs from about 1.0 to 1.4 s, so the next check, at about
  // 1.5 s, sees the whole of it.
  RunFor(0.9f);
  EXPECT_LT(Flat(Feet() - start), 0.01f);
  RunFor(0.6f);
  const float walked = Feet().x - start.x;
  EXPECT_GT(walked, 0.2f);
  EXPECT_LT(walked, 0.8f);  // walking, not running
  RunFor(1.0f);
  EXPECT_LT(player->Speed(), 0.1f);
}

// A held prop tilted in the hand halves its tilt each frame and keeps its heading.
TEST_F(BazaarTest, KeepUprightHalvesTheTiltEachFrame) {
  // Only LoadBazaar fills the fixture's player and cam, so both stay null here and helpers such as
  // Feet() must not be used.
  LoadScene("Prop", [](eng::Scene& s) {
    eng::SceneObject* cup = s.CreateObject("Cup");
    cup->transform().SetLocalRotation(eng::Euler(40.0f, 30.0f, 10.0f));
    cup->AddComponent<KeepUpright>();
  });
  eng::Transform& t = eng::SceneManager::Current().Find("Cup")->transform();
  const Vec3 up(0.0f, 1.0f, 0.0f);
  const float start = eng::Angle(t.up(), up);
  Step();
  EXPECT_NEAR(eng::Angle(t.up(), up), start * 0.5f, start * 0.1f);
  // Eight halvings in all leave 1/256 of the tilt: about 41 degrees at the start becomes roughly
  // 0.16, under the 0.5 limit.
  Step(7);
  EXPECT_LT(eng::Angle(t.up(), up), 0.5f);
  EXPECT_NEAR(eng::YawOf(t.forward()), 30.0f, 3.0f);
}

// Without an animator the limbs swing: forward and back on the ground, both
// forward in the air.
TEST_F(BazaarTest, FallbackLimbsSwingWithoutAnAnimator) {
  LoadScene("Limbs", [](eng::Scene& s) {
    eng::SceneObject* floor = s.CreateObject("Floor");
    floor->AddComponent<eng::BoxCollider>(Vec3(0.0f, -0.5f, 0.0f), Vec3(40.0f, 1.0f, 40.0f));
    eng::SceneObject* p = s.CreateObject("Player");
    p->transform().SetLocalPosition(Vec3(0.0f, 0.05f, 0.0f));
    auto* cc = p->AddComponent<eng::CharacterController>();
    cc->SetRadius(0.28f);
    cc->SetHeight(1.7f);
    cc->SetCenter(Vec3(0.0f, 0.85f, 0.0f));
    eng::SceneObject* left = s.CreateObject("LeftLeg", p);
    eng::SceneObject* right = s.CreateObject("RightLeg", p);
    auto* pc = p->AddComponent<PlayerController>();
    pc->leftLimbs = {left, nullptr};
    pc->rightLimbs = {right};
  });
  auto* pc = eng::SceneManager::Current().FindObjectOfType<PlayerController>();
  ASSERT_NE(pc, nullptr);
  eng::SceneObject* left = pc->object().Find("LeftLeg");
  eng::SceneObject* right = pc->object().Find("RightLeg");
  Keys({Key::W}, true);
  RunFor(1.0f);
  const float l = eng::SignedAngle(Vec3(0, 0, 1), left->transform().localRotation() * Vec3(0, 0, 1), Vec3(1, 0, 0));
  const float r = eng::SignedAngle(Vec3(0, 0, 1), right->transform().localRotation() * Vec3(0, 0, 1), Vec3(1, 0, 0));
  const float expected = 28.0f * eng::Clamp01(pc->Speed() / 3.0f) * std::sin(pc->locomotion.limbPhase);
  EXPECT_NEAR(l, expected, 0.5f);
  EXPECT_NEAR(r, -expected, 0.5f);
  Keys({Key::W}, false);
  pc->transform().SetPosition(Vec3(0.0f, 3.0f, 0.0f));
  Step(8);
  const float la = eng::SignedAngle(Vec3(0, 0, 1), left->transform().localRotation() * Vec3(0, 0, 1), Vec3(1, 0, 0));
  const float ra = eng::SignedAngle(Vec3(0, 0, 1), right->transform().localRotation() * Vec3(0, 0, 1), Vec3(1, 0, 0));
  EXPECT_NEAR(la, -25.0f, 0.01f);
  EXPECT_NEAR(ra, -25.0f, 0.01f);
}

}  // namespace
}  // namespace tavro::test
