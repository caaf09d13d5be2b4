// The village's builders on their own: stairs, the compound wall, the water
// tank, trees and palm fronds, and the lane house's draws and frame.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/physics/collider.h"
#include "game/play/Interactable.h"
#include "game/kit/SeededRandom.h"
#include "tests/game/village/village_fixture.h"
#include "tests/support/test_support.h"

namespace tavro::test {
namespace {

using eng::SceneObject;
using eng::Vec3;

class VillageBuildersTest : public eng::test::EngineTest {
protected:
  ProbeVillage* v = nullptr;
  SceneObject* g = nullptr;
  void SetUp() override {
    EngineTest::SetUp();
    LoadScene("Probe", [](eng::Scene&) {});
    v = MakeVillage<ProbeVillage>();
    g = SceneObject::Create("Fixture", v->staticRoot);
  }
  std::vector<SceneObject*> Named(SceneObject* root, const std::string& name) {
    std::vector<SceneObject*> out;
    for (SceneObject* c : root->children())
      if (c->name() == name) out.push_back(c);
    return out;
  }
};

TEST_F(VillageBuildersTest, StairStepsGuardsAndRamp) {
  // The tank's first flight: rise 4.74 m over a 5.5 m run.
  v->Stair(g, {9.2f, 0.0f, 1.0f}, {3.7f, 4.74f, 1.0f}, 1.0f, v->mats->concrete);
  EXPECT_EQ(Named(g, "Step").size(), 20u);
  const auto guards = Named(g, "GuardWall");
  ASSERT_EQ(guards.size(), 28u);  // 14 a side
  for (SceneObject* w : guards) EXPECT_EQ(w->layer(), PropSet::BlockerLayer);
  const auto ramps = Named(g, "StairRamp");
  ASSERT_EQ(ramps.size(), 1u);
  auto* box = ramps[0]->GetComponent<eng::BoxCollider>();
  ASSERT_NE(box, nullptr);
  EXPECT_NEAR(box->size().z, std::sqrt(5.5f * 5.5f + 4.74f * 4.74f) + 0.1f, 1e-4f);
  EXPECT_EQ(ramps[0]->GetComponent<eng::MeshFilter>(), nullptr);  // invisible
  // The top step ends at the head's height.
  const SceneObject* top = Named(g, "Step").back();
  EXPECT_NEAR(top->transform().localPosition().y + 0.05f, 4.74f, 1e-4f);
  EXPECT_EQ(Named(g, "RailPost").size(), 10u);

  // A rise under 0.6 m still gets two steps.
  SceneObject* low = SceneObject::Create("Low", v->staticRoot);
  v->Stair(low, {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 1.0f}, 1.0f, v->mats->concrete);
  EXPECT_EQ(Named(low, "Step").size(), 2u);
}

TEST_F(VillageBuildersTest, CompoundWallPilastersAndMerlons) {
  v->CompoundWall(g, 16.0f, 14.0f);
  // Runs: back 16 m (4 gaps, 29 merlons), two sides 14 m (4, 25), two fronts 5.8 m (2, 11).
  EXPECT_EQ(Named(g, "CompoundWall").size(), 5u);
  EXPECT_EQ(Named(g, "Pilaster").size(), 5u + 5u + 5u + 3u + 3u);
  EXPECT_EQ(Named(g, "Kangura").size(), 29u + 25u + 25u + 11u + 11u);
  EXPECT_EQ(Named(g, "KanguraBase").size(), Named(g, "Kangura").size());
  // A 3.6 m run has three pilasters, a 12.6 m run (3.5 to even) five.
  SceneObject* short3 = SceneObject::Create("Short", v->staticRoot);
  v->CompoundWall(short3, 3.6f, 12.6f);
  // back 3.6 (3), sides 12.6 (5 each); the fronts are 0.7 m (n rounds to 0, so 3).
  EXPECT_EQ(Named(short3, "Pilaster").size(), 3u + 5u + 5u + 3u + 3u);
  // The knock spot stands 1.1 m in front of the gate's face.
  const auto gate = Named(g, "PradhanGate");
  ASSERT_EQ(gate.size(), 1u);
  EXPECT_NEAR(gate[0]->transform().localPosition().z, -8.45f, 1e-5f);
  auto* knock = gate[0]->GetComponent<Interactable>();
  ASSERT_NE(knock, nullptr);
  EXPECT_EQ(knock->verb, "Knock (Pradhan ji ka ghar)");
  EXPECT_EQ(knock->doneMessage, "Andar se awaaz: \"Kaun hai?\"");
  EXPECT_EQ(knock->actionId, 1);
}

TEST_F(VillageBuildersTest, WaterTankRailingFlightsAndSeats) {
  const SeededRandom before = v->rng;
  SceneObject* tank = v->WaterTank({0.0f, 0.0f, 0.0f});
  EXPECT_EQ(Named(tank, "RailPost").size(), 33u + 2u * 2u * 5u);  // the ring's 33 and five a side on each flight
  EXPECT_EQ(Named(tank, "Rail").size(), 33u);
  EXPECT_EQ(Named(tank, "Step").size(), 40u);
  // Guard walls: 33 on the ring, 24 on the lid, 2 x 28 on the flights, 4 + 4 at the landings and bridge.
  EXPECT_EQ(Named(tank, "GuardWall").size(), 33u + 24u + 56u + 8u);
  EXPECT_EQ(Named(tank, "BridgeRail").size(), 6u);
  const auto seats = Named(tank, "TankiSeat");
  ASSERT_EQ(seats.size(), 4u);
  const float yaws[4] = {-45.0f, -90.0f, -135.0f, -180.0f};
  for (int k = 0; k < 4; ++k) {
    // Each seat faces straight out from the tank's axis.
    const Vec3 f = seats[k]->transform().forward();
    const Vec3 out = eng::Normalized(Vec3(seats[k]->transform().localPosition().x, 0.0f,
                                          seats[k]->transform().localPosition().z));
    EXPECT_NEAR(glm::dot(f, out), 1.0f, 1e-4f) << yaws[k];
  }
  SceneObject* topTarget = tank->Find("LadderTop");
  ASSERT_NE(topTarget, nullptr);
  EXPECT_EQ(topTarget->transform().localPosition(), Vec3(1.55f, 13.4f, 0.6f));
  // The tank draws nothing.
  SeededRandom a = before, b = v->rng;
  EXPECT_EQ(a.NextRaw(), b.NextRaw());
}

TEST_F(VillageBuildersTest, TreeBranchCountRoundsHalfToEven) {
  for (int i = 0; i < 12; ++i) {
    // Replay the tree's first draws: yaw, trunk length, two trunk angles, then the branch count.
    SeededRandom replay = v->rng;
    for (int k = 0; k < 4; ++k) replay.NextUnit();
    const float f = static_cast<float>(replay.NextUnit());
    const float drawn = 2.0f * f + 4.0f;
    SceneObject* tree = v->Tree({10.0f * i, 0.0f, 50.0f}, 10.0f);
    EXPECT_EQ(static_cast<int>(Named(tree, "Branch").size()), static_cast<int>(std::nearbyint(drawn))) << drawn;
    EXPECT_EQ(Named(tree, "Leaves").size(), Named(tree, "Branch").size() * 30u + 18u);
    ASSERT_NE(tree->Find("TrunkBlocker"), nullptr);
    EXPECT_EQ(tree->Find("TrunkBlocker")->layer(), PropSet::BlockerLayer);
  }
}

TEST_F(VillageBuildersTest, LandmarksDrawExactlyTheirOwnNumbers) {
  struct Case {
    const char* name;
    std::function<void()> build;
    int draws;
  } cases[] = {
      {"PanchayatOffice", [&] { v->PanchayatOffice(Vec3(0.0f)); }, 27},  // three per paper
      {"Gumti", [&] { v->Gumti(Vec3(0.0f)); }, 4},                      // one per jar
      {"PradhanHouse", [&] { v->PradhanHouse(Vec3(0.0f)); }, 6 * 3 + 4 * 2},
      {"DungCakes", [&] { v->DungCakes(Vec3(0.0f)); }, 6 * 2 + 6 * 8 * 2},
      {"Pond", [&] { v->Pond(Vec3(0.0f)); }, 60 * 5},
      {"BusStop", [&] { v->BusStop(Vec3(0.0f)); }, 0},
      {"Temple", [&] { v->Temple(Vec3(0.0f), 0.75f, nullptr); }, 0},
      {"StiltHouse", [&] { v->StiltHouse(Vec3(0.0f), 0.0f); }, 0},
      {"CricketGround", [&] { v->CricketGround(Vec3(0.0f)); }, 0},
      {"Charpai", [&] { v->Charpai(g, Vec3(0.0f), 0.0f); }, 0},
  };
  for (const Case& c : cases) {
    const SeededRandom before = v->rng;
    c.build();
    EXPECT_EQ(DrawsBetween(before, v->rng), c.draws) << c.name;
  }
  // The same generator state gives the same papers.
  const SeededRandom state = v->rng;
  SceneObject* a = v->PanchayatOffice(Vec3(0.0f));
  v->rng = state;
  SceneObject* b = v->PanchayatOffice(Vec3(0.0f));
  const auto pa = Named(a, "Paper"), pb = Named(b, "Paper");
  ASSERT_EQ(pa.size(), 9u);
  for (size_t i = 0; i < pa.size(); ++i)
    EXPECT_EQ(pa[i]->transform().localPosition(), pb[i]->transform().localPosition());
  // The temple's flag pivot: p + s × (0.3, 8.57 + 2.4, 0.6) under the live root.
  v->Temple(Vec3(10.0f, 0.0f, 0.0f), 0.75f, nullptr);
  SceneObject* pivot = nullptr;
  for (SceneObject* c : v->liveRoot->children())
    if (c->name() == "FlagPivot") pivot = c;
  ASSERT_NE(pivot, nullptr);
  const Vec3 at = pivot->transform().localPosition();
  EXPECT_NEAR(at.x, 10.0f + 0.75f * 0.3f, 1e-4f);
  EXPECT_NEAR(at.y, 0.75f * (8.57f + 2.4f), 1e-3f);
}

TEST_F(VillageBuildersTest, FrondMeshesAreSharedByKey) {
  const eng::MeshPtr a = KirnauliVillage::FrondMesh(2.43f, 0.85f, 0.501f);
  EXPECT_EQ(KirnauliVillage::FrondMesh(2.41f, 0.85f, 0.499f), a);  // same 0.1 m length and 0.01 droop
  EXPECT_NE(KirnauliVillage::FrondMesh(2.56f, 0.85f, 0.5f), a);
  EXPECT_NE(KirnauliVillage::FrondMesh(2.43f, 0.85f, 0.52f), a);
  EXPECT_EQ(a->vertices.size(), 22u);
  EXPECT_EQ(a->indices.size(), 60u);
  // The tip narrows to 35 % of the width and hangs droop × len below the base.
  EXPECT_NEAR(a->vertices[21].x - a->vertices[20].x, 0.85f * 0.35f, 1e-5f);
  EXPECT_NEAR(a->vertices[20].y, -0.501f * 2.43f, 1e-5f);
  // Two palms reuse the meshes of the first.
  SceneObject* p1 = v->DatePalm({0.0f, 0.0f, 0.0f}, 10.0f);
  const size_t cached = KirnauliVillage::frondCache.size();
  EXPECT_EQ(Named(p1, "Frond").size(), 26u);
  EXPECT_EQ(Named(p1, "Trunk").size(), 8u);
  EXPECT_LE(cached, 26u + 3u);
}

TEST_F(VillageBuildersTest, LaneHouseDrawOrderAndFrame) {
  // With depthArg <= 0 the depth is the first draw and the type the second.
  SeededRandom replay = v->rng;
  replay.NextUnit();
  const int typeAfterDepth = replay.NextBelow(5);
  v->houseParent = g;
  SceneObject* h = v->LaneHouse(0.0f, 6.0f, 0.0f, 1, 0.0f, 0.0f);
  SceneObject* body = h->Find("Body");
  ASSERT_NE(body, nullptr);
  // halfArg <= 0: the front stands 1.65 m from the centre line (the door 2 cm in front of it).
  EXPECT_NEAR(h->Find("Door")->transform().localPosition().z, 1.63f, 1e-5f);
  const float H = body->transform().localPosition().y * 2.0f;
  if (typeAfterDepth == 4) {
    EXPECT_FLOAT_EQ(H, 6.0f);
  }

  // Type by type, what always comes with it (type 4: flat roof, floor ledge, wide shutter; type 2: tiles).
  int seen4 = 0, seen2 = 0;
  for (int i = 0; i < 60; ++i) {
    SeededRandom peek = v->rng;
    const int t = peek.NextBelow(5);  // positive depthArg: the type is the first draw
    SceneObject* house = v->LaneHouse(10.0f * i, 6.0f, 0.0f, -1, 8.0f, 1.8f);
    if (t == 4) {
      ++seen4;
      EXPECT_NE(house->Find("Slab"), nullptr);
      EXPECT_NE(house->Find("FloorSlab"), nullptr);
      EXPECT_GE(house->Find("Door")->GetComponent<eng::MeshFilter>()->mesh->bounds.extents.x * 2.0f, 1.4f);
    }
    if (t == 2) {
      ++seen2;
      EXPECT_EQ(Named(house, "Tiles").size(), 2u);
      EXPECT_EQ(house->Find("Slab"), nullptr);
    }
    // Chabutra sit points face the lane: yaw 0 on the -1 side.
    for (SceneObject* c : Named(house, "Chabutra")) {
      if (c->GetComponent<Interactable>()) {
        EXPECT_NEAR(c->transform().forward().z, 1.0f, 1e-5f);
      }
    }
  }
  EXPECT_GT(seen4, 0);
  EXPECT_GT(seen2, 0);
  v->houseParent = nullptr;
}

// A chabutra is left out, platform, seat and dung cakes, when another house's
// lot takes its platform or the step in front of its seat, whether that house
// stood first or was built after it; its own house's lot and lots that only
// touch it do not count, and leaving it out draws nothing.
TEST_F(VillageBuildersTest, ChabutrasBoxedInByAnotherHouseAreLeftOut) {
  // Lots in the frame of the house: x from a to b, z from c to d.
  auto lot = [](float x, float a, float b, float c, float d) {
    return Footprint{eng::Vec2(x + a, c), eng::Vec2(x + b, c), eng::Vec2(x + b, d), eng::Vec2(x + a, d)};
  };
  // The house stands on the -1 side of a lane along x: its front at z = -1.85,
  // its chabutra at z = -1.25 (platform x 3.5 to 6.5, z -1.75 to -0.75), the
  // sitter facing +z and stepping back on from z = -0.2 (room to z = 0.15).
  struct Case {
    const char* what;
    float a, b, c, d;  // the other house's lot
    bool first;        // built before the chabutra's house
    bool kept;
  } cases[] = {
      {"across the lane", 3.0f, 9.0f, 1.0f, 8.0f, false, true},
      {"across the lane, in front of the step", 4.0f, 6.0f, 0.1f, 7.0f, false, false},
      {"the same, built first", 4.0f, 6.0f, 0.1f, 7.0f, true, false},
      {"next door, touching the platform's end", 6.5f, 12.0f, -9.0f, -0.75f, true, true},
      {"next door, over the platform's end", 6.3f, 12.0f, -9.0f, -0.75f, false, false},
  };
  float x = 0.0f;
  for (const Case& c : cases) {
    x += 100.0f;
    v->chabutras.clear();
    v->houseLots.clear();
    SceneObject* house = SceneObject::Create("House", v->staticRoot);
    house->transform().SetLocalPosition(Vec3(x, 0.0f, 0.0f));
    if (c.first) v->houseLots.push_back(lot(x, c.a, c.b, c.c, c.d));
    v->Chabutra(house, 5.0f, -1.25f, 3.0f, -1);
    v->houseLots.push_back(lot(x, 2.0f, 8.0f, -9.0f, -1.85f));  // its own house's lot
    if (!c.first) v->houseLots.push_back(lot(x, c.a, c.b, c.c, c.d));
    const SeededRandom before = v->rng;
    v->DropBoxedInChabutras();
    EXPECT_EQ(DrawsBetween(before, v->rng), 0) << c.what;
    EXPECT_EQ(Named(house, "Chabutra").size(), c.kept ? 2u : 0u) << c.what;
    EXPECT_EQ(Named(house, "Uple").size(), c.kept ? 4u : 0u) << c.what;
  }
}

}  // namespace
}  // namespace tavro::test
