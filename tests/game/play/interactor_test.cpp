// The player's interactor on a small yard with the real player rig: which spot
// is offered (distance, facing, height, reach, line of sight through walls and
// through the spot's own parts), what using one costs and says, the coin
// sound, and the unattended-run switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/physics/collider.h"
#include "engine/platform/input.h"
#include "engine/ui/ui.h"
#include "game/kit/Layers.h"
#include "game/hud/GameState.h"
#include "game/hud/Hud.h"
#include "game/play/Interactable.h"
#include "game/play/PlayerInteractor.h"
#include "game/player/FollowCamera.h"
#include "game/player/PlayerController.h"
#include "game/play/PlayerRig.h"
#include "game/travel/AutoCapture.h"
#include "game/travel/SceneLink.h"
#include "tests/support/test_support.h"

namespace tavro {
namespace {

using eng::SceneObject;
using eng::Vec3;

// A solid block for the yard. The size is the full extent, not half: a height of 1 m centred at y
// -0.5 puts the top at y 0. The layer matters to the sight tests, where a Blocker box doesn't
// count as a wall.
struct Box {
  Vec3 centre;
  Vec3 size;
  int layer = Layer::Default;
};

// A spot in the yard: where it stands, its reach, and whether it is in use.
struct Spot {
  const char* name;
  Vec3 pos;
  // The same 1.6 m a new Interactable starts with, so cases that leave it out test the default
  // reach.
  float radius = 1.6f;
  bool occupied = false;
};

// The top lies at y 0 and the sides at 20 m from the origin. The refusal cases rely on both:
// nothing lies beyond 20 m, nor under y -1.
const Box kGround{{0.0f, -0.5f, 0.0f}, {40.0f, 1.0f, 40.0f}};
const Box kWideGround{{0.0f, -0.5f, 0.0f}, {100.0f, 1.0f, 100.0f}};  // under every spawn of these tests

// Builds a small scene through LoadYard, which leaves the player and its interactor in the two
// members for the test body. Money, keys, command line switches and spawnUsed are static and
// outlive a scene, so SetUp and TearDown put them back around the tests.
class InteractorTest : public eng::test::EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    GameState::ResetOnPlay();
    eng::Input::Reset();
    AutoCapture::switched = true;
    // Once a start switch has been applied this stays true and later scene loads ignore the
    // switch, so a test that needs it must begin with false.
    PlayerInteractor::spawnUsed = false;
  }
  // Clears what a test may have left in the static state while the engine is still up, and lets
  // the base class shut down last.
  void TearDown() override {
    eng::Input::Reset();
    eng::Args::Set(std::vector<std::string>{"tavro"});
    PlayerInteractor::spawnUsed = false;
    GameState::ResetOnPlay();
    EngineTest::TearDown();
  }

  // A yard named `scene` with `boxes`, the player at the origin facing +z, and
  // whatever `more` adds; then a few frames so the player stands and looks.
  void LoadYard(const std::vector<Box>& boxes, std::function<void(eng::Scene&)> more = {},
                const std::string& scene = "yard", std::vector<std::string> args = {}) {
    // The program's own name takes the first place, as on a real command line, so the callers list
    // just the switches. The vector is passed by value and can be changed here.
    args.insert(args.begin(), "tavro");
    // Must come before the load: the interactor reads its switches in the new scene, within the
    // frames stepped below.
    eng::Args::Set(args);
    LoadScene(scene, [&](eng::Scene& s) {
      for (const Box& b : boxes) Collider(s.CreateObject("Block"), b);
      // Runs before the rig is made, so the spots already stand there when the interactor first
      // looks. The check is needed because calling an empty std::function throws.
      if (more) more(s);
      PlayerRig rig = CreatePlayerRig(s, Vec3(0.0f, 0.02f, 0.0f), 0.0f);
      player = rig.controller;
    });
    ASSERT_NE(player, nullptr);
    interactor = player->object().GetComponent<PlayerInteractor>();
    ASSERT_NE(interactor, nullptr);
    // Four frames of 1/30 s, about 0.13 s of level time. The timed tests count on this being well
    // short of their 1 s and 1.5 s marks.
    Step(4);
  }

