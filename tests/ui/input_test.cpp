// Input devices: one snapshot per frame, edges on exactly one frame, absent devices.
#include <gtest/gtest.h>

#include <SDL.h>

#include "engine/platform/events.h"
#include "engine/platform/input.h"
#include "tests/support/test_support.h"

namespace eng {
namespace {

// Each test feeds in device changes, by SDL events or by the Input setters, and then steps a
// frame, since the getters answer from the state taken at the last Step.
class InputTest : public test::EngineTest {
protected:
  // The base goes first: it resets the scene manager, which would otherwise drop the scene loaded
  // here.
  void SetUp() override {
    EngineTest::SetUp();
    Input::Install();
    Input::Reset();
    LoadScene("input", [](Scene&) {});
  }
  // Fields not set here stay zero, so the key is known by its scancode alone, not by the keysym's
  // layout-dependent sym.
  static SDL_Event KeyEvent(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat ? 1 : 0;
    return e;
  }
};

TEST_F(InputTest, KeyEdgesLastOneFrame) {
  // Events arriving between frames count for the next frame.
  platform::Events::Dispatch(KeyEvent(SDL_SCANCODE_E, true));
  EXPECT_FALSE(Input::GetKey(Key::E));
  Step();
  EXPECT_TRUE(Input::GetKey(Key::E));
  EXPECT_TRUE(Input::GetKeyDown(Key::E));
  platform::Events::Dispatch(KeyEvent(SDL_SCANCODE_E, true, true));  // auto-repeat is not a press
  Step();
  EXPECT_TRUE(Input::GetKey(Key::E));
  EXPECT_FALSE(Input::GetKeyDown(Key::E));
  platform::Events::Dispatch(KeyEvent(SDL_SCANCODE_E, false));
  Step();
  EXPECT_FALSE(Input::GetKey(Key::E));
  EXPECT_TRUE(Input::GetKeyUp(Key::E));
  Step();
  EXPECT_FALSE(Input::GetKeyUp(Key::E));

  // Pressed and released between two frames: the press is still seen once.
  Input::SetKey(Key::F11, true);
  Input::SetKey(Key::F11, false);
  Step();
  // Both edges fall on the same frame while the held state is already up, so code that polls
  // GetKey alone misses such a tap.
  EXPECT_TRUE(Input::GetKeyDown(Key::F11));
  EXPECT_TRUE(Input::GetKeyUp(Key::F11));
  EXPECT_FALSE(Input::GetKey(Key::F11));

  // SDL numbers the digit row 1 to 9 and then 0, so the zero key needs its own check beside
  // Alpha1.
  struct Case { SDL_Scancode sc; Key key; } map[] = {
      {SDL_SCANCODE_1, Key::Alpha1}, {SDL_SCANCODE_0, Key::Alpha0}, {SDL_SCANCODE_LSHIFT, Key::LeftShift},
      {SDL_SCANCODE_RALT, Key::RightAlt}, {SDL_SCANCODE_RETURN, Key::Enter}, {SDL_SCANCODE_F5, Key::F5},
      {SDL_SCANCODE_LGUI, Key::LeftMeta}, {SDL_SCANCODE_LEFT, Key::Left}, {SDL_SCANCODE_Z, Key::Z}};
  for (auto c : map) platform::Events::Dispatch(KeyEvent(c.sc, true));
  Step();
  for (auto c : map) EXPECT_TRUE(Input::GetKeyDown(c.key)) << Input::KeyName(c.key);
}

TEST_F(InputTest, MouseMotionWheelAndButtons) {
  // The height is needed to turn rows to count upwards: row 20 of 720 becomes y = 720 - 20 = 700.
  // Relative motion flips too, so yrel -3 reads as +3.
  Input::SetScreenSize(1280, 720);
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.x = 100;
  m.motion.y = 20;  // window rows count down from the top
  m.motion.xrel = 4;
  m.motion.yrel = -3;
  platform::Events::Dispatch(m);
  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  // Scroll is reported as 120 per wheel step, so 2 reads as 240.
  w.wheel.y = 2;
  platform::Events::Dispatch(w);
  Input::SetMouseButton(MouseButton::Left, true);
  Step();
  EXPECT_EQ(Input::mousePosition(), Vec2(100, 700));
  EXPECT_EQ(Input::mouseDelta(), Vec2(4, 3));
  EXPECT_FLOAT_EQ(Input::mouseScroll(), 240.0f);
  EXPECT_TRUE(Input::GetMouseButtonDown(MouseButton::Left));
  // With no new events, motion and scroll fall back to zero, while the button stays held and loses
  // only its down edge.
  Step();
  EXPECT_EQ(Input::mouseDelta(), Vec2(0, 0));
  EXPECT_FLOAT_EQ(Input::mouseScroll(), 0.0f);
  EXPECT_TRUE(Input::GetMouseButton(MouseButton::Left));
  EXPECT_FALSE(Input::GetMouseButtonDown(MouseButton::Left));
}

TEST_F(InputTest, GamepadDeadZoneAndAbsence) {
  // The first argument picks the side: false is the left stick, true the right. SetTrigger below
  // takes it the same way.
  Input::SetStick(false, Vec2(1, 0));
  Input::SetPadButton(PadButton::South, true);
  Step();
  EXPECT_FALSE(Input::gamepadPresent());  // nothing plugged in reads as rest
  EXPECT_EQ(Input::leftStick(), Vec2(0, 0));
  EXPECT_FALSE(Input::GetPadButton(PadButton::South));

  Input::SetGamepad(true);
  // Unlike a stick, the trigger value comes back unscaled.
  Input::SetTrigger(true, 0.8f);
  Step();
  EXPECT_TRUE(Input::gamepadPresent());
  EXPECT_FLOAT_EQ(Input::rightTrigger(), 0.8f);
  // Past a dead zone of 0.19 the remaining 0.81 is stretched to 0..1. The last case has raw 0.595,
  // and (0.595 - 0.19) / 0.81 = 0.5 with the sign kept. The first is only about 0.14 long, so it
  // reads as zero.
  struct Case { Vec2 raw; Vec2 want; } cases[] = {
      {{0.1f, 0.1f}, {0, 0}},                        // inside the dead zone
      {{1.0f, 0.0f}, {1, 0}},                        // full deflection stays full
      {{0.0f, -(0.19f + 0.81f * 0.5f)}, {0, -0.5f}}, // half way past the dead zone
  };
  for (auto c : cases) {
    Input::SetStick(true, c.raw);
    Step();
    EXPECT_NEAR(Input::rightStick().x, c.want.x, 1e-5f);
    EXPECT_NEAR(Input::rightStick().y, c.want.y, 1e-5f);
  }
  // Stick and trigger were never let go, so unplugging itself has to bring them to rest.
  Input::SetGamepad(false);
  Step();
  EXPECT_EQ(Input::rightStick(), Vec2(0, 0));
  EXPECT_FLOAT_EQ(Input::rightTrigger(), 0.0f);
}

TEST_F(InputTest, TouchPhasesAndMouseAsTouch) {
  Input::TouchDown(3, Vec2(100, 100));
  Input::TouchDown(4, Vec2(900, 300));
  Step();
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 3);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  // The delta is measured from the last frame's position: (130 - 100, 90 - 100) = (30, -10).
  // Finger 4 sent nothing and so is Stationary.
  Input::TouchMove(3, Vec2(130, 90));
  Step();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(30, -10));
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);
  Input::TouchUp(3, Vec2(130, 90));
  Step();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  // An ended touch stays listed for one frame and then goes, which moves finger 4 from index 1 to
  // 0. Follow a touch by fingerId, not by index.
  Step();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 4);

  // A tap that comes and goes between two frames is seen as begun, then ended.
  Input::TouchDown(5, Vec2(10, 10));
  // The lift is held back a frame, so Began and Ended each get a frame of their own.
  Input::TouchUp(5, Vec2(10, 10));
  Step();
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Began);
  Step();
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended);
  Input::TouchUp(4, Vec2(900, 300));
  // The first step shows finger 4 as Ended, the second removes it.
  Step(2);
  EXPECT_EQ(Input::touchCount(), 0);

  // The mouse as finger 0.
  Input::SetSimulateMouseWithTouches(true);
  Input::MoveMouse(Vec2(50, 60));
  Input::SetMouseButton(MouseButton::Left, true);
  Step();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 0);
  EXPECT_EQ(Input::GetTouch(0).position, Vec2(50, 60));
  Input::MoveMouse(Vec2(70, 60));
  Step();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
  EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(20, 0));
  Input::SetMouseButton(MouseButton::Left, false);
  Step();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  Input::MoveMouse(Vec2(90, 60));  // hovering is no touch
  Step();
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputTest, SdlFingersBecomeSmallIdsInPixelsFromTheBottomLeft) {
  Input::SetScreenSize(800, 400);
  auto finger = [](Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;  // 0..1 of the window, from the left
    e.tfinger.y = y;  // 0..1 of the window, from the top
    return e;
  };
  Input::SetSimulateMouseWithTouches(true);  // finger 0 stays the mouse's
  // Fractions are scaled by the 800 x 400 screen and y is flipped: (0.25, 0.25) gives (200, 0.75 *
  // 400 = 300). SDL's own ids can be any number, so fingers get small ones from 1 up.
  Input::HandleEvent(finger(SDL_FINGERDOWN, 987654321, 0.25f, 0.25f));
  Input::HandleEvent(finger(SDL_FINGERDOWN, 42, 0.75f, 0.5f));
  Step();
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::GetTouch(0).fingerId, 1);
  EXPECT_EQ(Input::GetTouch(0).position, Vec2(200, 300));
  EXPECT_EQ(Input::GetTouch(1).fingerId, 2);
  EXPECT_EQ(Input::GetTouch(1).position, Vec2(600, 200));
  // x goes from 600 to 0.8 * 800 = 640, hence the delta of 40.
  Input::HandleEvent(finger(SDL_FINGERMOTION, 42, 0.8f, 0.5f));
  Input::HandleEvent(finger(SDL_FINGERUP, 987654321, 0.25f, 0.25f));
  Step();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(Input::GetTouch(1).deltaPosition, Vec2(40, 0));
  // A finger that lifted frees its id for the next one.
  Input::HandleEvent(finger(SDL_FINGERDOWN, 7, 0.1f, 0.9f));
  Step();
  // The new finger takes the freed id 1 but is listed after finger 2, which has moved up to index
  // 0.
  EXPECT_EQ(Input::GetTouch(1).fingerId, 1);
  // No TearDown here touches Input, so the test puts these two settings back itself.
  Input::SetSimulateMouseWithTouches(false);
  Input::SetScreenSize(1920, 1080);
}

}  // namespace
}  // namespace eng
