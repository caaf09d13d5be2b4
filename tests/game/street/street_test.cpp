// The street builder frame: the pipeline, its failure on a missing material
// set, the seeded helpers, the ground and the links and walls after the build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/physics/collider.h"
#include "engine/render/mesh_renderer.h"
#include "game/travel/SceneLink.h"
#include "game/street/TavroStreet.h"
#include "tests/game/street/street_fixture.h"
#include "tests/support/test_support.h"

namespace tavro {
namespace {

using eng::Vec3;

// Opens the seeded helpers to the tests.
class OpenStreet : public TavroStreet {
public:
  using TavroStreet::Chance;
  using TavroStreet::Pick;
  using TavroStreet::Quad;
  using TavroStreet::R;
};

// A builder subclass that keeps the street's build steps.
class OtherBuilder : public TavroStreet {};

// Builds a street in a fresh scene for each test. Unlike the props fixture it assigns no material
// set, so each test decides whether the builder gets one.
class StreetTest : public eng::test::EngineTest {
protected:
  void TearDown() override {
    // The audit test changes the program arguments, which are global; left in place, its switch
    // would reach the tests that follow.
    eng::Args::Set(std::vector<std::string>{"tavro"});
    EngineTest::TearDown();
  }
  // Adds a builder to an inactive object, lets `configure` set its fields,
  // then activates the object, which runs the build.
  template <class T = TavroStreet>
  T* Make(std::function<void(T&)> configure) {
    // Set inside the loading callback and returned afterwards. The object must be inactive while
    // `configure` runs, because activating it starts the build at once and fields set later would
    // come too late.
    T* builder = nullptr;
    LoadScene("street", [&](eng::Scene&) {
      eng::SceneObject* go = eng::SceneObject::Create("Street");
      go->SetActive(false);
      builder = go->template AddComponent<T>();
      configure(*builder);
      go->SetActive(true);
    });
    return builder;
  }
  // Expects an object with a mesh renderer and does not check for one.
  static eng::Bounds WorldBox(eng::SceneObject* o) {
    return o->GetComponent<eng::MeshRenderer>()->worldBounds();
  }
};

TEST_F(StreetTest, MissingMaterialSetLogsOneLineAndBuildsNothing) {
  // Both classes run the same build code, so the second case shows that the message names the
  // actual class of the builder and not the base.
  struct Case {
    std::function<TavroStreet*()> make;
    const char* line;
  } cases[] = {
      {[this] { return Make<TavroStreet>([](TavroStreet&) {}); }, "TavroStreet: no material set assigned"},
      {[this] { return Make<OtherBuilder>([](OtherBuilder&) {}); }, "OtherBuilder: no material set assigned"},
  };
  for (const Case& c : cases) {
    // Cleared before each build, so that the single entry expected below can only come from this
    // one.
    eng::Log::Clear();
    TavroStreet* b = c.make();
    ASSERT_EQ(eng::Log::Entries().size(), 1u) << c.line;
    EXPECT_EQ(eng::Log::Entries()[0].level, eng::LogLevel::Error);
    EXPECT_EQ(eng::Log::Entries()[0].text, c.line);
    // The check for materials comes before the roots are made: a failed build leaves neither an
    // empty "Static" nor an empty "Live" behind.
    EXPECT_EQ(b->object().childCount(), 0);
    EXPECT_EQ(b->staticRoot, nullptr);
    EXPECT_EQ(eng::SceneManager::Current().Find("Static"), nullptr);
    EXPECT_EQ(eng::SceneManager::Current().Find("Live"), nullptr);
  }
}

TEST_F(StreetTest, HelpersDrawOneNumberEachInSinglePrecision) {
  // Never attached to a scene, so no build draws from its generator. It and `ref` start from the
  // same seed and advance together, each helper call being matched by one draw from `ref`.
  OpenStreet s;
  s.rng = SeededRandom(77);
  SeededRandom ref(77);

  for (auto [a, b] : {std::pair{3.0f, 5.0f}, std::pair{0.0f, 0.2f}, std::pair{-1.5f, 2.25f}}) {
    const float f = static_cast<float>(ref.NextUnit());
    // Each step is stored as a float so that it rounds the way the helper does. The comparison is
    // exact, and the same sum in double could differ in the last digit.
    const float d = b - a;
    const float m = d * f;
    const float r = s.R(a, b);
    EXPECT_EQ(r, m + a);
    EXPECT_GE(r, a);
    EXPECT_LE(r, b);
  }
  // The chance is widened to double and the draw is not narrowed, so draws very close to the limit
  // fall on the same side in both.
  for (float p : {0.07f, 0.5f, 0.93f}) EXPECT_EQ(s.Chance(p), ref.NextUnit() < static_cast<double>(p));

  const std::vector<int> list = {10, 20, 30, 40, 50};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.Pick(list), list[ref.NextBelow(5)]);
  EXPECT_EQ(s.Pick({7, 8, 9}), (std::vector<int>{7, 8, 9})[ref.NextBelow(3)]);
  // Still in step: every helper drew exactly one number.
  EXPECT_EQ(s.rng.NextRaw(), ref.NextRaw());

