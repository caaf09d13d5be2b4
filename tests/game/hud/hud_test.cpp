// The wallet and the HUD: spending and earning at the edges of the balance,
// the HUD's layout, the change flash, toasts and the fader's timing, the
// prompt as touch shows it, and the global keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/platform/input.h"
#include "engine/render/screen.h"
#include "engine/ui/ui.h"
#include "game/hud/GameState.h"
#include "game/hud/Hud.h"
#include "game/touch/TouchInput.h"
#include "tests/support/test_support.h"

namespace tavro {
namespace {

using eng::Vec2;

// One notification as a subscriber gets it: the balance after the change and the signed amount.
// The defaulted equality lets a whole vector be compared at once, so the number and order of
// notifications are checked along with their values.
struct Change {
  int32_t total, delta;
  bool operator==(const Change&) const = default;
};

// GameState is static and outlives a test, so the tests reset it on entry and on exit. The last
// reset also drops the lambda, which holds a reference to the local `seen`.
TEST(WalletTest, SpendAndEarnAtTheEdgesOfTheBalance) {
  GameState::ResetOnPlay();
  std::vector<Change> seen;
  GameState::Subscribe([&](int32_t t, int32_t d) { seen.push_back({t, d}); });

  EXPECT_TRUE(GameState::CanAfford(50));
  EXPECT_FALSE(GameState::CanAfford(51));
  EXPECT_FALSE(GameState::Spend(51));  // refused: nothing changes, nobody is told
  EXPECT_EQ(GameState::Money, 50);
  EXPECT_TRUE(seen.empty());

  EXPECT_TRUE(GameState::Spend(50));  // the whole balance
  EXPECT_EQ(GameState::Money, 0);
  EXPECT_FALSE(GameState::Spend(1));
  // Earning nothing still notifies, giving the {0, 0} entry below, while the refused Spend(1)
  // before it adds no entry.
  GameState::Earn(0);
  GameState::Earn(12);
  EXPECT_EQ(GameState::Money, 12);
  EXPECT_EQ(seen, (std::vector<Change>{{0, -50}, {0, 0}, {12, 12}}));

  // Play starting again: ₹50 and no stale subscriber.
  GameState::ResetOnPlay();
  EXPECT_EQ(GameState::Money, 50);
  // The balance moves to 51, but the list stays at three entries because the reset removed the
  // subscriber.
  GameState::Earn(1);
  EXPECT_EQ(seen.size(), 3u);
  GameState::ResetOnPlay();
}

TEST(WalletTest, ASubscriberMayLeaveWhileBeingTold) {
  GameState::ResetOnPlay();
  int calls = 0, token = 0;
  // The callback removes itself during the notification, so the wallet must cope with its
  // subscriber list changing at that moment. `token` is captured by reference because it gets its
  // value only after Subscribe returns.
  token = GameState::Subscribe([&](int32_t, int32_t) {
    ++calls;
    GameState::Unsubscribe(token);
  });
  GameState::Earn(1);
  GameState::Earn(1);
  EXPECT_EQ(calls, 1);
  GameState::ResetOnPlay();
}

// Each test starts with ₹50, no subscribers, cleared input and an empty scene without a HUD, so
// the first Hud::Get() in a test builds a new one.
class HudTest : public eng::test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    GameState::ResetOnPlay();
    TouchInput::Reset();
    eng::Input::Reset();
    LoadScene("hud", [](eng::Scene&) {});
  }
  void TearDown() override {
    TouchInput::Reset();
    eng::Input::Reset();
    // The window mode is static too: a test that stops early while full screen would otherwise
    // pass that mode on to the next one.
    eng::Screen::SetFullScreenMode(eng::FullScreenMode::Windowed);
    GameState::ResetOnPlay();
    EngineTest::TearDown();
  }
  // Steps until the game clock has passed `t`.
  void RunUntilPast(float t) {
    while (eng::Time::time() <= t) Step();
  }
};

