// The follow camera behind the player in the real bazaar street: start from
// the player's heading, the pitch limits of every look step, the distance
// switches and zoom, the clearance pull-in and ease-out, and the cursor.
#include <cmath>

#include "engine/core/time.h"
#include "tests/game/player/player_fixture.h"

namespace tavro::test {
namespace {

using eng::Vec3;

// Distance from the orbit pivot to the camera, m.
float CameraDistance(const FollowCamera& c) {
  const Vec3 pivot = c.target->transform().position() + Vec3(0.0f, c.height, 0.0f);
  return eng::Length(c.transform().position() - pivot);
}

TEST_F(BazaarTest, CameraStartsBehindThePlayerLookingTheSameWay) {
  LoadBazaar();
  Step();
  EXPECT_FLOAT_EQ(cam->yaw, 90.0f);
  EXPECT_EQ(cam->player.get(), player);
  EXPECT_FALSE(eng::Input::cursorLocked());  // headless: the cursor is left alone
  // 3.4 m behind and above the pivot, facing east and down by the pitch.
  EXPECT_NEAR(CameraDistance(*cam), 3.4f, 1e-3f);
  const Vec3 f = cam->transform().forward();
  EXPECT_NEAR(f.x, std::cos(12.0f * eng::kDeg2Rad), 1e-3f);
  EXPECT_NEAR(f.y, -std::sin(12.0f * eng::kDeg2Rad), 1e-3f);
  EXPECT_LT(cam->transform().position().x, player->transform().position().x);
}

TEST_F(BazaarTest, CameraPitchStaysWithinItsLimits) {
  // "-campitch 80" stands until a look step clamps it.
  LoadBazaar({"-campitch", "80"});
  RunFor(0.5f);
  EXPECT_FLOAT_EQ(cam->pitch, 80.0f);

  // The mouse (cursor captured) clamps at both ends.
  eng::Input::SetCursorLocked(true);
  eng::Input::AddMouseDelta(eng::Vec2(0.0f, 2000.0f));  // up: the camera drops below the pivot
  Step();
  EXPECT_FLOAT_EQ(cam->pitch, FollowCamera::MinPitch);
  EXPECT_FLOAT_EQ(cam->lastLook, eng::Time::time());
  eng::Input::AddMouseDelta(eng::Vec2(100.0f, -2000.0f));
  Step();
  EXPECT_FLOAT_EQ(cam->pitch, FollowCamera::MaxPitch);
  EXPECT_NEAR(cam->yaw, 90.0f + 12.0f, 1e-3f);

  // With a gamepad connected the right stick clamps from the first frame, at
  // rest too, and does not count as a look.
  eng::Input::SetCursorLocked(false);
  LoadBazaar({"-campitch", "80"});
  eng::Input::SetGamepad(true);
  Step();
  EXPECT_FLOAT_EQ(cam->pitch, FollowCamera::MaxPitch);
  eng::Input::SetStick(true, eng::Vec2(0.0f, -1.0f));
  RunFor(1.0f);
  EXPECT_FLOAT_EQ(cam->pitch, FollowCamera::MaxPitch);
  EXPECT_FLOAT_EQ(cam->lastLook, -10.0f);
  eng::Input::SetStick(true, eng::Vec2(0.0f, 1.0f));
  RunFor(1.0f);
  EXPECT_FLOAT_EQ(cam->pitch, FollowCamera::MinPitch);
}

TEST_F(BazaarTest, CameraDistanceSwitchAndZoom) {
  struct Case {
    const char* camdist;
    float distance, maxDistance;
  };
  for (Case c : {Case{"20", 20.0f, 20.0f}, Case{"5", 5.0f, 12.0f}, Case{"far", 3.4f, 12.0f}}) {
    SCOPED_TRACE(c.camdist);
    LoadBazaar({"-camdist", c.camdist});
    Step();
    EXPECT_FLOAT_EQ(cam->distance, c.distance);
    EXPECT_FLOAT_EQ(cam->maxDistance, c.maxDistance);
    EXPECT_FLOAT_EQ(cam->currentDistance, c.distance);
    // The wheel zooms between the limits (1.2 m per notch).
    eng::Input::SetCursorLocked(true);
    for (int i = 0; i < 30; ++i) {
      eng::Input::AddMouseScroll(-120.0f);
      Step();
    }
    EXPECT_FLOAT_EQ(cam->distance, c.maxDistance);
    for (int i = 0; i < 30; ++i) {
      eng::Input::AddMouseScroll(120.0f);
      Step();
    }
    EXPECT_FLOAT_EQ(cam->distance, cam->minDistance);
    eng::Input::SetCursorLocked(false);
  }
}

TEST_F(BazaarTest, CameraSnapsInFrontOfAWallAndEasesBackOut) {
  LoadBazaar({"-campitch", "0"});
  const Vec3 feet = player->transform().position();
  // A wall whose face stands 2.25 m behind the pivot: the 0.25 m sphere meets
  // it after 2 m, so the camera stops 1.9 m from the pivot.
  eng::SceneObject* wall = Box(feet + Vec3(-2.25f - 0.1f, 2.0f, 0.0f), Vec3(0.2f, 4.0f, 6.0f));
  Step();
  EXPECT_NEAR(cam->currentDistance, 1.9f, 0.01f);
  EXPECT_NEAR(CameraDistance(*cam), 1.9f, 0.01f);

  // Gone: out again at rate 4 per second, never jumping.
  wall->SetActive(false);
  float last = cam->currentDistance;
  const float dt = 1.0f / 30.0f;
  Step(1, dt);
  EXPECT_NEAR(cam->currentDistance, 1.9f + (3.4f - 1.9f) * (1.0f - std::exp(-4.0f * dt)), 0.01f);
  for (int i = 0; i < 60; ++i) {
    last = cam->currentDistance;
    Step(1, dt);
    EXPECT_GE(cam->currentDistance, last);
  }
  EXPECT_NEAR(cam->currentDistance, 3.4f, 0.01f);

  // A wall right behind the pivot: never closer than 0.6 m.
  wall->transform().SetLocalPosition(feet + Vec3(-0.45f, 2.0f, 0.0f));
  wall->SetActive(true);
  Step();
  EXPECT_FLOAT_EQ(cam->currentDistance, 0.6f);
}

// A player seated at an open-ended action (set up by hand here: the spot,
// the Act phase) is shown from the front once the mouse has rested a second.
TEST_F(BazaarTest, CameraSwingsToTheFrontOfASeatedPlayer) {
  struct Case {
    const char* camside;  // nullptr: the player's own side
    float side;
  };
  for (Case c : {Case{nullptr, 1.0f}, Case{"-2.5", -2.5f}}) {
    SCOPED_TRACE(c.side);
    if (c.camside) LoadBazaar({"-camside", c.camside});
    else LoadBazaar();
    eng::SceneObject* seat = eng::SceneManager::Current().CreateObject("Seat");
    player->performance.emplace();
    player->performance->anchor = seat;
    player->performance->phase = PerformPhase::Act;
    player->performance->openEnded = true;
    player->performance->actRot = player->transform().rotation();  // seated facing the way the player stands
    Step();
    if (c.camside) player->cameraSide = 7.0f;  // locked: the copy taken at start counts
    RunFor(4.0f);
    const float goal = 90.0f + 180.0f + c.side * 35.0f;
    EXPECT_NEAR(eng::DeltaAngle(cam->yaw, goal), 0.0f, 0.5f);
    EXPECT_NEAR(cam->pitch, 8.0f, 0.05f);
    EXPECT_NEAR(cam->currentDistance, 2.8f, 0.02f);
    EXPECT_FLOAT_EQ(cam->distance, 3.4f);  // the wanted distance is left alone
    const Vec3 pivot = player->transform().position() + Vec3(0.0f, cam->height - 0.45f, 0.0f);
    EXPECT_NEAR(eng::Length(cam->transform().position() - pivot), cam->currentDistance, 0.01f);
  }

  // A mouse look holds the swing off for a second; the right stick does not.
  eng::Input::SetCursorLocked(true);
  eng::Input::AddMouseDelta(eng::Vec2(200.0f, 0.0f));
  Step();
  const float looked = cam->yaw;
  RunFor(0.8f);
  EXPECT_FLOAT_EQ(cam->yaw, looked);
  RunFor(0.5f);
  EXPECT_NE(cam->yaw, looked);
  eng::Input::SetGamepad(true);
  eng::Input::SetStick(true, eng::Vec2(1.0f, 0.0f));
  Step();
  const float lastLook = cam->lastLook;
  const float before = cam->yaw;
  const float dt = 1.0f / 30.0f;
  Step(1, dt);
  const float turned = before + 140.0f * dt;
  const float goal = 90.0f + 180.0f - 2.5f * 35.0f;
  EXPECT_NEAR(cam->yaw, turned + eng::Smooth(2.2f, dt) * eng::DeltaAngle(turned, goal), 1e-3f);
  EXPECT_FLOAT_EQ(cam->lastLook, lastLook);
}

TEST_F(BazaarTest, EscapeFreesTheCursorAndAClickTakesItBack) {
  LoadBazaar();
  eng::Input::SetCursorLocked(true);
  eng::Input::SetCursorVisible(false);
  Tap(eng::Key::Escape);
  EXPECT_FALSE(eng::Input::cursorLocked());
  EXPECT_TRUE(eng::Input::cursorVisible());
  eng::Input::SetMouseButton(eng::MouseButton::Left, true);
  Step();
  eng::Input::SetMouseButton(eng::MouseButton::Left, false);
  EXPECT_TRUE(eng::Input::cursorLocked());
  EXPECT_FALSE(eng::Input::cursorVisible());
}

}  // namespace
}  // namespace tavro::test