  // Makes an object into a solid box centred on its own origin. The position is set as a local
  // one, so under a moved parent the caller has to place the object again in world space.
  static SceneObject* Collider(SceneObject* o, const Box& b) {
    o->SetLayer(b.layer);
    o->transform().SetLocalPosition(b.centre);
    o->AddComponent<eng::BoxCollider>(Vec3(0.0f), b.size);
    return o;
  }

  // Makes a spot at a world position, with or without a parent. Reset makes the spot its own
  // anchor; the radius and the occupied flag are written after it so that the case's values are
  // the ones that stand.
  static Interactable* MakeSpot(const Spot& s, SceneObject* parent = nullptr) {
    SceneObject* o = SceneObject::Create(s.name, parent);
    o->transform().SetPosition(s.pos);
    auto* it = o->AddComponent<Interactable>();
    it->Reset();
    it->radius = s.radius;
    it->occupied = s.occupied;
    return it;
  }

  // Gives a word for no focus too, so the case tables can compare plain strings and never touch a
  // null focus.
  std::string FocusName() const { return interactor->focus ? interactor->focus->object().name() : "none"; }

  PlayerController* player = nullptr;
  PlayerInteractor* interactor = nullptr;
};

// The table sets one rule against another. Ahead at 1.3 m beats Side at 1.0 m, which distance
// alone would not allow. Left and Right are both 1.13 m away at mirrored angles, so their scores
// tie and the order of the list decides. Aside lies about 98 degrees off the player's forward
// direction and still counts, while Behind at 180 degrees doesn't.
TEST_F(InteractorTest, OffersTheNearestSquarelyFacedFreeSpotInReach) {
  struct Case {
    const char* what;
    std::vector<Spot> spots;
    const char* offered;
  } cases[] = {
      {"the nearer of two ahead", {{"Far", {0, 0, 1.4f}}, {"Near", {0, 0, 1.0f}}}, "Near"},
      {"facing outweighs a little distance", {{"Side", {1.0f, 0, 0}}, {"Ahead", {0, 0, 1.3f}}}, "Ahead"},
      {"equal scores: the first found stays", {{"Left", {-0.8f, 0, 0.8f}}, {"Right", {0.8f, 0, 0.8f}}}, "Left"},
      {"behind but within 0.4 m counts as faced", {{"Close", {0, 0, -0.3f}}}, "Close"},
      {"behind the player", {{"Behind", {0, 0, -1.0f}}}, "none"},
      {"a little behind the side still counts", {{"Aside", {1.0f, 0, -0.15f}}}, "Aside"},
      {"1.5 m up", {{"Up", {0, 1.5f, 0.8f}}}, "none"},
      {"1.5 m down", {{"Down", {0, -1.5f, 0.8f}}}, "none"},
      {"1.3 m up", {{"Step", {0, 1.3f, 0.8f}}}, "Step"},
      {"past its radius", {{"Out", {0, 0, 1.7f}}}, "none"},
      {"a wider radius reaches", {{"Wide", {0, 0, 1.7f}, 1.8f}}, "Wide"},
      {"occupied spots are skipped", {{"Taken", {0, 0, 0.8f}, 1.6f, true}, {"Free", {0, 0, 1.4f}}}, "Free"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh scene for each case, so that spots of the case before can't win the focus.
    LoadYard({kGround}, [&](eng::Scene&) {
      for (const Spot& s : c.spots) MakeSpot(s);
    });
    EXPECT_EQ(FocusName(), c.offered);
    // MakeSpot sets no verb and no price, so whichever spot wins shows the default prompt. Without
    // a focus the prompt must be empty, not left over.
    EXPECT_EQ(Hud::Get()->CurrentPrompt(), interactor->focus ? "[E]  Sit" : "");
  }
}

TEST_F(InteractorTest, LineOfSightIsBlockedByWallsButNotByTheSpotsOwnParts) {
  // Spans z 0.65 to 0.75, x -1 to 1 and the height from 0 to 2 m: squarely between the player at
  // the origin and a spot at z 1.2, and too tall to see over.
  const Box wall{{0.0f, 1.0f, 0.7f}, {2.0f, 2.0f, 0.1f}};
  struct Case {
    const char* what;
    std::function<void(eng::Scene&)> build;
    bool offered;
  } cases[] = {
      {"nothing between", [](eng::Scene&) { MakeSpot({"Spot", {0, 0, 1.2f}}); }, true},
      {"a wall between",
       [&](eng::Scene& s) {
         Collider(s.CreateObject("Wall"), wall);
         MakeSpot({"Spot", {0, 0, 1.2f}});
       },
       false},
      {"an invisible blocker between is not a wall",
       [&](eng::Scene& s) {
         Collider(s.CreateObject("Blocker"), {wall.centre, wall.size, Layer::Blocker});
         MakeSpot({"Spot", {0, 0, 1.2f}});
       },
       true},
      {"a low wall leaves the upper line clear",
       [&](eng::Scene& s) {
         // Its top is at 0.45 + 0.45 = 0.9 m, so a sight line above that height passes. One clear
         // line is enough for the spot to be offered.
         Collider(s.CreateObject("Kerb"), {{0.0f, 0.45f, 0.7f}, {2.0f, 0.9f, 0.1f}});
         MakeSpot({"Spot", {0, 0, 1.2f}});
       },
       true},
      {"the spot's own counter between",
       [&](eng::Scene&) {
         Interactable* it = MakeSpot({"Spot", {0, 0, 1.2f}});
         // Two levels below the spot, so the sight check has to accept deeper descendants as the
         // spot's own parts, not just its direct children.
         SceneObject* counter = SceneObject::Create("Counter", SceneObject::Create("Front", &it->object()));
         Collider(counter, wall);
         // Collider set a local position, which under a spot at z 1.2 puts the box at z 1.9,
         // behind the spot. The world position brings it back to z 0.7, between player and spot.
         counter->transform().SetPosition(wall.centre);
       },
       true},
      {"the stall the spot belongs to between",
       [&](eng::Scene& s) {
         // Here the solid box is the spot's parent. Ownership runs downwards from the spot, so the
         // stall blocks the view like any wall although the spot belongs to it.
         SceneObject* stall = Collider(s.CreateObject("Stall"), wall);
         Interactable* it = MakeSpot({"Spot", {0, 0, 1.2f}}, stall);
         it->transform().SetPosition(Vec3(0, 0, 1.2f));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadYard({kGround}, c.build);
    EXPECT_EQ(interactor->focus != nullptr, c.offered);
  }
}

// The spots' list keeps the order of a walk of the whole scene (it decides
// ties) through the changes play makes: objects made out of that order, spots
// added to objects made earlier, earlier siblings destroyed, objects moved to
// another parent, subtrees switched off and on, spots being destroyed.
TEST_F(InteractorTest, SpotsAreListedInTheOrderOfAWalkOfTheScene) {
  SceneObject *a = nullptr, *b = nullptr, *a0 = nullptr, *b1 = nullptr, *off = nullptr;
  LoadYard({kGround}, [&](eng::Scene& s) {
    a = s.CreateObject("A");
    b = s.CreateObject("B");
    // Made before the spots of A on purpose of the check: creation order starts with b1, while a
    // walk of the scene reaches A's subtree first. A list kept in creation order would fail.
    b1 = &MakeSpot({"b1", {}}, b)->object();
    a0 = &MakeSpot({"a0", {}}, a)->object();
    SceneObject* a1 = &MakeSpot({"a1", {}}, a)->object();
    MakeSpot({"a1x", {}}, a1);
    a1->AddComponent<Interactable>();  // a second spot on a1, after its child's
    a->AddComponent<Interactable>();   // the parent's own spot, made last
    off = s.CreateObject("Off");
    MakeSpot({"off1", {}}, off);
    // Switched off after its spot was added, so off1 must leave the ordered list and yet stay in
    // the full one.
    off->SetActive(false);
  });
  // Joins the names in the order the spots' own list gives. Each name is followed by a space,
  // hence the trailing space in the expected strings.
  auto listed = [] {
    std::vector<Interactable*> out;
    Interactable::InSceneOrder(eng::SceneManager::Current(), out);
    std::string names;
    for (Interactable* it : out) names += it->object().name() + " ";
    return names;
  };
  // The reference: a search of the whole scene, which skips switched-off objects and defines the
  // order the list has to match.
  auto walked = [] {
    std::string names;
    for (Interactable* it : eng::SceneManager::Current().FindObjectsOfType<Interactable>())
      names += it->object().name() + " ";
    return names;
  };
  // A parent comes before its children, and an object's own spots come together before those of
  // its children. That is why a1 appears twice ahead of a1x, though its second spot was added
  // after a1x.
  EXPECT_EQ(listed(), "A a0 a1 a1 a1x b1 ");
  struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"an earlier sibling destroyed", [&] { a0->Destroy(); }},
      {"moved under another parent", [&] { b1->SetParent(a); }},
      {"a subtree switched off", [&] { a->SetActive(false); }},
      {"and on again", [&] { a->SetActive(true); }},
      {"a new root with a spot", [&] { MakeSpot({"c", {}}); }},
      {"a spot being destroyed", [&] { b1->GetComponent<Interactable>()->Destroy(); }},
      {"the scene's first root moved under another", [&] { a->SetParent(b); }},
      {"a spot added under a switched-off object", [&] { MakeSpot({"off2", {}}, off); }},
  };
  // And every spot of the scene, switched-off objects' too, as a set.
  auto all = [] {
    std::vector<Interactable*> out;
    Interactable::InScene(eng::SceneManager::Current(), out);
    std::vector<std::string> names;
    for (Interactable* it : out) names.push_back(it->object().name());
    // This check is about which spots are present, not their order. Sorting keeps duplicates, so a
    // spot missing from a1, which has two, still shows.
    std::sort(names.begin(), names.end());
    return names;
  };
  auto allWalked = [] {
    std::vector<std::string> names;
    for (Interactable* it : eng::SceneManager::Current().FindObjectsOfType<Interactable>(true))
      names.push_back(it->object().name());
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(all(), allWalked());
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    // Compared straight after the change and again after a frame, because a destroyed object may
    // go in between. List and walk have to agree in both states.
    EXPECT_EQ(listed(), walked());
    EXPECT_EQ(all(), allWalked());
    Step();
    EXPECT_EQ(listed(), walked());
    EXPECT_EQ(all(), allWalked());
  }
  // The changes, traced: a0 is gone, b1 moved behind a1x and then lost its spot, c came as a last
  // root, and A moved under B, which still precedes c. off2 sits under a switched-off object and
  // isn't listed.
  EXPECT_EQ(listed(), "A a1 a1 a1x c ");
  // The interactor's own list follows after its next refresh.
  RunFor(FocusRules::RescanEvery + 0.1f);
  // The interactor holds a list of its own, refreshed at intervals, so it may lag behind a change
  // by up to RescanEvery. The wait before this line outlasts that by 0.1 s.
  ASSERT_TRUE(interactor->all.has_value());
  std::string mine;
  for (const eng::Ref<Interactable>& it : *interactor->all) mine += it->object().name() + " ";
  EXPECT_EQ(mine, walked());
}

TEST_F(InteractorTest, NothingIsOfferedOrUsedInTheAir) {
  LoadYard({kGround}, [](eng::Scene&) { MakeSpot({"Bench", {0, 0, 1.0f}}); });
  // The bench is on offer first, so the empty focus further down comes from the time in the air
  // and not from its place.
  ASSERT_EQ(FocusName(), "Bench");
  player->locomotion.lastGrounded = eng::Time::time() - 0.2f;  // as after a jump off a wall
  eng::Input::SetKey(eng::Key::E, true);
  // The controller grounds the player again on its next step; look at the
  // interactor's own decision for a player that has been airborne 0.2 s.
  interactor->OnUpdate();
  EXPECT_EQ(interactor->focus, nullptr);
  EXPECT_EQ(Hud::Get()->CurrentPrompt(), "");
  // The key is down while OnUpdate runs, so a use would have been logged if the airborne check
  // came too late.
  EXPECT_FALSE(eng::Log::Contains("[Interact] Bench"));
}

TEST_F(InteractorTest, TooLittleMoneyToastsTheShortfallAndChangesNothing) {
  Interactable* cart = nullptr;
  LoadYard({kGround}, [&](eng::Scene&) {
    cart = MakeSpot({"ChaiCart", {0, 0, 1.2f}});
    cart->verb = "Buy chai";
    cart->cost = 10;
    cart->actionId = Id(Action::EatDrink);
    cart->duration = 5.0f;
    cart->doneMessage = "Garam chai! Mood fresh.";
  });
  ASSERT_EQ(FocusName(), "ChaiCart");
  EXPECT_EQ(Hud::Get()->CurrentPrompt(), "[E]  Buy chai  \u2014  \u20B910");
  // Two rupees short of the price of 10.
  GameState::Money = 8;
  int announced = 0;
  // Subscribed after the money was set by hand, so the count covers just the attempted purchase.
  GameState::Subscribe([&](int32_t, int32_t) { ++announced; });
  const Vec3 feet = player->transform().position();

  // Down for one frame and then released, so that the ten frames that follow hold no second
  // attempt.
  eng::Input::SetKey(eng::Key::E, true);
  Step();
  eng::Input::SetKey(eng::Key::E, false);
  Step(10);
  // The toast names the full price of 10, not the 2 that are missing.
  EXPECT_EQ(Hud::Get()->toast->text, "Paise kam hain! Need \u20B910");
  // The toast lasts 2.8 s from the frame of the key press. Ten more frames of 1/30 s have passed
  // since, which leaves about 2.47 s.
  EXPECT_NEAR(Hud::Get()->toastUntil - eng::Time::time(), 2.8f - 10.0f / 30.0f, 1e-3f);
  EXPECT_EQ(GameState::Money, 8);
  EXPECT_EQ(announced, 0);
  EXPECT_FALSE(cart->occupied);
  EXPECT_FALSE(player->Busy());
  // A refused use must not start the walk to the anchor either; 1 cm allows for the capsule
  // settling.
  EXPECT_LT(eng::Length(player->transform().position() - feet), 0.01f);
  EXPECT_FALSE(eng::Log::Contains("[Interact] ChaiCart"));
  EXPECT_EQ(eng::SceneManager::Current().Find("One shot audio"), nullptr);
}

TEST_F(InteractorTest, UsingPaysRingsTheCoinAndLogsTheSpot) {
  struct Case {
    const char* what;
    int cost;
    float duration;
    int left;
    bool coin;
    const char* toastAtOnce;
  } cases[] = {
      {"a priced, timed spot says its message at the end", 10, 5.0f, 40, true, ""},
      {"a free, open-ended spot says it at once", 0, 0.0f, 50, false, "Aaram se baitho."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Back to the starting 50 rupees. Without it the second case would begin with the 40 left by
    // the first.
    GameState::ResetOnPlay();
    Interactable* spot = nullptr;
    SceneObject* shown = nullptr;
    LoadYard({kGround}, [&](eng::Scene& s) {
      spot = MakeSpot({"Spot", {0.5f, 0, 1.0f}});
      // A quarter turn about y makes the spot's forward +x, which is the (1.00, 0.00, 0.00)
      // expected in the log line.
      spot->transform().SetRotation(eng::Euler(0.0f, 90.0f, 0.0f));
      spot->cost = c.cost;
      spot->duration = c.duration;
      spot->actionId = Id(c.duration > 0.0f ? Action::EatDrink : Action::Sit);
      spot->doneMessage = c.cost > 0 ? "Garam chai! Mood fresh." : "Aaram se baitho.";
      shown = s.CreateObject("Cup");
      shown->SetActive(false);
      spot->showWhileUsing = shown;
    });
    int announced = 0;
    GameState::Subscribe([&](int32_t, int32_t) { ++announced; });
    const Vec3 feet = player->transform().position();
    eng::Log::Clear();
    // Called directly, without a key or a frame, so the checks below see what Use does at once:
    // the payment, the coin, the log line and the occupied flag.
    interactor->Use(spot);

    EXPECT_EQ(GameState::Money, c.left);
    EXPECT_EQ(announced, c.cost > 0 ? 1 : 0);
    SceneObject* ring = eng::SceneManager::Current().Find("One shot audio");
    EXPECT_EQ(ring != nullptr, c.coin);
    if (ring) {
      // The coin sounds 1 m above the feet, at the place where the player stood when paying.
      EXPECT_NEAR(ring->transform().position().y, feet.y + 1.0f, 1e-4f);
    }
    char line[200];
    std::snprintf(line, sizeof line, "[Interact] Spot anchor (0.50, 0.00, 1.00) fwd (1.00, 0.00, %.2f) player (%.2f, %.2f, %.2f)",
                  0.0f, feet.x, feet.y, feet.z);
    EXPECT_EQ(eng::Log::Count(line), 1) << "log: " << (eng::Log::Entries().empty() ? "" : eng::Log::Entries()[0].text);
    EXPECT_EQ(Hud::Get()->toast->text, c.toastAtOnce);
    EXPECT_TRUE(spot->occupied);
    EXPECT_TRUE(shown->activeSelf());

    // On the way no prompt; once there, a seat offers getting up, a timed action nothing.
    Step();
    EXPECT_EQ(Hud::Get()->CurrentPrompt(), "");
    // Allows six seconds for the walk. The assertion after it tells a player who arrived from a
    // loop that ran out.
    for (int i = 0; i < 30 * 6 && !player->Arrived(); ++i) Step();
    ASSERT_TRUE(player->Arrived());
    Step();
    EXPECT_EQ(Hud::Get()->CurrentPrompt(), c.duration > 0.0f ? "" : "Move to get up");
    EXPECT_TRUE(spot->occupied);

    // The end: the timed action by itself, the seat when the player moves off.
    if (c.duration <= 0.0f) eng::Input::SetKey(eng::Key::S, true);
    for (int i = 0; i < 30 * 8 && player->Busy(); ++i) Step();
    eng::Input::SetKey(eng::Key::S, false);
    ASSERT_FALSE(player->Busy());
    EXPECT_FALSE(spot->occupied);
    EXPECT_FALSE(shown->activeSelf());
    // The priced spot has now said its message. The free one said it at the start and must not say
    // it again on leaving.
    EXPECT_EQ(Hud::Get()->toast->text, c.cost > 0 ? "Garam chai! Mood fresh." : "");
  }
}

TEST_F(InteractorTest, CoinIsTwoDecayingNotesMadeOnce) {
  const eng::AudioClipPtr& clip = Sfx::CoinClip();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->name(), "coin");
  // Half a second at 44100 samples per second.
  EXPECT_EQ(clip->samples(), 22050);
  EXPECT_EQ(clip->frequency(), 44100);
  EXPECT_EQ(Sfx::CoinClip().get(), clip.get());
  const std::vector<float>& s = clip->data();
  // Computes a sample from the formula. The second note fades from 0.09 s on, but its sine runs on
  // the clip's own time, so it doesn't enter at phase zero.
  auto expect = [](int i) {
    const double t = i / 44100.0;
    double v = std::sin(2 * M_PI * 1568 * t) * std::exp(-14 * t);
    if (t > 0.09) v += std::sin(2 * M_PI * 2093 * t) * std::exp(-9 * (t - 0.09));
    return static_cast<float>(v * 0.35);
  };
  // 3969 / 44100 is exactly 0.09 s, where the strict comparison still leaves the second note out;
  // 3970 is the first sample with both. 22049 is the clip's last sample.
  for (int i : {0, 7, 3969, 3970, 4410, 22049}) EXPECT_FLOAT_EQ(s[i], expect(i)) << i;
  EXPECT_EQ(s[0], 0.0f);
}

TEST_F(InteractorTest, SpawnValuesAreTwoToFourNumbers) {
  struct Case {
    const char* text;
    bool valid;
    // The fields are x, z, yaw and y, in the order of the text. A missing yaw means 0 and a
    // missing height 0.1 m.
    SpawnPoint at;
  } cases[] = {
      {"12,-40", true, {12, -40, 0, 0.1f}},
      {"12,-40,90", true, {12, -40, 90, 0.1f}},
      {"12,-40,90,3", true, {12, -40, 90, 3}},
      {" 1.5 , 2e1 ", true, {1.5f, 20, 0, 0.1f}},
      {"12", false, {}},
      {"", false, {}},
      {"1,2,3,4,5", false, {}},
      {"a,2", false, {}},
      {"1,,2", false, {}},
      {"1,2,", false, {}},
      {"nan,1", false, {}},
      {"inf,1", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<SpawnPoint> at = PlayerInteractor::ParseSpawn(c.text);
    ASSERT_EQ(at.has_value(), c.valid);
    // A refused text has no value to compare. The assertion above has already made sure that this
    // was expected.
    if (!at) continue;
    EXPECT_EQ(at->x, c.at.x);
    EXPECT_EQ(at->z, c.at.z);
    EXPECT_EQ(at->yaw, c.at.yaw);
    EXPECT_EQ(at->y, c.at.y);
  }
}

TEST_F(InteractorTest, SpawnAppliesOnceInTheStartSceneAndLastWins) {
  // Yaw from the forward direction: 0 degrees is +z and 90 degrees is +x, hence x as the first
  // argument of atan2.
  auto yawOf = [](const eng::Transform& t) { return glm::degrees(std::atan2(t.forward().x, t.forward().z)); };
  // Another scene first: the switch waits for the start scene.
  LoadYard({kWideGround}, {}, "yard", {"-spawn", "12,-40,90,3"});
  EXPECT_FALSE(PlayerInteractor::spawnUsed);
  EXPECT_NEAR(player->transform().position().x, 0.0f, 0.05f);

  // The start scene: applied in order, the malformed one refused with a line.
  LoadYard({kWideGround}, {}, "Kirnauli", {"-spawn", "5,5", "-spawn", "oops", "-spawn", "12,-40,90,3"});
  EXPECT_TRUE(PlayerInteractor::spawnUsed);
  // A malformed value is skipped with one line and doesn't stop the values after it, so the third
  // switch still decides the place.
  EXPECT_EQ(eng::Log::Count("[Interact] -spawn 'oops'"), 1);
  // Feet where the switch put them (the controller then settles them on whatever is below).
  const Vec3 p = player->transform().position();
  EXPECT_NEAR(p.x, 12.0f, 0.05f);
  EXPECT_NEAR(p.z, -40.0f, 0.05f);
  EXPECT_NEAR(yawOf(player->transform()), 90.0f, 0.5f);
  FollowCamera* cam = eng::SceneManager::Current().FindObjectOfType<FollowCamera>();
  ASSERT_NE(cam, nullptr);
  // The camera is turned along with the player. DeltaAngle compares across the 360 degree wrap.
  EXPECT_NEAR(eng::DeltaAngle(cam->yaw, 90.0f), 0.0f, 0.5f);

  // Coming back to the start scene keeps its normal arrival.
  LoadYard({kWideGround}, {}, "Kirnauli", {"-spawn", "12,-40,90,3"});
  // LoadYard leaves spawnUsed alone, so it is still true from the load before and the same switch
  // now does nothing.
  EXPECT_NEAR(player->transform().position().x, 0.0f, 0.05f);
}

// A start outside the world is refused with one line and the normal start
// used: beyond the scene's map edge, or over nothing at all.
TEST_F(InteractorTest, SpawnOutsideTheWorldIsRefused) {
  struct Case {
    const char* spawn;
    bool edge;          // the yard has a map edge round its ground
    const char* line;   // the refusal's words; none: the spawn is used
  };
  const Case cases[] = {
      {"5,5", true, nullptr},
      {"99999,99999", true, "is outside the scene's map edge"},
      {"19,-21", true, "is outside the scene's map edge"},
      {"99999,99999", false, "has nothing under it"},
      {"5,5,0,-3", false, "has nothing under it"},  // under the floor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spawn);
    // Every case needs its switch looked at anew, and an accepted spawn in the case before would
    // have used it up.
    PlayerInteractor::spawnUsed = false;
    eng::Log::Clear();
    // The edge covers x and z from -20 to 20, the same area as the ground. So 19,-21 is inside by
    // x and outside by 1 m in z, which is enough to refuse it. Without an edge the check for
    // ground decides: a start at y -3 lies under the floor's lower side at y -1.
    LoadYard({kGround}, [&](eng::Scene& s) { if (c.edge) MapEdge::Build(s.CreateObject("Edges"), {-20.0f, -20.0f, 40.0f, 40.0f}); },
             "Kirnauli", {"-spawn", c.spawn});
    const Vec3 p = player->transform().position();
    const std::string refused = std::string("[Interact] -spawn '") + c.spawn + "' ";
    if (!c.line) {
      EXPECT_NEAR(p.x, 5.0f, 0.05f);
      EXPECT_EQ(eng::Log::Count(refused), 0);
      continue;
    }
    EXPECT_EQ(eng::Log::Count(refused + c.line + "; the normal start is used"), 1);
    EXPECT_NEAR(p.x, 0.0f, 0.05f);
    EXPECT_NEAR(p.z, 0.0f, 0.05f);
  }
}

TEST_F(InteractorTest, SpawnPlacesTheFeetExactly) {
  // Set up by hand because LoadYard steps four frames, in which the player would already have
  // dropped from the height under test.
  eng::Args::Set(std::vector<std::string>{"tavro", "-spawn", "12,-40"});
  LoadScene("Kirnauli", [&](eng::Scene& s) {
    Collider(s.CreateObject("Block"), kWideGround);
    // Starts at 45 degrees, so that the 0 expected below shows the spawn's default yaw replacing
    // the rig's own.
    player = CreatePlayerRig(s, Vec3(0.0f), 45.0f).controller;
  });
  Step();  // the interactor's start, then one frame of falling
  const Vec3 p = player->transform().position();
  EXPECT_EQ(p.x, 12.0f);
  EXPECT_EQ(p.z, -40.0f);
  // The default height of 0.1 m, less what one frame of falling takes off.
  EXPECT_NEAR(p.y, 0.1f, 0.03f);
  EXPECT_NEAR(glm::degrees(std::atan2(player->transform().forward().x, player->transform().forward().z)), 0.0f, 0.01f);
}

TEST_F(InteractorTest, AutomaticUsePicksTheNearestNamedSpotOnceAfterItsTime) {
  Interactable *near = nullptr, *far = nullptr;
  LoadYard(
      {kGround},
      [&](eng::Scene&) {
        // Made first and farther away, 9 m against 6 m, so picking by list order would give the
        // wrong cart.
        far = MakeSpot({"ChaiCart B", {0, 0, -9.0f}});
        near = MakeSpot({"ChaiCart A", {6.0f, 0, 0}});  // out of reach, at the side
        MakeSpot({"Bench", {0, 0, 1.0f}});
        near->cost = 10;
      },
      "yard", {"-autointeract", "ChaiCart", "-autointeractat", "1"});
  EXPECT_FLOAT_EQ(interactor->autoAt, 1.0f);
  EXPECT_FALSE(eng::Log::Contains("[Interact] ChaiCart"));
  while (eng::Time::timeSinceLevelLoad() <= 1.0f) Step();
  Step();
  // The space after the name keeps the count to this one spot, and a count of 1 shows that the use
  // didn't repeat.
  EXPECT_EQ(eng::Log::Count("[Interact] ChaiCart A "), 1);
  EXPECT_EQ(eng::Log::Count("[Interact] ChaiCart B "), 0);
  EXPECT_EQ(GameState::Money, 40);  // paid, reach or not
  // Cleared once it has run, which is what keeps it from running again in later frames.
  EXPECT_FALSE(interactor->autoInteract.has_value());
  (void)far;
}

TEST_F(InteractorTest, AutomaticUseThatMatchesNothingSaysSoOnce) {
  // Static as well: it remembers that a bad time was already reported. Cleared here so that this
  // test sees the first report.
  PlayerInteractor::autoAtRefused = false;
  LoadYard({kGround}, [](eng::Scene&) { MakeSpot({"Bench", {0, 0, 1.0f}}); }, "yard",
           {"-autointeract", "Nowhere", "-autointeractat", "soon"});
  // A value that isn't a number leaves the default of 1.5 s in place.
  EXPECT_FLOAT_EQ(interactor->autoAt, 1.5f);
  EXPECT_EQ(eng::Log::Count("[Interact] -autointeractat 'soon'"), 1);
  // Runs well past the 1.5 s mark, so a message repeated in later frames would raise the count
  // above 1.
  RunFor(2.5f);
  EXPECT_EQ(eng::Log::Count("[Interact] -autointeract 'Nowhere' matches no"), 1);
  EXPECT_FALSE(eng::Log::Contains("[Interact] Bench"));
  // The next scene reads the switches again: the bad value is not reported twice.
  LoadYard({kGround}, {}, "yard2", {"-autointeract", "Nowhere", "-autointeractat", "soon"});
  // The log isn't cleared between the two scenes, so a total of 1 means that the second scene kept
  // silent.
  EXPECT_EQ(eng::Log::Count("[Interact] -autointeractat 'soon'"), 1);
}

}  // namespace
}  // namespace tavro