TEST_F(HudTest, BuildsItsLabelsAndFaderOnAReferenceCanvas) {
  // Earned before the HUD exists, so the label can show 50 + 7 = 57 only if the HUD reads the
  // balance when it is built instead of waiting for a change.
  GameState::Earn(7);
  Hud* hud = Hud::Get();
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(Hud::Get(), hud);
  EXPECT_EQ(hud->object().name(), "HUD");
  ASSERT_NE(hud->canvas(), nullptr);
  EXPECT_EQ(hud->canvas()->sortingOrder, 10);
  auto* scaler = hud->object().GetComponent<eng::CanvasScaler>();
  ASSERT_NE(scaler, nullptr);
  EXPECT_EQ(scaler->referenceResolution, Vec2(1920.0f, 1080.0f));
  EXPECT_FLOAT_EQ(scaler->matchWidthOrHeight, 0.5f);

  struct Expect {
    const char* name;
    int size;
    eng::TextAnchor align;
    // `anchor` is expected as anchorMin, anchorMax and pivot alike, so `pos` is an offset from
    // that one point. For Money, {0, 1} with {40, -30} puts the label's top left corner 40 right
    // of and 30 below the canvas corner.
    Vec2 anchor, pos, box;
    eng::FontStyle style;
  } labels[] = {
      {"Money", 46, eng::TextAnchor::UpperLeft, {0, 1}, {40, -30}, {420, 70}, eng::FontStyle::Bold},
      {"MoneyDelta", 34, eng::TextAnchor::UpperLeft, {0, 1}, {40, -95}, {420, 50}, eng::FontStyle::Bold},
      {"Prompt", 34, eng::TextAnchor::MiddleCenter, {0.5f, 0}, {0, 150}, {1200, 60}, eng::FontStyle::Bold},
      {"Toast", 30, eng::TextAnchor::MiddleCenter, {0.5f, 0}, {0, 230}, {1400, 60}, eng::FontStyle::Normal},
  };
  // Drawing order is child order: the four labels, then the fader over them.
  const auto& kids = hud->object().children();
  // Must stop the test on failure, since the code below indexes kids[0] to kids[4].
  ASSERT_EQ(kids.size(), 5u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(labels[i].name);
    EXPECT_EQ(kids[i]->name(), labels[i].name);
    auto* text = kids[i]->GetComponent<eng::Text>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->fontSize, labels[i].size);
    EXPECT_EQ(text->alignment, labels[i].align);
    EXPECT_EQ(text->fontStyle, labels[i].style);
    EXPECT_EQ(text->horizontalOverflow, eng::HorizontalWrapMode::Overflow);
    EXPECT_EQ(text->verticalOverflow, eng::VerticalWrapMode::Overflow);
    const eng::RectTransform& rt = text->rectTransform();
    EXPECT_EQ(rt.anchorMin, labels[i].anchor);
    EXPECT_EQ(rt.anchorMax, labels[i].anchor);
    EXPECT_EQ(rt.pivot, labels[i].anchor);
    EXPECT_EQ(rt.anchoredPosition, labels[i].pos);
    EXPECT_EQ(rt.sizeDelta, labels[i].box);
    // Shadow first, outline second; an Outline is also a Shadow, so look by exact type.
    std::vector<eng::Shadow*> effects = kids[i]->GetComponents<eng::Shadow>();
    ASSERT_EQ(effects.size(), 2u);
    EXPECT_EQ(effects[0]->TypeName(), "Shadow");
    EXPECT_EQ(effects[0]->effectColor, eng::Color(0, 0, 0, 0.75f));
    EXPECT_EQ(effects[0]->effectDistance, Vec2(2, -2));
    EXPECT_EQ(effects[1]->TypeName(), "Outline");
    EXPECT_EQ(effects[1]->effectColor, eng::Color(0, 0, 0, 0.35f));
  }
  EXPECT_EQ(hud->money->text, "\u20B9 57");
  EXPECT_EQ(hud->moneyDelta->text, "");
  EXPECT_EQ(hud->prompt->text, "");
  EXPECT_EQ(hud->toast->text, "");

  EXPECT_EQ(kids[4]->name(), "Fade");
  ASSERT_NE(hud->fader, nullptr);
  EXPECT_EQ(hud->fader->color, eng::Color(0, 0, 0, 0));
  // The fader lies over the whole canvas, with anchors at opposite corners and no extra size, and
  // is drawn last. As a raycast target it would catch pointer hits even while invisible.
  EXPECT_FALSE(hud->fader->raycastTarget);
  EXPECT_EQ(hud->fader->rectTransform().anchorMin, Vec2(0, 0));
  EXPECT_EQ(hud->fader->rectTransform().anchorMax, Vec2(1, 1));
  EXPECT_EQ(hud->fader->rectTransform().sizeDelta, Vec2(0, 0));
  Step();
  EXPECT_FALSE(eng::Ui::BuildDrawList().empty());
}