  eng::MeshPtr q = OpenStreet::Quad();
  // Two calls give the same pointer, so the mesh is made once and shared; changing it in one place
  // would change it for all users.
  EXPECT_EQ(q, OpenStreet::Quad());
  EXPECT_NEAR(q->bounds.extents.x, 0.5f, 1e-6f);
  EXPECT_NEAR(q->bounds.extents.z, 0.0f, 1e-6f);
}

TEST_F(StreetTest, GroundFollowsTheStreetFields) {
  // Other ends than the default, and not symmetric, so a length fixed in the code or a swapped
  // sign would show.
  TavroStreet* s = Make<TavroStreet>([](TavroStreet& b) {
    b.mats = test::FullMaterialSet();
    b.streetStart = -30;
    b.streetEnd = 20;
  });
  eng::SceneObject& go = s->object();
  ASSERT_GE(go.childCount(), 2);
  // The order of the roots is part of what is tested: static first, live second.
  EXPECT_EQ(go.child(0)->name(), "Static");
  EXPECT_EQ(go.child(1)->name(), "Live");
  EXPECT_EQ(s->staticRoot, go.child(0));
  EXPECT_EQ(s->liveRoot, go.child(1));

  eng::SceneObject* ground = s->staticRoot->Find("Ground");
  ASSERT_NE(ground, nullptr);
  EXPECT_NE(ground->GetComponent<eng::BoxCollider>(), nullptr);
  EXPECT_FALSE(ground->GetComponent<eng::MeshRenderer>()->shadowCasting);
  // Centre plus half height is the top face, which must lie at y = 0, the level the street stands
  // on.
  EXPECT_NEAR(WorldBox(ground).center.y + WorldBox(ground).extents.y, 0.0f, 1e-5f);

  // The road runs 20 m past both ends of the rows; drains and plinths run the rows.
  const eng::Bounds road = WorldBox(s->staticRoot->Find("Road"));
  // With rows from -30 to 20 the road runs from -30 - 20 = -50 to 20 + 20 = 40.
  EXPECT_NEAR(road.center.x - road.extents.x, -50.0f, 1e-3f);
  EXPECT_NEAR(road.center.x + road.extents.x, 40.0f, 1e-3f);
  EXPECT_NEAR(road.extents.z, s->roadHalf, 1e-3f);

  int drains = 0, lips = 0;
  std::vector<eng::SceneObject*> plinths;
  for (eng::SceneObject* c : s->staticRoot->children()) {
    drains += c->name() == "Drain";
    lips += c->name() == "DrainLip";
    if (c->name() == "Plinth") plinths.push_back(c);
  }
  // One drain for each side of the road, and two lips for each drain.
  EXPECT_EQ(drains, 2);
  EXPECT_EQ(lips, 4);
  ASSERT_EQ(plinths.size(), 2u);
  for (eng::SceneObject* p : plinths) {
    const eng::Bounds b = WorldBox(p);
    EXPECT_NEAR(b.center.x - b.extents.x, -30.0f, 1e-3f);
    EXPECT_NEAR(b.center.x + b.extents.x, 20.0f, 1e-3f);
    // The plinth's outer edge meets the house fronts.
    EXPECT_NEAR(std::abs(b.center.z) + b.extents.z, s->front, 1e-3f);
    EXPECT_NE(p->GetComponent<eng::BoxCollider>(), nullptr);
  }
}

TEST_F(StreetTest, HouseRowsRunFromStreetStartWithoutOverlapping) {
  // The last seed is the smallest 32-bit integer, written as a subtraction because 2147483648 does
  // not fit an int before the minus is applied.
  for (int32_t seed : {20261207, 1, -2147483647 - 1}) {
    TavroStreet* s = Make<TavroStreet>([seed](TavroStreet& b) {
      b.mats = test::FullMaterialSet();
      b.seed = seed;
    });
    ASSERT_FALSE(s->houses.empty()) << seed;
    // How far east each row has been filled, index 0 for side -1 and index 1 for side 1. Both
    // begin at the start of the street.
    float end[2] = {s->streetStart, s->streetStart};
    int row = -1;
    for (size_t i = 0; i < s->houses.size(); ++i) {
      const StreetHouse& h = s->houses[i];
      ASSERT_TRUE(h.side == -1 || h.side == 1);
      // The side may stay equal or rise but never fall back, so the whole -1 row precedes the
      // other in the list.
      EXPECT_GE(h.side, row) << "the -1 row is built first";
      row = h.side;
      float& e = end[h.side > 0];
      // A house may begin where the last one ended or leave a gap, but not begin earlier. `e` is a
      // reference, so the update below is kept for the next house of the same row.
      EXPECT_GE(h.x0, e) << seed << " house " << i;
      // No house begins in the last 10 m. As widths go up to 9.5 m, none can reach past the end of
      // the street.
      EXPECT_LT(h.x0, s->streetEnd - 10.0f);
      EXPECT_EQ(h.pos, Vec3(h.x0 + h.width / 2.0f, 0, s->front * static_cast<float>(h.side)));
      EXPECT_GE(h.width, 4.8f);
      EXPECT_LE(h.width, 9.5f);
      e = h.x0 + h.width;
      // One counter names the houses of both rows.
      EXPECT_NE(s->staticRoot->Find("House " + std::to_string(i)), nullptr) << i;
    }
  }
}

TEST_F(StreetTest, AfterBuildPlacesTheLinkTheArrivalAndTheWalls) {
  TavroStreet* s = Make<TavroStreet>([](TavroStreet& b) { b.mats = test::FullMaterialSet(); });
  eng::SceneObject* link = s->liveRoot->Find("SceneLink_Kirnauli");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->transform().position(), Vec3(-94, 1, 0));
  auto* volume = link->GetComponent<eng::BoxCollider>();
  ASSERT_NE(volume, nullptr);
  EXPECT_TRUE(volume->isTrigger());
  // Centred on its object, this box covers x from -95.5 to -92.5. The arrival point at -88 is 4.5
  // m outside it, so a player who arrives does not set off the link back.
  EXPECT_EQ(volume->size(), Vec3(3, 4, 12));
  auto* sl = link->GetComponent<SceneLink>();
  ASSERT_NE(sl, nullptr);
  EXPECT_EQ(sl->targetScene, "Kirnauli");
  EXPECT_EQ(sl->arrivalName, "Arrival_fromBazaar");
  EXPECT_EQ(sl->message, "Kirnauli ki taraf...");
  EXPECT_FALSE(sl->used);

