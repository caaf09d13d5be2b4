// The touch layer headless, with fingers injected through the input test
// setters on a half-size screen (960 x 540, canvas scale 0.5), so screen pixels
// and canvas units differ and a mix-up between them shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/platform/input.h"
#include "engine/ui/ui.h"
#include "game/map/MapSystem.h"
#include "game/hud/Hud.h"
#include "game/touch/TouchControls.h"
#include "game/touch/TouchInput.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

using eng::Input;
using eng::Vec2;

constexpr Vec2 kScreen{960.0f, 540.0f};

class TouchTest : public eng::test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The switch is set before the scene loads, so it is in place when the layer decides whether
    // it is wanted.
    eng::Args::Set(std::vector<std::string>{"tavro", "-touchui"});
    Input::Reset();
    Input::SetScreenSize(static_cast<int>(kScreen.x), static_cast<int>(kScreen.y));
    // Input works in pixels and the canvas derives its scale from its own screen size, so both
    // must be told the same size or the layer would look for fingers in the wrong places.
    eng::Canvas::SetScreenSize(kScreen);
    LoadScene("TouchTest", [](eng::Scene&) {});
    Hud* hud = Hud::Get();
    ASSERT_NE(hud, nullptr);
    canvas = hud->canvas();
    ASSERT_NE(canvas, nullptr);
    TouchControls::AttachTo(canvas);  // a second attach must not add a second layer
    auto layers = canvas->object().GetComponents<TouchControls>();
    ASSERT_EQ(layers.size(), 1u);
    touch = layers[0];
    Step();  // the layer builds at start
    ASSERT_FLOAT_EQ(canvas->scaleFactor(), 0.5f);
  }
  void TearDown() override {
    // Input, canvas size, command line and TouchInput are static and outlive the test, so each is
    // put back for the tests that follow.
    Input::Reset();
    Input::SetScreenSize(1920, 1080);
    eng::Canvas::SetScreenSize(Vec2(1920.0f, 1080.0f));
    eng::Args::Set(std::vector<std::string>{"tavro"});
    EngineTest::TearDown();
    TouchInput::Reset();
  }

  // Screen pixels at a fraction of the screen.
  static Vec2 At(float fx, float fy) { return Vec2(fx * kScreen.x, fy * kScreen.y); }
  // The centre of a button on screen.
  Vec2 ButtonCentre(const std::string& name) const {
    // Corners 0 and 2 lie across from each other, so their mean is the centre. The name must be
    // one of the layer's buttons, as the result of FindButton is not checked.
    auto corners = touch->FindButton(name)->rect->ScreenCorners();
    return (corners[0] + corners[2]) * 0.5f;
  }
  Vec2 Ring() const { return touch->stickBase->anchoredPosition; }
  Vec2 Knob() const { return touch->stickKnob->anchoredPosition; }
  float RingAlpha() const { return touch->stickBase->object().GetComponent<eng::Image>()->color.a; }
  eng::Color Tint(const std::string& name) const { return touch->FindButton(name)->image->color; }
  std::string Caption(const std::string& name) const { return touch->FindButton(name)->label->text; }

  // A tap: down for one frame, up the next.
  void TapAt(Vec2 p, int finger = 5) {
    Input::TouchDown(finger, p);
    Step();
    Input::TouchUp(finger, p);
    Step();
  }

  eng::Canvas* canvas = nullptr;
  TouchControls* touch = nullptr;
};