TEST_F(HudTest, ChangeFlashShowsGainsAndLossesAndClearsAfterItsTime) {
  Hud* hud = Hud::Get();
  const eng::Color green(0.55f, 1.0f, 0.5f, 1.0f), red(1.0f, 0.55f, 0.45f, 1.0f);
  struct Case {
    int32_t earn;  // negative: spend
    const char* balance;
    const char* flash;
    eng::Color colour;
  } cases[] = {
      {-10, "\u20B9 40", "\u2212\u20B910", red},
      {25, "\u20B9 65", "+\u20B925", green},
      {0, "\u20B9 65", "\u2212\u20B90", red},  // no change reads as a loss
  };
  // The cases share one wallet and build on each other: 50 - 10 = 40, 40 + 25 = 65, 65 + 0 = 65.
  // No frame runs between them, so each deadline is 2.2 s from the same moment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flash);
    if (c.earn < 0) ASSERT_TRUE(GameState::Spend(-c.earn));
    else GameState::Earn(c.earn);
    EXPECT_EQ(hud->money->text, c.balance);
    EXPECT_EQ(hud->moneyDelta->text, c.flash);
    EXPECT_EQ(hud->moneyDelta->color, c.colour);
    EXPECT_FLOAT_EQ(hud->deltaUntil, eng::Time::time() + 2.2f);
  }
  const float until = hud->deltaUntil;
  // A frame is 1/30 s, about 0.033, so this stops at least 0.016 s before the deadline, with the
  // flash still due on screen.
  RunUntilPast(until - 0.05f);
  EXPECT_NE(hud->moneyDelta->text, "");
  RunUntilPast(until);
  // One more frame, so that the HUD surely updates with the clock already past the deadline.
  Step();
  EXPECT_EQ(hud->moneyDelta->text, "");
}

TEST_F(HudTest, ALaterToastReplacesAndSetsItsOwnDeadline) {
  Hud* hud = Hud::Get();
  hud->Toast("first");
  EXPECT_FLOAT_EQ(hud->toastUntil, eng::Time::time() + 2.8f);
  RunFor(1.0f);
  // Shown at about 1.0 s, this toast ends at about 2.5 s, before the first one's 2.8 s. A deadline
  // that was only ever extended would leave the text standing at the last check.
  hud->Toast("second", 1.5f);
  const float until = eng::Time::time() + 1.5f;
  EXPECT_EQ(hud->toast->text, "second");
  RunUntilPast(until - 0.05f);
  EXPECT_EQ(hud->toast->text, "second");  // the first one's 2.8 s no longer count
  RunUntilPast(until);
  Step();
  EXPECT_EQ(hud->toast->text, "");
}

TEST_F(HudTest, FadeStartsFromTheCurrentAlphaAndEndsExactlyOnTarget) {
  Hud* hud = Hud::Get();
  // Fade takes the target alpha and the seconds. StartRoutine runs the routine up to its first
  // wait, so a fade of zero length is finished when the call returns.
  hud->StartRoutine(hud->Fade(1.0f, 0.0f));
  EXPECT_EQ(hud->fader->color.a, 1.0f);  // at once, no frame waited

  const float dt = 1.0f / 30.0f;
  eng::RoutineHandle h = hud->StartRoutine(hud->Fade(0.0f, 0.35f));
  EXPECT_EQ(hud->fader->color.a, 1.0f);  // the first step shows where it starts
  float elapsed = 0.0f;
  // Ten frames fit, as 10/30 = 0.333 and 11/30 = 0.367. Alpha falls linearly: after five frames it
  // is 1 - 0.1667 / 0.35, about 0.524.
  while (elapsed + dt < 0.35f) {
    Step(1, dt);
    elapsed += dt;
    EXPECT_NEAR(hud->fader->color.a, 1.0f - elapsed / 0.35f, 1e-4f);
    EXPECT_FALSE(h.done());
  }
  // The eleventh frame overshoots: the straight line would give about -0.05, so an exact 0 shows
  // that the fade ends on its target.
  Step(1, dt);  // the frame after 0.35 s
  EXPECT_EQ(hud->fader->color.a, 0.0f);
  EXPECT_EQ(hud->fader->color.r, 0.0f);
  EXPECT_TRUE(h.done());
}

