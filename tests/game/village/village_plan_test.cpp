// The village plan's geometry and bookkeeping: the road and footprint tests,
// landmark frames and their footprints, reservations, lot rows on short
// segments, infill refusals and lane wire counts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/log.h"
#include "game/kit/SeededRandom.h"
#include "tests/support/test_support.h"
#include "tests/game/village/village_fixture.h"

namespace tavro::test {
namespace {

using eng::Vec2;
using eng::Vec3;

Footprint Square(float x0, float z0, float size) {
  return {Vec2(x0, z0), Vec2(x0 + size, z0), Vec2(x0 + size, z0 + size), Vec2(x0, z0 + size)};
}

class VillagePlanTest : public eng::test::EngineTest {
protected:
  ProbeVillage* v = nullptr;
  void SetUp() override {
    EngineTest::SetUp();
    LoadScene("Probe", [](eng::Scene&) {});
    v = MakeVillage<ProbeVillage>();
  }
  Road MainLane() const {
    return Road{{{2.0f, 155.0f}, {-3.0f, 195.0f}, {2.0f, 235.0f}, {-4.0f, 278.0f}}, 2.2f, nullptr, true, "Main lane"};
  }
};

TEST_F(VillagePlanTest, OnAnyRoadHighwayBandAndLaneEdges) {
  v->roads.push_back(MainLane());
  // A straight lane as wide as the main lane, so that 2.2 m off its centre line is exact.
  v->roads.push_back(Road{{{300.0f, 100.0f}, {300.0f, 200.0f}}, 2.2f, nullptr, true, "Straight lane"});
  const Vec2 a(300.0f, 100.0f), b(300.0f, 200.0f);
  const Vec2 at22(302.2f, 150.0f);
  // 2.05 m east of the main lane's first segment, measured at right angles.
  const Vec2 d = glm::normalize(Vec2(-5.0f, 40.0f));
  const Vec2 at205 = Vec2(-0.5f, 175.0f) + Vec2(d.y, -d.x) * 2.05f;
  struct Case {
    Vec2 p;
    float margin;
    bool on;
  } cases[] = {
      {{100.0f, 6.0f}, 0.0f, true},     // inside the highway band
      {{100.0f, 6.5f}, 0.0f, false},    // on its edge: not on the road
      {{100.0f, -6.4f}, 0.0f, true},    // the band runs both sides
      {{100.0f, 6.5f}, 0.1f, true},     // a margin widens it
      {at22, 0.0f, false},              // exactly on the lane edge
      {at22, 0.01f, true},              // any positive margin takes it
      {at22, -0.1f, false},             // a negative margin lets points lie on the edge
      {at205, -0.1f, true},             // ... but within 2.1 m is still on the road
  };
  for (const Case& c : cases)
    EXPECT_EQ(v->OnAnyRoad(c.p, c.margin), c.on) << c.p.x << "," << c.p.y << " margin " << c.margin;
  EXPECT_NEAR(KirnauliVillage::SegDist(at22, a, b), 2.2f, 1e-4f);
  // Beyond the ends the distance is to the end point.
  EXPECT_FLOAT_EQ(KirnauliVillage::SegDist({0.0f, 10.0f}, {0.0f, 0.0f}, {0.0f, 4.0f}), 6.0f);
}

TEST_F(VillagePlanTest, OverlapSeparatesTouchingSquares) {
  const Footprint base = Square(0.0f, 0.0f, 2.0f);
  EXPECT_FALSE(KirnauliVillage::Overlap(base, Square(2.0f, 0.0f, 2.0f)));     // shared edge
  EXPECT_FALSE(KirnauliVillage::Overlap(base, Square(2.0f, 2.0f, 2.0f)));     // shared corner
  EXPECT_TRUE(KirnauliVillage::Overlap(base, Square(1.99f, 0.5f, 2.0f)));     // a sliver of overlap
  EXPECT_TRUE(KirnauliVillage::Overlap(base, Square(0.5f, 0.5f, 1.0f)));      // fully inside
  EXPECT_FALSE(KirnauliVillage::Overlap(base, Square(5.0f, 5.0f, 1.0f)));
  // A diamond whose corner points into the square's corner gap stays separate.
  const Footprint diamond{Vec2(3.0f, 2.5f), Vec2(3.6f, 3.1f), Vec2(3.0f, 3.7f), Vec2(2.4f, 3.1f)};
  EXPECT_FALSE(KirnauliVillage::Overlap(base, diamond));
  v->footprints.push_back(base);
  EXPECT_TRUE(v->InFootprint({2.2f, 1.0f}, 0.3f));
  EXPECT_FALSE(v->InFootprint({2.3f, 1.0f}, 0.3f));  // its square only touches
}

TEST_F(VillagePlanTest, PlacedFramesTurnAndRecordTheirFootprints) {
  struct Case {
    float rot;
    KirnauliVillage::Front front;
    float yaw;
  } cases[] = {{195.0f, KirnauliVillage::Front::PlusZ, -15.0f},
               {325.0f, KirnauliVillage::Front::MinusZ, -325.0f},
               {90.0f, KirnauliVillage::Front::MinusZ, -90.0f},
               {-90.0f, KirnauliVillage::Front::MinusZ, 90.0f}};
  for (const Case& c : cases) {
    const size_t before = v->footprints.size();
    eng::SceneObject* frame = nullptr;
    eng::SceneObject* live = nullptr;
    const Vec3 p(10.0f, 0.0f, 20.0f);
    v->Placed(p, c.rot, 4.0f, 2.0f,
              [&](Vec3 origin) {
                EXPECT_EQ(origin, Vec3(0.0f));
                frame = v->staticRoot;
                live = v->liveRoot;
                EXPECT_TRUE(v->suppressReserve);
              },
              c.front);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->name(), "Placed");
    EXPECT_EQ(live->name(), "PlacedLive");
    const eng::Quat expect = eng::Euler(0.0f, c.yaw, 0.0f);
    EXPECT_NEAR(std::fabs(glm::dot(frame->transform().localRotation(), expect)), 1.0f, 1e-5f) << c.rot;
    EXPECT_EQ(v->staticRoot->name(), "Static");
    EXPECT_EQ(v->liveRoot->name(), "Live");
    EXPECT_FALSE(v->suppressReserve);
    ASSERT_EQ(v->footprints.size(), before + 1);
    // Corner (-,-) of the 7 x 5 rectangle (4 x 2 plus 1.5 m all round), turned and moved.
    const Vec3 c0 = expect * Vec3(-3.5f, 0.0f, -2.5f) + p;
    EXPECT_NEAR(v->footprints.back()[0].x, c0.x, 1e-4f);
    EXPECT_NEAR(v->footprints.back()[0].y, c0.z, 1e-4f);
  }
}

TEST_F(VillagePlanTest, PlacedRestoresTheRootsWhenTheBuilderFails) {
  const size_t before = v->footprints.size();
  EXPECT_THROW(v->Placed(Vec3(0.0f), 0.0f, 1.0f, 1.0f, [](Vec3) { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_EQ(v->staticRoot->name(), "Static");
  EXPECT_EQ(v->liveRoot->name(), "Live");
  EXPECT_FALSE(v->suppressReserve);
  EXPECT_EQ(v->footprints.size(), before);  // no footprint for the failed landmark
}

TEST_F(VillagePlanTest, ReserveInsideALandmarkAddsNothing) {
  v->Reserve(0.0f, 0.0f, 1.0f, 1.0f);
  ASSERT_EQ(v->footprints.size(), 1u);
  EXPECT_EQ(v->footprints[0][2], Vec2(1.0f, 1.0f));
  // The khaat tree reserves its ground when built on its own; inside Placed only the frame's footprint counts.
  v->Placed(Vec3(-36.0f, 0.0f, 40.5f), 0.0f, 8.0f, 8.0f, [&](Vec3 p) { v->KhaatTree(p); });
  EXPECT_EQ(v->footprints.size(), 2u);
  v->KhaatTree(Vec3(50.0f, 0.0f, 50.0f));
  EXPECT_EQ(v->footprints.size(), 3u);
}

TEST_F(VillagePlanTest, HousesAlongShortSegmentsDrawOnlyTheFirstLot) {
  struct Case {
    float length;
    int draws;
  } cases[] = {{7.0f, 0}, {6.0f, 0}, {8.5f, 4}, {9.9f, 4}};  // 7 m: no lots; 8.5 m: two draws per side
  for (const Case& c : cases) {
    const SeededRandom before = v->rng;
    const int objects = static_cast<int>(eng::SceneManager::Current().objectCount());
    v->HousesAlong(Road{{{0.0f, 100.0f}, {0.0f, 100.0f + c.length}}, 1.8f, nullptr, true, "Short"});
    EXPECT_EQ(DrawsBetween(before, v->rng), c.draws) << c.length;
    EXPECT_EQ(v->placed + v->rejGap + v->rejOverlap + v->rejRoad, 0) << c.length;
    EXPECT_EQ(static_cast<int>(eng::SceneManager::Current().objectCount()), objects + 1);  // the segment frame only
    EXPECT_EQ(v->houseParent, nullptr);
  }
}

TEST_F(VillagePlanTest, LotsCountExactlyOneOutcome) {
  // A long segment beside a big footprint: every lot reaching the tests is counted once.
  v->footprints.push_back(Square(-50.0f, 140.0f, 100.0f));
  v->HousesAlong(Road{{{0.0f, 100.0f}, {0.0f, 160.0f}}, 1.8f, nullptr, true, "Lane"});
  EXPECT_GT(v->rejOverlap, 0);
  EXPECT_GT(v->placed, 0);
  EXPECT_EQ(eng::SceneManager::Current().Find("Lane houses")->childCount(), v->placed);
  EXPECT_EQ(v->footprints.size(), 1u + v->placed);
}

TEST_F(VillagePlanTest, InfillRefusalsLeaveNoTraceAndNoCount) {
  v->roads.push_back(Road{{{0.0f, 100.0f}, {0.0f, 300.0f}}, 2.0f, nullptr, true, "Lane"});
  // Ground already taken everywhere near the road: every attempt is refused.
  v->footprints.push_back(Square(-60.0f, 50.0f, 120.0f));
  v->footprints.push_back(Square(-60.0f, 170.0f, 120.0f));
  const int objects = static_cast<int>(eng::SceneManager::Current().objectCount());
  v->Infill(eng::Vec4(-40.0f, 120.0f, 80.0f, 160.0f), 30);
  EXPECT_EQ(v->placed + v->rejGap + v->rejOverlap + v->rejRoad, 0);
  EXPECT_EQ(static_cast<int>(eng::SceneManager::Current().objectCount()), objects);
  EXPECT_EQ(v->footprints.size(), 2u);
  // Far from every road: exactly the two position draws per attempt.
  ProbeVillage* far = v;
  far->roads.clear();
  far->roads.push_back(Road{{{500.0f, 0.0f}, {600.0f, 0.0f}}, 2.0f, nullptr, false, "Far"});
  const SeededRandom mid = far->rng;
  far->Infill(eng::Vec4(-10.0f, 100.0f, 20.0f, 20.0f), 5);
  EXPECT_EQ(DrawsBetween(mid, far->rng), 10);
}

TEST_F(VillagePlanTest, InfillHousesFaceTheirRoad) {
  v->roads.push_back(Road{{{0.0f, 100.0f}, {0.0f, 300.0f}}, 2.0f, nullptr, true, "Lane"});
  v->Infill(eng::Vec4(8.0f, 150.0f, 4.0f, 60.0f), 12);
  ASSERT_GT(v->placed, 0);
  for (eng::SceneObject* h : v->staticRoot->children()) {
    if (h->name() != "Infill house") continue;
    // Local -z (the front) points west, towards the lane at x = 0.
    const Vec3 front = h->transform().TransformDirection(Vec3(0.0f, 0.0f, -1.0f));
    EXPECT_NEAR(front.x, -1.0f, 1e-4f);
    eng::SceneObject* body = h->child(0)->Find("Body");
    ASSERT_NE(body, nullptr);
    // The body fills the lot exactly: x from -w/2 to w/2, z from -depth/2 to depth/2.
    EXPECT_NEAR(body->transform().localPosition().x, 0.0f, 1e-5f);
    EXPECT_NEAR(body->transform().localPosition().z, 0.0f, 1e-5f);
  }
}

TEST_F(VillagePlanTest, LaneWireCounts) {
  struct Case {
    float length;
    int wires;
  } cases[] = {{27.0f, 2}, {45.0f, 2}, {20.0f, 1}, {9.0f, 1}, {64.0f, 4}};
  for (const Case& c : cases) {
    v->roads.clear();
    v->roads.push_back(Road{{{0.0f, 100.0f}, {c.length, 100.0f}}, 2.0f, nullptr, true, "Lane"});
    v->roads.push_back(Road{{{0.0f, 50.0f}, {c.length, 50.0f}}, 2.0f, nullptr, false, "Path"});  // no wires
    const int before = CountNamed(v->staticRoot, "Wire");
    v->LaneWires();
    EXPECT_EQ(CountNamed(v->staticRoot, "Wire") - before, c.wires) << c.length;
  }
}

}  // namespace
}  // namespace tavro::test