  eng::SceneObject* arrival = s->liveRoot->Find("Arrival_fromKirnauli");
  ASSERT_NE(arrival, nullptr);
  EXPECT_NEAR(glm::distance(arrival->transform().position(), Vec3(-88, 0.1f, 0)), 0.0f, 1e-5f);
  // Arrivals face +x, away from the link and into the street.
  EXPECT_NEAR(glm::distance(arrival->transform().forward(), Vec3(1, 0, 0)), 0.0f, 1e-5f);

  // Walls round x -100..70 and z -22..22, none of them under the static root.
  eng::SceneObject* edges = s->liveRoot->Find("MapBounds");
  ASSERT_NE(edges, nullptr);
  ASSERT_EQ(edges->childCount(), 4);
  // The walls are told apart by child order, index 2 for west and 3 for east. Their inner faces
  // are measured: the larger x of the west wall and the smaller x of the east one.
  const eng::Bounds west = edges->child(2)->GetComponent<eng::BoxCollider>()->bounds();
  const eng::Bounds east = edges->child(3)->GetComponent<eng::BoxCollider>()->bounds();
  EXPECT_NEAR(west.center.x + west.extents.x, -100.0f, 1e-3f);
  EXPECT_NEAR(east.center.x - east.extents.x, 70.0f, 1e-3f);
  EXPECT_EQ(s->staticRoot->Find("MapBounds"), nullptr);
}

TEST_F(StreetTest, AuditOnlyWithTheSwitchAndAsOneMessage) {
  for (bool audit : {false, true}) {
    std::vector<std::string> args = {"tavro"};
    if (audit) args.push_back("-audit");
    // The arguments must be in place before Make, since the build, and any audit with it, runs
    // during that call.
    eng::Args::Set(args);
    eng::Log::Clear();
    Make<TavroStreet>([](TavroStreet& b) { b.mats = test::FullMaterialSet(); });
    // A single entry carries the tag, and the check below finds its text in one entry too, so the
    // whole audit is one message.
    EXPECT_EQ(eng::Log::Count("[Audit]"), audit ? 1 : 0);
    if (audit) {
      EXPECT_EQ(eng::Log::Count("[Audit] solid-by-default added "), 1);
    }
  }
}

}  // namespace
}  // namespace tavro