void ExpectVec(Vec2 got, Vec2 want, float tol = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

TEST_F(TouchTest, BuildsTheLayoutAndRestsTheStick) {
  EXPECT_TRUE(TouchInput::Active);
  // The ring rests at 260 canvas units, which is 130 pixels on this half-scale screen.
  ExpectVec(Ring(), Vec2(260.0f));
  ExpectVec(Knob(), Vec2(260.0f));
  EXPECT_FLOAT_EQ(RingAlpha(), 0.12f);
  std::vector<std::string> names;
  for (const auto& b : touch->buttons) names.push_back(b.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Use", "Jump", "Run", "Sneak", "Map"}));
  // The Map button is fully transparent but still takes hits: it covers the minimap, which is what
  // the player sees there.
  EXPECT_FLOAT_EQ(Tint("Map").a, 0.0f);
  EXPECT_EQ(Caption("Use"), "Use");
  // No two buttons overlap, so every centre hits its own button.
  for (const auto& b : touch->buttons) EXPECT_EQ(touch->ButtonAt(ButtonCentre(b.name))->name, b.name);
  // The map area lies over the minimap's corner (top right, 30..300 in from the edges).
  const Vec2 minimapCentre = kScreen - Vec2(165.0f) * canvas->scaleFactor();
  EXPECT_EQ(touch->ButtonAt(minimapCentre)->name, "Map");
}

TEST_F(TouchTest, LeftShareStartsTheStickTheRestLooks) {
  struct Case { float fx; bool stick; };
  for (const Case c : {Case{0.40f, true}, Case{0.45f, false}, Case{0.05f, true}, Case{0.60f, false}}) {
    SCOPED_TRACE(c.fx);
    const Vec2 p = At(c.fx, 0.5f);
    Input::TouchDown(1, p);
    Step();
    Input::TouchMove(1, p + Vec2(20.0f, 10.0f));
    Step();
    if (c.stick) {
      // The stick's radius is 110 canvas units, so this move is about (0.36, 0.18).
      ExpectVec(TouchInput::Move, Vec2(40.0f, 20.0f) / 110.0f);  // 20 px = 40 canvas units at scale 0.5
      ExpectVec(TouchInput::Look, Vec2(0.0f));
      EXPECT_FLOAT_EQ(RingAlpha(), 0.22f);
    } else {
      ExpectVec(TouchInput::Look, Vec2(20.0f, 10.0f));  // pixels, as they came
      ExpectVec(TouchInput::Move, Vec2(0.0f));
    }
    Step();
    ExpectVec(TouchInput::Look, Vec2(0.0f));  // a finger held still looks no further
    Input::TouchUp(1, p);
    Step();
  }
}

TEST_F(TouchTest, RingFollowsTheFingerPastTheRim) {
  const Vec2 down = At(0.2f, 0.4f);
  Input::TouchDown(2, down);
  Step();
  ExpectVec(Ring(), down / 0.5f);
  const Vec2 finger = down + Vec2(100.0f, 0.0f);  // 200 canvas units right
  Input::TouchMove(2, finger);
  Step();
  // 200 units is past the rim at 110, so the stick is capped at full length.
  ExpectVec(TouchInput::Move, Vec2(1.0f, 0.0f));
  // In canvas units the finger goes from 384 to 584 and the ring stops 110 behind it, at 474: it
  // was pulled along by 90.
  ExpectVec(Ring(), finger / 0.5f - Vec2(110.0f, 0.0f));
  ExpectVec(Knob(), finger / 0.5f);
  // Coming back inside the rim moves the knob, not the ring.
  Input::TouchMove(2, finger - Vec2(40.0f, 0.0f));
  Step();
  ExpectVec(Ring(), finger / 0.5f - Vec2(110.0f, 0.0f));
  // The finger is back at 504 canvas units, 30 from the ring's centre at 474, which gives 30 / 110
  // = 0.27.
  ExpectVec(TouchInput::Move, Vec2(30.0f / 110.0f, 0.0f));
}

TEST_F(TouchTest, LiftingTheStickFingerStopsAtOnce) {
  const Vec2 down = At(0.2f, 0.4f);
  Input::TouchDown(3, down);
  Step();
  Input::TouchMove(3, down + Vec2(0.0f, 30.0f));
  Step();
  EXPECT_GT(TouchInput::Move.y, 0.5f);
  // The lift comes 10 pixels beyond the last move, to show that a position sent with the lift does
  // not count as a move.
  Input::TouchUp(3, down + Vec2(0.0f, 40.0f));
  Step();  // the frame the finger lifts
  ExpectVec(TouchInput::Move, Vec2(0.0f));
  ExpectVec(Ring(), Vec2(260.0f));
  ExpectVec(Knob(), Vec2(260.0f));
  EXPECT_FLOAT_EQ(RingAlpha(), 0.12f);
  // -1 means that no finger holds the stick, which leaves it free for the next one.
  EXPECT_EQ(touch->stickFinger, -1);
  // The next finger on the left takes the stick afresh.
  Input::TouchDown(4, At(0.3f, 0.3f));
  Step();
  EXPECT_EQ(touch->stickFinger, 4);
}

TEST_F(TouchTest, TwoFingersStickAndLookAtOnce) {
  Input::TouchDown(1, At(0.1f, 0.3f));
  Input::TouchDown(2, At(0.3f, 0.3f));  // also on the left: the stick is taken, so it looks
  Step();
  EXPECT_EQ(touch->stickFinger, 1);
  EXPECT_EQ(touch->lookFinger, 2);
  Input::TouchMove(1, At(0.1f, 0.3f) + Vec2(0.0f, 22.0f));
  Input::TouchMove(2, At(0.3f, 0.3f) + Vec2(-15.0f, 5.0f));
  Step();
  // 22 pixels are 44 canvas units, and 44 / 110 = 0.4.
  ExpectVec(TouchInput::Move, Vec2(0.0f, 0.4f));
  ExpectVec(TouchInput::Look, Vec2(-15.0f, 5.0f));
  // Lifting the stick finger leaves the look finger looking.
  Input::TouchUp(1, At(0.1f, 0.3f));
  Input::TouchMove(2, At(0.3f, 0.3f) + Vec2(-10.0f, 5.0f));
  Step();
  ExpectVec(TouchInput::Move, Vec2(0.0f));
  // Look is the change since the last frame: from -15 to -10 in x gives 5, and y stays at 5, which
  // gives 0.
  ExpectVec(TouchInput::Look, Vec2(5.0f, 0.0f));
  EXPECT_EQ(touch->lookFinger, 2);
}

TEST_F(TouchTest, ButtonsFireForOneFrameAndRunToggles) {
  // The flags are static, so a pointer to each lets one loop check four buttons.
  struct Case { const char* button; bool* flag; };
  for (const Case c : {Case{"Jump", &TouchInput::Jump}, Case{"Use", &TouchInput::Use},
                       Case{"Sneak", &TouchInput::Sneak}, Case{"Map", &TouchInput::Map}}) {
    SCOPED_TRACE(c.button);
    Input::TouchDown(7, ButtonCentre(c.button));
    Step();
    // A flag is up only in the frame the finger lands; holding the button down does not fire it
    // again.
    EXPECT_TRUE(*c.flag);
    Step();  // still held
    EXPECT_FALSE(*c.flag);
    Input::TouchUp(7, ButtonCentre(c.button));
    Step();
  }
  TapAt(ButtonCentre("Run"));
  Step(3);
  EXPECT_TRUE(TouchInput::Run);  // stays on without a finger
  EXPECT_FLOAT_EQ(Tint("Run").a, 0.75f);
  TapAt(ButtonCentre("Run"));
  EXPECT_FALSE(TouchInput::Run);
  EXPECT_FLOAT_EQ(Tint("Run").a, 0.28f);
}

TEST_F(TouchTest, TapOnTheMapAreaOpensTheMap) {
  eng::SceneObject* stand = eng::SceneManager::Current().CreateObject("Player");
  auto* map = eng::SceneManager::Current().CreateObject("MapSystem")->AddComponent<MapSystem>();
  map->player = stand;
  Step();
  ASSERT_FALSE(map->open);
  TapAt(ButtonCentre("Map"));
  // The tap spans two frames, and the map must still be open after the second: a flag that lasted
  // longer would have toggled it shut again.
  EXPECT_TRUE(map->open);
  TapAt(ButtonCentre("Map"));
  EXPECT_FALSE(map->open);
}

TEST_F(TouchTest, FingerThatStartsOnAButtonNeverMovesOrLooks) {
  const Vec2 jump = ButtonCentre("Jump");
  Input::TouchDown(8, jump);
  Step();
  // What a finger does is settled where it lands, so sliding from the button to the stick side
  // must not give it the stick.
  for (Vec2 to : {jump - Vec2(200.0f, 0.0f), At(0.2f, 0.5f)}) {  // off the button, then onto the stick side
    Input::TouchMove(8, to);
    Step();
    ExpectVec(TouchInput::Move, Vec2(0.0f));
    ExpectVec(TouchInput::Look, Vec2(0.0f));
    EXPECT_FALSE(TouchInput::Jump);
  }
  EXPECT_EQ(touch->stickFinger, -1);
  EXPECT_EQ(touch->lookFinger, -1);
}

TEST_F(TouchTest, UseButtonNamesThePromptsVerb) {
  struct Case { const char* prompt; const char* caption; bool lit; };
  // The caption is what stands between the [E] and the dash, so the price is left out. A prompt
  // without [E], or an empty one, gives the plain Use and the dim tint.
  const Case cases[] = {
      {"[E]  Buy chai  \u2014  \u20b910", "Buy chai", true},
      {"[E]  Sit on the bench", "Sit on the bench", true},
      {"", "Use", false},
      {"Too far to reach", "Use", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    Hud::Get()->ShowPrompt(c.prompt);
    Step();
    EXPECT_EQ(Caption("Use"), c.caption);
    EXPECT_FLOAT_EQ(Tint("Use").a, c.lit ? 0.75f : 0.28f);
    EXPECT_FLOAT_EQ(Tint("Use").b, c.lit ? 0.3f : 1.0f);
  }
}

// What the UI draws, as boxes on screen.
struct ScreenBox {
  Vec2 min, max;
  bool Overlaps(const ScreenBox& o) const {
    return min.x < o.max.x && o.min.x < max.x && min.y < o.max.y && o.min.y < max.y;
  }
  bool Holds(const ScreenBox& o, float slack) const {
    return o.min.x >= min.x - slack && o.max.x <= max.x + slack && o.min.y >= min.y - slack &&
           o.max.y <= max.y + slack;
  }
};
template <class Corners>
ScreenBox BoxOf(const Corners& c) {
  ScreenBox b{c[0], c[0]};
  for (const Vec2& p : c) {
    b.min = glm::min(b.min, p);
    b.max = glm::max(b.max, p);
  }
  return b;
}
std::vector<ScreenBox> Glyphs() {
  std::vector<ScreenBox> out;
  for (const eng::UiQuad& q : eng::Ui::BuildDrawList())
    if (q.coverage) out.push_back(BoxOf(q.corners));
  return out;
}

TEST_F(TouchTest, CaptionsStayInsideTheirButtons) {
  // Every glyph drawn over a button lies inside it, less its inset, whatever
  // the Use button is asked to say; on a phone held either way.
  const char* prompts[] = {"", "[E]  Buy chai  \u2014  \u20b910", "[E]  Buy litti chokha  \u2014  \u20b920",
                           "[E]  Sit on the chabutra", "[E]  Knock at the gate"};
  for (const Vec2& screen : {Vec2(844.0f, 390.0f), Vec2(390.0f, 844.0f), kScreen}) {
    eng::Canvas::SetScreenSize(screen);
    Input::SetScreenSize(static_cast<int>(screen.x), static_cast<int>(screen.y));
    for (const char* prompt : prompts) {
      SCOPED_TRACE(std::string(prompt) + " at " + std::to_string(static_cast<int>(screen.x)));
      Hud::Get()->ShowPrompt(prompt);
      Step();
      const std::vector<ScreenBox> glyphs = Glyphs();
      for (const char* name : {"Use", "Jump", "Run", "Sneak"}) {
        const ScreenBox button = BoxOf(touch->FindButton(name)->rect->ScreenCorners());
        const float inset = 8.0f * canvas->scaleFactor();
        const ScreenBox inner{button.min + Vec2(inset), button.max - Vec2(inset)};
        // Glyphs centred anywhere over the button are its caption's.
        int count = 0;
        for (const ScreenBox& g : glyphs) {
          const Vec2 c = (g.min + g.max) * 0.5f;
          if (c.x < button.min.x || c.x > button.max.x || c.y < button.min.y || c.y > button.max.y) continue;
          ++count;
          EXPECT_TRUE(inner.Holds(g, 1.0f)) << name << " caption '" << Caption(name) << "' spills out";
        }
        EXPECT_GT(count, 0) << name;
      }
    }
  }
}

TEST_F(TouchTest, PromptAndToastKeepClearOfTheControls) {
  // The longest lines the game shows at the chai stall, on a phone held either
  // way and on the test's landscape screen: no glyph of theirs under a button
  // or the stick's ring, and the toast above the prompt.
  for (const Vec2& screen : {Vec2(390.0f, 844.0f), Vec2(844.0f, 390.0f), kScreen}) {
    SCOPED_TRACE(screen.x);
    eng::Canvas::SetScreenSize(screen);
    Input::SetScreenSize(static_cast<int>(screen.x), static_cast<int>(screen.y));
    Hud* hud = Hud::Get();
    hud->ShowPrompt("[E]  Buy litti chokha  \u2014  \u20b920");
    hud->Toast("Garam chai! Mood fresh.");
    Step();
    std::vector<ScreenBox> controls;
    for (const char* name : {"Use", "Jump", "Run", "Sneak"}) {
      controls.push_back(BoxOf(touch->FindButton(name)->rect->ScreenCorners()));
      touch->FindButton(name)->label->object().SetActive(false);  // only the HUD's own lines draw text now
    }
    controls.push_back(BoxOf(touch->stickBase->ScreenCorners()));
    const ScreenBox prompt = BoxOf(hud->prompt->rectTransform().ScreenCorners());
    const ScreenBox toast = BoxOf(hud->toast->rectTransform().ScreenCorners());
    EXPECT_GE(toast.min.y, prompt.max.y - 1e-3f);
    int lines = 0;
    for (const ScreenBox& g : Glyphs()) {
      const Vec2 c = (g.min + g.max) * 0.5f;
      if (c.y < prompt.min.y || c.y > toast.max.y) continue;  // the balance at the top
      ++lines;
      for (const ScreenBox& k : controls) EXPECT_FALSE(g.Overlaps(k)) << "a glyph at " << c.x << ", " << c.y;
    }
    EXPECT_GT(lines, 20);
    for (const char* name : {"Use", "Jump", "Run", "Sneak"}) touch->FindButton(name)->label->object().SetActive(true);
  }
}

TEST_F(TouchTest, MouseActsAsOneFinger) {
  EXPECT_TRUE(Input::simulateMouseWithTouches());
  Input::MoveMouse(At(0.2f, 0.5f));
  Input::SetMouseButton(eng::MouseButton::Left, true);
  Step();
  // Eleven pixels down are 22 canvas units, and -22 / 110 = -0.2.
  Input::MoveMouse(At(0.2f, 0.5f) + Vec2(0.0f, -11.0f));
  Step();
  ExpectVec(TouchInput::Move, Vec2(0.0f, -0.2f));
  Input::SetMouseButton(eng::MouseButton::Left, false);
  Step();
  ExpectVec(TouchInput::Move, Vec2(0.0f));
}

TEST_F(TouchTest, DestroyingTheLayerClearsTheState) {
  TapAt(ButtonCentre("Run"));
  // This finger is not lifted again, so the layer is destroyed in the middle of a move with Run
  // on, and both have to be cleared.
  Input::TouchDown(1, At(0.1f, 0.3f));
  Step();
  Input::TouchMove(1, At(0.1f, 0.3f) + Vec2(30.0f, 0.0f));
  Step();
  ASSERT_TRUE(TouchInput::Run);
  touch->Destroy();
  Step();
  EXPECT_FALSE(TouchInput::Active);
  EXPECT_FALSE(TouchInput::Run);
  ExpectVec(TouchInput::Move, Vec2(0.0f));
}

TEST(TouchWanted, OnlyWithTheSwitchOnDesktop) {
  // Neither a longer switch nor the word without its dash may count, so the match has to be exact.
  eng::Args::Set(std::vector<std::string>{"tavro", "-touchuix", "touchui"});
  EXPECT_FALSE(TouchControls::Wanted());
  eng::Args::Set(std::vector<std::string>{"tavro", "-map", "bazaar", "-touchui"});
  EXPECT_TRUE(TouchControls::Wanted());
  // There is no fixture here to put the command line back, so the test does it itself.
  eng::Args::Set(std::vector<std::string>{"tavro"});
}

}  // namespace
}  // namespace tavro::test