TEST_F(HudTest, TouchShowsThePromptWithoutItsKeyHint) {
  Hud* hud = Hud::Get();
  const std::string priced = "[E]  Buy chai  \u2014  \u20B910";
  struct Case {
    bool touch;
    std::string in, shown;
  } cases[] = {
      {false, priced, priced},
      {true, priced, "Buy chai  \u2014  \u20B910"},
      {true, "[E]  Sit", "Sit"},
      {true, "Move to get up", "Move to get up"},
      {true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    TouchInput::Active = c.touch;
    hud->ShowPrompt(c.in);
    EXPECT_EQ(hud->prompt->text, c.shown);
    // The key hint is cut from the label only; CurrentPrompt keeps the text as it was passed in,
    // so callers can compare against their own string.
    EXPECT_EQ(hud->CurrentPrompt(), c.in);
  }
}

TEST_F(HudTest, AfterASceneLoadANewHudShowsTheBalanceAndTheOldOneHearsNothing) {
  Hud* first = Hud::Get();
  // An eng::Ref reads as null once its object is destroyed, which makes it a fit witness here. The
  // raw pointer `first` dangles after the load and must not be used again.
  eng::Ref<eng::Text> oldMoney = first->money;
  LoadScene("next", [](eng::Scene&) {});
  EXPECT_EQ(Hud::instance, nullptr);
  EXPECT_EQ(oldMoney, nullptr);
  // The wallet is not part of the scene: the balance lives through the load, and 50 - 5 = 45 is
  // what the new HUD must pick up when built.
  ASSERT_TRUE(GameState::Spend(5));  // reaches no destroyed HUD
  Hud* second = Hud::Get();
  EXPECT_EQ(second->money->text, "\u20B9 45");
  EXPECT_EQ(second->fader->color.a, 0.0f);
}

TEST_F(HudTest, GlobalKeysToggleTheWindowAndLoadScenes) {
  for (const char* name : {"Kirnauli", "SirsautBazaar", "Gallery"})
    eng::SceneManager::Register(name, [](eng::Scene&) {});
  eng::Input::SetKeyboardPresent(true);
  // F5 leads to Kirnauli, except from Kirnauli itself, where it leads to SirsautBazaar. F6 leads
  // to Gallery, except from Gallery, where it leads to Kirnauli.
  struct Case {
    const char* from;
    eng::Key key;
    const char* to;
  } loads[] = {
      {"Kirnauli", eng::Key::F5, "SirsautBazaar"}, {"SirsautBazaar", eng::Key::F5, "Kirnauli"},
      {"Gallery", eng::Key::F5, "Kirnauli"},       {"Gallery", eng::Key::F6, "Kirnauli"},
      {"Kirnauli", eng::Key::F6, "Gallery"},       {"SirsautBazaar", eng::Key::F6, "Gallery"},
  };
  for (const Case& c : loads) {
    SCOPED_TRACE(std::string(c.from) + " " + eng::Input::KeyName(c.key));
    ASSERT_TRUE(eng::SceneManager::LoadNow(c.from));
    // Called for its side effect: loading a scene destroys the previous HUD, so each case needs a
    // new one.
    Hud::Get();
    eng::Input::SetKey(c.key, true);
    Step();
    eng::Input::SetKey(c.key, false);
    EXPECT_EQ(eng::SceneManager::ActiveName(), c.to);
  }

  // Fetched again because the loads above destroyed the earlier HUDs. It stays valid from here on,
  // as no key pressed below loads a scene.
  Hud* hud = Hud::Get();
  // The rows depend on their order, since each one flips the mode the previous one left: full
  // screen, windowed, full screen, windowed. The last must end windowed for the check after this
  // loop.
  struct Toggle {
    std::vector<eng::Key> keys;
    bool fullScreen;
    const char* toast;
  } toggles[] = {
      {{eng::Key::F11}, true, "Fullscreen  (F11 to exit)"},
      {{eng::Key::LeftAlt, eng::Key::Enter}, false, "Windowed"},
      {{eng::Key::RightCtrl, eng::Key::LeftMeta, eng::Key::F}, true, "Fullscreen  (F11 to exit)"},
      {{eng::Key::F11}, false, "Windowed"},
  };
  for (const Toggle& t : toggles) {
    SCOPED_TRACE(t.toast);
    for (eng::Key k : t.keys) eng::Input::SetKey(k, true);
    Step();
    for (eng::Key k : t.keys) eng::Input::SetKey(k, false);
    Step();
    EXPECT_EQ(eng::Screen::fullScreen(), t.fullScreen);
    EXPECT_EQ(hud->toast->text, t.toast);
    // The toast's 1.5 s start in the frame with the keys down; the frame after their release has
    // used up 1/30 s, leaving about 1.467 s.
    EXPECT_NEAR(hud->toastUntil - eng::Time::time(), 1.5f - 1.0f / 30.0f, 1e-4f);
  }
  // Enter alone, or F with only one of Ctrl and Command, toggles nothing.
  for (std::vector<eng::Key> keys : {std::vector<eng::Key>{eng::Key::Enter}, {eng::Key::LeftCtrl, eng::Key::F}}) {
    for (eng::Key k : keys) eng::Input::SetKey(k, true);
    Step();
    for (eng::Key k : keys) eng::Input::SetKey(k, false);
    Step();
    EXPECT_FALSE(eng::Screen::fullScreen());
  }
}

}  // namespace
}  // namespace tavro
